/*
 * Runs the stress, interlaminar normal stress and failure evaluators in a chain over one large
 * mixed scope, once on 1 thread and once on 8, and requires equal results from both runs. Each run
 * works on its own output slot k and shares only the graph, the scope and the strains. The strains
 * are generated by a formula, so both runs start from the same input.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tests/evaluators/evaluator_fixture.hpp"

namespace kest::evaluator_tests {
namespace {

/// Every evaluator on a mixed scope gives the same bits on 1 and 8 threads.
struct Mixed {
  fixtures::Plate plate = plate_of(fixtures::t300_5208(), {0.0, 45.0, -45.0}, 60, 50);
  std::vector<std::uint64_t> vds;
  Nested strains;
  std::vector<std::uint64_t> solver;

  Mixed() {
    auto& g = plate.graph;
    // Homogeneous elements without a parent among the shells.
    const auto material = plate.material;
    g[material].reset<tamrel::csm::OrthotropicMaterial>(fixtures::t300_5208(), true);
    for (std::uint32_t k = 0; k < 40; ++k) {
      solver.push_back(tamrel::csm::create_element(g, tamrel::csm::entity_base::HEXA8N, 90000 + k));
      tamrel::csm::element::set_material(g, solver.back(), material);
    }
    std::size_t s = 0;
    // Mixes other entries among the 3000 shells at unrelated intervals. At i = 0 a shell, a
    // marker, a solid and a node follow each other. Multiples of 71 occur 43 times below 3000,
    // enough to place all 40 solids, and the check on s stops the rest.
    for (std::size_t i = 0; i < plate.elements.size(); ++i) {
      vds.push_back(plate.elements[i]);
      if (i % 97 == 0) vds.push_back(marker);
      if (i % 71 == 0 && s < solver.size()) vds.push_back(solver[s++]);
      if (i % 113 == 0) vds.push_back(plate.nodes[i % plate.nodes.size()]);
    }
    // Every scope position gets a table, left empty for markers and nodes, so that strains and vds
    // share their index.
    for (std::size_t i = 0; i < vds.size(); ++i) {
      std::vector<std::vector<Vector6>> table;
      if (vds[i] != marker && g[vds[i]].is<tamrel::csm::Element>()) {
        const bool layered = g[vds[i]].is<tamrel::csm::LayeredElement>();
        for (int l = 0; l < (layered ? 3 : 1); ++l) {
          std::vector<Vector6> layer;
          for (std::size_t p = 0; p < points_of(g, vds[i]); ++p) {
            // Varies with position, layer and point, so mixed-up entries would show: i = 1, l = 1,
            // p = 2 gives 12 and x = 0.0012.
            const double x = 1e-4 * static_cast<double>((i * 7 + l * 3 + p) % 23);
            layer.push_back(v6(x, -0.5 * x, 0.1 * x, 0.7 * x, 0.2 * x, -0.3 * x));
          }
          table.push_back(layer);
        }
      }
      strains.push_back(table);
    }
  }
};

template <typename F>
void on_threads(int n, F&& f) {
  // Restores the thread count afterwards, since it would otherwise carry over into later tests.
  const int before = omp_get_max_threads();
  omp_set_num_threads(n);
  f();
  omp_set_num_threads(before);
}

TEST(ThreadIdentity, EveryEvaluatorGivesTheSameBits) {
  Mixed m;
  auto graph = share(m.plate.graph);
  Nested stresses[2], s3[2];
  Scope failure[2];
  for (const int k : {0, 1}) {
    on_threads(k == 0 ? 1 : 8, [&] {
      kest::vexa::StressEvaluator<ModelGraph>(graph).eval(m.vds, m.strains, stresses[k],
                                                          [] { return false; });
      // Stresses of the homogeneous elements for the failure evaluation.
      Nested stress_input = stresses[k];
      for (std::size_t i = 0; i < m.vds.size(); ++i)
        if (stress_input[i].empty() && !m.strains[i].empty()) stress_input[i] = m.strains[i];
      for (auto& table : stress_input)
        for (auto& layer : table)
          for (auto& v : layer) v *= 1e3;
      // The next evaluator takes s3[k] as input and output, so it has to be filled first.
      s3[k] = stress_input;
      kest::vexa::InterlaminarNormalStressEvaluator<ModelGraph>(graph).eval(
          m.vds, m.strains, s3[k], {}, [] { return false; });
      Evaluator ev(graph);
      ev.configure(criteria(R"("max_stress": {"active": true}, "tsai_wu": {"active": true,
                               "dim": 3}, "hashin": {"active": true, "dim": 3})"));
      Scope& s = failure[k];
      s.vds = m.vds;
      s.strains = m.strains;
      s.stresses = s3[k];
      s.temperatures.assign(m.vds.size(), {});
      s.eval(ev);
    });
  }
  EXPECT_EQ(stresses[0], stresses[1]);
  EXPECT_EQ(s3[0], s3[1]);
  EXPECT_EQ(failure[0].values, failure[1].values);
  EXPECT_EQ(failure[0].modes, failure[1].modes);
  EXPECT_EQ(failure[0].layers, failure[1].layers);
  std::size_t evaluated = 0;
  for (const auto v : failure[0].values) evaluated += v > 0.0;
  // The shells alone number 3000, so passing this takes some of the 40 solids too.
  EXPECT_GT(evaluated, 3000u);
}

}  // namespace
}  // namespace kest::evaluator_tests
