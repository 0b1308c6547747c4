// The solid-model update: the driver with its stages behind their flags,
// the cache restore, cancels and refusals; the solids stage with its
// validations of the named sets and of the interface elements, and its
// cancel points.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"
#include "tests/support/graph_snapshot.hpp"
#include "tests/support/temp_dir.hpp"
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

// The cancel flag and the platform-workflow flag live on this one process-wide instance, so a test
// that sets either must put it back or it leaks into the tests that run after it.
tamrel::Application& application() { return orvo::Application<tamrel::Application>::instance(); }

/// Sets the cancel flag when a record with `text` arrives, and clears it
/// again when the case ends.
class CancelAt {
public:
  // Installs a handler on the sink that compares the whole text of a record, not a part of it.
  // Cancelling here merely raises the flag: the running stage carries on until it next polls, and
  // the tests rely on that delay. The sink is held by reference and must outlive this object, so
  // declare it first.
  CancelAt(CaptureSink& sink, std::string text) : sink_(sink) {
    sink_.on_record([text = std::move(text)](const CaptureSink::Record& record) {
      if (record.second == text) application().cancel(true);
    });
  }
  // The handler goes first, so a record arriving during teardown cannot raise the flag again after
  // it has been cleared.
  ~CancelAt() {
    sink_.on_record({});
    application().cancel(false);
  }

private:
  CaptureSink& sink_;
};

// Gives each ply the default layout. Tests that need distinct angles, such as those built on
// dropped_plate, overwrite options.plies afterwards.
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
  // Both indices count from zero: {1, 0} takes the bottom ply off the second shell. The edges must
  // go before the shell update below, so that the link to the solid model is made from the reduced
  // layup.
  for (const auto& [shell, ply] : off) boost::remove_edge(plate.elements[shell], plate.analysis_plies[ply], plate.graph);
  // Runs the first stage of the driver by hand, because these tests call detail::update_solids
  // directly and would otherwise skip it.
  sm::base::update_shell_elements(plate.graph, plate.solid_model);
  return plate;
}

// Matches exactly this level, not those above it, and keeps the order in which the records
// arrived, so callers can compare the result with an ordered list.
std::vector<std::string> at_level(const CaptureSink& sink, lvl::severity_level level) {
  std::vector<std::string> out;
  for (const auto& [l, text] : sink.records())
    if (l == level) out.push_back(text);
  return out;
}

// Compares whole messages. Counting "Update solid elements" therefore does not pick up ">>> Update
// solid elements finished. t=...", and a count of 1 means the stage started once.
std::size_t count(const CaptureSink& sink, const std::string& text) {
  const auto messages = sink.messages();
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

// rfind with start position 0 can match only at the very beginning of the message. It serves lines
// whose end varies, such as those that close with an elapsed time.
bool starts_with_any(const CaptureSink& sink, const std::string& prefix) {
  for (const auto& m : sink.messages())
    if (m.rfind(prefix, 0) == 0) return true;
  return false;
}

/// Links the shells to an active interface layer of ply number `ply_nr`.
Vd add_interface_layer(Plate& plate, std::uint32_t ply_nr) {
  // The ply number places the layer in the stack: with plies numbered 1 and 2, a layer numbered 2
  // lies between them and one numbered 3 lies on top.
  auto layer = boost::make_shared<csm::InterfaceLayer>("InterfaceLayer.1");
  layer->ply_nr(ply_nr);
  layer->active(true);
  const Vd vd = orvo::graph::add_vertex(plate.graph, layer, true);
  for (const Vd shell : plate.elements)
    orvo::graph::add_edge(plate.graph, vd, shell, new csm::ElemWiseInterfaceProperty(true, false), false, false);
  return vd;
}

// Asks solid_elements for the interface elements too (last argument true), then keeps nothing
// else. Other tests pass false there to get the structural solids alone.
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
  // One pass, because no drop-off is removed. When some are removed, the sets are validated a
  // second time, as the peeling test below shows.
  EXPECT_EQ(count(sink, "Validate component sets."), 1u);
  EXPECT_FALSE(starts_with_any(sink, "- Validate interface elements"));
  // This text, with a leading space and no full stop, closes the interface validation. The
  // component-set validation ends with "Validation finished." instead, and exact matching keeps
  // the two apart.
  EXPECT_EQ(count(sink, " Validation finished"), 0u);
  EXPECT_TRUE(starts_with_any(sink, ">>> Update solid elements finished. t="));
  EXPECT_TRUE(sink.contains(lvl::info, "- 0 homogeneous elements."));
  // Four shells give four solids, so the three plies of a shell share one solid here. The tests
  // that want one solid per ply set max_thickness to 0.2 first.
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
  // The stack has four solids: three hexahedra of the bottom ply and one wedge of ply 2. The wedge
  // is missing from the layered count below and appears here through its prism, hence 1 and 3
  // rather than 0 and 4.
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
  // The set holds the first shell, the one whose bottom ply tapers, and is tied to the solid model
  // by the deletion edge below.
  boost::add_edge(set_vd, plate.elements[0], g);
  orvo::graph::add_edge(g, plate.solid_model, set_vd, edge_base::SOLID_MODEL_DROP_OFF_DELETION, false, false);

  // A node set over the wedge, named once the mesh stands.
  CaptureSink sink;
  std::size_t wedge_nodes = 0;
  // The handler runs inside the stage, at the moment the removal is announced. Before
  // update_solids there is no wedge to collect nodes from, and after it the wedge has already
  // gone, so the set has to be made in between.
  sink.on_record([&](const CaptureSink::Record& record) {
    if (record.second != " - Remove drop-off on surface: Top: 0, bottom: 1") return;
    std::vector<Vd> nodes;
    for (const Vd el : model(plate).element_set("DropOffSet")) csm::element::all_nodes(g, el, nodes);
    wedge_nodes = nodes.size();
    model(plate).add_to_node_set("Wedge", nodes.begin(), nodes.end());
  });
  sm::detail::update_solids(g, plate.solid_model);
  // The handler refers to local variables, and wedge_nodes is destroyed before the sink because it
  // was declared after it. Clearing the handler ends that link.
  sink.on_record({});

  EXPECT_EQ(wedge_nodes, 6u);
  // One pass before the peeling and one after it; the second is what drops the dead nodes and the
  // dead wedge from the named sets.
  EXPECT_EQ(count(sink, "Validate component sets."), 2u);
  EXPECT_TRUE(sink.contains(lvl::info, "   - 1 element(s) removed."));
  // Its two bottom corners at x = 0 belonged to the wedge alone.
  EXPECT_EQ(count(sink, "- Removed 2 invalid nodes from node set Wedge"), 1u);
  EXPECT_EQ(count(sink, "- Removed 1 invalid elements from element set DropOffSet"), 1u);
  // Of the six wedge nodes, the four on its upper side are also corners of the hexahedron above
  // and survive: 6 - 2 = 4.
  EXPECT_EQ(model(plate).node_sets().at("Wedge").size(), 4u);
  EXPECT_TRUE(model(plate).element_set("DropOffSet").empty());
  EXPECT_TRUE(sink.contains(lvl::info, "- 0 homogeneous elements."));
  EXPECT_TRUE(sink.contains(lvl::info, "- 2 layered element."));
}

