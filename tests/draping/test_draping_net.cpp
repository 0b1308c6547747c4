// The pin-jointed net of the draping stand-in: developable surfaces, the
// hemisphere, coefficients, locking and refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Geometry>

#include "net.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tamrel/draping/drape.hpp"
#include "tamrel/io/draping_input.hpp"

namespace {

using orvo::linalg::Vector3;
namespace io = tamrel::io;
namespace dd = tamrel::draping::detail;
constexpr double pi = 3.14159265358979323846;

struct Mesh {
  io::DrapingNodeMap nodes;
  io::DrapingElementMap elements;
};

struct Settings {
  Vector3 seed = Vector3::Zero(), direction = Vector3::UnitX(), normal = Vector3::UnitZ();
  double h = 0.5;
  std::vector<double> k{1.0, 0.0, 0.0};
};

std::string text_of(const Mesh& m, const Settings& s) {
  return io::get_draping_input_data("Ply", "P.1", "Fabric", "F.1", s.k, s.seed, s.direction, s.normal,
                                    Vector3::UnitX(), s.h, m.nodes, m.elements, "");
}

dd::NetResult net_of(const Mesh& m, const Settings& s) { return dd::drape_net(io::read_draping_input_data(text_of(m, s))); }

/// The text from the result block on: what the solver computed.
std::string results_of(const std::string& text) { return text.substr(text.find("ResultBlock")); }

/// An na x nb grid of quadrilaterals through `place(a, b)` for a in
/// [0, na], b in [0, nb]; node (a, b) labelled b (na + 1) + a + 1.
/// `nodes_per_element` 3 splits each quadrilateral in two triangles, 8 adds
/// mid-side nodes on the chords.
Mesh grid(int na, int nb, const std::function<Vector3(double, double)>& place, int nodes_per_element = 4) {
  Mesh m;
  auto label = [&](int a, int b) { return static_cast<unsigned>(b * (na + 1) + a + 1); };
  for (int b = 0; b <= nb; ++b)
    for (int a = 0; a <= na; ++a) m.nodes[label(a, b)] = place(a, b);
  unsigned next = 1, mid = static_cast<unsigned>((na + 1) * (nb + 1)) + 1;
  for (int b = 0; b < nb; ++b)
    for (int a = 0; a < na; ++a) {
      const unsigned c[4] = {label(a, b), label(a + 1, b), label(a + 1, b + 1), label(a, b + 1)};
      if (nodes_per_element == 3) {
        m.elements[next++] = {c[0], c[1], c[2]};
        m.elements[next++] = {c[0], c[2], c[3]};
      } else if (nodes_per_element == 8) {
        std::vector<unsigned> e(c, c + 4);
        for (int k = 0; k < 4; ++k) {
          m.nodes[mid] = 0.5 * (m.nodes[c[k]] + m.nodes[c[(k + 1) % 4]]);
          e.push_back(mid++);
        }
        m.elements[next++] = e;
      } else {
        m.elements[next++] = {c[0], c[1], c[2], c[3]};
      }
    }
  return m;
}

/// A faceted cylinder patch of radius R about the y axis: 8 facets over 120
/// degrees, 6 rows of 0.5.
constexpr double R = 2.0;
Mesh cylinder(int nodes_per_element) {
  return grid(8, 6, [](double a, double b) {
    const double theta = (a - 4.0) * pi / 24.0;
    return Vector3(R * std::sin(theta), 0.5 * b, R * std::cos(theta));
  }, nodes_per_element);
}

TEST(DrapingNet, DevelopableSurfacesGiveTheExactLattice) {
  const Mesh plate = grid(6, 5, [](double a, double b) { return Vector3(0.5 * a, 0.4 * b, 0.0); });
  for (const int nodes_per_element : {3, 4, 8})
    for (const double ply : {0.0, 30.0, 45.0, 90.0})
      for (const bool curved : {false, true}) {
        SCOPED_TRACE(testing::Message() << nodes_per_element << " nodes, ply " << ply << (curved ? ", cylinder" : ", plate"));
        const Mesh m = curved ? cylinder(nodes_per_element) : plate;
        Settings s;
        const double a = ply * pi / 180.0;
        // Off-centre seed; on the cylinder in the facet at theta in [15, 22.5] degrees.
        const double seed_theta = 18.0 * pi / 180.0;
        s.seed = curved ? Vector3(R * std::sin(seed_theta), 1.1, R * std::cos(seed_theta)) : Vector3(1.1, 0.7, 0.0);
        s.normal = curved ? Vector3(std::sin(seed_theta), 0.0, std::cos(seed_theta)) : Vector3::UnitZ();
        // The ply's direction in the seed facet (theta 15 to 22.5 degrees): a
        // from the y axis towards the hoop.
        const double facet_theta = 18.75 * pi / 180.0;
        const Vector3 hoop_at_seed = curved ? Vector3(std::cos(facet_theta), 0.0, -std::sin(facet_theta)) : Vector3::UnitX();
        s.direction = std::cos(a) * Vector3::UnitY() + std::sin(a) * hoop_at_seed;
        s.h = 0.3;
        const dd::NetResult r = net_of(m, s);
        EXPECT_EQ(r.unreached, 0u);
        for (const auto& e : r.elements) {
          if (!e.reached) {
            ADD_FAILURE() << "element " << e.label << " not reached";
            continue;
          }
          EXPECT_NEAR(e.shear, 0.0, 1e-9) << e.label;
          EXPECT_NEAR(e.rel_thickness, 1.0, 1e-9) << e.label;
          // The lattice direction in the element's facet: hoop = unit chord of the facet.
          Vector3 hoop = Vector3::UnitX();
          if (curved) {
            hoop = Vector3::UnitY().cross(e.normal).normalized();
            if (hoop.x() < 0.0) hoop = -hoop;
          }
          const Vector3 expected = std::cos(a) * Vector3::UnitY() + std::sin(a) * hoop;
          EXPECT_NEAR((e.fibre - expected).norm(), 0.0, 1e-9) << e.label;
          EXPECT_NEAR((e.transverse - e.normal.cross(expected)).norm(), 0.0, 1e-9) << e.label;
        }
        // The flat wrap is the development: its sides are the boundary edges.
        io::DrapingInputData input = io::read_draping_input_data(text_of(m, s));
        ASSERT_FALSE(r.flat_wrap.empty());
        for (std::size_t k = 0; k < r.flat_wrap.size(); ++k) {
          const auto& p = r.flat_wrap[k];
          const auto& q = r.flat_wrap[(k + 1) % r.flat_wrap.size()];
          EXPECT_NEAR(std::hypot(p.u - q.u, p.v - q.v), (input.nodes.at(p.node) - input.nodes.at(q.node)).norm(), 1e-9)
              << p.node << "-" << q.node;
        }
        // Every valid coefficient triple drapes a developable surface alike.
        if (nodes_per_element == 4) {
          std::string classic = text_of(m, s);
          const std::string expected_text = results_of(tamrel::draping::drape(classic).second);
          for (const std::vector<double>& k : {std::vector<double>{2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 1, 0},
                                              {0.2, 0.3, 0.5}}) {
            Settings other = s;
            other.k = k;
            std::string input_text = text_of(m, other);
            const auto [ok, text] = tamrel::draping::drape(input_text);
            ASSERT_TRUE(ok);
            EXPECT_EQ(results_of(text), expected_text) << k[0] << ", " << k[1] << ", " << k[2];
          }
        }
      }
}

/// A hemisphere of radius 1 from the pole: an n x n square grid (n odd,
/// so element centres lie on the planes x = 0 and y = 0) mapped onto the
/// unit disc and from there onto the sphere, polar angle proportional to
/// the radius in the disc. Symmetric under quarter turns and the mirrors x
/// -> -x, y -> -y; `cap` is the polar angle of the rim.
Mesh dome(int n, double cap = pi / 2) {
  return grid(n, n, [&](double a, double b) {
    const double x = 2.0 * a / n - 1.0, y = 2.0 * b / n - 1.0;
    const double dx = x * std::sqrt(1.0 - 0.5 * y * y), dy = y * std::sqrt(1.0 - 0.5 * x * x);
    const double rho = std::hypot(dx, dy);
    const double phi = rho * cap;
    if (rho == 0.0) return Vector3(0.0, 0.0, 1.0);
    return Vector3(std::sin(phi) * dx / rho, std::sin(phi) * dy / rho, std::cos(phi));
  });
}

Settings pole(double h) {
  Settings s;
  s.seed = Vector3(0.0, 0.0, 1.0);
  s.direction = Vector3::UnitX();
  s.normal = Vector3::UnitZ();
  s.h = h;
  return s;
}

/// The element whose centre is `p`, or -1.
long element_at(const dd::NetResult& r, const std::vector<Vector3>& centres, const Vector3& p) {
  for (std::size_t e = 0; e < r.elements.size(); ++e)
    if ((centres[e] - p).norm() < 1e-9) return static_cast<long>(e);
  return -1;
}

std::vector<Vector3> centres_of(const Mesh& m) {
  std::vector<Vector3> out;
  for (const auto& [label, nodes] : m.elements) {
    Vector3 c = Vector3::Zero();
    for (const unsigned n : nodes) c += m.nodes.at(n);
    out.push_back(c / static_cast<double>(nodes.size()));
  }
  return out;
}

double largest_shear(const dd::NetResult& r) {
  double out = 0.0;
  for (const auto& e : r.elements) out = std::max(out, std::abs(e.shear));
  return out * 180.0 / pi;
}

TEST(DrapingNet, HemisphereFromThePole) {
  const int n = 15;
  const Mesh m = dome(n);
  const dd::NetResult r = net_of(m, pole(1.0 / 20.0));
  const auto centres = centres_of(m);
  ASSERT_EQ(r.unreached, 0u);
  // Symmetry, to 1e-9 (paths cross hundreds of facets; rounding stays far below).
  struct Map {
    const char* name;
    std::function<Vector3(const Vector3&)> image;
    bool mirror;
  };
  const std::vector<Map> maps = {{"quarter turn", [](const Vector3& p) { return Vector3(-p.y(), p.x(), p.z()); }, false},
                                 {"x mirror", [](const Vector3& p) { return Vector3(-p.x(), p.y(), p.z()); }, true},
                                 {"y mirror", [](const Vector3& p) { return Vector3(p.x(), -p.y(), p.z()); }, true}};
  for (const Map& map : maps) {
    SCOPED_TRACE(map.name);
    for (std::size_t e = 0; e < r.elements.size(); ++e) {
      const long image = element_at(r, centres, map.image(centres[e]));
      ASSERT_GE(image, 0);
      const auto& a = r.elements[e];
      const auto& b = r.elements[static_cast<std::size_t>(image)];
      EXPECT_NEAR(std::abs(a.shear), std::abs(b.shear), 1e-9) << a.label << " " << b.label;
      EXPECT_NEAR(a.rel_thickness, b.rel_thickness, 1e-9) << a.label << " " << b.label;
      if (map.mirror && std::abs(a.shear) > 1e-6) {
        EXPECT_NEAR(a.shear, -b.shear, 1e-9) << a.label << " " << b.label;
      }
    }
  }
  double largest = 0.0;
  std::size_t where = 0;
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    const auto& el = r.elements[e];
    // Elements centred on a generator path are not sheared.
    if (std::abs(centres[e].x()) < 1e-12 || std::abs(centres[e].y()) < 1e-12) {
      EXPECT_NEAR(el.shear, 0.0, 1e-9) << el.label;
    }
    // Classic net: areal mass kept by the shear alone.
    EXPECT_NEAR(el.rel_thickness, 1.0 / el.fibre.cross(el.transverse).norm(), 1e-12) << el.label;
    if (std::abs(el.shear) > largest) {
      largest = std::abs(el.shear);
      where = e;
    }
  }
  // Along the 45 degree meridian the shear rises outward.
  double previous = -1.0;
  for (int a = n / 2; a < n; ++a) {
    const long e = element_at(r, centres, centres[static_cast<std::size_t>(a * n + a)]);
    ASSERT_GE(e, 0);
    const double shear = std::abs(r.elements[static_cast<std::size_t>(e)].shear);
    EXPECT_GT(shear, previous) << a;
    previous = shear;
  }
  // The largest shear lies on a rim element within one element of a 45 degree meridian.
  const int row = static_cast<int>(where) / n, column = static_cast<int>(where) % n;
  const bool rim = row == 0 || row == n - 1 || column == 0 || column == n - 1;
  const bool diagonal = std::abs(row - column) <= 1 || std::abs(row + column - (n - 1)) <= 1;
  EXPECT_TRUE(rim && diagonal) << "element " << r.elements[where].label << " at " << row << ", " << column;
  std::cout << "hemisphere: largest |shear| " << largest * 180.0 / pi << " deg on element "
            << r.elements[where].label << "\n";
}

