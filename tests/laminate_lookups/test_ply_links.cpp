// Fabrics of analysis plies, the plies of modeling plies and the drapings
// of sets and production plies.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace kest::fixtures;
namespace csm = tamrel::csm;
using csm::edge_base;

using kest::test_support::thrown_text;

// Checks how plies, sets and drapings find the fabric, ply or draping linked to them in a model
// graph. Each test builds its own plate here, then adds vertices and edges by hand to reach cases
// the plate doesn't have, such as a missing, doubled or wrongly typed link. Added edges stay in
// the graph for the rest of that test, so the order of edges and checks matters. Refusals are
// compared on their whole message, so a reworded message needs its test changed too. Derived plies
// are switched on because the tests index production and analysis plies.
Plate plate_with_plies() {
  PlateOptions options;
  options.plies = {{0.0, 0}, {45.0, 0}, {90.0, 0}};
  options.derived_plies = true;
  return make_plate(options);
}

TEST(PlyLinks, FabricOfAnAnalysisPly) {
  Plate plate = plate_with_plies();
  auto& g = plate.graph;
  const Vd ap = plate.analysis_plies[0];
  EXPECT_EQ(csm::analysis_ply::fabric(g, ap), plate.fabric);
  EXPECT_EQ(csm::analysis_ply::get_ply_material(g, ap), plate.fabric);

  // This ply has no edge yet, so both lookups must throw rather than return a null vertex.
  const Vd bare = orvo::graph::add_vertex(g, boost::make_shared<csm::AnalysisPly>("Bare"), true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::analysis_ply::fabric(g, bare); }),
            "No fabric assigned to analysis ply!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::analysis_ply::get_ply_material(g, bare); }),
            "No fabric assigned to analysis ply!");
  const Vd stackup = orvo::graph::add_vertex(g, boost::make_shared<csm::Stackup>("S"), true);
  // The same ply now has a stack-up and a fabric. The linked fabric does not make up for the
  // stack-up: the lookup throws instead of picking the valid one. The two checks above need the
  // ply without links, so these edges come after them.
  boost::add_edge(bare, stackup, g);
  boost::add_edge(bare, plate.fabric, g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::analysis_ply::fabric(g, bare); }),
            "fabric: Fabric of the analysis ply is a stackup or sublaminate!");
}

TEST(PlyLinks, PliesOfModelingAndProductionPlies) {
  Plate plate = plate_with_plies();
  auto& g = plate.graph;
  // A second production ply of the first modeling ply whose analysis ply
  // numbers below the first one's.
  const Vd mp = plate.modeling_plies[0];
  const Vd pp = csm::graph::add_new_production_ply(g, true);
  orvo::graph::add_edge(g, mp, pp, edge_base::MODELING_PLY_PRODUCTION_PLY, false, false);
  const Vd low = csm::graph::add_new_analysis_ply(g, "Low", "", true);
  // The number decides the order expected below: this ply is linked last but must be listed first.
  g[low].get<csm::AnalysisPly>()->ap_ply_nr(5);
  orvo::graph::add_edge(g, pp, low, edge_base::PRODUCTION_PLY_ANALYSIS_PLY, false, false);
  EXPECT_EQ(csm::modeling_ply::production_plies(g, mp), (std::vector<Vd>{plate.production_plies[0], pp}));
  EXPECT_EQ(csm::modeling_ply::analysis_plies(g, mp), (std::vector<Vd>{low, plate.analysis_plies[0]}));
  // A production ply has analysis plies of its own, but the lookup checks the vertex type and
  // refuses it.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::modeling_ply::analysis_plies(g, pp); }),
            "Assertion 'graph_[mp_vd_].template is<ModelingPly>()' failed. Vertex provided is not a modeling ply.");

  // The leading 7 is a marker, not a vertex to look up. It shows that the lookup appends to the
  // list and keeps what was there, so a caller can gather several plies in one list.
  std::vector<Vd> out = {7};
  csm::production_ply::analysis_plies(g, plate.production_plies[1], plate.element(0, 0), out);
  EXPECT_EQ(out, (std::vector<Vd>{7, plate.analysis_plies[1]}));
  csm::production_ply::analysis_plies(g, pp, plate.element(0, 0), out);
  EXPECT_EQ(out.size(), 2u) << "the low ply lies on no element";
}

