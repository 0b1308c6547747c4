// A cut-off geometry through the whole model update: its check passes, the
// solid model goes stale and comes back cut, its cut solids in the
// "CutOffSet".
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <utility>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/model_update/update_test_support.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace {

namespace fx = kest::fixtures;
namespace sm = tamrel::csm::solid_model;
using tamrel::csm::edge_base;
using tamrel::csm::null_vertex;

class CutOffUpdate : public kest::test::UpdateTest {};

TEST_F(CutOffUpdate, CheckedCutOffGeometryFillsTheCutOffSet) {
  fx::PlateOptions o;
  // Each of the three default plies adds 0.2 to the thickness.
  o.plies = {fx::PlyLayout{}, fx::PlyLayout{}, fx::PlyLayout{}};  // 0.6 thick, one solid per shell
  o.derived_plies = true;
  o.solid_model = true;
  fx::Plate p = fx::make_plate(o);
  Graph& g = p.graph;
  g[p.fabric].template get_raw<tamrel::csm::Fabric>()->draping0(1.0);
  // The set takes its reference directions from the rosette, so it has to be linked before the
  // run.
  fx::add_rosette(g, p.oriented_selection_set);
  auto cut = boost::make_shared<sm::CutOffGeometry>("Cut.1");
  cut->orientation(sm::CutOffGeometry::down);
  const auto cut_vd = orvo::graph::add_vertex(g, cut, true);
  // The update finds its way along the edges: from the solid model to the cut-off geometry, and
  // from there to the virtual geometry that holds the surface.
  orvo::graph::add_edge(g, p.solid_model, cut_vd, edge_base::SOLID_MODEL_CUT_OFF_GEOMETRY, false, false);
  // The surface lies at 0.45, below the full thickness of 0.6, so it passes through the solids
  // instead of above them. It extends past the plate on all sides, which leaves no solid partly
  // outside it.
  const auto geometry = fx::add_virtual_geometry(g, fx::rectangle(-1.0, 3.0, -1.0, 3.0, 0.45)).virtual_geometry;
  orvo::graph::add_edge(g, cut_vd, geometry, edge_base::CUT_OFF_GEOMETRY_VIRTUAL_GEOMETRY, false, false);
  // Three plies in one cut solid take the global cut-off material.
  orvo::graph::add_edge(g, p.solid_model, p.material, edge_base::SOLID_MODEL_CUT_OFF_MATERIAL, false, false);

  // The null vertex stands for a request to update everything.
  run(g, {null_vertex});
  EXPECT_TRUE(cut->cut_off_geometry_uptodate());
  const auto* model = g[p.solid_model].template get_raw<sm::SolidModelBase>();
  EXPECT_EQ(model->status(), 1);
  const auto solids = sm::base::solid_elements(std::as_const(g), p.solid_model, false, false);
  ASSERT_EQ(solids.size(), 4u);
  // All four solids are cut, so the set must equal the complete list. Both sides are vertex sets,
  // so the order found does not matter.
  EXPECT_EQ(model->element_set("CutOffSet"), sm::SolidModelBase::vertex_set(solids.begin(), solids.end()));
  const auto solver = model->element_set("SolverElementSet");
  EXPECT_EQ(solver.size(), 4u);
  // The first part of the returned pair is the material vertex, here the one linked as cut-off
  // material.
  for (const auto el : solver) EXPECT_EQ(tamrel::csm::element::get_material(std::as_const(g), el).first, p.material);
}

}  // namespace