/// The surface a net of `m` and `s` was built on, as `drape_net` builds it.
dd::Surface surface_of(const Mesh& m, const Settings& s, const dd::NetResult& r) {
  dd::Surface surface(io::read_draping_input_data(text_of(m, s)));
  surface.orient(r.nodes.front().facet, s.normal);
  surface.add_skirt(dd::NetLimits{}.skirt_cells * s.h);
  return surface;
}

TEST(DrapingNet, ClassicNodesLieWhereTheirEdgesEnd) {
  // Each net edge of a classic net, walked from either end along its
  // direction there for h, ends on the node at its other end: the nodes
  // found without walking included. A wrongly unfolded node misses by far
  // more than the walks' rounding.
  struct Case {
    const char* name;
    Mesh mesh;
    Settings settings;
  };
  Settings saddle_settings;
  saddle_settings.seed = Vector3(0.1, 0.05, 0.0);
  saddle_settings.direction = Vector3(1.0, 0.3, 0.0);
  saddle_settings.h = 0.09;
  const std::vector<Case> cases = {
      {"hemisphere", dome(15), pole(1.0 / 20.0)},
      {"locking cap", dome(21, 0.75 * pi), pole(1.0 / 10.0)},
      {"saddle", grid(20, 20, [](double a, double b) {
         const double x = a / 10.0 - 1.0, y = b / 10.0 - 1.0;
         return Vector3(x, y, 0.3 * (x * x - y * y));
       }), saddle_settings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dd::NetResult r = net_of(c.mesh, c.settings);
    const dd::Surface surface = surface_of(c.mesh, c.settings, r);
    std::map<std::pair<int, int>, const dd::NetNode*> at;
    for (const auto& n : r.nodes) at[{n.i, n.j}] = &n;
    const int steps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    std::size_t edges = 0;
    double worst = 0.0;
    for (const auto& n : r.nodes)
      for (int k = 0; k < 4; ++k) {
        const auto other = at.find({n.i + steps[k][0], n.j + steps[k][1]});
        if (n.length[k] <= 0.0 || other == at.end()) continue;
        const dd::WalkEnd end = surface.walk(n.facet, n.position, n.direction[k], c.settings.h);
        ASSERT_TRUE(end.arrived);
        worst = std::max(worst, (end.point - other->second->position).norm() / c.settings.h);
        ++edges;
      }
    EXPECT_GT(edges, 2 * r.cells.size());
    // The classic node's own bound, with room for the walks' rounding.
    EXPECT_LT(worst, 1e-9);
  }
}

TEST(DrapingNet, WalkTracesHoldForTheSameFacetsOnly) {
  // On the hemisphere a path's end depends on the facets it crosses, so a
  // trace that held for a path crossing others would give a wrong end.
  // Paths turned from a recorded walk, a fan of them: every one the trace
  // accepts ends, when walked, where the recorded end turned about the
  // unfolded start does; those turned far enough to leave by other edges
  // are refused.
  const Mesh m = dome(15);
  const Settings s = pole(1.0 / 20.0);
  const dd::NetResult r = net_of(m, s);
  const dd::Surface surface = surface_of(m, s, r);
  const auto [facet, start] = surface.closest_point(Vector3(0.23, 0.11, 0.97));
  const Vector3 n = surface.facets[facet].normal;
  const Vector3 d = (Vector3(1.0, 0.2, 0.0) - Vector3(1.0, 0.2, 0.0).dot(n) * n).normalized();
  const double length = 0.6;
  dd::WalkTrace trace;
  const dd::WalkEnd end = surface.walk(facet, start, d, length, 0.0, &trace);
  ASSERT_TRUE(end.arrived);
  ASSERT_TRUE(trace.usable);
  EXPECT_GE(trace.n_edges, 4u);
  const Vector3 ne = surface.facets[end.facet].normal;
  const Vector3 origin = end.point - length * end.direction;
  std::size_t held = 0, refused = 0;
  for (int k = -200; k <= 200; ++k) {
    const double turn = 0.002 * k;
    SCOPED_TRACE(turn);
    if (!trace.holds(length * Eigen::Vector2d(std::cos(turn), std::sin(turn)))) {
      ++refused;
      continue;
    }
    ++held;
    const dd::WalkEnd walked = surface.walk(facet, start, std::cos(turn) * d + std::sin(turn) * n.cross(d), length);
    EXPECT_EQ(walked.facet, end.facet);
    const Vector3 unfolded =
        origin + length * (std::cos(turn) * end.direction + std::sin(turn) * ne.cross(end.direction));
    EXPECT_NEAR((walked.point - unfolded).norm(), 0.0, 1e-13);
  }
  EXPECT_TRUE(trace.holds(length * Eigen::Vector2d(1.0, 0.0)));
  EXPECT_GT(held, 0u);
  EXPECT_GT(refused, 0u);
}

TEST(DrapingNet, WalksToldTheirStartVertexEndAsWalksFindingIt) {
  // The net tells a walk the mesh vertex its start lies on, found once per
  // node; a walk told a wrong one would leave the vertex the wrong way or
  // treat a vertex as a facet's inside. From every node of two nets (the
  // seed on the mesh node at the pole, and off it), along each of its
  // edges: the same end, to the bit.
  const Mesh m = dome(16);
  Settings off = pole(1.0 / 20.0);
  off.seed = Vector3(0.31, -0.17, 0.93);
  std::size_t on_vertex = 0, walks = 0;
  for (const Settings& s : {pole(1.0 / 20.0), off}) {
    const dd::NetResult r = net_of(m, s);
    const dd::Surface surface = surface_of(m, s, r);
    for (const auto& n : r.nodes) {
      const long vertex = surface.vertex_at(n.facet, n.position);
      on_vertex += vertex >= 0;
      for (int k = 0; k < 4; ++k) {
        if (n.length[k] <= 0.0) continue;
        const dd::WalkEnd found = surface.walk(n.facet, n.position, n.direction[k], s.h);
        const dd::WalkEnd told = surface.walk(n.facet, n.position, n.direction[k], s.h, 0.0, nullptr, vertex);
        ++walks;
        ASSERT_EQ(told.facet, found.facet);
        ASSERT_EQ(told.arrived, found.arrived);
        ASSERT_EQ(0, std::memcmp(told.point.data(), found.point.data(), sizeof(double) * 3));
        ASSERT_EQ(0, std::memcmp(told.direction.data(), found.direction.data(), sizeof(double) * 3));
      }
    }
  }
  EXPECT_GT(on_vertex, 0u);
  EXPECT_GT(walks, 4 * on_vertex);
}

TEST(DrapingNet, ConvergesWithTheMeshSize) {
  const Mesh m = dome(31);
  const double coarse = largest_shear(net_of(m, pole(1.0 / 20.0)));
  const double fine = largest_shear(net_of(m, pole(1.0 / 40.0)));
  std::cout << "largest |shear|: h = R/20 " << coarse << " deg, h = R/40 " << fine << " deg\n";
  EXPECT_NEAR(coarse, fine, 1.0);
}

/// The mean |shear| over the elements, in degrees.
double mean_shear(const dd::NetResult& r) {
  double sum = 0.0;
  for (const auto& e : r.elements) sum += std::abs(e.shear);
  return sum / static_cast<double>(r.elements.size()) * 180.0 / pi;
}

/// The mean turn, in degrees, of the weft lines where they cross the warp
/// generator (+u): each is set by one cell, from the same generator nodes
/// whatever the coefficients.
double generator_turn(const dd::NetResult& r) {
  double sum = 0.0;
  int count = 0;
  for (const auto& n : r.nodes)
    if (n.j == 0 && n.i > 0 && n.off == 0.0 && n.length[1] > 0.0 && n.length[3] > 0.0) {
      sum += std::acos(std::clamp(-n.direction[1].dot(n.direction[3]), -1.0, 1.0));
      ++count;
    }
  return sum / count * 180.0 / pi;
}

TEST(DrapingNet, CoefficientsDoWhatTheySay) {
  const Mesh m = dome(15);
  auto with = [&](std::vector<double> k) {
    Settings s = pole(1.0 / 10.0);
    s.k = k;
    return net_of(m, s);
  };
  // Shear: k1 lets the fibres stretch to hold the cells square.
  const double s0 = mean_shear(with({1, 0, 0})), s1 = mean_shear(with({1, 0.1, 0})),
               s2 = mean_shear(with({1, 1, 0}));
  EXPECT_GT(s0, s1);
  EXPECT_GT(s1, s2);
  // Line turns: k2 lets them stretch to keep the lines straight.
  const double t0 = generator_turn(with({1, 0, 0})), t2 = generator_turn(with({1, 0, 1}));
  EXPECT_GT(t0, t2);
  std::cout << "mean |shear| for k1 = 0, 0.1, 1: " << s0 << ", " << s1 << ", " << s2
            << " deg; mean weft turn on the warp generator for k2 = 0, 1: " << t0 << ", " << t2 << " deg\n";
  // Only ratios matter.
  Settings a = pole(1.0 / 10.0), b = a;
  a.k = {1, 0.5, 0.25};
  b.k = {2, 1, 0.5};
  std::string ta = text_of(m, a), tb = text_of(m, b);
  EXPECT_EQ(results_of(tamrel::draping::drape(ta).second), results_of(tamrel::draping::drape(tb).second));
  // Stretching changes the thickness: r is no longer 1 / cos(shear) alone.
  const auto stretched = with({1, 1, 0});
  bool differs = false;
  for (const auto& e : stretched.elements)
    differs |= std::abs(e.rel_thickness * std::cos(e.shear) - 1.0) > 1e-6;
  EXPECT_TRUE(differs);
}

TEST(DrapingNet, LockedCellsLeaveTheirElementsToTheFallback) {
  const Mesh m = dome(21, 0.75 * pi);
  Settings s = pole(1.0 / 10.0);
  orvo::log::CaptureSink sink;
  std::string input = text_of(m, s);
  const auto [ok, text] = tamrel::draping::drape(input);
  ASSERT_TRUE(ok);
  const dd::NetResult r = net_of(m, s);
  EXPECT_GT(r.locked_cells, 0u);
  ASSERT_GT(r.unreached, 0u);
  const std::string warning = "Draping Ply: " + std::to_string(r.unreached) + " of " +
                              std::to_string(r.elements.size()) +
                              " elements lie outside the draping net (boundary or locked cells); they keep the "
                              "nearest draped element's directions and relative thickness 1.";
  EXPECT_TRUE(sink.contains(orvo::log::warning, warning)) << warning;
  const auto centres = centres_of(m);
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    const auto& el = r.elements[e];
    if (el.reached) continue;
    EXPECT_EQ(el.rel_thickness, 1.0);
    // The nearest reached element by centre gives the directions.
    std::size_t nearest = 0;
    double best = 1e300;
    for (std::size_t o = 0; o < r.elements.size(); ++o)
      if (r.elements[o].reached && (centres[o] - centres[e]).norm() < best * (1.0 - 1e-9)) {
        best = (centres[o] - centres[e]).norm();
        nearest = o;
      }
    const Vector3 f = r.elements[nearest].fibre;
    EXPECT_NEAR((el.fibre - (f - f.dot(el.normal) * el.normal).normalized()).norm(), 0.0, 1e-9) << el.label;
  }
  // Every element below the locking is draped: the pole's neighbourhood is reached.
  EXPECT_TRUE(r.elements[static_cast<std::size_t>(element_at(r, centres, centres[10 * 21 + 10]))].reached);
}