TEST(PlyLinks, DrapingsOfSetsAndProductionPlies) {
  Plate plate = plate_with_plies();
  auto& g = plate.graph;
  const Vd oss = plate.oriented_selection_set;
  const Vd pp = plate.production_plies[0];
  // A missing link is a normal answer for the set and the production ply: a false flag or a null
  // vertex, with no exception.
  EXPECT_FALSE(csm::oriented_selection_set::get_draping(g, oss).second);
  EXPECT_EQ(csm::oriented_selection_set::get_draping_material(g, oss), csm::null_vertex);
  EXPECT_EQ(csm::graph::get_draping_attached_to_production_ply(g, pp), std::make_pair(csm::null_vertex, false));

  const Vd draping = csm::graph::add_new_draping(g, true);
  // The draping coefficients checked further down are read from this fabric through the draping's
  // material link, which is why the middle value of the result is 0.5.
  g[plate.fabric].get<csm::Fabric>()->draping1(0.5);
  // A draping without its material is an error, unlike a set without one. This has to run before
  // the next edge supplies the link.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::draping::get_draping_material(g, draping); }),
            "No draping-material linked to the draping!");
  orvo::graph::add_edge(g, draping, plate.fabric, edge_base::DRAPING_MATERIAL, false, false);
  orvo::graph::add_edge(g, oss, draping, edge_base::OSS_DRAPING, false, false);
  // The set has its own edge type for the draping material, separate from the link between the
  // draping and its material.
  orvo::graph::add_edge(g, oss, plate.fabric, edge_base::OSS_DRAPING_MATERIAL, false, false);
  orvo::graph::add_edge(g, pp, draping, edge_base::PRODUCTION_PLY_DRAPING, false, false);
  EXPECT_EQ(csm::oriented_selection_set::get_draping(g, oss), std::make_pair(draping, true));
  EXPECT_EQ(csm::oriented_selection_set::get_draping_material(g, oss), plate.fabric);
  EXPECT_EQ(csm::graph::get_draping_attached_to_production_ply(g, pp), std::make_pair(draping, true));
  EXPECT_EQ(csm::draping::draping_coefficients(g, draping), (std::vector<double>{0.0, 0.5, 0.0}));

  // A second draping makes both lookups ambiguous, and they must refuse instead of taking the
  // first. The set throws a runtime error, the production ply an assertion error. From here on
  // neither lookup can succeed on these two vertices.
  const Vd second = csm::graph::add_new_draping(g, true);
  orvo::graph::add_edge(g, oss, second, edge_base::OSS_DRAPING, false, false);
  orvo::graph::add_edge(g, pp, second, edge_base::PRODUCTION_PLY_DRAPING, false, false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::oriented_selection_set::get_draping(g, oss); }),
            "More than one draping is linked to the oriented element set!");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::graph::get_draping_attached_to_production_ply(g, pp); }),
            "Assertion 'count <=1' failed. More than one draping is linked to the production-ply!");

  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::oriented_selection_set::get_draping(g, pp); }),
            "Vertex provided is not an oriented element-set!");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::graph::get_draping_attached_to_production_ply(g, oss); }),
            "Assertion 'graph_[pp_vd_].is(entity_base::PRODUCTION_PLY)' failed. Vertex provided is not a "
            "production ply");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::draping::get_draping_material(g, oss); }),
            "Assertion 'graph_[draping_vd_].template is<Draping>()' failed. Vertex provided is not a draping!");
  // An orthotropic material is what a fabric is made of, not something a ply can be laid from, so
  // it has no coefficients to give.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::modeling_ply_material::draping_coefficients(g, plate.material); }),
            "Material provided is not a production-ply-material!");
}

}  // namespace