TEST(UpdateSolids, InterfaceElementsWithoutSolidsAboveAreDeleted) {
  // The interface layer lies above both plies: its elements' top nodes
  // touch nothing but interface elements.
  Plate plate = linked_plate(plate_options(2, 1, 2));
  // One interface element arises for each of the two shells, which gives the "Found 2" in the
  // warning below.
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
  // The list covers warnings from the whole stage, so this also proves that the deletion message
  // from the previous test stays away.
  EXPECT_TRUE(at_level(sink, lvl::warning).empty());
  EXPECT_EQ(interface_elements(plate.graph, plate.solid_model), 2u);
}

// Each case raises the flag at a different log line and then reads from the sets and the log how
// far the stage got. A later cancel point leaves more traces: first the drop-offs alone, then one
// validation, then the solver elements as well.
TEST(UpdateSolids, CancelEndsTheStageWhereItIsPolled) {
  struct Case {
    const char* at;  // the line on which the user cancels
    std::size_t validations;
    bool solver_elements;  // decomposition reached
  };
  const std::vector<Case> cases = {
      // Set at the stage's start line, first polled after the extrusion.
      {"Update solid elements", 0, false},
      {"Validate component sets.", 1, false},
      {"    Checked elements: 1", 1, true},  // the shape check of the wedge's prism
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    // The single ply covers the first of two shells and tapers to their shared edge, so the whole
    // mesh is one wedge. That makes the expected DropOffSet size 1 and provides one prism for the
    // shape check.
    Plate plate = linked_plate(plate_options(2, 1, 1), {{1, 0}});
    CaptureSink sink;
    {
      // The inner scope ends the cancel before the checks, while the sink lives on so that its
      // records can still be read.
      CancelAt cancel(sink, c.at);
      sm::detail::update_solids(plate.graph, plate.solid_model);
    }
    EXPECT_FALSE(application().cancel());
    EXPECT_EQ(count(sink, "Validate component sets."), c.validations);
    EXPECT_EQ(!model(plate).element_set("SolverElementSet").empty(), c.solver_elements);
    // Holds in all three cases: even a flag raised at the start line lets the extrusion finish,
    // because it is not polled until then.
    EXPECT_EQ(model(plate).element_set("DropOffSet").size(), 1u);
    // The skins come late in the stage, after the last of the three cancel points, so none of the
    // cases gets that far.
    EXPECT_TRUE(model(plate).skin_sets().empty());
    EXPECT_FALSE(starts_with_any(sink, ">>> Update solid elements finished."));
  }
}

TEST(UpdateSolids, UpToDateSolidsAndWrongVerticesDoNothing) {
  Plate plate = linked_plate(plate_options(1, 1, 1));
  // The flag is set although no solids exist. An unchanged vertex count then proves that the stage
  // returned on the flag alone and did not look at the mesh.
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
  // The start line is written before the vertex is checked, so it appears even though the call
  // throws.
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
  // The two entries are picked by iterator range: begin to begin + 1 is the shell node, begin + 1
  // to end is the shell. Both are valid vertices of the graph but no part of the solid mesh.
  const std::vector<Vd> strangers = {plate.nodes[0], plate.elements[0]};  // shell node and shell
  solid_model.add_to_node_set("A", nodes.begin(), nodes.end());
  solid_model.add_to_node_set("A", strangers.begin(), strangers.begin() + 1);
  solid_model.add_to_node_set("B", strangers.begin(), strangers.begin() + 1);
  solid_model.add_to_element_set("E", solids.begin(), solids.end());
  solid_model.add_to_element_set("E", strangers.begin() + 1, strangers.end());
  // B ends up empty and A does not. The validation strips both mentions of B from the group, so
  // {"B", "A", "B"} becomes {"A"}, while B itself stays in the model as an empty set.
  solid_model.add_node_set_group("G", {"B", "A", "B"});
  CaptureSink sink;
  sm::validate_component_sets(g, plate.solid_model, true);
  // Node sets are reported before element sets. The list is exact, so it also shows that the sets
  // made by the generator lose no members.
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

// ---------------------------------------------------------------------------
// The driver

const std::string shell_stage = "Update shell elements linked to solid model.";
// The driver tests count these start lines to tell whether a stage ran. They must match the logged
// text in full, since count compares whole messages.
const std::string solids_stage = "Update solid elements";
const std::string numbering_stage = "Update solid model numberings";

/// 3 x 3 (or side x side) shells of three 0.2 plies at 0, 45 and 90
/// degrees, the second only on the first two thirds of the columns; one ply per solid; a global drop-off
/// material. The largest labels are recorded as a model load does.
struct DroppedPlate {
  Plate plate;
  Vd drop_off_material = csm::null_vertex;
  // Largest labels of the shell mesh before any solid is generated. The numbering of the solid
  // mesh is expected to start one above them.
  std::uint32_t loaded_nodes = 0, loaded_elements = 0;
};

// The ply is removed by integer division: side 3 gives columns from 3 - 1 = 2, which is shells 2,
// 5 and 8; side 15 gives columns 10 to 14. A side below 3 would remove nothing. The shells are not
// linked here, because sm::update runs that stage itself.
DroppedPlate dropped_plate(std::size_t side = 3) {
  PlateOptions options = plate_options(side, side, 3);
  options.plies = {PlyLayout{0.0}, PlyLayout{45.0}, PlyLayout{90.0}};
  DroppedPlate d{kest::fixtures::make_plate(options)};
  ModelGraph& g = d.plate.graph;
  // Off the last third of the columns.
  for (std::size_t j = 0; j < side; ++j)
    for (std::size_t i = side - side / 3; i < side; ++i)
      boost::remove_edge(d.plate.elements[j * side + i], d.plate.analysis_plies[1], g);
  model(d.plate).max_thickness(0.2);
  d.drop_off_material = orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>("DropOff"), true);
  orvo::graph::add_edge(g, d.plate.solid_model, d.drop_off_material, edge_base::SOLID_MODEL_DROP_OFF_MATERIAL, false,
                        false);
  // A reference into the graph, so the assignments below write the graph's own record. They have
  // to happen while the graph holds nothing but the shell mesh; after a generation the maxima
  // would include the solids.
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);
  csm::GraphPropertyFunc<ModelGraph> properties(g);
  d.loaded_nodes = record.loaded_max_node_label = properties.update_max_global_node_index();
  d.loaded_elements = record.loaded_max_element_label = properties.update_max_global_element_index();
  return d;
}

