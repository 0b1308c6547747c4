#pragma once
/// The update of an oriented selection set: its element links, then the
/// orientations and reference directions, the draping and the local
/// reference angles of its elements, each guarded by its own flag; and the
/// colour maps of its elements.
///
/// The flags form a chain: a step that runs clears the flags of the steps
/// after it. Membership changes graph edges and runs on one thread; the
/// later steps write only the set, its element links and its draping.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/fresh_memory.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/structure_stamp.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/node_blocks.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_orientations.hpp"
#include "tamrel/src/csm/hash_set_order.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ordered_tasks.hpp"
#include "tamrel/src/csm/oriented_selection_set_draping.hpp"
#include "tamrel/src/csm/reference_directions.hpp"
#include "tamrel/src/csm/selection_rules_filter.hpp"
#include "tamrel/src/csm/shared_blocks.hpp"

namespace tamrel::csm::oriented_selection_set {

namespace detail {

/// Sets the tens digit of a link's state word, leaving the other digits.
inline void set_orientation_digit(std::uint64_t& state_word, unsigned digit) {
  state_word = state_word - 10 * orientation_digit(state_word) + 10 * digit;
}

/// Calls `visit(edge, element)` for the set's element links whose element
/// is of a type the set may hold, in edge order.
template <typename Graph, typename Visit>
void for_each_element_link(Graph& graph_, std::uint64_t oss_vd, Visit&& visit) {
  for (auto [it, end] = out_edges(oss_vd, graph_); it != end; ++it) {
    const std::uint64_t el = target(*it, graph_);
    if (graph_[*it].type() == edge_base::OSS_ELEMENT && holds_element_type(graph_[el].type())) visit(*it, el);
  }
}

/// The set's element links (those `for_each_element_link` visits) and their
/// elements, in edge order: the orientations and the reference directions
/// each walk them, and a large set's lists are megabytes, so they are
/// listed once per update, in room sized by the set's out-edges rather than
/// regrown and copied as they fill.
template <typename Graph>
struct ElementLinks {
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> links;
  std::vector<std::uint64_t> elements;
};

template <typename Graph>
ElementLinks<Graph> element_links(Graph& graph_, std::uint64_t oss_vd) {
  ElementLinks<Graph> listed;
  const std::size_t bound = out_degree(oss_vd, graph_);
  listed.links.reserve(bound);
  listed.elements.reserve(bound);
  for_each_element_link(graph_, oss_vd, [&](const auto& edge, std::uint64_t el) {
    listed.links.push_back(edge);
    listed.elements.push_back(el);
  });
  return listed;
}

/// The first axis of a layered shell from its unscaled normal and the
/// coordinates of its first two nodes.
inline orvo::linalg::Vector3 shell_first_axis(const orvo::linalg::Vector3& normal, const orvo::linalg::Vector3* x) {
  return LayeredElement::frame(normal, x[0], x[1]).row(0).transpose();
}

/// A layered shell's corner coordinates read into `x` (room for
/// `element::max_raw_corners`) and their count in `corners`, without taking
/// a share of any node; null for any other element and for a shell short of
/// nodes or corners, which the shared forms handle (and raise for).
template <typename Graph>
const LayeredShell* read_shell_corners(const Graph& graph_, std::uint64_t el, orvo::linalg::Vector3* x,
                                       unsigned& corners) {
  if (!LayeredShell::is(graph_[el].type())) return nullptr;
  const auto* shell = graph_[el].template get_raw<LayeredShell>();
  corners = shell->num_corner_nodes();
  const unsigned all = shell->num_nodes();
  if (corners < 2 || corners > element::max_raw_corners || all < corners) return nullptr;
  if (element::read_node_coordinates(graph_, el, all, corners, x) < all) return nullptr;
  return shell;
}

/// `element::fiber_direction` without taking a share of any node: the
/// first row of the frame a layered shell's `coordinate_system` builds, from
/// the same unscaled normal and the same first two nodes. Asked once per
/// element of a set on every update. Other kinds, and shells short of nodes
/// (for the error), take the shared form.
template <typename Graph>
orvo::linalg::Vector3 fiber_direction_raw(const Graph& graph_, std::uint64_t el) {
  orvo::linalg::Vector3 x[element::max_raw_corners];
  unsigned corners = 0;
  const LayeredShell* shell = read_shell_corners(graph_, el, x, corners);
  if (shell == nullptr) return element::fiber_direction(graph_, el);
  return shell_first_axis(shell->normal(NodeCoordinates(x, corners)), x);
}

/// `element::center_raw`, `element::normal_raw` and `fiber_direction_raw`
/// of a layered shell from one reading of its nodes, the same values from
/// the same operations. False, with nothing written, for any other element
/// and for a shell that any of them leaves to the shared forms.
template <typename Graph>
bool shell_geometry(const Graph& graph_, std::uint64_t el, orvo::linalg::Vector3& centre,
                    orvo::linalg::Vector3& normal, orvo::linalg::Vector3& axis) {
  orvo::linalg::Vector3 x[element::max_raw_corners];
  unsigned corners = 0;
  const LayeredShell* shell = read_shell_corners(graph_, el, x, corners);
  if (shell == nullptr) return false;
  orvo::linalg::Vector3 sum = orvo::linalg::Vector3::Zero();
  for (unsigned i = 0; i < corners; ++i) sum += x[i];
  centre = sum / static_cast<double>(corners);
  const orvo::linalg::Vector3 n = shell->normal(NodeCoordinates(x, corners));
  normal = n / n.norm();
  axis = shell_first_axis(n, x);
  return true;
}

/// The centres of the elements of a set's links, and the unit normals and
/// first axes of its layered shells, computed once per update on the
/// update's team from one reading of each element's nodes: the seed search
/// and the reference directions ask for the centres, the orientations for
/// the normals, the local reference angles, after the draping, for the
/// axes. Any other element's centre, and one whose computation failed (to
/// raise its error where it is asked), is computed when asked; so is a
/// normal or an axis not held here. Found by a table by vertex or a hashed
/// one, as `VertexIndex` chooses.
class LinkGeometry {
public:
  template <typename Graph>
  LinkGeometry(const Graph& graph_, const std::vector<std::uint64_t>& elements)
      : index_(num_vertices(graph_), elements.size()) {
    const std::size_t n = elements.size();
    state_.assign(n, failed);
    // Filled whole at once: the pages are asked for in one request.
    orvo::reserve_mapped(centres_, n);
    centres_.resize(n);
    orvo::reserve_mapped(normals_, n);
    normals_.resize(n);
    orvo::reserve_mapped(axes_, n);
    axes_.resize(n);
    orvo::linalg::Vector3* centres = centres_.data();
    orvo::linalg::Vector3* normals = normals_.data();
    orvo::linalg::Vector3* axes = axes_.data();
    std::uint8_t* state = state_.data();
    const long count = static_cast<long>(n);
#ifdef _OPENMP
#pragma omp taskloop default(shared) grainsize(1024)
#endif
    for (long i = 0; i < count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      // Nothing may leave a task; the error comes again when this centre is asked.
      try {
        if (shell_geometry(graph_, elements[k], centres[k], normals[k], axes[k])) {
          state[k] = shell;
        } else {
          centres[k] = element::center_raw(graph_, elements[k]);
          state[k] = centre_only;
        }
      } catch (...) {
        state[k] = failed;
      }
    }
    for (std::size_t k = 0; k < n; ++k)
      if (state_[k] != failed) index_[elements[k]] = static_cast<std::uint32_t>(k);
  }

