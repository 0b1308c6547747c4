// Line, nearest-point and coverage queries over a set of faces, through an
// axis-aligned box tree over the faces' boxes: the kernel's exact answers,
// asked only of the faces whose boxes the query reaches.
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp_Face.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_IntCS.hxx>
#include <Geom_Line.hxx>
#include <Geom_Surface.hxx>
#include <IntCurvesFace_Intersector.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <Precision.hxx>
#include <ShapeAnalysis_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Lin.hxx>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "occ.hpp"

namespace orvo_occ::detail {

namespace {

constexpr std::uint32_t leaf_size = 4;

gp_Pnt pnt(const Point& p) { return gp_Pnt(p[0], p[1], p[2]); }
Point point(const gp_Pnt& p) { return Point(p.X(), p.Y(), p.Z()); }

/// The largest tolerance of the face and its edges and vertices: the
/// kernel's own measure of how far apart two reports of one point may lie.
double face_tolerance(const TopoDS_Face& face) {
  double tol = BRep_Tool::Tolerance(face);
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next())
    tol = std::max(tol, BRep_Tool::Tolerance(TopoDS::Edge(e.Current())));
  for (TopExp_Explorer v(face, TopAbs_VERTEX); v.More(); v.Next())
    tol = std::max(tol, BRep_Tool::Tolerance(TopoDS::Vertex(v.Current())));
  return tol;
}

/// A unit direction, or false for a zero or non-finite one (which `gp_Dir`
/// would throw on).
bool unit_direction(const orvo::straight3D& line, Point& d) {
  const double length = line.direction().norm();
  if (!(length > 0.0) || !std::isfinite(length) || !line.point().allFinite()) return false;
  d = line.direction() / length;
  return true;
}

/// Slab test of the line p + t d, t in [t0, t1] (all of it by default),
/// against the box; `inv` holds 1 / d.
bool line_meets_box(const Point& p, const Point& inv, const Point& lo, const Point& hi,
                    double t0 = -std::numeric_limits<double>::infinity(),
                    double t1 = std::numeric_limits<double>::infinity()) {
  double tmin = t0;
  double tmax = t1;
  for (int k = 0; k < 3; ++k) {
    if (std::isinf(inv[k])) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    double t0 = (lo[k] - p[k]) * inv[k];
    double t1 = (hi[k] - p[k]) * inv[k];
    if (t0 > t1) std::swap(t0, t1);
    tmin = std::max(tmin, t0);
    tmax = std::min(tmax, t1);
    if (tmin > tmax) return false;
  }
  return true;
}

double box_distance(const Point& p, const Point& lo, const Point& hi) {
  const Point below = (lo - p).cwiseMax(0.0);
  const Point above = (p - hi).cwiseMax(0.0);
  return (below + above).norm();
}

std::uint32_t build_node(FaceSet& set, const std::vector<Point>& centres, std::uint32_t first, std::uint32_t count) {
  FaceSet::Node node;
  node.lo = Point::Constant(std::numeric_limits<double>::infinity());
  node.hi = Point::Constant(-std::numeric_limits<double>::infinity());
  Point clo = node.lo, chi = node.hi;
  for (std::uint32_t i = first; i < first + count; ++i) {
    const std::uint32_t f = set.order[i];
    node.lo = node.lo.cwiseMin(set.lo[f]);
    node.hi = node.hi.cwiseMax(set.hi[f]);
    clo = clo.cwiseMin(centres[f]);
    chi = chi.cwiseMax(centres[f]);
  }
  const std::uint32_t at = static_cast<std::uint32_t>(set.nodes.size());
  set.nodes.push_back(node);
  if (count <= leaf_size) {
    set.nodes[at].first = first;
    set.nodes[at].count = count;
    return at;
  }
  int axis = 0;
  const Point extent = chi - clo;
  if (extent[1] > extent[axis]) axis = 1;
  if (extent[2] > extent[axis]) axis = 2;
  const std::uint32_t mid = first + count / 2;
  std::nth_element(set.order.begin() + first, set.order.begin() + mid, set.order.begin() + first + count,
                   [&](std::uint32_t a, std::uint32_t b) { return centres[a][axis] < centres[b][axis]; });
  const std::uint32_t left = build_node(set, centres, first, mid - first);
  const std::uint32_t right = build_node(set, centres, mid, first + count - mid);
  set.nodes[at].left = left;
  set.nodes[at].right = right;
  set.nodes[at].count = 0;
  return at;
}

struct Hit {
  double t;
  double tolerance;
};

/// Sorted, merged within max(precision, tolerances of the two faces): the
/// points on the line.
std::vector<double> merge(std::vector<Hit> hits, double precision) {
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });
  std::vector<double> kept;
  double last_tolerance = 0.0;
  for (const Hit& h : hits) {
    const double tolerance =
        std::max({precision, h.tolerance, last_tolerance, 1e-12 * std::max(1.0, std::abs(h.t))});
    if (!kept.empty() && h.t - kept.back() <= tolerance) continue;
    kept.push_back(h.t);
    last_tolerance = h.tolerance;
  }
  return kept;
}

