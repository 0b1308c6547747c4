// Edge types of models from older application versions, rewritten after a load.

#include <gtest/gtest.h>

#include "model_file_helpers.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tamrel/src/io/kesth5/post_load_upgrade.hpp"

namespace {

using namespace kesth5_test;
using orvo::log::CaptureSink;
namespace upgrade = tamrel::io::kesth5::upgrade;

// Versions compare as byte strings, not as numbers: '9' is above '1', so "9.0" counts as newer
// than "17.2". On equal leading bytes the shorter string is the older one.
TEST(UpgradeVersionOrder, ByteWiseWithTheShorterPrefixFirst) {
  struct Row {
    const char* a;
    const char* b;
    bool less;
  };
  // The last row pins unsigned bytes: 0x80 is above 0x7f, while a comparison of signed chars would
  // see it as negative and put it first.
  const Row rows[] = {
      {"17.1", "17.1.0", true}, {"17.1.0", "17.1", false}, {"9.0", "17.2", false},
      {"17.2", "9.0", true},    {"17.2", "17.2", false},   {"", "1", true},
      {"a\x80", "a\x7f", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " < " + row.b);
    EXPECT_EQ(upgrade::version_less(row.a, row.b), row.less);
  }
}

/// A graph of two typed vertices joined by one material-field edge (type
/// 105) that holds an object, a state and a clear flag, so that a rewrite
/// shows in every field.
struct TwoEnds {
  TwoEnds(int source_type, int target_type) {
    const auto s = boost::add_vertex(graph);
    const auto t = boost::add_vertex(graph);
    graph[s].reset_type(static_cast<csm::entity_base::id_type>(source_type), true);
    graph[t].reset_type(static_cast<csm::entity_base::id_type>(target_type), true);
    csm::ModelEdgeWrapper wrapper(boost::make_shared<csm::MaterialFieldProperty>("c", "f"), false);
    // Any value but 0 would do: a rewrite resets the word to 0, and the tests tell a rewritten
    // edge from an untouched one by it.
    wrapper.state_word = 5;
    edge = boost::add_edge(s, t, wrapper, graph).first;
  }
  const csm::ModelEdgeWrapper& wrapper() const { return graph[edge]; }

  G graph;
  // wrapper() looks the edge up through this descriptor after the upgrade, which works as long as
  // edges are rewritten in place and not removed and added again.
  csm::EdgeDesc edge;
};

// Matches the one level exactly, not that level and above, and keeps the order in which the
// messages were logged.
std::vector<std::string> messages_at(const CaptureSink& sink, orvo::log::severity_level level) {
  std::vector<std::string> result;
  for (const auto& [l, text] : sink.records())
    if (l == level) result.push_back(text);
  return result;
}

TEST(PostLoadUpgrade, EqualVersionsChangeAndLogNothing) {
  // post_load_upgrade is handed only the file version. The application version it compares with
  // comes from this object, which therefore has to exist before the call.
  ApplicationVersion version("18.0");
  TwoEnds model(csm::entity_base::SENSOR, csm::Fabric::type());
  CaptureSink sink;
  kesth5::post_load_upgrade(model.graph, "18.0");
  EXPECT_TRUE(sink.records().empty());
  EXPECT_TRUE(model.wrapper().has_object());
  EXPECT_EQ(model.wrapper().state_word, 5u);
}

// A step runs when the file version is below the step's version. "17.2" is not below "17.2", so
// the first step is skipped, while the step to 18.0 turns the edge from 105 into 190 and drops its
// object and state.
TEST(PostLoadUpgrade, From17_2OnlyTheSecondStepRewritesTheSensorEdge) {
  ApplicationVersion version("18.0");
  TwoEnds model(csm::Fabric::type(), csm::entity_base::SENSOR);
  CaptureSink sink;
  kesth5::post_load_upgrade(model.graph, "17.2");
  EXPECT_EQ(model.wrapper().type(), 190);
  EXPECT_FALSE(model.wrapper().has_object());
  EXPECT_EQ(model.wrapper().state_word, 0u);
  EXPECT_TRUE(model.wrapper().defining);
  EXPECT_EQ(messages_at(sink, orvo::log::debug),
            (std::vector<std::string>{"- Upgrading to version 18.0:", "  - 1 edge types updated."}));
  const auto info = messages_at(sink, orvo::log::info);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0],
            "Apply post load upgrades to bring loaded model from file version 17.2 to "
            "application version 18.0");
  // rfind with position 0 can match only at the start, so this is a prefix check; the rest of the
  // message is left open.
  EXPECT_EQ(info[1].rfind("Finished with post load upgrades after ", 0), 0u);
}

// The same edge matches a rule in both steps, so each reports 1. The counts are per step, and
// their sum of 2 is not the number of edges in the graph.
TEST(PostLoadUpgrade, From17_0TheSequenceEdgeCountsInBothSteps) {
  ApplicationVersion version("18.0");
  TwoEnds model(csm::entity_base::MODELING_GROUP, csm::ModelingPly::type());
  CaptureSink sink;
  kesth5::post_load_upgrade(model.graph, "17.0");
  EXPECT_EQ(model.wrapper().type(), 180);
  EXPECT_EQ(messages_at(sink, orvo::log::debug),
            (std::vector<std::string>{"- Upgrading to version 17.2:", "  - 1 edge types updated.",
                                      "- Upgrading to version 18.0:", "  - 1 edge types updated."}));
}

