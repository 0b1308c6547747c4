/*
 * Derives everything that hangs below a modeling ply in the graph. `modeling_ply::update` first
 * checks the ply's links, then splits its material into layers that become production plies,
 * attaches drapings to them, calculates those drapings and finally spreads the thickness over
 * elements and nodes. An early stage clears the flags of the stages that build on its result, so
 * the order of the stages matters. `thickness_data` serves the last stage: it starts from the
 * nominal thickness, replaces it by geometry or table values, applies tapers and then cut-off
 * rules, and returns factors relative to the nominal value. Its per-element and per-node vectors
 * run parallel to `element_vec_` and `node_vec_`.
 */
#pragma once
/// The modeling-ply update: production plies, drapings, the draping
/// calculation and the thickness distribution with the analysis plies, in
/// four stages guarded by the ply's up-to-date flags; and the look-ups and
/// removals only that update uses.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/src/csm/cad_interface.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/draping.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/cutoff_rules.hpp"
#include "tamrel/src/csm/element_selection_rule_filter.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tamrel/src/csm/interface_layer.hpp"
#include "tamrel/src/csm/lookup_table.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"
#include "tamrel/src/csm/ply_direction_maps.hpp"
#include "tamrel/src/csm/ply_directions.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"
#include "tamrel/src/csm/ply_update.hpp"
#include "tamrel/src/csm/thickness.hpp"

namespace tamrel::csm {

namespace oriented_selection_set {

/// The element's local reference angle held by its set-element edge.
template <typename Graph>
double local_element_ref_angle(const Graph& graph_, const typename boost::graph_traits<Graph>::edge_descriptor& e) {
  // Both ends are tested because the edge object is then read as `ElemWiseOssInformation`, a type
  // that belongs to edges from an oriented selection set to a layered shell.
  if (!LayeredShell::is(graph_[target(e, graph_)].type()))
    ORVO_RUNTIME_ERROR("local_element_ref_angle: Vertex provided is not a of type layered shell!");
  if (graph_[source(e, graph_)].type() != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("local_element_ref_angle: Vertex provided is not of type oriented selection set!");
  return graph_[e].template get_raw<ElemWiseOssInformation>()->local_element_ref_angle();
}

/// Element -> local reference angle over the entity's sets (adjacency
/// order, a later set overwriting).
template <typename Graph>
boost::unordered_map<std::size_t, double> local_element_ref_angle_map(const Graph& graph_, std::uint64_t se_vd) {
  boost::unordered_map<std::size_t, double> map;
  for (auto [it, end] = adjacent_vertices(se_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = out_edges(*it, graph_); e != e_end; ++e)
      if (LayeredShell::is(graph_[target(*e, graph_)].type()))
        map[target(*e, graph_)] = local_element_ref_angle(graph_, *e);
  }
  return map;
}

/// The same into a flat table (cleared first): the same entries and values,
/// a later set overwriting.
template <typename Graph>
void local_element_ref_angles(const Graph& graph_, std::uint64_t se_vd, ElementValueMap<double>& angles) {
  angles.clear();
  // An upper bound for the entries: it counts all edges leaving the sets, so targets that are not
  // shells are included and an element in two sets counts twice.
  std::size_t room = 0;
  for (auto [it, end] = adjacent_vertices(se_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ORIENTED_SELECTION_SET) room += out_degree(*it, graph_);
  angles.prepare(room, num_vertices(graph_));
  for (auto [it, end] = adjacent_vertices(se_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    // Each edge leaves the set and its shell is tested here: the per-edge
    // tests of `local_element_ref_angle` could not fail.
    for (auto [e, e_end] = out_edges(*it, graph_); e != e_end; ++e) {
      const std::uint64_t el = target(*e, graph_);
      if (LayeredShell::is(graph_[el].type()))
        angles[el] = graph_[*e].template get_raw<ElemWiseOssInformation>()->local_element_ref_angle();
    }
  }
}

}  // namespace oriented_selection_set

namespace graph {

/// (core geometry, true) over the ply's one type-32 edge, or (null, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_core_geometry_attached_to_modeling_ply(Graph& graph_, std::uint64_t mp_vd_) {
  std::pair<std::uint64_t, bool> found{null_vertex, false};
  unsigned count = 0;
  for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_PLY_CORE_GEOMETRY) {
      found = {target(*it, graph_), true};
      ++count;
    }
  // The loop keeps the last match, so with two core geometries the result would depend on edge
  // order; the count makes that case an assertion instead.
  ORVO_ASSERT_TEXT(count <= 1, "count <=1", "Error: More than one core geometry assigned to the modeling ply");
  return found;
}

/// The model's average element size, computed once when not yet known.
template <typename Graph>
double average_element_size(Graph& graph_) {
  const double s = orvo::graph::graph_property_traits<Graph>::get(graph_).average_element_size;
  // Only a negative stored size means not yet known; a stored zero is returned as it is.
  return s < 0.0 ? update_average_element_size(graph_) : s;
}

}  // namespace graph

namespace modeling_ply {

/// The column of a table that gives a ply's thickness.
struct ThicknessTable {
  // Stays null when the ply has no thickness column, and callers must test it before using the
  // other two fields.
  std::uint64_t table = null_vertex;
  std::string column;
  bool is_scaling_factor = false;
};

/// The ply's first thickness column (edge 100 of role 1), or a null table.
template <typename Graph>
ThicknessTable thickness_table(const Graph& graph_, std::uint64_t mp_vd_) {
  // The first match in edge order wins. For a ply whose thickness comes from a table, `update` has
  // already insisted on exactly one such column, so the choice is then unambiguous.
  for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::LOOKUP_TABLE_COLUMN) continue;
    const auto* column = graph_[*it].template get_raw<LookUpTableColumnProperty>();
    if (column->role() == LookUpTableColumnProperty::THICKNESS)
      return {target(*it, graph_), column->column_name(), column->is_scaling_factor()};
  }
  return {};
}

/// The ply's taper edges (edges 35 to edge sets), adjacency order.
template <typename Graph>
std::vector<typename boost::graph_traits<Graph>::edge_descriptor> get_taper_edges(Graph& graph_,
                                                                                  std::uint64_t mp_vd_) {
  if (graph_[mp_vd_].type() != entity_base::MODELING_PLY) ORVO_RUNTIME_ERROR("Vertex provided is not a modeling-ply!");
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> edges;
  for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_PLY_TAPER_EDGE_SET) edges.push_back(*it);
  return edges;
}

