/*
 * Checks how nodal results reach a vector of six values per node, indexed by global node number,
 * and how they are turned into global axes. Values arrive as entries of label and numbers, built
 * in memory or parsed from small text files in a temporary directory, and labels decide which node
 * gets them. Filling comes first and rotation second, since the rotation changes the stored values
 * in place. The loader tests run parsing and filling in one call, so their expectations rest on
 * the fill rules tested before them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/io/load_nodal_results.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

namespace csm = tamrel::csm;
namespace io = tamrel::io;
using orvo::linalg::Vector6;
using orvo::log::severity_level;
using quobin::ResultContainer;
using V = std::vector<double>;

/// Nodes labelled `labels` in vertex order, numbered 0, 1, ...
csm::ModelGraph nodes(const std::vector<std::uint32_t>& labels) {
  csm::ModelGraph g;
  for (std::size_t i = 0; i < labels.size(); ++i)
    kest::fixtures::add_node(g, labels[i], orvo::linalg::Vector3(double(i), 0.0, 0.0));
  // Numbering follows once the nodes are in, because the fill refuses a model whose global indices
  // are not up to date.
  kest::fixtures::number_objects(g);
  return g;
}

// Entries keep their order and a repeated label stays a separate entry, which the tests with
// duplicates rely on.
ResultContainer container(const std::vector<std::pair<std::uint32_t, V>>& entries) {
  ResultContainer c;
  for (const auto& [label, values] : entries) c.append(label, values);
  return c;
}

// Takes at most six values, as the loop has no bound of its own. Missing ones stay zero: six({7,
// 8, 9}) is (7, 8, 9, 0, 0, 0) and six({}) is the zero vector.
Vector6 six(const V& v) {
  Vector6 out = Vector6::Zero();
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i];
  return out;
}

struct Filled {
  csm::NodalSolution nodal;
  std::vector<std::string> info;
};

// The vector is taken by value, so the caller's copy stays as it was and the filled one is
// returned. Info lines alone are kept, because the fill logs its warnings at that level.
Filled fill(const csm::ModelGraph& g, const ResultContainer& c, csm::NodalSolution nodal = {}) {
  orvo::log::CaptureSink sink;
  io::load_results_helper::fill_nodal_pp_pmap(c, g, nodal);
  Filled run{nodal, {}};
  for (const auto& [level, text] : sink.records())
    if (level == severity_level::info) run.info.push_back(text);
  return run;
}

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(NodalFill, CopiesByLabelZeroesTheRestAndCountsMissingAndIncomplete) {
  // Node 0 has label 7, node 1 label 3, node 2 label 9 and node 3 label 4. The expected vectors
  // follow these indices, not the order of the entries.
  const csm::ModelGraph g = nodes({7, 3, 9, 4});
  struct Row {
    const char* what;
    ResultContainer data;
    std::vector<Vector6> expected;  // by global index
    std::vector<std::string> lines;
  };
  // MISSING counts nodes, while INCOMPLETE counts short entries: label 3 given with one value and
  // then with two adds 2, although it is one node, and leaves (2, 2, 0, 0, 0, 0).
  const std::vector<Row> rows = {
      {"empty container", {}, std::vector<Vector6>(4, Vector6::Zero()),
       {"  WARNING: Nodal results for 4 nodes are MISSING and are set to 0.0."}},
      {"unknown labels only", container({{100, V(6, 1.0)}, {101, V(6, 2.0)}}),
       std::vector<Vector6>(4, Vector6::Zero()),
       {"  WARNING: Nodal results for 4 nodes are MISSING and are set to 0.0."}},
      {"labels in another order; one entry of three values",
       container({{9, {1, 2, 3, 4, 5, 6}}, {7, {7, 8, 9}}, {3, V(6, -1)}, {4, V(6, 2)}}),
       {six({7, 8, 9}), six(V(6, -1)), six({1, 2, 3, 4, 5, 6}), six(V(6, 2))},
       {"  WARNING: Nodal results for 1 nodes are INCOMPLETE. Missing components are set to 0.0."}},
      {"a label twice: the later entry stands, each short entry counts",
       container({{3, {1}}, {3, {2, 2}}, {7, V(6, 1)}, {9, V(6, 1)}, {4, V(6, 1)}}),
       {six(V(6, 1)), six({2, 2}), six(V(6, 1)), six(V(6, 1))},
       {"  WARNING: Nodal results for 2 nodes are INCOMPLETE. Missing components are set to 0.0."}},
      {"more than six values: the first six stay, the rest is counted",
       container({{7, {1, 2, 3, 4, 5, 6, 7, 8}}, {3, V(6, 0)}, {9, V(6, 0)}, {4, V(6, 0)}}),
       {six({1, 2, 3, 4, 5, 6}), six({}), six({}), six({})},
       {"  WARNING: Nodal results for 1 nodes have more than 6 components. Further components "
        "are ignored."}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Two entries of 5.0 do not fit four nodes, so the fill has to start over and no 5.0 may
    // survive.
    const Filled run = fill(g, r.data, csm::NodalSolution(2, Vector6::Constant(5.0)));
    ASSERT_EQ(run.nodal.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(run.nodal[i], r.expected[i]) << i;
    // Each expected line is looked up among the others, so further info lines do not matter.
    for (const auto& line : r.lines)
      EXPECT_NE(std::find(run.info.begin(), run.info.end(), line), run.info.end()) << line;
  }
  const Filled empty = fill(g, {});
  EXPECT_TRUE(has_prefix(empty.info, "  Processed 0 nodes. t="));
  // Without entries the missing nodes are still reported, but a warning whose count is zero must
  // not appear.
  EXPECT_FALSE(has_prefix(empty.info, "  WARNING: Nodal results for 0"));
}

TEST(NodalFill, APresizedVectorKeepsEntriesOfNodesWithoutLabelEntry) {
  // Two nodes share label 5: only the first is in the label map, so the
  // second node's entry is neither filled nor zeroed.
  const csm::ModelGraph g = nodes({5, 6, 5});
  // The length already matches the three nodes, so the fill works in place. Node 1 is in the label
  // map but has no data and becomes zero.
  csm::NodalSolution nodal(3, Vector6::Constant(9.0));
  const Filled run = fill(g, container({{5, V(6, 1.0)}}), nodal);
  EXPECT_EQ(run.nodal[0], Vector6::Constant(1.0));
  EXPECT_EQ(run.nodal[1], Vector6::Zero());
  EXPECT_EQ(run.nodal[2], Vector6::Constant(9.0));
  // A vector of another length starts over: the unreached entry holds zeros.
  EXPECT_EQ(fill(g, container({{5, V(6, 1.0)}})).nodal[2], Vector6::Zero());
}

TEST(NodalFill, RefusesAModelWhoseNumberingIsNotUpToDate) {
  csm::ModelGraph g = nodes({1});
  // Cleared by hand after building, since nodes() leaves the numbering up to date.
  orvo::graph::graph_property_traits<csm::ModelGraph>::get(g).global_indices_uptodate = false;
  csm::NodalSolution nodal;
  EXPECT_THROW(io::load_results_helper::fill_nodal_pp_pmap({}, g, nodal), std::runtime_error);
}

TEST(NodalRotation, TurnsTranslationsAndRotationsIntoGlobalAxes) {
  const csm::ModelGraph g = nodes({1});
  struct Row {
    V angles, from, to;
  };
  // Angles are in degrees. The first takes x to y, the second y to z and the third z to x; the
  // last row shows that zero angles change nothing.
  const Row rows[] = {{{90, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                      {{0, 90, 0}, {0, 1, 0}, {0, 0, 1}},
                      {{0, 0, 90}, {0, 0, 1}, {1, 0, 0}},
                      {{0, 0, 0}, {0.3, -2, 7}, {0.3, -2, 7}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.angles));
    // The same vector fills translations and rotations, so both halves must come out alike, and c
    // % 3 below maps components 3 to 5 back to 0 to 2.
    csm::NodalSolution nodal{six({r.from[0], r.from[1], r.from[2], r.from[0], r.from[1], r.from[2]})};
    io::process_nodal_rotations(container({{1, r.angles}}), g, nodal);
    // A tolerance is needed because the cosine of 90 degrees does not come out as exactly zero in
    // floating point.
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(nodal[0][c], r.to[c % 3], 1e-12) << c;
  }
}

TEST(NodalRotation, CountsUnknownAndShortEntriesAndRotatesARepeatedLabelTwice) {
  const csm::ModelGraph g = nodes({1, 2});
  csm::NodalSolution nodal{six({1, 0, 0}), six({1, 0, 0})};
  orvo::log::CaptureSink sink;
  // Each entry turns the values as they then stand, so label 1 goes from (1, 0, 0) through (0, 1,
  // 0) to (-1, 0, 0). Label 8 has no node, and label 2 has two angles instead of three.
  io::process_nodal_rotations(
      container({{1, {90, 0, 0}}, {1, {90, 0, 0}}, {8, {90, 0, 0}}, {2, {90, 0}}}), g, nodal);
  EXPECT_NEAR(nodal[0][0], -1.0, 1e-12);  // two quarter turns
  // Compared exactly, because an ignored entry must leave the values untouched.
  EXPECT_EQ(nodal[1], six({1, 0, 0}));
  EXPECT_TRUE(sink.contains(severity_level::info, "  WARNING: 1 nodes are MISSING in the solution map."));
  EXPECT_TRUE(sink.contains(severity_level::info,
                            "  WARNING: 1 nodal rotations have fewer than 3 angles and are ignored."));
}

TEST(NodalRotation, TheNodeThatReceivedALabelsValuesIsTheOneTurned) {
  // Nodes 0 and 2 share label 5; the fill writes node 0, so node 0 is turned
  // and node 2 keeps its values.
  const csm::ModelGraph g = nodes({5, 6, 5});
  // Three entries match the three nodes, so the fill keeps node 2's values instead of starting
  // over.
  csm::NodalSolution nodal(3, six({0, 0, 4}));
  io::load_results_helper::fill_nodal_pp_pmap(container({{5, {1, 0, 0, 0, 0, 0}}}), g, nodal);
  io::process_nodal_rotations(container({{5, {90, 0, 0}}}), g, nodal);
  EXPECT_NEAR(nodal[0][1], 1.0, 1e-12);
  EXPECT_NEAR(nodal[0][0], 0.0, 1e-12);
  EXPECT_EQ(nodal[2], six({0, 0, 4}));
}

// GoogleTest creates a new fixture object for each test, so each has its own directory and a model
// with labels 11, 12 and 13 at indices 0, 1 and 2.
class NodalLoaders : public testing::Test {
protected:
  kest::test_support::TempDir dir;
  csm::ModelGraph g = nodes({11, 12, 13});
  boost::filesystem::path write(const std::string& name, const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the path is returned.
    std::ofstream(( dir / name).string()) << text;
    return dir / name;
  }
};

TEST_F(NodalLoaders, TwoListingsJoinByLabelWhateverTheirOrder) {
  const auto translations = write("u.lst",
                                  "NODE UX UY UZ\n"
                                  "11 1 2 3\n"
                                  "12 4 5 6\n"
                                  "13 7 8 9\n");
  // Label 13 stands before 11, 12 is absent and 99 belongs to no node. Joining by row would give
  // node 0 the rotations of label 13.
  const auto rotations = write("r.lst",
                               "NODE ROTX ROTY ROTZ\n"
                               "13 0.7 0.8 0.9\n"
                               "11 0.1 0.2 0.3\n"
                               "99 1 1 1\n");
  csm::NodalSolution nodal;
  orvo::log::CaptureSink sink;
  io::load_kelvo_nodal_results(translations, rotations, g, nodal);
  ASSERT_EQ(nodal.size(), 3u);
  EXPECT_EQ(nodal[0], six({1, 2, 3, 0.1, 0.2, 0.3}));
  // Label 12 has translations but no rotations, so the last three values are padded with zeros and
  // the node is counted as INCOMPLETE.
  EXPECT_EQ(nodal[1], six({4, 5, 6}));
  EXPECT_EQ(nodal[2], six({7, 8, 9, 0.7, 0.8, 0.9}));
  EXPECT_TRUE(sink.contains(
      severity_level::info,
      "  WARNING: Nodal results for 1 nodes are INCOMPLETE. Missing components are set to 0.0."));
  EXPECT_TRUE(sink.contains(severity_level::info, "Load KELVO nodal results"));
}

TEST_F(NodalLoaders, ParserErrorsPassAndLeaveTheVectorUntouched) {
  // One entry does not match the three nodes, so a fill would have resized the vector. The
  // unchanged length shows that a parser error ends the load before the fill.
  csm::NodalSolution nodal(1, Vector6::Constant(3.0));
  EXPECT_THROW(io::load_kelvo_nodal_results(dir / "missing.lst", g, nodal), orvo::runtime_error);
  EXPECT_THROW(io::load_abaqus_nodal_results(dir / "missing.rpt", g, nodal), orvo::runtime_error);
  EXPECT_THROW(io::load_nastran_nodal_results(dir / "missing.f06", g, nodal, false, 0, false, 0.0),
               orvo::runtime_error);
  ASSERT_EQ(nodal.size(), 1u);
  EXPECT_EQ(nodal[0], Vector6::Constant(3.0));
}

TEST_F(NodalLoaders, FieldReportAndPrintedListingFillByLabel) {
  // The columns are U3 and then U1, without U2, so values must be placed by heading: label 12
  // becomes (0.1, 0, 0.7). Label 13 is not listed and gets zeros.
  const auto report = write("u.rpt",
                            "Field Output reported at nodes for part: P\n\n"
                            "       Node Label       U.U3       U.U1\n"
                            "------------------------------------------\n"
                            "              12       0.7        0.1\n"
                            "              11       1.2        1.0\n");
  csm::NodalSolution nodal;
  io::load_abaqus_nodal_results(report, g, nodal);
  ASSERT_EQ(nodal.size(), 3u);
  EXPECT_EQ(nodal[0], six({1.0, 0.0, 1.2}));
  EXPECT_EQ(nodal[1], six({0.1, 0.0, 0.7}));
  EXPECT_EQ(nodal[2], six({}));

  // Two pages with one subcase each: label 13 is listed in subcase 1 and label 11 in subcase 2.
  const auto listing = write(
      "job.f06",
      "1    KEST TEST JOB                                                                 PAGE     1\n"
      "0                                                                           SUBCASE 1\n"
      "                                             D I S P L A C E M E N T   V E C T O R\n"
      "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
      "            13      G      1.0            2.0            3.0            4.0            5.0            6.0\n"
      "1    KEST TEST JOB                                                                 PAGE     2\n"
      "0                                                                           SUBCASE 2\n"
      "                                             D I S P L A C E M E N T   V E C T O R\n"
      "      POINT ID.   TYPE          T1             T2             T3             R1             R2             R3\n"
      "            11      G      9.0            0.0            0.0            0.0            0.0            1.0\n");
  // Selects subcase 2, so node 0 gets its values and node 2, listed under subcase 1, is zero. The
  // vector still holds the report's values, which have to be replaced.
  io::load_nastran_nodal_results(listing, g, nodal, true, 2, false, 0.0);
  EXPECT_EQ(nodal[0], six({9, 0, 0, 0, 0, 1}));
  EXPECT_EQ(nodal[2], six({}));
  // Without a selection the first subcase is loaded and the two are not merged, so node 0 returns
  // to zero although subcase 2 lists it.
  io::load_nastran_nodal_results(listing, g, nodal, false, 0, false, 0.0);
  EXPECT_EQ(nodal[2], six({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(nodal[0], six({}));
}

}  // namespace
