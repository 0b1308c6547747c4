// The laminate under a sampling point: the offset angle of its reference
// direction, the production-ply material names, the solution link that a
// refused call keeps, and the laminate set-up on the plate.

#include <gtest/gtest.h>

#include <array>
#include <boost/make_shared.hpp>
#include <cmath>
#include <vector>
#include <string>
#include <utility>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/sampling_point.hpp"
#include "tests/fixtures/probe_builders.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
namespace sp = tamrel::csm::sampling_point;
using csm::edge_base;
using csm::ModelGraph;
using fx::Vd;
using fx::Vector3;

// Error defaults to orvo::runtime_error, so checks on a failed assertion name
// orvo::assertion_error explicitly. The fallback text "(no error)" makes a call that does not
// throw show up in the comparison as a readable mismatch.
template <typename Error = orvo::runtime_error, typename F>
std::string thrown_text(F&& f) {
  return kest::test_support::thrown_text<Error>(std::forward<F>(f), "(no error)");
}

/// A point whose reference direction is `ref` as an update would store it.
Vd add_placed_point(ModelGraph& g, const std::string& name, const Vector3& ref) {
  auto point = boost::make_shared<csm::SamplingPoint>(name);
  // The braces zero the two rows that are not filled below. The point then carries just a first
  // axis, which is what the angle checks need.
  std::array<std::array<double, 3>, 3> rows{};
  rows[0] = {ref[0], ref[1], ref[2]};
  point->ref_csys(rows);
  return orvo::graph::add_vertex(g, point, true);
}

fx::Plate cross_ply(int offset_type = 0, double offset_value = 0.0) {
  fx::ProbePlateOptions options;
  options.plate.plies = {fx::PlyLayout{0.0}, fx::PlyLayout{90.0}};
  options.plate.solutions = 1;
  options.offset_type = offset_type;
  options.offset_value = offset_value;
  return fx::make_probe_plate(options);
}

TEST(ProbeOffsetAngle, MeasuresTheReferenceDirectionFromTheElementAxis) {
  fx::Plate plate = cross_ply();
  ModelGraph& g = plate.graph;
  // The angle is signed: (1, 1, 0) lies at atan2(1, 1) = 45 degrees from the element x axis, while
  // (1, -1, 0.2) turns towards -y and its z part drops out, leaving -45. The first entry spells
  // out std::pair because the braces after it have no type to deduce from.
  for (const auto& [direction, degrees] :
       {std::pair{Vector3(1, 1, 0), 45.0}, {Vector3(0, 1, 0), 90.0}, {Vector3(1, -1, 0.2), -45.0}}) {
    SCOPED_TRACE(degrees);
    const Vd rosette = fx::add_parallel_rosette(g, direction);
    const Vd vd = fx::add_probe(g, {plate.elements[0], 0.5, false, rosette});
    // The update links the element and stores the frame taken from the rosette; without it the
    // point has no element and offset_angle throws, as the loose point in the next test shows.
    sp::update_probe_location(g, vd);
    EXPECT_NEAR(sp::offset_angle(g, vd), degrees, 1e-9);
  }
}

TEST(ProbeOffsetAngle, RefusesAReferenceOutOfTheElementPlaneAndAPointWithoutElement) {
  fx::Plate plate = cross_ply();
  ModelGraph& g = plate.graph;
  // Along the normal, and 3 degrees off it: both out of the plane by more than 2 degrees.
  const double lean = std::tan(3.0 * orvo::pi / 180.0);
  // The limit is an angle of 88 degrees to the normal. (0, 0, 1) has 0 degrees and (1, 0, tan 3)
  // has 87, so both fall below it.
  for (const Vector3& ref : {Vector3(0, 0, 1), Vector3(1, 0, lean)}) {
    SCOPED_TRACE(ref.transpose());
    const Vd vd = add_placed_point(g, "Tilted", ref);
    // Linked directly, not by an update, which would replace the tilted direction with one in the
    // element plane.
    sp::set_element(g, vd, plate.elements[0]);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { sp::offset_angle(g, vd); }),
              "Assertion 'orvo::angle(ref_dir,normal) > (90.-2.)/180.*orvo::pi' failed. Sampling Point: Reference "
              "direction is not aligned!");
  }
  // One degree of tilt leaves 89 degrees to the normal, above the limit. The tilt is in the x-z
  // plane, so the projection is the element x axis and the angle is 0.
  const Vd near = add_placed_point(g, "Near", Vector3(1.0, 0.0, std::tan(1.0 * orvo::pi / 180.0)));
  sp::set_element(g, near, plate.elements[0]);
  EXPECT_NEAR(sp::offset_angle(g, near), 0.0, 1e-12);

  const Vd loose = fx::add_probe(g, {plate.elements[0]});
  EXPECT_EQ(thrown_text([&] { sp::offset_angle(g, loose); }),
            "No element attached to sampling point " + g[loose].get_raw<csm::SamplingPoint>()->name() + "!");
}