// The prefix keeps the two label ranges apart: node 5 becomes "N5" and element 5 becomes "E5". A
// vertex that is not a node is taken for an element, so pass nothing else.
std::string label_key(const ModelGraph& g, Vd v) {
  if (g[v].type() == E::NODE) return "N" + std::to_string(g[v].get_raw<csm::Node>()->label());
  return "E" + std::to_string(g[v].get_raw<csm::Element>()->label());
}

/// The layered solids, their solver elements and the interface elements
/// of a solid model with their nodes (labels and coordinates), ply
/// properties, faces and materials, and its sets: all by labels, so that
/// meshes of different graphs or of a regenerated mesh compare.
std::vector<Vd> generated_elements(const ModelGraph& g, Vd sm_vd) {
  std::vector<Vd> out;
  for (const Vd el : sm::base::solid_elements(g, sm_vd, false, true)) {
    out.push_back(el);
    // Solver elements hang on their layered solid and are not returned by solid_elements itself.
    // They follow their solid directly in the result; here the wedges bring one prism each.
    if (g[el].is<csm::LayeredNumIntElement>())
      for (const Vd s : csm::solver_element::get_solver_elements(g, el)) out.push_back(s);
  }
  return out;
}

std::multiset<std::string> mesh_text(const ModelGraph& g, Vd sm_vd) {
  // A multiset makes the comparison independent of the order in which the graph yields the
  // elements, yet two equal lines still count as two.
  std::multiset<std::string> out;
  for (const Vd el : generated_elements(g, sm_vd)) {
    std::string line = label_key(g, el) + " type " + std::to_string(static_cast<int>(g[el].type()));
    std::vector<Vd> nodes;
    csm::element::all_nodes(g, el, nodes);
    for (const Vd n : nodes) {
      const auto x = g[n].get_raw<csm::Node>()->coordinates();
      // Nine significant digits hide rounding noise beyond them. A ten-digit label and three
      // numbers of up to 16 characters take 64 characters, so the buffer has room; snprintf would
      // cut a longer text off, not overrun.
      char text[96];
      std::snprintf(text, sizeof text, " %s(%.9g %.9g %.9g)", label_key(g, n).c_str(), x.x(), x.y(), x.z());
      line += text;
    }
    // The plies are appended in the order of the out-edges and are not sorted, so a changed order
    // along an element shows up as a difference. A ply is described by angle and thickness alone,
    // not by its identity or its thickness factor.
    for (auto [it, end] = out_edges(el, g); it != end; ++it)
      if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) {
        const auto* q = g[*it].get_raw<csm::ElemWisePlyProperty>();
        char text[96];
        std::snprintf(text, sizeof text, " ply(%.9g %.9g)", q->angle(), q->thickness());
        line += text;
      }
    // Faces and their nodes are written in stored order, so a reversed or rotated face counts as a
    // difference too.
    if (g[el].type() == E::LAYERED_POLYHEDRON)
      for (const auto& face : g[el].get_raw<csm::LayeredPolyhedron>()->polyhedron_faces()) {
        line += " [" + std::to_string(static_cast<int>(face.orientation));
        for (const Vd n : face.nodes) line += " " + label_key(g, n);
        line += "]";
      }
    // Layered solids get their material through the plies and interface elements are left out,
    // which leaves the homogeneous solver elements. One without a material simply has no such
    // text, and does not fail here.
    if (!g[el].is<csm::LayeredNumIntElement>() && !csm::InterfaceElement::is(g[el].type())) {
      const auto [material, found] = csm::element::get_material(g, el);
      if (found) line += " material " + g[material].get_raw<csm::OrthotropicMaterial>()->id();
    }
    out.insert(line);
  }
  const auto& solid_model = *g[sm_vd].get_raw<sm::SolidModelBase>();
  // Sorts by key text, so "E10" comes before "E9"; the order has no meaning but is the same for
  // equal sets. It removes the dependence on vertex descriptors, which change when a mesh is
  // regenerated.
  auto members = [&](const std::set<Vd>& set) {
    std::set<std::string> keys;
    for (const Vd v : set) keys.insert(label_key(g, v));
    std::string text;
    for (const auto& k : keys) text += " " + k;
    return text;
  };
  for (const auto& [name, set] : solid_model.node_sets()) out.insert("node set " + name + members(set));
  for (const auto& [name, set] : solid_model.element_sets()) out.insert("element set " + name + members(set));
  // Unlike set members, the names in a group keep their stored order, so a reordering is seen.
  for (const auto& [name, names] : solid_model.node_set_groups()) {
    std::string line = "group " + name;
    for (const auto& n : names) line += " " + n;
    out.insert(line);
  }
  return out;
}