/// Lowers the values of `thickness` (elements, or nodes with `nodal`) near
/// each taper edge by the taper fronts of the edge set's segments; a closed
/// edge set gets its closing segment too.
template <typename Graph, typename Map>
void apply_taper_edges(Graph& graph_, const std::vector<typename boost::graph_traits<Graph>::edge_descriptor>& taper_edges,
                       Map& thickness, bool nodal) {
  namespace rule = element_selection_rule_filter::cutoff_selection_rule;
  for (const auto& e : taper_edges) {
    const std::uint64_t es = target(e, graph_);
    const auto* taper = graph_[e].template get_raw<TaperProperty>();
    auto segments = edge_set::segments(graph_, es, false);
    // The closing segment runs from the end of the last segment back to the start of the first:
    // (a,b), (b,c) gains (c,a). An empty edge set is tested first because `front` and `back` need
    // an element.
    if (!segments.empty() && graph_[es].template get_raw<EdgeSet>()->is_closed())
      segments.emplace_back(segments.back().second, segments.front().first);
    // The taper angle is held in degrees while `std::tan` takes radians; 45 degrees gives a slope
    // of 1, one unit of thickness per unit of distance.
    const double tan_angle = std::tan(taper->taper_angle() * M_PI / 180.0);
    for (const auto& [a, b] : segments) {
      if (nodal)
        rule::node_taper_front(graph_, a, b, thickness, tan_angle, taper->taper_offset());
      else
        rule::element_taper_front(graph_, a, b, thickness, tan_angle, taper->taper_offset());
    }
  }
}