TEST(ProductionPlyMaterial, NamesTheFabricOrStackupAndRefusesOthers) {
  fx::ProbePlateOptions options;
  options.plate.second_fabric = true;
  options.plate.stackup = true;
  options.plate.sublaminate = true;
  fx::Plate plate = fx::make_probe_plate(options);
  ModelGraph& g = plate.graph;
  const Vd pp = plate.production_plies[0];
  EXPECT_EQ(csm::production_ply::ply_material(g, pp), "Fabric.1");
  // With the link gone the ply has no material at all, which fails an assertion; an unsuitable
  // material further down raises a plain runtime error instead.
  boost::remove_edge(pp, plate.fabric, g);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::production_ply::ply_material(g, pp); }),
            "Assertion 'pp_mat.second' failed. production_ply_material: Production ply material not found.");
  orvo::graph::add_edge(g, pp, plate.stackup, edge_base::PRODUCTION_PLY_MATERIAL, false, false);
  EXPECT_EQ(csm::production_ply::ply_material(g, pp), "Stackup.1");
  boost::remove_edge(pp, plate.stackup, g);
  orvo::graph::add_edge(g, pp, plate.sublaminate, edge_base::PRODUCTION_PLY_MATERIAL, false, false);
  EXPECT_EQ(thrown_text([&] { csm::production_ply::ply_material(g, pp); }),
            "production_ply_material: Unkown material type.");
}

TEST(ProbeSolutionLink, ARefusedVertexKeepsTheOldLink) {
  fx::Plate plate = cross_ply();
  ModelGraph& g = plate.graph;
  const Vd solution = plate.solutions[0];
  const Vd vd = fx::add_probe(g, {plate.elements[0], 0.5, false, csm::null_vertex, solution, 7});
  EXPECT_EQ(sp::get_solution_set(g, vd), std::make_pair(solution, 7));
  // The type check comes before the old link is touched, so the pair (solution, 7) can be read
  // back after the refusal.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { sp::set_solution_set(g, vd, plate.elements[1], 8); }),
            "Assertion 'graph_[sol_vd_].template is<Solution>()' failed. SamplingPoint set_solution: Vertex provided "
            "is not a Solution!");
  EXPECT_EQ(sp::get_solution_set(g, vd), std::make_pair(solution, 7));
  // A second link of another type to the same solution goes with the first.
  orvo::graph::add_edge(g, vd, solution, edge_base::LINK, false, false);
  sp::remove_solution_set(g, vd);
  // boost::edge finds an edge of whatever type, so false here means that neither the solution link
  // nor the extra one is left.
  EXPECT_EQ(boost::edge(vd, solution, g).second, false);
  EXPECT_EQ(sp::get_solution_set(g, vd), std::make_pair(csm::null_vertex, -1));
}

TEST(ProbeLaminate, CrossPlyStackAndOffsetAlongAndAgainstTheNormal) {
  // Reference surface at the laminate top (type 2, value 0): the bottom lies
  // one laminate thickness below.
  fx::Plate plate = cross_ply(2, 0.0);
  ModelGraph& g = plate.graph;
  const Vd up = fx::add_probe(g, {plate.elements[3]});
  const Vd down = fx::add_probe(g, {plate.elements[3], 0.5, true});
  const auto along = sp::configure_clt(g, up, 1.0);
  const auto against = sp::configure_clt(g, down, 1.0);
  EXPECT_EQ(along.get_layup().at("ap_angle"), (std::vector<double>{0.0, 90.0}));
  EXPECT_EQ(against.get_layup().at("ap_angle"), (std::vector<double>{90.0, 0.0}));
  EXPECT_DOUBLE_EQ(along.total_thickness(), 0.4);
  EXPECT_DOUBLE_EQ(along.offset(), -0.4);
  // Seen from the other side the bottom is the former top: minus the thickness, minus the old
  // offset, -0.4 + 0.4 = 0.
  EXPECT_DOUBLE_EQ(against.offset(), -0.4 - (-0.4));
  EXPECT_EQ(along.offset_type(), csm::ClassicalLaminateTheory::laminate_bottom);
  // Against the normal the laminate is its mirror image about z = 0 (from
  // [-0.4, 0] to [0, 0.4]): the same A and D, the coupling B turned over.
  const auto ka = along.eval_stiffness_matrix(), kb = against.eval_stiffness_matrix();
  const double b = ka.block<3, 3>(0, 3).norm();
  EXPECT_GT(b, 0.0);
  EXPECT_LT((ka.block<3, 3>(0, 0) - kb.block<3, 3>(0, 0)).norm(), 1e-9 * ka.norm());
  EXPECT_LT((ka.block<3, 3>(3, 3) - kb.block<3, 3>(3, 3)).norm(), 1e-9 * ka.norm());
  // A plus sign, because B weighs the stiffness with z, which changes sign under the mirror; A and
  // D weigh it with 1 and z squared, which do not.
  EXPECT_LT((ka.block<3, 3>(0, 3) + kb.block<3, 3>(0, 3)).norm(), 1e-9 * b);
  EXPECT_EQ(thrown_text([&] { sp::configure_clt(g, plate.elements[0], 1.0); }),
            "Vertex provided is not a Sampling Point!");
}

}  // namespace
