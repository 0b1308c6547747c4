/*
 * Translates between a layered element in the model graph, its description as corners and mid-side
 * nodes, and the elements derived from that description. Reading an element yields a SolidNodes;
 * from it follow either the node list and faces of the carrying element or a decomposition into
 * homogeneous pieces, which is then written to the graph. Edges are matched by their pair of end
 * nodes, not by corner positions, so edges that fall together after a collapse share one mid-side
 * node. Decomposition and graph writing share one numbering: 2n corners, then one slot per solid
 * edge, then the new midpoints.
 */
#include "tamrel/csm/solid_model_graph_solids.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_kind.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_nodes.hpp"

namespace tamrel::csm::solid_model::detail {

namespace {

using Vd = std::uint64_t;
using Edges = std::vector<std::pair<unsigned, unsigned>>;

// The index of an edge here is also the index of its node in `midsides`, so reordering a table
// would attach mid-side nodes to the wrong edges.
const Edges hexa_edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Serves twice: as the edges of a three-cornered solid and as those of a prism piece, there
// indexing the piece's own six corners.
const Edges prism_edges = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
const Edges tetra_edges = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};

std::pair<Vd, Vd> key(Vd a, Vd b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); }

/// A small map from unordered node pairs to a value: solids have at most
/// twelve edges, so a search beats any hashing.
template <typename T>
struct PairMap {
  std::vector<std::pair<std::pair<Vd, Vd>, T>> entries;
  // The pointer is good only until the next insert, which may move the entries.
  const T* find(Vd a, Vd b) const {
    const auto k = key(a, b);
    for (const auto& [at, value] : entries)
      if (at == k) return &value;
    return nullptr;
  }
  // The first value for a pair stays; a later one is refused with false, whichever way round the
  // pair is given.
  bool insert(Vd a, Vd b, T value) {
    if (find(a, b)) return false;
    entries.emplace_back(key(a, b), value);
    return true;
  }
};

[[noreturn]] void not_a_solid(const ModelGraph& g, Vd el, const char* function) {
  ORVO_RUNTIME_ERROR(std::string(function) + ": Layered polyhedron " +
                     std::to_string(g[el].get_raw<Element>()->label()) +
                     " is not a collapsed solid of three or four corners.");
}

}  // namespace

const std::vector<std::pair<unsigned, unsigned>>& solid_edges(std::size_t n) {
  return n == 4 ? hexa_edges : prism_edges;
}

std::size_t SolidNodes::collapsed_count() const {
  std::size_t out = 0;
  for (std::size_t k = 0; k < n; ++k) out += collapsed(k);
  return out;
}

// Without a collapse the solid keeps a fixed element type and `faces` stays empty. Otherwise the
// type remains the default polyhedron, and only a quadratic one is assembled here, since its faces
// need mid-side nodes as well.
SolidShape solid_shape(const SolidNodes& solid) {
  const std::size_t n = solid.n;
  SolidShape out;
  if (solid.collapsed_count() == 0) {
    if (solid.quadratic())
      out.type = n == 4 ? entity_base::LAYERED_HEXA20N : entity_base::LAYERED_PRISM15N;
    else
      out.type = n == 4 ? entity_base::LAYERED_HEXA8N : entity_base::LAYERED_PRISM6N;
    // The mid-side list is empty for a linear solid, so the insert then adds nothing.
    out.nodes = solid.corners;
    out.nodes.insert(out.nodes.end(), solid.midsides.begin(), solid.midsides.end());
    return out;
  }
  if (!solid.quadratic()) {
    auto shape = collapsed_polyhedron(solid.corners, n);
    out.nodes = std::move(shape.nodes);
    out.faces = std::move(shape.faces);
    return out;
  }
  // Distinct corners first, as for linear polyhedra, then the mid-side
  // nodes of the edges that keep a length; a top edge lying on its bottom
  // edge is that edge.
  auto position = [&out](Vd node) {
    return static_cast<unsigned>(std::find(out.nodes.begin(), out.nodes.end(), node) - out.nodes.begin());
  };
  for (const Vd c : solid.corners)
    if (position(c) == out.nodes.size()) out.nodes.push_back(c);
  // From the two end nodes of an edge to the position of its mid-side node in `out.nodes`.
  PairMap<unsigned> midside;
  const auto& edges = solid_edges(n);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const Vd a = solid.corners[edges[e].first], b = solid.corners[edges[e].second];
    if (a == b || solid.midsides[e] == null_vertex) continue;
    // The size before the push is the new node's position. With two neighbouring corners of a
    // hexahedron collapsed, 12 edges lose two vertical ones and one top edge that repeats its
    // bottom edge, leaving 9 mid-side nodes at positions 6 to 14.
    if (midside.insert(a, b, static_cast<unsigned>(out.nodes.size()))) out.nodes.push_back(solid.midsides[e]);
  }
  const auto& table = element_kind(n == 4 ? entity_base::HEXA8N : entity_base::PRISM6N).faces;
  for (std::size_t f = 0; f < table.size(); ++f) {
    // The face's corners as graph nodes with repeats removed, because the mid-side look-up below
    // goes by node. A face left with fewer than three has no area.
    std::vector<Vd> cycle;
    for (const unsigned c : table[f])
      if (cycle.empty() || cycle.back() != solid.corners[c]) cycle.push_back(solid.corners[c]);
    while (cycle.size() > 1 && cycle.front() == cycle.back()) cycle.pop_back();
    if (cycle.size() < 3) continue;
    std::vector<unsigned> face;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
      face.push_back(position(cycle[i]));
      // The modulo pairs the last corner with the first, closing the face. A triangle thus ends up
      // with six positions and a quadrilateral with eight.
      const unsigned* m = midside.find(cycle[i], cycle[(i + 1) % cycle.size()]);
      ORVO_ASSERT_TEXT(m != nullptr, "m != nullptr", "solid_shape: A face edge has no mid-side node.");
      face.push_back(*m);
    }
    const auto orientation = f == 0 ? FaceOrientationEnum::BOTTOM
                                    : (f + 1 == table.size() ? FaceOrientationEnum::TOP : FaceOrientationEnum::SIDE);
    out.faces.emplace_back(orientation, face);
  }
  return out;
}

