// Drapings of modeling plies and oriented selection sets: set-up, the
// solver run, the draped data per element and the fibre data maps.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <fstream>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/direction_map_instances.hpp"
#include "vexa/cpp/kest/vexa/draping_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

namespace {

using namespace kest::fixtures;
namespace csm = tamrel::csm;
using csm::edge_base;
using E = csm::entity_base;
using kest::test_support::thrown_text;

/// A plate whose modeling plies are draped by the solver, each with one
/// production ply and its draping.
struct DrapedPlate {
  Plate p;
  // Entry k belongs to modeling ply k and production ply k, so the tests can use one index for the
  // three lists.
  std::vector<Vd> drapings;

  // The draped type and the derived plies have to be in the options before make_plate builds the
  // graph. With calculate false the object stops at a draping that is set up and linked but has no
  // result.
  explicit DrapedPlate(PlateOptions options, bool calculate = true) {
    for (auto& ply : options.plies) ply.draping = E::DRAPED;
    options.derived_plies = true;
    p = make_plate(options);
    auto& g = p.graph;
    g[p.fabric].get_raw<csm::Fabric>()->draping0(1.0);
    for (std::size_t k = 0; k < p.modeling_plies.size(); ++k) {
      const Vd d = csm::graph::add_new_draping(g, false);
      csm::draping::add_draping_material(g, d, p.fabric);
      csm::modeling_ply::initialize_draping(g, p.modeling_plies[k], d);
      csm::production_ply::add_draping(g, p.production_plies[k], d);
      if (calculate) {
        // A failed solver run is recorded as a test failure, but construction goes on and the
        // draping still gets its place in the list, so the index pairing holds.
        EXPECT_TRUE(csm::draping::calculate_draping(g, d));
      }
      drapings.push_back(d);
    }
  }
  const csm::Draping& draping(std::size_t k = 0) const { return *p.graph[drapings[k]].get_raw<csm::Draping>(); }
};

/// 4 x 4 plate options on the given surface; the seed at the grid centre.
PlateOptions surface_options(Surface surface, std::vector<PlyLayout> plies) {
  PlateOptions options;
  options.nx = 4;
  options.ny = 4;
  options.surface = surface;
  options.radius = 3.0;
  // On the flat grid (1.6, 1.6) is nearest to the centre (1.5, 1.5) of element (1, 1), which
  // settles the seed element without a tie.
  options.seed_point = Vector3(1.6, 1.6, 0.0);
  options.plies = std::move(plies);
  return options;
}

// A flat or cylindrical surface can be unrolled without stretching, so the net needs no shear: the
// fibre stays at 0 and the second direction at 90 degrees from the design direction, whatever the
// ply angle.
TEST(DrapingOracle, DevelopableSurfacesKeepTheDesignAngles) {
  for (const Surface surface : {Surface::flat, Surface::cylinder}) {
    DrapedPlate d(surface_options(surface, {PlyLayout{0.0}, PlyLayout{45.0}, PlyLayout{90.0}}));
    const auto& g = d.p.graph;
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(d.draping(k).draping_uptodate());
      // No draping direction is given, so it follows the design fibre, and the seed angle is 0 for
      // the plies at 0, 45 and 90 degrees alike.
      EXPECT_NEAR(csm::modeling_ply::seed_draping_angle(g, d.p.modeling_plies[k], d.drapings[k], 0.0), 0.0, 1e-9);
      for (const Vd ply : {d.p.modeling_plies[k], d.p.production_plies[k]}) {
        const auto map = csm::ply::element_fiber_data_map(g, ply);
        ASSERT_EQ(map.size(), d.p.elements.size());
        for (const auto& [el, data] : map) {
          EXPECT_NEAR(data[0].second, 0.0, 1e-9);
          EXPECT_NEAR(data[1].second, 90.0, 1e-9);
        }
      }
    }
  }
}

