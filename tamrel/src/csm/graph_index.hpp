#pragma once
/// What queries walk again and again, read once from the model graph and
/// laid out in flat arrays: the elements in vertex order with their node
/// neighbours as node numbers, the nodes by number, each element's layered
/// element and each analysis ply's edges. Kept with the graph between
/// queries and built again after any change of structure (see
/// `DerivedIndexSlot`).
///
/// It holds structure and pointers to entity and edge-property objects,
/// and of the values inside objects only those whose every setter counts
/// as a change of structure: an element's kind (its node counts), which
/// only its assignment changes, and its `obj_index`. A pointer stays good
/// as long as its wrapper is unchanged, and a change of the wrapper makes
/// the index stale.
///
/// Node coordinates and each element-ply property's thickness times factor
/// and angle are kept apart, in `Values`: their setters count on a second
/// stamp (`orvo::graph::value_stamp`), and only that part is built again
/// when it moved. Ply numbers, labels and every other value are read
/// through the pointers at every query.

#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/graph/prefetch.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm {

class GraphIndex {
public:
  /// The index of `graph` as it is now: the one kept with the graph when no
  /// wrapper has changed since it was built, otherwise a new one, kept in
  /// its place. Safe to call from several threads on an unchanging graph.
  static std::shared_ptr<const GraphIndex> of(const ModelGraph& graph);

  /// A new index of `graph`, kept nowhere.
  explicit GraphIndex(const ModelGraph& graph);

  /// An edge of an analysis ply, in the ply's own edge order.
  struct PlyEdge {
    std::uint64_t target;                 ///< the vertex at the other end
    std::int64_t element;                 ///< its element number, -1 for a vertex that is no element
    edge_base::id_type type;
    const edge_base* property;            ///< null for an edge without object
  };
  struct PlyEdges {
    const PlyEdge* first = nullptr;
    const PlyEdge* last = nullptr;
    const PlyEdge* begin() const { return first; }
    const PlyEdge* end() const { return last; }
  };

  /// Vertices of kind `Element` in vertex order; an element's position
  /// here is its element number.
  const std::vector<std::uint64_t>& elements() const { return elements_; }
  std::size_t num_elements() const { return elements_.size(); }
  entity_base::id_type element_type(std::size_t i) const { return element_types_[i]; }
  /// Null when the vertex holds no object.
  const Element* element_entity(std::size_t i) const { return element_entities_[i]; }
  /// The element's node and corner counts as its kind gives them, which
  /// only the element's construction or assignment sets (an assignment
  /// counts as a change of structure). `from_object` for the polyhedron,
  /// whose counts are its own values, and for a vertex without object.
  static constexpr std::uint32_t from_object = 0xffffffffu;
  std::uint32_t kind_nodes(std::size_t i) const { return kind_counts_[i].nodes; }
  std::uint32_t kind_corners(std::size_t i) const { return kind_counts_[i].corners; }
  /// The element's `obj_index()`, whose setter counts as a change of
  /// structure; 0 for a vertex without object.
  std::uint32_t obj_index(std::size_t i) const { return obj_indices_[i]; }
  /// The element number of vertex `vd`, -1 when it is no element.
  std::int64_t element_number(std::uint64_t vd) const {
    return vd < element_numbers_.size() ? element_numbers_[vd] : -1;
  }

  /// Node numbers by vertex, -1 for other vertices: consecutive in vertex
  /// order, as `orvo::graph::detail::number_nodes` gives them.
  const std::vector<int>& node_numbers() const { return node_numbers_; }
  std::size_t num_nodes() const { return nodes_.size(); }
  /// Null when the node vertex holds no object.
  const Node* node(int number) const { return nodes_[static_cast<std::size_t>(number)]; }
  /// True when every node vertex holds its entity.
  bool nodes_complete() const { return nodes_complete_; }

  /// The node neighbours of element `i` as node numbers, in edge order.
  const int* element_nodes_begin(std::size_t i) const { return element_node_numbers_.data() + element_node_offsets_[i]; }
  const int* element_nodes_end(std::size_t i) const {
    return element_node_numbers_.data() + element_node_offsets_[i + 1];
  }

