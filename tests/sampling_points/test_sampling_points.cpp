// Sampling points: the nearest layered shell, the element link, the
// reference coordinate system (default from the plies or from a rosette),
// the ply listing along the sampling direction, and the probe update with
// its refusals.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/thrown_text.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/sampling_point.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
using csm::edge_base;
using csm::entity_base;
using csm::ModelGraph;
using fx::Vd;
using fx::Vector3;
using Matrix3 = orvo::linalg::Matrix3;
using Groups = std::vector<csm::sampling_point::PlyGroup>;

template <typename Error = orvo::runtime_error, typename F>
std::string thrown_text(F&& f) {
  return kest::test_support::thrown_text<Error>(std::forward<F>(f), "(no error)");
}

// The new point has neither an element link nor a frame; a test adds them through set_element and
// set_reference_direction or through update_probe_location. The default direction +z is the normal
// of the flat shells built here.
Vd add_point(ModelGraph& g, const Vector3& at, const Vector3& direction = Vector3::UnitZ()) {
  auto point = boost::make_shared<csm::SamplingPoint>("Probe");
  point->sampling_point(at);
  point->sampling_direction(direction);
  return orvo::graph::add_vertex(g, point, true);
}

// The reference reaches the object held by the vertex, so a test can set flags on it before a call
// and read them afterwards. `vd` must be a sampling point: the pointer is used unchecked.
csm::SamplingPoint& point_of(ModelGraph& g, Vd vd) { return *g[vd].get_raw<csm::SamplingPoint>(); }

/// The layered elements the point is linked to, in adjacency order.
std::vector<Vd> linked_elements(const ModelGraph& g, Vd vd) {
  // Filtered by type because a point can also be linked to a rosette. More than one entry would
  // mean that an old element link was left behind.
  std::vector<Vd> out;
  for (auto [it, end] = adjacent_vertices(vd, g); it != end; ++it)
    if (g[*it].is<csm::LayeredElement>()) out.push_back(*it);
  return out;
}

Matrix3 stored_csys(ModelGraph& g, Vd vd) {
  Matrix3 m;
  const auto& rows = point_of(g, vd).ref_csys();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = rows[i][j];
  return m;
}

void expect_near(const Matrix3& actual, const Matrix3& expected) {
  EXPECT_TRUE((actual - expected).norm() < 1e-14) << actual << "\nvs\n" << expected;
}

/// A unit quad on [x0, x0 + 1] x [0, 1] labelled `label`.
Vd unit_quad(ModelGraph& g, double x0, std::uint32_t label) {
  // Node labels are the shell's label times ten plus 0 to 3, so shell 1 has 10 to 13 and shell 2
  // has 20 to 23. Neighbouring quads therefore own separate nodes even where they touch. The
  // corners run counterclockwise seen from +z, which gives the normal +z.
  std::vector<Vd> nodes;
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
    nodes.push_back(fx::add_node(g, label * 10 + static_cast<std::uint32_t>(nodes.size()), Vector3(x0 + x, y, 0)));
  return fx::add_element(g, entity_base::LAYERED_SHELL4N, label, nodes);
}

