// The model update runs the plane cut and its measures for a cut of
// extrusion method 0, and relinks a sampling point that has moved.

#include <gtest/gtest.h>

#include "tamrel/csm/ply_material.hpp"
#include "tests/model_update/update_test_support.hpp"
#include "tests/section_cut/plane_cut_support.hpp"

namespace {

using namespace kest::section_cut_test;

// An own fixture name groups the test apart from other users of UpdateTest; it adds no state.
class SectionCutModelUpdate : public kest::test::UpdateTest {};

TEST_F(SectionCutModelUpdate, PlaneCutMeasuresAndMovedProbesFollowTheLayup) {
  // Plies derived by the update itself.
  fx::PlateOptions o = two_ply_options();
  // Without derived plies in the model, the checks on plies and area below depend on the update
  // creating them before it evaluates the cut.
  o.derived_plies = false;
  o.sampling_point_elements = {0};
  o.rosette = true;
  fx::Plate p = fx::make_plate(o);
  ModelGraph& g = p.graph;
  for (const Vd fabric : {p.fabric, p.second_fabric}) g[fabric].get_raw<csm::Fabric>()->draping0(1.0);
  const Vd cut_vd = add_x_cut(p);
  auto* point = g[p.sampling_points[0]].get_raw<csm::SamplingPoint>();
  // The point starts out linked to shell 0, but x = 1.6 lies over the second shell, so the update
  // has to replace the link.
  point->sampling_point(Vector3(1.6, 0.5, 0));

  run(g, {csm::null_vertex});
  const csm::SectionCut& cut = cut_of(g, cut_vd);
  EXPECT_TRUE(cut.section_cut_uptodate() && cut.measures_uptodate() && cut.directions_uptodate());
  EXPECT_EQ(cut.intersection_vec(), (std::vector<Vector3>{Vector3(0.5, 0, 0), Vector3(0.5, 1, 0)}));
  ASSERT_EQ(cut.ply_vec().size(), 2u);
  EXPECT_EQ(std::get<0>(cut.ply_vec()[1]), "ModelingPly.2");
  // Plies of 0.1 and 0.2 over a width of 1 give 0.3, with the centroid at half the stack height,
  // 0.15.
  EXPECT_NEAR(cut.cross_sectional_area(), 0.3, 1e-14);
  EXPECT_NEAR(cut.cross_sectional_centroid().z(), 0.15, 1e-14);

  EXPECT_TRUE(point->sampling_point_uptodate());
  std::vector<Vd> linked;
  for (auto [it, end] = adjacent_vertices(p.sampling_points[0], g); it != end; ++it)
    if (g[*it].is<csm::LayeredElement>()) linked.push_back(*it);
  EXPECT_EQ(linked, (std::vector<Vd>{p.element(1, 0)}));
}

}  // namespace
