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
    // A section per solver element, or per layered element without any,
    // and per interface element.
    std::uint64_t sections = 0;
    for (auto [it, end] = adjacent_vertices(q, graph_); it != end; ++it) {
      const bool layered = graph_[*it].template is<LayeredNumIntElement>();
      if (!layered && !graph_[*it].template is<InterfaceElement>()) continue;
      used.elements.add(label_of(graph_, *it));
      add_node_labels(graph_, *it, used.nodes);
      if (!layered) {
        ++sections;
        continue;
      }
      const auto solvers = solver_element::get_solver_elements(graph_, *it);
      sections += std::max<std::uint64_t>(solvers.size(), 1);
      for (const std::uint64_t s : solvers) {
        used.elements.add(label_of(graph_, s));
        add_node_labels(graph_, s, used.nodes);
      }
    }
    const auto* other = graph_[q].template get_raw<SolidModelBase>();
    used.materials.add_range(other->material_index(), std::uint64_t(other->material_index()) + materials);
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

/// A generated element as the numbering orders it: by ply key, shell
/// number and current label (a solver element: by its parent's new label,
/// kept in `ply_key`, and its own). `index` is the element's position in
/// the walk (a solver element's: its parent's).
struct ScannedElement {
  std::uint64_t element;
  std::uint64_t ply_key;
  std::uint32_t shell;
  std::uint32_t label;
  std::uint64_t index;
};

/// Walks each generated element's edges once. Its nodes are marked in a
/// table over the vertices instead of being gathered and sorted to count
/// them; numbering them walks the elements' edges again, which costs less
/// than a list of every node of every element would in fresh memory.
template <typename Graph>
struct ElementScan {
  static constexpr std::uint8_t unseen = 0, seen = 1, numbered = 2;

  explicit ElementScan(const Graph& graph) : node_state(num_vertices(graph), unseen), graph_(graph) {}

  void add_layered(std::uint64_t el) {
    const std::uint64_t index = elements.size();
    const std::size_t solvers_before = solvers.size();
    std::uint64_t first_key = 0, least_key = 0;
    bool any_ply = false, any_zero = false;
    ScannedElement& scanned = add_element(el, index, [&](auto edge, std::uint64_t v, auto type) {
      if (type == entity_base::ANALYSIS_PLY) {
        const std::uint64_t key = sequence_entity::ap_ply_nr(graph_, v);
        if (!any_ply) first_key = least_key = key;
        least_key = std::min(least_key, key);
        any_zero = any_zero || key == 0;
        any_ply = true;
      } else if (Element::is(type) && graph_[edge].type() == edge_base::SOLVER_ELEMENT) {
        solvers.push_back({v, 0, 0, label_of(graph_, v), index});
      }
    });
    // The first ply in stacking order: plies are ordered by key unless an
    // element link or a ply without key stands in the way (the ply order's
    // rule); only when the first ply is not already the least is that asked.
    std::uint64_t key = first_key;
    if (any_ply && least_key != first_key && !any_zero && !layered_element::detail::has_link_130(graph_, el))
      key = least_key;
    scanned.ply_key = key;
    for (std::size_t k = solvers_before; k < solvers.size(); ++k) add_nodes(solvers[k].element);
    sections += std::max<std::uint64_t>(solvers.size() - solvers_before, 1);
  }

  void add_interface(std::uint64_t el) {
    bool found = false;
    std::uint64_t key = 0;
    add_element(el, elements.size(), [&](auto, std::uint64_t v, auto type) {
      if (found || type != entity_base::INTERFACE_LAYER) return;
      found = true;
      key = sequence_entity::ap_ply_nr(graph_, v);
    }).ply_key = key;
    ++sections;
  }

  std::vector<ScannedElement> elements, solvers;
  std::vector<std::uint8_t> node_state;
  std::uint64_t node_count = 0;
  std::uint64_t sections = 0;

private:
  void mark(std::uint64_t node) {
    if (node_state[node] == unseen) {
      node_state[node] = seen;
      ++node_count;
    }
  }

