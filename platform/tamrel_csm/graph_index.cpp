/*
 * Flattens a model graph into numbered arrays, so that nodes, elements, plies and the edges
 * between them can be read without walking the graph. The constructor numbers the vertices first,
 * then follows the out-edges of the elements and then those of the plies, because the later passes
 * look up the numbers of the first. Coordinates, ply values and shell frames are read on demand,
 * cached under one mutex and renewed when the global value stamp moves. The arrays hold raw
 * pointers to the graph's objects and do not own them.
 */
#include "tamrel/src/csm/graph_index.hpp"

#include <algorithm>
#include <limits>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply_thickness.hpp"
#include "tamrel/src/csm/ply_directions.hpp"

namespace tamrel::csm {

// The index is kept in the graph's own property record, and the lambda tells that record how to
// build one. Callers share a const index.
std::shared_ptr<const GraphIndex> GraphIndex::of(const ModelGraph& graph) {
  const auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(graph);
  return record.structure_index.get<GraphIndex>([&graph] { return std::make_shared<const GraphIndex>(graph); });
}

GraphIndex::GraphIndex(const ModelGraph& graph) {
  // Everything is read through references: a copied wrapper would count as
  // a change and make this index stale as it is built.
  const std::size_t n = num_vertices(graph);
  // -1 marks a vertex that is not of the kind in question. For the vertices node, element, ply,
  // node the first pass gives node numbers 0, -1, -1, 1 and element numbers -1, 0, -1, -1, and
  // `plies_` holds 2.
  node_numbers_.assign(n, -1);
  element_numbers_.assign(n, -1);
  for (std::size_t vd = 0; vd < n; ++vd) {
    const auto& wrapper = graph[vd];
    const auto type = wrapper.type();
    if (type == entity_base::NODE) {
      node_numbers_[vd] = static_cast<int>(nodes_.size());
      const Node* node = wrapper.has_object() ? wrapper.get_raw<Node>() : nullptr;
      // A node without an object keeps its number and a null pointer, so the numbering stays
      // dense. The cleared flag stops `frames()` from computing with the zero coordinates that
      // `values_locked()` puts in its place.
      if (!node) nodes_complete_ = false;
      nodes_.push_back(node);
    } else if (Element::is(type)) {
      element_numbers_[vd] = static_cast<std::int64_t>(elements_.size());
      elements_.push_back(vd);
      element_types_.push_back(type);
      const Element* element = wrapper.has_object() ? wrapper.get_raw<Element>() : nullptr;
      element_entities_.push_back(element);
      obj_indices_.push_back(element ? element->obj_index() : 0);
      // `from_object` means that the counts are not known here: either there is no object, or it
      // is a polyhedron, whose count depends on its own faces. The checks on corners and cells
      // below treat such elements as not plain.
      if (element && type != entity_base::LAYERED_POLYHEDRON)
        kind_counts_.push_back({element->num_nodes(), element->num_corner_nodes()});
      else
        kind_counts_.push_back({from_object, from_object});
    } else if (type == entity_base::ANALYSIS_PLY) {
      // Vertices are visited in ascending order, so `plies_` is sorted. The binary searches at the
      // end of this file depend on that.
      plies_.push_back(vd);
    }
  }

  element_node_offsets_.reserve(elements_.size() + 1);
  // Offsets have one entry more than there are elements, and element i owns the range from offset
  // i up to offset i + 1. Two elements with 4 and 3 node edges give 0, 4, 7.
  element_node_offsets_.push_back(0);
  layered_elements_.reserve(elements_.size());
  stack_offsets_.reserve(elements_.size() + 1);
  stack_offsets_.push_back(0);
  stack_flags_.reserve(elements_.size());
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const std::uint64_t el = elements_[i];
    std::uint64_t layered = null_vertex;
    const bool is_layered = LayeredElement::is(element_types_[i]);
    if (is_layered) layered = el;
    std::uint8_t flags = 0;
    for (auto [it, end] = out_edges(el, graph); it != end; ++it) {
      const std::uint64_t other = target(*it, graph);
      const auto other_type = graph[other].type();
      // Node numbers are stored in out-edge order, which must be kept: `frames()` takes the first
      // entries of an element as its corners.
      if (other_type == entity_base::NODE) element_node_numbers_.push_back(node_numbers_[other]);
      // Every edge's type is read: an edge of type 130 to any neighbour
      // keeps the plies in edge order.
      const auto& edge = graph[*it];
      const auto edge_type = edge.type();
      // An element that is not layered itself takes its layered partner from a solver-element
      // edge, and later edges do not replace a vertex already found. A self-edge cannot name a
      // partner, so it stores `ask_graph`.
      if (!is_layered && layered == null_vertex && edge_type == edge_base::SOLVER_ELEMENT)
        layered = other == el ? ask_graph : other;
      if (edge_type == edge_base::ELEMENT_LINK_130) flags |= linked_stack;
      if (other_type != entity_base::ANALYSIS_PLY) continue;
      const auto& ply = graph[other];
      // An irregular ply edge still gets an entry, with null pointers, so the stack keeps its
      // length and order. The flag tells readers that those pointers may be missing.
      const bool regular = edge_type == edge_base::ELEMENT_ANALYSIS_PLY && edge.has_object() && ply.has_object();
      if (!regular) flags |= irregular_stack;
      const ElemWisePlyProperty* property = regular ? edge.get_raw<ElemWisePlyProperty>() : nullptr;
      stack_entries_.push_back(
          {other, regular ? ply.get_raw<AnalysisPly>() : nullptr, property, property && property->orientation()});
    }
    element_node_offsets_.push_back(element_node_numbers_.size());
    // `corners_plain_` survives only if every element has a known corner count from 1 to
    // `max_raw_corners` and at least that many node edges.
    const unsigned corners = kind_counts_[i].corners;
    if (corners == from_object || corners == 0 || corners > element::max_raw_corners ||
        element_node_numbers_.size() - element_node_offsets_[i] < corners)
      corners_plain_ = false;
    layered_elements_.push_back(layered);
    stack_offsets_.push_back(stack_entries_.size());
    stack_flags_.push_back(flags);
    if (layered != el && layered != null_vertex) layered_elements_own_ = false;
  }