  /// True when every element's centre is the mean of its kind's corners:
  /// each has an object, is no polyhedron, has at most
  /// `element::max_raw_corners` corners and at least as many node
  /// neighbours.
  bool corners_plain() const { return corners_plain_; }
  /// True when every element's cell in VTK's cell array is its kind's
  /// node count followed by the numbers of its node neighbours: no
  /// interface element (it shows part of its nodes), no polyhedron (its
  /// faces) and no element without object. `plain_cells` then holds them
  /// all in element order.
  bool cells_plain() const { return cells_plain_; }
  const std::vector<int>& plain_cells() const { return plain_cells_; }

  /// What `detail::layered_element_of` answers for element `i`: the vertex,
  /// `null_vertex` for none, or `ask_graph` when only the graph's own path
  /// can answer (it raises).
  static constexpr std::uint64_t ask_graph = null_vertex - 1;
  std::uint64_t layered_element(std::size_t i) const { return layered_elements_[i]; }
  /// True when every element is its own layered element or has none
  /// (`null_vertex`): a value by layered element is then the value by
  /// element.
  bool layered_elements_own() const { return layered_elements_own_; }

  /// The edges of analysis ply `vd`; `found` false when `vd` is no analysis ply.
  std::pair<PlyEdges, bool> analysis_ply_edges(std::uint64_t vd) const;
  /// True when `vd` is an analysis ply whose edges to elements are exactly
  /// its element-ply edges, each with its property and to a layered
  /// element, no element twice: its values by element are its edges'
  /// values.
  bool analysis_ply_plain(std::uint64_t vd) const;
  /// The element numbers of the plain plies' edges, by
  /// `ply_edge_position`, in 4 bytes (-1: no element): a walk over a ply
  /// reads them instead of the edges.
  const std::int32_t* ply_edge_elements() const { return ply_edge_elements_.data(); }
  /// How often element `i` appears in the edge lists of all analysis plies.
  std::uint32_t analysis_ply_count(std::size_t i) const { return element_ply_counts_[i]; }
  /// Where `edge`, one of the edges `analysis_ply_edges` hands out, stands
  /// among the edges of all analysis plies: its place in `Values`.
  std::size_t ply_edge_position(const PlyEdge* edge) const {
    return static_cast<std::size_t>(edge - ply_edges_.data());
  }

  /// Values from inside the objects the index points to, laid out flat.
  struct Values {
    /// By node number; zero for a node vertex without object.
    std::vector<orvo::linalg::Vector3> coordinates;
    /// By `ply_edge_position`: thickness times factor, and angle, of the
    /// edge's element-ply property; NaN for an edge without one.
    std::vector<double> ply_thickness;
    std::vector<double> ply_angle;
  };
  /// The values as they are now: the ones kept with this index when no
  /// setter of them has run since they were read (`orvo::graph::value_stamp`),
  /// otherwise read anew and kept in their place. Safe to call from several
  /// threads on an unchanging graph; hold the snapshot while reading it.
  std::shared_ptr<const Values> values() const;

  /// Each layered shell's in-plane frame (u, w), as `element::shell_frame`
  /// works it out from its corners, by element number; derived from the
  /// coordinates in `Values` and kept and renewed with them. `in_place`
  /// marks the elements whose frame comes from their corners alone (a
  /// layered shell with an object and all its nodes); the others, and
  /// every element while `nodes_complete()` is false, have none here.
  struct Frames {
    std::vector<std::pair<orvo::linalg::Vector3, orvo::linalg::Vector3>> frame;
    std::vector<unsigned char> in_place;
  };
  std::shared_ptr<const Frames> frames() const;

  /// An analysis-ply neighbour of an element, in the element's edge order:
  /// what its stacking order is worked out from. The edge's orientation
  /// flag is kept (its setter counts as a change of structure); the ply
  /// number is a value, read through the pointer.
  struct StackEntry {
    std::uint64_t ply;
    const AnalysisPly* ply_object;
    const ElemWisePlyProperty* property;  ///< the ply edge's property
    bool along;                           ///< its orientation flag
  };
  struct StackEntries {
    const StackEntry* first = nullptr;
    const StackEntry* last = nullptr;
    const StackEntry* begin() const { return first; }
    const StackEntry* end() const { return last; }
    std::size_t size() const { return static_cast<std::size_t>(last - first); }
  };
  /// The analysis-ply neighbours of element `i` in edge order; `regular`
  /// false when only the graph's own path can order them, because an edge
  /// to one of them is no ply edge with its property or the ply holds no
  /// object (that path raises).
  StackEntries stack_entries(std::size_t i) const {
    return {stack_entries_.data() + stack_offsets_[i], stack_entries_.data() + stack_offsets_[i + 1]};
  }
  bool stack_regular(std::size_t i) const { return (stack_flags_[i] & irregular_stack) == 0; }
  /// True when element `i` has an edge of type 130, which keeps its plies
  /// in edge order.
  bool stack_linked(std::size_t i) const { return (stack_flags_[i] & linked_stack) != 0; }

