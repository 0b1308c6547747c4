#include "surface.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include <Eigen/Geometry>

#include "tamrel/csm/elements.hpp"

namespace tamrel::draping::detail {

namespace {

constexpr double pi = 3.14159265358979323846;

std::unique_ptr<csm::LayeredShell> shell_of(unsigned int label, std::size_t n_nodes) {
  switch (n_nodes) {
    case 3: return std::make_unique<csm::LayeredShell3N>(label);
    case 4: return std::make_unique<csm::LayeredShell4N>(label);
    case 6: return std::make_unique<csm::LayeredShell6N>(label);
    case 8: return std::make_unique<csm::LayeredShell8N>(label);
    default:
      throw DrapingFailure("element " + std::to_string(label) + " has " + std::to_string(n_nodes) +
                           " nodes; 3, 4, 6 or 8 are draped");
  }
}

std::string degenerate(unsigned int label) { return "element " + std::to_string(label) + " is degenerate"; }


/// The closest point of the triangle a, b, c to p.
Vector3 closest_on_triangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0.0 && d2 <= 0.0) return a;
  const Vector3 bp = p - b;
  const double d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0.0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + d1 / (d1 - d3) * ab;
  const Vector3 cp = p - c;
  const double d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0.0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + d2 / (d2 - d6) * ac;
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) return b + (d4 - d3) / ((d4 - d3) + (d5 - d6)) * (c - b);
  const double denominator = 1.0 / (va + vb + vc);
  return a + ab * (vb * denominator) + ac * (vc * denominator);
}

/// Undirected edges between points, gathered by their lower end point (a
/// counting sort): `count` every edge, `place`, `add` them in the order
/// their uses should keep, then `each` visits every edge's uses, edges by
/// lower then upper end point.
class EdgeBuckets {
 public:
  struct Use {
    std::uint32_t high, payload;
  };
  explicit EdgeBuckets(std::size_t n_points) : start_(n_points + 2, 0) {}
  void count(std::uint32_t a, std::uint32_t b) { ++start_[std::min(a, b) + 2]; }
  void place() {
    for (std::size_t p = 2; p < start_.size(); ++p) start_[p] += start_[p - 1];
    uses_.resize(start_.back());
  }
  void add(std::uint32_t a, std::uint32_t b, std::uint32_t payload) {
    uses_[start_[std::min(a, b) + 1]++] = {std::max(a, b), payload};
  }
  /// `visit(low, high, first, last)` for the uses [first, last) of each edge.
  template <class Visit>
  void each(Visit visit) {
    for (std::size_t p = 0; p + 2 < start_.size(); ++p) {
      // A bucket holds a handful of uses: insertion sort by the upper end
      // keeps the order they were added in within an edge.
      Use* first = uses_.data() + start_[p];
      Use* last = uses_.data() + start_[p + 1];
      for (Use* x = first + 1; x < last; ++x)
        for (Use* y = x; y > first && (y - 1)->high > y->high; --y) std::swap(*(y - 1), *y);
      for (Use* i = first; i < last;) {
        Use* j = i;
        while (j < last && j->high == i->high) ++j;
        visit(static_cast<std::uint32_t>(p), i->high, static_cast<const Use*>(i), static_cast<const Use*>(j));
        i = j;
      }
    }
  }

 private:
  std::vector<std::uint32_t> start_;
  std::vector<Use> uses_;
};

}  // namespace

