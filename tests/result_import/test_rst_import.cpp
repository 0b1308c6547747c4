/*
 * Checks how results stored under solver labels come back under the labels of a model and then
 * fill its result vectors. The Renumbering tests pass eight in-memory containers and a mapping
 * file to apply_assembly_renumbering and then read labels, values and debug messages. The
 * RstImport tests write a binary result file and a matching mapping file to a temporary directory,
 * call load_kelvo_rst_results and look values up by node or object index. In both fixtures the
 * messages are captured only during the call, so a test has to run its helper before it asks for
 * logged text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "quobin/kelvo/rst_file.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/io/h5/mesh_mapping.hpp"
#include "tamrel/src/io/assembly_renumbering.hpp"
#include "tamrel/src/io/load_kelvo_rst_results.hpp"
#include "tests/fixtures/result_import_model.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

namespace csm = tamrel::csm;
namespace io = tamrel::io;
using E = csm::entity_base;
using kest::fixtures::encode;
using kest::fixtures::ResultImportModel;
using kest::test_support::thrown_text;
using orvo::linalg::Vector6;
using orvo::log::severity_level;
using quobin::ResultContainer;
using tamrel::io::h5::LabelMap;
using V = std::vector<double>;
using Labels = std::vector<std::uint32_t>;

// Built once and shared read-only by the renumbering tests. A test that changes its model, for
// example by adding a material, needs a copy of its own, as RstImport keeps.
const ResultImportModel& model() {
  static const ResultImportModel m = kest::fixtures::make_result_import_model();
  return m;
}

using Containers = std::array<ResultContainer, 8>;
// The enumerators are positions in Containers, and the tests pass c[0] to c[7] as arguments in
// this same order. Reordering them would hand containers to the wrong parameters.
enum Slot { coordinates, rotations, deformations, stresses, strains, temperatures, forces, records };

/// Entries of `c` sorted by label, as (label, first value) pairs.
std::vector<std::pair<std::uint32_t, double>> sorted(const ResultContainer& c) {
  std::vector<std::pair<std::uint32_t, double>> out;
  // An entry without values is shown as -1.0, because reading its element 0 would be out of range.
  for (std::size_t i = 0; i < c.size(); ++i)
    out.emplace_back(c.label(i), c.entry(i).empty() ? -1.0 : c.entry(i)[0]);
  // Sorting makes the comparison independent of the order in which a container was filled.
  // Repeated labels stay as separate pairs, so a surplus copy still fails a test.
  std::sort(out.begin(), out.end());
  return out;
}

class Renumbering : public testing::Test {
protected:
  kest::test_support::TempDir dir;
  std::vector<std::string> debug;

  // Writes the mapping before the sink exists, so only messages of the renumbering itself are
  // captured. If the call throws, debug is not filled, which is why the tests of failures call
  // apply_assembly_renumbering directly. A second run in one test would append to debug.
  void run(const LabelMap& elements, const LabelMap& nodes, Containers& c) {
    tamrel::io::h5::write_mesh_mapping(dir / "map.h5", elements, nodes);
    orvo::log::CaptureSink sink;
    io::apply_assembly_renumbering(model().graph, {dir / "map.h5"}, c[0], c[1], c[2], c[3], c[4],
                                   c[5], c[6], c[7]);
    for (const auto& [level, text] : sink.records())
      if (level == severity_level::debug) debug.push_back(text);
  }
  // Compares whole messages, leading spaces included.
  bool logged(const std::string& line) const {
    return std::find(debug.begin(), debug.end(), line) != debug.end();
  }
};

TEST_F(Renumbering, ElementResultsComeBackUnderModelLabels) {
  const ResultImportModel& m = model();
  const std::uint32_t hexa = m.label(E::HEXA8N), hexa20 = m.label(E::HEXA20N),
                      prism = m.label(E::PRISM6N), shell = m.label(E::LAYERED_SHELL4N);
  Containers c;
  // Solver 900 has every kind of result; 901 stresses only; 902 occurs twice.
  for (Slot s : {stresses, strains, temperatures, forces, records}) c[s].append(900, V{1.0});
  c[stresses].append(901, V{2.0});
  // Stresses and strains must yield equally many copies, so 901 needs a strain entry as well, or
  // the call would raise.
  c[strains].append(901, V{-2.0});
  c[forces].append(902, V{3.0});
  // The second entry of 902 wins: the tetrahedron below gets 4.0 and not 3.0.
  c[forces].append(902, V{4.0});
  c[forces].append(777, V{5.0});  // no model label maps here
  c[deformations].append(1001, V{6.0});
  // Two model labels share solver 900; the shell is not mapped at all.
  run({{hexa, 900}, {hexa20, 900}, {prism, 901}, {m.label(E::TETRA4N), 902}}, {}, c);

  using Pairs = std::vector<std::pair<std::uint32_t, double>>;
  // The one entry of 900 is copied to both labels that map to it, while 901 goes to the prism
  // alone. Comparing the full list of pairs also proves that no solver label is left.
  EXPECT_EQ(sorted(c[stresses]), (Pairs{{hexa, 1.0}, {hexa20, 1.0}, {prism, 2.0}}));
  EXPECT_EQ(sorted(c[strains]), (Pairs{{hexa, 1.0}, {hexa20, 1.0}, {prism, -2.0}}));
  EXPECT_EQ(sorted(c[temperatures]), (Pairs{{hexa, 1.0}, {hexa20, 1.0}}));
  EXPECT_EQ(sorted(c[forces]), (Pairs{{hexa, 1.0}, {hexa20, 1.0}, {m.label(E::TETRA4N), 4.0}}));
  EXPECT_EQ(sorted(c[records]), (Pairs{{hexa, 1.0}, {hexa20, 1.0}}));
  EXPECT_EQ(std::count(c[stresses].labels().begin(), c[stresses].labels().end(), shell), 0);
  // Without node mapping the nodal group stays under solver labels.
  EXPECT_EQ(c[deformations].labels(), (Labels{1001}));
  // Four model labels are mapped, hence 4, although they name only the three solver labels 900,
  // 901 and 902.
  EXPECT_TRUE(logged("  - Renumbering data for 4 elements found."));
  EXPECT_TRUE(logged("  - Renumbering data for 0 nodes found."));
  EXPECT_TRUE(logged("    - 4 element results reallocated."));
  EXPECT_TRUE(logged("    - 10 element results without renumbering information."));
}

TEST_F(Renumbering, NodeMappingAloneRebuildsOnlyTheNodalGroupInVertexOrder) {
  Containers c;
  c[stresses].append(900, V{1.0});
  c[strains].append(900, V{1.0});
  // The entries go in with 51002 first, yet 1001 must come out first: the rebuilt order follows
  // the model, not the solver's container.
  c[deformations].append(51002, V{2.0});
  c[deformations].append(51001, V{1.0});
  // Only one of the two nodes has a rotation and only the other has coordinates. Each container is
  // expected to hold just the node it had data for.
  c[rotations].append(51002, V{90.0, 0, 0});
  c[coordinates].append(51001, V{0, 0, 0});
  run({}, {{1001, 51001}, {1002, 51002}}, c);
  EXPECT_EQ(c[deformations].labels(), (Labels{1001, 1002}));
  EXPECT_EQ(c[deformations].values(), (V{1.0, 2.0}));
  EXPECT_EQ(c[rotations].labels(), (Labels{1002}));
  EXPECT_EQ(c[coordinates].labels(), (Labels{1001}));
  EXPECT_EQ(c[stresses].labels(), (Labels{900}));
  // The count is of nodes, not of entries: four entries in three containers give 2.
  EXPECT_TRUE(logged("    - 2 nodal results reallocated."));
}

TEST_F(Renumbering, UnequalStressAndStrainCopiesRaiseAfterClearing) {
  Containers c;
  // With a stress entry but no strain entry for 900, one stress copy stands against no strain
  // copy, which trips the assertion.
  c[stresses].append(900, V{1.0});
  c[temperatures].append(900, V{1.0});
  tamrel::io::h5::write_mesh_mapping(dir / "map.h5", {{model().label(E::HEXA8N), 900}}, {});
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
              io::apply_assembly_renumbering(model().graph, {dir / "map.h5"}, c[0], c[1], c[2],
                                             c[3], c[4], c[5], c[6], c[7]);
            }),
            "Assertion 'tmp_stresses.size() == tmp_strains.size()' failed. "
            "apply_assembly_renumbering: Strain and stress data mismatch.");
  // The containers are emptied before the sizes are compared, so after this failure a caller no
  // longer has the element results.
  EXPECT_TRUE(c[stresses].empty());
  EXPECT_TRUE(c[temperatures].empty());
}

TEST_F(Renumbering, AMissingMappingFileFailsBeforeAnyChange) {
  Containers c;
  c[stresses].append(900, V{1.0});
  c[strains].append(900, V{1.0});
  c[deformations].append(51001, V{1.0});
  // The first mapping file is valid and would rename both 900 and 51001. That they keep their
  // labels shows that the absent second file stops the call before the first one is applied.
  tamrel::io::h5::write_mesh_mapping(dir / "map.h5", {{model().label(E::HEXA8N), 900}},
                                     {{1001, 51001}});
  const auto missing = dir / "absent.h5";
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              io::apply_assembly_renumbering(model().graph, {dir / "map.h5", missing}, c[0], c[1],
                                             c[2], c[3], c[4], c[5], c[6], c[7]);
            }),
            "Failed to load renumbering mapping file \"" + missing.string() + "\"");
  EXPECT_EQ(c[stresses].labels(), (Labels{900}));
  EXPECT_EQ(c[deformations].labels(), (Labels{51001}));
}

// ------------------------------------------------------------ binary import

struct Solution {
  csm::NodalSolution nodal;
  csm::PostProcRecords records;
  // A marker value that tells a vector left alone from one that was cleared or filled.
  csm::ElementTemperatures temperatures{{{7.0}}};
  csm::ProgressiveDamage pdmg;
  csm::ElementForces forces;
};

class RstImport : public testing::Test {
protected:
  kest::test_support::TempDir dir;
  // Each test gets its own model, since some add a temperature-dependent material to it.
  ResultImportModel m = kest::fixtures::make_result_import_model();
  // The result file and the mapping file must be written with the same offset, or the mapping
  // would name labels that the results do not have.
  static constexpr std::uint32_t offset = 50000;
  std::vector<orvo::log::CaptureSink::Record> log;

  RstImport() {
    quobin::kelvo::write_rst_file(dir / "job.rst", kest::fixtures::make_result_import_rst(m, offset));
    kest::fixtures::write_result_import_mapping(m, dir / "map.h5", offset);
  }
  // An empty list of maps stands for the default mapping file, so an import without any mapping
  // cannot go through this helper. Those tests call load_kelvo_rst_results themselves.
  bool import(Solution& s, int set, bool read, std::vector<boost::filesystem::path> maps = {}) {
    if (maps.empty()) maps = {dir / "map.h5"};
    orvo::log::CaptureSink sink;
    const bool result = io::load_kelvo_rst_results(dir / "job.rst", m.graph, s.nodal, s.records,
                                                   s.temperatures, s.pdmg, s.forces, set, read,
                                                   maps);
    // Replaces the records of an earlier import, so the log describes the last one alone.
    log = sink.records();
    return result;
  }
  // The nodal vector is addressed by global index, not by label or vertex number, so the label is
  // searched among the node vertices. An unknown label throws instead of yielding an index that
  // might point at another node.
  std::uint32_t node_index(std::uint32_t label) const {
    for (std::uint64_t vd = 0; vd < num_vertices(m.graph); ++vd)
      if (m.graph[vd].type() == E::NODE && m.graph[vd].get_raw<csm::Node>()->label() == label)
        return m.graph[vd].get_raw<csm::Node>()->global_index();
    throw std::logic_error("no node");
  }
  std::vector<std::string> lines(severity_level level) const {
    std::vector<std::string> out;
    for (const auto& [l, text] : log)
      if (l == level) out.push_back(text);
    return out;
  }
};

TEST_F(RstImport, FillsEveryVectorOfTheChosenSetUnderModelLabels) {
  // Without such a material the import skips the temperatures, and the shell values checked below
  // would not be there.
  kest::fixtures::add_temperature_dependent_material(m);
  Solution s;
  EXPECT_TRUE(import(s, 2, true));
  // Nodal values of set 2; the first node turned a quarter about z.
  const auto& first = s.nodal.at(node_index(1001));
  // A quarter turn takes the displacement (2, 0, 0) to (0, 2, 0) and the rotation (0, 4, 0) to
  // (-4, 0, 0). Node 1002 below has the unturned values. The comparison needs a tolerance because
  // the cosine of 90 degrees does not come out as exactly 0.
  const V expected_first = {0, 2, 0, -4, 0, 0};
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(first[c], expected_first[c], 1e-12) << c;
  EXPECT_EQ(s.nodal.at(node_index(1002)), (Vector6() << 2, 0, 0, 0, 4, 0).finished());
  // Strains and stresses of the two solids.
  const auto& solid = s.records.at(m.obj_index(E::HEXA8N));
  ASSERT_FALSE(solid.stresses.empty());
  EXPECT_EQ(solid.stresses[0][5][2], encode(0, 0, 5, 2));
  EXPECT_EQ(s.records.at(m.obj_index(E::LAYERED_HEXA8N)).stresses.size(), 2u);
  // Damage, temperatures and forces of set 2.
  EXPECT_EQ(s.pdmg.at(m.obj_index(E::HEXA8N))[0][3], orvo::linalg::Vector8::Constant(2.0));
  const auto& shell = s.temperatures.at(m.obj_index(E::LAYERED_SHELL4N));
  ASSERT_EQ(shell.size(), 2u);
  EXPECT_EQ(shell[1][4], 2020.0);  // layer 1, middle position, first node
  EXPECT_EQ(s.forces.at(m.obj_index(E::HEXA8N)), (V{2, 4}));
}

TEST_F(RstImport, WithoutTemperatureDependencyTemperaturesStayAsTheyWere) {
  Solution s;
  import(s, 1, true);
  EXPECT_EQ(s.temperatures, (csm::ElementTemperatures{{{7.0}}}));
  const auto debug = lines(severity_level::debug);
  EXPECT_NE(std::find(debug.begin(), debug.end(),
                      "  - Materials do not have a dependency on Temperature. Do not fill "
                      "temperature result container."),
            debug.end());
  EXPECT_EQ(s.nodal.at(node_index(1002))[0], 1.0);  // set 1
}

TEST_F(RstImport, StepsRunAndClearInOrder) {
  Solution s;
  // With the read flag off the import returns false and leaves records and forces empty, yet it
  // still runs through all the steps listed below.
  EXPECT_FALSE(import(s, 2, false));
  EXPECT_TRUE(s.records.empty());
  EXPECT_TRUE(s.forces.empty());
  std::vector<std::string> steps;
  // rfind with position 0 can match only at the start, so this picks messages by prefix.
  for (const auto& text : lines(severity_level::debug))
    if (text.rfind("  - Clear ", 0) == 0 || text.rfind("  - Applying", 0) == 0 ||
        text.rfind("  - Materials", 0) == 0)
      steps.push_back(text);
  // The order is part of the check. The nodal containers go first and the forces last, and the
  // temperatures are cleared even though no material uses them.
  const std::vector<std::string> expected = {
      "  - Applying renumbering mapping data from 1 files.",
      "  - Clear nodal_coordinates",
      "  - Clear nodal_rotations",
      "  - Clear deformation_data",
      "  - Clear material_records",
      "  - Materials do not have a dependency on Temperature. Do not fill temperature result "
      "container.",
      "  - Clear nodal_temperatures",
      "  - Clear stress_data",
      "  - Clear strain_data",
      "  - Clear shear_forces"};
  EXPECT_EQ(steps, expected);
  const auto info = lines(severity_level::info);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.front(), "Load KELVO results from RST file");
  EXPECT_EQ(info.back(), "    Done");
}

TEST_F(RstImport, AStrainFailureLeavesTheEarlierVectorsWritten) {
  // A file under model labels whose set 2 has one stress entry more than
  // strain entries: the strain transfer refuses it after the nodal values
  // and the damage are in place.
  auto content = kest::fixtures::make_result_import_rst(m, 0);
  // sets counts from 0, so index 1 is set 2, and container 3 holds the stresses. An entry without
  // values is enough to make the counts differ.
  content.sets[1].containers[3].append(99999, V{});
  quobin::kelvo::write_rst_file(dir / "job.rst", content);
  Solution s;
  EXPECT_THROW(io::load_kelvo_rst_results(dir / "job.rst", m.graph, s.nodal, s.records,
                                          s.temperatures, s.pdmg, s.forces, 2, true, {}),
               orvo::assertion_error);
  EXPECT_EQ(s.nodal.at(node_index(1002))[0], 2.0);
  EXPECT_EQ(s.pdmg.at(m.obj_index(E::HEXA8N))[0][0], orvo::linalg::Vector8::Constant(2.0));
  // Forces are transferred after the strains, so the exception leaves them untouched.
  EXPECT_TRUE(s.forces.empty());
}

TEST_F(RstImport, WithoutMappingFilesSolverLabelsFindNothing) {
  Solution s;
  orvo::log::CaptureSink sink;
  EXPECT_FALSE(io::load_kelvo_rst_results(dir / "job.rst", m.graph, s.nodal, s.records,
                                          s.temperatures, s.pdmg, s.forces, 2, true, {}));
  // The nodal vector still has a place for the node, filled with zeros, though label 51001 of the
  // file matched nothing.
  EXPECT_EQ(s.nodal.at(node_index(1001)), Vector6::Zero());
  EXPECT_TRUE(s.pdmg.empty());
  for (const auto& [level, text] : sink.records()) EXPECT_EQ(text.find("renumbering"), std::string::npos);
}

TEST(AnyMaterialDependsOn, FindsATemperatureTable) {
  ResultImportModel m = kest::fixtures::make_result_import_model();
  EXPECT_FALSE(io::any_material_depends_on(m.graph, "Temperature"));
  // A graph without any vertices gives false and does not raise.
  EXPECT_FALSE(io::any_material_depends_on(csm::ModelGraph(), "Temperature"));
  kest::fixtures::add_temperature_dependent_material(m);
  EXPECT_TRUE(io::any_material_depends_on(m.graph, "Temperature"));
  // The material depends on a table, but not on this field, so the name asked for has to match.
  EXPECT_FALSE(io::any_material_depends_on(m.graph, "Degradation Factor"));
}

}  // namespace