  ply_edge_offsets_.reserve(plies_.size() + 1);
  ply_edge_offsets_.push_back(0);
  element_ply_counts_.assign(elements_.size(), 0);
  // Holds for each element the last ply that reached it, which finds double edges without clearing
  // the array between plies. If ply 3 has two proper edges to element 5, the first stores 3 and
  // the second meets 3 again, so the ply is not plain. The start value of -1, cast to size_t,
  // matches no ply.
  std::vector<std::size_t> last_seen(elements_.size(), static_cast<std::size_t>(-1));
  for (std::size_t k = 0; k < plies_.size(); ++k) {
    const std::uint64_t ply = plies_[k];
    bool plain = true;
    for (auto [it, end] = out_edges(ply, graph); it != end; ++it) {
      const auto& wrapper = graph[*it];
      const std::uint64_t other = target(*it, graph);
      const std::int64_t element = element_numbers_[other];
      // Counts every ply edge that ends at the element, whatever its type and including repeats.
      if (element >= 0) ++element_ply_counts_[static_cast<std::size_t>(element)];
      ply_edges_.push_back(
          PlyEdge{other, element, wrapper.type(), wrapper.has_object() ? wrapper.get_raw<edge_base>() : nullptr});
      // Edges to other vertices (the ply's own relations) are no element-ply edges.
      const PlyEdge& edge = ply_edges_.back();
      // The two tests must agree: an element reached by another edge type, or an element-ply edge
      // that ends at no element, makes the ply not plain.
      if ((element >= 0) != (edge.type == edge_base::ELEMENT_ANALYSIS_PLY)) {
        plain = false;
      } else if (element >= 0) {
        const auto i = static_cast<std::size_t>(element);
        if (!edge.property || !LayeredElement::is(element_types_[i]) || last_seen[i] == k) plain = false;
        last_seen[i] = k;
      }
    }
    ply_edge_offsets_.push_back(ply_edges_.size());
    plies_plain_.push_back(plain ? 1 : 0);
  }
  // Element numbers beyond 4 bytes leave no ply plain.
  if (elements_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    plies_plain_.assign(plies_plain_.size(), 0);
  // A 4-byte copy of the element numbers, parallel to `ply_edges_`; -1 stands for no element or
  // for a number that does not fit.
  ply_edge_elements_.reserve(ply_edges_.size());
  for (const PlyEdge& edge : ply_edges_)
    ply_edge_elements_.push_back(edge.element >= 0 && edge.element <= std::numeric_limits<std::int32_t>::max()
                                     ? static_cast<std::int32_t>(edge.element)
                                     : -1);

  for (std::size_t i = 0; i < elements_.size() && cells_plain_; ++i) {
    const auto id = element_types_[i];
    cells_plain_ = id != entity_base::INTERFACE_ELEMENT16N && id != entity_base::INTERFACE_ELEMENT12N &&
                   id != entity_base::LAYERED_POLYHEDRON && kind_counts_[i].nodes != from_object;
  }
  if (cells_plain_) {
    // Each cell is its node count followed by its node numbers. A quad on 0 1 2 3 and a triangle
    // on 2 3 4 become 4 0 1 2 3 3 2 3 4, which is 2 counts plus 7 nodes.
    plain_cells_.reserve(elements_.size() + element_node_numbers_.size());
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      plain_cells_.push_back(static_cast<int>(kind_counts_[i].nodes));
      plain_cells_.insert(plain_cells_.end(), element_nodes_begin(i), element_nodes_end(i));
    }
  }
  count_layered();
}