Surface::Surface(const io::DrapingInputData& input) {
  // Points in ascending label order, as the node map holds them: a label's
  // point is found by bisection.
  // Room for the quadrilaterals' centres and the skirt's points too (at
  // most two per boundary edge, and an element has at most four): moving
  // the points later would touch them twice, and room never used costs
  // address space only.
  const std::size_t room = input.nodes.size() + 9 * input.elements.size();
  points.reserve(room);
  point_labels.reserve(room);
  for (const auto& [label, x] : input.nodes) {
    points.push_back(x);
    point_labels.push_back(label);
  }
  const std::size_t n_nodes = points.size();
  // Labels mostly run 1..n: then a table finds a label's point, else bisection.
  std::vector<std::uint32_t> point_at;
  if (n_nodes && point_labels[n_nodes - 1] <= 4 * n_nodes + 1024) {
    point_at.assign(static_cast<std::size_t>(point_labels[n_nodes - 1]) + 1, std::numeric_limits<std::uint32_t>::max());
    for (std::size_t k = 0; k < n_nodes; ++k) point_at[point_labels[k]] = static_cast<std::uint32_t>(k);
  }
  auto point_of = [&](unsigned int label) {
    if (!point_at.empty()) {
      if (label >= point_at.size() || point_at[label] == std::numeric_limits<std::uint32_t>::max())
        throw std::out_of_range("map::at");
      return static_cast<std::size_t>(point_at[label]);
    }
    const auto it = std::lower_bound(point_labels.begin(), point_labels.begin() + static_cast<std::ptrdiff_t>(n_nodes), label);
    if (it == point_labels.begin() + static_cast<std::ptrdiff_t>(n_nodes) || *it != label)
      throw std::out_of_range("map::at");
    return static_cast<std::size_t>(it - point_labels.begin());
  };
  // One element of each node count gives centres and normals: they depend
  // on the coordinates only.
  std::unique_ptr<csm::LayeredShell> shells[9];
  // Facets and neighbours are counted in 32 bits.
  if (input.nodes.size() + 2 * input.elements.size() > 0x7fffffffu / 8) {
    std::ostringstream reason;
    reason << "the mesh of " << input.elements.size() << " elements is too large to drape";
    throw DrapingFailure(reason.str());
  }
  std::vector<std::uint32_t> corner_points;
  corner_points.reserve(4 * input.elements.size());
  double edge_sum = 0.0;
  std::size_t edge_count = 0;
  elements.reserve(input.elements.size());
  for (const auto& [label, node_labels] : input.elements) {
    std::unique_ptr<csm::LayeredShell>& shell = shells[std::min<std::size_t>(node_labels.size(), 8)];
    if (!shell || node_labels.size() > 8) shell = shell_of(label, node_labels.size());
    std::size_t at[8];
    for (std::size_t k = 0; k < node_labels.size(); ++k) at[k] = point_of(node_labels[k]);
    SurfaceElement e;
    e.label = label;
    const std::size_t n_corners = node_labels.size() == 3 || node_labels.size() == 6 ? 3 : 4;
    e.n_corners = n_corners;
    Vector3 corner_x[4];
    Vector3 sum = Vector3::Zero();
    for (std::size_t k = 0; k < n_corners; ++k) {
      e.corners[k] = node_labels[k];
      corner_x[k] = points[at[k]];
      sum += corner_x[k];
    }
    // The element class's centre: the mean of the corners.
    e.centre = sum / static_cast<double>(n_corners);
    const Vector3 normal = shell->normal(csm::NodeCoordinates(corner_x, n_corners));
    if (!normal.allFinite() || normal.norm() < 1e-300 || !e.centre.allFinite()) throw DrapingFailure(degenerate(label));
    e.normal = normal.normalized();
    for (std::size_t k = 0; k < n_corners; ++k) {
      const unsigned int a = e.corners[k], b = e.corners[(k + 1) % n_corners];
      if (a == b) throw DrapingFailure(degenerate(label));
      edge_sum += (points[at[k]] - points[at[(k + 1) % n_corners]]).norm();
      ++edge_count;
      corner_points.push_back(static_cast<std::uint32_t>(at[k]));
    }
    elements.push_back(e);
  }
  average_edge = edge_count ? edge_sum / static_cast<double>(edge_count) : 0.0;
  // Corner edges and the elements using them, for the sharing checks and
  // the elements' neighbours (at most one across each corner edge); the
  // corner edges of two uses join their facets below (uses: 4 element + k).
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& joined = joined_;
  {
    EdgeBuckets edges(n_nodes);
    for (std::size_t index = 0, next = 0; index < elements.size(); next += elements[index++].n_corners)
      for (std::size_t k = 0; k < elements[index].n_corners; ++k)
        edges.count(corner_points[next + k], corner_points[next + (k + 1) % elements[index].n_corners]);
    edges.place();
    for (std::size_t index = 0, next = 0; index < elements.size(); next += elements[index++].n_corners)
      for (std::size_t k = 0; k < elements[index].n_corners; ++k)
        edges.add(corner_points[next + k], corner_points[next + (k + 1) % elements[index].n_corners],
                  static_cast<std::uint32_t>(4 * index + k));
    n_neighbours_.assign(elements.size(), 0);
    neighbours_.assign(4 * elements.size(), 0);
    edges.each([&](std::uint32_t low, std::uint32_t high, const EdgeBuckets::Use* first, const EdgeBuckets::Use* last) {
      if (last - first > 2) {
        std::ostringstream reason;
        reason << "the edge between nodes " << point_labels[low] << " and " << point_labels[high] << " is shared by "
               << last - first << " elements";
        throw DrapingFailure(reason.str());
      }
      if (last - first == 1) boundary_edges.push_back({low, high});
      if (last - first == 2) joined.push_back({first[0].payload, first[1].payload});
      if (last - first == 2 && first[0].payload / 4 != first[1].payload / 4) {
        auto join = [&](std::uint32_t e, std::uint32_t other) {
          std::uint32_t* list = neighbours_.data() + 4 * e;
          const std::uint8_t n = n_neighbours_[e];
          if (std::find(list, list + n, other) != list + n) return;
          // Kept ascending by insertion: at most four entries.
          std::uint8_t at = n;
          for (; at > 0 && list[at - 1] > other; --at) list[at] = list[at - 1];
          list[at] = other;
          ++n_neighbours_[e];
        };
        join(first[0].payload / 4, first[1].payload / 4);
        join(first[1].payload / 4, first[0].payload / 4);
      }
    });
  }

  // Facets in the input's corner order; `orient` turns them later. Room
  // for the skirt too: moving the facets later would cost more than the room.
  min_height = std::numeric_limits<double>::infinity();
  facets.reserve(4 * elements.size() + 4 * boundary_edges.size());
  std::size_t next_corner = 0;
  for (std::size_t index = 0; index < elements.size(); ++index) {
    SurfaceElement& e = elements[index];
    const std::uint32_t* c = corner_points.data() + next_corner;
    next_corner += e.n_corners;
    e.first_facet = facets.size();
    auto add = [&](std::size_t a, std::size_t b, std::size_t d) {
      Facet f{{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(d)},
              {-1, -1, -1}, Vector3::Zero(), static_cast<std::uint32_t>(index)};
      const Vector3 cross = (points[b] - points[a]).cross(points[d] - points[a]);
      // One root for the longest side: the root is monotone, so the root of
      // the largest square is the largest root.
      const double longest = std::sqrt(std::max({(points[b] - points[a]).squaredNorm(),
                                                 (points[d] - points[b]).squaredNorm(),
                                                 (points[a] - points[d]).squaredNorm()}));
      const double twice_area = cross.norm();
      if (!(twice_area > 1e-12 * longest * longest)) throw DrapingFailure(degenerate(e.label));
      f.normal = cross / twice_area;
      area += 0.5 * twice_area;
      min_height = std::min(min_height, twice_area / longest);
      facets.push_back(f);
    };
    if (e.n_corners == 3) {
      add(c[0], c[1], c[2]);
    } else {
      // A quadrilateral becomes four triangles about its centre: a diagonal
      // split would break the mesh's symmetry.
      const std::size_t m = points.size();
      points.push_back(0.25 * (points[c[0]] + points[c[1]] + points[c[2]] + points[c[3]]));
      point_labels.push_back(0);
      for (std::size_t k = 0; k < 4; ++k) add(m, c[k], c[(k + 1) % 4]);
      // Facet k runs centre -> corner k -> corner k + 1: it meets facet
      // k - 1 on the edge to corner k, unless that corner recurs (then the
      // edge has four facets and joins none).
      for (std::size_t k = 0; k < 4; ++k) {
        if (std::count(c, c + 4, c[k]) != 1) continue;
        const std::size_t here = e.first_facet + k, before = e.first_facet + (k + 3) % 4;
        facets[here].neighbour[0] = static_cast<std::int32_t>(before);
        facets[before].neighbour[2] = static_cast<std::int32_t>(here);
      }
    }
    e.n_facets = facets.size() - e.first_facet;
  }
  // Corner edge k of an element is side k of a triangle's facet, side 1 of
  // a quadrilateral's facet k: an edge of two uses joins them, as `link`
  // would.
  auto side_of = [&](std::uint32_t use) {
    const SurfaceElement& e = elements[use / 4];
    const std::size_t k = use % 4;
    return e.n_corners == 3 ? std::make_pair(e.first_facet, k) : std::make_pair(e.first_facet + k, std::size_t{1});
  };
  for (const auto& [x, y] : joined) {
    const auto [fx, kx] = side_of(x);
    const auto [fy, ky] = side_of(y);
    facets[fx].neighbour[kx] = static_cast<std::int32_t>(fy);
    facets[fy].neighbour[ky] = static_cast<std::int32_t>(fx);
  }
  mesh_facets = facets.size();
}

