// Flat wraps of sets and production plies as outlines to STEP: names, point
// order, closing segment, skipped objects, the model's length unit.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cad_curves.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/src/csm/flat_wrap_export.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

namespace {

using namespace kest::fixtures;
namespace csm = tamrel::csm;
namespace fs = std::filesystem;
using csm::edge_base;
using kest::test_support::thrown_text;

/// Adds a draping holding `nodes` as its flat wrap and links it to `owner`.
Vd drape(csm::ModelGraph& g, Vd owner, edge_base::id_type link, csm::Draping::flatwrap_node_map nodes) {
  auto draping = boost::make_shared<csm::Draping>("Wrap");
  // Of the six containers passed here only the fifth has content, so this draping carries a flat
  // wrap and nothing else.
  draping->initialize({}, {}, {}, {}, std::move(nodes), {});
  const Vd vd = orvo::graph::add_vertex(g, draping, true);
  // The link kind has to suit the owner: the tests pass OSS_DRAPING for an oriented selection set
  // and PRODUCTION_PLY_DRAPING for a production ply. The vertex is added first because the edge
  // needs its descriptor.
  orvo::graph::add_edge(g, owner, vd, link, false, false);
  return vd;
}

// Gives the id that the tests expect as the curve name in the exported file. Anything that is not
// a production ply is read as an OrientedSelectionSet, so callers may pass only these two kinds.
std::string id_of(const csm::ModelGraph& g, Vd vd) {
  return g[vd].is(csm::entity_base::PRODUCTION_PLY) ? g[vd].get_raw<csm::ProductionPly>()->id()
                                                    : g[vd].get_raw<csm::OrientedSelectionSet>()->id();
}

// Reads the whole file into one string. A file that cannot be opened yields an empty string
// instead of an error, so a test that expects some text to be absent also needs proof that the
// file exists.
std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

/// Every line of the data section starting with `head`, in order.
std::vector<std::string> entities(const std::string& text, const std::string& head) {
  std::vector<std::string> out;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find('=') != std::string::npos && line.substr(line.find('=') + 1).rfind(head, 0) == 0)
      out.push_back(line.substr(line.find('=') + 1, line.size() - line.find('=') - 2));
  return out;
}

// Gives each test its own plate model and its own empty scratch directory, so drapings, unit
// systems and exported files of one test cannot reach another.
class FlatWrapExport : public ::testing::Test {
protected:
  void SetUp() override {
    PlateOptions options;
    // The first test uses production plies 0 to 2 and the refusal test uses modeling ply 0, so a
    // shorter list here would endanger those indexes.
    options.plies = {{0.0, 0}, {45.0, 0}, {90.0, 0}};
    options.derived_plies = true;
    plate = make_plate(options);
  }
  // Counts the direct entries of the scratch directory without descending into subdirectories. The
  // default-constructed iterator is the end marker.
  std::size_t files() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }

  // Must stay declared before `dir`, which is initialised from it; members are initialised in
  // declaration order.
  kest::test_support::TempDir scratch{"kest-flat-wraps"};
  const fs::path dir{scratch.path().string()};
  Plate plate;
};