  /// A layered element holding its object, as the layer check of a result
  /// set reads it: its `obj_index`, which is its record's position, and
  /// `analysis_ply_count`.
  struct LayeredCount {
    std::uint32_t record;
    std::uint32_t plies;
  };
  /// Every layered element that holds its object, in vertex order, packed
  /// so that a pass over all of them reads 8 bytes each besides the records.
  const std::vector<LayeredCount>& layered_counts() const { return layered_counts_; }
  /// The position in `elements()` of the first layered element without
  /// object, `num_elements()` when there is none.
  std::size_t first_layered_without_object() const { return first_layered_without_object_; }
  /// True when the record positions in `layered_counts` never decrease: a
  /// pass then reads the records front to back.
  bool layered_records_ascending() const { return layered_records_ascending_; }

private:
  std::vector<std::uint64_t> elements_;
  std::vector<entity_base::id_type> element_types_;
  std::vector<const Element*> element_entities_;
  struct KindCounts {
    std::uint32_t nodes, corners;
  };
  std::vector<KindCounts> kind_counts_;
  std::vector<std::uint32_t> obj_indices_;
  std::vector<std::int64_t> element_numbers_;
  std::vector<std::size_t> element_node_offsets_;
  std::vector<int> element_node_numbers_;
  std::vector<std::uint64_t> layered_elements_;
  std::vector<int> node_numbers_;
  std::vector<const Node*> nodes_;
  bool nodes_complete_ = true;
  /// Analysis ply vertices in vertex order, and their edges one after another.
  std::vector<std::uint64_t> plies_;
  std::vector<std::size_t> ply_edge_offsets_;
  std::vector<PlyEdge> ply_edges_;
  std::vector<std::uint32_t> element_ply_counts_;
  /// Each element's analysis-ply neighbours, one element after another.
  std::vector<std::size_t> stack_offsets_;
  std::vector<StackEntry> stack_entries_;
  static constexpr std::uint8_t irregular_stack = 1, linked_stack = 2;
  std::vector<std::uint8_t> stack_flags_;

  bool layered_elements_own_ = true;
  bool corners_plain_ = true;
  std::vector<unsigned char> plies_plain_;  ///< by position in `plies_`
  std::vector<std::int32_t> ply_edge_elements_;
  bool cells_plain_ = true;
  std::vector<int> plain_cells_;

  mutable std::mutex values_mutex_;
  mutable std::shared_ptr<const Values> values_;
  mutable std::uint64_t values_stamp_ = 0;
  mutable std::shared_ptr<const Frames> frames_;
  mutable std::uint64_t frames_stamp_ = 0;
  std::shared_ptr<const Values> values_locked() const;

  std::vector<LayeredCount> layered_counts_;
  std::size_t first_layered_without_object_ = 0;
  bool layered_records_ascending_ = true;
  void count_layered();
};

/// True for the graph type an index is kept for.
template <typename Graph>
inline constexpr bool has_graph_index = std::is_same_v<std::remove_const_t<Graph>, ModelGraph>;

/// Hands `visit` the element numbers, in vertex order, of the vertices a
/// walk over kind `Kind` (a kind of element) with `filter` visits. `all`
/// says the filter only tests the kind, which the index knows, so that the
/// vertex records are not read at all.
template <typename Kind, typename Filter, typename Visit>
void for_each_indexed_element(const GraphIndex& index, bool all, const Filter& filter, Visit&& visit) {
  static_assert(std::is_base_of_v<Element, Kind>, "the index lists elements only");
  const auto& elements = index.elements();
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (Kind::is(index.element_type(i)) && (all || filter(elements[i]))) visit(i);
}

