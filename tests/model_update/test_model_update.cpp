// The model update driver: step order, progress and timing lines, the stop
// rules of requested sets, cancel, the guard, global indices and the
// middle-offset markers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace {

namespace fx = kest::fixtures;
using tamrel::csm::entity_base;
using tamrel::csm::null_vertex;
using Graph = tamrel::csm::ModelGraph;
namespace model = tamrel::csm::model;

tamrel::Application& app() { return orvo::Application<tamrel::Application>::instance(); }

/// Fresh application state per test; the mode is restored afterwards.
class ModelUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    mode_ = app().mode();
    app().mode("post");
    app().cancel(false);
    app().clear_progress_record();
  }
  void TearDown() override {
    app().mode(mode_);
    app().cancel(false);
    app().clear_progress_record();
  }

  static void run(Graph& g, const model::VertexSet& requested, bool dependencies_only = false,
                  bool layup_only = false) {
    model::detail::update_guard<Graph>{g, requested, dependencies_only, layup_only, true}();
  }

  /// The step reports in order: (percent, message) of every progress record
  /// carrying a step message.
  static std::vector<std::pair<unsigned, std::string>> steps() {
    std::set<std::pair<unsigned, std::string>> known;
    for (const auto& s : model::update_steps)
      if (s.message != nullptr) known.insert({s.percent, s.message});
    std::vector<std::pair<unsigned, std::string>> out;
    for (const auto& r : app().progress_record()) {
      std::pair<unsigned, std::string> item{r.percent, r.message};
      if (known.count(item) == 0) continue;
      if (out.empty() || out.back() != item) out.push_back(item);
    }
    return out;
  }

  static std::vector<unsigned> percents() {
    std::vector<unsigned> out;
    for (const auto& s : steps()) out.push_back(s.first);
    return out;
  }

  static std::vector<std::string> timings(const orvo::log::CaptureSink& sink) {
    std::vector<std::string> out;
    for (const auto& [level, text] : sink.records()) {
      const auto at = text.find("updated:  ");
      if (level == orvo::log::debug && text.rfind("model::update() ", 0) == 0 && at != std::string::npos)
        out.push_back(text.substr(0, at + 10));
    }
    return out;
  }

  std::string mode_;
};

fx::PlateOptions three_plies() {
  fx::PlateOptions o;
  o.plies = {fx::PlyLayout{}, fx::PlyLayout{}, fx::PlyLayout{}};
  o.derived_plies = true;
  return o;
}

/// The plate with draping coefficients the fabric check accepts and a
/// rosette giving its set reference directions.
fx::Plate plate(const fx::PlateOptions& o = three_plies()) {
  fx::Plate p = fx::make_plate(o);
  p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>()->draping0(1.0);
  fx::add_rosette(p.graph, p.oriented_selection_set);
  return p;
}

const model::VertexSet whole{null_vertex};

TEST_F(ModelUpdate, WholeRunReportsEveryStepAndTimingInTableOrder) {
  fx::Plate p = plate();
  orvo::log::CaptureSink sink;
  run(p.graph, whole);
  // No look-up tables: 20 is followed by 30.
  EXPECT_EQ(percents(), (std::vector<unsigned>{1, 5, 10, 15, 18, 20, 30, 35, 40, 50, 53, 55, 59, 60, 61, 62, 73, 75,
                                               77, 80, 81, 82, 83, 95, 97, 99}));
  std::vector<std::string> expected;
  for (const auto& s : model::update_steps)
    if (s.timing != nullptr && std::string(s.timing) != "model::update() look-up tables updated:  ")
      expected.push_back(s.timing);
  EXPECT_EQ(timings(sink), expected);
  EXPECT_TRUE(app().progress_record().back().percent == 99);
  EXPECT_EQ(app().progress_record().back().message, "Finish Update");
  EXPECT_FALSE(app().cancel());
}

TEST_F(ModelUpdate, ModePreAndLayupOnlySkipTheirSteps) {
  struct Case {
    const char* mode;
    bool layup_only;
    std::vector<unsigned> percents;
  };
  const std::vector<Case> cases = {
      {"pre", false, {1, 5, 10, 15, 18, 20, 30, 35, 40, 50, 53, 55, 59, 60, 61, 62, 73, 75, 77, 80, 81, 99}},
      {"post", true, {1, 5, 10, 15, 18, 20, 30, 35, 40, 50, 53, 77, 80, 81, 99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fx::Plate p = plate();
    app().mode(c.mode);
    app().clear_progress_record();
    run(p.graph, whole, false, c.layup_only);
    EXPECT_EQ(percents(), c.percents);
  }
}

TEST_F(ModelUpdate, GlobalIndicesNumberElementPlyPropertiesInVertexAndAdjacencyOrder) {
  fx::PlateOptions o = three_plies();
  o.nx = 2;
  o.ny = 1;
  fx::Plate p = plate(o);
  orvo::log::CaptureSink sink;
  run(p.graph, whole);
  const auto& record = orvo::graph::graph_property_traits<Graph>::get(p.graph);
  EXPECT_TRUE(record.global_indices_uptodate);
  EXPECT_EQ(record.max_elem_wise_ply_property_index, 6u);
  EXPECT_EQ(record.max_global_element_index, 2u);
  EXPECT_EQ(record.max_global_node_index, 6u);
  EXPECT_FALSE(record.material_fields_uptodate);
  std::vector<std::uint32_t> indices;
  for (const auto el : p.elements)
    for (auto [it, end] = out_edges(el, p.graph); it != end; ++it)
      if (p.graph[*it].type() == tamrel::csm::edge_base::ELEMENT_ANALYSIS_PLY)
        indices.push_back(p.graph[*it].template get_raw<tamrel::csm::ElemWisePlyProperty>()->index());
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  std::set<std::uint32_t> ply_indices;
  for (const auto ap : p.analysis_plies)
    ply_indices.insert(p.graph[ap].template get_raw<tamrel::csm::AnalysisPly>()->obj_index());
  EXPECT_EQ(ply_indices.size(), p.analysis_plies.size());
  EXPECT_TRUE(sink.contains(orvo::log::debug, "#Element-wise ply properties: 6"));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "  global index: 6"));
}