TEST(DrapingNet, BadInputIsRefused) {
  const Mesh plate = grid(2, 1, [](double a, double b) { return Vector3(a, b, 0.0); });
  Settings s;
  s.seed = Vector3(0.1, 0.1, 0.0);
  auto with = [&](const std::function<void(Mesh&, Settings&)>& change) {
    Mesh m = plate;
    Settings t = s;
    change(m, t);
    return text_of(m, t);
  };
  std::string non_finite = text_of(plate, s);
  non_finite.replace(non_finite.find("MeshSize, 0.5"), 13, "MeshSize, inf");
  struct Row {
    std::string input, reason;
  };
  const std::vector<Row> rows = {
      {with([](Mesh&, Settings& t) { t.seed = Vector3(0.5, 0.5, 3.0); }),
       "the seed point [0.5, 0.5, 3] lies 3 from the draped surface"},
      {with([](Mesh&, Settings& t) { t.h = 0.0; }), "the mesh size 0 is not positive"},
      {with([](Mesh&, Settings& t) { t.h = -1.0; }), "the mesh size -1 is not positive"},
      {with([](Mesh&, Settings& t) { t.h = 1e-5; }), "the mesh size 1e-05 needs about 20000000000 cells, more than 4e+06"},
      {non_finite, "line 10 (\"MeshSize, inf\"): \"inf\" is not a finite number"},
      {with([](Mesh& m, Settings&) {
         m.nodes[20] = Vector3(5, 0, 0), m.nodes[21] = Vector3(6, 0, 0), m.nodes[22] = Vector3(6, 1, 0);
         m.elements[7] = {20, 21, 22};
         m.elements[8] = {22, 21, 20};
       }),
       "2 elements share no edge with the seed element's part of the mesh (the lowest: element 7)"},
      {with([](Mesh& m, Settings&) {
         m.nodes[20] = Vector3(1, 0.5, 1);
         m.elements[3] = {2, 5, 20};
       }),
       "the edge between nodes 2 and 5 is shared by 3 elements"},
      {with([](Mesh&, Settings& t) { t.k = {1, -1, 0}; }), "the draping coefficients (1, -1, 0) are not valid"},
      {with([](Mesh&, Settings& t) { t.k = {0, 0, 0}; }), "the draping coefficients (0, 0, 0) are not valid"},
      {with([](Mesh&, Settings& t) { t.k = {1, 0}; }), "the draping coefficients (1, 0) are not valid"},
      {with([](Mesh& m, Settings&) { m.elements[2] = {2, 3, 3, 2}; }), "element 2 is degenerate"},
      {with([](Mesh& m, Settings&) { m.elements[2] = {2, 3, 6, 5, 1}; }), "element 2 has 5 nodes; 3, 4, 6 or 8 are draped"},
      {with([](Mesh&, Settings& t) { t.direction = Vector3(0, 0, 1); }),
       "the draping direction has no component in the seed element's plane"},
      {with([](Mesh& m, Settings&) { m.elements.clear(); }), "the input holds no element"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    orvo::log::CaptureSink sink;
    std::string input = row.input;
    const auto [ok, text] = tamrel::draping::drape(input);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(text.empty());
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Draping failed: "), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(row.reason + "."), std::string::npos) << messages[0];
  }
}

TEST(DrapingNet, ThreadsGiveTheSerialTexts) {
  std::vector<std::string> inputs;
  for (int k = 0; k < 4; ++k) {
    Settings s = pole(0.1 + 0.02 * k);
    s.k = {1.0, 0.1 * k, 0.0};
    inputs.push_back(text_of(dome(9 + 2 * k), s));
  }
  std::vector<std::string> serial(4), parallel(4);
  for (int k = 0; k < 4; ++k) {
    std::string input = inputs[static_cast<std::size_t>(k)];
    serial[static_cast<std::size_t>(k)] = tamrel::draping::drape(input).second;
  }
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      std::string input = inputs[static_cast<std::size_t>(k)];
      parallel[static_cast<std::size_t>(k)] = tamrel::draping::drape(input).second;
    });
  for (auto& t : threads) t.join();
  for (int k = 0; k < 4; ++k) {
    EXPECT_FALSE(serial[static_cast<std::size_t>(k)].empty());
    EXPECT_EQ(serial[static_cast<std::size_t>(k)], parallel[static_cast<std::size_t>(k)]) << k;
  }
}

}  // namespace