void Surface::link(std::size_t first) {
  // The two facets of an edge meet; an edge of one facet or of three or
  // more links none. Facets before `first` are linked already: only their
  // open edges can meet a new facet.
  frames_.clear();
  // The open sides (3 f + k), found in one pass over the facets.
  std::vector<std::uint32_t> open;
  for (std::size_t f = 0; f < first; ++f)
    for (int k = 0; k < 3; ++k)
      if (facets[f].neighbour[k] < 0) open.push_back(static_cast<std::uint32_t>(3 * f + static_cast<std::size_t>(k)));
  for (std::size_t side = 3 * first; side < 3 * facets.size(); ++side) open.push_back(static_cast<std::uint32_t>(side));
  auto ends = [&](std::uint32_t side) {
    const Facet& f = facets[side / 3];
    return std::make_pair(f.v[side % 3], f.v[(side % 3 + 1) % 3]);
  };
  EdgeBuckets edges(points.size());
  for (const std::uint32_t side : open) {
    const auto [a, b] = ends(side);
    edges.count(a, b);
  }
  edges.place();
  for (const std::uint32_t side : open) {
    facets[side / 3].neighbour[side % 3] = -1;
    const auto [a, b] = ends(side);
    edges.add(a, b, side);
  }
  edges.each([&](std::uint32_t, std::uint32_t, const EdgeBuckets::Use* first_use, const EdgeBuckets::Use* last_use) {
    if (last_use - first_use != 2) return;
    const std::uint32_t x = first_use[0].payload, y = first_use[1].payload;
    facets[x / 3].neighbour[x % 3] = static_cast<std::int32_t>(y / 3);
    facets[y / 3].neighbour[y % 3] = static_cast<std::int32_t>(x / 3);
  });
}