// A sphere cannot be unrolled, so the net shears and the angles have no simple expected value. The
// test keeps to what must hold anyway: finite values, and directions of unit length in the
// element's plane.
TEST(DrapingOracle, SphereCapGivesUnitInPlaneDirections) {
  DrapedPlate d(surface_options(Surface::sphere, {PlyLayout{30.0}}));
  const auto& g = d.p.graph;
  const Vd mp = d.p.modeling_plies[0];
  const auto map = csm::ply::element_fiber_data_map(g, mp);
  ASSERT_EQ(map.size(), d.p.elements.size());
  for (const auto& [el, data] : map) {
    const Vector3 n = csm::element::normal(g, el);
    for (const auto& [direction, angle] : data) {
      EXPECT_TRUE(direction.allFinite());
      EXPECT_TRUE(std::isfinite(angle));
      EXPECT_NEAR(direction.norm(), 1.0, 1e-12);
      EXPECT_NEAR(direction.dot(n), 0.0, 1e-12);
    }
  }
  // The seed element's draped fibre is the draping direction laid into it,
  // up to the net's turn between the seed point and the element's centre
  // (a few hundredths of a degree here).
  const Vd seed = csm::modeling_ply::seed_element(g, mp).first;
  const Vector3 fibre = d.draping().local_draping_directions(csm::element::center(g, seed), 3)[0];
  // For unit vectors a difference of 1e-3 is a turn of about 0.06 degrees, far above rounding but
  // enough for the drift described above.
  EXPECT_NEAR((fibre - d.draping().draping_direction()).norm(), 0.0, 1e-3);
}

// The seed angle is the design fibre's angle seen from the draping direction, so its sign is
// opposite to the turn: a draping direction at +30 degrees gives -30. The data map adds it, 30 -
// 30 = 0, while a caller that passes 0 sees the plain turn.
TEST(DrapingAngles, DrapingDirectionTurnedFromTheDesignFibre) {
  struct Row {
    double turn, seed_angle;
  };
  for (const Row row : {Row{30.0, -30.0}, Row{-30.0, 30.0}}) {
    SCOPED_TRACE(row.turn);
    PlateOptions options = surface_options(Surface::flat, {PlyLayout{0.0}});
    options.auto_draping_direction = false;
    const double t = row.turn * M_PI / 180.0;
    options.draping_direction = Vector3(std::cos(t), std::sin(t), 0.0);
    DrapedPlate d(options);
    const auto& g = d.p.graph;
    const Vd mp = d.p.modeling_plies[0];
    EXPECT_NEAR(csm::modeling_ply::seed_draping_angle(g, mp, d.drapings[0], 0.0), row.seed_angle, 1e-9);
    // Undone by the seed angle, the data lie on the design directions ...
    for (const auto& [el, data] : csm::ply::element_fiber_data_map(g, mp)) {
      EXPECT_NEAR(data[0].second, 0.0, 1e-9);
      EXPECT_NEAR(data[1].second, 90.0, 1e-9);
    }
    // ... and at angle 0 they carry the turn, negative towards -(n x f).
    const auto raw = csm::modeling_ply::draped_element_fiber_data(g, mp, d.drapings[0], d.p.elements[5], 0.0);
    // With 0 as the angle argument, the row with turn 30 gives 30 and 120, and the row with turn
    // -30 gives -30 and 60.
    EXPECT_NEAR(raw[0].second, row.turn, 1e-9);
    EXPECT_NEAR(raw[1].second, row.turn + 90.0, 1e-9);
  }
}

TEST(CalculateDraping, UpToDateDrapingIsNotRecalculated) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}));
  auto& g = d.p.graph;
  // Without its material no input could be built: nothing is.
  csm::draping::add_draping_material(g, d.drapings[0], d.p.fabric);
  boost::remove_edge(d.drapings[0], d.p.fabric, g);
  // True means here that the draping is current, not that the solver has run; the up-to-date check
  // comes before any input is built.
  EXPECT_TRUE(csm::draping::calculate_draping(g, d.drapings[0]));
}

TEST(CalculateDraping, NoResultNoSeedAngle) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}), false);
  EXPECT_FALSE(d.draping().has_draping_result());
  // The 25 passed in does not show up in the answer: without a result the function returns plain
  // 0.
  EXPECT_EQ(csm::modeling_ply::seed_draping_angle(d.p.graph, d.p.modeling_plies[0], d.drapings[0], 25.0), 0.0);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              csm::modeling_ply::draped_element_fiber_data(d.p.graph, d.p.modeling_plies[0], d.drapings[0],
                                                           d.p.fabric, 0.0);
            }),
            "Element is not attached to the element-set provided!");
}