namespace {

/// A closed surface: a generator never leaves it, so the net must end by
/// its own bounds, and still drape every element.
TEST(DrapingNet, ClosedSurfaceEndsItsNet) {
  const int n = 6;
  Mesh m;
  std::map<std::tuple<int, int, int>, unsigned> ids;
  auto node = [&](int x, int y, int z) {
    const auto k = std::make_tuple(x, y, z);
    if (!ids.count(k)) {
      const unsigned id = static_cast<unsigned>(ids.size()) + 1;
      ids[k] = id;
      m.nodes[id] = Vector3(x, y, z) / n;
    }
    return ids[k];
  };
  unsigned label = 1;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side <= 1; ++side)
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
          auto at = [&](int u, int v) {
            int c[3];
            c[axis] = side * n;
            c[(axis + 1) % 3] = u;
            c[(axis + 2) % 3] = v;
            return node(c[0], c[1], c[2]);
          };
          std::vector<unsigned> q = {at(a, b), at(a + 1, b), at(a + 1, b + 1), at(a, b + 1)};
          if (side == 0) std::swap(q[1], q[3]);  // outward on every face
          m.elements[label++] = q;
        }
  Settings s;
  s.seed = Vector3(0.53, 0.51, 1.0);
  s.direction = Vector3(1.0, 0.3, 0.0);
  s.h = 0.05;
  const dd::NetResult r = net_of(m, s);
  EXPECT_EQ(r.unreached, 0u);
  EXPECT_EQ(r.elements.size(), 6u * n * n);
}

}  // namespace

