/*
 * Checks the evaluator that turns nodal deformations into ply strains and the one that turns ply
 * strains into stresses, mostly against closed-form results. Both fill tables indexed by scope
 * position, layer and point, and resize the output to the scope. For strains the order of calls
 * matters: nodes must be numbered before set_nodal_deformations, which builds a table by global
 * node index, and eval then reads that table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"
#include "tests/evaluators/evaluator_fixture.hpp"

namespace kest::evaluator_tests {
namespace {

using Stresses = kest::vexa::StressEvaluator<ModelGraph>;
using Strains = kest::vexa::StrainEvaluator<ModelGraph>;

/// Global node numbers 0, 1, ... as a finished model update leaves them.
void number_nodes(fixtures::Plate& plate) {
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(plate.graph);
  record.global_indices_uptodate = true;
  std::uint32_t k = 0;
  for (const auto n : plate.nodes) plate.graph[n].get_raw<tamrel::csm::Node>()->global_index(k++);
  // After the loop k is the node count, one past the largest index given: six nodes take 0 to 5
  // and 6 is stored.
  tamrel::csm::GraphPropertyFunc<ModelGraph>(plate.graph).max_global_node_index(k);
}

// Each element gets a single layer, whatever the number of plies, so a test with more plies has to
// add the other layers itself.
Nested uniform(const fixtures::Plate& plate, const Vector6& strain) {
  Nested out;
  for (const auto e : plate.elements)
    out.push_back({std::vector<Vector6>(points_of(plate.graph, e), strain)});
  return out;
}

TEST(StressEvaluator, PlaneStressStiffnessOfAZeroDegreePly) {
  auto plate = plate_of(fixtures::t300_5208());
  const auto d = fixtures::t300_5208_data();
  const double e1 = 1e-3;
  Nested stresses;
  Stresses(share(plate.graph)).eval({plate.elements[0]}, uniform(plate, v6(e1)), stresses,
                                    [] { return false; });
  // Reciprocity of the elastic constants, nu21 / E2 = nu12 / E1, gives the minor Poisson ratio.
  const double nu21 = d.nu12 * d.e2 / d.e1;
  ASSERT_EQ(stresses[0].size(), 1u);
  ASSERT_EQ(stresses[0][0].size(), points_of(plate.graph, plate.elements[0]));
  // Only e1 is non-zero, so s1 is Q11 e1 with the plane stress stiffness Q11 = E1 / (1 - nu12
  // nu21). Leaving out the denominator would give the uniaxial stress instead.
  for (const auto& s : stresses[0][0]) EXPECT_NEAR(s[0], d.e1 * e1 / (1.0 - d.nu12 * nu21), 1e-9);
}

// Index 4 is s13 in the records on both sides of the element operation.
TEST(StressEvaluator, TransverseShearKeepsItsPlace) {
  auto plate = plate_of(fixtures::t300_5208());
  const auto d = fixtures::t300_5208_data();
  Nested stresses;
  Stresses(share(plate.graph)).eval({plate.elements[0]}, uniform(plate, v6(0, 0, 0, 0, 1e-3, 0)),
                                    stresses, [] { return false; });
  for (const auto& s : stresses[0][0]) {
    EXPECT_NEAR(s[4], d.g31 * 1e-3, 1e-9);
    // If the two transverse shears were swapped on the way, the stress would turn up here.
    EXPECT_EQ(s[5], 0.0);
  }
}

TEST(StressEvaluator, OneTablePerPositionEmptyWhereNothingIsLayered) {
  auto plate = plate_of(fixtures::t300_5208(), {0.0, 45.0});
  Nested strains = uniform(plate, v6(1e-3));
  // The plate has two plies, so the one layer from uniform is doubled.
  strains[0].push_back(strains[0][0]);
  // Strains run parallel to the scope: two empty tables in front stand for the marker and the
  // node.
  strains.insert(strains.begin(), 2, {});
  // Starts with five tables so that the size check below shows the output being cut to the three
  // scope positions.
  Nested stresses(5);
  Stresses(share(plate.graph)).eval({marker, plate.nodes[0], plate.elements[0]}, strains, stresses,
                                    [] { return false; });
  ASSERT_EQ(stresses.size(), 3u);
  EXPECT_TRUE(stresses[0].empty());
  EXPECT_TRUE(stresses[1].empty());
  EXPECT_EQ(stresses[2].size(), 2u);
}

TEST(StressEvaluator, PollsTheCancellation) {
  auto plate = plate_of(fixtures::t300_5208());
  Nested stresses;
  EXPECT_THROW(Stresses(share(plate.graph))
                   .eval({plate.elements[0]}, uniform(plate, v6(1e-3)), stresses,
                         [] { return true; }),
               ::vexa::common::worker::CancellationException);
}

// A one-ply plate of 2 by 2 elements, deformed by the field u and already evaluated when the
// constructor returns. For a node position u gives three translations followed by three rotations.
// It is a plain function pointer, so the lambdas passed in cannot capture anything.
struct Deformed {
  fixtures::Plate plate;
  Nested strains;
  explicit Deformed(double angle, Vector6 (*u)(const Vector3&))
      : plate(plate_of(fixtures::t300_5208(), {angle}, 2, 2)) {
    // Must come before set_nodal_deformations, which throws while the global node indices are not
    // up to date.
    number_nodes(plate);
    std::vector<Vector6> rows;
    for (const auto n : plate.nodes)
      rows.push_back(u(plate.graph[n].get_raw<tamrel::csm::Node>()->coordinates()));
    Strains ev(share(plate.graph));
    ev.set_nodal_deformations({plate.nodes.begin(), plate.nodes.end()}, rows);
    ev.eval({plate.elements.begin(), plate.elements.end()}, strains);
  }
};

constexpr double eps0 = 1e-3;

TEST(StrainEvaluator, RigidTranslationStrainsNothing) {
  Deformed f(30.0, [](const Vector3&) { return v6(0.1, -0.2, 0.3); });
  for (const auto& table : f.strains)
    for (const auto& layer : table)
      for (const auto& e : layer) EXPECT_LT(e.norm(), 1e-12);
}

TEST(StrainEvaluator, UniformStretchInPlyAxes) {
  struct Row {
    double angle, e1, e2;
  };
  const double c2 = 0.5;  // cos^2 45 = sin^2 45
  // A stretch eps0 along x projects on the ply axes as eps0 cos^2 and eps0 sin^2, so at 45 degrees
  // both are 0.001 * 0.5 = 0.0005.
  for (const Row& row : {Row{0.0, eps0, 0.0}, Row{45.0, eps0 * c2, eps0 * c2}}) {
    // The displacement grows linearly with x, so its derivative, the strain, is eps0 in every
    // element.
    Deformed f(row.angle, [](const Vector3& x) { return v6(eps0 * x[0]); });
    ASSERT_EQ(f.strains.size(), 4u);
    for (const auto& e : f.strains[3][0]) {
      EXPECT_NEAR(e[0], row.e1, 1e-12) << row.angle;
      EXPECT_NEAR(e[1], row.e2, 1e-12) << row.angle;
    }
  }
}

// Rotation about y growing with x bends the plate: e1 = z kappa through the
// ply, opposite at bottom and top, none at the middle.
TEST(StrainEvaluator, BendingGivesZTimesCurvature) {
  const double kappa = 0.01, t = 0.2;
  // The 0.01 in the lambda is kappa written out, since a capturing lambda would not convert to the
  // function pointer. Change both together.
  Deformed f(0.0, [](const Vector3& x) { return v6(0, 0, 0, 0, 0.01 * x[0], 0); });
  const auto& layer = f.strains[0][0];
  // Points are stored in three blocks of n through the thickness, so p, n + p and 2 * n + p lie
  // above each other.
  const std::size_t n = layer.size() / 3;
  for (std::size_t p = 0; p < n; ++p) {
    // At the outer faces z is half the thickness, giving 0.5 * 0.2 * 0.01 = 0.001. The absolute
    // value leaves open which face is stretched.
    EXPECT_NEAR(std::abs(layer[p][0]), 0.5 * t * kappa, 1e-12);
    EXPECT_NEAR(layer[p][0], -layer[2 * n + p][0], 1e-12);
    EXPECT_NEAR(layer[n + p][0], 0.0, 1e-12);
  }
}

TEST(StrainEvaluator, NodalTableAndItsChecks) {
  auto plate = plate_of(fixtures::t300_5208(), {0.0}, 2, 1);
  Strains unnumbered(share(plate.graph));
  // Even empty input throws here, so the numbering is checked regardless of what is passed.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { unnumbered.set_nodal_deformations({}, {}); }),
            "GraphPropertyFunc: Global max_global_node_index is not uptodate! Update model.");
  number_nodes(plate);
  Strains ev(share(plate.graph));
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { ev.set_nodal_deformations({plate.nodes[0]}, {}); }),
            "Assertion 'node_vds_.size() == node_deformation_data_.size()' failed. "
            "StrainEvaluator::init_deformation_map() data size mismatch.");
  // The first node is not in the input: its row stays zero.
  std::vector<std::uint64_t> scope(plate.nodes.begin() + 1, plate.nodes.end());
  // The marker is not a node but still takes a row, because both input lists must have the same
  // length.
  scope.push_back(marker);
  ev.set_nodal_deformations(scope, std::vector<Vector6>(scope.size(), v6(1, 2, 3, 4, 5, 6)));
  ASSERT_EQ(ev.nodal_deformations().size(), plate.nodes.size());
  EXPECT_EQ(ev.nodal_deformations()[0], Vector6::Zero());
  EXPECT_EQ(ev.nodal_deformations()[1], v6(1, 2, 3, 4, 5, 6));

  Nested strains(7);
  ev.eval({marker, plate.nodes[0], plate.elements[1]}, strains);
  ASSERT_EQ(strains.size(), 3u);
  EXPECT_TRUE(strains[0].empty() && strains[1].empty());
  EXPECT_EQ(strains[2].size(), 1u);

  // A node numbered past the table (the model changed after the table was
  // made) is an error naming the element, not a read beyond the table.
  plate.graph[plate.node(2, 1)].get_raw<tamrel::csm::Node>()->global_index(99);
  const auto label = plate.graph[plate.elements[1]].get<tamrel::csm::Element>()->label();
  const std::string text =
      thrown_text<orvo::runtime_error>([&] { ev.eval({plate.elements[1]}, strains); });
  EXPECT_NE(text.find("global node index 99 of LayeredShell4N " + std::to_string(label)),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kest::evaluator_tests