/// The line queries of one call: one intersector per face, made when the
/// line first reaches the face's box (an intersector keeps its results, so
/// none is shared between calls).
class LineQuery {
public:
  LineQuery(const FaceSet& set, Search search) : set_(set), search_(search) {
    if (search_ == Search::tree)
      intersectors_.resize(set.faces.size());
    else if (!set.faces.empty())
      whole_.Load(set.all, Precision::Confusion());
  }

  /// Parameters of the points where the line meets the faces, merged.
  std::vector<double> parameters(const orvo::straight3D& line, double precision, Point& d) {
    std::vector<Hit> hits;
    if (!unit_direction(line, d) || set_.faces.empty()) return {};
    const gp_Lin lin(pnt(line.point()), gp_Dir(d[0], d[1], d[2]));
    const double inf = Precision::Infinite();
    if (search_ == Search::all_faces) {
      whole_.Perform(lin, -inf, inf);
      if (!whole_.IsDone()) return {};
      for (int i = 1; i <= whole_.NbPnt(); ++i) hits.push_back({whole_.WParameter(i), face_tolerance(whole_.Face(i))});
      return merge(std::move(hits), precision);
    }
    const Point inv(1.0 / d[0], 1.0 / d[1], 1.0 / d[2]);
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
      const FaceSet::Node& node = set_.nodes[stack.back()];
      stack.pop_back();
      if (!line_meets_box(line.point(), inv, node.lo, node.hi)) continue;
      if (node.count == 0) {
        stack.push_back(node.left);
        stack.push_back(node.right);
        continue;
      }
      for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
        const std::uint32_t f = set_.order[k];
        if (!line_meets_box(line.point(), inv, set_.lo[f], set_.hi[f])) continue;
        auto& inter = intersectors_[f];
        if (!inter) inter = std::make_unique<IntCurvesFace_Intersector>(set_.faces[f], set_.tolerances[f]);
        inter->Perform(lin, -inf, inf);
        if (!inter->IsDone()) continue;
        for (int i = 1; i <= inter->NbPnt(); ++i) hits.push_back({inter->WParameter(i), set_.tolerances[f]});
      }
    }
    return merge(std::move(hits), precision);
  }

private:
  const FaceSet& set_;
  Search search_;
  std::vector<std::unique_ptr<IntCurvesFace_Intersector>> intersectors_;
  IntCurvesFace_ShapeIntersector whole_;
};

/// Distance from `p` to the closed face, with the nearest point.
double face_distance(const TopoDS_Face& face, const gp_Pnt& p, gp_Pnt* nearest = nullptr) {
  BRepExtrema_DistShapeShape dss(BRepBuilderAPI_MakeVertex(p).Vertex(), face);
  if (!dss.IsDone() || dss.NbSolution() == 0) return std::numeric_limits<double>::infinity();
  if (nearest != nullptr) *nearest = dss.PointOnShape2(1);
  return dss.Value();
}