TEST(ClosestLayeredShell, NearestCentreAndTiesToTheSmallerLabel) {
  struct Case {
    const char* name;
    std::uint32_t first_label, second_label;  ///< shells on [0, 1] and [1, 2], added in this order
    Vector3 point;
    std::size_t expected;  ///< 0 the first shell, 1 the second
  };
  // The centres are (0.5, 0.5, 0) and (1.5, 0.5, 0). The point (1, 0.5, 0) is 0.5 from both, so
  // the label decides, whatever the order of creation. (1.2, 0.5, 3) has squared distances 0.49 +
  // 9 and 0.09 + 9, so the second shell is nearer.
  const std::vector<Case> cases = {
      {"tie, smaller label added first", 1, 2, Vector3(1, 0.5, 0), 0},
      {"tie, smaller label added second", 2, 1, Vector3(1, 0.5, 0), 1},
      {"nearer wins over a smaller label", 1, 2, Vector3(1.2, 0.5, 3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelGraph g;
    const Vd shells[] = {unit_quad(g, 0.0, c.first_label), unit_quad(g, 1.0, c.second_label)};
    EXPECT_EQ(csm::closest_layered_shell(g, c.point), shells[c.expected]);
  }
  ModelGraph empty;
  EXPECT_EQ(csm::closest_layered_shell(empty, Vector3::Zero()), csm::null_vertex);
  fx::add_node(empty, 1, Vector3::Zero());
  EXPECT_EQ(csm::closest_layered_shell(empty, Vector3::Zero()), csm::null_vertex);
}

TEST(ProbeUpdate, LinksTheNearestShellAndKeepsInactiveOrCurrentPoints) {
  fx::PlateOptions o;
  o.nx = 2;
  o.ny = 1;
  o.derived_plies = true;
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  const Vd vd = add_point(g, Vector3(1.6, 0.5, 0));
  // Linked on purpose to the wrong shell: the point at x = 1.6 is 0.1 from the centre of shell (1,
  // 0) and 1.1 from that of shell (0, 0).
  csm::sampling_point::set_element(g, vd, p.element(0, 0));
  csm::SamplingPoint& point = point_of(g, vd);

  // A moved point is relinked: the old link goes, the frame is rebuilt.
  csm::sampling_point::update_probe_location(g, vd);
  EXPECT_EQ(linked_elements(g, vd), (std::vector<Vd>{p.element(1, 0)}));
  EXPECT_TRUE(point.sampling_point_uptodate());
  EXPECT_TRUE(point.status_changed());
  expect_near(stored_csys(g, vd), csm::element::coordinate_system(g, p.element(1, 0)));

  // Up to date: a zero direction still raises, nothing changes.
  point.sampling_direction(Vector3::Zero());
  // The flag is set after the direction, so that the call below certainly starts from an
  // up-to-date point; the direction check has to come before any early return for such points.
  point.sampling_point_uptodate(true);
  EXPECT_EQ(thrown_text([&] { csm::sampling_point::update_probe_location(g, vd); }),
            "Sampling direction of sampling point Probe is (0,.0.,0.).");
  EXPECT_TRUE(point.sampling_point_uptodate());

  // Inactive: only marked up to date, the old link stays wherever it moved.
  point.active(false);
  point.sampling_point(Vector3(0.2, 0.5, 0));
  point.status_changed(false);
  // The direction is still zero from the step above, yet nothing is thrown: an inactive point
  // returns before that check. At x = 0.2 the nearest shell would be (0, 0), so the kept link to
  // (1, 0) shows that no relinking took place.
  csm::sampling_point::update_probe_location(g, vd);
  EXPECT_EQ(linked_elements(g, vd), (std::vector<Vd>{p.element(1, 0)}));
  EXPECT_TRUE(point.sampling_point_uptodate());
  EXPECT_TRUE(point.status_changed());
}

TEST(ProbeUpdate, AModelWithoutLayeredShellsIsRefusedUnchanged) {
  ModelGraph g;
  fx::add_node(g, 1, Vector3::Zero());
  const Vd vd = add_point(g, Vector3::Zero());
  // Cleared here so that the last check can tell a refused update, which leaves the flag alone,
  // from a finished one, which sets it.
  point_of(g, vd).status_changed(false);
  EXPECT_EQ(thrown_text([&] { csm::sampling_point::update_probe_location(g, vd); }),
            "Sampling point Probe: the model has no layered shell element.");
  EXPECT_EQ(num_edges(g), 0u);
  EXPECT_FALSE(point_of(g, vd).sampling_point_uptodate());
  EXPECT_FALSE(point_of(g, vd).status_changed());
}

TEST(ProbeUpdate, OtherVerticesAreRefused) {
  fx::Plate p = fx::make_plate();
  ModelGraph& g = p.graph;
  const Vd el = p.element(0, 0);
  // An element vertex goes to each of these calls. The string is the function's own name, which
  // the message repeats after the assertion text.
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"update_probe_location", [&] { csm::sampling_point::update_probe_location(g, el); }},
      {"set_element", [&] { csm::sampling_point::set_element(g, el, el); }},
      {"set_reference_direction", [&] { csm::sampling_point::set_reference_direction(g, el); }},
      {"plies", [&] { csm::sampling_point::plies(g, el); }},
  };
  const auto edges = num_edges(g);
  for (const auto& [name, call] : calls)
    EXPECT_EQ(thrown_text<orvo::assertion_error>(call),
              "Assertion 'graph_[vd].template is<SamplingPoint>()' failed. " + name +
                  ": Vertex is not of type SamplingPoint.");
  // set_element was given the same vertex as point and element; an unchanged count shows that the
  // type check ran before any link was made.
  EXPECT_EQ(num_edges(g), edges);
}

