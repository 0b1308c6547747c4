#pragma once
/// The labels of a solid model's generated elements and nodes and its first
/// material, section and coordinate-system numbers, chosen so that they
/// collide neither with the mesh as loaded nor with the solid models before
/// it in vertex order.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solid_model/solid_model_queries.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace tamrel::csm::solid_model {

/// A set of numbers kept as sorted, disjoint, half-open intervals: the
/// numbers in use run into the millions (everything up to the load-time
/// maxima), the intervals stay few. Add everything, then `seal` once before
/// asking.
class NumberIntervals {
public:
  /// Adds [first, last), nothing when empty.
  void add_range(std::uint64_t first, std::uint64_t last) {
    if (first < last) pending_.emplace_back(first, last);
  }
  void add(std::uint64_t number) { add_range(number, number + 1); }
  /// Sorts and merges what was added.
  void seal() {
    pending_.insert(pending_.end(), intervals_.begin(), intervals_.end());
    std::sort(pending_.begin(), pending_.end());
    intervals_.clear();
    for (const auto& range : pending_) {
      if (!intervals_.empty() && range.first <= intervals_.back().second)
        intervals_.back().second = std::max(intervals_.back().second, range.second);
      else
        intervals_.push_back(range);
    }
    pending_.clear();
  }
  bool empty() const { return intervals_.empty(); }
  /// The largest number held; the set must not be empty.
  std::uint64_t largest() const { return intervals_.back().second - 1; }
  /// Some number of [first, last] (inclusive) is held.
  bool overlaps(std::uint64_t first, std::uint64_t last) const {
    if (first > last) return false;
    // The first interval ending after `first` is the only candidate.
    const auto it = std::upper_bound(intervals_.begin(), intervals_.end(), first,
                                     [](std::uint64_t n, const auto& range) { return n < range.second; });
    return it != intervals_.end() && it->first <= last;
  }
  bool contains(std::uint64_t number) const { return overlaps(number, number); }
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& intervals() const { return intervals_; }

private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> intervals_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pending_;
};

namespace detail {

inline constexpr std::uint64_t largest_label = std::numeric_limits<std::uint32_t>::max();

/// The label of a node or an element.
template <typename Graph>
std::uint32_t label_of(const Graph& graph_, std::uint64_t vd) {
  if (graph_[vd].type() == entity_base::NODE) return graph_[vd].template get_raw<Node>()->label();
  return graph_[vd].template get_raw<Element>()->label();
}

template <typename Graph>
void set_label(Graph& graph_, std::uint64_t vd, std::uint64_t label) {
  if (graph_[vd].type() == entity_base::NODE)
    graph_[vd].template get_raw<Node>()->label(static_cast<std::uint32_t>(label));
  else
    graph_[vd].template get_raw<Element>()->label(static_cast<std::uint32_t>(label));
}

/// The numbers in use before a solid model is numbered: the mesh as
/// loaded and the solid models before it; `materials` counts the model's
/// materials, which every solid model reserves numbers for.
struct NumbersInUse {
  NumberIntervals elements, nodes, materials, sections, coordinate_systems;
  std::uint64_t material_count = 0;
};

template <typename Graph>
void add_node_labels(const Graph& graph_, std::uint64_t el, NumberIntervals& into) {
  for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::NODE) into.add(label_of(graph_, *it));
}

template <typename Graph>
NumbersInUse numbers_in_use(const Graph& graph_, std::uint64_t sm_vd_) {
  NumbersInUse used;
  std::uint64_t& materials = used.material_count;
  std::vector<std::uint64_t> earlier;
  const std::uint64_t n = num_vertices(graph_);
  for (std::uint64_t vd = 0; vd < n; ++vd) {
    const auto type = graph_[vd].type();
    if (type == entity_base::ORTHOTROPIC_MATERIAL) ++materials;
    if (type == entity_base::SOLID_MODEL && vd < sm_vd_) earlier.push_back(vd);
  }
  const auto& record = orvo::graph::graph_property_traits<Graph>::get(graph_);
  used.nodes.add_range(0, std::uint64_t(record.loaded_max_node_label) + 1);
  used.elements.add_range(0, std::uint64_t(record.loaded_max_element_label) + 1);
  for (const std::uint64_t q : earlier) {
    for (auto [it, end] = adjacent_vertices(q, graph_); it != end; ++it) {
      const bool layered = graph_[*it].template is<LayeredNumIntElement>();
      if (!layered && !graph_[*it].template is<InterfaceElement>()) continue;
      used.elements.add(label_of(graph_, *it));
      add_node_labels(graph_, *it, used.nodes);
      if (!layered) continue;
      for (const std::uint64_t s : solver_element::get_solver_elements(graph_, *it)) {
        used.elements.add(label_of(graph_, s));
        add_node_labels(graph_, s, used.nodes);
      }
    }
    const auto* other = graph_[q].template get_raw<SolidModelBase>();
    used.materials.add_range(other->material_index(), std::uint64_t(other->material_index()) + materials);
    const std::uint64_t sections = base::solid_elements(graph_, q, true, true).size();
    used.sections.add_range(other->section_index(), std::uint64_t(other->section_index()) + sections);
    used.coordinate_systems.add_range(other->coordinate_system_index(),
                                      std::uint64_t(other->coordinate_system_index()) + sections);
  }
  used.elements.seal();
  used.nodes.seal();
  used.materials.seal();
  used.sections.seal();
  used.coordinate_systems.seal();
  return used;
}