TEST(CalculateDraping, CancelLeavesTheDrapingOutOfDate) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}), false);
  auto& app = orvo::Application<tamrel::Application>::instance();
  // The flag sits in an application-wide instance and outlives the test. It is cleared right after
  // the call, ahead of the checks, so that later tests do not start cancelled.
  app.cancel(true);
  const bool success = csm::draping::calculate_draping(d.p.graph, d.drapings[0]);
  app.cancel(false);
  // A cancelled run counts as success and leaves a result behind. The return value alone thus does
  // not tell a complete draping from a cut-short one; draping_uptodate does.
  EXPECT_TRUE(success);
  EXPECT_FALSE(d.draping().draping_uptodate());
  EXPECT_TRUE(d.draping().has_draping_result());
}

TEST(CalculateDraping, DisconnectedSetFailsAndLoadsNothing) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}), false);
  auto& g = d.p.graph;
  // The plate spans 0 to 4 in x and y, so a unit square starting at x = 10 shares no node with it.
  const Vd a = add_node(g, 901, Vector3(10, 0, 0)), b = add_node(g, 902, Vector3(11, 0, 0)),
           c = add_node(g, 903, Vector3(11, 1, 0)), e = add_node(g, 904, Vector3(10, 1, 0));
  const Vd island = add_element(g, E::LAYERED_SHELL4N, 900, {a, b, c, e});
  orvo::graph::add_edge(g, d.p.oriented_selection_set, island,
                        new csm::ElemWiseOssInformation(Vector3::UnitZ(), Vector3::UnitX(), 0.0, 90.0, 0.0), false,
                        false);
  // The constructor set the draping up before the island joined the set; running the set-up again
  // brings the enlarged set into the draping.
  csm::modeling_ply::initialize_draping(g, d.p.modeling_plies[0], d.drapings[0]);
  orvo::log::CaptureSink sink;
  EXPECT_FALSE(csm::draping::calculate_draping(g, d.drapings[0]));
  EXPECT_FALSE(d.draping().draping_uptodate());
  EXPECT_FALSE(d.draping().has_draping_result());
  EXPECT_TRUE(sink.contains(orvo::log::warning, "Draping failed: 1 elements share no edge with the seed element's part of the mesh (the lowest: "
                                                  "element 900)."));
}

TEST(CalculateDraping, FailedRecalculationKeepsTheResultOutOfDate) {
  DrapedPlate d(surface_options(Surface::sphere, {PlyLayout{0.0}}));
  auto& g = d.p.graph;
  ASSERT_TRUE(d.draping().has_draping_result());
  // This is a copy. A reference would end up comparing the draping's thicknesses with themselves.
  const auto before = d.draping().element_rel_thicknesses();
  const std::size_t elements = d.draping().number_of_draping_elements();
  // A draping that is up to date is not calculated again, so setting the mesh size must also end
  // that state. The solver then refuses the value 0 and the run fails.
  g[d.drapings[0]].get_raw<csm::Draping>()->mesh_size(0.0);
  orvo::log::CaptureSink sink;
  EXPECT_FALSE(csm::draping::calculate_draping(g, d.drapings[0]));
  EXPECT_TRUE(sink.contains(orvo::log::warning, "Draping failed: the mesh size 0 is not positive."));
  EXPECT_FALSE(d.draping().draping_uptodate());
  EXPECT_TRUE(d.draping().has_draping_result());
  // The earlier result survives the failed run but is marked out of date. Code that needs current
  // data has to ask draping_uptodate as well as has_draping_result.
  EXPECT_EQ(d.draping().number_of_draping_elements(), elements);
  EXPECT_EQ(d.draping().element_rel_thicknesses(), before);
}