  /// The element's centre; not after `keep_axes_only`.
  template <typename Graph>
  orvo::linalg::Vector3 operator()(const Graph& graph_, std::uint64_t el) const {
    const std::uint32_t k = index_.find(el);
    return k == VertexIndex::none ? element::center_raw(graph_, el) : centres_[k];
  }

  /// `element::normal_raw(graph_, el)` of `el`, the element at place `k`
  /// of the list this was built from; not after `keep_axes_only`.
  template <typename Graph>
  orvo::linalg::Vector3 unit_normal_at(const Graph& graph_, std::size_t k, std::uint64_t el) const {
    return state_[k] == shell ? normals_[k] : element::normal_raw(graph_, el);
  }

  /// `fiber_direction_raw(graph_, el)`.
  template <typename Graph>
  orvo::linalg::Vector3 first_axis(const Graph& graph_, std::uint64_t el) const {
    const std::uint32_t k = index_.find(el);
    return k != VertexIndex::none && state_[k] == shell ? axes_[k] : fiber_direction_raw(graph_, el);
  }

  /// Gives back the room of the centres and normals once the orientations
  /// and reference directions are done: only the axes are asked after the
  /// draping.
  void keep_axes_only() {
    std::vector<orvo::linalg::Vector3>().swap(centres_);
    std::vector<orvo::linalg::Vector3>().swap(normals_);
  }

private:
  static constexpr std::uint8_t failed = 0, centre_only = 1, shell = 2;
  std::vector<orvo::linalg::Vector3> centres_;
  std::vector<orvo::linalg::Vector3> normals_;
  std::vector<orvo::linalg::Vector3> axes_;
  std::vector<std::uint8_t> state_;
  VertexIndex index_;
};

/// The set's half of `element_color_map`: its neighbours of a type the set
/// may hold, in edge order, into a `ColorMap` or the same map over another
/// allocator.
template <typename Graph, typename Colors>
void set_element_colors(const Graph& graph_, std::uint64_t oss_vd, Colors& colors, int color) {
  for (auto [it, end] = adjacent_vertices(oss_vd, graph_); it != end; ++it)
    if (holds_element_type(graph_[*it].type())) colors[*it] = color;
}

}  // namespace detail

/// Brings the set's element links up to date: the layered shells of its
/// element sets that pass its selection rules. Links of elements that stay
/// keep their edge objects; new ones start with zero orientation and
/// reference direction and draping angles 0 and 90. Returns the number of links
/// afterwards, 0 when they were up to date.
template <typename Graph>
unsigned update_elements(Graph& graph_, std::uint64_t oss_vd) {
  auto* oss = graph_[oss_vd].template get_raw<OrientedSelectionSet>();
  if (oss->elements_uptodate()) return 0;
  constexpr std::int8_t linked = 4, kept = 7, added = 8;
  // Links are made and removed in the order a hash map keyed by element
  // would list the elements (the linked ones first, then the selected), and
  // that order reaches every later result. A `ColorTable` replays it without
  // a node per element, each element's state (0 when new) its colour. Its
  // tables, and the candidates', are sized by the set: its links and the
  // members of its element sets.
  const std::size_t vertices = num_vertices(graph_);
  std::size_t members = 0;
  for (auto [it, end] = adjacent_vertices(oss_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ELEMENT_SET) members += out_degree(*it, graph_);
  ColorTable state(vertices, out_degree(oss_vd, graph_) + members);
  unsigned count = 0;
  for (auto [it, end] = out_edges(oss_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::OSS_ELEMENT) {
      state[target(*it, graph_)] = linked;
      ++count;
    }
  auto collect = [&](auto&& insert) {
    for (auto [it, end] = adjacent_vertices(oss_vd, graph_); it != end; ++it) {
      if (graph_[*it].type() != entity_base::ELEMENT_SET) continue;
      for (auto [e, e_end] = adjacent_vertices(*it, graph_); e != e_end; ++e)
        if (LayeredShell::is(graph_[*e].type())) insert(*e);
    }
  };
  std::vector<std::uint64_t> selected;
  bool distinct = false;  // whether `selected` is known to hold no element twice
  if (detail::has_rule_links(graph_, oss_vd)) {
    boost::unordered_set<std::size_t> candidates;
    collect([&](std::uint64_t el) { candidates.insert(el); });
    const auto records = element_selection_rule_filter::get_selection_rules(graph_, oss_vd, candidates);
    element_selection(graph_, records, candidates, oss_vd, std::back_inserter(selected));
  } else {
    // Without rules every candidate is selected, in the order of the hash
    // set the candidates would be collected in.
    HashSetOrder candidates(vertices, members);
    candidates.reserve(members);
    collect([&](std::uint64_t el) { candidates.insert(el); });
    selected.resize(candidates.size());
    std::uint64_t* out = selected.data();
    candidates.for_each([&](std::uint64_t el) { *out++ = el; });
    distinct = true;
  }
  state.reserve(state.size() + selected.size());
  std::size_t made = 0;
  if (distinct && state.size() == 0) {
    // A set without links yet: every element selected is new, and a set's
    // elements are distinct, so none needs looking up first.
    state.add_absent(selected, added);
    made = selected.size();
  } else {
    for (const auto el : selected) {
      auto& s = state[el];
      s = s == linked ? kept : added;
      if (s == added) ++made;
    }
  }
  // The set's edge list takes every new link: room for them at once, not
  // a regrowth and copy of the whole list each time it fills.
  if (made != 0) orvo::graph::reserve_out_edges(graph_, oss_vd, out_degree(oss_vd, graph_) + made);
  // A set links every element of its sets: the new links' objects are
  // made in creation order in blocks that share one count, not one heap
  // allocation and count each.
  SharedBlocks<ElemWiseOssInformation> objects;
  // Each new link is added where the loop meets it, its object moved into
  // the edge: no share of it is taken and dropped on the way, and no list of
  // the new links is written into fresh memory first. The loop derives
  // nothing stamped, so the links it drops and makes count as one change of
  // structure, not a few atomic adds each. (Handing the object straight to
  // the wrapper in the edge's list node runs fewer instructions, but its best
  // runs took 17 ms for 200,000 links against 9 for this form.)
  const orvo::graph::StructureChangeBatch batch;
  const orvo::graph::NodeCarving carving;
  for (const auto [el, s] : state) {
    if (s == linked) {
      boost::remove_edge(oss_vd, el, graph_);
      --count;
    } else if (s == added) {
      typename boost::edge_bundle_type<Graph>::type link;
      link.reset(objects.make(orvo::linalg::Vector3(0, 0, 0), orvo::linalg::Vector3(0, 0, 0), 0.0, 90.0, 0.0),
                 false);
      orvo::graph::add_edge_holding(graph_, oss_vd, el, std::move(link));
      ++count;
    }
  }
  oss->elements_uptodate(true);
  return count;
}

/// Sets `colors[element] = color` for the elements of an oriented selection
/// set (neighbours of a type the set may hold) or of a sequence entity (the
/// elements of its sets after its rules). Reads the graph only.
template <typename Graph>
void element_color_map(const Graph& graph_, std::uint64_t vd, ColorMap& colors, int color) {
  if (SequenceEntity::is(graph_[vd].type())) {
    boost::unordered_set<std::size_t> elements;
    elements_attached_to_sequence_entity_uset(graph_, vd, elements);
    for (const auto el : elements) colors[el] = color;
    return;
  }
  detail::set_element_colors(graph_, vd, colors, color);
}

/// A new map of the set's elements to `color`; reads the graph only and
/// never updates the set.
template <typename Graph>
ColorMap element_color_map(const Graph& graph_, std::uint64_t oss_vd, int color) {
  ColorMap colors;
  element_color_map(graph_, oss_vd, colors, color);
  return colors;
}

/// The same after bringing the set's element links up to date.
template <typename Graph>
void element_color_map(Graph& graph_, std::uint64_t oss_vd, ColorMap& colors, int color) {
  if (!graph_[oss_vd].template get_raw<OrientedSelectionSet>()->elements_uptodate()) update_elements(graph_, oss_vd);
  element_color_map(std::as_const(graph_), oss_vd, colors, color);
}

template <typename Graph>
ColorMap element_color_map(Graph& graph_, std::uint64_t oss_vd, int color) {
  ColorMap colors;
  element_color_map(graph_, oss_vd, colors, color);
  return colors;
}

/// Orients the set's elements from its orientation point and direction:
/// each reached element's link gets the element normal, turned to the set's
/// side, and the matching digit (1 along the normal, 2 reversed); elements
/// the growth does not reach keep theirs. Returns the number of seeds.
/// `listed` holds the set's element links as `detail::element_links` lists them.
template <typename Graph, typename Centres>
int compute_element_orientations(Graph& graph_, std::uint64_t oss_vd, const Centres& centres,
                                 const detail::ElementLinks<Graph>& listed) {
  const auto* oss = graph_[oss_vd].template get_raw<OrientedSelectionSet>();
  // The constant form: the parallel update must not change membership here.
  // The colour map's order picks the seeds; the table keeps that order. It
  // is sized by the set's links (the set's out-edges bound them).
  ColorTable colors(num_vertices(graph_), out_degree(oss_vd, graph_));
  colors.reserve(out_degree(oss_vd, graph_));
  detail::set_element_colors(std::as_const(graph_), oss_vd, colors, 1);
  // Every sign is looked up once, by the link: a flat table by vertex where
  // the colours are, else one sized by the set; never a map with a node per
  // element.
  const auto orient = [&](auto& signs, auto&& sign_of) {
    const int seeds = detail::sign_elements(graph_, colors, oss->orientation_point(), oss->orientation_direction(),
                                            signs, centres);
    // The signed links, by their place in `listed`.
    const std::size_t n = listed.links.size();
    std::vector<std::uint32_t> at;
    std::vector<std::int8_t> link_signs;
    at.reserve(n);
    link_signs.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::int8_t sign = sign_of(listed.elements[k]);
      if (sign == 0) continue;
      at.push_back(static_cast<std::uint32_t>(k));
      link_signs.push_back(sign);
    }
    const Graph& graph = graph_;
    const auto store = [&](std::size_t i, const orvo::linalg::Vector3& normal) {
      const int sign = link_signs[i];
      const auto& link = listed.links[at[i]];
      auto* info = graph_[link].template get_raw<ElemWiseOssInformation>();
      detail::set_orientation_digit(graph_[link].state_word, sign > 0 ? 1 : 2);
      info->element_orientation(sign > 0 ? normal : orvo::linalg::Vector3(-normal));
    };
    if constexpr (std::is_same_v<Centres, detail::LinkGeometry>) {
      // The normals were computed with the centres, for the elements of
      // `listed` in its order: each is read by its place, in the loop that
      // stores it, with no room for a copy of them all.
      for (std::size_t i = 0; i < at.size(); ++i)
        store(i, centres.unit_normal_at(graph, at[i], listed.elements[at[i]]));
    } else {
      csm::detail::compute_then_store_in_order<orvo::linalg::Vector3>(
          at.size(), [&](std::size_t i) { return element::normal_raw(graph, listed.elements[at[i]]); }, store);
    }
    return seeds;
  };
  if (colors.by_vertex()) {
    SignVector signs(num_vertices(graph_), 0);
    return orient(signs, [&](std::uint64_t el) { return signs[el]; });
  }
  SignTable signs;
  signs.reserve(colors.size());
  return orient(signs, [&](std::uint64_t el) -> std::int8_t { return signs.count(el) == 0 ? 0 : signs.at(el); });
}

template <typename Graph, typename Centres>
int compute_element_orientations(Graph& graph_, std::uint64_t oss_vd, const Centres& centres) {
  return compute_element_orientations(graph_, oss_vd, centres, detail::element_links(graph_, oss_vd));
}

template <typename Graph>
int compute_element_orientations(Graph& graph_, std::uint64_t oss_vd) {
  return compute_element_orientations(graph_, oss_vd, detail::RawCentres{});
}

/// The local reference angle (degrees) of one element link: the signed
/// angle of the link's reference direction in the element's own frame,
/// whose normal is the element's own (not the set's) side.
/// `axis_of(element)` gives the element's first axis (`fiber_direction_raw`).
template <typename Graph, typename AxisOf>
double local_element_ref_angle(const Graph& graph_, const typename boost::graph_traits<Graph>::edge_descriptor& edge,
                               AxisOf&& axis_of) {
  using orvo::linalg::Vector3;
  const auto* info = graph_[edge].template get_raw<ElemWiseOssInformation>();
  const std::uint64_t el = draping::detail::element_of(graph_, edge);
  const Vector3 r = info->element_ref_direction();
  Vector3 n = info->element_orientation();
  if (detail::orientation_digit(graph_[edge].state_word) == 2) n = -n;
  const Vector3 e = axis_of(el);
  const Vector3 ne = n.cross(e);
  const Vector3 s = ne / ne.norm();
  const Vector3 w = s.cross(n);
  return detail::signed_angle(w, r, s);
}

template <typename Graph>
double compute_local_element_ref_angle(const Graph& graph_,
                                       const typename boost::graph_traits<Graph>::edge_descriptor& edge) {
  return local_element_ref_angle(graph_, edge,
                                 [&](std::uint64_t el) { return detail::fiber_direction_raw(graph_, el); });
}

/// The local reference angles of the set's element links; the first axes
/// of the elements are read from `geometry` where it holds them.
template <typename Graph>
void compute_local_element_ref_angles(Graph& graph_, std::uint64_t oss_vd, const detail::LinkGeometry* geometry) {
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> links;
  links.reserve(out_degree(oss_vd, graph_));
  detail::for_each_element_link(graph_, oss_vd, [&](const auto& edge, std::uint64_t) { links.push_back(edge); });
  const Graph& graph = graph_;
  auto axis_of = [&](std::uint64_t el) {
    return geometry ? geometry->first_axis(graph, el) : detail::fiber_direction_raw(graph, el);
  };
  csm::detail::compute_then_store_in_order<double>(
      links.size(), [&](std::size_t i) { return local_element_ref_angle(graph, links[i], axis_of); },
      [&](std::size_t i, double angle) {
        graph_[links[i]].template get_raw<ElemWiseOssInformation>()->local_element_ref_angle(angle);
      });
}

template <typename Graph>
void compute_local_element_ref_angles(Graph& graph_, std::uint64_t oss_vd) {
  compute_local_element_ref_angles(graph_, oss_vd, nullptr);
}

/// Orientations, then reference directions; the set's orientation flag is
/// set when both succeeded. Returns the seed count, 0 when up to date. The
/// geometry of the set's elements read on the way is left in `geometry`
/// for the local reference angles of the same update.
template <typename Graph>
int update_orientations(Graph& graph_, std::uint64_t oss_vd, std::optional<detail::LinkGeometry>& geometry) {
  auto* oss = graph_[oss_vd].template get_raw<OrientedSelectionSet>();
  if (oss->orientations_uptodate()) return 0;
  const auto listed = detail::element_links(graph_, oss_vd);
  detail::LinkGeometry& centres = geometry.emplace(std::as_const(graph_), listed.elements);
  const int count = compute_element_orientations(graph_, oss_vd, std::as_const(centres), listed);
  calculate_ref_directions(graph_, oss_vd, std::as_const(centres), listed.links, listed.elements);
  centres.keep_axes_only();
  oss->orientations_uptodate(true);
  return count;
}

template <typename Graph>
int update_orientations(Graph& graph_, std::uint64_t oss_vd) {
  std::optional<detail::LinkGeometry> geometry;
  return update_orientations(graph_, oss_vd, geometry);
}

/// `geometry`: what `update_orientations` left in the same update, or null.
template <typename Graph>
void update_local_element_ref_angles(Graph& graph_, std::uint64_t oss_vd, const detail::LinkGeometry* geometry) {
  auto* oss = graph_[oss_vd].template get_raw<OrientedSelectionSet>();
  if (oss->local_element_ref_angles_uptodate()) return;
  compute_local_element_ref_angles(graph_, oss_vd, geometry);
  oss->local_element_ref_angles_uptodate(true);
}

template <typename Graph>
void update_local_element_ref_angles(Graph& graph_, std::uint64_t oss_vd) {
  update_local_element_ref_angles(graph_, oss_vd, nullptr);
}

/// The update of one set. An active set needs an element set and a
/// reference-direction source and must not carry a cut-off rule (checked
/// before any flag changes); then each out-of-date step runs and clears the
/// flags after it. With `flags_only` no step runs: only the flags are made
/// consistent. A switched-off set loses its element links and reports its
/// results as up to date.
template <typename Graph>
void update(Graph& graph_, std::uint64_t oss_vd, bool flags_only) {
  if (graph_[oss_vd].type() != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("Vertex provided is not an Oriented Selection Set!");
  auto* oss = graph_[oss_vd].template get_raw<OrientedSelectionSet>();
  if (!oss->get_active()) {
    if (oss->active()) return;
    std::vector<std::uint64_t> shells;
    for (auto [it, end] = adjacent_vertices(oss_vd, graph_); it != end; ++it)
      if (LayeredShell::is(graph_[*it].type())) shells.push_back(*it);
    for (const auto el : shells) boost::remove_edge(oss_vd, el, graph_);
    oss->orientations_uptodate(true);
    oss->draping_uptodate(true);
    oss->local_element_ref_angles_uptodate(true);
    oss->sensors_uptodate(true);
    return;
  }
  unsigned element_sets = 0, sources = 0;
  for (auto [it, end] = adjacent_vertices(oss_vd, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (type == entity_base::ELEMENT_SET) ++element_sets;
    if (type == entity_base::ROSETTE || type == entity_base::LOOKUP_TABLE1D || type == entity_base::LOOKUP_TABLE3D)
      ++sources;
    if (type == entity_base::CUTOFF_SELECTION_RULE)
      ORVO_RUNTIME_ERROR("Cutoff-rule is not a valid rule in the context of an oriented element-set!");
  }
  if (element_sets == 0) ORVO_RUNTIME_ERROR("Oriented Selection Set " + oss->id() + " has no element-set assigned!");
  if (sources == 0)
    ORVO_RUNTIME_ERROR("Oriented Selection Set " + oss->id() +
                       " has no reference direction (Rosettes or Look-Up Table) assigned!");
  if (!oss->elements_uptodate()) {
    if (!flags_only) update_elements(graph_, oss_vd);
    oss->orientations_uptodate(false);
    oss->draping_uptodate(false);
    oss->local_element_ref_angles_uptodate(false);
  }
  std::optional<detail::LinkGeometry> geometry;
  if (!oss->orientations_uptodate()) {
    if (!flags_only) update_orientations(graph_, oss_vd, geometry);
    oss->draping_uptodate(false);
    oss->local_element_ref_angles_uptodate(false);
  }
  if (!oss->draping_uptodate()) {
    if (!flags_only) update_draping(graph_, oss_vd);
    oss->local_element_ref_angles_uptodate(false);
  }
  if (!oss->local_element_ref_angles_uptodate() && !flags_only)
    update_local_element_ref_angles(graph_, oss_vd, geometry ? &*geometry : nullptr);
  oss->sensors_uptodate(true);
}

}  // namespace tamrel::csm::oriented_selection_set
