#pragma once
/// The plane section cut: where the plane of a section cut crosses the
/// edges of the layered shells, which pair of crossing points bounds the cut
/// through each shell, and per ply its offset from every crossing point and
/// its thickness in every cut shell. The results are stored on the cut.
///
/// Side marks: the cut leaves the colour mark of every vertex wrapper set
/// (`side_mark`), so no other walk that uses colour marks may run on the
/// same graph at the same time.

#include <algorithm>
#include <boost/unordered_map.hpp>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/intersect.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/prefetch.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/offset.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_index.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tamrel/src/csm/ply_thicknesses.hpp"

namespace tamrel::csm::section_cut {

/// The marks the cut gives the vertices (as colour marks here, as values of
/// a side map in the measures).
namespace side_mark {
inline constexpr int other = 1;         ///< any vertex not marked otherwise
inline constexpr int positive = 4;      ///< a node with a signed distance above 0
inline constexpr int non_positive = 7;  ///< a node on the plane, below it, or at a NaN distance
inline constexpr int cut = 8;           ///< a layered shell with nodes on both sides
}  // namespace side_mark

namespace detail {

/// The side mark of a point: 4 above the plane, else 7. Only the sign
/// decides, there is no tolerance, and a NaN distance counts as not above.
/// The plane's unit normal is worked out once for a whole walk.
class PlaneSide {
public:
  explicit PlaneSide(const SectionCut& cut) : point_(cut.plane_point()), normal_(cut.unit_normal()) {}
  int operator()(const orvo::linalg::Vector3& position) const {
    return (position - point_).dot(normal_) > 0.0 ? side_mark::positive : side_mark::non_positive;
  }

private:
  orvo::linalg::Vector3 point_, normal_;
};

/// Whether the shell `el` has nodes of two different marks, reading the
/// marks through `mark_of`. The first `num_nodes` node neighbours are its
/// nodes; whether their marks differ does not depend on their order, so the
/// walk reads the adjacency directly and stops at the first change. An
/// element short of nodes goes through `nodes_geometrical_order` for its error.
template <typename Graph, typename MarkOf>
bool has_nodes_on_both_sides(const Graph& graph_, std::uint64_t el, const MarkOf& mark_of) {
  const unsigned wanted = graph_[el].template get_raw<Element>()->num_nodes();
  unsigned seen = 0;
  int first = 0;
  for (auto [it, end] = adjacent_vertices(el, graph_); it != end && seen < wanted; ++it) {
    if (graph_[*it].type() != entity_base::NODE) continue;
    const int mark = mark_of(*it);
    if (seen++ == 0)
      first = mark;
    else if (mark != first)
      return true;
  }
  if (seen < wanted) element::nodes_geometrical_order(graph_, el);
  return false;
}

/// One walk over the vertices that marks every vertex and finds the layered
/// shells with nodes on both sides of the cut plane: `mark(vd, m)` is called
/// once per vertex with its side (`side_mark::positive` or `non_positive`
/// for a node, `other` for anything else); the crossed shells go to
/// `shells` in ascending vertex index. Marks are kept one byte per vertex in
/// `marks` (0 for a vertex not reached yet), so a shell's test reads bytes
/// of a flat table instead of its nodes' vertex records. A shell is tested
/// as the walk passes it when its nodes are marked already (nodes usually
/// come first), while its vertex is at hand; the others, and shells short
/// of nodes, are tested after the walk in ascending order, where a short
/// shell raises its error as `has_nodes_on_both_sides` does.
template <typename Graph, typename Mark>
void mark_and_find_crossed_shells(const Graph& graph_, const SectionCut& cut, std::vector<std::uint8_t>& marks,
                                  std::vector<std::uint64_t>& shells, Mark&& mark);

/// Adds to `shells` (ascending) those of `later` (ascending) with nodes on
/// both sides, by the node marks: the shells a first pass could not decide
/// because a node came after them.
template <typename Graph>
void add_later_crossed_shells(const Graph& graph_, const std::vector<std::uint8_t>& marks,
                              const std::vector<std::uint64_t>& later, std::vector<std::uint64_t>& shells) {
  if (later.empty()) return;
  const auto mark_of = [&marks](std::uint64_t vd) { return static_cast<int>(marks[vd]); };
  const std::size_t decided = shells.size();
  for (const std::uint64_t el : later)
    if (has_nodes_on_both_sides(graph_, el, mark_of)) shells.push_back(el);
  std::inplace_merge(shells.begin(), shells.begin() + static_cast<std::ptrdiff_t>(decided), shells.end());
}

/// The same walk with the shells' nodes read from the graph's index: a
/// shell's test reads its node numbers from one flat array and its nodes'
/// marks by node number, instead of its adjacency list and its object,
/// each a heap block of its own. Elements and nodes are met in vertex
/// order, so a running count of each gives their numbers in the index.
template <typename Mark>
void indexed_mark_and_find_crossed_shells(const ModelGraph& graph_, const GraphIndex& index, const SectionCut& cut,
                                          std::vector<std::uint8_t>& marks, std::vector<std::uint64_t>& shells,
                                          Mark&& mark) {
  const PlaneSide side(cut);
  const std::size_t n = num_vertices(graph_);
  marks.assign(n, 0);
  shells.clear();
  std::vector<std::uint64_t> later;
  std::vector<std::uint8_t> node_marks(index.num_nodes(), 0);
  std::size_t nodes = 0, elements = 0;
  // As `test_now` above; a node numbered `nodes` or later is not marked yet.
  auto test_now = [&](std::uint64_t el, std::size_t i) {
    unsigned wanted = index.kind_nodes(i);
    if (wanted == GraphIndex::from_object || !index.element_entity(i))
      wanted = graph_[el].get_raw<Element>()->num_nodes();
    unsigned seen = 0;
    int first = 0;
    for (const int *p = index.element_nodes_begin(i), *end = index.element_nodes_end(i); p != end && seen < wanted;
         ++p) {
      if (static_cast<std::size_t>(*p) >= nodes) return -1;
      const int m = node_marks[static_cast<std::size_t>(*p)];
      if (seen++ == 0)
        first = m;
      else if (m != first)
        return 1;
    }
    return seen < wanted ? -1 : 0;
  };
  for (std::uint64_t vd = 0; vd < n; ++vd) {
    const std::uint64_t ahead = vd + orvo::graph::prefetch_distance;
    if (ahead < n && graph_[ahead].type() == entity_base::NODE) orvo::graph::prefetch_object(graph_, ahead, n);
    const auto type = graph_[vd].type();
    if (type == entity_base::NODE) {
      const int m = side(graph_[vd].get_raw<Node>()->coordinates());
      marks[vd] = static_cast<std::uint8_t>(m);
      node_marks[nodes++] = static_cast<std::uint8_t>(m);
      mark(vd, m);
      continue;
    }
    marks[vd] = side_mark::other;
    mark(vd, side_mark::other);
    if (!Element::is(type)) continue;
    const std::size_t i = elements++;
    if (!LayeredShell::is(type)) continue;
    const int crossed = test_now(vd, i);
    if (crossed < 0)
      later.push_back(vd);
    else if (crossed > 0)
      shells.push_back(vd);
  }
  add_later_crossed_shells(graph_, marks, later, shells);
}

template <typename Graph, typename Mark>
void mark_and_find_crossed_shells(const Graph& graph_, const SectionCut& cut, std::vector<std::uint8_t>& marks,
                                  std::vector<std::uint64_t>& shells, Mark&& mark) {
  if constexpr (has_graph_index<Graph>) {
    const auto index = GraphIndex::of(graph_);
    return indexed_mark_and_find_crossed_shells(graph_, *index, cut, marks, shells, mark);
  }
  const PlaneSide side(cut);
  const std::size_t n = num_vertices(graph_);
  marks.assign(n, 0);
  shells.clear();
  std::vector<std::uint64_t> later;
  // 1 crossed, 0 not, -1 not known yet.
  auto test_now = [&](std::uint64_t el) {
    const unsigned wanted = graph_[el].template get_raw<Element>()->num_nodes();
    unsigned seen = 0;
    int first = 0;
    for (auto [it, end] = adjacent_vertices(el, graph_); it != end && seen < wanted; ++it) {
      const int m = marks[*it];
      if (m == 0) {
        if (graph_[*it].type() == entity_base::NODE) return -1;
        continue;
      }
      if (m == side_mark::other) continue;
      if (seen++ == 0)
        first = m;
      else if (m != first)
        return 1;
    }
    return seen < wanted ? -1 : 0;
  };
  for (std::uint64_t vd = 0; vd < n; ++vd) {
    // The vertex records stream in order; ask early for the blocks they
    // point to that this walk reads: node objects, shell objects and
    // adjacency lists.
    const std::uint64_t ahead = vd + orvo::graph::prefetch_distance;
    if (ahead < n) {
      const auto type = graph_[ahead].type();
      if (type == entity_base::NODE)
        orvo::graph::prefetch_object(graph_, ahead, n);
      else if (LayeredShell::is(type))
        orvo::graph::prefetch_vertex(graph_, ahead, n);
    }
    const auto type = graph_[vd].type();
    if (type == entity_base::NODE) {
      const int m = side(graph_[vd].template get_raw<Node>()->coordinates());
      marks[vd] = static_cast<std::uint8_t>(m);
      mark(vd, m);
      continue;
    }
    marks[vd] = side_mark::other;
    mark(vd, side_mark::other);
    if (!LayeredShell::is(type)) continue;
    const int crossed = test_now(vd);
    if (crossed < 0)
      later.push_back(vd);
    else if (crossed > 0)
      shells.push_back(vd);
  }
  add_later_crossed_shells(graph_, marks, later, shells);
}

/// The offset vector of one ply at one cut edge, from the shells `sharing`
/// the edge (ascending) with their unit normals and ply offsets: combined
/// from the first pair of shells that both carry the ply, else normal x
/// offset of the first shell that carries it.
template <typename Normals>
orvo::linalg::Vector3 ply_offset_vector(const std::vector<std::uint64_t>& sharing, std::uint64_t ply,
                                        const ply_geometries::PlyOffsetMap& offsets, const Normals& normals) {
  auto offset_of = [&](std::uint64_t el, double& value) {
    const auto element_offsets = offsets.find(el);
    if (element_offsets == offsets.end()) return false;
    const auto found = element_offsets->second.find(ply);
    if (found == element_offsets->second.end()) return false;
    value = found->second;
    return true;
  };
  const std::size_t n = sharing.size();
  for (std::size_t j = 0; j < n; ++j) {
    double o_j = 0.0;
    if (!offset_of(sharing[j], o_j)) continue;
    for (std::size_t k = j + 1; k < n; ++k) {
      double o_k = 0.0;
      if (!offset_of(sharing[k], o_k)) continue;
      orvo::linalg::Vector3 n_k = normals.at(sharing[k]);
      // Offsets on opposite sides of the reference surface: turn the second
      // shell round so that both measure towards the same side.
      if (o_j * o_k < 0.0) {
        n_k = -n_k;
        o_k = -o_k;
      }
      return offset::calculate_offset_vector(normals.at(sharing[j]), n_k, o_j, o_k);
    }
  }
  for (const std::uint64_t el : sharing) {
    double o = 0.0;
    if (offset_of(el, o)) return orvo::linalg::Vector3(normals.at(el) * o);
  }
  return orvo::linalg::Vector3::Zero();
}

/// Moves `v` within the tangent plane of the ply's offset surface (along
/// w = v x (v x N)) until it lies in `reference`, the plane through the
/// origin parallel to the cut plane of normal N. A zero v, or one parallel
/// to N, has no such direction: the projection would ask for the
/// intersection of a degenerate line, so v is kept as it is (a ply whose
/// middle lies on the reference surface has v = 0).
inline orvo::linalg::Vector3 project_offset(const orvo::linalg::Vector3& v, const orvo::plane& reference) {
  const orvo::linalg::Vector3& normal = reference.normal();
  const double v_length = v.norm();
  if (v_length == 0.0 || v.cross(normal).norm() <= 1e-12 * v_length * normal.norm()) return v;
  const orvo::linalg::Vector3 w = v.cross(v.cross(normal));
  return orvo::intersect(reference, orvo::straight3D::through(v, v + w));
}

/// Id and angle of a ply of the cut's evaluation type (0 modeling, 1
/// production, 2 analysis plies).
template <typename Graph>
std::pair<std::string, double> ply_id_and_angle(const Graph& graph_, std::uint64_t ply,
                                                entity_base::ply_evaluation_type type) {
  switch (type) {
    case entity_base::MODELING_PLIES:
      return {graph_[ply].template get_raw<SequenceEntity>()->id(),
              graph_[ply].template get_raw<ModelingPly>()->ply_angle()};
    case entity_base::PRODUCTION_PLIES: {
      const auto* p = graph_[ply].template get_raw<ProductionPly>();
      return {p->id(), p->angle()};
    }
    default: {
      const auto* p = graph_[ply].template get_raw<AnalysisPly>();
      return {p->id(), p->angle()};
    }
  }
}

}  // namespace detail

/// Computes the plane cut of the section cut `sc_vd_` unless its cut is up
/// to date, stores its intersection points, coincidences and ply records,
/// sets the cut up to date and returns the number of cut shells (0 when the
/// cut was already up to date). Overwrites the colour mark of every vertex
/// (see `side_mark`). Edge indices are positions among the cut edges
/// (larger, smaller node vertex) in ascending order; coincidences and ply
/// records follow ascending vertex index of their shell and ply, so equal
/// graphs give equal results. A vertex that is not a section cut raises the
/// assertion error; errors of the ply look-ups pass through and leave the
/// cut out of date.
template <typename Graph>
std::uint64_t update_section_cut(Graph& graph_, std::uint64_t sc_vd_) {
  using orvo::linalg::Vector3;
  ORVO_ASSERT_TEXT(graph_[sc_vd_].template is<SectionCut>(), "graph_[vd].template is<SectionCut>()",
                   "update_section_cut: Vertex is not of type SectionCut.");
  const auto cut = graph_[sc_vd_].template get<SectionCut>();
  if (cut->section_cut_uptodate()) return 0;
  ORVO_LOG(debug) << "updating section cut " << cut->id();
  ORVO_LOG(trace) << "section_cut::update_section_cut " << cut->id();

  // Every vertex gets its mark (1, or a node's side) and the crossed
  // shells theirs (8) in one walk.
  std::vector<std::uint8_t> marks;
  std::vector<std::uint64_t> cut_elements;
  detail::mark_and_find_crossed_shells(graph_, *cut, marks, cut_elements,
                                       [&graph_](std::uint64_t vd, int mark) { graph_[vd].color(mark); });
  for (const std::uint64_t el : cut_elements) graph_[el].color(side_mark::cut);
  auto color_of = [&graph_](std::uint64_t vd) { return static_cast<int>(graph_[vd].color()); };

  const ply_geometries::PlyOffsetMap offsets =
      ply_geometries::ply_element_offset_map(graph_, cut_elements, cut->section_cut_type(), cut->core_scale_factor(),
                                             entity_base::MIDDLE_OFFSET, false);

  // Ordered, so that edge indices do not depend on hashing.
  std::set<std::pair<std::uint64_t, std::uint64_t>> cut_edges;
  boost::unordered_map<std::uint64_t, Vector3> normals;
  for (const std::uint64_t el : cut_elements) {
    const std::vector<std::uint64_t> nodes = element::nodes_geometrical_order(graph_, el);
    const std::size_t m = nodes.size();
    for (std::size_t k = 0; k < m; ++k) {
      const std::uint64_t a = nodes[k], b = nodes[(k + 1) % m];
      if (color_of(a) != color_of(b)) cut_edges.emplace(std::max(a, b), std::min(a, b));
    }
    normals[el] = element::normal(graph_, el);
  }

  const orvo::plane reference(cut->plane_direction(), 0.0);
  const bool project = cut->intersection_type() == SectionCut::in_plane;
  auto position = [&graph_](std::uint64_t node) { return graph_[node].template get_raw<Node>()->coordinates(); };
  auto cut_neighbours = [&](std::uint64_t node) {
    std::vector<std::uint64_t> out;
    for (auto [it, end] = adjacent_vertices(node, graph_); it != end; ++it)
      if (color_of(*it) == side_mark::cut) out.push_back(*it);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };

  struct PlyRecord {
    SectionCut::ThicknessMap thicknesses;
    SectionCut::OffsetMap offsets;
  };
  std::map<std::uint64_t, std::vector<std::uint64_t>> edges_per_element;
  std::map<std::uint64_t, PlyRecord> ply_records;
  std::vector<Vector3> points;
  points.reserve(cut_edges.size());
  std::uint64_t i = 0;
  for (const auto& [a, b] : cut_edges) {
    points.push_back(cut->plane_intersect(position(a), position(b)));
    const std::vector<std::uint64_t> around_a = cut_neighbours(a), around_b = cut_neighbours(b);
    std::vector<std::uint64_t> sharing;
    std::set_intersection(around_a.begin(), around_a.end(), around_b.begin(), around_b.end(),
                          std::back_inserter(sharing));
    std::set<std::uint64_t> plies;
    for (const std::uint64_t el : sharing) {
      edges_per_element[el].push_back(i);
      const auto found = offsets.find(el);
      if (found == offsets.end()) continue;
      for (const auto& entry : found->second) plies.insert(entry.first);
    }
    for (const std::uint64_t ply : plies) {
      Vector3 v = detail::ply_offset_vector(sharing, ply, offsets, normals);
      if (project) v = detail::project_offset(v, reference);
      ply_records[ply].offsets.emplace(i, v);
    }
    ++i;
  }
  cut->intersection_vec(points);

  std::vector<SectionCut::Coincidence> coincidences(edges_per_element.size());
  std::uint64_t r = 0;
  for (const auto& [el, indices] : edges_per_element) {
    // Two crossings bound the cut through a shell; a shell whose nodes
    // change side more often keeps its first two. Only a shell that repeats
    // a node can have fewer.
    ORVO_ASSERT_TEXT(indices.size() >= 2, "indices.size() >= 2",
                     "update_section_cut: shell element " +
                         std::to_string(graph_[el].template get_raw<Element>()->label()) +
                         " crosses the plane of section cut " + cut->id() + " at fewer than two edges.");
    coincidences[r] = {indices[0], indices[1]};
    const auto found = offsets.find(el);
    if (found != offsets.end()) {
      thickness::PlyThicknesses<Graph> thickness_of(graph_, el, 1.0);
      for (const auto& entry : found->second) {
        const std::uint64_t ply_vd = entry.first;
        const auto record = ply_records.find(ply_vd);
        ORVO_ASSERT_TEXT(record != ply_records.end(), "ply_map.find(ply_vd) != ply_map.end()", " Ply not found!");
        record->second.thicknesses.emplace(r, thickness_of(ply_vd));
      }
    }
    ++r;
  }
  cut->coincidence_vec(coincidences);

  std::vector<SectionCut::PlyRecord> records;
  records.reserve(ply_records.size());
  for (auto& [ply, record] : ply_records) {
    const auto [id, angle] = detail::ply_id_and_angle(graph_, ply, cut->section_cut_type());
    records.emplace_back(id, std::move(record.thicknesses), angle, std::move(record.offsets));
  }
  cut->ply_vec(records);
  cut->section_cut_uptodate(true);
  return cut_elements.size();
}

}  // namespace tamrel::csm::section_cut