TEST(DrapingInputData, CoefficientWarnings) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}), false);
  auto& g = d.p.graph;
  const Vd stackup = orvo::graph::add_vertex(g, boost::make_shared<csm::Stackup>("Stackup.1"), true);
  struct Row {
    Vd material;
    std::vector<double> k;
    std::string warning;
  };
  const std::string fabric_id = g[d.p.fabric].get_raw<csm::Fabric>()->id();
  // A deviation of 1e-9 passes in silence and 1e-7 warns, so the comparison with (1, 0, 0) has a
  // tolerance between the two. Fabric and stackup are both valid materials, and the text names the
  // one that is linked.
  const std::vector<Row> rows = {
      {d.p.fabric, {1.0, 0.0, 0.0}, ""},
      {d.p.fabric, {1.0, 1e-9, 0.0}, ""},
      {d.p.fabric, {1.0, 1e-7, 0.0},
       "Draping: The draping coefficients of the Fabric " + fabric_id + " differ from the recommended setting (1., 0., 0.)."},
      {stackup, {1.0, 0.0, 1e-7},
       "Draping: The draping coefficients of the Stackup Stackup.1 differ from the recommended setting (1., 0., 0.)."},
  };
  auto* draping = g[d.drapings[0]].get_raw<csm::Draping>();
  for (const Row& row : rows) {
    // The row's coefficients are set after the material is linked, so they are the ones in force
    // when the input is built. Linking replaces the material of the row before.
    csm::draping::add_draping_material(g, d.drapings[0], row.material);
    draping->draping_coefficients(row.k);
    orvo::log::CaptureSink sink;
    const std::string text = csm::draping::create_draping_input_data(g, d.drapings[0], "", "");
    EXPECT_FALSE(text.empty());
    if (row.warning.empty())
      EXPECT_TRUE(sink.records().empty());
    else
      EXPECT_TRUE(sink.contains(orvo::log::warning, row.warning)) << row.warning;
  }
  // Linking accepts a ply material without complaint; the refusal comes when the input is built.
  csm::draping::add_draping_material(g, d.drapings[0], d.p.material);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::draping::create_draping_input_data(g, d.drapings[0], "", ""); }),
            "No valid ply material provided.");
}

TEST(DrapingInputData, WrittenToAFileOnRequest) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}), false);
  const auto& g = d.p.graph;
  const auto dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path();
  boost::filesystem::create_directories(dir);
  const std::string file = (dir / "draping.txt").string();
  // With a file name the text goes to the file and the returned string is empty; without one the
  // text itself is returned. The comparison below asks for the same text both ways.
  EXPECT_EQ(csm::draping::create_draping_input_data(g, d.drapings[0], file, "note"), "");
  std::ifstream in(file);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), csm::draping::create_draping_input_data(g, d.drapings[0], "", "note"));
  const auto input = tamrel::io::read_draping_input_data(written.str());
  EXPECT_EQ(input.elements.size(), d.p.elements.size());
  EXPECT_EQ(input.nodes.size(), d.p.nodes.size());
  // Numbers in the input start at 1 and run row by row. The 4 x 4 grid has 5 nodes per row, so
  // element 1 has the corners 1 and 2 and, one row on, 7 and 6.
  EXPECT_EQ(input.elements.at(1), (std::vector<unsigned>{1, 2, 7, 6}));
  EXPECT_EQ(input.further, "note");
  // The folder "none" is not created, so the file cannot be opened, and the error has to name the
  // path.
  const std::string missing = (dir / "none" / "draping.txt").string();
  EXPECT_NE(thrown_text<orvo::runtime_error>(
                [&] { csm::draping::create_draping_input_data(g, d.drapings[0], missing, ""); })
                .find(missing),
            std::string::npos);
  boost::filesystem::remove_all(dir);
}

TEST(DrapingInputData, DirectionAlongTheNormalIsRefused) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}), false);
  auto& g = d.p.graph;
  auto* draping = g[d.drapings[0]].get_raw<csm::Draping>();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double cosine;
    bool passes;
  };
  // The cosine between direction and normal is accepted at 0.89 and refused at 0.9, in either
  // sense, since close to the normal little of the direction is left in the surface. NaN is
  // refused as well, which a plain test for a too large cosine would let through.
  for (const Row row : {Row{0.9, false}, Row{-0.95, false}, Row{nan, false}, Row{0.89, true}, Row{-0.89, true}}) {
    SCOPED_TRACE(row.cosine);
    const double sine = std::sqrt(1.0 - row.cosine * row.cosine);
    // The direction has length 2, so a check that forgot to normalise it would see 1.78 for the
    // cosine 0.89 and refuse a valid row.
    draping->draping_direction(Vector3(sine, 0.0, row.cosine) * 2.0);
    draping->draping_normal(Vector3::UnitZ());
    const std::string text =
        thrown_text<orvo::runtime_error>([&] { csm::draping::create_draping_input_data(g, d.drapings[0], "", ""); });
    EXPECT_EQ(text, row.passes ? "" : "Draping-direction orthogonal to the surface not possible!");
  }
}

