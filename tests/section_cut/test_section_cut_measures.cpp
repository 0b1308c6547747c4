// Cross-sectional measures of a section cut: the side map and crossed mesh
// edges, the ply stack from the reference surface, the corners moved into
// the cut plane, and the states the flags allow; and the section cut's own
// accumulation of areas and first moments.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/section_cut/plane_cut_support.hpp"

namespace {

using namespace kest::section_cut_test;

/// The plate's first shell with its ply edges' stacking flags set.
void set_orientations(fx::Plate& p, const std::vector<bool>& along) {
  std::size_t k = 0;
  for (auto [it, end] = out_edges(p.element(0, 0), p.graph); it != end; ++it)
    if (p.graph[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY)
      p.graph[*it].get_raw<csm::ElemWisePlyProperty>()->orientation(along.at(k++));
}

Vd ready_cut(ModelGraph& g, const Vector3& point, const Vector3& normal) {
  const Vd vd = add_cut(g, point, normal);
  cut_of(g, vd).section_cut_uptodate(true);
  return vd;
}

TEST(SectionCutMeasures, PliesStackFromTheReferenceSurfaceIntoTheCutPlane) {
  const double root2 = std::sqrt(2.0);
  struct Case {
    const char* name;
    Vector3 normal;             ///< of the plane through (0.5, 0, 0)
    std::vector<bool> along;    ///< stacking flag per ply on the cut shell
    bool shared_number = false; ///< both analysis plies carry one ply number
    double area;
    Vector3 centroid;
    std::map<std::string, double> ply_areas;
  };
  const std::vector<Case> cases = {
      {"along the normal", Vector3(1, 0, 0), {true, true}, false, 0.3, Vector3(0.5, 0.5, 0.15),
       {{"P1__1.1", 0.1}, {"P2__1.1", 0.2}}},
      {"both reversed", Vector3(1, 0, 0), {false, false}, false, 0.3, Vector3(0.5, 0.5, -0.15),
       {{"P1__1.1", 0.1}, {"P2__1.1", 0.2}}},
      // The second ply starts at 0 again, below the surface.
      {"second reversed", Vector3(1, 0, 0), {true, false}, false, 0.3, Vector3(0.5, 0.5, -0.05),
       {{"P1__1.1", 0.1}, {"P2__1.1", 0.2}}},
      // x + z = 0.5: each corner slides along -x until it meets the plane, so
      // the cross-section is sheared to a width of sqrt 2 per unit of height.
      {"tilted plane", Vector3(1, 0, 1), {true, true}, false, 0.3 * root2, Vector3(0.35, 0.5, 0.15),
       {{"P1__1.1", 0.1 * root2}, {"P2__1.1", 0.2 * root2}}},
      // Of two plies with one number only the later in the shell's edges counts.
      {"shared ply number", Vector3(1, 0, 0), {true, true}, true, 0.2, Vector3(0.5, 0.5, 0.1), {{"P2__1.1", 0.2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::Plate p = fx::make_plate(two_ply_options());
    set_orientations(p, c.along);
    if (c.shared_number) {
      const auto nr = p.graph[p.analysis_plies[0]].get_raw<csm::AnalysisPly>()->ap_ply_nr();
      p.graph[p.analysis_plies[1]].get_raw<csm::AnalysisPly>()->ap_ply_nr(nr);
    }
    const Vd vd = ready_cut(p.graph, Vector3(0.5, 0, 0), c.normal);
    p.graph[p.element(0, 0)].color(5);
    csm::section_cut::update_section_cut_measures(p.graph, vd);
    const csm::SectionCut& cut = cut_of(p.graph, vd);
    EXPECT_TRUE(cut.measures_uptodate());
    EXPECT_NEAR(cut.cross_sectional_area(), c.area, 1e-14);
    expect_near(cut.cross_sectional_centroid(), c.centroid, 1e-14);
    ASSERT_EQ(cut.ply_areas().size(), c.ply_areas.size());
    for (const auto& [id, area] : c.ply_areas) EXPECT_NEAR(cut.ply_areas().at(id), area, 1e-14) << id;
    EXPECT_EQ(p.graph[p.element(0, 0)].color(), 5u);  // the colour marks stay
  }
}

TEST(SectionCutMeasures, FlagsDecideWhetherAndWhenTheMeasuresRun) {
  fx::Plate p = fx::make_plate(two_ply_options());
  ModelGraph& g = p.graph;
  const Vd vd = ready_cut(g, Vector3(0.5, 0, 0), Vector3(1, 0, 0));
  csm::SectionCut& cut = cut_of(g, vd);
  csm::section_cut::update_section_cut_measures(g, vd);
  ASSERT_NEAR(cut.cross_sectional_area(), 0.3, 1e-15);

  // Up-to-date measures are left alone, even over a stale cut.
  cut.section_cut_uptodate(false);
  cut.plane_point(Vector3(1.5, 0, 0));
  EXPECT_NO_THROW(csm::section_cut::update_section_cut_measures(g, vd));
  EXPECT_NEAR(cut.cross_sectional_area(), 0.3, 1e-15);

  // Stale measures over a stale cut: refused, nothing changes.
  cut.measures_uptodate(false);
  EXPECT_EQ(thrown_text([&] { csm::section_cut::update_section_cut_measures(g, vd); }),
            "Update section cut measures: Section cut Cut is not up-to-date.");
  EXPECT_NEAR(cut.cross_sectional_area(), 0.3, 1e-15);
  EXPECT_FALSE(cut.measures_uptodate());

  // A plane that cuts nothing resets the measures; the centroid falls back
  // to the plane point.
  cut.section_cut_uptodate(true);
  cut.plane_point(Vector3(7, 0, 0));
  csm::section_cut::update_section_cut_measures(g, vd);
  EXPECT_TRUE(cut.measures_uptodate());
  EXPECT_EQ(cut.cross_sectional_area(), 0.0);
  EXPECT_TRUE(cut.ply_areas().empty());
  EXPECT_EQ(cut.cross_sectional_centroid(), Vector3(7, 0, 0));

  // A shell crossed at four edges has no quadrilateral cross-section.
  HandMesh m = warped_quad();
  const Vd warped = ready_cut(m.g, Vector3(0, 0, 0), Vector3(0, 0, 1));
  EXPECT_EQ(thrown_text([&] { csm::section_cut::update_section_cut_measures(m.g, warped); }),
            "Update section cut measures: not implemented for anything else than 2 intersection points.");
  EXPECT_FALSE(cut_of(m.g, warped).measures_uptodate());
}

TEST(SectionCutMeasures, ANodeOnThePlaneCrossesWithItsPositiveNeighbours) {
  // Plane x = 1 through the middle column of nodes: only the second shell
  // has nodes on both sides.
  fx::Plate p = fx::make_plate(two_ply_options());
  ModelGraph& g = p.graph;
  const Vd vd = ready_cut(g, Vector3(1, 0, 0), Vector3(1, 0, 0));
  csm::section_cut::SideMap sides;
  std::vector<Vd> crossed;
  csm::section_cut::intersecting_elements(g, vd, sides, std::back_inserter(crossed));
  EXPECT_EQ(crossed, (std::vector<Vd>{p.element(1, 0)}));
  EXPECT_EQ(sides.size(), num_vertices(g));
  EXPECT_EQ(sides.at(p.node(1, 0)), 7);
  EXPECT_EQ(sides.at(p.node(2, 0)), 4);
  EXPECT_EQ(sides.at(p.element(0, 0)), 1);
  EXPECT_EQ(sides.at(p.element(1, 0)), 8);
  EXPECT_EQ(sides.at(p.material), 1);

  csm::mesh_utils::MeshEdgeGraph local;
  csm::mesh_utils::VertexMap node_map;
  csm::mesh_utils::collect_element_edges(g, crossed, local, node_map);
  std::vector<csm::section_cut::IntersectingEdge> edges, from_ordered;
  csm::section_cut::intersecting_element_edges(g, vd, sides, local, edges);
  const std::map<std::uint64_t, int> ordered(sides.begin(), sides.end());
  csm::section_cut::intersecting_element_edges(g, vd, ordered, local, from_ordered);
  ASSERT_EQ(edges.size(), 2u);
  ASSERT_EQ(from_ordered.size(), 2u);
  std::vector<Vector3> points;
  csm::section_cut::intersection_points(g, vd, local, edges, points);
  ASSERT_EQ(points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::get<0>(edges[i]), std::get<0>(from_ordered[i]));
    EXPECT_EQ(std::get<2>(edges[i]).get(), (csm::section_cut::EdgeElements{p.element(1, 0)}));
    EXPECT_EQ(points[i].x(), 1.0);
  }
  EXPECT_EQ(points[0].y() + points[1].y(), 1.0);
}

TEST(SectionCutEntity, DistancesAndCrossingsOfItsPlane) {
  csm::SectionCut cut("C");
  cut.plane_point(Vector3(1, 0, 0));
  cut.plane_direction(Vector3(2, 0, 0));  // the length does not scale distances
  EXPECT_EQ(cut.signed_distance(Vector3(4, 5, 6)), 3.0);
  EXPECT_EQ(cut.signed_distance(Vector3(0, 1, 1)), -1.0);
  expect_near(cut.plane_intersect(Vector3(0, 0, 0), Vector3(3, 3, 0)), Vector3(1, 1, 0));
  expect_near(cut.plane_intersect(Vector3(3, 3, 0), Vector3(2, 2, 0)), Vector3(1, 1, 0));  // beyond b
  for (const Vector3& b : {Vector3(0, 1, 0), Vector3(0, 0, 0)})
    EXPECT_EQ(thrown_text([&] { cut.plane_intersect(Vector3(0, 0, 0), b); }),
              "SectionCut::plane_intersect: the line through the two points does not cross the plane of section "
              "cut C.");
}

TEST(SectionCutEntity, QuadrilateralsAddAbsoluteShoelaceAreasAndMoments) {
  csm::SectionCut cut("C");  // plane z = 0
  auto ply = [](const char* name) { return boost::make_shared<csm::AnalysisPly>(name); };
  const auto property = boost::make_shared<csm::ElemWisePlyProperty>(0.0, 0.0, 90.0, 0.1, 1.0, true, 0);
  const csm::SectionCut::Matrix3 frame = csm::SectionCut::Matrix3::Identity();
  // A unit square listed counter-clockwise and the same square clockwise,
  // moved by 2 along x: each adds 1 whatever its turning sense.
  cut.accumulate_cross_sectional_measures(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0),
                                          ply("A"), property, frame);
  cut.accumulate_cross_sectional_measures(Vector3(2, 0, 0), Vector3(2, 1, 0), Vector3(3, 1, 0), Vector3(3, 0, 0),
                                          ply("A"), property, frame);
  // A dart: the triangle (0,0) (2,1) (0,2) of area 2 less (0,0) (0.5,1)
  // (0,2) of area 0.5; centroid x (2 * 2/3 - 0.5 * 1/6) / 1.5.
  cut.accumulate_cross_sectional_measures(Vector3(0, 0, 0), Vector3(2, 1, 0), Vector3(0, 2, 0),
                                          Vector3(0.5, 1, 0), ply("B"), property, frame);
  cut.update_dependent_measures();
  EXPECT_NEAR(cut.cross_sectional_area(), 3.5, 1e-15);
  EXPECT_NEAR(cut.ply_areas().at("A"), 2.0, 1e-15);
  EXPECT_NEAR(cut.ply_areas().at("B"), 1.5, 1e-15);
  expect_near(cut.ply_first_moments().at("A"), Vector3(0.5 + 2.5, 1.0, 0));
  expect_near(cut.ply_first_moments().at("B"), Vector3(1.25, 1.5, 0));
  expect_near(cut.cross_sectional_centroid(), Vector3((3.0 + 1.25) / 3.5, 2.5 / 3.5, 0));

  // A reset clears the measures and the cut's results.
  cut.intersection_vec({Vector3(1, 2, 3)});
  cut.coincidence_vec({{0, 1}});
  cut.ply_vec({{"A", {}, 0.0, {}}});
  cut.section_cut_uptodate(true);
  cut.reset();
  EXPECT_EQ(cut.cross_sectional_area(), 0.0);
  EXPECT_TRUE(cut.ply_areas().empty() && cut.ply_first_moments().empty());
  EXPECT_TRUE(cut.intersection_vec().empty() && cut.coincidence_vec().empty() && cut.ply_vec().empty());
  EXPECT_FALSE(cut.section_cut_uptodate());
  cut.plane_point(Vector3(4, 5, 6));
  cut.update_dependent_measures();
  EXPECT_EQ(cut.cross_sectional_centroid(), Vector3(4, 5, 6));
}

}  // namespace