// Labels carry no prefix here, so pass nodes or elements but not a mixture. Duplicates are kept:
// compared with consecutive, a repeated label fails just as a gap does.
std::vector<std::uint32_t> sorted_labels(const ModelGraph& g, const std::vector<Vd>& vds) {
  std::vector<std::uint32_t> out;
  for (const Vd v : vds)
    out.push_back(g[v].type() == E::NODE ? g[v].get_raw<csm::Node>()->label() : g[v].get_raw<csm::Element>()->label());
  std::sort(out.begin(), out.end());
  return out;
}

// For example, first 5000 and n 27 give 5000 to 5026.
std::vector<std::uint32_t> consecutive(std::uint32_t first, std::size_t n) {
  std::vector<std::uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = first + static_cast<std::uint32_t>(i);
  return out;
}

// Neighbouring elements share nodes and a prism shares those of its wedge; collecting them in a
// set counts each node once.
std::vector<Vd> mesh_nodes(const ModelGraph& g, Vd sm_vd) {
  std::set<Vd> nodes;
  std::vector<Vd> some;
  for (const Vd el : generated_elements(g, sm_vd)) {
    csm::element::all_nodes(g, el, some);
    nodes.insert(some.begin(), some.end());
  }
  return {nodes.begin(), nodes.end()};
}

// Counts a wedge and its prism separately, because generated_elements returns both.
std::map<int, std::size_t> type_counts(const ModelGraph& g, Vd sm_vd) {
  std::map<int, std::size_t> out;
  for (const Vd el : generated_elements(g, sm_vd)) ++out[static_cast<int>(g[el].type())];
  return out;
}

// Together with these flags, status() reads 1 when the model is current and 2 once a change has
// made it stale, as the tests below check.
bool all_current(const sm::SolidModelBase& m) {
  return m.elements_uptodate() && m.solids_uptodate() && m.numbering_uptodate() && m.export_uptodate();
}