TEST(DrapingSetUp, SeedPointOnTheEdgeLengthStays) {
  struct Row {
    double height;
    bool moved;
  };
  // The seed point is straight above the first element's centre, so its distance equals the
  // height. The elements have edge length 1: a distance of 1.0 is still accepted, while 1.5 moves
  // the point to the centre (0.5, 0.5, 0) with a warning.
  for (const Row row : {Row{1.0, false}, Row{1.5, true}}) {
    SCOPED_TRACE(row.height);
    PlateOptions options = surface_options(Surface::flat, {PlyLayout{0.0}});
    options.seed_point = Vector3(0.5, 0.5, row.height);  // above the first element's centre
    // The sink has to exist before the plate, because the set-up and its warning happen in the
    // constructor.
    orvo::log::CaptureSink sink;
    DrapedPlate d(options, false);
    EXPECT_EQ(d.draping().seed_point(), row.moved ? Vector3(0.5, 0.5, 0.0) : options.seed_point);
    EXPECT_EQ(sink.contains(orvo::log::warning,
                            "Draping seed point specified is outside of the draping area and therefore the closest "
                            "element-center within the draping area was selected instead."),
              row.moved);
    EXPECT_EQ(d.draping().name(), "ModelingPly.1");
    EXPECT_EQ(d.draping().draping_coefficients(), (std::vector<double>{1.0, 0.0, 0.0}));
    EXPECT_EQ(d.draping().element_set().size(), d.p.elements.size());
    EXPECT_EQ(d.draping().draping_normal(), Vector3::UnitZ());
  }
}

TEST(DrapingSetUp, EquidistantSetsTheFirstWins) {
  Plate p = make_plate();
  auto& g = p.graph;
  // The point lies on the border between elements 0 and 1, whose centres are (0.5, 0.5) and (1.5,
  // 0.5). The tie occurs within the plate's own set and again between the two sets, and element 0
  // has to win both.
  g[p.modeling_plies[0]].get_raw<csm::ModelingPly>()->seed_point(Vector3(1.0, 0.5, 0.0));
  // A second set on the second element only: both reference elements lie 0.5 away.
  const Vd oss = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("Second"), true);
  orvo::graph::add_edge(g, oss, p.elements[1],
                        new csm::ElemWiseOssInformation(Vector3::UnitZ(), Vector3::UnitX(), 0.0, 90.0, 0.0), false,
                        false);
  orvo::graph::add_edge(g, p.modeling_plies[0], oss, edge_base::MODELING_PLY_OSS, false, false);
  // A later candidate must be strictly closer to replace the one found first; accepting an equal
  // distance would give element 1.
  const auto [el, distance] = csm::modeling_ply::seed_element(g, p.modeling_plies[0]);
  EXPECT_EQ(el, p.elements[0]);
  EXPECT_DOUBLE_EQ(distance, 0.5);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::seed_element(g, p.fabric); }),
            "No oriented-selection-sets linked to the given modeling-ply!");
}

