// The surface section cut from start to end: tolerance, extrusion of every
// ply, plane elements, node sets, and the cases that stop it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "orvo/log/capture_sink.hpp"
#include "tests/section_cut/surface_cut_support.hpp"

namespace {

using namespace kest::surface_cut_test;

const std::string tolerance_warning =
    "Surface section cut update: The tolerance is greater than 10% of the average element size. This can cause "
    "issues in the extrusion algorithms.";

void update(ModelGraph& g, Vd cut) { sc::update_surface_section_cut(g, cut); }

/// Whether a node at `x` exists.
bool has_node_at(const SCGraphT& g, const Vector3& x) {
  for (const SCVertex n : of_type(g, Type::NODE))
    if ((g[n].vec - x).norm() < 1e-12) return true;
  return false;
}

TEST(SurfaceCutUpdate, FlatStripGivesTwoQuadsPerShell) {
  fx::Plate p = scf::make_flat_strip();
  const Vd cut_vd = scf::add_surface_cut(p.graph);
  update(p.graph, cut_vd);
  const csm::SectionCut& cut = cut_of(p.graph, cut_vd);
  EXPECT_TRUE(cut.section_cut_uptodate());
  EXPECT_NEAR(cut.tolerance(), 0.001, 1e-15);  // a thousandth of the unit shells' size

  const SCGraphT& g = cut.graph();
  const std::vector<SCVertex> elements = of_type(g, Type::PLANE_ELEMENT);
  ASSERT_EQ(elements.size(), 6u);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    EXPECT_EQ(g[elements[i]].id, 4 + i);
    EXPECT_EQ(scg::element_nodes(g, elements[i]).size(), 4u);
  }
  // Four base nodes and two plies of four nodes each, at the ply tops.
  EXPECT_EQ(of_type(g, Type::NODE).size(), 12u);
  for (double x = 0; x <= 3; x += 1)
    for (const double z : {0.0, 0.1, 0.3}) EXPECT_TRUE(has_node_at(g, Vector3(x, 0.5, z))) << x << " " << z;
  // Ids grow up every chain.
  for (auto [it, end] = boost::edges(g); it != end; ++it) {
    const SCVertex a = boost::source(*it, g), b = boost::target(*it, g);
    if (g[a].type != Type::NODE || g[b].type != Type::NODE) continue;
    EXPECT_LT(g[a].vec.z(), g[b].vec.z());
    EXPECT_EQ(g[a].id < g[b].id, g[a].vec.z() < g[b].vec.z());
    EXPECT_NEAR(g[*it].extrusion_factor, 1.0, 1e-12);
  }

  // The element set's node set: the bottom line BOTTOM, the top line TOP.
  const std::vector<SCVertex> sets = of_type(g, Type::NODE_SET);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(g[sets[0]].vd, p.element_set);
  std::size_t bottom = 0, top = 0;
  for (auto [it, end] = boost::out_edges(sets[0], g); it != end; ++it) {
    const SCVertex n = boost::target(*it, g);
    if (g[*it].location == Loc::BOTTOM) {
      EXPECT_DOUBLE_EQ(g[n].vec.z(), 0.0);
      ++bottom;
    } else {
      EXPECT_EQ(g[*it].location, Loc::TOP);
      EXPECT_NEAR(g[n].vec.z(), 0.3, 1e-12);
      ++top;
    }
  }
  EXPECT_GT(bottom, 0u);
  EXPECT_GT(top, 0u);
}

TEST(SurfaceCutUpdate, PlyEndingOnTheStripGetsATriangle) {
  fx::PlateOptions o = scf::strip_options();
  o.second_set = true;
  o.second_set_reversed = false;
  o.second_set_elements = {0, 1};
  o.plies[1].sets = 2;
  fx::Plate p = fx::make_plate(o);
  const Vd cut_vd = scf::add_surface_cut(p.graph);
  update(p.graph, cut_vd);
  const SCGraphT& g = cut_of(p.graph, cut_vd).graph();
  std::vector<std::size_t> sizes;
  for (const SCVertex e : of_type(g, Type::PLANE_ELEMENT)) sizes.push_back(scg::element_nodes(g, e).size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 4, 4, 3}));
  EXPECT_FALSE(has_node_at(g, Vector3(2, 0.5, 0.3)));
  EXPECT_TRUE(has_node_at(g, Vector3(1, 0.5, 0.3)));
}