TEST(SolidModelUpdate, DroppedPlyEndToEnd) {
  // Nine shells: plies 1 and 3 give 9 + 9 hexahedra, ply 2 gives 3 in the first column and 3
  // wedges in the second. With one prism per wedge that makes 21 + 3 + 3 = 27 elements.
  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  ModelGraph& g = plate.graph;
  CaptureSink sink;
  sm::update(g, plate.solid_model);
  auto& solid_model = model(plate);
  EXPECT_TRUE(all_current(solid_model));
  EXPECT_EQ(solid_model.status(), 1);
  EXPECT_EQ(sink.messages().front(), "Update solid model SolidModel.1");
  EXPECT_TRUE(starts_with_any(sink, "Update of solid model SolidModel.1 finished. t="));

  // Plies 1 and 3 everywhere; ply 2 full on the first column, tapering to
  // nothing across the second (wedges, each filled by one prism); the
  // third column does not carry it, so no solid is missing.
  EXPECT_EQ(type_counts(g, plate.solid_model),
            (std::map<int, std::size_t>{{E::PRISM6N, 3}, {E::LAYERED_HEXA8N, 21}, {E::LAYERED_POLYHEDRON, 3}}));
  EXPECT_TRUE(at_level(sink, lvl::warning).empty());
  const auto drop_offs = solid_model.element_set("DropOffSet");
  const auto solvers = solid_model.element_set("SolverElementSet");
  ASSERT_EQ(drop_offs.size(), 3u);
  ASSERT_EQ(solvers.size(), 3u);
  for (const Vd el : drop_offs) EXPECT_EQ(g[el].type(), E::LAYERED_POLYHEDRON);
  // The solver elements of the drop-offs get the solid model's global drop-off material.
  for (const Vd el : solvers) EXPECT_EQ(csm::element::get_material(g, el).first, d.drop_off_material);

  // Numbers follow those of the mesh as loaded: 24 layered and 3 solver
  // elements; 16 nodes on each of the four levels, but the level above
  // ply 2 has only the 8 of the first two node columns of its own.
  const auto elements = generated_elements(g, plate.solid_model);
  EXPECT_EQ(sorted_labels(g, elements), consecutive(d.loaded_elements + 1, 27));
  // 3 * 16 + 8 = 56. In the last two node columns ply 2 has no height, so the level above it falls
  // together with the level below and adds no nodes.
  EXPECT_EQ(sorted_labels(g, mesh_nodes(g, plate.solid_model)), consecutive(d.loaded_nodes + 1, 56));
  EXPECT_EQ(solid_model.element_index(), d.loaded_elements + 1);
  EXPECT_EQ(solid_model.node_index(), d.loaded_nodes + 1);

  // Skins as node sets: the bottom and the top faces of the plate.
  const std::string set = g[plate.element_set].get_raw<csm::ElementSet>()->id();
  // The plate has 3 x 3 shells and so 4 x 4 = 16 nodes on each face.
  EXPECT_EQ(solid_model.node_sets().at(set + "_Bottom").size(), 16u);
  EXPECT_EQ(solid_model.node_sets().at(set + "_Top").size(), 16u);
  EXPECT_EQ(solid_model.node_set_groups().at("SolidModel.1_Skins"),
            (std::vector<std::string>{set + "_Bottom", set + "_Top"}));

  // The solids lie in the shells' frames, so the ply angles stay; the ply
  // thicknesses add up to each solid's height (0.2 for the hexahedra).
  const std::map<Vd, double> angles = {
      {plate.analysis_plies[0], 0.0}, {plate.analysis_plies[1], 45.0}, {plate.analysis_plies[2], 90.0}};
  for (const Vd el : sm::base::solid_elements(g, plate.solid_model, false, false)) {
    double total = 0.0;
    for (auto [it, end] = out_edges(el, g); it != end; ++it) {
      if (g[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const auto* q = g[*it].get_raw<csm::ElemWisePlyProperty>();
      // at() throws for a target that is not one of the three plies, so this line also checks that
      // the edges lead to the plate's own analysis plies.
      EXPECT_NEAR(q->angle(), angles.at(target(*it, g)), 1e-9);
      // The factor matters in the wedges, whose mean height is less than the ply's nominal
      // thickness. The sum has to match the height of the element for them as well, not just for
      // the hexahedra.
      total += q->thickness() * q->thickness_factor();
    }
    const auto* element = g[el].get_raw<csm::LayeredNumIntElement>();
    const double height = element->geometric_thickness(csm::element::node_pointers(g, el));
    EXPECT_NEAR(total, height, 1e-9);
    if (g[el].type() == E::LAYERED_HEXA8N) {
      EXPECT_NEAR(height, 0.2, 1e-9);
    }
  }

  // The second update finds every stage current.
  const auto types = kest::test_support::vertex_types(g);
  const auto edges = num_edges(g);
  const auto mesh = mesh_text(g, plate.solid_model);
  // Drops the lines of the first update, so that the exact count of messages below covers the
  // second one alone.
  sink.clear();
  sm::update(g, plate.solid_model);
  EXPECT_EQ(kest::test_support::vertex_types(g), types);
  EXPECT_EQ(num_edges(g), edges);
  EXPECT_EQ(mesh_text(g, plate.solid_model), mesh);
  const auto messages = sink.messages();
  // ASSERT rather than EXPECT, because the lines below index into the list and must not run on a
  // shorter one.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Update solid model SolidModel.1");
  EXPECT_EQ(messages[1].rfind("Update of solid model SolidModel.1 finished. t=", 0), 0u);
}

// Compares the mesh and the full log of a serial and a parallel run. Work shared among threads may
// finish in varying order, so equal lines in equal order show that the results are gathered
// independently of the scheduling.
TEST(SolidModelUpdate, TheSameMeshAndLinesAtOneAndAtEightThreads) {
  // Large enough for the checks' loops to be shared out among the threads.
  auto run = [](int threads) {
    omp_set_num_threads(threads);
    DroppedPlate d = dropped_plate(15);
    CaptureSink sink;
    sm::update(d.plate.graph, d.plate.solid_model);
    std::vector<std::string> lines;
    // Takes a copy, since the line is cut. Everything from the marker on goes: ">>> Update solid
    // elements finished. t=0.12" becomes ">>> Update solid elements finished.".
    for (std::string line : sink.messages()) {
      // Times differ from run to run.
      for (const char* timed : {" t=", " after "})
        if (const auto at = line.find(timed); at != std::string::npos) line.erase(at);
      lines.push_back(line);
    }
    return std::make_pair(mesh_text(d.plate.graph, d.plate.solid_model), lines);
  };
  const auto one = run(1);
  const auto eight = run(8);
  // The thread count outlives the test, so the eight threads are replaced by the number of
  // processors for the tests that follow.
  omp_set_num_threads(omp_get_num_procs());
  // Guards against two equal but nearly empty meshes. Plies 1 and 3 on 225 shells give 450 solids
  // and ply 2 on ten columns another 150, so 600 lines come from the solids alone.
  EXPECT_GT(one.first.size(), 500u);
  EXPECT_EQ(eight.first, one.first);
  EXPECT_EQ(eight.second, one.second);
}

TEST(SolidModelUpdate, ChangesRerunTheStagesThatDependOnThem) {
  struct Case {
    const char* name;
    std::function<void(sm::SolidModel&)> change;
    bool shells, solids, numbering;
  };
  // The stages build on one another: stale shells bring the solids and the numbering with them,
  // and stale solids bring the numbering. The second case reruns none of the three counted stages,
  // although status() still turns to 2.
  const std::vector<Case> cases = {
      {"element_index", [](sm::SolidModel& m) { m.element_index(5000); }, false, false, true},
      {"drop_hanging_nodes", [](sm::SolidModel& m) { m.drop_hanging_nodes(false); }, false, false, false},
      {"warping_limit", [](sm::SolidModel& m) { m.warping_limit(0.3); }, false, true, true},
      {"elements_uptodate (a set changed)", [](sm::SolidModel& m) { m.elements_uptodate(false); }, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh plate for each case, so that a setting changed by one does not reach the next.
    DroppedPlate d = dropped_plate();
    Plate& plate = d.plate;
    sm::update(plate.graph, plate.solid_model);
    const auto mesh = mesh_text(plate.graph, plate.solid_model);
    c.change(model(plate));
    // The setter alone marks the model stale; the update has not yet been called.
    EXPECT_EQ(model(plate).status(), 2);
    CaptureSink sink;
    sm::update(plate.graph, plate.solid_model);
    EXPECT_EQ(count(sink, shell_stage), c.shells ? 1u : 0u);
    EXPECT_EQ(count(sink, solids_stage), c.solids ? 1u : 0u);
    EXPECT_EQ(count(sink, numbering_stage), c.numbering ? 1u : 0u);
    EXPECT_TRUE(all_current(model(plate)));
    // A regenerated or renumbered mesh is the same mesh: the default
    // numbering ignores the stored start.
    EXPECT_EQ(mesh_text(plate.graph, plate.solid_model), mesh);
  }
}

TEST(SolidModelUpdate, AUserStartRenumbersOnly) {
  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  sm::update(plate.graph, plate.solid_model);
  const auto types = kest::test_support::vertex_types(plate.graph);
  // Both setters are needed. With the default numbering still on, the start value 5000 would be
  // ignored, as the element_index case of the previous test shows.
  model(plate).use_default_element_index(false);
  model(plate).element_index(5000);
  CaptureSink sink;
  sm::update(plate.graph, plate.solid_model);
  EXPECT_EQ(count(sink, solids_stage), 0u);
  // The vertices are untouched, so the labels below were changed in place and not through a new
  // mesh.
  EXPECT_EQ(kest::test_support::vertex_types(plate.graph), types);
  EXPECT_EQ(sorted_labels(plate.graph, generated_elements(plate.graph, plate.solid_model)), consecutive(5000, 27));
}

TEST(SolidModelUpdate, DisabledNumberingKeepsTheGeneratedLabels) {
  // The twin runs the solids stage alone: its labels are the generator's.
  DroppedPlate twin = dropped_plate();
  // The two stages are called by hand, which leaves out the numbering that sm::update would run
  // after them.
  sm::base::update_shell_elements(twin.plate.graph, twin.plate.solid_model);
  sm::detail::update_solids(twin.plate.graph, twin.plate.solid_model);

  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  // Records a load in which the mesh had higher numbers, so that the
  // numbering would move every label.
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(plate.graph);
  // The default numbering continues one above the loaded maximum, so it would start at 1001 here.
  // Labels equal to the twin's then prove that it did not run; without this the two numberings
  // might coincide and the test would show nothing.
  record.loaded_max_element_label = 1000;
  record.loaded_max_node_label = 1000;
  model(plate).disable_numbering_updates(true);
  CaptureSink sink;
  sm::update(plate.graph, plate.solid_model);
  EXPECT_TRUE(sink.contains(lvl::debug, "Solid model entity numbering updates are disabled."));
  EXPECT_EQ(count(sink, numbering_stage), 0u);
  // The numbering flag is set even though the stage was skipped. Otherwise the model would stay
  // stale for as long as its numbering is disabled.
  EXPECT_TRUE(all_current(model(plate)));
  EXPECT_EQ(sorted_labels(plate.graph, generated_elements(plate.graph, plate.solid_model)),
            sorted_labels(twin.plate.graph, generated_elements(twin.plate.graph, twin.plate.solid_model)));
  EXPECT_EQ(sorted_labels(plate.graph, mesh_nodes(plate.graph, plate.solid_model)),
            sorted_labels(twin.plate.graph, mesh_nodes(twin.plate.graph, twin.plate.solid_model)));
}

TEST(SolidModelUpdate, InactiveModelLosesItsMeshAndCountsAsCurrent) {
  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  // Taken before the first update, so it describes the graph without a solid mesh and serves as
  // the state to return to.
  const auto types = kest::test_support::vertex_types(plate.graph);
  sm::update(plate.graph, plate.solid_model);
  ASSERT_FALSE(generated_elements(plate.graph, plate.solid_model).empty());
  model(plate).active(false);
  CaptureSink sink;
  sm::update(plate.graph, plate.solid_model);
  EXPECT_FALSE(sink.contains(lvl::info, "Update solid model SolidModel.1"));
  EXPECT_EQ(count(sink, solids_stage), 0u);
  EXPECT_TRUE(generated_elements(plate.graph, plate.solid_model).empty());
  // Every generated vertex went; its slot stays free for the next one.
  auto now = kest::test_support::vertex_types(plate.graph);
  // Freed vertices leave their slots behind, so the list is longer than before. This must hold
  // before the range below is built from the difference of the sizes; the slots past the old end
  // all have to read 0.
  ASSERT_GT(now.size(), types.size());
  EXPECT_EQ(std::vector<int>(now.begin() + static_cast<std::ptrdiff_t>(types.size()), now.end()),
            std::vector<int>(now.size() - types.size(), 0));
  // Cuts off the freed slots, after which the original vertices are compared one to one.
  now.resize(types.size());
  EXPECT_EQ(now, types);
  EXPECT_TRUE(model(plate).element_sets().empty());
  EXPECT_TRUE(model(plate).node_sets().empty());
  EXPECT_TRUE(model(plate).node_set_groups().empty());
  EXPECT_EQ(model(plate).status(), 1);
}

TEST(SolidModelUpdate, DegeneratedElementsWarningOnlyInThePlatformWorkFlow) {
  const std::string warning =
      "Update of SolidModel SolidModel.1: Write Degenerated Elements disabled:\n"
      " This may lead to element-voids in the solid mesh and is not supported in the Loomhall work flow.\n"
      "Downstream systems maybe cannot be updated!";
  for (const bool workflow : {false, true}) {
    SCOPED_TRACE(workflow);
    DroppedPlate d = dropped_plate();
    model(d.plate).write_degenerated_elements(false);
    application().platform_workflow(workflow);
    CaptureSink sink;
    sm::update(d.plate.graph, d.plate.solid_model);
    // Switched off before the checks, so that a failing expectation cannot leave the flag set for
    // other tests.
    application().platform_workflow(false);
    // The message is expected exactly when the workflow flag is on; the setting on the model is
    // the same in both passes.
    EXPECT_EQ(sink.contains(lvl::warning, warning), workflow);
    EXPECT_TRUE(model(d.plate).export_uptodate());
  }
}

TEST(SolidModelUpdate, CancelLeavesTheStageStaleAndTheNextUpdateFinishesTheSameMesh) {
  DroppedPlate reference = dropped_plate();
  sm::update(reference.plate.graph, reference.plate.solid_model);
  const auto mesh = mesh_text(reference.plate.graph, reference.plate.solid_model);
  struct Case {
    const char* at;  // the line on which the user cancels
    bool solids;     // the solids stage finished
    bool regenerates;
  };
  // A stage counts as done only if it ran to its end. Cancelled during the shell stage, that stage
  // still completes but the solids do not. Cancelled at the element counts, the solids stay stale
  // although the mesh is nearly ready, and all of it is generated again. In the last case the
  // solids are kept and the numbering remains.
  const std::vector<Case> cases = {
      {"Checking element orientations and connectivity...", false, true},  // during the shell stage
      {"- 3 homogeneous elements.", false, true},  // the solids stage has ended
      {"- Finished evaluation of materials of degenerated elements.", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    DroppedPlate d = dropped_plate();
    Plate& plate = d.plate;
    {
      CaptureSink sink;
      // Declared after the sink, so it is destroyed first and can still reach the sink in its
      // destructor.
      CancelAt cancel(sink, c.at);
      sm::update(plate.graph, plate.solid_model);
      EXPECT_FALSE(starts_with_any(sink, "Update of solid model SolidModel.1 finished."));
    }
    EXPECT_TRUE(model(plate).elements_uptodate());
    EXPECT_EQ(model(plate).solids_uptodate(), c.solids);
    EXPECT_FALSE(model(plate).numbering_uptodate());
    CaptureSink sink;
    sm::update(plate.graph, plate.solid_model);
    EXPECT_EQ(count(sink, shell_stage), 0u);
    EXPECT_EQ(count(sink, solids_stage), c.regenerates ? 1u : 0u);
    EXPECT_EQ(count(sink, numbering_stage), 1u);
    EXPECT_TRUE(all_current(model(plate)));
    // The text contains the labels, so this shows more than equal shapes: an interrupted and
    // repeated generation also ends with the same numbers as an undisturbed one.
    EXPECT_EQ(mesh_text(plate.graph, plate.solid_model), mesh);
  }
}

TEST(SolidModelUpdate, AFailingStageIsRedoneByTheNextUpdate) {
  DroppedPlate reference = dropped_plate();
  sm::update(reference.plate.graph, reference.plate.solid_model);
  const auto mesh = mesh_text(reference.plate.graph, reference.plate.solid_model);

  // Without the global drop-off material the drop-offs have none.
  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  // Takes away the edge but not the material vertex, so that the same link can be restored below.
  boost::remove_edge(plate.solid_model, d.drop_off_material, plate.graph);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::update(plate.graph, plate.solid_model); }),
            "material_of_dropoff_element: Solid Model SolidModel.1 has no global drop off material.");
  EXPECT_TRUE(model(plate).elements_uptodate());
  // The exception leaves the stage before its flag is set. That stale flag is what makes the next
  // update generate the solids again.
  EXPECT_FALSE(model(plate).solids_uptodate());
  EXPECT_FALSE(model(plate).numbering_uptodate());
  EXPECT_FALSE(generated_elements(plate.graph, plate.solid_model).empty());  // the partial mesh stays

  orvo::graph::add_edge(plate.graph, plate.solid_model, d.drop_off_material, edge_base::SOLID_MODEL_DROP_OFF_MATERIAL,
                        false, false);
  // Nothing is reset by hand: the update replaces the partial mesh itself, and the comparison
  // below would show leftovers as extra lines or shifted labels.
  sm::update(plate.graph, plate.solid_model);
  EXPECT_TRUE(all_current(model(plate)));
  EXPECT_EQ(mesh_text(plate.graph, plate.solid_model), mesh);
}

TEST(SolidModelUpdate, AModelWithoutElementSetsIsRefusedAfterTheStartLine) {
  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  ModelGraph& g = plate.graph;
  boost::remove_edge(plate.solid_model, plate.element_set, g);
  const auto types = kest::test_support::vertex_types(g);
  const auto edges = num_edges(g);
  CaptureSink sink;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { sm::update(g, plate.solid_model); }),
            "Assertion '!solid_model::base::element_sets(graph_, sm_vd_).empty()' failed. Solid model SolidModel.1 "
            "has no element set assigned!");
  // The refusal comes after the start line but before any change: the vertices, the number of
  // edges and the stale status are checked below.
  EXPECT_EQ(sink.messages(), std::vector<std::string>{"Update solid model SolidModel.1"});
  EXPECT_EQ(kest::test_support::vertex_types(g), types);
  EXPECT_EQ(num_edges(g), edges);
  EXPECT_EQ(model(plate).status(), 2);
}

