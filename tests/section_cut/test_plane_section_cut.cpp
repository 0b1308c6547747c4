// The plane section cut: side marks, cut shells and edges, intersection
// points, coincidences, and the ply records with their thicknesses and
// offset vectors, on the two-ply plate and on small hand-made meshes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/section_cut/plane_cut_support.hpp"

namespace {

using namespace kest::section_cut_test;
using Coincidences = std::vector<csm::SectionCut::Coincidence>;

const double tan_22_5 = std::sqrt(2.0) - 1.0;  // tan(pi / 8)

TEST(PlaneSectionCut, TwoPlyPlateCutAcrossItsFirstShell) {
  fx::Plate p = fx::make_plate(two_ply_options());
  ModelGraph& g = p.graph;
  const Vd vd = add_x_cut(p);

  EXPECT_EQ(csm::section_cut::update_section_cut(g, vd), 1u);
  const csm::SectionCut& cut = cut_of(g, vd);
  EXPECT_TRUE(cut.section_cut_uptodate());
  ASSERT_EQ(cut.intersection_vec().size(), 2u);
  EXPECT_EQ(cut.intersection_vec()[0], Vector3(0.5, 0, 0));
  EXPECT_EQ(cut.intersection_vec()[1], Vector3(0.5, 1, 0));
  EXPECT_EQ(cut.coincidence_vec(), (Coincidences{{0, 1}}));

  // Marks: the cut shell 8, nodes by side, everything else 1.
  EXPECT_EQ(g[p.element(0, 0)].color(), 8u);
  EXPECT_EQ(g[p.element(1, 0)].color(), 1u);
  for (std::size_t i = 0; i <= 2; ++i)
    for (std::size_t j = 0; j <= 1; ++j) EXPECT_EQ(g[p.node(i, j)].color(), i == 0 ? 7u : 4u) << i << j;
  EXPECT_EQ(g[p.material].color(), 1u);

  // Modeling plies in vertex order, each with its middle offset above both
  // points; the normal lies in the cut plane's parallel through the origin.
  ASSERT_EQ(cut.ply_vec().size(), 2u);
  const struct {
    const char* id;
    double angle, thickness, offset;
  } expected[] = {{"ModelingPly.1", 30.0, 0.1, 0.05}, {"ModelingPly.2", 60.0, 0.2, 0.2}};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(expected[k].id);
    const auto& [id, thicknesses, angle, offsets] = cut.ply_vec()[k];
    EXPECT_EQ(id, expected[k].id);
    EXPECT_EQ(angle, expected[k].angle);
    EXPECT_EQ(thicknesses, (csm::SectionCut::ThicknessMap{{0, expected[k].thickness}}));
    ASSERT_EQ(offsets.size(), 2u);
    for (const auto& [edge, v] : offsets) expect_near(v, Vector3(0, 0, expected[k].offset), 1e-15);
  }

  // The projected variant moves nothing here: the offsets already lie in
  // the plane x = 0.
  const Vd projected = add_cut(g, Vector3(0.5, 0, 0), Vector3(1, 0, 0), entity_base::MODELING_PLIES,
                               csm::SectionCut::in_plane);
  csm::section_cut::update_section_cut(g, projected);
  EXPECT_EQ(cut_of(g, projected).ply_vec(), cut.ply_vec());

  // Up to date: 0, and neither marks nor results change.
  const auto stored = cut.ply_vec();
  g[p.element(0, 0)].color(3);
  EXPECT_EQ(csm::section_cut::update_section_cut(g, vd), 0u);
  EXPECT_EQ(g[p.element(0, 0)].color(), 3u);
  EXPECT_EQ(cut.ply_vec(), stored);
}