/// The face's unit normal at a point on it, outward as the face is oriented.
Point normal_at(const TopoDS_Face& face, const gp_Pnt& on, const gp_Pnt& from) {
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  ShapeAnalysis_Surface analysis(surface);
  const gp_Pnt2d uv = analysis.ValueOfUV(on, Precision::Confusion());
  BRepGProp_Face props(face);
  gp_Pnt p;
  gp_Vec n;
  props.Normal(uv.X(), uv.Y(), p, n);
  if (n.Magnitude() > 0.0) return Point(n.X(), n.Y(), n.Z()).normalized();
  // A degenerate point (a cone's apex): the direction towards the query point.
  const Point away = point(from) - point(on);
  return away.norm() > 0.0 ? away.normalized() : Point(0, 0, 1);
}

struct Nearest {
  int face = -1;
  double distance = std::numeric_limits<double>::infinity();
  gp_Pnt point;
};

Nearest nearest_face(const FaceSet& set, const Point& x, Search search) {
  Nearest best;
  const gp_Pnt p = pnt(x);
  const auto consider = [&](std::uint32_t f) {
    gp_Pnt on;
    const double d = face_distance(set.faces[f], p, &on);
    // Equal distances go to the first face in order.
    if (!std::isfinite(d)) return;
    const double tie = 1e-12 * (1.0 + std::abs(best.distance));
    if (best.face < 0 || d < best.distance - tie ||
        (std::abs(d - best.distance) <= tie && static_cast<int>(f) < best.face)) {
      best.face = static_cast<int>(f);
      best.distance = d;
      best.point = on;
    }
  };
  if (set.faces.empty()) return best;
  if (search == Search::all_faces) {
    for (std::uint32_t f = 0; f < set.faces.size(); ++f) consider(f);
    return best;
  }
  // Nearest boxes first; a box farther than the best distance holds nothing nearer.
  std::vector<std::pair<double, std::uint32_t>> heap{{box_distance(x, set.nodes[0].lo, set.nodes[0].hi), 0}};
  const auto later = [](const auto& a, const auto& b) { return a.first > b.first; };
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const auto [bound, at] = heap.back();
    heap.pop_back();
    if (best.face >= 0 && bound > best.distance + 1e-12 * (1.0 + best.distance)) break;
    const FaceSet::Node& node = set.nodes[at];
    if (node.count == 0) {
      for (const std::uint32_t child : {node.left, node.right}) {
        heap.push_back({box_distance(x, set.nodes[child].lo, set.nodes[child].hi), child});
        std::push_heap(heap.begin(), heap.end(), later);
      }
      continue;
    }
    for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
      const std::uint32_t f = set.order[k];
      if (best.face < 0 || box_distance(x, set.lo[f], set.hi[f]) <= best.distance + 1e-12 * (1.0 + best.distance))
        consider(f);
    }
  }
  return best;
}

/// Whether the face covers `x` along the unit direction `d`: a root of the
/// line x - s d on the face's surface with -neg <= s <= pos whose foot lies
/// within `in_plane` (plus the face's tolerance) of the closed face.
bool covers(const TopoDS_Face& face, double tolerance, const Point& x, const Point& d, double in_plane, double neg,
            double pos) {
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  if (surface.IsNull()) return false;
  const Handle(Geom_Line) line = new Geom_Line(pnt(x), gp_Dir(d[0], d[1], d[2]));
  GeomAPI_IntCS roots(line, surface);
  if (!roots.IsDone()) return false;
  for (int i = 1; i <= roots.NbPoints(); ++i) {
    double u = 0, v = 0, w = 0;
    roots.Parameters(i, u, v, w);
    const double s = -w;
    if (!(-neg <= s && s <= pos)) continue;
    if (face_distance(face, roots.Point(i)) <= in_plane + tolerance) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<const FaceSet> FaceSet::make(std::vector<TopoDS_Face> faces) {
  auto set = std::make_shared<FaceSet>();
  set->faces = std::move(faces);
  const std::size_t n = set->faces.size();
  BRep_Builder builder;
  builder.MakeCompound(set->all);
  std::vector<Point> centres(n);
  set->tolerances.resize(n);
  set->lo.resize(n);
  set->hi.resize(n);
  set->order.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const TopoDS_Face& face = set->faces[i];
    builder.Add(set->all, face);
    set->tolerances[i] = face_tolerance(face);
    Bnd_Box box;
    BRepBndLib::Add(face, box, false);
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    if (!box.IsVoid()) box.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    // Room for the tolerance and a hair, so a line grazing a box face is still tested.
    const double pad = 2.0 * set->tolerances[i] + 1e-9 * std::max(1.0, std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]));
    set->lo[i] = Point(lo[0], lo[1], lo[2]).array() - pad;
    set->hi[i] = Point(hi[0], hi[1], hi[2]).array() + pad;
    centres[i] = 0.5 * (set->lo[i] + set->hi[i]);
    set->order[i] = static_cast<std::uint32_t>(i);
  }
  if (n > 0) {
    set->nodes.reserve(2 * n / leaf_size + 2);
    build_node(*set, centres, 0, static_cast<std::uint32_t>(n));
  }
  return set;
}

