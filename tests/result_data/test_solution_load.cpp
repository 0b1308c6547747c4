// Loading a solution's result files: file checks, the format dispatch, the
// solver lock, the unit conversion of binary results and the interlaminar
// shear flags of layered solids.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "orvo_utils/src/io/quoted_path.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/solution_units.hpp"
#include "tamrel/src/csm/unit_conversion.hpp"
#include "tests/result_data/solution_fixture.hpp"

namespace kest::result_data {
namespace {

using tamrel::csm::UnitSystem;
using orvo::log::CaptureSink;
namespace lvl = orvo::log;

/// Keeps the application's work-flow flag for the test's duration.
class WorkflowFlag {
public:
  // The initializer reads the current flag before the body overwrites it; the other way round, the
  // destructor would put back the test's own value. The flag lives in the application singleton
  // and is shared by the whole process.
  explicit WorkflowFlag(bool value) : saved_(tamrel::Application::instance().platform_workflow()) {
    tamrel::Application::instance().platform_workflow(value);
  }
  // Runs on each way out of the scope, also when an assertion returns early or an exception
  // unwinds, so later cases see the flag they started with.
  ~WorkflowFlag() { tamrel::Application::instance().platform_workflow(saved_); }

private:
  bool saved_;
};

// Builds the expected path text with the standard quoting manipulator: a quote or an ampersand
// inside the path gets an ampersand in front, so a"b&c.rst reads "a&"b&&c.rst" in the message.
std::string quoted(const fs::path& p) {
  std::ostringstream out;
  out << std::quoted(p.string(), '"', '&');
  return out.str();
}

// Fixture that swaps the reader table for fakes, so a load records its reader calls in the log
// instead of parsing a file. The member order matters: the scoped table is built from the fakes
// and so must come after them, and as the last member it is destroyed first, while the fakes and
// the model still exist.
class SolutionLoad : public ::testing::Test {
protected:
  // The fakes get a plain pointer to the solution; the model owns it and, being declared earlier,
  // outlives them.
  SolutionLoad() { fakes.target = model.solution.get(); }
  void load() { model.func().load(); }