void Surface::add_skirt(double width) {
  // The boundary edges, each with its outward normal in its facet's plane.
  struct Edge {
    std::size_t a, b, facet;
    Vector3 out;
  };
  std::vector<Edge> edges;
  std::map<std::size_t, std::vector<std::size_t>> at;
  for (std::size_t f = 0; f < mesh_facets; ++f)
    for (int k = 0; k < 3; ++k)
      if (facets[f].neighbour[k] < 0) {
        const std::size_t a = facets[f].v[k], b = facets[f].v[(k + 1) % 3];
        at[a].push_back(edges.size());
        at[b].push_back(edges.size());
        edges.push_back({a, b, f, (points[b] - points[a]).cross(facets[f].normal).normalized()});
      }
  // One skirt point per boundary node with two boundary edges, mitred (at most twice the width).
  std::map<std::size_t, std::size_t> outer;
  for (const auto& [node, uses] : at) {
    if (uses.size() != 2) continue;
    const Vector3 m1 = edges[uses[0]].out, m2 = edges[uses[1]].out;
    const Vector3 e = m1 + m2;
    if (!(e.norm() > 1e-9)) continue;
    const Vector3 unit = e.normalized();
    const double miter = 1.0 / std::max(unit.dot(m1), 0.5);
    outer[node] = points.size();
    points.push_back(points[node] + width * miter * unit);
    point_labels.push_back(0);
  }
  const std::size_t first_skirt = facets.size();
  facets.reserve(facets.size() + 4 * edges.size());
  points.reserve(points.size() + 2 * edges.size());
  for (const Edge& edge : edges) {
    const auto oa = outer.find(edge.a), ob = outer.find(edge.b);
    if (oa == outer.end() || ob == outer.end()) continue;
    // The band b, a, a', b' runs the boundary edge the other way round.
    const std::size_t loop[4] = {edge.b, edge.a, oa->second, ob->second};
    const Vector3 centre = 0.25 * (points[loop[0]] + points[loop[1]] + points[loop[2]] + points[loop[3]]);
    bool sound = true;
    for (int k = 0; k < 4; ++k) {
      const Vector3 cross = (points[loop[k]] - centre).cross(points[loop[(k + 1) % 4]] - centre);
      if (!(cross.norm() > 1e-12 * width * width) || cross.dot(facets[edge.facet].normal) <= 0.0) sound = false;
    }
    if (!sound) continue;
    const std::size_t m = points.size();
    points.push_back(centre);
    point_labels.push_back(0);
    for (int k = 0; k < 4; ++k) {
      Facet f{{static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(loop[k]),
               static_cast<std::uint32_t>(loop[(k + 1) % 4])},
              {-1, -1, -1}, Vector3::Zero(), facets[edge.facet].element, true};
      f.normal = (points[loop[k]] - points[m]).cross(points[loop[(k + 1) % 4]] - points[m]).normalized();
      facets.push_back(f);
    }
  }
  link(first_skirt);
}

void Surface::orient(std::size_t seed_facet, const Vector3& normal) {
  // Neighbours share a corner edge; they agree when they run it in opposite senses.
  auto runs = [&](std::size_t e, unsigned int a, unsigned int b) {
    const SurfaceElement& x = elements[e];
    for (std::size_t k = 0; k < x.n_corners; ++k)
      if (x.corners[k] == a && x.corners[(k + 1) % x.n_corners] == b) return true;
    return false;
  };
  const std::size_t seed = facets[seed_facet].element;
  std::vector<int> sense(elements.size(), 0);
  sense[seed] = elements[seed].normal.dot(normal) < 0.0 ? -1 : 1;
  // Where every shared corner edge agrees with every other on which
  // neighbours turn (an orientable mesh), the turns are the same along any
  // path from the seed: they are gathered from the shared edges as the
  // surface listed them, by joining elements into sets with each one's
  // turn against its set's root, without the breadth-first walk's jumps
  // across the mesh. Only a mesh where they disagree (a Moebius band)
  // needs the breadth-first order, which decides there.
  if (orient_in_order(seed, sense)) {
    finish_orient(sense);
    return;
  }
  // Breadth first; each element enters the queue once.
  std::vector<std::size_t> queue;
  queue.reserve(elements.size());
  queue.push_back(seed);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t e = queue[head];
    const SurfaceElement& x = elements[e];
    // The neighbours not yet turned, each by the first corner edge of e it
    // shares, enter the queue by that edge, then in neighbour order.
    struct Turned {
      std::size_t edge, other;
      int sense;
    };
    Turned turned[4];
    std::size_t n_turned = 0;
    for (std::size_t n = 0; n < n_neighbours_[e]; ++n) {
      const std::size_t other = neighbours_[4 * e + n];
      if (sense[other]) continue;
      for (std::size_t k = 0; k < x.n_corners; ++k) {
        const unsigned int a = x.corners[k], b = x.corners[(k + 1) % x.n_corners];
        const bool same = runs(other, a, b);
        if (!same && !runs(other, b, a)) continue;
        Turned t{k, other, same ? -sense[e] : sense[e]};
        std::size_t at = n_turned++;
        for (; at > 0 && turned[at - 1].edge > t.edge; --at) turned[at] = turned[at - 1];
        turned[at] = t;
        break;
      }
    }
    for (std::size_t t = 0; t < n_turned; ++t) {
      sense[turned[t].other] = turned[t].sense;
      queue.push_back(turned[t].other);
    }
  }
  finish_orient(sense);
}