// Must run after the ply pass, which fills `element_ply_counts_`. Layered elements without an
// object get no entry; the first of them is remembered, and the element count n means that there
// is none.
void GraphIndex::count_layered() {
  const std::size_t n = elements_.size();
  first_layered_without_object_ = n;
  std::size_t layered = 0;
  for (std::size_t i = 0; i < n; ++i) layered += LayeredElement::is(element_types_[i]);
  layered_counts_.reserve(layered);
  for (std::size_t i = 0; i < n; ++i) {
    if (!LayeredElement::is(element_types_[i])) continue;
    if (!element_entities_[i]) {
      if (first_layered_without_object_ == n) first_layered_without_object_ = i;
      continue;
    }
    // Compares with the previous entry only, which is enough to detect any descent. Equal records
    // still count as ascending, and nothing is sorted.
    if (!layered_counts_.empty() && obj_indices_[i] < layered_counts_.back().record)
      layered_records_ascending_ = false;
    layered_counts_.push_back({obj_indices_[i], element_ply_counts_[i]});
  }
}

// The snapshot is const and shared, so a caller may keep using it after a later call has replaced
// it in the cache.
std::shared_ptr<const GraphIndex::Values> GraphIndex::values() const {
  std::lock_guard<std::mutex> lock(values_mutex_);
  return values_locked();
}

