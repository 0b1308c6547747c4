// The solid-model update: the solids stage with its validations of the
// named sets and of the interface elements, and its cancel points.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/solid_model_update_instances.hpp"

namespace {

using kest::fixtures::Plate;
using kest::fixtures::PlateOptions;
using kest::fixtures::PlyLayout;
using kest::test_support::thrown_text;
using orvo::log::CaptureSink;
using tamrel::csm::ModelGraph;
using E = tamrel::csm::entity_base;
using tamrel::csm::edge_base;
using Vd = std::uint64_t;
namespace csm = tamrel::csm;
namespace sm = tamrel::csm::solid_model;
namespace lvl = orvo::log;

tamrel::Application& application() { return orvo::Application<tamrel::Application>::instance(); }

/// Sets the cancel flag when a record with `text` arrives, and clears it
/// again when the case ends.
class CancelAt {
public:
  CancelAt(CaptureSink& sink, std::string text) : sink_(sink) {
    sink_.on_record([text = std::move(text)](const CaptureSink::Record& record) {
      if (record.second == text) application().cancel(true);
    });
  }
  ~CancelAt() {
    sink_.on_record({});
    application().cancel(false);
  }

private:
  CaptureSink& sink_;
};

PlateOptions plate_options(std::size_t nx, std::size_t ny, std::size_t plies) {
  PlateOptions options;
  options.nx = nx;
  options.ny = ny;
  options.plies.assign(plies, PlyLayout{});
  options.derived_plies = true;
  options.solid_model = true;
  return options;
}

sm::SolidModel& model(Plate& plate) { return *plate.graph[plate.solid_model].get_raw<sm::SolidModel>(); }

/// The plate's shells linked to the solid model; the listed plies taken
/// off the listed shells.
Plate linked_plate(const PlateOptions& options, const std::vector<std::pair<std::size_t, std::size_t>>& off = {}) {
  Plate plate = kest::fixtures::make_plate(options);
  for (const auto& [shell, ply] : off) boost::remove_edge(plate.elements[shell], plate.analysis_plies[ply], plate.graph);
  sm::base::update_shell_elements(plate.graph, plate.solid_model);
  return plate;
}

std::vector<std::string> at_level(const CaptureSink& sink, lvl::severity_level level) {
  std::vector<std::string> out;
  for (const auto& [l, text] : sink.records())
    if (l == level) out.push_back(text);
  return out;
}

std::size_t count(const CaptureSink& sink, const std::string& text) {
  const auto messages = sink.messages();
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

bool starts_with_any(const CaptureSink& sink, const std::string& prefix) {
  for (const auto& m : sink.messages())
    if (m.rfind(prefix, 0) == 0) return true;
  return false;
}

/// Links the shells to an active interface layer of ply number `ply_nr`.
Vd add_interface_layer(Plate& plate, std::uint32_t ply_nr) {
  auto layer = boost::make_shared<csm::InterfaceLayer>("InterfaceLayer.1");
  layer->ply_nr(ply_nr);
  layer->active(true);
  const Vd vd = orvo::graph::add_vertex(plate.graph, layer, true);
  for (const Vd shell : plate.elements)
    orvo::graph::add_edge(plate.graph, vd, shell, new csm::ElemWiseInterfaceProperty(true, false), false, false);
  return vd;
}

std::size_t interface_elements(const ModelGraph& g, Vd sm_vd) {
  const auto all = sm::base::solid_elements(g, sm_vd, false, true);
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](Vd el) {
    return csm::InterfaceElement::is(g[el].type());
  }));
}

TEST(UpdateSolids, PlainPlateValidatesOnceAndReportsItsCounts) {
  Plate plate = linked_plate(plate_options(2, 2, 3));
  CaptureSink sink;
  sm::detail::update_solids(plate.graph, plate.solid_model);
  EXPECT_FALSE(starts_with_any(sink, " - Remove drop-off on surface"));
  EXPECT_EQ(count(sink, "Validate component sets."), 1u);
  EXPECT_FALSE(starts_with_any(sink, "- Validate interface elements"));
  EXPECT_EQ(count(sink, " Validation finished"), 0u);
  EXPECT_TRUE(starts_with_any(sink, ">>> Update solid elements finished. t="));
  EXPECT_TRUE(sink.contains(lvl::info, "- 0 homogeneous elements."));
  EXPECT_TRUE(sink.contains(lvl::info, "- 4 layered element."));
  // Nothing failed the shape check, so nothing went.
  EXPECT_EQ(sm::base::solid_elements(plate.graph, plate.solid_model, false, false).size(), 4u);
  // The stage leaves the flag to the driver.
  EXPECT_FALSE(model(plate).solids_uptodate());
  EXPECT_EQ(model(plate).skin_sets().size(), 2u);
}