/// The analysis plies of element `i` in stacking order, as
/// `layered_element::analysis_ply_vertices` orders them, from the index: the
/// plies stacking against the normal (cleared flag) first, reversed, then
/// those along it, each group ascending by ply number when every ply has
/// one and no type-130 edge keeps edge order. Needs `stack_regular(i)`.
/// Reads each ply's number, and allocates nothing for up to 16 plies.
inline void indexed_stacking(const GraphIndex& index, std::size_t i,
                             std::vector<const GraphIndex::StackEntry*>& out) {
  struct Keyed {
    std::uint64_t key;
    const GraphIndex::StackEntry* entry;
  };
  using Group = boost::container::small_vector<Keyed, 16>;
  Group along, against;
  bool sortable = !index.stack_linked(i);
  for (const auto& entry : index.stack_entries(i)) {
    const std::uint64_t key = entry.ply_object->ap_ply_nr();
    if (key == 0) sortable = false;
    (entry.along ? along : against).push_back({key, &entry});
  }
  // Stable, as the graph's path sorts.
  auto sort = [](Group& group) {
    for (auto it = group.begin(); it != group.end(); ++it)
      for (auto j = it; j != group.begin() && (j - 1)->key > j->key; --j) std::swap(*j, *(j - 1));
  };
  if (sortable) {
    sort(along);
    sort(against);
  }
  out.clear();
  for (auto it = against.rbegin(); it != against.rend(); ++it) out.push_back(it->entry);
  for (const auto& keyed : along) out.push_back(keyed.entry);
}

/// True when elements `i` and `j` stack alike: the same ply objects with
/// the same flags in the same edge order, and either both or neither keep
/// edge order by a type-130 edge. Ply numbers do not change during a walk,
/// so a ply then stands at one place in both stacks.
inline bool same_stacking(const GraphIndex& index, std::size_t i, std::size_t j) {
  const auto a = index.stack_entries(i), b = index.stack_entries(j);
  if (a.size() != b.size() || index.stack_linked(i) != index.stack_linked(j)) return false;
  for (const auto *p = a.begin(), *q = b.begin(); p != a.end(); ++p, ++q)
    if (p->ply_object != q->ply_object || p->along != q->along) return false;
  return true;
}

/// Where ply object `ply` first stands in element `i`'s stacking order as
/// `indexed_stacking` lays it out, -1 when the element does not stack it.
/// Needs `stack_regular(i)`. A walk asks this once per element for one
/// ply, so the place is counted rather than the stack sorted: the entries
/// of the ply's group that the stable sort puts before it. Ply numbers are
/// read here, at every call, like the sort reads them.
inline long indexed_stack_position(const GraphIndex& index, std::size_t i, const AnalysisPly* ply) {
  const auto entries = index.stack_entries(i);
  // The usual stack in one pass: every ply numbered, the asked one stacked
  // once and no other ply of its number, so that its number alone places it.
  const std::uint64_t key = ply->ap_ply_nr();
  bool usual = key != 0 && !index.stack_linked(i), along = false;
  std::size_t matches = 0, against = 0, below_along = 0, below_against = 0;
  for (const auto& entry : entries) {
    const std::uint64_t other = entry.ply_object->ap_ply_nr();
    const bool same = entry.ply_object == ply;
    usual = usual && other != 0 && (same || other != key);
    matches += same ? 1 : 0;
    along = same ? entry.along : along;
    against += entry.along ? 0 : 1;
    below_along += entry.along && other < key ? 1 : 0;
    below_against += !entry.along && other < key ? 1 : 0;
  }
  if (matches == 0) return -1;
  // The group against the normal is laid out reversed, before the other.
  if (usual && matches == 1)
    return static_cast<long>(along ? against + below_along : against - 1 - below_against);

  bool sortable = !index.stack_linked(i);
  for (const auto& entry : entries)
    if (entry.ply_object->ap_ply_nr() == 0) sortable = false;
  long place = -1;
  // A ply stacked twice on the element: the earlier of its places.
  for (const auto* m = entries.begin(); m != entries.end(); ++m) {
    if (m->ply_object != ply) continue;
    std::size_t before = 0;  // in its group, once sorted
    for (const auto* e = entries.begin(); e != entries.end(); ++e) {
      if (e == m || e->along != m->along) continue;
      if (!sortable) {
        before += e < m ? 1 : 0;
        continue;
      }
      const std::uint64_t other = e->ply_object->ap_ply_nr();
      before += other < key || (other == key && e < m) ? 1 : 0;
    }
    const long at = static_cast<long>(m->along ? against + before : against - 1 - before);
    if (place < 0 || at < place) place = at;
  }
  return place;
}

}  // namespace tamrel::csm