TEST(SurfaceCutUpdate, BentStripMeetsAtTheBend) {
  fx::Plate p = scf::make_bent_strip();
  const Vd cut_vd = scf::add_surface_cut(p.graph);
  update(p.graph, cut_vd);
  const SCGraphT& g = cut_of(p.graph, cut_vd).graph();
  EXPECT_TRUE(has_node_at(g, Vector3(1.1, 0.5, 0.1)));
  EXPECT_TRUE(has_node_at(g, Vector3(1.3, 0.5, 0.3)));
  EXPECT_TRUE(has_node_at(g, Vector3(1.1, 0.5, -1.0)));
  EXPECT_EQ(of_type(g, Type::PLANE_ELEMENT).size(), 4u);
}

TEST(SurfaceCutUpdate, SweepWithDefaultSettingsKeepsTheLastPlysTableSettings) {
  fx::Plate p = scf::make_flat_strip();
  const Vd cut_vd = scf::add_surface_cut(p.graph, csm::SectionCut::surface_sweep_based);
  cut_of(p.graph, cut_vd).number_of_interpolation_points(5);
  update(p.graph, cut_vd);
  const csm::SectionCut& cut = cut_of(p.graph, cut_vd);
  // Twice the ply's largest shell on the cut line (unit shells), not the
  // whole line from x = 0 to 3.
  EXPECT_DOUBLE_EQ(cut.search_radius(), 2.0);
  EXPECT_EQ(cut.number_of_interpolation_points(), 1u);
  const SCGraphT& g = cut.graph();
  EXPECT_EQ(of_type(g, Type::PLANE_ELEMENT).size(), 6u);
  for (double x = 0; x <= 3; x += 1) EXPECT_TRUE(has_node_at(g, Vector3(x, 0.5, 0.3)));
}

/// The strip of the surface-cut bench: `n` unit shells with eight plies of
/// alternating fabrics, swept, with default look-up settings or with the
/// bench's explicit ones (a radius of two shells and 4 neighbours). With
/// `arc` the strip is rolled about the y axis onto a circle of radius 20.
fx::Plate swept_strip(std::size_t n, bool defaults, bool arc, Vd& cut_vd) {
  fx::PlateOptions o = scf::strip_options(n);
  o.plies.clear();
  for (int k = 0; k < 8; ++k) o.plies.push_back(fx::PlyLayout{45.0 * k, k % 2});
  fx::Plate p = fx::make_plate(o);
  if (arc) {
    const double radius = 20.0;
    for (std::size_t i = 0; i <= n; ++i)
      for (std::size_t j = 0; j < 2; ++j) {
        const double a = static_cast<double>(i) / radius;
        p.graph[p.node(i, j)].get_raw<csm::Node>()->coordinates(
            Vector3(radius * std::sin(a), static_cast<double>(j), radius * (std::cos(a) - 1.0)));
      }
  }
  cut_vd = scf::add_surface_cut(p.graph, csm::SectionCut::surface_sweep_based);
  csm::SectionCut& cut = cut_of(p.graph, cut_vd);
  cut.use_default_lut_settings(defaults);
  cut.search_radius(2.0);
  cut.number_of_interpolation_points(4);
  update(p.graph, cut_vd);
  return p;
}

/// Largest distance between nodes of the same index in two cuts of the same
/// strip (the same plies, so the same nodes in the same order).
double largest_node_distance(const SCGraphT& a, const SCGraphT& b) {
  const std::vector<SCVertex> na = of_type(a, Type::NODE), nb = of_type(b, Type::NODE);
  EXPECT_EQ(na.size(), nb.size());
  double largest = 0.0;
  for (std::size_t i = 0; i < std::min(na.size(), nb.size()); ++i)
    largest = std::max(largest, (a[na[i]].vec - b[nb[i]].vec).norm());
  return largest;
}

TEST(SurfaceCutUpdate, SweepWithDefaultSettingsMatchesTheExplicitSettingsOfTheBench) {
  for (const bool arc : {false, true}) {
    SCOPED_TRACE(arc ? "strip on an arc" : "flat strip");
    const std::size_t n = 60;
    Vd default_vd = 0, explicit_vd = 0;
    fx::Plate by_default = swept_strip(n, true, arc, default_vd);
    fx::Plate by_hand = swept_strip(n, false, arc, explicit_vd);
    const csm::SectionCut& cut = cut_of(by_default.graph, default_vd);
    ASSERT_TRUE(cut.section_cut_uptodate());
    // The table searched twice the largest shell of the ply on the cut line,
    // not the length of the strip.
    const double shell = arc ? 2.0 * 20.0 * std::sin(0.5 / 20.0) : 1.0;
    EXPECT_NEAR(cut.search_radius(), 2.0 * shell, 1e-12);
    EXPECT_EQ(cut.number_of_interpolation_points(), 1u);
    const SCGraphT& g = cut.graph();
    EXPECT_EQ(of_type(g, Type::PLANE_ELEMENT).size(), 8 * n);
    // Each sweep ends within a thousandth of the ply's step of its target
    // plane; the two fields agree closer than that.
    const double thinnest_ply = 0.1;
    EXPECT_LT(largest_node_distance(g, cut_of(by_hand.graph, explicit_vd).graph()), thinnest_ply / 1000.0);
  }
}