TEST(DrapingSetUp, SetDrapingAndItsDirectionAngle) {
  Plate p = make_plate();
  auto& g = p.graph;
  auto* oss = g[p.oriented_selection_set].get_raw<csm::OrientedSelectionSet>();
  oss->seed_point(Vector3(1.6, 1.6, 0.0));
  // The set update gives a set without a draping mesh size the model's
  // element size; set up by hand, the set needs one: the solver refuses 0.
  oss->draping_mesh_size(1.0);
  g[p.fabric].get_raw<csm::Fabric>()->draping0(1.0);
  const Vd d = csm::graph::add_new_draping(g, false);
  csm::draping::add_draping_material(g, d, p.fabric);
  csm::oriented_selection_set::initialize_draping(g, p.oriented_selection_set, d);
  const auto* draping = g[d].get_raw<csm::Draping>();
  EXPECT_EQ(draping->name(), "OrientedSelectionSet.1");
  EXPECT_EQ(draping->seed_point(), Vector3(1.5, 1.5, 0.0));  // the element centre, not the set's point
  EXPECT_EQ(draping->draping_direction(), Vector3::UnitX());  // automatic: the reference direction
  // In automatic mode the angle passed in comes back unchanged.
  EXPECT_EQ(csm::oriented_selection_set::draping_direction_angle(g, p.oriented_selection_set, 12.5), 12.5);

  oss->auto_draping_direction(false);
  oss->draping_direction(Vector3(1.0, 1.0, 5.0));
  // The draping holds a direction of its own, so the set-up is run again to take over the set's
  // new one.
  csm::oriented_selection_set::initialize_draping(g, p.oriented_selection_set, d);
  const double h = std::sqrt(0.5);
  // The part along the normal is taken out and the rest scaled to unit length: (1, 1, 5) becomes
  // (1, 1, 0) and then (0.7071, 0.7071, 0).
  EXPECT_NEAR((draping->draping_direction() - Vector3(h, h, 0.0)).norm(), 0.0, 1e-15);
  // A draping direction at +45 degrees from the reference x gives 0 - 45 = -45; the one set next
  // lies at -45 and gives +45.
  EXPECT_NEAR(csm::oriented_selection_set::draping_direction_angle(g, p.oriented_selection_set, 0.0), -45.0, 1e-12);
  oss->draping_direction(Vector3(1.0, -1.0, 0.0));
  EXPECT_NEAR(csm::oriented_selection_set::draping_direction_angle(g, p.oriented_selection_set, 0.0), 45.0, 1e-12);

  // The set's direction is (1, -1, 0) by now, but the draping was not set up again and still holds
  // (h, h, 0). Turned by 90 degrees about +z this gives the (-h, h, 0) expected below.
  ASSERT_TRUE(csm::draping::calculate_draping(g, d));
  const auto directions = csm::ply::draped_fiber_directions(g, p.oriented_selection_set, d, p.elements[0], 90.0);
  ASSERT_GE(directions.size(), 2u);
  EXPECT_NEAR((directions[0] - Vector3(-h, h, 0.0)).norm(), 0.0, 1e-12);
}

TEST(DrapingLinks, MaterialAndProductionPlyEdges) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}), false);
  auto& g = d.p.graph;
  const Vd draping = d.drapings[0];
  const Vd stackup = orvo::graph::add_vertex(g, boost::make_shared<csm::Stackup>("S"), true);
  // The constructor has already linked the fabric. Linking another material replaces that edge, so
  // the count below finds one edge, leading to the stackup.
  const auto e = csm::draping::add_draping_material(g, draping, stackup);
  EXPECT_TRUE(g[e].defining);
  int material_edges = 0;
  for (auto [it, end] = out_edges(draping, g); it != end; ++it)
    if (g[*it].type() == edge_base::DRAPING_MATERIAL) {
      ++material_edges;
      EXPECT_EQ(target(*it, g), stackup);
    }
  EXPECT_EQ(material_edges, 1);

  // The constructor has linked this pair already; a second call must not leave a parallel edge.
  csm::production_ply::add_draping(g, d.p.production_plies[0], draping);
  int draping_edges = 0;
  for (auto [it, end] = out_edges(d.p.production_plies[0], g); it != end; ++it)
    draping_edges += g[*it].type() == edge_base::PRODUCTION_PLY_DRAPING;
  EXPECT_EQ(draping_edges, 1);

  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::production_ply::add_draping(g, d.p.fabric, draping); }),
            "Vertex provided is not a production-ply!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::production_ply::add_draping(g, d.p.production_plies[0], d.p.fabric); }),
            "Vertex provided is not a draping!");
  EXPECT_NE(thrown_text<orvo::assertion_error>([&] { csm::draping::add_draping_material(g, d.p.fabric, stackup); })
                .find("Assertion 'graph_[draping_vd_].template is<Draping>()' failed. Vertex provided is not a draping!"),
            std::string::npos);

  // Two drapings named after one ply get distinct ids.
  const Vd second = csm::graph::add_new_draping(g, false);
  // Names may repeat but ids may not: the name is kept as given, and the id is what has to differ.
  csm::draping::assign_name(g, second, "ModelingPly.1");
  EXPECT_EQ(g[second].get_raw<csm::Draping>()->name(), "ModelingPly.1");
  EXPECT_NE(g[second].get_raw<csm::Draping>()->id(), d.draping().id());
}