/// Removes the ply's production plies with their analysis plies and
/// drapings; returns the number of production plies.
template <typename Graph>
std::size_t remove_production_plies(Graph& graph_, std::uint64_t mp_vd_) {
  // The vertices are gathered before any is removed, since removal would disturb the adjacency
  // lists being walked. A set is needed because production plies with equal layers share one
  // draping, which would otherwise be listed several times.
  std::set<std::uint64_t> doomed;
  std::size_t count = 0;
  for (auto [it, end] = adjacent_vertices(mp_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::PRODUCTION_PLY) continue;
    ++count;
    doomed.insert(*it);
    for (auto [d, d_end] = adjacent_vertices(*it, graph_); d != d_end; ++d) {
      const auto type = graph_[*d].type();
      if (type == entity_base::ANALYSIS_PLY || type == entity_base::DRAPING) doomed.insert(*d);
    }
  }
  // The indices of the plies that remain close up over the removed ones.
  if (!doomed.empty()) orvo::graph::graph_property_traits<Graph>::get(graph_).global_indices_uptodate = false;
  graph::remove_vertices(graph_, doomed);
  return count;
}

/// Removes the drapings of the ply's production plies; returns their number.
template <typename Graph>
std::size_t remove_drapings(Graph& graph_, std::uint64_t mp_vd_) {
  // The production plies themselves stay; only their drapings go. The set again holds a draping
  // shared by several plies once, so the result counts drapings and not links to them.
  std::set<std::uint64_t> doomed;
  for (auto [it, end] = adjacent_vertices(mp_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::PRODUCTION_PLY) continue;
    for (auto [d, d_end] = adjacent_vertices(*it, graph_); d != d_end; ++d)
      if (graph_[*d].type() == entity_base::DRAPING) doomed.insert(*d);
  }
  return graph::remove_vertices(graph_, doomed);
}

namespace detail {

// Counts edges, not distinct targets: two edges of the type to the same vertex give 2, which lets
// `update` reject doubled links as well as absent ones.
template <typename Graph>
std::size_t count_out_edges(const Graph& graph_, std::uint64_t vd, edge_base::id_type type) {
  std::size_t n = 0;
  for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
    if (graph_[*it].type() == type) ++n;
  return n;
}

template <typename Graph>
bool has_neighbour(const Graph& graph_, std::uint64_t vd, entity_base::id_type type) {
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it)
    if (graph_[*it].type() == type) return true;
  return false;
}

/// Element-wise (`values` per element) mean at each node over the ply's
/// elements at the node, scaled by the length of the node's orientation.
template <typename Graph>
std::vector<double> nodal_means(const Graph& graph_, const PlyThicknessData& data, const std::vector<double>& values) {
  // Sum and number of contributions per node. A node whose orientation has length 1.2, shared by
  // elements with values 1.0 and 3.0, collects 1.2 + 3.6 over two contributions and ends at 2.4.
  boost::unordered_map<std::uint64_t, std::pair<double, unsigned>> sums;
  std::vector<std::uint64_t> nodes;
  for (std::size_t i = 0; i < data.element_vec_.size(); ++i) {
    nodes.clear();
    element::all_nodes(graph_, data.element_vec_[i], nodes);
    for (const auto n : nodes) {
      auto& [sum, count] = sums[n];
      sum += data.nodal_orientation_map.at(n).norm() * values[i];
      ++count;
    }
  }
  std::vector<double> out;
  out.reserve(data.node_vec_.size());
  for (const auto n : data.node_vec_) {
    // `at` cannot miss and the count is at least one, because `node_vec_` was collected from the
    // nodes of the same elements that filled `sums`.
    const auto& [sum, count] = sums.at(n);
    out.push_back(sum / static_cast<double>(count));
  }
  return out;
}

/// Runs `apply_taper_edges` on values indexed like `keys`.
template <typename Graph>
void taper(Graph& graph_, const std::vector<typename boost::graph_traits<Graph>::edge_descriptor>& taper_edges,
           const std::vector<std::uint64_t>& keys, std::vector<double>& values, bool nodal) {
  // The taper fronts work on a map keyed by vertex, while the thickness data is held in vectors.
  // The values go into the map, are changed there and are read back by the same keys, so the order
  // of `values` is kept.
  boost::unordered_map<std::uint64_t, double> map;
  map.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) map[keys[i]] = values[i];
  apply_taper_edges(graph_, taper_edges, map, nodal);
  for (std::size_t i = 0; i < keys.size(); ++i) values[i] = map.at(keys[i]);
}

}  // namespace detail