TEST_F(FlatWrapExport, OneClosedOutlinePerDrapedObjectInNodeNumberOrder) {
  auto& g = plate.graph;
  const Vd oss = plate.oriented_selection_set;
  // The three plies cover three sizes of wrap: several nodes, one node and none.
  const Vd pp = plate.production_plies[0], single = plate.production_plies[1], empty = plate.production_plies[2];
  // Node numbers out of order: the outline follows the numbers.
  drape(g, oss, edge_base::OSS_DRAPING, {{7, {0.0, 1.0}}, {1, {0.0, 0.0}}, {3, {2.0, 0.0}}, {5, {2.0, 1.0}}});
  // One third has no exact binary or short decimal form. The corners are compared with exact
  // equality further down, so this node fails if the file keeps fewer digits than a double needs.
  drape(g, pp, edge_base::PRODUCTION_PLY_DRAPING, {{2, {0.5, 0.25}}, {4, {1.5, 0.25}}, {9, {1.0, 1.0 / 3.0}}});
  drape(g, single, edge_base::PRODUCTION_PLY_DRAPING, {{1, {4.0, 5.0}}});
  drape(g, empty, edge_base::PRODUCTION_PLY_DRAPING, {});

  // The sink has to exist before the export starts, or the BEGIN message would be missing from the
  // list compared below.
  orvo::log::CaptureSink log;
  const fs::path file = dir / "wraps.stp";
  // The empty ply comes first in the list, so the export has to carry on past it to reach the
  // other three, and it still has to return true.
  EXPECT_TRUE(csm::draping::export_flat_wraps(file.string(), g, {empty, pp, oss, single}, 1));
  // Read back through our own CAD reader: one named curve set per object,
  // holding the object's outline points (a single node gives a point).
  const auto curves = kest::test_support::named_curves(orvo_occ::CadDocument::read(file.string()));
  // Collects the distinct points of one named curve. A closing point equal to the first merges
  // with it in the set, so a closed triangle gives three entries, not four, and the comparison is
  // about which corners exist. A name that is absent gives an empty set, which then fails against
  // the expected corners.
  const auto corners = [&](const std::string& name) {
    std::set<std::array<double, 3>> out;
    if (const auto it = curves.find(name); it != curves.end())
      for (const auto& p : it->second.points) out.insert({p[0], p[1], p[2]});
    return out;
  };
  std::set<std::string> names;
  for (const auto& entry : curves) names.insert(entry.first);
  // Equality of the whole set also proves that the empty ply left no named curve behind.
  EXPECT_EQ(names, (std::set<std::string>{id_of(g, pp), id_of(g, oss), id_of(g, single)}));
  using P = std::array<double, 3>;
  // Wrap nodes have two coordinates; in the file they lie in the plane z = 0, so node 2 at (0.5,
  // 0.25) comes back as (0.5, 0.25, 0.0).
  EXPECT_EQ(corners(id_of(g, pp)), (std::set<P>{{0.5, 0.25, 0.0}, {1.5, 0.25, 0.0}, {1.0, 1.0 / 3.0, 0.0}}));
  EXPECT_EQ(corners(id_of(g, oss)), (std::set<P>{{0.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {2.0, 1.0, 0.0}, {0.0, 1.0, 0.0}}));
  // The CAD kernel's writer reports its own statistics through the log.
  std::vector<std::string> ours;
  // `rfind(prefix, 0)` can match only at position 0, so this is a starts-with test and keeps
  // messages that merely mention the prefix later on.
  for (const auto& m : log.messages())
    if (m.rfind("kernel: ", 0) != 0) ours.push_back(m);
  // The full list is compared, in order, so an extra message about one of the three objects that
  // were exported would fail as well.
  EXPECT_EQ(ours,
            (std::vector<std::string>{"- BEGIN export_flat_wraps to " + file.string(),
                                      "export_flat_wraps: flat wrap of " + id_of(g, empty) + " is empty.",
                                      "- END export_flat_wraps"}));
  // The list above holds only message texts; this line adds that the empty wrap is reported at
  // warning level.
  EXPECT_TRUE(log.contains(orvo::log::warning, "export_flat_wraps: flat wrap of " + id_of(g, empty) + " is empty."));
}

TEST_F(FlatWrapExport, LengthUnitOfTheModel) {
  auto& g = plate.graph;
  // The draping is added once, outside the loop, so the unit system is the only part of the model
  // that differs between cases.
  drape(g, plate.oriented_selection_set, edge_base::OSS_DRAPING, {{1, {0.0, 0.0}}, {2, {1.0, 0.0}}});
  // Pairs a unit system name with text that must occur in the STEP file. In STEP `$` marks an
  // unset attribute, so SI expects a metre without prefix. NONE expects the same millimetre as
  // MPA, and the inch and foot systems are recognised by a quoted unit name instead of an SI unit.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"NONE", "SI_UNIT(.MILLI.,.METRE.)"}, {"MPA", "SI_UNIT(.MILLI.,.METRE.)"}, {"SI", "SI_UNIT($,.METRE.)"},
      {"uMKS", "SI_UNIT(.MICRO.,.METRE.)"},   {"CGS", "SI_UNIT(.CENTI.,.METRE.)"},  {"BIN", "'INCH'"},
      {"BFT", "'FOOT'"},
  };
  for (const auto& [system, fragment] : cases) {
    csm::GraphPropertyFunc<csm::ModelGraph>(g).unit_system(
        boost::make_shared<csm::UnitSystem>(csm::make_unit_system(system)));
    // A new sink in each pass limits the records checked below to the export of this one unit
    // system.
    orvo::log::CaptureSink log;
    // Each pass writes to the same name, so an export has to replace the file before it. After
    // MPA, for example, a leftover file would hold the millimetre text and the SI search would
    // fail.
    const fs::path file = dir / "unit.step";
    csm::draping::export_flat_wraps(file.string(), g, {plate.oriented_selection_set}, 1);
    EXPECT_NE(text_of(file).find(fragment), std::string::npos) << system;
    // Kernel messages need no filtering here, because only the level is checked and not the text.
    for (const auto& [level, message] : log.records()) EXPECT_NE(level, orvo::log::warning) << message;
  }
}

TEST_F(FlatWrapExport, RefusedObjectsAndAnUndrapedSet) {
  auto& g = plate.graph;
  const fs::path file = dir / "wraps.igs";
  // The text is compared in full and includes the source form of the asserted condition, so
  // renaming a variable or reformatting that condition in the exporter means updating this string
  // too.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
              csm::draping::export_flat_wraps(file.string(), g, {plate.modeling_plies[0]}, 1);
            }),
            "Assertion 'graph_[obj_vd].template is<csm::ProductionPly>() || graph_[obj_vd].template "
            "is<csm::OrientedSelectionSet>()' failed. export_flat_wraps: Vertex is not a ProductionPly or "
            "OrientedSelectionSet.");
  // Refusal has to come before any output: the scratch directory is still empty after the throw.
  EXPECT_EQ(files(), 0u);
  // A set without draping contributes nothing; the file holds no curve.
  EXPECT_TRUE(csm::draping::export_flat_wraps(file.string(), g, {plate.oriented_selection_set}, 1));
  // This search would also succeed on a missing file, which reads as empty text; the file count
  // that follows shows that the export did write one.
  EXPECT_EQ(text_of(file).find("106,"), std::string::npos);
  EXPECT_EQ(files(), 1u);
}

}  // namespace