/// Writes the solid model's mesh to a cache file in `dir`, makes its solids
/// stale and updates it in the platform workflow, which restores them.
void restore_through_cache(ModelGraph& g, Vd sm_vd, const kest::test_support::TempDir& dir) {
  const std::string path = (dir / "cache.h5").string();
  // Written while the mesh is still current, so the file describes the mesh that the restored one
  // is compared with.
  kest::fixtures::write_solid_model_cache(path, {kest::fixtures::cache_from_solid_model(g, sm_vd)});
  csm::GraphPropertyFunc<ModelGraph>(g).h5_cache_path(path);
  // Marks the solids alone as stale. With the flag still set, the update would pass over them and
  // the file would not be needed.
  g[sm_vd].get_raw<sm::SolidModel>()->solids_uptodate(false);
  // The workflow flag does not decide whether the file is read: the unreadable-file test below
  // reaches the reader without it. It makes the degenerated-elements warning possible, so that its
  // absence after a restore means something.
  application().platform_workflow(true);
  sm::update(g, sm_vd);
  application().platform_workflow(false);
}

TEST(SolidModelUpdate, StaleSolidsComeBackFromTheCacheFile) {
  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  ModelGraph& g = plate.graph;
  // Together with the workflow flag in restore_through_cache, this is the setting that triggers
  // the degenerated-elements warning in an ordinary update.
  model(plate).write_degenerated_elements(false);
  sm::update(g, plate.solid_model);
  const auto mesh = mesh_text(g, plate.solid_model);

  // Restored: no generation, no numbering, no degenerated-elements warning.
  kest::test_support::TempDir dir("solid-model-update");
  CaptureSink sink;
  restore_through_cache(g, plate.solid_model, dir);
  EXPECT_TRUE(starts_with_any(sink, "Finished loading solid model after "));
  EXPECT_EQ(count(sink, solids_stage), 0u);
  // The labels come back with the mesh, so there is nothing left to number; the comparison of
  // mesh_text below confirms them.
  EXPECT_EQ(count(sink, numbering_stage), 0u);
  EXPECT_TRUE(at_level(sink, lvl::warning).empty());
  EXPECT_TRUE(all_current(model(plate)));
  EXPECT_EQ(mesh_text(g, plate.solid_model), mesh);

  // A changed definition no longer matches the file.
  model(plate).warping_limit(0.3);
  sink.clear();
  // The cache path is still set on the graph and the file still exists, so this update tries it
  // first. The mismatch is no error: it is logged as information and the solids are generated as
  // usual.
  sm::update(g, plate.solid_model);
  EXPECT_TRUE(sink.contains(lvl::info, "Unable to process solid model from H5 cache file: Checksums do not match, "
                                       "input data and/or properties of the solid model have changed."));
  EXPECT_EQ(count(sink, solids_stage), 1u);
  EXPECT_EQ(count(sink, numbering_stage), 1u);
  // The new limit changes the checksum but not this mesh, so the generated result equals the one
  // before.
  EXPECT_EQ(mesh_text(g, plate.solid_model), mesh);
}