TEST(SurfaceCutUpdate, CutWithoutPlaneElementsIsUpToDateAndEmpty) {
  fx::Plate p = scf::make_flat_strip();
  const Vd cut_vd = scf::add_surface_cut(p.graph);
  cut_of(p.graph, cut_vd).plane_point(Vector3(0, 5, 0));
  orvo::log::CaptureSink sink;
  update(p.graph, cut_vd);
  EXPECT_TRUE(cut_of(p.graph, cut_vd).section_cut_uptodate());
  EXPECT_EQ(boost::num_vertices(cut_of(p.graph, cut_vd).graph()), 0u);
  EXPECT_TRUE(sink.contains(orvo::log::debug, "  - No plane elements: node sets are not derived."));
}

TEST(SurfaceCutUpdate, ToleranceChecks) {
  struct Case {
    double tolerance;
    bool warning;
  };
  for (const Case c : {Case{0.1, false}, Case{0.1000001, true}, Case{0.01, false}}) {
    SCOPED_TRACE(c.tolerance);
    fx::Plate p = scf::make_flat_strip();
    const Vd cut_vd = scf::add_surface_cut(p.graph);
    set_average_size(p.graph, 1.0);
    cut_of(p.graph, cut_vd).use_default_tolerance(false);
    cut_of(p.graph, cut_vd).tolerance(c.tolerance);
    orvo::log::CaptureSink sink;
    update(p.graph, cut_vd);
    EXPECT_EQ(sink.contains(orvo::log::warning, tolerance_warning), c.warning);
    EXPECT_DOUBLE_EQ(cut_of(p.graph, cut_vd).tolerance(), c.tolerance);
  }
  for (const double tolerance : {0.0, -1.0}) {
    fx::Plate p = scf::make_flat_strip();
    const Vd cut_vd = scf::add_surface_cut(p.graph);
    csm::SectionCut& cut = cut_of(p.graph, cut_vd);
    cut.use_default_tolerance(false);
    cut.tolerance(tolerance);
    sc::add_vertex(cut.graph(), sc::VertexProperty());
    EXPECT_EQ(thrown_text([&] { update(p.graph, cut_vd); }),
              assertion_prefix("tolerance > 0.") + "Feature tolerance of the surface section cut is negative!");
    EXPECT_EQ(boost::num_vertices(cut.graph()), 1u) << "graph untouched";
    EXPECT_FALSE(cut.section_cut_uptodate());
  }
}

TEST(SurfaceCutUpdate, StaleDirectionsAndOverlappingJointPliesStopTheUpdate) {
  {
    fx::Plate p = scf::make_flat_strip();
    const Vd cut_vd = scf::add_surface_cut(p.graph);
    cut_of(p.graph, cut_vd).directions_uptodate(false);
    EXPECT_EQ(thrown_text([&] { update(p.graph, cut_vd); }),
              assertion_prefix("graph_[sc_vd_].get<SectionCut>()->directions_uptodate()") +
                  "Updating surface section cut: Directions of section cut SectionCut are not up-to-date.");
  }
  {
    fx::PlateOptions o = scf::strip_options();
    o.butt_joints = {fx::ButtJointLayout{3, {{0, 0, 1}, {1, 1, 0}}, true}};
    fx::Plate p = fx::make_plate(o);
    const Vd cut_vd = scf::add_surface_cut(p.graph);
    // Master and slave ply both run the whole strip, so both end at its two
    // end shells: a joint the shared column cannot represent.
    const std::string levels = "  -  ModelingPly.1,  ModelingPly.2, \n";
    EXPECT_EQ(thrown_text([&] { update(p.graph, cut_vd); }),
              "Butt Joint ButtJointSequence.1 contains conflicts:\n"
              " - Found plies of different levels at the element 1\n" + levels +
              " - Found plies of different levels at the element 3\n" + levels);
    EXPECT_FALSE(cut_of(p.graph, cut_vd).section_cut_uptodate());
  }
}

TEST(SurfaceCutUpdate, RecomputesAStaleAverageElementSize) {
  fx::Plate p = scf::make_flat_strip();
  set_average_size(p.graph, -1.0);
  const Vd cut_vd = scf::add_surface_cut(p.graph);
  update(p.graph, cut_vd);
  EXPECT_NEAR(orvo::graph::graph_property_traits<ModelGraph>::get(p.graph).average_element_size, 1.0, 1e-12);
  EXPECT_NEAR(cut_of(p.graph, cut_vd).tolerance(), 0.001, 1e-15);
}

}  // namespace
