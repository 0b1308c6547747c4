/*
 * Runs the failure evaluator on a scope of elements with an explicit list of ply ids and checks
 * which ply governs. A Scope collects elements with their stress and strain tables, eval fills one
 * value, mode and layer per scope position, and the tests read these back by index. Stress tables
 * may come with one entry per ply of the element or one per requested ply, so much of the checking
 * is about which entry belongs to which ply.
 */
#include <gtest/gtest.h>

#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tests/evaluators/evaluator_fixture.hpp"

namespace kest::evaluator_tests {
namespace {

using tamrel::csm::PostprocTypes;

const std::string max_stress = criteria(R"("max_stress": {"active": true})");

// With a tensile limit of 1000 along the fibre the expected values can be read off the stress: 100
// gives 0.1 and 500 gives 0.5.
boost::shared_ptr<tamrel::csm::OrthotropicMaterial> xt_1000() {
  fixtures::LaminaData data = fixtures::t300_5208_data();
  data.xt = 1000.0;
  return fixtures::make_material(data);
}

/// One shell with plies A (bottom) and B.
struct TwoPlies {
  // Members initialise in declaration order, so the plate must stay first: the ids, the shell and
  // the evaluator are all taken from it.
  fixtures::Plate plate = plate_of(xt_1000(), {0.0, 0.0});
  std::string a = ply_id(plate.graph, plate.analysis_plies[0]);
  std::string b = ply_id(plate.graph, plate.analysis_plies[1]);
  std::uint64_t shell = plate.elements[0];
  Evaluator ev{share(plate.graph)};
  TwoPlies() { ev.configure(max_stress); }
};

TEST(PlyWiseFailure, LayerIsThePositionInTheRequest) {
  TwoPlies f;
  // With equal ids the rows below could not tell request order from stacking order.
  ASSERT_NE(f.a, f.b);
  struct Row {
    std::vector<std::string> request;
    std::vector<Vector6> data;
    double value;
    std::uint32_t layer;
  };
  // In the third row one id meets two entries, so the table is in stacking layout and B reads the
  // second entry, 500 / 1000 = 0.5. The layer is still 1, because B is the first ply of the
  // request.
  const Row rows[] = {
      // Stacking layout (one entry per ply): A 100, B 500.
      {{f.a, f.b}, {v6(100), v6(500)}, 0.5, 2},
      {{f.a}, {v6(100), v6(500)}, 0.1, 1},
      {{f.b}, {v6(100), v6(500)}, 0.5, 1},
      // Request layout when k equals the ply count: entry j is ply j of the request.
      {{f.b, f.a}, {v6(500), v6(100)}, 0.5, 1},
      // The same ply twice: two layers, the first holding the maximum wins.
      {{f.b, f.b}, {v6(500), v6(500)}, 0.5, 1},
      {{f.b, f.b}, {v6(100), v6(500)}, 0.5, 2},
  };
  for (const Row& row : rows) {
    Scope s;
    s.add(f.plate.graph, f.shell, row.data);
    s.eval(f.ev, row.request);
    EXPECT_DOUBLE_EQ(s.values[0], row.value);
    EXPECT_EQ(s.layers[0], row.layer);
    EXPECT_EQ(s.modes[0], PostprocTypes::MAX_STRESS_S1);
  }
}

TEST(PlyWiseFailure, StrainsAndStressesChooseTheirLayoutApart) {
  TwoPlies f;
  f.ev.configure(criteria(R"("max_strain": {"active": true})"));
  Scope s;
  s.add(f.plate.graph, f.shell, {v6(100), v6(500)});
  const std::size_t n = points_of(f.plate.graph, f.shell);
  s.strains[0] = {std::vector<Vector6>(n, v6(1e-6))};  // request layout, ply B
  s.eval(f.ev, {f.b});
  // One requested ply meets two stress entries but one strain entry, so only the stresses are in
  // stacking layout. 0.5 is B's 500 / 1000; taking the first entry would give 0.1.
  EXPECT_DOUBLE_EQ(s.values[0], 0.5);
  EXPECT_EQ(s.layers[0], 1u);
}

TEST(PlyWiseFailure, ErrorsEndTheLoop) {
  TwoPlies f;
  const auto label = f.plate.graph[f.shell].get<tamrel::csm::Element>()->label();
  Scope missing;
  missing.add(f.plate.graph, f.shell, {v6(100), v6(500)});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { missing.eval(f.ev, {f.a, "nope"}); }),
            "Parallel loop aborted. Message of first exception: Assertion 'ap_it != "
            "analysis_plies.end()' failed. AnalysisPly not found: nope");
  Scope sizes;
  // Three entries match neither the two plies of the shell nor the single requested ply, so no
  // layout fits.
  sizes.add(f.plate.graph, f.shell, {v6(100), v6(500), v6(1)});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sizes.eval(f.ev, {f.a}); }),
            "Parallel loop aborted. Message of first exception: Failure evaluate: Size of element "
            "data mismatch for element LayeredShell4N " +
                std::to_string(label));
}

TEST(PlyWiseFailure, HomogeneousElementsFollowTheirParentsPlies) {
  auto stack = strong_solid_stack(true);  // a sandwich pass would refuse it
  auto& g = stack.graph;
  const auto plain = tamrel::csm::create_element(g, tamrel::csm::entity_base::HEXA8N, 900);
  tamrel::csm::element::set_material(g, plain, stack.material);
  Evaluator ev(share(g));
  ev.configure(criteria(R"("max_stress": {"active": true},
                           "face_sheet_wrinkling": {"active": true})"));
  const std::string held = ply_id(g, stack.plies[0]);  // the polyhedron's ply
  const std::string other = ply_id(g, stack.plies[1]);
  // The scope is the same in both runs and only the requested id differs, so a changed result can
  // only come from the ply lookup.
  for (const auto& [request, evaluated] :
       {std::pair{std::vector<std::string>{held}, true},
        std::pair{std::vector<std::string>{other}, false}}) {
    Scope s;
    s.add(g, stack.solver_elements[0], {v6(500)});
    s.add(g, plain, {v6(500)});
    s.eval(ev, request);
    EXPECT_EQ(s.values[0] > 0.0, evaluated);
    EXPECT_EQ(s.modes[0], evaluated ? PostprocTypes::MAX_STRESS_S1 : PostprocTypes::NONE);
    // Layers of a shell count from 1; a homogeneous element reports 0 even when it was evaluated.
    EXPECT_EQ(s.layers[0], 0u);
    EXPECT_EQ(s.values[1], 0.0);  // no parent: holds no requested ply
    EXPECT_EQ(s.modes[1], PostprocTypes::NONE);
  }
}

}  // namespace
}  // namespace kest::evaluator_tests
