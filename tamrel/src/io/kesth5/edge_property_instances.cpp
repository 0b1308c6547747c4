/*
 * Emits the ModelGraph instances that the edge property header declares extern, so their code is
 * compiled here once instead of in each file that uses them.
 */
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace tamrel::io::kesth5 {

using tamrel::csm::ModelGraph;

// Keep this list in step with the extern declarations: a new edge type needs a base line here and
// an accessor line below.
template struct EdgeObjectAccessor<ModelGraph, tamrel::csm::StackupFabricAngle>;
template struct EdgeObjectAccessor<ModelGraph, tamrel::csm::SublaminatePlymaterialAngle>;
template struct EdgeObjectAccessor<ModelGraph, tamrel::csm::LookUpTableColumnProperty>;
template struct EdgeObjectAccessor<ModelGraph, tamrel::csm::RuleProperty>;
template struct EdgeObjectAccessor<ModelGraph, tamrel::csm::TaperProperty>;
template struct EdgeObjectAccessor<ModelGraph, tamrel::csm::SolutionSetEdgeProperty>;
template struct EdgeObjectAccessor<ModelGraph, tamrel::csm::ButtJointEdgeProperty>;
template struct StackupFabricAngleAccessor<ModelGraph>;
template struct SublaminatePlymaterialAngleAccessor<ModelGraph>;
template struct LookUpTableColumnPropertyAccessor<ModelGraph>;
template struct RulePropertyAccessor<ModelGraph>;
template struct TaperPropertyAccessor<ModelGraph>;
template struct SolutionSetEdgePropertyAccessor<ModelGraph>;
template struct ButtJointEdgePropertyAccessor<ModelGraph>;
// This emits the function that fills the table with the edge rows.
template void append_edge_property_rows<ModelGraph>(std::vector<TypeRow<ModelGraph>>&);

}  // namespace tamrel::io::kesth5