TEST(UpdateSolids, DropOffsCountThroughTheirSolverElements) {
  // Ply 2 (the top one) only on the first of three columns: it ends there
  // in a wedge, filled by one prism.
  Plate plate = linked_plate(plate_options(3, 1, 2), {{1, 1}, {2, 1}});
  model(plate).max_thickness(0.2);
  CaptureSink sink;
  sm::detail::update_solids(plate.graph, plate.solid_model);
  EXPECT_TRUE(sink.contains(lvl::info, "- 1 homogeneous elements."));
  EXPECT_TRUE(sink.contains(lvl::info, "- 3 layered element."));
  EXPECT_EQ(model(plate).element_set("DropOffSet").size(), 1u);
}

TEST(UpdateSolids, DisabledBottomDropOffsArePeeledAndLeaveTheSets) {
  // Ply 1 (the bottom one) only on the first of two shells: it tapers to
  // the shared edge in a wedge whose bottom is free.
  Plate plate = linked_plate(plate_options(2, 1, 2), {{1, 0}});
  ModelGraph& g = plate.graph;
  model(plate).max_thickness(0.2);
  model(plate).disable_dropoffs_on_bottom(true);
  auto set = boost::make_shared<csm::ElementSet>("NoBottomDropOffs");
  const Vd set_vd = orvo::graph::add_vertex(g, set, true);
  boost::add_edge(set_vd, plate.elements[0], g);
  orvo::graph::add_edge(g, plate.solid_model, set_vd, edge_base::SOLID_MODEL_DROP_OFF_DELETION, false, false);

  // A node set over the wedge, named once the mesh stands.
  CaptureSink sink;
  std::size_t wedge_nodes = 0;
  sink.on_record([&](const CaptureSink::Record& record) {
    if (record.second != " - Remove drop-off on surface: Top: 0, bottom: 1") return;
    std::vector<Vd> nodes;
    for (const Vd el : model(plate).element_set("DropOffSet")) csm::element::all_nodes(g, el, nodes);
    wedge_nodes = nodes.size();
    model(plate).add_to_node_set("Wedge", nodes.begin(), nodes.end());
  });
  sm::detail::update_solids(g, plate.solid_model);
  sink.on_record({});

  EXPECT_EQ(wedge_nodes, 6u);
  EXPECT_EQ(count(sink, "Validate component sets."), 2u);
  EXPECT_TRUE(sink.contains(lvl::info, "   - 1 element(s) removed."));
  // Its two bottom corners at x = 0 belonged to the wedge alone.
  EXPECT_EQ(count(sink, "- Removed 2 invalid nodes from node set Wedge"), 1u);
  EXPECT_EQ(count(sink, "- Removed 1 invalid elements from element set DropOffSet"), 1u);
  EXPECT_EQ(model(plate).node_sets().at("Wedge").size(), 4u);
  EXPECT_TRUE(model(plate).element_set("DropOffSet").empty());
  EXPECT_TRUE(sink.contains(lvl::info, "- 0 homogeneous elements."));
  EXPECT_TRUE(sink.contains(lvl::info, "- 2 layered element."));
}

TEST(UpdateSolids, InterfaceElementsWithoutSolidsAboveAreDeleted) {
  // The interface layer lies above both plies: its elements' top nodes
  // touch nothing but interface elements.
  Plate plate = linked_plate(plate_options(2, 1, 2));
  add_interface_layer(plate, 3);
  CaptureSink sink;
  sm::detail::update_solids(plate.graph, plate.solid_model);
  EXPECT_TRUE(sink.contains(lvl::warning,
                            "Found 2 Interface Elements which are not surrounded by structural elements.\n"
                            " These elements are deleted."));
  EXPECT_EQ(count(sink, "- Validate interface elements in solid stacks"), 1u);
  EXPECT_EQ(count(sink, " Validation finished"), 1u);
  EXPECT_EQ(interface_elements(plate.graph, plate.solid_model), 0u);
}