TEST(PlaneSectionCut, PlanesThatMissTouchOrWarpTheMesh) {
  struct Case {
    const char* name;
    Vector3 point, normal;
    bool warped;  ///< the warped quad instead of the plate
    std::uint64_t cut;
    std::vector<Vector3> points;
    Coincidences coincidences;
    unsigned first_shell_mark, node_mark;  ///< of the plate's element (0, 0) and node (1, 0)
  };
  const std::vector<Case> cases = {
      {"misses", Vector3(5, 0, 0), Vector3(1, 0, 0), false, 0, {}, {}, 1, 7},
      // Nodes at x = 1 lie on the plane and count as the other side: the
      // first shell is not cut, the crossing points are those nodes.
      {"through nodes", Vector3(1, 0, 0), Vector3(1, 0, 0), false, 1, {Vector3(1, 0, 0), Vector3(1, 1, 0)}, {{0, 1}}, 1, 7},
      {"tilted", Vector3(0.5, 0, 0), Vector3(1, 0, 1), false, 1, {Vector3(0.5, 0, 0), Vector3(0.5, 1, 0)}, {{0, 1}}, 8, 4},
      // Every edge of the quad crosses z = 0, so it has four cut edges; its
      // coincidence keeps the two smallest edge indices.
      {"warped quad",
       Vector3(0, 0, 0),
       Vector3(0, 0, 1),
       true,
       1,
       {Vector3(0.5, 0, 0), Vector3(1, 0.5, 0), Vector3(0, 0.5, 0), Vector3(0.5, 1, 0)},
       {{0, 1}},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::Plate p = fx::make_plate(two_ply_options());
    HandMesh m = warped_quad();
    ModelGraph& g = c.warped ? m.g : p.graph;
    const Vd vd = add_cut(g, c.point, c.normal);
    EXPECT_EQ(csm::section_cut::update_section_cut(g, vd), c.cut);
    const csm::SectionCut& cut = cut_of(g, vd);
    EXPECT_TRUE(cut.section_cut_uptodate());
    ASSERT_EQ(cut.intersection_vec().size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) expect_near(cut.intersection_vec()[i], c.points[i]);
    EXPECT_EQ(cut.coincidence_vec(), c.coincidences);
    EXPECT_EQ(cut.ply_vec().size(), c.cut == 0 || c.warped ? 0u : 2u);
    if (c.warped) {
      EXPECT_EQ(g[m.shells[0]].color(), 8u);
      continue;
    }
    EXPECT_EQ(g[p.element(0, 0)].color(), c.first_shell_mark);
    EXPECT_EQ(g[p.node(1, 0)].color(), c.node_mark);
  }
}

TEST(PlaneSectionCut, OffsetVectorsAtASharedEdgeComeFromBothShells) {
  // P1 (0.2) on both shells of the fold, P2 (0.1) on the flat one only. The
  // shared edge's offset w of P1 satisfies w . n = offset for both normals;
  // P2 takes normal x offset of the one shell it lies on.
  struct Case {
    const char* name;
    bool folded_along;  ///< P1 follows the folded shell's normal
    Vector3 shared;     ///< P1's offset vector at the shared edge
    Vector3 folded;     ///< P1's at the edge of the folded shell alone
  };
  const double r = std::sqrt(0.5);
  const std::vector<Case> cases = {
      {"same side", true, Vector3(0, -0.1 * tan_22_5, 0.1), Vector3(0, -0.1 * r, 0.1 * r)},
      // On the folded shell P1 lies below its reference surface (offset
      // -0.1): the pair is turned round before combining.
      {"opposite sides", false, Vector3(0, 0.1 + 0.1 * std::sqrt(2.0), 0.1), Vector3(0, 0.1 * r, -0.1 * r)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandMesh m = folded_pair();
    const Vd p1 = m.ply(1), p2 = m.ply(2);
    m.cover(m.shells[0], p1, 0.2);
    m.cover(m.shells[0], p2, 0.1);
    m.cover(m.shells[1], p1, 0.2, c.folded_along);
    const Vd vd = add_cut(m.g, Vector3(0.5, 0, 0), Vector3(1, 0, 0), entity_base::ANALYSIS_PLIES);
    EXPECT_EQ(csm::section_cut::update_section_cut(m.g, vd), 2u);
    const csm::SectionCut& cut = cut_of(m.g, vd);
    // Edges (larger, smaller vertex): (x, o) shared, then the flat shell's
    // far edge, then the folded shell's.
    ASSERT_EQ(cut.intersection_vec().size(), 3u);
    expect_near(cut.intersection_vec()[0], Vector3(0.5, 0, 0));
    expect_near(cut.intersection_vec()[1], Vector3(0.5, 1, 0));
    expect_near(cut.intersection_vec()[2], Vector3(0.5, -1, -1));
    EXPECT_EQ(cut.coincidence_vec(), (Coincidences{{0, 1}, {0, 2}}));
    ASSERT_EQ(cut.ply_vec().size(), 2u);
    const auto& [id1, t1, angle1, o1] = cut.ply_vec()[0];
    EXPECT_EQ(id1, "P1");
    EXPECT_EQ(t1, (csm::SectionCut::ThicknessMap{{0, 0.2}, {1, 0.2}}));
    ASSERT_EQ(o1.size(), 3u);
    expect_near(o1.at(0), c.shared);
    expect_near(o1.at(1), Vector3(0, 0, 0.1));
    expect_near(o1.at(2), c.folded);
    const auto& [id2, t2, angle2, o2] = cut.ply_vec()[1];
    EXPECT_EQ(id2, "P2");
    EXPECT_EQ(t2, (csm::SectionCut::ThicknessMap{{0, 0.1}}));
    ASSERT_EQ(o2.size(), 2u);
    expect_near(o2.at(0), Vector3(0, 0, 0.25));
    expect_near(o2.at(1), Vector3(0, 0, 0.25));
  }
}

TEST(PlaneSectionCut, ProjectionMovesOffsetsIntoTheParallelPlaneThroughTheOrigin) {
  // The plane x + z = 0.5 cuts the first shell along x = 0.5. Projected,
  // each offset slides along -x on its ply's middle surface until x = -z.
  struct Case {
    const char* name;
    csm::SectionCut::intersection_type_enum type;
    double shift;  ///< x of the offset per unit of its z
  };
  for (const Case& c : {Case{"as computed", csm::SectionCut::normal_to_surface, 0.0},
                        Case{"projected", csm::SectionCut::in_plane, -1.0}}) {
    SCOPED_TRACE(c.name);
    fx::Plate p = fx::make_plate(two_ply_options());
    const Vd vd = add_cut(p.graph, Vector3(0.5, 0, 0), Vector3(1, 0, 1), entity_base::MODELING_PLIES, c.type);
    csm::section_cut::update_section_cut(p.graph, vd);
    const auto& plies = cut_of(p.graph, vd).ply_vec();
    ASSERT_EQ(plies.size(), 2u);
    for (const double z : {0.05, 0.2}) {
      const auto& offsets = std::get<3>(plies[z == 0.05 ? 0 : 1]);
      for (const auto& [edge, v] : offsets) expect_near(v, Vector3(c.shift * z, 0, z), 1e-15);
    }
  }
}

TEST(PlaneSectionCut, AMiddlePlyOnTheReferenceSurfaceKeepsAZeroOffset) {
  // Plies of 0.25, 0.5 and 0.25 centred on the reference surface: middle
  // offsets -0.375, 0 and 0.375. The middle ply's vector is zero, which the
  // projection cannot move; it must stay zero instead of turning into NaN
  // or an error.
  fx::PlateOptions o = two_ply_options();
  o.fabric_thickness = 0.25;
  o.second_fabric_thickness = 0.5;
  o.plies = {fx::PlyLayout{0.0, 0}, fx::PlyLayout{0.0, 1}, fx::PlyLayout{0.0, 0}};
  fx::Plate p = fx::make_plate(o);
  for (const Vd el : p.elements) p.graph[el].get_raw<csm::LayeredShell>()->set_offset_is_always_middle(true);
  const Vd vd = add_cut(p.graph, Vector3(0.5, 0, 0), Vector3(1, 0, 0), entity_base::ANALYSIS_PLIES,
                        csm::SectionCut::in_plane);
  ASSERT_NO_THROW(csm::section_cut::update_section_cut(p.graph, vd));
  const auto& plies = cut_of(p.graph, vd).ply_vec();
  ASSERT_EQ(plies.size(), 3u);
  const double z[] = {-0.375, 0.0, 0.375};
  for (std::size_t k = 0; k < 3; ++k)
    for (const auto& [edge, v] : std::get<3>(plies[k])) {
      EXPECT_TRUE(v.allFinite());
      EXPECT_EQ(v, Vector3(0, 0, z[k]));
    }
}

TEST(PlaneSectionCut, EvaluationTypePicksPlyKindIdsAndAngles) {
  struct Case {
    int type;
    std::vector<std::string> ids;  ///< empty: the type is refused
  };
  const std::vector<Case> cases = {
      {entity_base::MODELING_PLIES, {"ModelingPly.1", "ModelingPly.2"}},
      {entity_base::PRODUCTION_PLIES, {"P1__1", "P2__1"}},
      {entity_base::ANALYSIS_PLIES, {"P1__1.1", "P2__1.1"}},
      {3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    fx::Plate p = fx::make_plate(two_ply_options());
    const Vd vd = add_x_cut(p, static_cast<entity_base::ply_evaluation_type>(c.type));
    if (c.ids.empty()) {
      EXPECT_EQ(thrown_text([&] { csm::section_cut::update_section_cut(p.graph, vd); }),
                "ply_element_offset_map: Unknown entity type.");
      EXPECT_FALSE(cut_of(p.graph, vd).section_cut_uptodate());
      continue;
    }
    csm::section_cut::update_section_cut(p.graph, vd);
    const auto& plies = cut_of(p.graph, vd).ply_vec();
    ASSERT_EQ(plies.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(std::get<0>(plies[k]), c.ids[k]);
      EXPECT_EQ(std::get<2>(plies[k]), k == 0 ? 30.0 : 60.0);
      EXPECT_EQ(std::get<1>(plies[k]), (csm::SectionCut::ThicknessMap{{0, k == 0 ? 0.1 : 0.2}}));
    }
  }
}

// Shells whose nodes are stored after them (a reused vertex slot) are cut
// as the same strip stored nodes first: same count, points, pairs and marks.
TEST(PlaneSectionCut, ShellsStoredBeforeTheirNodesCutAlike) {
  auto strip = [](bool shells_first) {
    HandMesh m;
    std::vector<Vd> spare;
    if (shells_first)
      for (int k = 0; k < 2; ++k) spare.push_back(m.node(Vector3(9, 9, 9)));
    std::vector<Vd> lower, upper;
    for (int i = 0; i <= 3; ++i) lower.push_back(m.node(Vector3(i, 0, 0)));
    for (int i = 0; i <= 3; ++i) upper.push_back(m.node(Vector3(i, 1, 0)));
    for (const Vd vd : spare) {
      m.g[vd].clear();
      orvo::graph::graph_property_traits<ModelGraph>::get(m.g).free_vertex_slots.insert(vd);
    }
    for (int i = 0; i < 3; ++i) m.shell({lower[i], lower[i + 1], upper[i + 1], upper[i]});
    if (shells_first) EXPECT_LT(m.shells[0], lower[0]);
    return m;
  };
  for (const double x : {0.5, 1.5, 1.0}) {
    SCOPED_TRACE(x);
    HandMesh a = strip(false), b = strip(true);
    const Vd cut_a = add_cut(a.g, Vector3(x, 0, 0), Vector3(1, 0, 0));
    const Vd cut_b = add_cut(b.g, Vector3(x, 0, 0), Vector3(1, 0, 0));
    EXPECT_EQ(csm::section_cut::update_section_cut(b.g, cut_b), csm::section_cut::update_section_cut(a.g, cut_a));
    EXPECT_EQ(cut_of(b.g, cut_b).intersection_vec(), cut_of(a.g, cut_a).intersection_vec());
    EXPECT_EQ(cut_of(b.g, cut_b).coincidence_vec(), cut_of(a.g, cut_a).coincidence_vec());
    for (std::size_t k = 0; k < a.shells.size(); ++k)
      EXPECT_EQ(b.g[b.shells[k]].color(), a.g[a.shells[k]].color()) << "shell " << k;
    for (std::size_t k = 0; k < a.nodes.size(); ++k)
      if (a.g[a.nodes[k]].type() == entity_base::NODE)
        EXPECT_EQ(b.g[b.nodes[k + 2]].color(), a.g[a.nodes[k]].color()) << "node " << k;
  }
}

TEST(PlaneSectionCut, OtherVerticesAreRefusedUnchanged) {
  fx::Plate p = fx::make_plate(two_ply_options());
  p.graph[p.material].color(2);
  for (const auto& [name, run] :
       std::vector<std::pair<std::string, void (*)(ModelGraph&, Vd)>>{
           {"update_section_cut", [](ModelGraph& g, Vd vd) { csm::section_cut::update_section_cut(g, vd); }},
           {"update_section_cut_measures",
            [](ModelGraph& g, Vd vd) { csm::section_cut::update_section_cut_measures(g, vd); }}}) {
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { run(p.graph, p.material); }),
              "Assertion 'graph_[vd].template is<SectionCut>()' failed. " + name +
                  ": Vertex is not of type SectionCut.");
  }
  EXPECT_EQ(p.graph[p.material].color(), 2u);
}

}  // namespace