// Fixed layered types are split by position: the first 2n nodes are corners, the rest mid-side
// nodes. A polyhedron has no such fixed order, so its corners are recovered from the bottom and
// top faces and its mid-side nodes from all faces.
SolidNodes solid_nodes(const ModelGraph& g, Vd el, const char* function) {
  const auto type = g[el].type();
  std::vector<Vd> nodes;
  SolidNodes out;
  if (type == entity_base::LAYERED_HEXA8N || type == entity_base::LAYERED_PRISM6N ||
      type == entity_base::LAYERED_HEXA20N || type == entity_base::LAYERED_PRISM15N) {
    element::all_nodes(g, el, nodes);
    out.n = type == entity_base::LAYERED_HEXA8N || type == entity_base::LAYERED_HEXA20N ? 4 : 3;
    out.corners.assign(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(2 * out.n));
    out.midsides.assign(nodes.begin() + static_cast<std::ptrdiff_t>(2 * out.n), nodes.end());
    return out;
  }
  if (type != entity_base::LAYERED_POLYHEDRON)
    ORVO_RUNTIME_ERROR(std::string(function) + ": " + g[el].get_raw<Element>()->type_name() +
                       " is no layered hexahedron, prism or polyhedron.");
  const auto* polyhedron = g[el].get_raw<LayeredPolyhedron>();
  element::all_nodes(g, el, nodes);
  const PolyhedronFace* bottom = nullptr;
  const PolyhedronFace* top = nullptr;
  for (const auto& face : polyhedron->polyhedron_faces()) {
    if (face.orientation == FaceOrientationEnum::BOTTOM) bottom = &face;
    if (face.orientation == FaceOrientationEnum::TOP) top = &face;
  }
  if (!bottom || !top || bottom->nodes.size() != top->nodes.size()) not_a_solid(g, el, function);
  const std::size_t size = bottom->nodes.size();
  // Faces of six or eight nodes are read as three or four corners with a mid-side node after each,
  // hence the step of two below.
  const bool quadratic = size == 6 || size == 8;
  if (size != 3 && size != 4 && !quadratic) not_a_solid(g, el, function);
  const std::size_t n = quadratic ? size / 2 : size;
  const std::size_t step = quadratic ? 2 : 1;
  out.n = n;
  out.corners.resize(2 * n);
  for (std::size_t k = 0; k < n; ++k) {
    // Undoes the reversed order of the bottom face while keeping corner 0 first: for n = 4,
    // corners 0, 1, 2, 3 come from places 0, 3, 2, 1, or 0, 6, 4, 2 when quadratic.
    out.corners[k] = nodes.at(bottom->nodes[step * ((n - k) % n)]);
    out.corners[k + n] = nodes.at(top->nodes[step * k]);
  }
  if (!quadratic) return out;
  PairMap<Vd> midside;
  for (const auto& face : polyhedron->polyhedron_faces()) {
    // Corners and mid-side nodes alternate, so an odd count cannot be paired up.
    if (face.nodes.size() % 2 != 0) not_a_solid(g, el, function);
    for (std::size_t i = 0; i < face.nodes.size(); i += 2)
      midside.insert(nodes.at(face.nodes[i]), nodes.at(face.nodes[(i + 2) % face.nodes.size()]),
                     nodes.at(face.nodes[i + 1]));
  }
  // Put into edge order by node pair. A collapsed vertical edge gets a null entry, a top edge
  // lying on its bottom edge gets the same node again, and an edge with a length but no mid-side
  // node is refused.
  for (const auto& [i, j] : solid_edges(n)) {
    const Vd a = out.corners[i], b = out.corners[j];
    const Vd* m = a == b ? nullptr : midside.find(a, b);
    if (a != b && !m) not_a_solid(g, el, function);
    out.midsides.push_back(m ? *m : null_vertex);
  }
  return out;
}