TEST(UpdateSolids, InterfaceElementsBetweenSolidsStay) {
  Plate plate = linked_plate(plate_options(2, 1, 2));
  add_interface_layer(plate, 2);  // between the plies numbered 1 and 2
  CaptureSink sink;
  sm::detail::update_solids(plate.graph, plate.solid_model);
  EXPECT_EQ(count(sink, "- Validate interface elements in solid stacks"), 1u);
  EXPECT_EQ(count(sink, " Validation finished"), 1u);
  EXPECT_TRUE(at_level(sink, lvl::warning).empty());
  EXPECT_EQ(interface_elements(plate.graph, plate.solid_model), 2u);
}

TEST(UpdateSolids, CancelEndsTheStageWhereItIsPolled) {
  struct Case {
    const char* at;  // the line on which the user cancels
    std::size_t validations;
    bool solver_elements;  // decomposition reached
  };
  const std::vector<Case> cases = {
      {"active_extrusion_set: read but not applied: connect_butt_joined_plies, drop_hanging_nodes", 0, false},
      {"Validate component sets.", 1, false},
      {"    Checked elements: 1", 1, true},  // the shape check of the wedge's prism
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Plate plate = linked_plate(plate_options(2, 1, 1), {{1, 0}});
    CaptureSink sink;
    {
      CancelAt cancel(sink, c.at);
      sm::detail::update_solids(plate.graph, plate.solid_model);
    }
    EXPECT_FALSE(application().cancel());
    EXPECT_EQ(count(sink, "Validate component sets."), c.validations);
    EXPECT_EQ(!model(plate).element_set("SolverElementSet").empty(), c.solver_elements);
    EXPECT_EQ(model(plate).element_set("DropOffSet").size(), 1u);
    EXPECT_TRUE(model(plate).skin_sets().empty());
    EXPECT_FALSE(starts_with_any(sink, ">>> Update solid elements finished."));
  }
}

TEST(UpdateSolids, UpToDateSolidsAndWrongVerticesDoNothing) {
  Plate plate = linked_plate(plate_options(1, 1, 1));
  model(plate).solids_uptodate(true);
  const auto vertices = num_vertices(plate.graph);
  sm::detail::update_solids(plate.graph, plate.solid_model);
  EXPECT_EQ(num_vertices(plate.graph), vertices);

  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { sm::detail::update_solids(plate.graph, plate.element_set); }),
            "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. solid_model update_solids: Vertex is not "
            "of type SolidModel.");
  CaptureSink sink;
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { sm::validate_component_sets(plate.graph, plate.element_set, true); }),
            "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. validate_component_sets: Vertex provided "
            "is not a solid model");
  EXPECT_EQ(sink.messages(), std::vector<std::string>{"Validate component sets."});
}

TEST(ValidateComponentSets, KeepsMeshMembersAndPrunesGroups) {
  Plate plate = linked_plate(plate_options(1, 1, 1));
  ModelGraph& g = plate.graph;
  sm::detail::update_solids(g, plate.solid_model);
  auto& solid_model = model(plate);
  const auto solids = sm::base::solid_elements(g, plate.solid_model, false, false);
  ASSERT_EQ(solids.size(), 1u);
  std::vector<Vd> nodes;
  csm::element::all_nodes(g, solids[0], nodes);
  const std::vector<Vd> strangers = {plate.nodes[0], plate.elements[0]};  // shell node and shell
  solid_model.add_to_node_set("A", nodes.begin(), nodes.end());
  solid_model.add_to_node_set("A", strangers.begin(), strangers.begin() + 1);
  solid_model.add_to_node_set("B", strangers.begin(), strangers.begin() + 1);
  solid_model.add_to_element_set("E", solids.begin(), solids.end());
  solid_model.add_to_element_set("E", strangers.begin() + 1, strangers.end());
  solid_model.add_node_set_group("G", {"B", "A", "B"});
  CaptureSink sink;
  sm::validate_component_sets(g, plate.solid_model, true);
  EXPECT_EQ(at_level(sink, lvl::debug),
            (std::vector<std::string>{"- Removed 1 invalid nodes from node set A",
                                      "- Removed 1 invalid nodes from node set B",
                                      "- Removed 1 invalid elements from element set E"}));
  EXPECT_EQ(solid_model.node_sets().at("A"), std::set<Vd>(nodes.begin(), nodes.end()));
  EXPECT_TRUE(solid_model.node_sets().at("B").empty());
  EXPECT_EQ(solid_model.element_set("E"), std::set<Vd>(solids.begin(), solids.end()));
  EXPECT_EQ(solid_model.node_set_groups().at("G"), std::vector<std::string>{"A"});
  EXPECT_EQ(sink.messages().back(), "Validation finished.");
}

}  // namespace
