/*
 * Names the graph, filter and predicate types used with the graph templates and declares those
 * instantiations `extern`, so that a unit including this header refers to the shared ones instead
 * of generating its own. The aliases build on each other: an entity filter and a selection-state
 * filter are joined by `AND_filter` into the combined ones. Filters over `const G` serve counting,
 * the `Mutable` ones serve the functions that change selections. A declaration applies only to
 * exactly the types it lists, so the aliases, these declarations and the definitions in the source
 * file have to change together.
 */
#pragma once
/// Graph-core templates that `kest_vexa` instantiates once for the model
/// graph; include this beside the core headers in code that links it.

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "orvo_utils/src/graph/vertex_counting.hpp"
#include "orvo_utils/src/graph_filter.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/graph_utils.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"

namespace kest::vexa::instances {

using G = tamrel::csm::ModelGraph;
using SelectionPair = std::pair<tamrel::csm::ModelVertexWrapper::selection_set_enum,
                                tamrel::csm::ModelVertexWrapper::selection_enum>;
using Node = tamrel::node<tamrel::csm::entity_base, 3>;
using ElementFilter = orvo::EntityFilter<const G, tamrel::csm::Element>;
using LayeredElementFilter = orvo::EntityFilter<const G, tamrel::csm::LayeredElement>;
using NodeFilter = orvo::EntityFilter<const G, Node>;
using MutableNodeFilter = orvo::EntityFilter<G, Node>;
using StateFilter = orvo::property_filter<const G, SelectionPair>;
using MutableStateFilter = orvo::property_filter<G, SelectionPair>;
using ElementStateFilter = orvo::AND_filter<ElementFilter, StateFilter>;
using LayeredElementStateFilter = orvo::AND_filter<LayeredElementFilter, StateFilter>;
using NodeStateFilter = orvo::AND_filter<NodeFilter, StateFilter>;
using MutableNodeStateFilter = orvo::AND_filter<MutableNodeFilter, MutableStateFilter>;
using TypePredicate = tamrel::entity_filter_predicate<const G>;
using TypeSetPredicate = tamrel::entity_container_filter_predicate<const G>;
using VertexInserter = std::back_insert_iterator<std::vector<tamrel::csm::VertexDesc>>;

}  // namespace kest::vexa::instances

namespace orvo::graph {
// Template arguments must match exactly: an `AND_filter` with its two parts in the other order is
// another type, is not covered here and would be instantiated by the code that uses it.
extern template std::uint32_t count_vertices(const kest::vexa::instances::G&, const kest::vexa::instances::ElementFilter&);
extern template std::uint32_t count_vertices(const kest::vexa::instances::G&, const kest::vexa::instances::ElementStateFilter&);
extern template std::uint32_t count_vertices(const kest::vexa::instances::G&, const kest::vexa::instances::LayeredElementStateFilter&);
extern template std::uint32_t count_vertices(const kest::vexa::instances::G&, const kest::vexa::instances::NodeStateFilter&);
// Counts around one given vertex, with the types to accept described by a predicate instead of a
// filter.
extern template std::uint32_t count_adjacent_vertices(const kest::vexa::instances::G&, const tamrel::csm::VertexDesc&,
                                                      const kest::vexa::instances::TypePredicate&);
extern template std::uint32_t count_adjacent_vertices(const kest::vexa::instances::G&, const tamrel::csm::VertexDesc&,
                                                      const kest::vexa::instances::TypeSetPredicate&);
// This and the next function take plain unsigned numbers instead of a `SelectionPair`, so the
// compiler does not tell swapped arguments apart.
extern template std::uint32_t set_selection_of_all(kest::vexa::instances::G&, unsigned, unsigned);
extern template std::uint32_t move_selection_state(kest::vexa::instances::G&, unsigned, unsigned, unsigned, unsigned);
// The filter picks the vertices and the separate `SelectionPair` is the state to give them; in the
// next overload the filter itself also holds a pair, the state to match.
extern template std::uint32_t set_selection(kest::vexa::instances::G&, const kest::vexa::instances::MutableNodeFilter&, const kest::vexa::instances::SelectionPair&);
extern template std::uint32_t set_selection(kest::vexa::instances::G&, const kest::vexa::instances::MutableNodeStateFilter&,
                                            const kest::vexa::instances::SelectionPair&);
// The same two filter kinds as above, with a vertex in addition whose neighbours are concerned.
extern template std::uint32_t set_adjacent_selection(kest::vexa::instances::G&, const tamrel::csm::VertexDesc&,
                                                     const kest::vexa::instances::MutableNodeFilter&,
                                                     const kest::vexa::instances::SelectionPair&);
extern template std::uint32_t set_adjacent_selection(kest::vexa::instances::G&, const tamrel::csm::VertexDesc&,
                                                     const kest::vexa::instances::MutableNodeStateFilter&,
                                                     const kest::vexa::instances::SelectionPair&);
// Callers have to name `ModelVertexWrapper` explicitly, as the return type takes no part in
// deduction.
extern template tamrel::csm::ModelVertexWrapper::selection_set_enum
selection_set_enum<tamrel::csm::ModelVertexWrapper>(const std::string&);
}  // namespace orvo::graph

namespace tamrel::csm {
// Covers the class's ordinary members in one declaration, though inline ones may still be expanded
// where they are called.
extern template class GraphPropertyFunc<ModelGraph>;
// Returns a reference, so no field data is copied by the call itself.
extern template const std::vector<double>& graph_property::user_field_data(const ModelGraph&,
                                                                           std::uint64_t);
extern template void graph::set_vertex_colors(ModelGraph&, int);
// The set of type ids is taken by value, so a caller that no longer needs its set can move it in;
// the returned inserter continues the same vector.
extern template kest::vexa::instances::VertexInserter graph::adjacent_vertices_of_types(
    const ModelGraph&, VertexDesc, kest::vexa::instances::VertexInserter,
    boost::unordered_set<entity_base::id_type>);
extern template std::uint32_t sequence_entity::max_ply_nr(const ModelGraph&);
}  // namespace tamrel::csm