  void add_nodes(std::uint64_t el) {
    for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::NODE) mark(*it);
  }

  /// Nodes and shell of `el`; every other neighbour goes to `visit`.
  template <typename Visit>
  ScannedElement& add_element(std::uint64_t el, std::uint64_t index, const Visit& visit) {
    elements.push_back({el, 0, 0, label_of(graph_, el), index});
    bool shell_found = false;
    for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
      const std::uint64_t v = target(*it, graph_);
      const auto type = graph_[v].type();
      if (type == entity_base::NODE) {
        mark(v);
      } else if (!shell_found && LayeredShell::is(type)) {
        shell_found = true;
        elements.back().shell = label_of(graph_, v);
      } else {
        visit(*it, v, type);
      }
    }
    if (!shell_found) ORVO_RUNTIME_ERROR("shell_element: Not found.");
    return elements.back();
  }

  const Graph& graph_;
};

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

  // One walk over each generated element's edges gathers its ply key, its
  // shell's number and its solver elements, and marks its nodes. Layered
  // elements come before interface elements, each in adjacency order, so
  // that the sort below sees them as it always did. Room is made up front:
  // growing the list page by page costs more than the walk itself.
  ElementScan<Graph> scan(cgraph);
  scan.elements.reserve(out_degree(sm_vd_, cgraph));
  std::vector<std::uint64_t> interface_elements;
  for (auto [it, end] = adjacent_vertices(sm_vd_, cgraph); it != end; ++it) {
    const auto type = cgraph[*it].type();
    if (LayeredNumIntElement::is(type))
      scan.add_layered(*it);
    else if (InterfaceElement::is(type))
      interface_elements.push_back(*it);
  }
  for (const std::uint64_t el : interface_elements) scan.add_interface(el);
  std::vector<ScannedElement>& triples = scan.elements;
  std::sort(triples.begin(), triples.end(), [](const ScannedElement& a, const ScannedElement& b) {
    return std::tie(a.ply_key, a.shell, a.label) < std::tie(b.ply_key, b.shell, b.label);
  });

  // Solver elements grouped by their layered element's new label.
  std::vector<ScannedElement>& solvers = scan.solvers;
  if (!solvers.empty()) {
    std::vector<std::uint64_t> position(triples.size());
    for (std::size_t i = 0; i < triples.size(); ++i) position[triples[i].index] = i;
    for (auto& s : solvers) s.ply_key = element_start + position[s.index];
    std::sort(solvers.begin(), solvers.end(), [](const ScannedElement& a, const ScannedElement& b) {
      return std::tie(a.ply_key, a.label) < std::tie(b.ply_key, b.label);
    });
  }

  const std::uint64_t element_count = triples.size() + solvers.size();
  check_label_range(element_start, element_count, id, "Element");
  sm->element_index(static_cast<std::uint32_t>(element_start));
  std::uint64_t next = element_start;
  for (const auto& t : triples) set_label(graph_, t.element, next++);
  for (const auto& s : solvers) set_label(graph_, s.element, next++);
  ORVO_LOG(debug) << "Renumbering: Layered and interface elements: " << triples.size();
  ORVO_LOG(debug) << "Renumbering: Solver elements: " << solvers.size();
  if (element_count > 0) check_overlap(used.elements, element_start, next - 1, id, "element");

  // A node takes its number at its first element in the new order.
  const std::uint64_t node_start = start_number(sm->use_default_node_index(), sm->node_index(), used.nodes, 0);
  check_label_range(node_start, scan.node_count, id, "Node");
  sm->node_index(static_cast<std::uint32_t>(node_start));
  next = node_start;
  const auto number_nodes = [&](const ScannedElement& el) {
    for (auto [it, end] = adjacent_vertices(el.element, cgraph); it != end; ++it) {
      if (scan.node_state[*it] != ElementScan<Graph>::seen) continue;
      scan.node_state[*it] = ElementScan<Graph>::numbered;
      set_label(graph_, *it, next++);
    }
  };
  for (const auto& t : triples) number_nodes(t);
  for (const auto& s : solvers) number_nodes(s);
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
  const std::uint64_t sections = scan.sections;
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
