#pragma once
/// The four sensor measures (by area, by material, by plies, by solid
/// model): each finds its elements and ply relations in a serial pass, then
/// measures the elements in parallel and returns the eight named values.
///
/// The serial pass does all structural work (an oriented selection set may
/// relink its elements there); the loops only read the graph and the
/// relations, which are complete before they start.
///
/// The loops add the elements' records in the order their elements are
/// listed, so that order fixes the last bits of every sum. The elements of
/// the measures by area and over chosen plies are listed in the order a
/// hash map or set of them would give; that order is replayed in flat
/// arrays (`HashSetOrder`) rather than read from such a container, whose
/// node per element made gathering cost about a third of a measure on one
/// thread and most of it on four.

#include <boost/container/small_vector.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/hash_set_order.hpp"
#include "tamrel/src/csm/laminate_measures.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/oriented_selection_set_update.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_data.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/sensor_element_reads.hpp"
#include "tamrel/src/csm/sensor_loop.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"

namespace tamrel::csm::sensor {

using MeasureMap = Sensor::measure_map;
/// Vertex-to-vertex relation; `at` of a missing key raises
/// "Unable to find key in unordered_map.".
using VertexMap = boost::unordered_map<std::uint64_t, std::uint64_t>;
using VertexSet = boost::unordered_set<std::uint64_t>;

/// What the element measures need to know about the plies: the production
/// and modeling ply of each analysis ply, the material of each production
/// ply and, for the measures over chosen plies, the analysis plies chosen.
struct PlyRelations {
  VertexMap ap_pp;
  VertexMap ap_mp;
  VertexMap pp_material;
  VertexSet selected;
};

/// The result map: the weighted coordinate sums are divided by the weight
/// without a guard, so a weight of 0 gives 0/0.
inline MeasureMap make_measure_map(double area, double sx, double sy, double sz, double weight, double price,
                                   double pp_area, double mp_area) {
  return {{"area", area},   {"cog_x", sx / weight}, {"cog_y", sy / weight}, {"cog_z", sz / weight},
          {"weight", weight}, {"price", price},     {"pp_area", pp_area},   {"mp_area", mp_area}};
}

inline MeasureMap make_measure_map(const MeasureSums& s) {
  return make_measure_map(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
}

namespace detail {

/// Few plies lie on one element: a linear search of a small inline list
/// beats a hash set and allocates nothing.
using SmallVertexList = boost::container::small_vector<std::uint64_t, 16>;

inline void insert_unique(SmallVertexList& list, std::uint64_t vd) {
  if (std::find(list.begin(), list.end(), vd) == list.end()) list.push_back(vd);
}

/// record[5..7]: the price of each distinct production ply's material and
/// the area once per distinct production and modeling ply.
template <typename Graph>
void add_ply_areas(const Graph& graph_, const SmallVertexList& pps, const SmallVertexList& mps,
                   const VertexMap& pp_material, ElementRecord& record) {
  for (const auto pp : pps) {
    record[5] += modeling_ply_material::area_price(graph_, pp_material.at(pp)) * record[0];
    record[6] += record[0];
  }
  for (std::size_t k = 0; k < mps.size(); ++k) record[7] += record[0];
}

template <typename Graph>
std::uint64_t material_over_edge_41(const Graph& graph_, std::uint64_t pp) {
  for (auto [it, end] = out_edges(pp, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::PRODUCTION_PLY_MATERIAL) return target(*it, graph_);
  return null_vertex;
}

/// Adds the production plies of modeling ply `mp` (and their analysis
/// plies) to the relations; `selected` also records the analysis plies and
/// `pps` the production plies.
template <typename Graph>
void relate_modeling_ply(const Graph& graph_, std::uint64_t mp, PlyRelations& relations, bool select,
                         VertexSet* pps) {
  for (auto [p, p_end] = adjacent_vertices(mp, graph_); p != p_end; ++p) {
    if (graph_[*p].type() != entity_base::PRODUCTION_PLY) continue;
    const std::uint64_t pp = *p;
    if (pps != nullptr) pps->insert(pp);
    for (auto [a, a_end] = adjacent_vertices(pp, graph_); a != a_end; ++a) {
      if (graph_[*a].type() != entity_base::ANALYSIS_PLY) continue;
      relations.ap_pp[*a] = pp;
      relations.ap_mp[*a] = mp;
      if (select) relations.selected.insert(*a);
    }
    const std::uint64_t material = material_over_edge_41(graph_, pp);
    if (material != null_vertex) relations.pp_material[pp] = material;
  }
}

/// The relations of every modeling ply of the graph.
template <typename Graph>
PlyRelations all_ply_relations(const Graph& graph_) {
  PlyRelations relations;
  const std::uint64_t n = num_vertices(graph_);
  for (std::uint64_t vd = 0; vd < n; ++vd)
    if (graph_[vd].type() == entity_base::MODELING_PLY) relate_modeling_ply(graph_, vd, relations, false, nullptr);
  return relations;
}

template <typename Container>
std::vector<std::uint64_t> to_vector(const Container& c) {
  std::vector<std::uint64_t> out;
  out.reserve(c.size());
  for (const auto& entry : c) {
    if constexpr (requires { entry.first; })
      out.push_back(entry.first);
    else
      out.push_back(entry);
  }
  return out;
}

/// Adds to `out` the neighbours of an element set or oriented selection set
/// of a type such a set may hold, in edge order.
template <typename Graph>
void gather_set_elements(const Graph& graph_, std::uint64_t vd, HashSetOrder& out) {
  static const entity_type_set types = OrientedSelectionSet::element_types();
  // A set's neighbours are mostly of one type: ask the type set once per run.
  entity_base::id_type last = entity_base::id_type{};
  bool last_held = types.count(last) != 0;
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (type != last) {
      last = type;
      last_held = types.count(type) != 0;
    }
    if (last_held) out.insert(*it);
  }
}

/// Adds to `out` the elements of sequence entity `se` (the layered shells of
/// its oriented selection sets after its selection rules) in the order of
/// the hash set `elements_attached_to_sequence_entity_uset` fills. An
/// entity none of whose elements is new adds nothing and costs one pass
/// over its sets' edges.
template <typename Graph>
void gather_sequence_entity_elements(const Graph& graph_, std::uint64_t se, HashSetOrder& out) {
  namespace oss = oriented_selection_set::detail;
  if (oss::has_rule_links(graph_, se)) {
    // Rules may take elements out of the set, which the replay cannot
    // follow: the set itself gives the order.
    boost::unordered_set<std::size_t> elements;
    oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, se, elements);
    for (const auto el : elements) out.insert(el);
    return;
  }
  // Without rule links no selection record exists and the set keeps every
  // layered shell of the entity's sets, inserted in the sets' edge order.
  oss::check_sequence_entity(graph_, se);
  bool adds = false;
  oss::for_each_set_element(graph_, se, &LayeredShell::is,
                            [&](std::uint64_t el) { adds = adds || !out.contains(el); });
  if (!adds) return;
  HashSetOrder own(num_vertices(graph_));
  own.reserve(oriented_selection_set::element_edge_bound(graph_, se));
  oss::for_each_set_element(graph_, se, &LayeredShell::is, [&](std::uint64_t el) { own.insert(el); });
  own.for_each([&](std::uint64_t el) { out.insert(el); });
}

/// The keys of `order` in its order.
inline std::vector<std::uint64_t> listed(const HashSetOrder& order) {
  std::vector<std::uint64_t> out(order.size());
  std::uint64_t* at = out.data();
  order.for_each([&](std::uint64_t el) { *at++ = el; });
  return out;
}

/// The layered shells of the modeling plies of `pps` (production plies,
/// taken in the set's order), each once, in the order of the hash set they
/// were gathered in: each ply's elements filled into one set, cleared
/// between plies (so it keeps its buckets), and inserted from it as a range.
template <typename Graph>
std::vector<std::uint64_t> elements_of_production_plies(const Graph& graph_, const VertexSet& pps) {
  namespace oss = oriented_selection_set::detail;
  std::vector<std::uint64_t> mps;
  for (const auto pp : pps) {
    const auto [mp, found] = sequence_entity::get_modeling_ply_from_production_ply(graph_, pp);
    if (found) mps.push_back(mp);
  }
  if (std::any_of(mps.begin(), mps.end(), [&](std::uint64_t mp) { return oss::has_rule_links(graph_, mp); })) {
    // Rules may take elements out of a ply's set, which the replay cannot
    // follow: the sets themselves give the order.
    VertexSet elements;
    boost::unordered_set<std::size_t> of_ply;
    for (const auto mp : mps) {
      oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, mp, of_ply);
      elements.insert(of_ply.begin(), of_ply.end());
    }
    return to_vector(elements);
  }
  // Without rule links no selection record exists and a ply's set keeps
  // every layered shell of its oriented selection sets, inserted in the
  // sets' edge order.
  const std::size_t bound = num_vertices(graph_);
  HashSetOrder of_ply(bound), elements(bound);
  std::vector<std::uint64_t> marks((bound + 63) / 64, 0);
  for (const auto mp : mps) {
    oss::check_sequence_entity(graph_, mp);
    of_ply.clear();
    if (elements.size() != 0) {
      // A ply none of whose elements is new adds nothing; only the number
      // of its elements matters, to the buckets the ply's set is left with.
      bool adds = false;
      std::size_t count = 0;
      oss::for_each_set_element(graph_, mp, &LayeredShell::is, [&](std::uint64_t el) {
        std::uint64_t& word = marks[el >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (el & 63);
        if (word & bit) return;
        word |= bit;
        ++count;
        adds = adds || !elements.contains(el);
      });
      std::fill(marks.begin(), marks.end(), 0);
      if (!adds) {
        of_ply.grow_as_if_filled(count);
        continue;
      }
      of_ply.reserve(count);
    }
    oss::for_each_set_element(graph_, mp, &LayeredShell::is, [&](std::uint64_t el) { of_ply.insert(el); });
    std::size_t left = of_ply.size();
    of_ply.for_each([&](std::uint64_t el) { elements.insert(el, left--); });
  }
  return listed(elements);
}

/// The elements of a measure by area over `vds` (checked by the caller),
/// each once, in the order of the element map the measure gathered them in:
/// oriented selection sets are brought up to date when reached.
template <typename Graph>
std::vector<std::uint64_t> elements_by_area(Graph& graph_, const std::vector<std::uint64_t>& vds) {
  HashSetOrder elements(num_vertices(graph_));
  for (const auto vd : vds) {
    const auto type = graph_[vd].type();
    if (type == entity_base::ORIENTED_SELECTION_SET) {
      if (!graph_[vd].template get_raw<OrientedSelectionSet>()->elements_uptodate())
        oriented_selection_set::update_elements(graph_, vd);
      gather_set_elements(std::as_const(graph_), vd, elements);
    } else if (type == entity_base::ELEMENT_SET) {
      gather_set_elements(std::as_const(graph_), vd, elements);
    } else if (type == entity_base::MODELING_PLY) {
      gather_sequence_entity_elements(std::as_const(graph_), vd, elements);
    } else {
      elements.insert(vd);
    }
  }
  return listed(elements);
}

/// The shell loop over chosen plies shared by the measures by material and
/// by plies.
template <typename Graph>
MeasureMap measure_selected_plies(Graph& graph_, const VertexSet& pps, const PlyRelations& relations);

}  // namespace detail

/// Measures layered shell `el` over all its plies into `record`.
template <typename Graph>
void measure_shell_element(const Graph& graph_, std::uint64_t el, ElementRecord& record, const VertexMap& ap_pp,
                           const VertexMap& ap_mp, const VertexMap& pp_material, const DensityMap& densities) {
  const detail::ThreadShellReads reads(graph_, el);
  const detail::ShellReads& shell = *reads;
  record[0] = shell.area;
  record[4] = 0.0;
  if (shell.plies.empty()) {
    record[1] = shell.centre.x();
    record[2] = shell.centre.y();
    record[3] = shell.centre.z();
  } else {
    const auto [cog, weight] = detail::shell_cog_weight(shell, densities);
    record[1] = cog.x();
    record[2] = cog.y();
    record[3] = cog.z();
    record[4] = weight;
  }
  record[5] = record[6] = record[7] = 0.0;
  if (orvo::graph::graph_property_traits<Graph>::get(graph_).post_processing_model) return;
  detail::SmallVertexList pps, mps;
  for (const auto ap : shell.plies) {
    detail::insert_unique(pps, ap_pp.at(ap));
    detail::insert_unique(mps, ap_mp.at(ap));
  }
  detail::add_ply_areas(graph_, pps, mps, pp_material, record);
}

/// Measures layered shell `el` over its plies in `selected` into `record`:
/// the plies are stacked upward from the shell's offset, whatever their
/// orientation. An element without a weighing chosen ply (none chosen, or
/// all of zero density) takes its centre, since 0/0 would spoil the sums.
template <typename Graph>
void measure_shell_element_plies(const Graph& graph_, std::uint64_t el, ElementRecord& record,
                                 const VertexSet& selected, const VertexMap& ap_pp, const VertexMap& ap_mp,
                                 const VertexMap& pp_material, const DensityMap& densities) {
  const detail::ThreadShellReads reads(graph_, el);
  const detail::ShellReads& shell = *reads;
  double offset = shell.shell->offset().second;
  double weight = 0.0;
  orvo::linalg::Vector3 weighted = orvo::linalg::Vector3::Zero();
  detail::SmallVertexList pps, mps;
  for (unsigned i = 0; i < shell.plies.size(); ++i) {
    const std::uint64_t ply = shell.plies[i];
    const double t = shell.thicknesses[i];
    if (selected.count(ply) != 0) {
      const double w = shell.shell->ply_volume(shell.nodes, shell.thicknesses, i) * densities.at(ply);
      detail::insert_unique(pps, ap_pp.at(ply));
      detail::insert_unique(mps, ap_mp.at(ply));
      weighted += (shell.centre + shell.normal * (offset + 0.5 * t)) * w;
      weight += w;
    }
    offset += t;
  }
  record[0] = shell.area;
  // A NaN weight (a ply without density) stays NaN; only 0 takes the centre.
  const bool centre = shell.plies.empty() || weight == 0.0;
  const orvo::linalg::Vector3 cog = centre ? shell.centre : orvo::linalg::Vector3(weighted / weight);
  record[1] = cog.x();
  record[2] = cog.y();
  record[3] = cog.z();
  record[4] = weight;
  record[5] = record[6] = record[7] = 0.0;
  detail::add_ply_areas(graph_, pps, mps, pp_material, record);
}

/// Measures a homogeneous or layered solid into `record` (centre and weight).
template <typename Graph>
void measure_solid_element(Graph& graph_, const std::uint64_t& el, ElementRecord& record) {
  const auto type = graph_[el].type();
  if (NumIntElement3D::is(type)) {
    record[4] = element::weight(graph_, el);
    const orvo::linalg::Vector3 c = element::center(graph_, el);
    record[1] = c.x();
    record[2] = c.y();
    record[3] = c.z();
  } else if (LayeredNumIntElement::is(type)) {
    const auto [cog, weight] = layered_element::cog_weight(graph_, el);
    record[1] = cog.x();
    record[2] = cog.y();
    record[3] = cog.z();
    record[4] = weight;
  } else {
    ORVO_RUNTIME_ERROR("measure_solid_element: Object is not a homogeneous or layered solid element.");
  }
}

/// Element sets, oriented selection sets (brought up to date first),
/// modeling plies and layered shells: every element once, over all plies.
template <typename Graph>
MeasureMap measure_by_area(Graph& graph_, std::vector<std::uint64_t> vds) {
  const auto suited = [&](std::uint64_t vd) {
    const auto type = graph_[vd].type();
    return type == entity_base::ELEMENT_SET || type == entity_base::ORIENTED_SELECTION_SET ||
           type == entity_base::MODELING_PLY || LayeredShell::is(type);
  };
  // All checks before any set is brought up to date.
  for (const auto vd : vds)
    if (!suited(vd)) ORVO_RUNTIME_ERROR("Vertex provided not suited for measurement by area!");
  const std::vector<std::uint64_t> elements = detail::elements_by_area(graph_, vds);
  const PlyRelations relations = detail::all_ply_relations(graph_);
  const DensityMap densities = detail::ply_densities(graph_);
  const Graph& g = graph_;
  MeasureSums sums{};
  LoopError error;
  measure_loop(elements, shell_chunk, sum_all, sums, error, [&](std::uint64_t el, ElementRecord& record) {
    measure_shell_element(g, el, record, relations.ap_pp, relations.ap_mp, relations.pp_material, densities);
  });
  error.raise_if_failed();
  return make_measure_map(sums);
}

/// Fabrics and stack-ups (their production plies over edge 41) or
/// sub-laminates (their modeling plies over edge 33): the chosen plies on
/// the elements of their modeling plies.
template <typename Graph>
MeasureMap measure_by_materials(Graph& graph_, std::vector<std::uint64_t> vds) {
  VertexSet materials;
  std::size_t fabrics = 0, sublaminates = 0;
  for (const auto vd : vds) {
    const auto type = graph_[vd].type();
    if (type == entity_base::FABRIC || type == entity_base::STACKUP) {
      ++fabrics;
      materials.insert(vd);
    } else if (type == entity_base::SUB_LAMINATE) {
      ++sublaminates;
      materials.insert(vd);
    }
  }
  if (fabrics != 0 && sublaminates != 0)
    ORVO_RUNTIME_ERROR("It is not possible to mix fabrics and stack-ups with sub-laminates within on sensor!");
  PlyRelations relations;
  VertexSet pps;
  for (const auto m : materials) {
    if (fabrics != 0) {
      for (auto [e, e_end] = out_edges(m, graph_); e != e_end; ++e) {
        if (graph_[*e].type() != edge_base::PRODUCTION_PLY_MATERIAL) continue;
        const std::uint64_t pp = target(*e, graph_);
        pps.insert(pp);
        relations.pp_material[pp] = m;
        std::uint64_t mp = null_vertex;
        std::vector<std::uint64_t> aps;
        for (auto [a, a_end] = adjacent_vertices(pp, graph_); a != a_end; ++a) {
          const auto type = graph_[*a].type();
          if (type == entity_base::ANALYSIS_PLY) {
            aps.push_back(*a);
            relations.selected.insert(*a);
            relations.ap_pp[*a] = pp;
          } else if (type == entity_base::MODELING_PLY) {
            mp = *a;
          }
        }
        if (mp != null_vertex)
          for (const auto ap : aps) relations.ap_mp[ap] = mp;
      }
    } else {
      for (auto [e, e_end] = out_edges(m, graph_); e != e_end; ++e)
        if (graph_[*e].type() == edge_base::MODELING_PLY_MATERIAL &&
            graph_[target(*e, graph_)].type() == entity_base::MODELING_PLY)
          detail::relate_modeling_ply(graph_, target(*e, graph_), relations, true, &pps);
    }
  }
  return detail::measure_selected_plies(graph_, pps, relations);
}

/// Modeling plies: their chosen plies on their elements.
template <typename Graph>
MeasureMap measure_by_plies(Graph& graph_, std::vector<std::uint64_t> vds) {
  for (const auto vd : vds)
    if (graph_[vd].type() != entity_base::MODELING_PLY) ORVO_RUNTIME_ERROR("Vertex provided no modeling-ply!");
  PlyRelations relations;
  VertexSet pps;
  for (const auto mp : vds) detail::relate_modeling_ply(graph_, mp, relations, true, &pps);
  return detail::measure_selected_plies(graph_, pps, relations);
}

/// Solid models: area, price and ply areas of the shells they stand on,
/// weight and centre of their solids (solver elements in place of the
/// layered solids they replace).
template <typename Graph>
MeasureMap measure_by_solid_model(Graph& graph_, std::vector<std::uint64_t> vds) {
  ORVO_LOG(debug) << "  Sensor by solid model: measure elements.";
  for (const auto vd : vds)
    if (graph_[vd].type() != entity_base::SOLID_MODEL)
      ORVO_RUNTIME_ERROR("Vertex provided not suited for measurement by solid model!");
  VertexSet shells, solids;
  for (const auto vd : vds) {
    for (const auto el : solid_model::base::shell_elements(graph_, vd)) shells.insert(el);
    for (const auto el : solid_model::base::solid_elements(graph_, vd, true, false)) solids.insert(el);
  }
  const PlyRelations relations = detail::all_ply_relations(graph_);
  const DensityMap densities = detail::ply_densities(graph_);
  MeasureSums sums{};
  LoopError error;
  ORVO_LOG(debug) << "   - Shell elements:";
  const Graph& g = graph_;
  measure_loop(detail::to_vector(shells), shell_chunk, sum_surface, sums, error,
               [&](std::uint64_t el, ElementRecord& record) {
                 measure_shell_element(g, el, record, relations.ap_pp, relations.ap_mp, relations.pp_material, densities);
               });
  ORVO_LOG(debug) << "   - Solid elements:";
  measure_loop(detail::to_vector(solids), solid_chunk, sum_mass, sums, error,
               [&](std::uint64_t el, ElementRecord& record) { measure_solid_element(graph_, el, record); });
  error.raise_if_failed();
  return make_measure_map(sums);
}

namespace detail {

template <typename Graph>
MeasureMap measure_selected_plies(Graph& graph_, const VertexSet& pps, const PlyRelations& relations) {
  const std::vector<std::uint64_t> elements = elements_of_production_plies(std::as_const(graph_), pps);
  const DensityMap densities = ply_densities(graph_);
  const Graph& g = graph_;
  MeasureSums sums{};
  LoopError error;
  measure_loop(elements, shell_chunk, sum_all, sums, error, [&](std::uint64_t el, ElementRecord& record) {
    measure_shell_element_plies(g, el, record, relations.selected, relations.ap_pp, relations.ap_mp,
                                relations.pp_material, densities);
  });
  error.raise_if_failed();
  return make_measure_map(sums);
}

}  // namespace detail

}  // namespace tamrel::csm::sensor