TEST(SolidModelUpdate, AMeshShapedByEverySettingComesBackFromTheCacheFile) {
  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  ModelGraph& g = plate.graph;
  model(plate).write_degenerated_elements(false);
  model(plate).drop_off(sm::SolidModel::outside_ply);
  // The third ply only where the second ends, joined to it: the joint's
  // column leaves no taper to spread.
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t i = 0; i < 2; ++i) boost::remove_edge(plate.elements[j * 3 + i], plate.analysis_plies[2], g);
  // After the loop above, ply 2 covers the first two columns and ply 3 the last one. The joint
  // connects them where they meet, with ply 2 as master and ply 3 as slave.
  auto joint = boost::make_shared<csm::ButtJointSequence>("Joint");
  joint->ply_nr(100);
  const Vd joint_vd = orvo::graph::add_vertex(g, joint, true);
  for (const auto& [k, side] : {std::make_pair(1, csm::ButtJointEdgeProperty::master),
                                std::make_pair(2, csm::ButtJointEdgeProperty::slave)})
    orvo::graph::add_edge(g, joint_vd, plate.modeling_plies[k], new csm::ButtJointEdgeProperty(side, 0), false, false);
  // A corrected guide on the edge x = 0 and the top snapped onto z = 1.
  const Vd guide = orvo::graph::add_vertex(
      g, boost::make_shared<sm::ExtrusionGuide>("Guide", orvo::linalg::Vector3(1, 0, 1), 1.5, 1.0, true), true);
  orvo::graph::add_edge(g, plate.solid_model, guide, edge_base::SOLID_MODEL_EXTRUSION_GUIDE, false, false);
  std::vector<Vd> edge;
  // The nodes are numbered row by row with nx + 1 to a row, so the column at x = 0 has indices 0,
  // 4, 8 and 12 for nx = 3.
  for (std::size_t j = 0; j <= plate.ny; ++j) edge.push_back(plate.nodes[j * (plate.nx + 1)]);
  orvo::graph::add_edge(g, guide, kest::fixtures::add_edge_set(g, edge), edge_base::EXTRUSION_GUIDE_EDGE_SET, false,
                        false);
  auto snap = boost::make_shared<sm::SnapToGeometry>("Snap");
  snap->orientation(sm::SnapToGeometry::top);
  const Vd snap_vd = orvo::graph::add_vertex(g, snap, true);
  orvo::graph::add_edge(g, plate.solid_model, snap_vd, edge_base::SOLID_MODEL_SNAP_TO_GEOMETRY, false, false);
  orvo::graph::add_edge(g, snap_vd, plate.oriented_selection_set, edge_base::SNAP_TO_GEOMETRY_OSS, false, false);
  orvo::graph::add_edge(g, snap_vd,
                        kest::fixtures::add_virtual_geometry(g, kest::fixtures::rectangle(-2, 5, -2, 5, 1.0))
                            .virtual_geometry,
                        edge_base::SNAP_TO_GEOMETRY_VIRTUAL_GEOMETRY, false, false);
  sm::update(g, plate.solid_model);
  // Taken before the restore, as the reference for the comparison at the end of the test.
  const std::string dump = kest::fixtures::dump_solid_model(g, plate.solid_model);
  // Confirms the premise of the setup: with the joint in place there is no wedge in this mesh.
  EXPECT_TRUE(model(plate).element_set("DropOffSet").empty());
  kest::test_support::TempDir dir("solid-model-update");
  CaptureSink sink;
  restore_through_cache(g, plate.solid_model, dir);
  EXPECT_TRUE(starts_with_any(sink, "Finished loading solid model after "));
  EXPECT_EQ(count(sink, solids_stage), 0u);
  EXPECT_EQ(kest::fixtures::dump_solid_model(g, plate.solid_model), dump);
}

