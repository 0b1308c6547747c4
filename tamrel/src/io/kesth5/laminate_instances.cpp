/*
 * Provides the single ModelGraph instantiation of the laminate accessors and of
 * append_laminate_rows that the extern declarations in laminate_accessors.hpp refer to.
 */
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace tamrel::io::kesth5 {

using tamrel::csm::ModelGraph;

// Keep this list in step with the extern one, entry by entry. A definition may follow its extern
// declaration in the same unit, but not precede it.
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::Fabric>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::Stackup>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::SubLaminate>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::ModelingGroup>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::InterfaceLayer>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::ButtJointSequence>;
template struct FabricAccessor<ModelGraph>;
template struct StackupAccessor<ModelGraph>;
template struct SubLaminateAccessor<ModelGraph>;
template struct ModelingGroupAccessor<ModelGraph>;
template struct InterfaceLayerAccessor<ModelGraph>;
template struct ButtJointSequenceAccessor<ModelGraph>;
template void append_laminate_rows<ModelGraph>(std::vector<TypeRow<ModelGraph>>&);

}  // namespace tamrel::io::kesth5