TEST_F(ModelUpdate, DependenciesOnlyUpdatesNothingButComputesIndicesAndKeepsMiddleMarkers) {
  fx::Plate p = plate();
  p.graph[p.element_set].template get_raw<tamrel::csm::ElementSet>()->middle_offset(true);
  auto* fabric = p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>();
  fabric->fabric_uptodate(false);
  run(p.graph, whole, true);
  EXPECT_FALSE(fabric->fabric_uptodate());
  EXPECT_TRUE(orvo::graph::graph_property_traits<Graph>::get(p.graph).global_indices_uptodate);
  for (const auto& s : steps()) EXPECT_NE(s.second, "Updating Material Fields");
  for (const auto el : p.elements)
    EXPECT_TRUE(p.graph[el].template get_raw<tamrel::csm::LayeredShell>()->get_offset_is_always_middle());
}

TEST_F(ModelUpdate, MiddleMarkersFollowTheSetFlag) {
  fx::Plate p = plate();
  for (const auto el : p.elements)
    p.graph[el].template get_raw<tamrel::csm::LayeredShell>()->set_offset_is_always_middle(true);
  run(p.graph, whole);
  for (const auto el : p.elements)
    EXPECT_FALSE(p.graph[el].template get_raw<tamrel::csm::LayeredShell>()->get_offset_is_always_middle());
}

TEST_F(ModelUpdate, RequestedSetsStopAfterTheirLastEntity) {
  struct Case {
    const char* name;
    bool request_material;
    bool fabric_updated;
  };
  for (const Case& c : {Case{"empty set: one entity", false, false}, Case{"the material", true, false}}) {
    SCOPED_TRACE(c.name);
    fx::Plate p = plate();
    auto* fabric = p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>();
    fabric->fabric_uptodate(false);
    model::VertexSet requested;
    if (c.request_material) requested.insert(p.material);
    orvo::log::CaptureSink sink;
    run(p.graph, requested);
    EXPECT_EQ(fabric->fabric_uptodate(), c.fabric_updated);
    // Stopped: no material-field step, progress still reaches the end.
    for (const auto& s : steps()) EXPECT_NE(s.second, "Updating Material Fields");
    EXPECT_EQ(percents().back(), 99u);
  }
  fx::Plate p = plate();
  auto* fabric = p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>();
  fabric->fabric_uptodate(false);
  run(p.graph, model::VertexSet{p.fabric});
  EXPECT_TRUE(fabric->fabric_uptodate());
}

TEST_F(ModelUpdate, CancelBeforeTheRunLogsOnceAndReturnsPartlyUpdated) {
  fx::Plate p = plate();
  app().cancel(true);
  orvo::log::CaptureSink sink;
  EXPECT_NO_THROW(run(p.graph, whole));
  int lines = 0;
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::info && text == "Update canceled by user.") ++lines;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(percents().back(), 99u);
  EXPECT_TRUE(app().cancel());
}

TEST_F(ModelUpdate, GuardSetsCancelThenRethrowsOrLogs) {
  for (const bool rethrow : {true, false}) {
    SCOPED_TRACE(rethrow);
    fx::Plate p = plate();
    auto* fabric = p.graph[p.fabric].template get_raw<tamrel::csm::Fabric>();
    fabric->thickness(-1.0);
    fabric->fabric_uptodate(false);
    app().cancel(false);
    orvo::log::CaptureSink sink;
    model::detail::update_guard<Graph> guard{p.graph, whole, false, false, rethrow};
    if (rethrow) {
      EXPECT_THROW(guard(), std::exception);
    } else {
      EXPECT_NO_THROW(guard());
      bool logged = false;
      for (const auto& [level, text] : sink.records())
        logged = logged || (level == orvo::log::error && text.find("negative thickness") != std::string::npos);
      EXPECT_TRUE(logged);
    }
    EXPECT_TRUE(app().cancel());
    // The run left at once: nothing after the material step was reported.
    EXPECT_EQ(percents().back(), 5u);
    app().clear_progress_record();
  }
}

TEST_F(ModelUpdate, ASecondRunChangesNoVertexOrEdgeCount) {
  fx::Plate p = plate();
  run(p.graph, whole);
  const auto vertices = num_vertices(p.graph);
  const auto edges = num_edges(p.graph);
  run(p.graph, whole);
  EXPECT_EQ(num_vertices(p.graph), vertices);
  EXPECT_EQ(num_edges(p.graph), edges);
}

}  // namespace