bool Surface::orient_in_order(std::size_t seed, std::vector<int>& sense) const {
  const std::size_t n = elements.size();
  // Each element's parent in its set, and whether it turns against it.
  std::vector<std::uint32_t> parent(n);
  std::vector<std::uint8_t> flip(n, 0);
  for (std::size_t e = 0; e < n; ++e) parent[e] = static_cast<std::uint32_t>(e);
  // The root of e's set and whether e turns against it, the path to it
  // shortened on the way.
  auto find = [&](std::uint32_t e) {
    std::uint32_t root = e;
    std::uint8_t turn = 0;
    while (parent[root] != root) {
      turn ^= flip[root];
      root = parent[root];
    }
    for (std::uint8_t left = turn; parent[e] != root;) {
      const std::uint32_t next = parent[e];
      const std::uint8_t own = flip[e];
      parent[e] = root;
      flip[e] = left;
      left ^= own;
      e = next;
    }
    return std::make_pair(root, turn);
  };
  // Every corner edge of two elements, by its two uses (4 element + k, the
  // edge from corner k): they run it the same way, and so turn against
  // each other, when they start it at the same corner.
  for (const auto& [x, y] : joined_) {
    const std::uint32_t a = x / 4, b = y / 4;
    if (a == b) continue;
    const bool same = elements[a].corners[x % 4] == elements[b].corners[y % 4];
    const auto [ra, ta] = find(a);
    const auto [rb, tb] = find(b);
    const std::uint8_t turn = static_cast<std::uint8_t>(ta ^ tb ^ (same ? 1 : 0));
    if (ra == rb) {
      if (turn) return false;
      continue;
    }
    parent[rb] = ra;
    flip[rb] = turn;
  }
  const auto [root, seed_turn] = find(static_cast<std::uint32_t>(seed));
  const int at_seed = sense[seed];
  for (std::size_t e = 0; e < n; ++e) {
    const auto [r, turn] = find(static_cast<std::uint32_t>(e));
    if (r == root) sense[e] = turn == seed_turn ? at_seed : -at_seed;
  }
  return true;
}

void Surface::finish_orient(const std::vector<int>& sense) {
  std::size_t apart = 0;
  unsigned int lowest = 0;
  for (std::size_t e = 0; e < elements.size(); ++e)
    if (!sense[e] && !apart++) lowest = elements[e].label;
  if (apart) {
    std::ostringstream reason;
    reason << apart << " elements share no edge with the seed element's part of the mesh (the lowest: element "
           << lowest << ")";
    throw DrapingFailure(reason.str());
  }
  frames_.clear();
  for (std::size_t e = 0; e < elements.size(); ++e) {
    SurfaceElement& element = elements[e];
    element.flipped = sense[e] < 0;
    if (element.flipped) element.normal = -element.normal;
    if (!element.flipped) continue;
    for (std::size_t f = element.first_facet; f < element.first_facet + element.n_facets; ++f) {
      Facet& facet = facets[f];
      std::swap(facet.v[1], facet.v[2]);
      // Edge k ran v[k] -> v[k+1]; with v[1] and v[2] swapped, old edge 0 is new edge 2, old 2 new 0.
      std::swap(facet.neighbour[0], facet.neighbour[2]);
      facet.normal = -facet.normal;
    }
  }
}