// The caller must already hold `values_mutex_`. `frames()` comes here directly because locking a
// std::mutex twice in one thread is not allowed.
std::shared_ptr<const GraphIndex::Values> GraphIndex::values_locked() const {
  // Read before reading the values: a setter that runs meanwhile leaves
  // them older than the stamp, and the next call reads again.
  const std::uint64_t now = orvo::graph::value_stamp();
  if (values_ && values_stamp_ == now) return values_;
  values_.reset();  // the old ones go first, so two are never kept at once
  auto fresh = std::make_shared<Values>();
  fresh->coordinates.reserve(nodes_.size());
  for (const Node* node : nodes_)
    fresh->coordinates.push_back(node ? node->coordinates() : orvo::linalg::Vector3::Zero());
  // The ply arrays run parallel to `ply_edges_`, and NaN marks the edges that carry no thickness
  // or angle.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  fresh->ply_thickness.assign(ply_edges_.size(), nan);
  fresh->ply_angle.assign(ply_edges_.size(), nan);
  for (std::size_t k = 0; k < ply_edges_.size(); ++k) {
    const PlyEdge& edge = ply_edges_[k];
    if (edge.type != edge_base::ELEMENT_ANALYSIS_PLY || !edge.property) continue;
    // The cast relies on the edge type tested just above.
    const auto& property = *static_cast<const ElemWisePlyProperty*>(edge.property);
    fresh->ply_thickness[k] = thickness_at_element(property);
    fresh->ply_angle[k] = property.angle();
  }
  values_ = std::move(fresh);
  values_stamp_ = now;
  return values_;
}

std::shared_ptr<const GraphIndex::Frames> GraphIndex::frames() const {
  std::lock_guard<std::mutex> lock(values_mutex_);
  const auto values = values_locked();
  // The stamp of the values just used, not a fresh reading: a setter running meanwhile could
  // otherwise make frames from old coordinates look current.
  const std::uint64_t now = values_stamp_;
  if (frames_ && frames_stamp_ == now) return frames_;
  frames_.reset();
  auto fresh = std::make_shared<Frames>();
  const std::size_t n = elements_.size();
  fresh->frame.resize(n);
  // `frame[i]` is meaningful only where `in_place[i]` is 1; elements skipped below keep 0.
  fresh->in_place.assign(n, 0);
  if (nodes_complete_) {
    element::ShellCorners corners;
    for (std::size_t i = 0; i < n; ++i) {
      // The conditions under which `element::read_frame_input` reads the corners in place.
      const Element* entity = element_entities_[i];
      if (!entity || !LayeredShell::is(element_types_[i])) continue;
      const unsigned count = kind_counts_[i].corners;
      const unsigned all = kind_counts_[i].nodes;
      const int* first = element_nodes_begin(i);
      if (count < 2 || count > element::max_raw_corners || all < count || element_nodes_end(i) - first < all)
        continue;
      // `corners` is reused between elements, so entries from `count` on may be left over from an
      // earlier one. An 8-node shell with 4 corners fills just the first four.
      for (unsigned k = 0; k < count; ++k) corners.x[k] = values->coordinates[static_cast<std::size_t>(first[k])];
      corners.shell = static_cast<const LayeredShell*>(entity);
      corners.count = count;
      fresh->frame[i] = element::shell_frame(corners);
      fresh->in_place[i] = 1;
    }
  }
  frames_ = std::move(fresh);
  frames_stamp_ = now;
  return frames_;
}

// False means either that the vertex is no analysis ply or that its edges failed a plainness
// check.
bool GraphIndex::analysis_ply_plain(std::uint64_t vd) const {
  const auto found = std::lower_bound(plies_.begin(), plies_.end(), vd);
  return found != plies_.end() && *found == vd && plies_plain_[static_cast<std::size_t>(found - plies_.begin())];
}

// The flag separates a ply without edges, which gives an empty range and true, from a vertex that
// is no ply. The pointers reach into this index and are valid only while it lives.
std::pair<GraphIndex::PlyEdges, bool> GraphIndex::analysis_ply_edges(std::uint64_t vd) const {
  const auto found = std::lower_bound(plies_.begin(), plies_.end(), vd);
  if (found == plies_.end() || *found != vd) return {PlyEdges{}, false};
  const auto k = static_cast<std::size_t>(found - plies_.begin());
  return {PlyEdges{ply_edges_.data() + ply_edge_offsets_[k], ply_edges_.data() + ply_edge_offsets_[k + 1]}, true};
}

}  // namespace tamrel::csm