/// The thickness data of the ply (elements, orientations, thickness
/// scaling and cut-off distances) that each production ply's update reads.
template <typename Graph>
PlyThicknessData thickness_data(Graph& graph_, std::uint64_t mp_vd_) {
  using orvo::linalg::Vector3;
  const auto* mp = graph_[mp_vd_].template get_raw<ModelingPly>();
  PlyThicknessData data;
  sequence_entity::elements(graph_, mp_vd_, data.element_vec_);
  // An element in two sets would have no single reference angle, since the table filled next lets
  // the later set overwrite the earlier one. Overlap is therefore an error before any angle is
  // read.
  if (!graph::oriented_selection_set_overlap_check(graph_, mp_vd_, false))
    ORVO_RUNTIME_ERROR("Oriented element-sets linked to the modeling-ply " + mp->id() + " are overlapping!");
  oriented_selection_set::local_element_ref_angles(graph_, mp_vd_, data.local_ref_angles);
  orientation_flags(graph_, mp_vd_, data.orientation_flags);
  const std::size_t n_el = data.element_vec_.size();
  // A factor of 1.0 is neutral, so a ply of constant thickness can return here at once. Its
  // cut-off and nodal vectors then stay empty, and no rule or taper is looked at; stage 1 of
  // `update` sets the constant flag with this in mind.
  data.element_thickness_scaling_vec_.assign(n_el, 1.0);
  if (mp->const_thickness()) return data;

  const auto rules = cutoff_rules(graph_, mp_vd_);
  const auto taper_edges = get_taper_edges(graph_, mp_vd_);
  std::vector<Vector3> centres;
  centres.reserve(n_el);
  for (const auto el : data.element_vec_) centres.push_back(element::center_raw(graph_, el));
  // The nominal thickness is both the starting value of each element and the divisor that turns
  // the final thicknesses into factors at the end.
  const double t0 = nominal_thickness(graph_, mp_vd_, 1.0);
  std::vector<double> te(n_el, t0);
  const double infinity = std::numeric_limits<double>::infinity();
  // Infinity stands for no cut-off distance, so elements start out uncut until a rule has been
  // evaluated.
  data.element_cutoff_vec_.assign(n_el, infinity);

  std::vector<double> tn;
  // Node values are worked out only when the model asks for them and the ply has a cut-off rule or
  // taper edge; otherwise the element values are enough, even with nodal thicknesses switched on.
  data.node_wise = (!rules.empty() || !taper_edges.empty()) &&
                   orvo::graph::graph_property_traits<Graph>::get(graph_).use_nodal_thicknesses;
  if (data.node_wise) {
    ORVO_LOG(debug) << "Node-wise thicknesses is active in ModelingPly " << mp->id();
    boost::unordered_set<std::uint64_t> seen;
    std::vector<std::uint64_t> nodes;
    for (const auto el : data.element_vec_) {
      nodes.clear();
      element::all_nodes(graph_, el, nodes);
      // A node shared by several elements is taken once, at its first appearance. This order fixes
      // the index used by the nodal thicknesses, cut-offs, scaling factors and lines below.
      for (const auto n : nodes)
        if (seen.insert(n).second) data.node_vec_.push_back(n);
    }
    data.nodal_orientation_map = nodal_orientation_map(graph_, mp_vd_, data.node_vec_, data.element_vec_);
    tn.reserve(data.node_vec_.size());
    // The length of a node's orientation scales its thickness: a length of 1.2 with a nominal
    // thickness of 2.0 gives 2.4 at the node.
    for (const auto n : data.node_vec_) tn.push_back(data.nodal_orientation_map.at(n).norm() * t0);
    data.nodal_cutoff_vec_.assign(data.node_vec_.size(), infinity);
  }

  const auto definition = mp->thickness_definition();
  std::vector<orvo::straight3D> element_lines, node_lines;
  // The lines pass through element centres or nodes along the local orientation. Only geometry
  // sampling and cut-off rules read them, so a ply with nothing but tapers or a table skips the
  // work.
  if (definition == entity_base::FROM_GEOMETRY || !rules.empty()) {
    element_lines.reserve(n_el);
    for (std::size_t i = 0; i < n_el; ++i)
      element_lines.emplace_back(centres[i], element_orientation(graph_, mp_vd_, data.element_vec_[i]));
    if (data.node_wise)
      for (const auto n : data.node_vec_)
        node_lines.emplace_back(graph_[n].template get_raw<Node>()->coordinates(), data.nodal_orientation_map.at(n));
  }
  if (definition == entity_base::FROM_GEOMETRY) {
    const auto [core, found] = graph::get_core_geometry_attached_to_modeling_ply(graph_, mp_vd_);
    if (!found) ORVO_RUNTIME_ERROR("No core attached to Modeling-Ply!");
    te = cad_interface::thickness_sampling(graph_, core, element_lines, true);
  } else if (definition == entity_base::FROM_TABLE) {
    const ThicknessTable table = thickness_table(graph_, mp_vd_);
    if (table.table == null_vertex) ORVO_RUNTIME_ERROR("No valid thickness-table attached to Modeling-Ply!");
    // The table is sampled at the element centres only; node values are derived from the element
    // results afterwards.
    lookup_table::get_scalar_values(graph_, table.table, table.column, centres, te, table.is_scaling_factor);
  }
  // Must come before the tapers, which are applied to elements and nodes separately; averaging
  // tapered elements would taper the nodes twice. A nominal ply needs no averaging, because the
  // mean of equal thicknesses times the orientation length is what `tn` already holds.
  if (data.node_wise && definition != entity_base::NOMINAL) tn = detail::nodal_means(graph_, data, te);

  // Tapers come before the cut-off rules, so the rules are given the thicknesses already reduced
  // at the taper edges.
  if (!taper_edges.empty()) {
    detail::taper(graph_, taper_edges, data.element_vec_, te, false);
    if (data.node_wise) detail::taper(graph_, taper_edges, data.node_vec_, tn, true);
  }

  if (!rules.empty()) {
    ORVO_LOG(debug) << "   Update cutoff rules of modeling ply";
    // The two flags are collected over all rules: one rule with an analysis-ply cut-off switches
    // the production-ply cut-off off for the whole ply, and one tapering rule switches tapering
    // on. The same cut-off vectors are handed to each rule in turn, so the results of several
    // rules come together in them.
    for (const auto rule : rules) {
      const auto* r = graph_[rule].template get_raw<CutoffSelectionRule>();
      if (r->ply_cutoff_type() == CutoffSelectionRule::analysis_ply_cutoff) data.production_ply_cutoff = false;
      if (r->ply_tapering()) data.ply_tapering = true;
      element_selection_rule_filter::cutoff_selection_rule::calculate_cut_off_rule(
          graph_, rule, mp_vd_, data.element_vec_, te, element_lines, data.orientation_flags,
          data.nodal_orientation_map, false, data.element_cutoff_vec_);
      if (data.node_wise)
        element_selection_rule_filter::cutoff_selection_rule::calculate_cut_off_rule(
            graph_, rule, mp_vd_, data.node_vec_, tn, node_lines, data.orientation_flags, data.nodal_orientation_map,
            true, data.nodal_cutoff_vec_);
    }
  }

  // The mean is weighted by element area so that mesh refinement does not shift it. Areas 1 and 3
  // with thicknesses 2.0 and 1.0 give 5.0 / 4 = 1.25, and with a nominal thickness of 2.0 the
  // ratio is 0.625.
  double weighted = 0.0, area = 0.0;
  for (std::size_t i = 0; i < n_el; ++i) {
    data.element_thickness_scaling_vec_[i] = te[i] / t0;
    const double a = layered_element::area(graph_, data.element_vec_[i]);
    weighted += a * te[i];
    area += a;
  }
  // A ply without elements keeps its nominal thickness.
  data.thickness_ratio = area > 0.0 ? (weighted / area) / t0 : 1.0;
  if (data.node_wise) {
    data.nodal_thickness_scaling_vec_.reserve(tn.size());
    for (const double t : tn) data.nodal_thickness_scaling_vec_.push_back(t / t0);
  }
  return data;
}