  TempFolder folder;
  SolutionModel model;
  FakeReaders fakes;
  tamrel::csm::ScopedSolutionReaders scoped{fakes.table()};
};

// What to create on disk at a path. A directory is a kind of its own because a path that exists
// but is no regular file must also be covered.
enum class Entry { missing, file, directory };

// A missing entry creates nothing. The temporary stream is closed at the end of its statement, so
// the file is complete before the load looks at it.
void make_entry(const fs::path& p, Entry kind) {
  if (kind == Entry::file) fs::ofstream(p) << "x\n";
  if (kind == Entry::directory) fs::create_directories(p);
}

/// One load: the result path (and the second path, empty when `path2` is
/// not given), the lock path's content and what must come of it.
struct LoadCase {
  std::string label;
  std::string format;
  std::string file_name;
  Entry path;
  // Two ways to be absent: without a value the solution's second path stays empty and one listing
  // is read, while Entry::missing sets a path at which nothing exists and must raise the path2
  // error.
  std::optional<Entry> path2;
  // Kind of entry beside the result file, under the same name with the extension lock; a directory
  // there blocks the load just as a file does.
  Entry lock;
  // Selects between the two endings of the message for a missing result path; the other errors
  // have one wording.
  bool platform_workflow;
  /// Reader calls expected; empty with an error.
  std::vector<std::string> calls;
  /// Which error text: "" none, "path", "path2", "lock", "format".
  std::string error;
};

// Runs each row through the same solution and compares both the error text and the reader calls.
// The rows show that a directory does not count as a result file, that a binary load asks for the
// info before the results, and that format names are case-sensitive.
TEST_F(SolutionLoad, ChecksFilesAndDispatchesOnTheFormat) {
  const std::vector<LoadCase> cases = {
      {"abaqus", "abaqus:fieldreport", "r.rpt", Entry::file, {}, Entry::missing, false, {"abaqus"}, ""},
      {"missing path", "abaqus:fieldreport", "r.rpt", Entry::missing, {}, Entry::missing, false, {}, "path"},
      {"missing path, platform wording", "nastran:f06", "r.f06", Entry::missing, {}, Entry::missing, true, {}, "path"},
      {"quote and ampersand in the name", "kelvo:rst", "a\"b&c.rst", Entry::missing, {}, Entry::missing, false, {}, "path"},
      {"directory at the path", "kelvo:rst", "dir.rst", Entry::directory, {}, Entry::missing, false, {}, "path"},
      {"lock file", "kelvo:rst", "r.rst", Entry::file, {}, Entry::file, false, {}, "lock"},
      {"lock directory", "kelvo:rst", "r.rst", Entry::file, {}, Entry::directory, false, {}, "lock"},
      {"binary", "kelvo:rst", "r.rst", Entry::file, {}, Entry::missing, false, {"info", "rst"}, ""},
      {"one listing", "kelvo:lstnod", "t.lis", Entry::file, {}, Entry::missing, false, {"kelvo"}, ""},
      {"two listings", "kelvo:lstnod", "t.lis", Entry::file, Entry::file, Entry::missing, false, {"kelvo2"}, ""},
      {"second listing missing", "kelvo:lstnod", "t.lis", Entry::file, Entry::missing, Entry::missing, false, {}, "path2"},
      {"second listing a directory", "kelvo:lstnod", "t.lis", Entry::file, Entry::directory, Entry::missing, false, {}, "path2"},
      {"printed listing", "nastran:f06", "r.f06", Entry::file, {}, Entry::missing, false, {"nastran"}, ""},
      {"unknown format", "kelvo:rth", "r.rth", Entry::file, {}, Entry::missing, false, {}, "format"},
      {"format compared exactly", "Kelvo:RST", "r.rst", Entry::file, {}, Entry::missing, false, {}, "format"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh folder for each case; otherwise a lock file or second listing left by one row would
    // change the outcome of the next.
    TempFolder dir;
    const fs::path path = dir.path() / c.file_name;
    make_entry(path, c.path);
    fs::path lock = path;
    // Replaces the last extension and adds the dot itself: r.rst becomes r.lock.
    lock.replace_extension("lock");
    make_entry(lock, c.lock);
    fs::path path2;
    if (c.path2) {
      // The file name is fixed, so it must differ from the names in the table; those rows use
      // t.lis for the first listing.
      path2 = dir.path() / "r.lis";
      make_entry(path2, *c.path2);
    }
    // The solution is shared by all rows, so each one sets the format and both paths again,
    // including an empty second path.
    Solution& s = *model.solution;
    // Quotes in the name show that the message prints the name as it is, while paths are quoted
    // and escaped.
    s.name("Sol \"1\"");
    s.format(c.format);
    s.path(path);
    s.path2(path2);
    // Drops the calls of the previous row; without this the list compared at the end would grow
    // from case to case.
    fakes.log = {};
    const std::string head =
        "File path (" + quoted(path) + ") of solution Sol \"1\" does not exist!\n";
    // Picks the full text for the row's error keyword; an empty keyword gives an empty text, which
    // is not used because that row expects no exception.
    const std::string expected =
        c.error == "path"
            ? head + (c.platform_workflow
                          ? "In the case of a restored archive without results the solution has "
                            "to be newly created.\nClear the generated data of the solution and "
                            "update it again."
                          : "Please assign new path.")
        : c.error == "path2" ? "File path2 (" + quoted(path2) +
                                   ") of solution Sol \"1\" does not exist! Please assign new path."
        : c.error == "lock" ? "Cannot load solution from " + quoted(path) + ". Solver lockfile " +
                                  quoted(lock) + " exists."
        : c.error == "format" ? "Given result format " + c.format + " is unknown."
                              : "";
    WorkflowFlag flag(c.platform_workflow);
    if (c.error.empty()) {
      EXPECT_NO_THROW(load());
      EXPECT_EQ(fakes.log.path, path);
      if (c.path2) EXPECT_EQ(fakes.log.path2, path2);
    } else {
      EXPECT_EQ(thrown<orvo::runtime_error>([&] { load(); }), expected);
    }
    // Checked for failing rows too: their empty list proves that the load stopped before it called
    // a reader.
    EXPECT_EQ(fakes.log.calls, c.calls);
  }
}

// Pins the escaping to a literal text, independent of the helper that builds the expected messages
// in the load test.
TEST(SolutionMessages, PathsAreQuotedWithAmpersandEscapes) {
  EXPECT_EQ(orvo::io::quoted_path("/r/a\"b&c.rst"), "\"/r/a&\"b&&c.rst\"");
}

// Two loads of one solution: the printed listing must receive the subcase and the load factor, the
// binary format the set number, the stress switch and the mapping paths. The log is not reset in
// between, so the second half checks just the binary settings.
TEST_F(SolutionLoad, PassesTheSolutionSettingsToTheReaders) {
  Solution& s = *model.solution;
  s.path(folder.file("r.f06"));
  s.format("nastran:f06");
  s.subcase({true, 7});
  s.load_factor({true, 0.75});
  load();
  EXPECT_TRUE(fakes.log.subcase_given);
  EXPECT_EQ(fakes.log.subcase, 7u);
  EXPECT_TRUE(fakes.log.load_factor_given);
  EXPECT_EQ(fakes.log.load_factor, 0.75);

  const std::vector<fs::path> maps = {folder.file("a.map"), folder.file("b.map")};
  s.path(folder.file("r.rst"));
  s.format("kelvo:rst");
  s.set(4);
  s.read_stresses_strains(true);
  s.renumbering_mapping_paths(maps);
  load();
  EXPECT_EQ(fakes.log.result_set, 4);
  EXPECT_TRUE(fakes.log.read_stresses_strains);
  EXPECT_EQ(fakes.log.mapping_paths, maps);
}

TEST_F(SolutionLoad, RecordsTheFileTimeForEveryFormat) {
  const std::time_t when = 1'600'000'000;
  for (const std::string format : {"abaqus:fieldreport", "kelvo:lstnod", "kelvo:rst", "nastran:f06"}) {
    SCOPED_TRACE(format);
    // Takes the part after the colon as the extension, so kelvo:rst gives r.rst and each format
    // has its own file.
    const fs::path p = folder.file("r." + format.substr(format.find(':') + 1));
    fs::last_write_time(p, when);
    Solution& s = *model.solution;
    s.format(format);
    s.path(p);
    s.set_cached_file_mtime();  // a stale value from before
    // Moves the file time 60 seconds past the cached one, so a load that kept the old value would
    // be noticed.
    fs::last_write_time(p, when + 60);
    load();
    EXPECT_EQ(s.cached_file_mtime(), when + 60);
  }
  // For a path without a file the recorded time is 0 and no exception is raised.
  model.solution->path(folder.path() / "gone.rst");
  model.solution->set_cached_file_mtime();
  EXPECT_EQ(model.solution->cached_file_mtime(), 0);
}

// An exception from a reader must leave the load with its text unchanged, not wrapped or
// swallowed.
TEST_F(SolutionLoad, ReaderErrorsPass) {
  Solution& s = *model.solution;
  s.path(folder.file("r.rpt"));
  s.format("abaqus:fieldreport");
  fakes.fail = true;
  EXPECT_EQ(thrown<std::runtime_error>([&] { load(); }), "reader failed");
}

// Units of binary results.

/// Fills one node, one record of one layer and one point, one temperature
/// and one element force with known values.
void fill_known_values(Solution& s) {
  // The first three components are translations and scale with length; the last three are
  // rotations and must survive a conversion unchanged.
  orvo::linalg::Vector6 node;
  node << 2.0, 2.0, 2.0, 0.1, 0.1, 0.1;
  s.nodal_solution_vec.assign(1, node);
  // The record's values are nested by layer and then by integration point, here one of each; the
  // temperatures below add the element as the outermost level.
  tamrel::csm::LayeredPostProcEntity record;
  record.stresses = {{orvo::linalg::Vector6::Constant(1.0)}};
  record.strains = {{orvo::linalg::Vector6::Constant(1.0)}};
  record.elastic_von_mises_stresses = {{1.0}};
  record.principal_stresses = {{orvo::linalg::Vector3::Constant(1.0)}};
  s.postproc_vec.assign(1, record);
  s.element_temperatures = {{{20.0}}};
  s.element_forces = {{3.0}};
}

const std::string model_line =
    "Active model has unknown units, results from RST file are read without unit conversions.";
const std::string file_line = "RST file has unknown units, results are read without unit conversions.";

// Prints both systems through their own stream operator, so the expected line follows whatever
// text that operator gives.
std::string conversion_line(const UnitSystem& file, const UnitSystem& model) {
  std::ostringstream out;
  out << "Convert loaded results from RST file unit system " << file << " to model unit system "
      << model;
  return out.str();
}

// Loads the same known values under different pairs of file and model units and checks the log
// lines together with the numbers. If either side is unknown the values stay as read; if both are,
// the model's line comes before the file's.
TEST_F(SolutionLoad, ConvertsBinaryResultsIntoTheModelUnits) {
  struct Case {
    std::string label;
    // Unit number reported by the fake info reader: in this table 6 stands for MPA and 1 for SI,
    // while 0 and 12 lead to unknown units.
    int file_number;
    /// -1: no unit system at all.
    int model_type;
    // Whether the numbers change. Equal systems still log the conversion line, but their factors
    // leave the values alone.
    bool converted;
    std::vector<std::string> lines;
  };
  const UnitSystem si(tamrel::csm::UNIT_SYSTEM_SI), mpa(tamrel::csm::UNIT_SYSTEM_MPA);
  const std::vector<Case> cases = {
      {"MPA file, SI model", 6, tamrel::csm::UNIT_SYSTEM_SI, true, {conversion_line(mpa, si)}},
      {"equal systems", 1, tamrel::csm::UNIT_SYSTEM_SI, false, {conversion_line(si, si)}},
      {"model of unknown units", 6, tamrel::csm::UNIT_SYSTEM_NONE, false, {model_line}},
      {"model without a unit system", 6, -1, false, {model_line}},
      {"number the table lacks", 12, tamrel::csm::UNIT_SYSTEM_SI, false, {file_line}},
      {"file of unknown units", 0, tamrel::csm::UNIT_SYSTEM_SI, false, {file_line}},
      {"both unknown", 12, tamrel::csm::UNIT_SYSTEM_NONE, false, {model_line, file_line}},
  };
  Solution& s = *model.solution;
  s.path(folder.file("r.rst"));
  s.format("kelvo:rst");
  fakes.fill = fill_known_values;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A negative type removes the unit system altogether, which must behave like a model with
    // unknown units.
    model.graph_property().unit_system(c.model_type < 0 ? nullptr
                                                        : boost::make_shared<UnitSystem>(c.model_type));
    fakes.unit_number = c.file_number;
    s.clear();
    // Created after the clearing and just before the load, so the captured records belong to this
    // load.
    CaptureSink sink;
    load();
    std::vector<std::string> infos;
    // Compares the info level alone, in the order of logging; records of other levels do not
    // affect the case.
    for (const auto& [level, text] : sink.records())
      if (level == lvl::info) infos.push_back(text);
    EXPECT_EQ(infos, c.lines);

    const auto& node = s.nodal_solution_vec.at(0);
    const auto& record = s.postproc_vec.at(0);
    // From mm to m, 2.0 becomes 0.002; stresses go from MPa to Pa with the factor 1e6.
    const double length = c.converted ? 0.002 : 2.0;
    const double stress = c.converted ? 1e6 : 1.0;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(node[i], length);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(node[i], 0.1);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(record.stresses[0][0][i], stress);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(record.strains[0][0][i], 1.0);
    EXPECT_DOUBLE_EQ(record.elastic_von_mises_stresses[0][0], stress);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(record.principal_stresses[0][0][i], stress);
    // Temperatures need an offset rather than a factor: 20 + 273.15 = 293.15. The force per length
    // below goes from N/mm to N/m, so 3 becomes 3000.
    EXPECT_DOUBLE_EQ(s.element_temperatures[0][0][0], c.converted ? 293.15 : 20.0);
    EXPECT_DOUBLE_EQ(s.element_forces[0][0], c.converted ? 3000.0 : 3.0);
  }
}

// With stresses read, the flag takes the reader's answer; without them it keeps its earlier value.
// In each row the reader's answer is the opposite of the earlier value, so taking the wrong source
// always shows.
TEST_F(SolutionLoad, SolidResultsFollowTheReaderOnlyWhenStressesAreRead) {
  struct Case {
    bool read_stresses_strains, reader_result, before, after;
  };
  const std::vector<Case> cases = {
      {true, true, false, true}, {true, false, true, false}, {false, false, true, true},
      {false, true, false, false}};
  Solution& s = *model.solution;
  s.path(folder.file("r.rst"));
  s.format("kelvo:rst");
  for (const Case& c : cases) {
    s.read_stresses_strains(c.read_stresses_strains);
    s.use_solid_results(c.before);
    fakes.solid_results = c.reader_result;
    load();
    EXPECT_EQ(s.use_solid_results(), c.after)
        << c.read_stresses_strains << c.reader_result << c.before;
  }
}

// Tries each ordered pair of unit system types, equal ones included, and demands exact equality,
// so the shortcut has to round just as the general quantity conversion does. A rearranged formula
// could fail here by the last bit.
TEST(SolutionUnits, TemperatureConversionAgreesWithTheQuantity) {
  using tamrel::csm::Quantity;
  for (int from = 0; from <= tamrel::csm::UNIT_SYSTEM_BIN; ++from)
    for (int to = 0; to <= tamrel::csm::UNIT_SYSTEM_BIN; ++to) {
      const UnitSystem a(from), b(to);
      const tamrel::csm::TemperatureConversion convert(a, b);
      for (const double v : {-40.0, 0.0, 20.0, 293.15, 1234.5})
        EXPECT_EQ(convert(v), Quantity(v, tamrel::csm::temperature(a)).convert_to(b, true).value())
            << from << " -> " << to << " at " << v;
    }
}

// One N/mm is 1000 N/m, hence the factors 1000 and 0.001. A null system on either side throws,
// with a message that tells which side is missing.
TEST(SolutionUnits, FactorsRefuseAMissingUnitSystem) {
  const auto si = boost::make_shared<UnitSystem>(tamrel::csm::UNIT_SYSTEM_SI);
  const auto mpa = boost::make_shared<UnitSystem>(tamrel::csm::UNIT_SYSTEM_MPA);
  EXPECT_DOUBLE_EQ(tamrel::csm::force_per_length_conversion_factor(mpa, si), 1000.0);
  EXPECT_DOUBLE_EQ(tamrel::csm::force_per_length_conversion_factor(si, mpa), 0.001);
  EXPECT_EQ(thrown<orvo::runtime_error>(
                [&] { tamrel::csm::force_per_length_conversion_factor(nullptr, si); }),
            "force_per_length_conversion_factor: no unit system to convert from.");
  EXPECT_EQ(thrown<orvo::runtime_error>(
                [&] { tamrel::csm::force_per_length_conversion_factor(si, nullptr); }),
            "force_per_length_conversion_factor: no unit system to convert to.");
  Solution s;
  fill_known_values(s);
  EXPECT_THROW(tamrel::csm::convert_loaded_results(s, nullptr, si), orvo::runtime_error);
  EXPECT_THROW(tamrel::csm::convert_loaded_results(s, si, nullptr), orvo::runtime_error);
  // After both refused conversions the force is still 3.0: the null check comes before the forces
  // are scaled.
  EXPECT_EQ(s.element_forces[0][0], 3.0);
}

// Interlaminar shear flags of layered solids.

TEST(SolutionResetSolidIss, ClearsTheFlagsOfLayeredSolidsOnly) {
  struct Case {
    std::string label;
    bool argument, fem_uptodate;
    /// Records kept: all, or one fewer than the elements.
    bool short_records;
  };
  const std::vector<Case> cases = {{"cleared", true, true, false},
                                   {"records end early", true, true, true},
                                   {"flag not asked for", false, true, false},
                                   {"solution out of step", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each case, because the test adds a solution vertex to the graph and changes
    // its records.
    fixtures::SolidStack stack = fixtures::make_solid_stack();
    ModelGraph& g = stack.graph;
    const std::uint64_t vd = orvo::graph::add_vertex(g, boost::make_shared<Solution>("S"), true);
    // Numbering comes after the solution is added and before the element count and the object
    // indices are read, since the records are addressed by those indices.
    fixtures::number_objects(g);
    auto s = g[vd].get<Solution>();
    s->fem_uptodate(c.fem_uptodate);
    const unsigned n = tamrel::csm::GraphPropertyFunc<ModelGraph>(g).max_global_element_index();
    tamrel::csm::LayeredPostProcEntity flagged;
    // Every record starts flagged, so a cleared flag can only come from the call under test.
    flagged.iss_evaluated = true;
    ASSERT_GT(n, 4u);
    // One record fewer than the elements leaves the highest index without a record; the reset has
    // to cope with that and not reach past the end.
    s->postproc_vec.assign(c.short_records ? n - 1 : n, flagged);
    SolutionFunc<ModelGraph>(g, vd).reset_solid_iss(c.argument);

    // Both conditions must hold: the caller asks for the reset and the solution is in step with
    // the model. Otherwise all flags stay set.
    const bool clears = c.argument && c.fem_uptodate;
    for (std::uint64_t v = 0; v < num_vertices(g); ++v) {
      if (!g[v].is<tamrel::csm::Element>()) continue;
      const auto index = g[v].get_raw<tamrel::csm::Element>()->obj_index();
      // An element beyond the shortened records has no flag to compare.
      if (index >= s->postproc_vec.size()) continue;
      const bool solid = tamrel::csm::LayeredNumIntElement::is(g[v].type());
      EXPECT_EQ(s->postproc_vec[index].iss_evaluated, !(clears && solid)) << "vertex " << v;
    }
    // Uses checked access, so an element without a record fails the test with an exception instead
    // of reading past the end.
    auto flag_of = [&](std::uint64_t v) {
      return s->postproc_vec.at(g[v].get_raw<tamrel::csm::Element>()->obj_index()).iss_evaluated;
    };
    // These two checks take a known solid and a known shell from the fixture, so they do not
    // depend on the type test used in the loop above.
    EXPECT_EQ(flag_of(stack.solids.at(0)), !clears) << "a layered solid";
    EXPECT_TRUE(flag_of(stack.shells.at(0))) << "a layered shell";
  }
}

}  // namespace
}  // namespace kest::result_data
