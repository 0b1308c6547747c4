/*
 * Emits the ModelGraph instantiations of the selection accessors, their bases and the row
 * function, matching the extern declarations one for one. It has no logic of its own; each
 * definition may appear only once in the program.
 */
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace tamrel::io::kesth5 {

using tamrel::csm::ModelGraph;

// The bases are listed separately because instantiating a derived class explicitly does not do the
// same for inherited members.
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::OrientedSelectionSet>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::Rosette>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::ElementSet>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::EdgeSet>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::ParallelSelectionRule>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::CylindricalSelectionRule>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::SphericalSelectionRule>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::TubeSelectionRule>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::CutoffSelectionRule>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::VariableOffsetSelectionRule>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::CADSelectionRule>;
// Instantiates the constructors, so a column naming a member its class lacks fails to compile
// here.
template struct OrientedSelectionSetAccessor<ModelGraph>;
template struct RosetteAccessor<ModelGraph>;
template struct ElementSetAccessor<ModelGraph>;
template struct EdgeSetAccessor<ModelGraph>;
template struct ParallelSelectionRuleAccessor<ModelGraph>;
template struct CylindricalSelectionRuleAccessor<ModelGraph>;
template struct SphericalSelectionRuleAccessor<ModelGraph>;
template struct TubeSelectionRuleAccessor<ModelGraph>;
template struct CutoffSelectionRuleAccessor<ModelGraph>;
template struct VariableOffsetSelectionRuleAccessor<ModelGraph>;
template struct CADSelectionRuleAccessor<ModelGraph>;
// Callers elsewhere link against this one copy.
template void append_selection_rows<ModelGraph>(std::vector<TypeRow<ModelGraph>>&);

}  // namespace tamrel::io::kesth5