TEST(ReferenceDirection, DefaultTurnsTheElementFrameByTheFirstPlysAngle) {
  // The analysis ply turns the frame by 45 + 0 - 15 = 30 degrees, hence cosine sqrt(3)/2 here and
  // sine 0.5 in its case.
  const double c30 = std::sqrt(3.0) / 2.0;
  struct Case {
    const char* name;
    std::function<void(ModelGraph&, Vd el)> plies;
    double cos_theta, sin_theta;
  };
  const std::vector<Case> cases = {
      {"no plies", [](ModelGraph&, Vd) {}, 1.0, 0.0},
      // An analysis ply of its own: element-wise angle 45 plus draping
      // correction 0, less the ply's angle 15.
      {"analysis ply",
       [](ModelGraph& g, Vd el) {
         auto ap = boost::make_shared<csm::AnalysisPly>("AP");
         ap->angle(15.0);
         ap->ap_ply_nr(1000000000001ull);
         const Vd ply = orvo::graph::add_vertex(g, ap, true);
         orvo::graph::add_edge(g, el, ply, new csm::ElemWisePlyProperty(45.0, 0.0, 90.0, 0.1, 1.0, true, 0), false,
                               false);
       },
       c30, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelGraph g;
    const Vd el = unit_quad(g, 0.0, 1);
    c.plies(g, el);
    const Vd vd = add_point(g, Vector3(0.5, 0.5, 0));
    csm::sampling_point::set_element(g, vd, el);
    point_of(g, vd).sampling_point_uptodate(true);
    const Matrix3 e = csm::element::coordinate_system(g, el);
    Matrix3 expected;
    // Rows are axes. The first two turn about the third, the element normal, so the frame stays
    // right-handed and orthonormal; with cosine 1 and sine 0 it is the element frame.
    expected.row(0) = c.cos_theta * e.row(0) + c.sin_theta * e.row(1);
    expected.row(1) = -c.sin_theta * e.row(0) + c.cos_theta * e.row(1);
    expected.row(2) = e.row(2);
    expect_near(csm::sampling_point::set_reference_direction(g, vd), expected);
    expect_near(stored_csys(g, vd), expected);
    EXPECT_EQ(point_of(g, vd).reference_direction(), stored_csys(g, vd).row(0).transpose());
    EXPECT_FALSE(point_of(g, vd).sampling_point_uptodate());
  }
}

TEST(ReferenceDirection, AModelingPlyGivesItsLocalReferenceAngle) {
  fx::PlateOptions o;
  o.derived_plies = true;
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  const Vd el = p.element(0, 0);
  // The angle of a modeling ply is kept per element, on the edge from the oriented selection set
  // to that element, so the edge has to be searched out among the set's out-edges.
  for (auto [it, end] = out_edges(p.oriented_selection_set, g); it != end; ++it)
    if (target(*it, g) == el) g[*it].get_raw<csm::ElemWiseOssInformation>()->local_element_ref_angle(90.0);
  const Vd vd = add_point(g, Vector3(0.5, 0.5, 0));
  csm::sampling_point::set_element(g, vd, el);
  const Matrix3 e = csm::element::coordinate_system(g, el);
  Matrix3 turned;
  turned << e.row(1), -e.row(0), e.row(2);
  expect_near(csm::sampling_point::set_reference_direction(g, vd), turned);

  // Without the set link the element has no angle in the ply's map: 0.
  boost::remove_edge(p.modeling_plies[0], p.oriented_selection_set, g);
  expect_near(csm::sampling_point::set_reference_direction(g, vd), e);
}

TEST(ReferenceDirection, ARosetteGivesTheDirectionProjectedIntoTheElementPlane) {
  const double r = std::sqrt(0.5);
  struct Case {
    const char* name;
    bool rosette;
    Vector3 dir1, dir2;
    std::string error;  ///< empty: the frame below
  };
  // (1, 1, 1) loses its z part and becomes (r, r, 0); the normal crossed with it gives the second
  // axis (-r, r, 0). A direction along the normal projects to zero length, which cannot be
  // normalised, so the finiteness assertion fires.
  const std::vector<Case> cases = {
      {"tilted out of the plane", true, Vector3(1, 1, 1), Vector3(-1, 1, 0), ""},
      {"along the normal", true, Vector3(0, 0, 1), Vector3(1, 0, 0),
       "Assertion 'orvo::isfinite(ref_csys)' failed. Sampling Point: The z-axis of the reference coordinate system "
       "is parallel to the element plane."},
      {"no rosette", false, Vector3(), Vector3(), "Assertion 'has_rosette' failed. No rosette assigned to sampling point !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelGraph g;
    const Vd el = unit_quad(g, 0.0, 1);
    const Vd vd = add_point(g, Vector3(0.5, 0.5, 0));
    csm::sampling_point::set_element(g, vd, el);
    // Without this switch the frame would come from the plies, and a missing rosette would go
    // unnoticed.
    point_of(g, vd).use_default_reference_direction(false);
    if (c.rosette) {
      auto rosette = boost::make_shared<csm::Rosette>("R");
      rosette->dir1(c.dir1);
      rosette->dir2(c.dir2);
      const Vd r_vd = orvo::graph::add_vertex(g, rosette, true);
      orvo::graph::add_edge(g, vd, r_vd, edge_base::SAMPLING_POINT_ROSETTE, false, false);
    }
    if (!c.error.empty()) {
      point_of(g, vd).sampling_point_uptodate(true);
      EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::sampling_point::set_reference_direction(g, vd); }),
                c.error);
      // A new point holds a zero frame. It is still zero after the refusal, so no non-finite
      // values were stored, and the flag set above is kept as well.
      EXPECT_EQ(stored_csys(g, vd), Matrix3::Zero());
      EXPECT_TRUE(point_of(g, vd).sampling_point_uptodate());
      continue;
    }
    Matrix3 expected;
    expected << r, r, 0, -r, r, 0, 0, 0, 1;
    expect_near(csm::sampling_point::set_reference_direction(g, vd), expected);
  }
}