std::vector<std::vector<Point>> FaceSet::intersect(const std::vector<orvo::straight3D>& lines, double precision,
                                                   Search search) const {
  std::vector<std::vector<Point>> out(lines.size());
  LineQuery query(*this, search);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Point d;
    for (const double t : query.parameters(lines[i], precision, d)) out[i].push_back(lines[i].point() + t * d);
  }
  return out;
}

std::vector<double> FaceSet::thickness_sampling(const std::vector<orvo::straight3D>& lines, double precision,
                                                Search search) const {
  std::vector<double> out;
  out.reserve(lines.size());
  LineQuery query(*this, search);
  for (const auto& line : lines) {
    Point d;
    const auto ts = query.parameters(line, precision, d);
    out.push_back(ts.size() < 2 ? 0.0 : ts.back() - ts.front());
  }
  return out;
}

std::vector<NearestPoint> FaceSet::nearest(const std::vector<Point>& points, Search search) const {
  std::vector<NearestPoint> out(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!points[i].allFinite()) continue;
    const Nearest n = nearest_face(*this, points[i], search);
    if (n.face < 0) continue;
    out[i].found = true;
    out[i].point = point(n.point);
    out[i].normal = normal_at(faces[static_cast<std::size_t>(n.face)], n.point, pnt(points[i]));
  }
  return out;
}

std::vector<bool> FaceSet::coverage(const std::vector<Point>& points, double in_plane, double neg, double pos,
                                    const Point& normal) const {
  std::vector<bool> covered(points.size(), false);
  const double normal_length = normal.norm();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& x = points[i];
    if (!x.allFinite()) continue;
    if (normal_length > 0.0 && std::isfinite(normal_length)) {
      // Only a face whose box, widened by `in_plane`, meets the stretch
      // x - s d with -neg <= s <= pos can hold a foot near enough.
      const Point d = normal / normal_length;
      const Point inv(1.0 / d[0], 1.0 / d[1], 1.0 / d[2]);
      const double reach = std::max(0.0, in_plane);
      for (std::size_t f = 0; f < faces.size() && !covered[i]; ++f) {
        if (!(pos >= -neg)) break;
        const Point wide_lo = lo[f].array() - reach, wide_hi = hi[f].array() + reach;
        if (!line_meets_box(x, inv, wide_lo, wide_hi, -pos, neg)) continue;
        covered[i] = covers(faces[f], tolerances[f], x, d, in_plane, neg, pos);
      }
      continue;
    }
    const Nearest n = nearest_face(*this, x, Search::tree);
    if (n.face < 0) continue;
    const auto f = static_cast<std::size_t>(n.face);
    const Point d = normal_at(faces[f], n.point, pnt(x));
    covered[i] = covers(faces[f], tolerances[f], x, d, in_plane, neg, pos);
  }
  return covered;
}

}  // namespace orvo_occ::detail