// Without draping no net is involved: the angles are plain 0 and 90 and the directions are those
// of the two direction maps, so the test asks for exact equality.
TEST(FiberDataMaps, UndrapedAnglesAreExact) {
  PlateOptions options;
  options.plies = {PlyLayout{30.0}};
  options.derived_plies = true;
  Plate p = make_plate(options);
  const auto& g = p.graph;
  for (const Vd ply : {p.modeling_plies[0], p.production_plies[0], p.analysis_plies[0]}) {
    const auto map = csm::ply::element_fiber_data_map(g, ply);
    const auto fibre = csm::ply::element_fiber_direction_map(g, ply);
    const auto transverse = csm::ply::transvers_element_fiber_direction_map(g, ply);
    ASSERT_EQ(map.size(), p.elements.size());
    for (const auto& [el, data] : map) {
      EXPECT_EQ(data[0].second, 0.0);
      EXPECT_EQ(data[1].second, 90.0);
      EXPECT_EQ(data[0].first, fibre.at(el));
      EXPECT_EQ(data[1].first, transverse.at(el));
    }
  }
  // The digits tell which function refused: 5 for the general data map, 3 for the draped and 4 for
  // the tabular one.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::ply::element_fiber_data_map(g, p.fabric); }),
            "Vertex provided is not a ply 5!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::ply::draped_element_fiber_data_map(g, p.fabric); }),
            "Vertex provided is not a ply 3!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::ply::tabular_element_fiber_data_map(g, p.fabric); }),
            "Vertex provided is not a ply 4!");
}

// The draped data of a modeling ply depend on its production plies. With two of them or none the
// answer is an empty map and not an error, so a caller has to allow for missing entries.
TEST(FiberDataMaps, DrapedModelingPlyNeedsExactlyOneProductionPly) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{0.0}}));
  auto& g = d.p.graph;
  const Vd mp = d.p.modeling_plies[0];
  EXPECT_FALSE(csm::ply::draped_element_fiber_data_map(g, mp).empty());
  const Vd second = csm::graph::add_new_production_ply(g, false);
  orvo::graph::add_edge(g, mp, second, edge_base::MODELING_PLY_PRODUCTION_PLY, false, false);
  EXPECT_TRUE(csm::ply::draped_element_fiber_data_map(g, mp).empty());
  boost::remove_edge(mp, second, g);
  boost::remove_edge(mp, d.p.production_plies[0], g);
  EXPECT_TRUE(csm::ply::draped_element_fiber_data_map(g, mp).empty());
  // The production ply is now without modeling ply.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::ply::draped_element_fiber_data_map(g, d.p.production_plies[0]); }),
            "Production-ply has no parent modeling-ply!");
}

TEST(FiberDataMaps, ProductionPlyShiftedByItsAngle) {
  DrapedPlate d(surface_options(Surface::flat, {PlyLayout{10.0}}));
  auto& g = d.p.graph;
  // The draping was calculated for a ply at 10 degrees. The production ply now stands at 40, so
  // both angles grow by 40 - 10 = 30 without a new solver run.
  g[d.p.production_plies[0]].get_raw<csm::ProductionPly>()->angle(40.0);
  const auto pp = csm::ply::draped_element_fiber_data_map(g, d.p.production_plies[0]);
  const auto mp = csm::ply::draped_element_fiber_data_map(g, d.p.modeling_plies[0]);
  ASSERT_EQ(pp.size(), mp.size());
  for (const auto& [el, data] : pp) {
    EXPECT_NEAR(data[0].second, mp.at(el)[0].second + 30.0, 1e-9);
    EXPECT_NEAR(data[1].second, mp.at(el)[1].second + 30.0, 1e-9);
  }
  // This draping is linked to nothing. It does not stand in for the link removed next, so the
  // error below still comes.
  csm::graph::add_new_draping(g, false);
  boost::remove_edge(d.p.production_plies[0], d.drapings[0], g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::ply::draped_element_fiber_data_map(g, d.p.production_plies[0]); }),
            "No draping attached to production-ply even though draping is switched on!");
}