/// The plate's shell (0, 0) with modeling plies 1 and 2, a second analysis
/// ply of modeling ply 1 (between its first and ply 2) and an analysis ply
/// of no production ply on top, and a sampling point on the shell.
struct PlyStack {
  fx::Plate p;
  Vd ap1 = 0, ap1b = 0, ap2 = 0, lone = 0, point = 0;
  Vd mp1 = 0, mp2 = 0;
};

PlyStack ply_stack() {
  fx::PlateOptions o;
  o.nx = o.ny = 1;
  o.plies = {fx::PlyLayout{}, fx::PlyLayout{}};
  o.derived_plies = true;
  PlyStack s{fx::make_plate(o)};
  ModelGraph& g = s.p.graph;
  const Vd el = s.p.element(0, 0);
  s.mp1 = s.p.modeling_plies[0];
  s.mp2 = s.p.modeling_plies[1];
  s.ap1 = s.p.analysis_plies[0];
  s.ap2 = s.p.analysis_plies[1];
  auto add_ply = [&](const char* name, std::uint64_t nr) {
    auto ap = boost::make_shared<csm::AnalysisPly>(name);
    // The number gives the place in the stack: AP1b's 1000000000002 and Lone's 3000000000001 put
    // them on either side of ply 2, although both are added after it.
    ap->ap_ply_nr(nr);
    const Vd vd = orvo::graph::add_vertex(g, ap, true);
    orvo::graph::add_edge(g, el, vd, new csm::ElemWisePlyProperty(0.0, 0.0, 90.0, 0.2, 1.0, true, 9), false, false);
    return vd;
  };
  s.ap1b = add_ply("AP1b", 1000000000002ull);
  // This link is what joins AP1b to modeling ply 1 through the production ply; Lone gets none and
  // is therefore listed as a group of its own with no members.
  orvo::graph::add_edge(g, s.p.production_plies[0], s.ap1b, edge_base::PRODUCTION_PLY_ANALYSIS_PLY, false, false);
  s.lone = add_ply("Lone", 3000000000001ull);
  s.point = add_point(g, Vector3(0.5, 0.5, 0));
  csm::sampling_point::set_element(g, s.point, el);
  return s;
}

