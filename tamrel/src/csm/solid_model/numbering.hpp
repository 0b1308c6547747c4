#pragma once
/// The labels of a solid model's generated elements and nodes and its first
/// material, section and coordinate-system numbers, chosen so that they
/// collide neither with the mesh as loaded nor with the solid models before
/// it in vertex order.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <tuple>
#include <unordered_map>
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

/// The walks below wait on each element's vertex record, then its object
/// and its edge list, one element at a time; asking for them some elements
/// ahead overlaps those waits. The record first, what it points to once the
/// record is likely there.
inline constexpr std::size_t prefetch_distance = 8;

/// A prefetch the compiler keeps: GCC 12 dropped `__builtin_prefetch` of
/// addresses loaded from the graph in these walks.
inline void prefetch(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" ::"m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

template <typename Graph>
void prefetch_record(const Graph& graph, std::uint64_t vd) {
  prefetch(&graph.out_edge_list(vd));
  prefetch(&graph[vd]);
}

template <typename Graph>
void prefetch_object(const Graph& graph, std::uint64_t vd) {
  if (graph[vd].has_object()) prefetch(graph[vd].template get_raw<entity_base>());
}

template <typename Graph>
void prefetch_edges(const Graph& graph, std::uint64_t vd) {
  const auto& edges = graph.out_edge_list(vd);
  const char* const begin = reinterpret_cast<const char*>(edges.data());
  const char* const end = reinterpret_cast<const char*>(edges.data() + edges.size());
  for (const char* line = begin; line < end; line += 64) prefetch(line);
}

/// A generated element as the numbering sorts it: by ply key, shell number
/// and current label. The ply key enters as its rank among the keys met,
/// which sorts alike, so that rank and shell number share `order` and the
/// record stays at 16 bytes: at millions of elements the record's fresh
/// pages cost more than the sort. Once sorted, `order` holds the element's
/// vertex. `slot` is the element's position among the solid model's
/// neighbours.
struct ScannedElement {
  std::uint64_t order;
  std::uint32_t label;
  std::uint32_t slot;
};
static_assert(sizeof(ScannedElement) == 16);

/// A solver element, ordered by its layered element's new label (filled in
/// once that is known) and its own.
struct ScannedSolver {
  std::uint64_t element;
  std::uint64_t parent_label;
  std::uint32_t label;
  std::uint32_t parent_slot;
};

/// Ids for the ply keys met, in the order first met; `ranks` maps them to
/// the keys' ranks once every key is known. Keys are few (one per ply),
/// look-ups one per element: a small direct-mapped table answers most of
/// them before the hash map is asked.
class PlyKeyIds {
public:
  std::uint32_t id(std::uint64_t key) {
    Recent& recent = recent_[(key * 0x9E3779B97F4A7C15ull) >> 58];
    if (recent.used && recent.key == key) return recent.id;
    const auto [it, added] = ids_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
    if (added) keys_.push_back(key);
    recent = {key, it->second, true};
    return it->second;
  }
  /// The rank of each id's key among the distinct keys, ascending.
  std::vector<std::uint32_t> ranks() const {
    std::vector<std::uint32_t> by_key(keys_.size());
    std::iota(by_key.begin(), by_key.end(), 0u);
    std::sort(by_key.begin(), by_key.end(), [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    std::vector<std::uint32_t> rank(keys_.size());
    for (std::size_t r = 0; r < by_key.size(); ++r) rank[by_key[r]] = static_cast<std::uint32_t>(r);
    return rank;
  }

private:
  struct Recent {
    std::uint64_t key = 0;
    std::uint32_t id = 0;
    bool used = false;
  };
  std::array<Recent, 64> recent_{};
  std::unordered_map<std::uint64_t, std::uint32_t> ids_;
  std::vector<std::uint64_t> keys_;
};

/// Walks each generated element's edges once. Its nodes are marked in a
/// table over the vertices instead of being gathered and sorted to count
/// them; numbering them walks the elements' edges again, which costs less
/// than a list of every node of every element would in fresh memory.
template <typename Graph>
struct ElementScan {
  static constexpr std::uint8_t unseen = 0, seen = 1, numbered = 2;

  explicit ElementScan(const Graph& graph) : node_state(num_vertices(graph), unseen), graph_(graph) {}

  void add_layered(std::uint64_t el, std::uint32_t slot) {
    const std::size_t solvers_before = solvers.size();
    std::uint64_t first_key = 0, least_key = 0;
    bool any_ply = false, any_zero = false;
    ScannedElement& scanned = add_element(el, slot, [&](auto edge, std::uint64_t v, auto type) {
      if (type == entity_base::ANALYSIS_PLY) {
        const std::uint64_t key = sequence_entity::ap_ply_nr(graph_, v);
        if (!any_ply) first_key = least_key = key;
        least_key = std::min(least_key, key);
        any_zero = any_zero || key == 0;
        any_ply = true;
      } else if (Element::is(type) && graph_[edge].type() == edge_base::SOLVER_ELEMENT) {
        solvers.push_back({v, 0, graph_[v].template get_raw<Element>()->label(), slot});
      }
    });
    // The first ply in stacking order: plies are ordered by key unless an
    // element link or a ply without key stands in the way (the ply order's
    // rule); only when the first ply is not already the least is that asked.
    std::uint64_t key = first_key;
    if (any_ply && least_key != first_key && !any_zero && !layered_element::detail::has_link_130(graph_, el))
      key = least_key;
    scanned.order |= std::uint64_t(ply_keys.id(key)) << 32;
    for (std::size_t k = solvers_before; k < solvers.size(); ++k) add_nodes(solvers[k].element);
    sections += std::max<std::uint64_t>(solvers.size() - solvers_before, 1);
  }

  void add_interface(std::uint64_t el, std::uint32_t slot) {
    bool found = false;
    std::uint64_t key = 0;
    ScannedElement& scanned = add_element(el, slot, [&](auto, std::uint64_t v, auto type) {
      if (found || type != entity_base::INTERFACE_LAYER) return;
      found = true;
      key = sequence_entity::ap_ply_nr(graph_, v);
    });
    scanned.order |= std::uint64_t(ply_keys.id(key)) << 32;
    ++sections;
  }

  /// Turns the ply-key ids into ranks; call once after the walk.
  void rank_ply_keys() {
    const std::vector<std::uint32_t> rank = ply_keys.ranks();
    for (auto& e : elements) e.order = std::uint64_t(rank[e.order >> 32]) << 32 | (e.order & 0xFFFFFFFFu);
  }

  std::vector<ScannedElement> elements;
  std::vector<ScannedSolver> solvers;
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

  /// Nodes and shell of `el`; every other neighbour goes to `visit`. The
  /// record's `order` holds the shell's number, the ply key is the caller's.
  template <typename Visit>
  ScannedElement& add_element(std::uint64_t el, std::uint32_t slot, const Visit& visit) {
    elements.push_back({0, graph_[el].template get_raw<Element>()->label(), slot});
    bool shell_found = false;
    for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
      const std::uint64_t v = target(*it, graph_);
      const auto type = graph_[v].type();
      if (type == entity_base::NODE) {
        mark(v);
      } else if (!shell_found && LayeredShell::is(type)) {
        shell_found = true;
        elements.back().order = graph_[v].template get_raw<Element>()->label();
      } else {
        visit(*it, v, type);
      }
    }
    if (!shell_found) ORVO_RUNTIME_ERROR("shell_element: Not found.");
    return elements.back();
  }

  PlyKeyIds ply_keys;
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
inline bool exceeds_labels(std::uint64_t start, std::uint64_t count) {
  return start + (count == 0 ? 0 : count - 1) > largest_label;
}

inline void check_label_range(std::uint64_t start, std::uint64_t count, const std::string& id, const char* what) {
  if (exceeds_labels(start, count)) ORVO_RUNTIME_ERROR("Solid Model " + id + ": " + what + " numbers exceed 4294967295.");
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
  const std::uint64_t degree = out_degree(sm_vd_, cgraph);
  ORVO_ASSERT_TEXT(degree <= largest_label, "out_degree(sm_vd_, graph_) <= 4294967295",
                   "solid_model update_numbering: More neighbours than 32-bit positions");
  scan.elements.reserve(degree);
  const auto neighbours = adjacent_vertices(sm_vd_, cgraph).first;
  std::vector<std::uint32_t> interface_slots;
  constexpr std::size_t ahead = prefetch_distance;
  for (std::uint32_t slot = 0; slot < degree; ++slot) {
    if (slot + 2 * ahead < degree) prefetch_record(cgraph, neighbours[slot + 2 * ahead]);
    if (slot + ahead < degree) {
      prefetch_object(cgraph, neighbours[slot + ahead]);
      prefetch_edges(cgraph, neighbours[slot + ahead]);
    }
    const std::uint64_t el = neighbours[slot];
    const auto type = cgraph[el].type();
    if (LayeredNumIntElement::is(type))
      scan.add_layered(el, slot);
    else if (InterfaceElement::is(type))
      interface_slots.push_back(slot);
  }
  for (const std::uint32_t slot : interface_slots) scan.add_interface(neighbours[slot], slot);
  scan.rank_ply_keys();
  std::vector<ScannedElement>& triples = scan.elements;
  std::sort(triples.begin(), triples.end(), [](const ScannedElement& a, const ScannedElement& b) {
    return std::tie(a.order, a.label) < std::tie(b.order, b.label);
  });

  // Elements take consecutive numbers in that order, solver elements after
  // them grouped by their layered element's new number; a node takes its
  // number at its first element in the same order. Both are numbered in one
  // walk, which fetches each element once. Should a check below fail, the
  // elements alone are numbered, as the failing check leaves them.
  const std::uint64_t element_count = triples.size() + scan.solvers.size();
  check_label_range(element_start, element_count, id, "Element");
  const std::uint64_t node_start = start_number(sm->use_default_node_index(), sm->node_index(), used.nodes, 0);
  const bool elements_only =
      (element_count > 0 && used.elements.overlaps(element_start, element_start + element_count - 1)) ||
      exceeds_labels(node_start, scan.node_count);
  sm->element_index(static_cast<std::uint32_t>(element_start));
  if (!elements_only) sm->node_index(static_cast<std::uint32_t>(node_start));
  std::uint64_t next = element_start, next_node = node_start;
  const auto number = [&](std::uint64_t el) {
    graph_[el].template get_raw<Element>()->label(static_cast<std::uint32_t>(next++));
    if (elements_only) return;
    for (auto [it, end] = adjacent_vertices(el, cgraph); it != end; ++it) {
      if (scan.node_state[*it] != ElementScan<Graph>::seen) continue;
      scan.node_state[*it] = ElementScan<Graph>::numbered;
      graph_[*it].template get_raw<Node>()->label(static_cast<std::uint32_t>(next_node++));
    }
  };
  std::vector<ScannedSolver>& solvers = scan.solvers;
  std::vector<std::uint32_t> sorted_position(solvers.empty() ? 0 : degree);
  // Each element's place among the solid model's edges, then its record,
  // then its object and edges are asked for ahead of its turn.
  const auto* sm_edges = cgraph.out_edge_list(sm_vd_).data();
  const std::size_t n = triples.size();
  const auto resolve = [&](std::size_t i) {
    triples[i].order = neighbours[triples[i].slot];
    prefetch_record(cgraph, triples[i].order);
  };
  for (std::size_t i = 0; i < std::min(n, 2 * ahead); ++i) resolve(i);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 3 * ahead < n) prefetch(sm_edges + triples[i + 3 * ahead].slot);
    if (i + 2 * ahead < n) resolve(i + 2 * ahead);
    if (i + ahead < n) {
      prefetch_object(cgraph, triples[i + ahead].order);
      if (!elements_only) prefetch_edges(cgraph, triples[i + ahead].order);
    }
    if (!solvers.empty()) sorted_position[triples[i].slot] = static_cast<std::uint32_t>(i);
    number(triples[i].order);
  }
  if (!solvers.empty()) {
    for (auto& s : solvers) s.parent_label = element_start + sorted_position[s.parent_slot];
    std::sort(solvers.begin(), solvers.end(), [](const ScannedSolver& a, const ScannedSolver& b) {
      return std::tie(a.parent_label, a.label) < std::tie(b.parent_label, b.label);
    });
  }
  for (const auto& s : solvers) number(s.element);
  ORVO_LOG(debug) << "Renumbering: Layered and interface elements: " << triples.size();
  ORVO_LOG(debug) << "Renumbering: Solver elements: " << solvers.size();
  if (element_count > 0) check_overlap(used.elements, element_start, next - 1, id, "element");
  check_label_range(node_start, scan.node_count, id, "Node");
  if (next_node > node_start) check_overlap(used.nodes, node_start, next_node - 1, id, "node");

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