/// Each rule from both directions where the rule allows; the reversed
/// rule 17 (EdgeSet to ExtrusionGuide) among them.
TEST(PostLoadUpgrade, RulesMatchEitherDirection) {
  ApplicationVersion version("18.0");
  struct Row {
    int source;
    int target;
    int expected;
  };
  using B = csm::entity_base;
  // The new type follows from both ends: an element set gives 82 with a parallel selection rule
  // but 210 with a reference surface. The last row has no matching rule and keeps the 105 it
  // started with, although one end is a sensor.
  const Row rows[] = {
      {B::EDGE_SET, B::EXTRUSION_GUIDE, 1151},
      {B::EXTRUSION_GUIDE, B::EDGE_SET, 1151},
      {B::ELEMENT_SET, csm::ParallelSelectionRule::type(), 82},
      {B::SENSOR, B::ORIENTED_SELECTION_SET, 190},
      {B::ORIENTED_SELECTION_SET, B::SENSOR, 190},
      {csm::VirtualGeometry::type(), csm::CADReference::type(), 200},
      {B::ELEMENT_SET, csm::ReferenceSurface::type(), 210},
      {B::SOLID_MODEL, B::CUT_OFF_GEOMETRY, 1103},
      {B::VIRTUAL_GEOMETRY, B::CUT_OFF_GEOMETRY, 1171},
      {B::SNAP_TO_GEOMETRY, B::ORIENTED_SELECTION_SET, 1161},
      {B::BUTT_JOINT_SEQUENCE, B::MODELING_GROUP, 180},
      {B::ORTHOTROPIC_MATERIAL, B::SENSOR, 105},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.source) + " -> " + std::to_string(row.target));
    // Built anew for each row, since an upgrade rewrites the edge it is given.
    TwoEnds model(row.source, row.target);
    kesth5::post_load_upgrade(model.graph, "17.2");
    EXPECT_EQ(model.wrapper().type(), row.expected);
  }
}

/// "9.0" is above "17.2" byte-wise, so an application of "9.1" upgrades it
/// by neither step and only logs the frame (while "18.0" would not even be
/// newer than it).
TEST(PostLoadUpgrade, NineIsAboveSeventeenAndSkipsBothSteps) {
  ApplicationVersion version("9.1");
  TwoEnds model(csm::entity_base::SENSOR, csm::Fabric::type());
  CaptureSink sink;
  kesth5::post_load_upgrade(model.graph, "9.0");
  EXPECT_EQ(model.wrapper().type(), 105);
  EXPECT_TRUE(messages_at(sink, orvo::log::debug).empty());
  EXPECT_EQ(messages_at(sink, orvo::log::info).size(), 2u);

  // Takes over from the "9.1" above while that object is still alive. "18.0" is below "9.0"
  // byte-wise, so the upgrade returns before it logs even its frame.
  ApplicationVersion newer("18.0");
  CaptureSink quiet;
  kesth5::post_load_upgrade(model.graph, "9.0");
  EXPECT_TRUE(quiet.records().empty());
}

// "17.1" is below "17.1.0", so the upgrade runs. The four debug messages are a heading and a count
// for both steps: the file version alone selects them, and the steps to 17.2 and 18.0 run although
// the application is at 17.1.0.
TEST(PostLoadUpgrade, ShorterPrefixIsOlder) {
  ApplicationVersion version("17.1.0");
  TwoEnds model(csm::entity_base::MODELING_GROUP, csm::InterfaceLayer::type());
  CaptureSink sink;
  kesth5::post_load_upgrade(model.graph, "17.1");
  EXPECT_EQ(model.wrapper().type(), 180);
  EXPECT_EQ(messages_at(sink, orvo::log::debug).size(), 4u);
}

/// The loader runs the upgrades with the file's version.
TEST(PostLoadUpgrade, RunByTheLoaderWithTheFileVersion) {
  const fs::path dir = temp_dir();
  G graph;
  orvo::graph::add_vertex(graph, boost::make_shared<csm::OrthotropicMaterial>("M"), true);
  {
    // Saved under 17.2 in a scope of its own, so that the file carries that version and the load
    // below runs as 18.0.
    ApplicationVersion version("17.2");
    kesth5::save_graph_kesth5(graph, dir / "m.kesth5", "m", false, {});
  }
  ApplicationVersion version("18.0");
  CaptureSink sink;
  G loaded;
  load(loaded, dir / "m.kesth5");
  // The graph has no edges, but a step that runs logs its count even when it is 0, which shows
  // here that the loader called it.
  EXPECT_TRUE(sink.contains(orvo::log::debug, "  - 0 edge types updated."));
  fs::remove_all(dir);
}

}  // namespace