std::pair<std::size_t, Vector3> Surface::closest_point(const Vector3& p) const {
  std::size_t best = 0;
  Vector3 best_point = Vector3::Zero();
  double best_distance = std::numeric_limits<double>::infinity();
  const double p_size = p.cwiseAbs().maxCoeff();
  for (std::size_t f = 0; f < mesh_facets; ++f) {
    // No point of a facet lies nearer than its plane: a facet whose plane
    // is farther than the best so far, by far more than the rounding of
    // either distance, is passed over.
    const Vector3& a = points[facets[f].v[0]];
    const double plane = std::abs((p - a).dot(facets[f].normal)) - 1e-9 * (p_size + a.cwiseAbs().maxCoeff());
    if (plane > 0.0 && plane * plane > best_distance * (1.0 + 1e-9)) continue;
    const Vector3 q = closest_on_triangle(p, points[facets[f].v[0]], points[facets[f].v[1]], points[facets[f].v[2]]);
    const double d = (q - p).squaredNorm();
    if (d < best_distance) {
      best_distance = d;
      best = f;
      best_point = q;
    }
  }
  return {best, best_point};
}

long Surface::vertex_at(std::size_t facet, const Vector3& point) const {
  // Every walk starts here: one root for the longest side (the root of the
  // largest square), and a root of a distance only near a vertex, where it
  // decides.
  const Facet& f = facets[facet];
  double longest2 = 0.0;
  for (int k = 0; k < 3; ++k) longest2 = std::max(longest2, (points[f.v[(k + 1) % 3]] - points[f.v[k]]).squaredNorm());
  const double reach = 1e-10 * std::sqrt(longest2);
  const double near2 = 4.0 * reach * reach;
  for (int k = 0; k < 3; ++k) {
    const double d2 = (point - points[f.v[k]]).squaredNorm();
    if ((d2 <= near2 || near2 < std::numeric_limits<double>::min()) && std::sqrt(d2) <= reach)
      return static_cast<long>(f.v[k]);
  }
  return -1;
}

Surface::Fan Surface::fan(std::size_t vertex, std::size_t facet) const {
  auto local = [&](std::size_t f) {
    int i = 0;
    while (i < 3 && facets[f].v[i] != vertex) ++i;
    return i;
  };
  // Back clockwise to the boundary, when the vertex lies on it.
  std::size_t start = facet;
  bool closed = false;
  for (std::size_t guard = 0; guard <= facets.size(); ++guard) {
    const int i = local(start);
    if (i == 3) return {};
    const long previous = facets[start].neighbour[i];
    if (previous < 0) break;
    if (local(static_cast<std::size_t>(previous)) == 3) return {};
    start = static_cast<std::size_t>(previous);
    if (start == facet) {
      closed = true;
      break;
    }
  }
  Fan fan;
  fan.closed = closed;
  std::size_t current = start;
  for (std::size_t guard = 0; guard <= facets.size(); ++guard) {
    const Facet& f = facets[current];
    const int i = local(current);
    const Vector3 a = points[f.v[(i + 1) % 3]] - points[vertex], b = points[f.v[(i + 2) % 3]] - points[vertex];
    fan.facets.push_back(current);
    fan.angles.push_back(std::atan2(a.cross(b).norm(), a.dot(b)));
    fan.total += fan.angles.back();
    const long next = f.neighbour[(i + 2) % 3];
    if (next < 0) return closed ? Fan{} : fan;
    // The next facet must run the shared edge the other way, or the fan is not oriented.
    const Facet& g = facets[static_cast<std::size_t>(next)];
    const int j = local(static_cast<std::size_t>(next));
    if (j == 3 || g.v[(j + 1) % 3] != f.v[(i + 2) % 3]) return {};
    current = static_cast<std::size_t>(next);
    if (current == start) return closed ? fan : Fan{};
  }
  return {};
}

double Surface::fan_angle(const Fan& fan, std::size_t vertex, std::size_t facet, const Vector3& direction) const {
  // Angles are cumulative counter-clockwise from the first ray of the first facet.
  double before = 0.0;
  for (std::size_t k = 0; k < fan.facets.size(); ++k) {
    if (fan.facets[k] == facet) {
      const Facet& f = facets[facet];
      int i = 0;
      while (f.v[i] != vertex) ++i;
      const Vector3 ray = points[f.v[(i + 1) % 3]] - points[vertex];
      return before + std::atan2(ray.cross(direction).dot(f.normal), ray.dot(direction));
    }
    before += fan.angles[k];
  }
  return 0.0;
}

std::pair<std::size_t, Vector3> Surface::fan_direction(const Fan& fan, std::size_t vertex, double angle) const {
  double a = angle;
  if (fan.closed) {
    a = std::fmod(angle, fan.total);
    if (a < 0.0) a += fan.total;
  } else {
    a = std::clamp(a, 0.0, fan.total);
  }
  std::size_t k = 0;
  double before = 0.0;
  while (k + 1 < fan.facets.size() && a >= before + fan.angles[k]) before += fan.angles[k++];
  const Facet& f = facets[fan.facets[k]];
  int i = 0;
  while (f.v[i] != vertex) ++i;
  const Vector3 ray = (points[f.v[(i + 1) % 3]] - points[vertex]).normalized();
  const double phi = a - before;
  return {fan.facets[k], (std::cos(phi) * ray + std::sin(phi) * f.normal.cross(ray)).normalized()};
}