namespace {

/// Elements whose corners run either way round turn to the seed's side:
/// where the mesh is orientable every element agrees with its neighbours,
/// and the draping is the one of the mesh given consistently; on a band
/// that cannot be oriented (a Moebius band) the elements about the seed
/// still agree with it, and the draping completes.
TEST(DrapingNet, ElementsTurnToTheSeedsSide) {
  // Off the mesh's lines of symmetry, so that no net line runs along a
  // mesh edge or through a mesh vertex.
  const Mesh consistent = dome(12, pi / 3);
  Settings s = pole(1.0 / 10.0);
  s.seed = Vector3(0.013, 0.021, 1.0);
  s.direction = Vector3(1.0, 0.37, 0.0);
  const dd::NetResult expected = net_of(consistent, s);
  for (const int every : {2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << "every " << every << " element reversed");
    Mesh mixed = consistent;
    for (auto& [label, nodes] : mixed.elements)
      if (label % every == 0) std::reverse(nodes.begin(), nodes.end());
    const dd::NetResult r = net_of(mixed, s);
    ASSERT_EQ(r.elements.size(), expected.elements.size());
    for (std::size_t e = 0; e < r.elements.size(); ++e) {
      const auto& a = r.elements[e];
      const auto& b = expected.elements[e];
      EXPECT_GT(a.normal.z(), 0.0) << a.label;
      EXPECT_NEAR((a.normal - b.normal).norm(), 0.0, 1e-12) << a.label;
      EXPECT_NEAR((a.fibre - b.fibre).norm(), 0.0, 1e-9) << a.label;
      EXPECT_NEAR((a.transverse - b.transverse).norm(), 0.0, 1e-9) << a.label;
      EXPECT_NEAR(a.shear, b.shear, 1e-9) << a.label;
      EXPECT_EQ(a.reached, b.reached) << a.label;
    }
  }

  // A Moebius band of radius 2 and width 1 about the z axis, seeded where
  // it lies in the plane z = 0 with its normal along -z there.
  Mesh band;
  const int na = 40, nb = 4;
  auto label = [&](int a, int b) { return static_cast<unsigned>(b * na + a % na + 1); };
  for (int b = 0; b <= nb; ++b)
    for (int a = 0; a < na; ++a) {
      const double u = 2.0 * pi * a / na, v = -0.5 + static_cast<double>(b) / nb;
      band.nodes[label(a, b)] = Vector3((2.0 + v * std::cos(u / 2)) * std::cos(u), (2.0 + v * std::cos(u / 2)) * std::sin(u),
                                        v * std::sin(u / 2));
    }
  unsigned next = 1;
  for (int b = 0; b < nb; ++b)
    for (int a = 0; a < na; ++a)
      band.elements[next++] = a + 1 < na ? std::vector<unsigned>{label(a, b), label(a + 1, b), label(a + 1, b + 1), label(a, b + 1)}
                                         : std::vector<unsigned>{label(a, b), label(0, nb - b), label(0, nb - b - 1), label(a, b + 1)};
  Settings on_band;
  on_band.seed = Vector3(2.0, 0.0, 0.0);
  on_band.direction = Vector3::UnitY();
  on_band.normal = Vector3::UnitZ();
  on_band.h = 0.2;
  const dd::NetResult r = net_of(band, on_band);
  ASSERT_EQ(r.elements.size(), static_cast<std::size_t>(na * nb));
  const auto centres = centres_of(band);
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    const double u = std::atan2(centres[e].y(), centres[e].x());
    if (std::abs(u) > pi / 3) continue;
    // The band's normal at (u, 0), which turns to -z at u = 0: the seed
    // element's normal is +z, and its neighbours' follow it.
    const Vector3 along(2.0 * std::cos(u) * std::sin(u / 2), 2.0 * std::sin(u) * std::sin(u / 2), -2.0 * std::cos(u / 2));
    EXPECT_LT(r.elements[e].normal.dot(along), 0.0) << r.elements[e].label;
  }
}

}  // namespace
