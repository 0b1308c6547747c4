// A solution's result-set state: when it loads, what a model update resets,
// the layer check of loaded records and the marking of its dependents.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/envelope_solution.hpp"
#include "tests/result_data/solution_fixture.hpp"

namespace kest::result_data {
namespace {

using orvo::log::CaptureSink;
namespace lvl = orvo::log;

// Each test builds its own folder, model and readers, so a load count starts at zero and no flag
// carries over from another test.
class SolutionState : public ::testing::Test {
protected:
  // This body runs after scoped has already taken fakes.table(). The tests therefore rely on
  // target, fill and fail being looked up in the fakes object when a reader is called, not when
  // the table was made.
  SolutionState() {
    fakes.target = model.solution.get();
    model.solution->format("abaqus:fieldreport");
    model.solution->path(folder.file("r.rpt"));
    fakes.fill = [](Solution& s) { s.postproc_vec.resize(1); };
  }
  Solution& solution() { return *model.solution; }
  // Counts calls of a reader, failed ones included: one failing and one succeeding call give 2.
  std::size_t loads() const { return fakes.log.calls.size(); }
  void update_solution_set() { model.func().update_solution_set(); }

  TempFolder folder;
  SolutionModel model;
  FakeReaders fakes;
  // Declared last because it needs fakes when it is built. It is also destroyed first, while fakes
  // still exists.
  tamrel::csm::ScopedSolutionReaders scoped{fakes.table()};
};

TEST_F(SolutionState, LoadsOnlyWhatIsStale) {
  update_solution_set();
  EXPECT_EQ(loads(), 1u);
  EXPECT_TRUE(solution().solution_set_uptodate());
  {
    CaptureSink sink;
    update_solution_set();
    EXPECT_EQ(loads(), 1u) << "an up-to-date set is not read again";
    // Even the log stays silent, so the early return has to come before any message is written.
    EXPECT_TRUE(sink.records().empty());
  }
  // Writing back the number already held must not mark the set stale; only a changed number does,
  // as the next assignment shows.
  solution().set(solution().set());
  update_solution_set();
  EXPECT_EQ(loads(), 1u) << "the same set number keeps the loaded set";
  solution().set(solution().set() + 1);
  EXPECT_FALSE(solution().solution_set_uptodate());
  update_solution_set();
  EXPECT_EQ(loads(), 2u) << "another set number loads again";
}

TEST_F(SolutionState, AFailedLoadIsRetried) {
  // Five entries that no reader wrote. If they are gone after the failure, they were dropped
  // before the reader ran.
  solution().nodal_solution_vec.resize(5);
  fakes.fail = true;
  EXPECT_EQ(thrown<std::runtime_error>([&] { update_solution_set(); }), "reader failed");
  // The flag has to stay false after a failure. If it were raised before the reader returned, the
  // retry below would be taken for an up-to-date set and skipped.
  EXPECT_FALSE(solution().solution_set_uptodate());
  EXPECT_TRUE(solution().nodal_solution_vec.empty()) << "cleared before the load";
  fakes.fail = false;
  update_solution_set();
  EXPECT_EQ(loads(), 2u);
  EXPECT_TRUE(solution().solution_set_uptodate());

  // The set was loaded just above, so the flag is lowered by hand; otherwise the call could return
  // early and never notice the missing file.
  solution().solution_set_uptodate(false);
  solution().path(folder.path() / "gone.rpt");
  EXPECT_THROW(update_solution_set(), orvo::runtime_error);
  EXPECT_FALSE(solution().solution_set_uptodate());
}

// For an inactive solution the empty set counts as the right one: every result vector is cleared
// and the flag still becomes true, so the set is not stale afterwards.
TEST_F(SolutionState, InactiveSolutionsAreEmptiedWithoutReading) {
  solution().active(false);
  solution().fem_uptodate(false);  // not asked for when inactive
  solution().nodal_solution_vec.resize(3);
  solution().postproc_vec.resize(3);
  solution().element_temperatures.resize(3);
  solution().element_forces.resize(3);
  solution().pdmg.resize(3);
  update_solution_set();
  EXPECT_EQ(loads(), 0u);
  EXPECT_TRUE(solution().solution_set_uptodate());
  EXPECT_TRUE(solution().nodal_solution_vec.empty());
  EXPECT_TRUE(solution().postproc_vec.empty());
  EXPECT_TRUE(solution().element_temperatures.empty());
  EXPECT_TRUE(solution().element_forces.empty());
  EXPECT_TRUE(solution().pdmg.empty());
}

TEST_F(SolutionState, ActiveSolutionsOutOfStepAreRefused) {
  // The three pairs in which at least one flag is false. Both flags have to be true before an
  // active solution may load.
  for (const auto& [fem, post] : {std::pair{false, true}, {true, false}, {false, false}}) {
    solution().fem_uptodate(fem);
    solution().post_uptodate(post);
    EXPECT_EQ(thrown<orvo::assertion_error>([&] { update_solution_set(); }),
              "Assertion 'this->sp()->fem_uptodate() && this->sp()->post_uptodate()' failed. "
              "Failed to load result set for solution Solution.1 because the solution is not "
              "up-to-date.");
  }
  // The refusal comes before a reader is called, so nothing is read for a solution that is out of
  // step.
  EXPECT_EQ(loads(), 0u);
}

TEST_F(SolutionState, ModelUpdateResetsTheState) {
  // The rules behind the rows: an inactive solution is cleared and counts as up to date; an active
  // one in step keeps its data and its flag, stale or not; an active one out of step is cleared
  // and marked stale.
  struct Case {
    std::string label;
    bool active, fem_uptodate, set_uptodate_before;
    bool set_uptodate_after, cleared;
  };
  const std::vector<Case> cases = {
      {"active, in step", true, true, true, true, false},
      {"active, in step, set stale", true, true, false, false, false},
      {"active, out of step", true, false, true, false, true},
      {"inactive, in step", false, true, false, true, true},
      {"inactive, out of step", false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    solution().active(c.active);
    solution().fem_uptodate(c.fem_uptodate);
    // False in every row, so the true seen after the update shows that it is raised whatever the
    // other flags were.
    solution().post_uptodate(false);
    solution().solution_set_uptodate(c.set_uptodate_before);
    solution().nodal_solution_vec.assign(2, orvo::linalg::Vector6::Zero());
    // Cached anew in each row, because the row before has moved the file's time.
    solution().set_cached_file_mtime();
    const std::time_t before = solution().cached_file_mtime();
    // Puts the file 100 ahead of the cached time. The two agree again only if the update itself
    // reads the file's time.
    fs::last_write_time(solution().path(), before + 100);
    model.func().update();
    EXPECT_TRUE(solution().fem_uptodate());
    EXPECT_TRUE(solution().post_uptodate());
    EXPECT_EQ(solution().solution_set_uptodate(), c.set_uptodate_after);
    EXPECT_EQ(solution().nodal_solution_vec.empty(), c.cleared);
    // Only the row that is active and out of step takes over the new time; the other four keep the
    // old one.
    EXPECT_EQ(solution().cached_file_mtime() == before + 100, c.active && !c.fem_uptodate);
  }
  // The update only resets flags and data. Reading is left to update_solution_set().
  EXPECT_EQ(loads(), 0u);
}

// The layer check of loaded records.

class SolutionValidate : public SolutionState {
protected:
  // The base constructor has already built the model. Records are placed by hand here, so the
  // checks run without any reader.
  SolutionValidate() {
    // One record per numbered element: two shells of three plies.
    solution().postproc_vec.resize(model.graph_property().max_global_element_index());
  }
  // Goes through obj_index() because an element's place in plate.elements need not be the position
  // of its record.
  tamrel::csm::LayeredPostProcEntity& record(std::size_t element) {
    const auto vd = model.plate.elements.at(element);
    return solution().postproc_vec.at(
        model.plate.graph[vd].get_raw<tamrel::csm::Element>()->obj_index());
  }
  // Returns the number of mismatching vectors, not of elements: one element can add several.
  std::uint64_t validate(bool strains, bool stresses, const std::string& selection = "all") {
    return model.func().validate(strains, stresses, selection);
  }
  // Only the outer size matters to the check, so the vectors inside each layer stay empty.
  static std::vector<std::vector<orvo::linalg::Vector6>> six(std::size_t layers) {
    return std::vector<std::vector<orvo::linalg::Vector6>>(layers);
  }
  static std::vector<std::vector<orvo::linalg::Vector3>> three(std::size_t layers) {
    return std::vector<std::vector<orvo::linalg::Vector3>>(layers);
  }
};

TEST_F(SolutionValidate, CountsVectorsWhoseLayersDifferFromThePlies) {
  ASSERT_EQ(solution().postproc_vec.size(), 2u);
  EXPECT_EQ(validate(true, true), 0u) << "empty vectors are not counted";

  record(0).strains = six(2);
  // Two layers against three plies: one mismatch. The principal strains set next are counted
  // separately and make it two.
  EXPECT_EQ(validate(true, true), 1u);
  record(0).principal_strains = three(2);
  EXPECT_EQ(validate(true, true), 2u);
  EXPECT_EQ(validate(false, true), 0u) << "strains compared only when asked";
  // Three layers fit the three plies and add nothing; the four layers of principal stresses on the
  // next line add one.
  record(1).stresses = six(3);
  record(1).principal_stresses = three(4);
  EXPECT_EQ(validate(false, true), 1u);
  // Two from the strain vectors of record 0 and one from the principal stresses of record 1.
  EXPECT_EQ(validate(true, true), 3u);
  EXPECT_EQ(validate(false, false), 0u);
}

TEST_F(SolutionValidate, ANamedSetChecksItsMembersOnly) {
  record(0).strains = six(1);
  record(1).strains = six(5);
  record(1).stresses = six(5);
  ModelGraph& g = model.plate.graph;
  // State 1 makes the element a member of set 3. State 2, given to the other element, does not, as
  // the count for "sel3" shows.
  g[model.plate.elements[1]].selection_state(3, 1);
  g[model.plate.elements[0]].selection_state(3, 2);
  // The strains and stresses of record 1. The whole model gives 3, because the strains of record 0
  // join them.
  EXPECT_EQ(validate(true, true, "sel3"), 2u);
  // A set without members gives zero and no error, while a name that does not start with "sel"
  // raises below.
  EXPECT_EQ(validate(true, true, "sel4"), 0u);
  EXPECT_EQ(validate(true, true), 3u);
  EXPECT_THROW(validate(true, true, "set3"), orvo::assertion_error);
}

TEST_F(SolutionValidate, SkipsRecordsNotMatchingTheNumbering) {
  record(0).strains = six(2);
  // One record for two numbered elements: the sizes disagree, so the whole check is skipped and
  // returns 0, although the record left over holds a mismatch.
  solution().postproc_vec.resize(1);
  CaptureSink sink;
  EXPECT_EQ(validate(true, true), 0u);
  EXPECT_TRUE(sink.contains(lvl::debug, "Validate Solution: PP map is not initialized yet."));
  EXPECT_FALSE(sink.contains(lvl::debug, "Validate Solution: Check layer-wise data of pp map."));

  solution().postproc_vec.resize(2);
  // Without this the sink would still hold messages of the skipped check.
  sink.clear();
  EXPECT_EQ(validate(true, true), 1u);
  EXPECT_TRUE(sink.contains(lvl::debug, "Validate Solution: Check layer-wise data of pp map."));
}

// Each element's record position and plies count come from what is kept
// with the graph between checks: a change of the graph between two checks
// must be seen by the second.
TEST_F(SolutionValidate, SeesEveryChangeOfTheGraphBetweenTwoChecks) {
  ModelGraph& g = model.plate.graph;
  const auto elements = model.plate.elements;
  tamrel::csm::Element& first = *g[elements[0]].get_raw<tamrel::csm::Element>();
  tamrel::csm::Element& second = *g[elements[1]].get_raw<tamrel::csm::Element>();
  auto& records = solution().postproc_vec;
  records[first.obj_index()].strains = six(3);
  records[second.obj_index()].stresses = six(4);
  // The first element's three strain layers fit its plies; the second's four stress layers do not
  // fit its three.
  EXPECT_EQ(validate(true, true), 1u);
  EXPECT_EQ(validate(true, false), 0u);

  // A fourth ply on the second element.
  const auto ply = orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::AnalysisPly>("Added"), true);
  orvo::graph::add_edge(g, elements[1], ply,
                        new tamrel::csm::ElemWisePlyProperty(60.0, 0.0, 90.0, 0.4, 0.5, true, 0), false, false);
  // With four plies the second element now fits its four stress layers, so a plies count kept from
  // the check before would still give 1.
  EXPECT_EQ(validate(true, true), 0u);

  // The elements' record positions exchanged: each reads the other's
  // record, against its own plies, and the records are read back to front.
  const std::uint32_t position = first.obj_index();
  // Afterwards the first element, with 3 plies, reads the 4 stress layers, and the second, with 4
  // plies, reads the 3 strain layers: one mismatch of each kind.
  first.obj_index(second.obj_index());
  second.obj_index(position);
  EXPECT_EQ(validate(true, true), 2u);
  EXPECT_EQ(validate(true, false), 1u);
  EXPECT_EQ(validate(false, true), 1u);

  // A numbering past the records leaves that element unread.
  first.obj_index(77);
  EXPECT_EQ(validate(true, true), 1u);
  // Gives the first element the one of the two positions that the second does not use.
  first.obj_index(second.obj_index() == 0 ? 1 : 0);

  // The second element deleted: only the first (3 plies) is left.
  orvo::graph::remove_vertex(g, elements[1]);
  // The first element still reads the four stress layers against its three plies.
  EXPECT_EQ(validate(true, true), 1u);
}

TEST_F(SolutionValidate, ALayeredElementWithoutObjectFailsACheckThatChoosesIt) {
  ModelGraph& g = model.plate.graph;
  record(1).strains = six(1);
  g[model.plate.elements[1]].selection_state(3, 1);
  EXPECT_EQ(validate(true, true), 1u);
  // Leaves the vertex typed as a layered shell but without an element object to take the record
  // position from.
  g[model.plate.elements[0]].reset_type(tamrel::csm::entity_base::LAYERED_SHELL4N, true);
  EXPECT_THROW(validate(true, true), orvo::assertion_error);
  // Set 3 holds only the other element, so the vertex without an object is never looked at and the
  // check succeeds.
  EXPECT_EQ(validate(true, true, "sel3"), 1u);
}

TEST_F(SolutionValidate, BinaryFileWithoutStressesIsReportedOncePerLoad) {
  const std::string line = "Result file does not have any strain and stress data.";
  solution().format("kelvo:rst");
  solution().path(folder.file("r.rst"));
  solution().read_stresses_strains(true);
  fakes.fill = nullptr;  // the file holds no stresses or strains
  CaptureSink sink;
  auto count = [&] {
    std::size_t n = 0;
    // Each record that matches in both level and full text adds one, since the comparison yields 0
    // or 1.
    for (const auto& [level, text] : sink.records()) n += level == lvl::info && text == line;
    return n;
  };
  update_solution_set();
  // Finds the set up to date and does not load, so the line is not repeated. The new set number
  // below forces a second load and with it a second line.
  update_solution_set();
  EXPECT_EQ(count(), 1u);
  solution().set(7);
  update_solution_set();
  EXPECT_EQ(count(), 2u);

  solution().read_stresses_strains(false);
  EXPECT_EQ(validate(true, true), 0u);
  EXPECT_EQ(count(), 2u) << "a load without stresses expects none";
}

// Dependents of a solution.

TEST(SolutionDependents, MarksPlotsAndEnvelopesAndWarnsOfOtherLinks) {
  // A fresh model for each pass, so that the flags lowered or kept in one cannot affect the other.
  for (const bool in_step : {true, false}) {
    SCOPED_TRACE(in_step ? "in step" : "out of step");
    SolutionModel model(1);
    ModelGraph& g = model.plate.graph;
    const auto plot = g[model.plate.plots.at(0)].get<tamrel::csm::PlotData>();
    // Plot and envelope both start as up to date, so a false afterwards can only come from the
    // call.
    plot->plot_uptodate(true);
    const auto envelope = boost::make_shared<tamrel::csm::EnvelopeSolution>("E");
    envelope->envelope_solution_uptodate(true);
    const auto point = boost::make_shared<tamrel::csm::SamplingPoint>("P");
    boost::add_edge(model.vd, orvo::graph::add_vertex(g, envelope, true), g);
    boost::add_edge(model.vd, orvo::graph::add_vertex(g, point, true), g);
    boost::add_edge(model.vd, model.plate.element_set, g);
    boost::add_edge(model.vd, model.plate.modeling_plies.at(0), g);
    model.solution->post_uptodate(in_step);

    CaptureSink sink;
    model.func().update_dependencies();
    EXPECT_EQ(plot->plot_uptodate(), in_step);
    EXPECT_EQ(envelope->envelope_solution_uptodate(), in_step);
    std::vector<std::string> warnings;
    for (const auto& [level, text] : sink.records())
      if (level == lvl::warning) warnings.push_back(text);
    const std::string head = "solution::update_dependencies() does not update link to entity_type: ";
    // Three links lead to other kinds of entity, yet two warnings are expected, so one kind is
    // passed over silently. The comparison also fixes their order. In step, no warning is written
    // at all.
    const std::vector<std::string> expected =
        in_step ? std::vector<std::string>{}
                : std::vector<std::string>{head + "302\n", head + "31\n"};
    EXPECT_EQ(warnings, expected);
  }
}

TEST(SolutionDependents, EnvelopeUpdateMarksItUpToDate) {
  SolutionModel model(1);
  ModelGraph& g = model.plate.graph;
  const auto envelope = boost::make_shared<tamrel::csm::EnvelopeSolution>("E");
  const auto vd = orvo::graph::add_vertex(g, envelope, true);
  tamrel::csm::envelope_solution::update(g, vd);
  EXPECT_TRUE(envelope->envelope_solution_uptodate());
  // Repeating the update on an envelope already up to date leaves the flag true.
  tamrel::csm::envelope_solution::update(g, vd);
  EXPECT_TRUE(envelope->envelope_solution_uptodate());
  // A solution's vertex is refused by its type, with an error instead of a wrongly marked entity.
  EXPECT_EQ(thrown<orvo::runtime_error>(
                [&] { tamrel::csm::envelope_solution::update(g, model.vd); }),
            "Vertex provided is not a Envelope Solution!");
}

}  // namespace
}  // namespace kest::result_data