TEST(FiberDataMaps, TabularAngles) {
  struct Row {
    std::vector<double> angle_2;
    double second_at_start, second_at_end;  // second angle at x = 0 and x = 2
  };
  // Without a second table the second angle is the first plus 90: 10 + 90 = 100 at x = 0 and 20 +
  // 90 = 110 at x = 2. With one, its own values are added to 90 instead, giving 85 and 95.
  for (const Row& row : {Row{{}, 100.0, 110.0}, Row{{-5.0, 5.0}, 85.0, 95.0}}) {
    PlateOptions options;
    options.plies = {PlyLayout{30.0, 0, E::TABULAR_DRAPING}};
    options.derived_plies = true;
    options.angle_1 = {10.0, 20.0};
    options.angle_2 = row.angle_2;
    Plate p = make_plate(options);
    const auto& g = p.graph;
    const auto map = csm::ply::element_fiber_data_map(g, p.modeling_plies[0]);
    ASSERT_EQ(map.size(), 4u);
    // Element centres at x = 0.5 and 1.5: a quarter and three quarters along.
    const auto& first = map.at(p.element(0, 0));
    // Linear interpolation a quarter along gives 10 + 0.25 * (20 - 10) = 12.5. The second angle is
    // 102.5 in the first row and 87.5 in the other.
    EXPECT_NEAR(first[0].second, 12.5, 1e-12);
    EXPECT_NEAR(first[1].second, row.second_at_start + 0.25 * (row.second_at_end - row.second_at_start), 1e-12);
    // The table's angle adds to the ply angle, so the fibre stands at 42.5 degrees from the
    // reference x.
    const double a = (30.0 + 12.5) * M_PI / 180.0;
    EXPECT_NEAR((first[0].first - Vector3(std::cos(a), std::sin(a), 0.0)).norm(), 0.0, 1e-12);
    EXPECT_EQ(csm::ply::tabular_element_fiber_data_map(g, p.production_plies[0]).size(), 4u);
  }
  PlateOptions options;
  // No angle_1 is given here. The second table may be left out, as above, but a missing first one
  // ends in an assertion.
  options.plies = {PlyLayout{0.0, 0, E::TABULAR_DRAPING}};
  Plate p = make_plate(options);
  EXPECT_NE(thrown_text<orvo::assertion_error>([&] { csm::ply::element_fiber_data_map(p.graph, p.modeling_plies[0]); })
                .find("ply::tabular_element_fiber_data_map: LookUp Table for Angle1 is not defined."),
            std::string::npos);
}

TEST(FiberDataMaps, AnalysisPlyCorrections) {
  struct Row {
    E::draping_type type;
    bool flag;
    double first, second;
  };
  // The edges store 5 and 97. A draped ply reports both as they are; a tabular one takes 90 off
  // the second, 97 - 90 = 7. A cleared flag negates both angles.
  const std::vector<Row> rows = {
      {E::DRAPED, true, 5.0, 97.0},
      {E::DRAPED, false, -5.0, -97.0},
      {E::TABULAR_DRAPING, true, 5.0, 7.0},
      {E::TABULAR_DRAPING, false, -5.0, -7.0},
  };
  for (const Row& row : rows) {
    PlateOptions options;
    options.plies = {PlyLayout{0.0, 0, row.type}};
    options.derived_plies = true;
    options.reversed = !row.flag;
    options.angle_1 = {0.0, 0.0};
    Plate p = make_plate(options);
    auto& g = p.graph;
    for (auto [it, end] = out_edges(p.analysis_plies[0], g); it != end; ++it) {
      // Other edges of the ply carry other properties, so they are skipped before the pointer is
      // taken and written through.
      if (g[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      auto* property = g[*it].get_raw<csm::ElemWisePlyProperty>();
      property->rel_draping_angle_1(5.0);
      property->rel_draping_angle_2(97.0);
    }
    const auto map = csm::ply::element_fiber_data_map(g, p.analysis_plies[0]);
    ASSERT_EQ(map.size(), 4u);
    for (const auto& [el, data] : map) {
      EXPECT_EQ(data[0].second, row.first);
      EXPECT_EQ(data[1].second, row.second);
      EXPECT_EQ(data[0].first, csm::element::in_plane_direction(g, el, 5.0));  // directions are not negated
    }
  }
  PlateOptions options;
  options.derived_plies = true;
  Plate p = make_plate(options);
  // The analysis ply keeps its edges to the elements, but its draped data also need the production
  // ply above it, so losing that link is an error and not an empty map.
  boost::remove_edge(p.production_plies[0], p.analysis_plies[0], p.graph);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::ply::draped_element_fiber_data_map(p.graph, p.analysis_plies[0]); }),
            "No parent production-ply available for analysis-ply at hand!");
}

}  // namespace