/// Derives the ply's production plies, drapings, draping results and
/// analysis plies, each stage only when its flag is cleared; returns true
/// when production plies, drapings or thicknesses were rebuilt.
template <typename Graph>
bool update(Graph& graph_, std::uint64_t mp_vd_) {
  if (graph_[mp_vd_].type() != entity_base::MODELING_PLY) ORVO_RUNTIME_ERROR("Vertex provided is not a modeling-ply!");
  auto* mp = graph_[mp_vd_].template get_raw<ModelingPly>();
  bool changed = false;
  std::uint64_t material = null_vertex;
  // Looked up before the checks, so it may still be null here; it is used only after the test
  // below has proved that there is exactly one material edge.
  for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_PLY_MATERIAL) material = target(*it, graph_);

  // Production plies carry numbers made from the ply's global number, so a renumbered ply has to
  // go through stage 1 again even if nothing else changed.
  if (!mp->sequence_number_uptodate()) mp->modeling_ply_uptodate(false);

  // An inactive ply owns no production plies. They are removed only if one of the tested flags is
  // cleared, then all flags are set so that the next update finds nothing to do. The link checks
  // below do not apply to it, and the result is false even when plies were removed.
  if (!mp->active()) {
    if (!mp->modeling_ply_uptodate() || !mp->draping_uptodate() || !mp->production_plies_uptodate() ||
        !mp->sensors_uptodate())
      remove_production_plies(graph_, mp_vd_);
    mp->sequence_number_uptodate(true);
    mp->modeling_ply_uptodate(true);
    mp->draping_uptodate(true);
    mp->draping_calculation_uptodate(true);
    mp->production_plies_uptodate(true);
    mp->sensors_uptodate(true);
    return false;
  }

  const std::string id = mp->id();
  // The checks run before any stage removes or adds vertices, so a wrongly linked ply fails with
  // its existing production plies still in place.
  if (!detail::has_neighbour(graph_, mp_vd_, entity_base::ORIENTED_SELECTION_SET))
    ORVO_RUNTIME_ERROR("Modeling-ply " + id + " has no oriented-selection-set assigned!");
  if (detail::count_out_edges(graph_, mp_vd_, edge_base::MODELING_PLY_MATERIAL) != 1)
    ORVO_RUNTIME_ERROR("Modeling-ply " + id + " has no ply-material assigned!");
  if (mp->thickness_definition() == entity_base::FROM_GEOMETRY) {
    if (detail::count_out_edges(graph_, mp_vd_, edge_base::MODELING_PLY_CORE_GEOMETRY) != 1)
      ORVO_RUNTIME_ERROR("Modeling-ply " + id +
                         " has no core-geometry assigned even though thickness-type is FROM GEOMETRY!");
    if (graph_[material].type() != entity_base::FABRIC)
      ORVO_RUNTIME_ERROR("Modeling-ply " + id +
                         ": Thickness from Geometry can only be used with ply material of type Fabric.");
  }
  if (mp->thickness_definition() == entity_base::FROM_TABLE) {
    // Only columns with the thickness role count; a ply may have table columns of other roles
    // without failing here.
    unsigned columns = 0;
    for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::LOOKUP_TABLE_COLUMN &&
          graph_[*it].template get_raw<LookUpTableColumnProperty>()->role() == LookUpTableColumnProperty::THICKNESS)
        ++columns;
    if (columns != 1)
      ORVO_RUNTIME_ERROR("Modeling-ply " + id +
                         " has no thickness-table assigned even though thickness-type is FROM TABLE!");
    if (graph_[material].type() != entity_base::FABRIC)
      ORVO_RUNTIME_ERROR("Modeling-ply " + id + ": Thickness from Table can only be used with ply material of type Fabric.");
  }

  const bool draped = mp->draping() == entity_base::DRAPED;
  // A size of zero or less is not judged, because stage 2 replaces it by the average element size.
  // With an average of 5, sizes above 50 or below 0.5 are logged; the update goes on either way.
  if (draped && mp->draping_mesh_size() > 0.0) {
    const double s = graph::average_element_size(graph_);
    if (mp->draping_mesh_size() > 10.0 * s)
      ORVO_LOG(warning) << "Draping-mesh for modeling-ply " << id
                        << " is at least an order of magnitude larger the the average element-size of the model. "
                           "This can lead to convergence problems!";
    else if (mp->draping_mesh_size() < 0.1 * s)
      ORVO_LOG(warning) << "Draping-mesh for modeling-ply " << id
                        << " is at least an order of magnitude smaller then the average element-size of the model. "
                           "This can lead to a slow performance!";
  }

  // Stage 1: production plies.
  if (!mp->modeling_ply_uptodate()) {
    changed = true;
    // New production plies have neither drapings nor thicknesses, so the later stages must run
    // too; stage 2 in turn clears the flag of stage 3.
    mp->draping_uptodate(false);
    mp->production_plies_uptodate(false);
    mp->sensors_uptodate(false);
    // Constant holds only for a nominal thickness with no draping correction, taper edge or
    // cut-off rule. `thickness_data` returns early on this flag, so any new source of varying
    // thickness has to clear it here or it would have no effect.
    bool constant = mp->thickness_definition() == entity_base::NOMINAL;
    if (draped && mp->draping_thickness_correction()) constant = false;
    if (detail::count_out_edges(graph_, mp_vd_, edge_base::MODELING_PLY_TAPER_EDGE_SET) > 0 ||
        detail::has_neighbour(graph_, mp_vd_, entity_base::CUTOFF_SELECTION_RULE))
      constant = false;
    mp->const_thickness(constant);
    remove_production_plies(graph_, mp_vd_);
    const auto layers =
        ply_sequence_material::pp_materials(graph_, material, true, mp->ply_angle(), mp->number_of_layers());
    // Counts from zero for the ply number but from one in the name: for a ply named X the first
    // two layers become P1__X and P2__X with indices 0 and 1.
    std::uint32_t k = 0;
    for (const auto& [layer_material, angle] : layers) {
      // The ply's id follows the name it gets below and is made unique there.
      const std::uint64_t pp_vd = graph::add_production_ply_to_name(graph_, false);
      add_production_ply(graph_, mp_vd_, pp_vd);
      production_ply::add_production_ply_material(graph_, pp_vd, layer_material);
      auto* pp = graph_[pp_vd].template get_raw<ProductionPly>();
      pp->update_name("P" + std::to_string(k + 1) + "__" + mp->name(), graph_);
      pp->angle(angle);
      pp->thickness(modeling_ply_material::thickness(graph_, layer_material, 1.0));
      pp->const_thickness(mp->const_thickness());
      pp->production_ply_uptodate(false);
      pp->draping_uptodate(false);
      pp->sensors_uptodate(false);
      pp->pp_ply_nr(mp->ply_nr(), k);
      ++k;
    }
    // The flags are raised only after the last layer is added. An error in between leaves the
    // stage open, and the next run starts by removing the plies made so far.
    mp->sequence_number_uptodate(true);
    mp->modeling_ply_uptodate(true);
  }

  // Stage 2: drapings.
  if (!mp->draping_uptodate()) {
    changed = true;
    mp->production_plies_uptodate(false);
    mp->draping_calculation_uptodate(false);
    mp->sensors_uptodate(false);
    remove_drapings(graph_, mp_vd_);
    const auto plies = production_plies(graph_, mp_vd_);
    if (draped) {
      orvo::Application<tamrel::Application>::instance().message("Updating Draping of Modeling Ply " + mp->name());
      // The replacement size is stored in the ply itself, so it also applies to later updates.
      if (mp->draping_mesh_size() <= 0.0) mp->draping_mesh_size(graph::average_element_size(graph_));
      boost::unordered_set<std::uint64_t> elements;
      sequence_entity::elements(graph_, mp_vd_, elements);
      // Without elements there is nothing to drape. Raising the flag keeps stage 3 from running,
      // which would otherwise find no draping on the production plies and report a failure.
      if (elements.empty()) {
        mp->draping_calculation_uptodate(true);
      } else {
        // Angle 0.0 takes the place of the ply angle used in stage 1, so the layer angles are
        // relative to the ply and can serve as the drapings' relative angles.
        const auto layers =
            ply_sequence_material::pp_materials(graph_, material, true, 0.0, mp->number_of_layers());
        std::map<std::pair<std::uint64_t, double>, std::uint64_t> drapings;
        // Layers with the same material and relative angle share one draping, as `emplace` ignores
        // a key it already has. Layers (m, 0), (m, 90), (m, 0) give three production plies but two
        // drapings.
        for (const auto& key : layers) drapings.emplace(key, null_vertex);
        for (auto& [key, draping_vd] : drapings) {
          draping_vd = graph::add_new_draping(graph_, false);
          draping::add_draping_material(graph_, draping_vd, key.first);
          graph_[draping_vd].template get_raw<Draping>()->rel_angle(key.second);
          initialize_draping(graph_, mp_vd_, draping_vd);
        }
        // Pairs plies and layers by position, which relies on `production_plies` listing them in
        // the order in which stage 1 added them.
        for (std::size_t i = 0; i < plies.size() && i < layers.size(); ++i) {
          production_ply::add_draping(graph_, plies[i], drapings.at(layers[i]));
          auto* pp = graph_[plies[i]].template get_raw<ProductionPly>();
          pp->draping(entity_base::DRAPED);
          pp->draping_uptodate(false);
          pp->sensors_uptodate(false);
        }
      }
    } else {
      for (const auto pp : plies) graph_[pp].template get_raw<ProductionPly>()->draping(mp->draping());
    }
    mp->draping_uptodate(true);
  }

  // Stage 3: the draping calculation.
  if (!mp->draping_calculation_uptodate()) {
    if (draped) {
      bool ok = true;
      for (const auto pp : production_plies(graph_, mp_vd_)) {
        const auto [draping_vd, found] = graph::get_draping_attached_to_production_ply(graph_, pp);
        if (found) {
          if (!draping::calculate_draping(graph_, draping_vd))
            ORVO_LOG(error) << "Draping of Modeling Ply " << id
                            << " could not be updated. Please check the settings and ply topology.";
          // Success is read from the draping's own flag rather than from the returned value, which
          // only decides whether an error is logged.
          ok = graph_[draping_vd].template get_raw<Draping>()->draping_uptodate();
        }
        // The first ply with a missing or failed draping ends the loop. The stage's flag then
        // stays cleared, so the calculation is tried again on the next update, and the ply is
        // marked as having a changed status.
        if (!found || !ok) {
          mp->status_changed(true);
          ok = false;
          break;
        }
      }
      mp->draping_calculation_uptodate(ok);
      // A new draping result can alter the thicknesses and analysis plies, so stage 4 has to
      // follow. After a failure the flag is left as it was, and stage 4 still runs if an earlier
      // stage had cleared it.
      if (ok) {
        mp->production_plies_uptodate(false);
        mp->sensors_uptodate(false);
      }
    } else {
      mp->draping_calculation_uptodate(true);
    }
  }

  // Stage 4: thicknesses and analysis plies.
  if (!mp->production_plies_uptodate()) {
    changed = true;
    mp->sensors_uptodate(false);
    // Computed once and shared, because the factors are relative to the modeling ply's nominal
    // thickness and so fit each of its production plies.
    const PlyThicknessData data = thickness_data(graph_, mp_vd_);
    for (const auto pp : production_plies(graph_, mp_vd_)) {
      graph_[pp].template get_raw<ProductionPly>()->production_ply_uptodate(false);
      production_ply::update(graph_, mp_vd_, pp, data);
    }
    mp->thickness(thickness::average_ply_thickness(graph_, mp_vd_, 1.0));
    // Raised last, so an error while a production ply is updated leaves the whole stage to be
    // repeated.
    mp->production_plies_uptodate(true);
  }

  if (!mp->sensors_uptodate()) mp->sensors_uptodate(true);
  // Stage 3 does not set the result itself: a successful calculation is reported through stage 4,
  // while a failed one alone returns false.
  return changed;
}

}  // namespace modeling_ply

}  // namespace tamrel::csm
