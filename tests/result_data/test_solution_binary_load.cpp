// A binary result file written by the solver stand-in, loaded into a
// solution through the readers the table starts with: the values arrive
// under the model's labels and in the model's units.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "quobin/kelvo/rst_file.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tests/fixtures/result_import_model.hpp"
#include "tests/result_data/solution_fixture.hpp"

namespace kest::result_data {
namespace {

using E = tamrel::csm::entity_base;
using fixtures::encode;
using orvo::linalg::Vector3;
using orvo::linalg::Vector6;

/// The result import model with a temperature-dependent material, an SI
/// unit system and one solution reading set 2 of "job.rst", stresses and
/// strains included; the file is in MPA units (solver number 6) and its
/// stress points carry principal stresses.
class SolutionBinaryLoad : public ::testing::Test {
protected:
  SolutionBinaryLoad() {
    fixtures::add_temperature_dependent_material(m);
    vd = orvo::graph::add_vertex(m.graph, boost::make_shared<Solution>("Binary"), true);
    fixtures::number_objects(m.graph);
    tamrel::csm::GraphPropertyFunc<ModelGraph>(m.graph).unit_system(
        boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::UNIT_SYSTEM_SI));

    quobin::kelvo::RstFileContent content = fixtures::make_result_import_rst(m, 0);
    content.unit_system = 6;
    for (quobin::kelvo::RstSet& set : content.sets) {
      set.has_principal_stresses = true;
      set.containers[3].clear();
      set.containers[4].clear();
      fixtures::append_encoded(set.containers[3], set.containers[4], m.label(E::LAYERED_HEXA8N),
                               2, 2, 4, 11);
      fixtures::append_encoded(set.containers[3], set.containers[4], m.label(E::HEXA8N), 1, 1,
                               8, 11);
    }
    quobin::kelvo::write_rst_file(folder.path() / "job.rst", content);

    solution = m.graph[vd].get<Solution>();
    solution->format("kelvo:rst");
    solution->path(folder.path() / "job.rst");
    solution->set(2);
    solution->read_stresses_strains(true);
    solution->active(true);
    solution->fem_uptodate(true);
  }

  const Vector6& node(std::uint32_t label) const {
    for (std::uint64_t v = 0; v < num_vertices(m.graph); ++v)
      if (m.graph[v].type() == E::NODE &&
          m.graph[v].get_raw<tamrel::csm::Node>()->label() == label)
        return solution->nodal_solution_vec.at(
            m.graph[v].get_raw<tamrel::csm::Node>()->global_index());
    throw std::logic_error("no node " + std::to_string(label));
  }

  TempFolder folder;
  fixtures::ResultImportModel m = fixtures::make_result_import_model();
  std::uint64_t vd = 0;
  boost::shared_ptr<Solution> solution;
};

TEST_F(SolutionBinaryLoad, RealReadersBringMpaResultsIntoTheSiModel) {
  // No reader table is swapped in: the process-wide one must hold the real
  // readers for this to find anything at all.
  SolutionFunc<ModelGraph>(m.graph, vd).load();

  // Translations are lengths (mm -> m); rotations are angles and stay. The
  // first node's values also pass through its nodal rotation.
  struct NodeCase {
    std::uint32_t label;
    Vector6 expected;
  };
  const std::vector<NodeCase> nodes = {
      {1001, (Vector6() << 0, 0.002, 0, -4, 0, 0).finished()},
      {1002, (Vector6() << 0.002, 0, 0, 0, 4, 0).finished()},
  };
  for (const NodeCase& c : nodes)
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(node(c.label)[i], c.expected[i], 1e-12) << c.label << " dof " << i;

  // Stresses (MPa -> Pa) as six components and as principal values; strains
  // and the equivalent strain are dimensionless and stay. Point 5 of the
  // homogeneous solid, whose solver points map one to one.
  const auto& solid = solution->postproc_vec.at(m.obj_index(E::HEXA8N));
  ASSERT_EQ(solid.stresses.size(), 1u);
  ASSERT_EQ(solid.principal_stresses.size(), 1u);
  for (unsigned c = 0; c < 6; ++c) {
    EXPECT_DOUBLE_EQ(solid.stresses[0][5][c], encode(0, 0, 5, c) * 1e6) << c;
    EXPECT_EQ(solid.strains[0][5][c], encode(0, 0, 5, c)) << c;
  }
  const Vector3 principal(encode(0, 0, 5, 6), encode(0, 0, 5, 7), encode(0, 0, 5, 8));
  for (int c = 0; c < 3; ++c)
    EXPECT_DOUBLE_EQ(solid.principal_stresses[0][5][c], principal[c] * 1e6) << c;
  EXPECT_EQ(solid.elastic_von_mises_strains[0][5], encode(0, 0, 5, 6));
  // The layered solid's second layer converts the same way.
  const auto& layered = solution->postproc_vec.at(m.obj_index(E::LAYERED_HEXA8N));
  ASSERT_EQ(layered.stresses.size(), 2u);
  EXPECT_DOUBLE_EQ(layered.stresses[1][0][0], encode(1, 0, 0, 0) * 1e6);

  // Temperatures are absolute: degrees Celsius -> kelvin.
  const auto& shell = solution->element_temperatures.at(m.obj_index(E::LAYERED_SHELL4N));
  ASSERT_EQ(shell.size(), 2u);
  EXPECT_DOUBLE_EQ(shell[1][4], 2020.0 + 273.15);

  // Element forces are forces per length: N/mm -> N/m.
  EXPECT_EQ(solution->element_forces.at(m.obj_index(E::HEXA8N)),
            (std::vector<double>{2000.0, 4000.0}));
}

}  // namespace
}  // namespace kest::result_data