std::size_t Surface::max_steps(double length) const {
  const double steps = 64.0 + 8.0 * length / min_height;
  const double cap = 64.0 + 4.0 * static_cast<double>(facets.size());
  return static_cast<std::size_t>(std::min(steps, cap));
}

WalkEnd Surface::walk(std::size_t facet, const Vector3& point, const Vector3& direction, double length,
                      double start_off, WalkTrace* trace, long start_vertex) const {
  ++n_walks;
  WalkEnd w;
  w.facet = facet;
  w.point = point;
  w.direction = direction;
  w.off_length = start_off;
  w.arrived = true;
  double left = length;
  long skip_vertex = -1;
  std::pair<std::size_t, std::size_t> skip_edge{points.size(), points.size()};
  // Leaving the skirt: the walk goes on in the plane, marked beyond.
  auto go_off = [&](const Vector3& from) {
    w.point = from + left * w.direction;
    w.off_length = std::numeric_limits<double>::infinity();
    w.beyond = true;
    return w;
  };
  // A walk leaving a mesh vertex takes the facet its direction points into.
  if (const long v = start_vertex == unknown_vertex ? vertex_at(facet, point) : start_vertex; v >= 0) {
    const Fan f = fan(static_cast<std::size_t>(v), facet);
    const double at = f.facets.empty() ? 0.0 : fan_angle(f, static_cast<std::size_t>(v), facet, direction);
    if (!f.facets.empty() && (f.closed || (at >= -1e-12 && at <= f.total + 1e-12))) {
      const auto [next, d] = fan_direction(f, static_cast<std::size_t>(v), at);
      w.facet = next;
      w.direction = d;
      w.point = points[static_cast<std::size_t>(v)];
      skip_vertex = v;
    }
  }
  // A point of facet `f`'s plane laid flat, from where the walk is at
  // `along` on its way, heading `d` there.
  auto flat = [&](const Vector3& x, const Vector3& at, double along, const Vector3& d, const Vector3& n) {
    const Vector3 r = x - at;
    return Eigen::Vector2d(along + r.dot(d), r.dot(n.cross(d)));
  };
  if (trace) {
    trace->n_edges = 0;
    trace->usable = skip_vertex < 0 && !facets[w.facet].skirt;
    if (trace->usable)
      for (int k = 0; k < 3; ++k)
        trace->start_corner[k] = flat(points[facets[w.facet].v[k]], w.point, 0.0, w.direction, facets[w.facet].normal);
  }
  const std::size_t bound = max_steps(length);
  for (std::size_t step = 0; step < bound; ++step) {
    ++n_walk_steps;
    const Facet& f = facets[w.facet];
    FacetFrame& frame = frame_of(w.facet);
    const Vector3& d = w.direction;
    double best = std::numeric_limits<double>::infinity();
    int exit = -1;
    for (int k = 0; k < 3; ++k) {
      const std::size_t ia = f.v[k], ib = f.v[(k + 1) % 3];
      if (static_cast<long>(ia) == skip_vertex || static_cast<long>(ib) == skip_vertex) continue;
      if (std::make_pair(std::min(ia, ib), std::max(ia, ib)) == skip_edge) continue;
      const Vector3& outward = frame.outward[k];
      const double rate = d.dot(outward);
      if (rate <= 1e-15) continue;
      const double tau = std::max(0.0, (points[ia] - w.point).dot(outward)) / rate;
      if (tau < best) {
        best = tau;
        exit = k;
      }
    }
    if (exit < 0 || best >= left) {
      if (f.skirt) w.off_length += left;
      w.point += left * d;
      if (trace && trace->usable)
        for (int k = 0; k < 3; ++k) trace->end_corner[k] = flat(points[f.v[k]], w.point, length, d, f.normal);
      return w;
    }
    const Vector3 q = w.point + best * d;
    if (f.skirt) w.off_length += best;
    left -= best;
    const std::size_t ia = f.v[exit], ib = f.v[(exit + 1) % 3];
    const Vector3 edge = points[ib] - points[ia];
    long vertex = -1;
    const double along = (q - points[ia]).dot(edge) / edge.squaredNorm();
    if (along < 1e-10) vertex = static_cast<long>(ia);
    if (along > 1.0 - 1e-10) vertex = static_cast<long>(ib);
    if (trace && trace->usable) {
      if (vertex >= 0 || trace->n_edges == WalkTrace::max_edges || f.neighbour[exit] < 0 ||
          facets[static_cast<std::size_t>(f.neighbour[exit])].skirt) {
        trace->usable = false;
      } else {
        const double at = length - left;
        trace->edge[trace->n_edges][0] = flat(points[ia], q, at, d, f.normal);
        trace->edge[trace->n_edges][1] = flat(points[ib], q, at, d, f.normal);
        ++trace->n_edges;
      }
    }
    if (vertex >= 0) {
      // A path meeting a mesh vertex leaves it with equal angles on both
      // sides; at a boundary vertex it goes straight on, if it stays on the mesh.
      const std::size_t v = static_cast<std::size_t>(vertex);
      const Fan fn = fan(v, w.facet);
      if (fn.facets.empty()) return go_off(q);
      const double back = fan_angle(fn, v, w.facet, -d);
      const double leave = back + (fn.closed ? 0.5 * fn.total : pi);
      if (!fn.closed && !(leave >= -1e-12 && leave <= fn.total + 1e-12)) return go_off(q);
      const auto [next, out] = fan_direction(fn, v, leave);
      w.facet = next;
      w.direction = out;
      w.point = points[v];
      skip_vertex = vertex;
      skip_edge = {points.size(), points.size()};
      continue;
    }
    const long neighbour = f.neighbour[exit];
    if (neighbour < 0) return go_off(q);
    const Facet& g = facets[static_cast<std::size_t>(neighbour)];
    if (!(frame.turned & (1u << exit))) {
      // The rotation about the edge laying this facet's plane onto the next one's.
      const Vector3 axis = edge.normalized();
      const double angle = std::atan2(f.normal.cross(g.normal).dot(axis), f.normal.dot(g.normal));
      frame.turn[exit] = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
      frame.turned |= 1u << exit;
    }
    Vector3 next = frame.turn[exit] * d;
    next -= next.dot(g.normal) * g.normal;
    w.direction = next.normalized();
    w.facet = static_cast<std::size_t>(neighbour);
    w.point = q;
    skip_vertex = -1;
    skip_edge = {std::min(ia, ib), std::max(ia, ib)};
  }
  w.arrived = false;
  if (trace) trace->usable = false;
  return w;
}

