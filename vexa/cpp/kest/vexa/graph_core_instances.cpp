// The graph core instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"

namespace orvo::graph {
// Each definition from here on matches an `extern template` declaration in the header. If one is
// removed here but stays declared there, code using it may fail to link; a program may hold only
// one such definition per set of arguments.
template std::uint32_t count_vertices(const kest::vexa::instances::G&, const kest::vexa::instances::ElementFilter&);
template std::uint32_t count_vertices(const kest::vexa::instances::G&, const kest::vexa::instances::ElementStateFilter&);
template std::uint32_t count_vertices(const kest::vexa::instances::G&, const kest::vexa::instances::LayeredElementStateFilter&);
template std::uint32_t count_vertices(const kest::vexa::instances::G&, const kest::vexa::instances::NodeStateFilter&);
// The predicate type is part of the instantiation, so the single-type and the type-set predicate
// each need a line of their own.
template std::uint32_t count_adjacent_vertices(const kest::vexa::instances::G&, const tamrel::csm::VertexDesc&,
                                               const kest::vexa::instances::TypePredicate&);
template std::uint32_t count_adjacent_vertices(const kest::vexa::instances::G&, const tamrel::csm::VertexDesc&,
                                               const kest::vexa::instances::TypeSetPredicate&);
template std::uint32_t set_selection_of_all(kest::vexa::instances::G&, unsigned, unsigned);
template std::uint32_t move_selection_state(kest::vexa::instances::G&, unsigned, unsigned, unsigned, unsigned);
// The selection setters take the graph and the filter in their non-const forms, unlike the
// counters above.
template std::uint32_t set_selection(kest::vexa::instances::G&, const kest::vexa::instances::MutableNodeFilter&, const kest::vexa::instances::SelectionPair&);
template std::uint32_t set_selection(kest::vexa::instances::G&, const kest::vexa::instances::MutableNodeStateFilter&, const kest::vexa::instances::SelectionPair&);
template std::uint32_t set_adjacent_selection(kest::vexa::instances::G&, const tamrel::csm::VertexDesc&,
                                              const kest::vexa::instances::MutableNodeFilter&, const kest::vexa::instances::SelectionPair&);
template std::uint32_t set_adjacent_selection(kest::vexa::instances::G&, const tamrel::csm::VertexDesc&,
                                              const kest::vexa::instances::MutableNodeStateFilter&, const kest::vexa::instances::SelectionPair&);
// The template argument is spelled out because a string parameter gives nothing to deduce it from.
template tamrel::csm::ModelVertexWrapper::selection_set_enum
selection_set_enum<tamrel::csm::ModelVertexWrapper>(const std::string&);
}  // namespace orvo::graph

namespace tamrel::csm {
// Instantiating the class emits its ordinary members together; member templates would need lines
// of their own, as the functions below have.
template class GraphPropertyFunc<ModelGraph>;
template const std::vector<double>& graph_property::user_field_data(const ModelGraph&,
                                                                    std::uint64_t);
template void graph::set_vertex_colors(ModelGraph&, int);
// The output iterator is fixed to a back inserter into a vector of vertices; another iterator type
// is a different instantiation.
template kest::vexa::instances::VertexInserter graph::adjacent_vertices_of_types(
    const ModelGraph&, VertexDesc, kest::vexa::instances::VertexInserter,
    boost::unordered_set<entity_base::id_type>);
template std::uint32_t sequence_entity::max_ply_nr(const ModelGraph&);
}  // namespace tamrel::csm