TEST(SolidModelUpdate, AnUnreadableCacheFileFailsTheUpdateWithTheSolidsStale) {
  DroppedPlate d = dropped_plate();
  Plate& plate = d.plate;
  ModelGraph& g = plate.graph;
  kest::test_support::TempDir dir("solid-model-update");
  const std::string path = (dir / "cache.h5").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("not an HDF5 file", f);
    std::fclose(f);
  }
  // The solids of a new model are stale, so the first update already turns to the file. The shell
  // stage has run by then, as the flags below show.
  csm::GraphPropertyFunc<ModelGraph>(g).h5_cache_path(path);
  const std::string text = thrown_text<orvo::runtime_error>([&] { sm::update(g, plate.solid_model); });
  // Checks just the beginning, because the rest of the text depends on the reading of the file. In
  // contrast to a checksum mismatch, which falls back to generating, this failure ends the update
  // with an exception.
  EXPECT_EQ(text.rfind("Unable to process solid model from H5 cache file: ", 0), 0u) << text;
  EXPECT_TRUE(model(plate).elements_uptodate());
  EXPECT_FALSE(model(plate).solids_uptodate());
  // No solids were generated in place of the unreadable ones, so the failure cannot be mistaken
  // for a finished update.
  EXPECT_TRUE(generated_elements(g, plate.solid_model).empty());
}

}  // namespace