bool WalkTrace::holds(const Eigen::Vector2d& end) const {
  if (!usable) return false;
  auto cross = [](const Eigen::Vector2d& a, const Eigen::Vector2d& b) { return a.x() * b.y() - a.y() * b.x(); };
  // Inside a triangle by a margin relative to its size: the walk's own
  // vertex test is 1e-10 of an edge, so this one never disagrees with it.
  auto inside = [&](const Eigen::Vector2d (&c)[3], const Eigen::Vector2d& x) {
    const double area = cross(c[1] - c[0], c[2] - c[0]);
    if (!(area > 0.0)) return false;
    for (int k = 0; k < 3; ++k)
      if (!(cross(c[(k + 1) % 3] - c[k], x - c[k]) > 1e-8 * area)) return false;
    return true;
  };
  const double length2 = end.squaredNorm();
  if (!(length2 > 0.0) || !inside(start_corner, Eigen::Vector2d::Zero()) || !inside(end_corner, end)) return false;
  double previous = 0.0;
  for (std::size_t k = 0; k < n_edges; ++k) {
    const Eigen::Vector2d& a = edge[k][0];
    const Eigen::Vector2d& b = edge[k][1];
    const double sa = cross(end, a), sb = cross(end, b);
    if (!(sa * sb < 0.0)) return false;
    const double lambda = sa / (sa - sb);
    if (!(lambda > 1e-8 && lambda < 1.0 - 1e-8)) return false;
    const double t = (a + lambda * (b - a)).dot(end) / length2;
    if (!(t > previous && t < 1.0)) return false;
    previous = t;
  }
  return true;
}

Surface::FacetFrame& Surface::frame_of(std::size_t facet) const {
  if (frames_.empty()) frames_.resize(n_frames);
  FacetFrame& frame = frames_[facet % n_frames];
  if (frame.facet == facet) return frame;
  const Facet& f = facets[facet];
  frame.facet = facet;
  frame.turned = 0;
  for (int k = 0; k < 3; ++k)
    frame.outward[k] = (points[f.v[(k + 1) % 3]] - points[f.v[k]]).cross(f.normal).normalized();
  return frame;
}

std::optional<Vector3> circles_meet(const Vector3& P, const Vector3& Q, const Vector3& n, double h,
                                    const Vector3& side) {
  const Vector3 M = 0.5 * (P + Q);
  const double c = 0.5 * (Q - P).norm();
  if (!(c < h)) return std::nullopt;
  Vector3 away = n.cross(Q - P).normalized();
  if (away.dot(side) < 0.0) away = -away;
  return M + std::sqrt(h * h - c * c) * away;
}

Matrix3 frame(const Vector3& d, const Vector3& n) {
  Matrix3 m;
  m.col(0) = d;
  m.col(1) = n;
  m.col(2) = d.cross(n);
  return m;
}

}  // namespace tamrel::draping::detail