TEST(SamplingPointPlies, ListedAlongTheDirectionAndGroupedByModelingPly) {
  struct Case {
    const char* name;
    double direction_z;
    bool ply2_reversed;  ///< ply 2 stacks against the element normal
    std::function<Groups(const PlyStack&)> expected;
  };
  const std::vector<Case> cases = {
      {"along the normal", 1.0, false,
       [](const PlyStack& s) {
         // From the bottom the stack is ap1, ap1b, ap2, lone. Direction +z lists it from the top
         // down, both the groups and the plies inside a group.
         return Groups{{s.lone, {}}, {s.mp2, {s.ap2}}, {s.mp1, {s.ap1b, s.ap1}}};
       }},
      {"against the normal", -1.0, false,
       [](const PlyStack& s) {
         return Groups{{s.mp1, {s.ap1, s.ap1b}}, {s.mp2, {s.ap2}}, {s.lone, {}}};
       }},
      // The reversed ply comes after the others along the normal, first
      // against it.
      {"reversed ply, along the normal", 1.0, true,
       [](const PlyStack& s) {
         // ap2 now lies on the other side of the shell, below ap1: bottom to top ap2, ap1, ap1b,
         // lone. Read from the top, ply 2 moves from the second place to the last.
         return Groups{{s.lone, {}}, {s.mp1, {s.ap1b, s.ap1}}, {s.mp2, {s.ap2}}};
       }},
      {"reversed ply, against the normal", -1.0, true,
       [](const PlyStack& s) {
         return Groups{{s.mp2, {s.ap2}}, {s.mp1, {s.ap1, s.ap1b}}, {s.lone, {}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlyStack s = ply_stack();
    ModelGraph& g = s.p.graph;
    point_of(g, s.point).sampling_direction(Vector3(0, 0, c.direction_z));
    // The orientation sits on the edge between shell and ply, not on the ply, so the edge to ap2
    // is the one to change.
    if (c.ply2_reversed)
      for (auto [it, end] = out_edges(s.p.element(0, 0), g); it != end; ++it)
        if (target(*it, g) == s.ap2) g[*it].get_raw<csm::ElemWisePlyProperty>()->orientation(false);
    EXPECT_EQ(csm::sampling_point::plies(g, s.point), c.expected(s));
  }
  // No element: nothing to list.
  ModelGraph g;
  EXPECT_TRUE(csm::sampling_point::plies(g, add_point(g, Vector3::Zero())).empty());
}

}  // namespace