/// The overlap error of step `what` ("element" or "node") naming the largest number in use.
inline void check_overlap(const NumberIntervals& used, std::uint64_t first, std::uint64_t last,
                          const std::string& id, const char* what) {
  if (!used.overlaps(first, last)) return;
  ORVO_RUNTIME_ERROR("Solid Model " + id + ": Overlapping " + what +
                     " number. This might lead to problems in Post-Processing! To avoid conflicts choose a "
                     "start-index larger then " +
                     std::to_string(used.largest()) + ".");
}

/// Labels are 32-bit: numbers beyond would wrap into numbers in use.
inline void check_label_range(std::uint64_t start, std::uint64_t count, const std::string& id, const char* what) {
  if (start + (count == 0 ? 0 : count - 1) > largest_label)
    ORVO_RUNTIME_ERROR("Solid Model " + id + ": " + what + " numbers exceed 4294967295.");
}

/// The start of a number range: the user's, or the one after the numbers in
/// use (`empty_start` when none are).
inline std::uint64_t start_number(bool use_default, std::uint64_t current, const NumberIntervals& used,
                                  std::uint64_t empty_start) {
  if (!use_default) return current;
  return used.empty() ? empty_start : used.largest() + 1;
}

/// Numbers the elements and nodes the solid model generated and chooses its
/// first material, section and coordinate-system numbers.
template <typename Graph>
void update_numbering(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(graph_[sm_vd_].type() == entity_base::SOLID_MODEL, "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model update_numbering: Vertex provided is not a solid model");
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "Update solid model numberings";
  const Graph& cgraph = graph_;
  auto* sm = graph_[sm_vd_].template get_raw<SolidModelBase>();
  const std::string id = sm->id();
  const NumbersInUse used = numbers_in_use(cgraph, sm_vd_);

  const std::uint64_t element_start =
      start_number(sm->use_default_element_index(), sm->element_index(), used.elements, 0);

  // Layered and interface elements by (ply key, shell number, current label).
  struct Triple {
    std::uint64_t element;
    std::uint64_t ply_key;
    std::uint32_t shell;
    std::uint32_t label;
  };
  std::vector<Triple> triples;
  // The solid model's nodes, with repeats until sorted once below.
  std::vector<std::uint64_t> nodes;
  for (const std::uint64_t el : base::solid_elements(cgraph, sm_vd_, false, true)) {
    const bool layered = cgraph[el].template is<LayeredNumIntElement>();
    if (!layered && !cgraph[el].template is<InterfaceElement>())
      ORVO_RUNTIME_ERROR("Renumbering solid elements: Found invalid element type.");
    element::adjacent_nodes(cgraph, el, nodes);
    const std::uint32_t shell = label_of(cgraph, shell_element(cgraph, el));
    std::uint64_t key = 0;
    if (layered) {
      const auto plies = layered_element::analysis_plies_in_sequence(cgraph, el);
      if (!plies.empty()) key = sequence_entity::ap_ply_nr(cgraph, plies.front());
    } else {
      for (auto [it, end] = adjacent_vertices(el, cgraph); it != end; ++it)
        if (cgraph[*it].type() == entity_base::INTERFACE_LAYER) {
          key = sequence_entity::ap_ply_nr(cgraph, *it);
          break;
        }
    }
    triples.push_back({el, key, shell, label_of(cgraph, el)});
  }
  std::sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
    return std::tie(a.ply_key, a.shell, a.label) < std::tie(b.ply_key, b.shell, b.label);
  });

  // Solver elements grouped by their layered element's new label.
  struct Solver {
    std::uint64_t element;
    std::uint64_t parent_label;
    std::uint32_t label;
  };
  std::vector<Solver> solvers;
  {
    // New labels of the layered elements, by position in the sorted order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> new_label;
    new_label.reserve(triples.size());
    for (std::size_t i = 0; i < triples.size(); ++i) new_label.emplace_back(triples[i].element, element_start + i);
    std::sort(new_label.begin(), new_label.end());
    for (auto [it, end] = adjacent_vertices(sm_vd_, cgraph); it != end; ++it) {
      if (!cgraph[*it].template is<LayeredNumIntElement>()) continue;
      const auto found = std::lower_bound(new_label.begin(), new_label.end(), std::make_pair(*it, std::uint64_t(0)));
      const std::uint64_t parent = found != new_label.end() && found->first == *it ? found->second : 0;
      for (const std::uint64_t s : solver_element::get_solver_elements(cgraph, *it)) {
        solvers.push_back({s, parent, label_of(cgraph, s)});
        element::adjacent_nodes(cgraph, s, nodes);
      }
    }
  }
  std::sort(solvers.begin(), solvers.end(), [](const Solver& a, const Solver& b) {
    return std::tie(a.parent_label, a.label) < std::tie(b.parent_label, b.label);
  });

  const std::uint64_t element_count = triples.size() + solvers.size();
  check_label_range(element_start, element_count, id, "Element");
  sm->element_index(static_cast<std::uint32_t>(element_start));
  std::uint64_t next = element_start;
  for (const auto& t : triples) set_label(graph_, t.element, next++);
  for (const auto& s : solvers) set_label(graph_, s.element, next++);
  ORVO_LOG(debug) << "Renumbering: Layered and interface elements: " << triples.size();
  ORVO_LOG(debug) << "Renumbering: Solver elements: " << solvers.size();
  if (element_count > 0) check_overlap(used.elements, element_start, next - 1, id, "element");

  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  const std::uint64_t node_start = start_number(sm->use_default_node_index(), sm->node_index(), used.nodes, 0);
  check_label_range(node_start, nodes.size(), id, "Node");
  sm->node_index(static_cast<std::uint32_t>(node_start));
  for (const std::uint64_t node : nodes) set_label(graph_, node, 0);
  next = node_start;
  const auto number_nodes = [&](std::uint64_t el) {
    for (auto [it, end] = adjacent_vertices(el, cgraph); it != end; ++it)
      if (cgraph[*it].type() == entity_base::NODE && label_of(cgraph, *it) == 0) set_label(graph_, *it, next++);
  };
  for (const auto& t : triples) number_nodes(t.element);
  for (const auto& s : solvers) number_nodes(s.element);
  if (next > node_start) check_overlap(used.nodes, node_start, next - 1, id, "node");

  // Material, section and coordinate-system ranges: a conflict is only warned.
  const auto choose_start = [&](bool use_default, std::uint32_t current, const NumberIntervals& in_use,
                                std::uint64_t empty_start, std::uint64_t count, const char* conflict) {
    const std::uint64_t first = start_number(use_default, current, in_use, empty_start);
    if (count > 0 && in_use.overlaps(first, first + count - 1))
      ORVO_LOG(warning) << "Solid Model " << id << conflict
                        << " with solid model assemblies! To avoid conflicts choose a start-index larger then "
                        << in_use.largest();
    return static_cast<std::uint32_t>(first);
  };
  const std::uint64_t sections = base::solid_elements(cgraph, sm_vd_, true, true).size();
  sm->material_index(choose_start(sm->use_default_material_index(), sm->material_index(), used.materials, 1,
                                  used.material_count,
                                  ": Conflicting material numbers. This might lead to incorrect material definitions"));
  sm->section_index(choose_start(sm->use_default_section_index(), sm->section_index(), used.sections, 1, sections,
                                 ": Potentially conflicting section numbers. This might lead to incorrect section "
                                 "definitions"));
  sm->coordinate_system_index(choose_start(
      sm->use_default_coordinate_system_index(), sm->coordinate_system_index(), used.coordinate_systems, 11, sections,
      ": Potentially conflicting coordinate system numbers. This might lead to incorrect section definitions"));

  ORVO_LOG(info) << "Update of solid model numberings finished. t="
                 << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count() /
                        1000.0;
}

}  // namespace detail

}  // namespace tamrel::csm::solid_model