Decomposition decomposition(const SolidNodes& solid, const std::vector<orvo::linalg::Vector3>& corner_points) {
  const std::size_t n = solid.n;
  const auto& edges = solid_edges(n);
  const unsigned first_midside = static_cast<unsigned>(2 * n);
  // For n = 4 the mid-side slots are 8 to 19 and new midpoints start at 20; for n = 3 they are 6
  // to 14 and 15.
  const unsigned first_new = first_midside + static_cast<unsigned>(edges.size());
  Decomposition out;
  if (solid.collapsed_count() == 0) {
    SolverPiece piece;
    if (solid.quadratic())
      piece.type = n == 4 ? entity_base::HEXA20N : entity_base::PRISM15N;
    else
      piece.type = n == 4 ? entity_base::HEXA8N : entity_base::PRISM6N;
    const unsigned count = solid.quadratic() ? first_new : first_midside;
    for (unsigned c = 0; c < count; ++c) piece.corners.push_back(c);
    out.pieces.push_back(std::move(piece));
    return out;
  }
  std::vector<bool> collapsed(n);
  for (std::size_t k = 0; k < n; ++k) collapsed[k] = solid.collapsed(k);
  auto linear = solver_pieces(n, collapsed, corner_points);
  if (!solid.quadratic()) {
    out.pieces = std::move(linear);
    return out;
  }
  // Piece edges along a solid edge take its mid-side node; the others (the
  // split's diagonals) get new nodes halfway, one per corner pair.
  auto node = [&](unsigned c) { return solid.corners[c]; };
  // Keyed by graph node, so a piece edge finds its slot even when it names the bottom corner in
  // place of a collapsed top one.
  PairMap<unsigned> slot;
  for (std::size_t e = 0; e < edges.size(); ++e)
    if (node(edges[e].first) != node(edges[e].second) && solid.midsides[e] != null_vertex)
      slot.insert(node(edges[e].first), node(edges[e].second), first_midside + static_cast<unsigned>(e));
  for (auto& piece : linear) {
    const bool prism = piece.type == entity_base::PRISM6N;
    piece.type = prism ? entity_base::PRISM15N : entity_base::TETRA10N;
    const auto corners = piece.corners;
    for (const auto& [a, b] : prism ? prism_edges : tetra_edges) {
      const unsigned* s = slot.find(node(corners[a]), node(corners[b]));
      // Recording the new midpoint makes neighbouring pieces share it, so they stay joined along
      // the diagonal. A wedge prism never gets here, as all nine of its edges are solid edges.
      if (!s) {
        slot.insert(node(corners[a]), node(corners[b]), first_new + static_cast<unsigned>(out.midpoints.size()));
        out.midpoints.emplace_back(corners[a], corners[b]);
        // Looked up again because a failed search left no pointer to the new entry.
        s = slot.find(node(corners[a]), node(corners[b]));
      }
      piece.corners.push_back(*s);
    }
    out.pieces.push_back(std::move(piece));
  }
  return out;
}

// Both labels are advanced in place, so a caller can go on to the next solid with the same
// variables.
std::vector<Vd> add_solver_elements(ModelGraph& g, Vd layered, const SolidNodes& solid, std::uint32_t& element_label,
                                    std::uint32_t& node_label) {
  std::vector<orvo::linalg::Vector3> points;
  for (const Vd c : solid.corners) points.push_back(g[c].get_raw<Node>()->coordinates());
  const Decomposition parts = decomposition(solid, points);
  // Slot s holds the graph node for position s of a piece. A linear solid gets null entries for
  // its edges to keep the layout, and the midpoints must follow in the order the decomposition
  // numbered them.
  std::vector<Vd> slots = solid.corners;
  if (solid.quadratic()) slots.insert(slots.end(), solid.midsides.begin(), solid.midsides.end());
  else slots.resize(slots.size() + solid_edges(solid.n).size(), null_vertex);
  for (const auto& [a, b] : parts.midpoints)
    slots.push_back(orvo::graph::add_vertex(
        g, boost::make_shared<Node>(node_label++, orvo::linalg::Vector3(0.5 * (points[a] + points[b]))), true));
  std::vector<Vd> out;
  for (const auto& piece : parts.pieces) {
    const Vd el = create_element(g, piece.type, element_label++);
    for (const unsigned s : piece.corners) boost::add_edge(el, slots[s], g);
    orvo::graph::add_edge(g, layered, el, edge_base::SOLVER_ELEMENT, false, false);
    out.push_back(el);
  }
  return out;
}

void relink_nodes(ModelGraph& g, Vd el, const std::vector<Vd>& nodes) {
  // Gathered first, since removing edges while walking the adjacency would upset the iteration.
  std::vector<Vd> old;
  for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
    if (g[*it].type() == entity_base::NODE) old.push_back(*it);
  std::sort(old.begin(), old.end());
  // One removal per distinct node is enough: `boost::remove_edge` on a vertex pair takes out
  // parallel edges too.
  old.erase(std::unique(old.begin(), old.end()), old.end());
  for (const Vd node : old) boost::remove_edge(el, node, g);
  for (const Vd node : nodes) boost::add_edge(el, node, g);
}

}  // namespace tamrel::csm::solid_model::detail
