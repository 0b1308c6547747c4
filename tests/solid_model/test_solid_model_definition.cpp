/*
 * Tests the parts of a solid model that depend on its definition: the material given to
 * degenerated elements, the numbering of elements and nodes, the definition checksum, and the
 * update of guide, snap-to and cut-off geometries and of look-up tables. Each test builds a small
 * graph, either from the plate fixture or by hand, changes vertices and edges, calls one function
 * and compares labels, links, flags, thrown texts or captured log lines. Texts are mostly compared
 * word for word, so rewording a message means changing its expectation here. Several tests rely on
 * the order in which edges or vertices are added, because numbering, warnings and checksum bytes
 * follow it.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"
#include "tamrel/src/csm/solid_model/checksum.hpp"
#include "tamrel/src/csm/solid_model/cut_off_material.hpp"
#include "tamrel/src/csm/solid_model/numbering.hpp"
#include "tamrel/src/csm/solid_model/solid_model_funcs.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace {

using kest::test_support::thrown_text;
using tamrel::csm::ModelGraph;
using Vd = std::uint64_t;
namespace csm = tamrel::csm;
namespace sm = tamrel::csm::solid_model;
using orvo::log::CaptureSink;
using orvo::log::severity_level;

Vd add_material(ModelGraph& g, const std::string& name) {
  return orvo::graph::add_vertex(g, boost::make_shared<csm::OrthotropicMaterial>(name), true);
}

void link(ModelGraph& g, Vd u, Vd v, csm::edge_base::id_type type) { orvo::graph::add_edge(g, u, v, type, false, false); }

// Keeps the order of logging, so tests can compare the whole list at once; debug lines and other
// levels are dropped. An empty result therefore means that no warning was logged, not that nothing
// was.
std::vector<std::string> warnings(const CaptureSink& sink) {
  std::vector<std::string> out;
  for (const auto& [level, text] : sink.records())
    if (level == severity_level::warning) out.push_back(text);
  return out;
}

// The look-up returns a pair and only its first member, the material's vertex, is compared. Tests
// pass the solver element here, not the layered solid that was put into the element set.
Vd material_of(const ModelGraph& g, Vd solver) { return csm::element::get_material(g, solver).first; }

// ---------------------------------------------------------------------------
// Materials of degenerated elements

/// A one-cell plate whose first solid carries the plies of `plies` (0 the
/// first fabric, 1 the second, 3 the stack-up), bottom first, with one
/// solver element; materials X and Y and a global G to link.
struct DegeneratedElement {
  explicit DegeneratedElement(kest::fixtures::Plate p) : plate(std::move(p)) {}
  kest::fixtures::Plate plate;
  Vd element = csm::null_vertex, solver = csm::null_vertex;
  Vd x = csm::null_vertex, y = csm::null_vertex, global = csm::null_vertex;
  std::vector<Vd> ply_materials;  ///< per ply, bottom first
  // Resolves the name from the graph at call time, so an expected text follows whatever the
  // fixture calls its fabrics. An index beyond the plies throws from at() and so ends the test
  // instead of giving a wrong text.
  std::string name(std::size_t ply) const {
    return csm::modeling_ply_material::ply_material(plate.graph, ply_materials.at(ply));
  }
};

// Builds the plate with one production ply per entry, then bends it into the degenerated case by
// linking the upper analysis plies to the lowest solid too. For {0, 1, 3} the solid ends up with
// three plies whose materials are the first fabric, the second fabric and the stack-up, and
// ply_materials lists them in that order.
DegeneratedElement make_degenerated(const std::vector<int>& plies) {
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = 1;
  options.second_fabric = true;
  options.stackup = true;
  options.plies.clear();
  // Derived plies are made of fabrics: a stack-up ply is relinked afterwards.
  for (const int fabric : plies) options.plies.push_back({.fabric = fabric == 3 ? 0 : fabric});
  options.solid = kest::fixtures::SolidLayout{.decompose = true};
  DegeneratedElement d(kest::fixtures::make_plate(options));
  auto& p = d.plate;
  auto& g = p.graph;
  for (std::size_t k = 0; k < plies.size(); ++k) {
    if (plies[k] != 3) continue;
    // The fabric link has to go before the stack-up is linked, or the production ply would have
    // two materials. Code 3 was laid out as fabric 0 above, which is why the edge to p.fabric is
    // the one to remove.
    boost::remove_edge(p.production_plies[k], p.fabric, g);
    link(g, p.production_plies[k], p.stackup, csm::edge_base::PRODUCTION_PLY_MATERIAL);
  }
  d.element = p.solid(0, 0, 0);
  d.solver = p.solver_element(0, 0, 0);
  // The first solid takes the upper plies as well.
  for (std::size_t k = 1; k < plies.size(); ++k)
    orvo::graph::add_edge(g, d.element, p.analysis_plies[k], new csm::ElemWisePlyProperty(0.0, 0.0, 0.0, 0.2, 1.0, true, 0), false,
                          false);
  for (const int fabric : plies)
    d.ply_materials.push_back(fabric == 0 ? p.fabric : fabric == 1 ? p.second_fabric : p.stackup);
  // These three materials start without any link. Each test links those it needs, so a test that
  // leaves out the global link really has a solid model without a global material.
  d.x = add_material(g, "X");
  d.y = add_material(g, "Y");
  d.global = add_material(g, "G");
  return d;
}

/// Sets the handling of a ply material and, when given, links its custom material.
void set_cut_off(DegeneratedElement& d, Vd ply_material, csm::cut_off_material::cut_off_material_handling_type h,
                 Vd custom = csm::null_vertex) {
  auto& g = d.plate.graph;
  // Fabric and stack-up keep the handling in their own classes and use different edge types for
  // the custom link, so the vertex type decides both. Anything that is not a fabric is treated as
  // a stack-up, so callers must pass one of these two.
  const bool fabric = g[ply_material].type() == csm::entity_base::FABRIC;
  if (fabric)
    g[ply_material].get_raw<csm::Fabric>()->cut_off_material_handling(h);
  else
    g[ply_material].get_raw<csm::Stackup>()->cut_off_material_handling(h);
  // A null custom vertex leaves the link out even when the handling is CUSTOM. Tests use this on
  // purpose to get a custom ply with no material behind it.
  if (custom != csm::null_vertex)
    link(g, ply_material, custom,
         fabric ? csm::edge_base::FABRIC_CUT_OFF_MATERIAL : csm::edge_base::STACKUP_CUT_OFF_MATERIAL);
}

void set_drop_off(DegeneratedElement& d, Vd ply_material, csm::drop_off_material::drop_off_material_handling_type h,
                  Vd custom = csm::null_vertex) {
  auto& g = d.plate.graph;
  // Same choice as in set_cut_off, but with the drop-off setters and edge types. The two handlings
  // are separate settings of one ply material, so a test may set both on the same fabric.
  const bool fabric = g[ply_material].type() == csm::entity_base::FABRIC;
  if (fabric)
    g[ply_material].get_raw<csm::Fabric>()->drop_off_material_handling(h);
  else
    g[ply_material].get_raw<csm::Stackup>()->drop_off_material_handling(h);
  if (custom != csm::null_vertex)
    link(g, ply_material, custom,
         fabric ? csm::edge_base::FABRIC_DROP_OFF_MATERIAL : csm::edge_base::STACKUP_DROP_OFF_MATERIAL);
}

// The set name decides which pass looks at the element: CutOffSet for the cut-off handling and
// DropOffSet for the drop-off handling. An element in neither set is not evaluated, and one in
// both is handled twice.
void put_in_set(DegeneratedElement& d, const std::string& set) {
  auto& g = d.plate.graph;
  g[d.plate.solid_model].get_raw<sm::SolidModelBase>()->add_element_to_element_set(set, {d.element});
}

/// The warning a table row names: none for an empty text, else the header
/// and the text with "@k" replaced by the name of ply k's material.
std::vector<std::string> expected_warnings(const DegeneratedElement& d, const std::string& header,
                                           std::string text) {
  if (text.empty()) return {};
  // Each marker is two characters long, so only single-digit ply indices work: @1 would also match
  // the start of @10. The search starts over after each replacement, so a material name must not
  // contain its own marker or the loop would not end. With plies {0, 1}, "@0 and @1" becomes the
  // two fabrics' names.
  for (std::size_t k = 0; k < d.ply_materials.size(); ++k)
    for (auto at = text.find("@" + std::to_string(k)); at != std::string::npos; at = text.find("@" + std::to_string(k)))
      text.replace(at, 2, d.name(k));
  return {header + text};
}

// Compared character by character with the start of the logged warning, line break included. The
// cut-off and drop-off headers are worded slightly differently, so one cannot be built from the
// other.
const std::string cut_header = "Ambiguous cut-off material definition within multi-layered solid element(s) caused by\n";
const std::string drop_header =
    "Ambiguous drop off material definition within multi-layered solid elements(s) caused by\n";

// Walks through sequences of handlings from the bottom ply upwards. Agreement on one custom
// material gives that material, agreement on GLOBAL gives the global one without a message, and a
// clash gives the global one with one warning. COMPUTED yields the fabric's own material only
// while the element has a single ply; with two plies it counts as a conflict.
TEST(DegeneratedMaterials, CutOffHandlingSequencesChooseAMaterialOrFallBackToTheGlobalOne) {
  using csm::cut_off_material::COMPUTED;
  using csm::cut_off_material::CUSTOM;
  using csm::cut_off_material::GLOBAL;
  using H = csm::cut_off_material::cut_off_material_handling_type;
  // Per ply: (handling, custom link: 'X', 'Y' or '-'); expected: 'X', 'Y',
  // 'G' (global), 'F' (the fabric's own material), '=' (unchanged).
  struct Ply {
    H handling;
    char custom;
  };
  // One row is one element: plies and settings run in parallel, bottom first, and must have the
  // same length because the loop indexes both with k. The message leaves out the header, which
  // expected_warnings puts in front.
  struct Case {
    std::string what;
    std::vector<int> plies;
    std::vector<Ply> settings;
    char expected;
    std::string message;  // "" none; otherwise the whole warning
  };
  // The last row shows that a custom ply without a link is passed over, not counted as a
  // difference: the upper ply's Y wins and nothing is logged. The rows with GLOBAL and CUSTOM come
  // in both orders because the warning names the plies, and their handlings, from the bottom up.
  const std::vector<Case> cases = {
      {"single computed fabric", {0}, {{COMPUTED, '-'}}, 'F', ""},
      {"single computed stack-up: its first fabric's material", {3}, {{COMPUTED, '-'}}, 'F', ""},
      {"three custom plies agree", {0, 1, 3}, {{CUSTOM, 'X'}, {CUSTOM, 'X'}, {CUSTOM, 'X'}}, 'X', ""},
      {"two custom plies differ", {0, 1}, {{CUSTOM, 'X'}, {CUSTOM, 'Y'}}, 'G',
       "differing cut off materials found in the Modeling Ply Materials @0 and @1.\nThe global cut off material is "
       "used."},
      {"global then custom", {0, 1}, {{GLOBAL, '-'}, {CUSTOM, 'X'}}, 'G',
       "differing cut off material handling options found in the Modeling Ply Materials @0 (GLOBAL) and @1 "
       "(CUSTOM).\nThe global cut off material is used."},
      {"custom then global", {0, 1}, {{CUSTOM, 'X'}, {GLOBAL, '-'}}, 'G',
       "differing cut off material handling options found in the Modeling Ply Materials @0 (CUSTOM) and @1 "
       "(GLOBAL).\nThe global cut off material is used."},
      {"computed in a two-ply element", {0, 1}, {{CUSTOM, 'X'}, {COMPUTED, '-'}}, 'G',
       "cut off material handling option COMPUTED in multi-layered element.\nChange the extrusion settings of the "
       "Solid Model SolidModel.1 or the cut off material handling option of @1.\nThe global cut off material is "
       "used."},
      {"all global", {0, 1}, {{GLOBAL, '-'}, {GLOBAL, '-'}}, 'G', ""},
      {"custom without link, then custom", {0, 1}, {{CUSTOM, '-'}, {CUSTOM, 'Y'}}, 'Y', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = make_degenerated(c.plies);
    auto& g = d.plate.graph;
    for (std::size_t k = 0; k < c.plies.size(); ++k)
      set_cut_off(d, d.ply_materials[k], c.settings[k].handling,
                  c.settings[k].custom == 'X' ? d.x : c.settings[k].custom == 'Y' ? d.y : csm::null_vertex);
    // The global material is linked in every row, also where X, Y or the fabric's material is
    // expected. A row with one of those results thereby proves that the global one was available
    // and not used.
    link(g, d.plate.solid_model, d.global, csm::edge_base::SOLID_MODEL_CUT_OFF_MATERIAL);
    put_in_set(d, "CutOffSet");
    // Created after the model is built, so the captured warnings come from the evaluation alone.
    CaptureSink sink;
    sm::detail::evaluate_material_of_homogeneous_elements(g, d.plate.solid_model);
    // Turns the row's letter into a vertex of this row's own graph. The letter F falls through to
    // the plate's material, which the first fabric is made of; for a stack-up the same material is
    // expected because its first fabric counts.
    const Vd expected = c.expected == 'X'   ? d.x
                        : c.expected == 'Y' ? d.y
                        : c.expected == 'G' ? d.global
                                            : d.plate.material;
    EXPECT_EQ(material_of(g, d.solver), expected);
    EXPECT_EQ(warnings(sink), expected_warnings(d, cut_header, c.message));
  }
}

// The drop-off counterpart of the test above, with CUSTOM and GLOBAL as the only handlings. The
// rows again cover agreement, two different links and both orders of a mixed pair.
TEST(DegeneratedMaterials, DropOffHandlingSequencesChooseAMaterialOrFallBackToTheGlobalOne) {
  using csm::drop_off_material::CUSTOM;
  using csm::drop_off_material::GLOBAL;
  struct Case {
    std::string what;
    std::vector<int> plies;
    std::vector<std::pair<csm::drop_off_material::drop_off_material_handling_type, char>> settings;
    char expected;
    std::string message;
  };
  // The last row uses only the second fabric, so the element has a single ply whose handling is
  // GLOBAL. The global material then applies without a warning, since there is nothing to disagree
  // with.
  const std::vector<Case> cases = {
      {"custom plies agree, one a stack-up", {0, 3}, {{CUSTOM, 'X'}, {CUSTOM, 'X'}}, 'X', ""},
      {"custom plies differ", {0, 1}, {{CUSTOM, 'X'}, {CUSTOM, 'Y'}}, 'G',
       "differing drop off materials found in the Modeling Ply Materials @0 and @1.\nThe global drop off material "
       "is used."},
      {"custom then global", {0, 1}, {{CUSTOM, 'X'}, {GLOBAL, '-'}}, 'G',
       "differing drop off material handling options found in the Modeling Ply Materials @0 (CUSTOM) and @1 "
       "(GLOBAL).\nThe global drop off material is used."},
      {"global then custom", {0, 1}, {{GLOBAL, '-'}, {CUSTOM, 'X'}}, 'G',
       "differing drop off material handling options found in the Modeling Ply Materials @0 (GLOBAL) and @1 "
       "(CUSTOM).\nThe global drop off material is used."},
      {"global", {1}, {{GLOBAL, '-'}}, 'G', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = make_degenerated(c.plies);
    auto& g = d.plate.graph;
    for (std::size_t k = 0; k < c.plies.size(); ++k)
      set_drop_off(d, d.ply_materials[k], c.settings[k].first,
                   c.settings[k].second == 'X' ? d.x : c.settings[k].second == 'Y' ? d.y : csm::null_vertex);
    // Uses the drop-off edge type; the cut-off global is a separate link and stays unset here.
    // Together with the DropOffSet below, this keeps the cut-off pass out of the result.
    link(g, d.plate.solid_model, d.global, csm::edge_base::SOLID_MODEL_DROP_OFF_MATERIAL);
    put_in_set(d, "DropOffSet");
    CaptureSink sink;
    sm::detail::evaluate_material_of_homogeneous_elements(g, d.plate.solid_model);
    EXPECT_EQ(material_of(g, d.solver), c.expected == 'X' ? d.x : c.expected == 'Y' ? d.y : d.global);
    EXPECT_EQ(warnings(sink), expected_warnings(d, drop_header, c.message));
  }
}

// The global material is looked up for its own sake only when a ply asks for it. Two blocks ask
// for it on a solid model without such a link and expect an error; the third takes a custom
// material and must get through without one.
TEST(DegeneratedMaterials, AMissingGlobalMaterialIsAnErrorOnlyWhereItIsNeeded) {
  {
    auto d = make_degenerated({0, 1});
    set_cut_off(d, d.plate.fabric, csm::cut_off_material::GLOBAL);
    set_cut_off(d, d.plate.second_fabric, csm::cut_off_material::GLOBAL);
    put_in_set(d, "CutOffSet");
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
                sm::detail::evaluate_material_of_homogeneous_elements(d.plate.graph, d.plate.solid_model);
              }),
              "material_of_cutoff_element: Solid Model SolidModel.1 has no global cut-off material.");
  }
  {
    // A single ply is enough to trigger the error here: GLOBAL is a demand for the global material
    // even when no other ply could disagree.
    auto d = make_degenerated({0});
    set_drop_off(d, d.plate.fabric, csm::drop_off_material::GLOBAL);
    put_in_set(d, "DropOffSet");
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
                sm::detail::evaluate_material_of_homogeneous_elements(d.plate.graph, d.plate.solid_model);
              }),
              "material_of_dropoff_element: Solid Model SolidModel.1 has no global drop off material.");
  }
  {
    // A single custom ply needs no global material.
    auto d = make_degenerated({0});
    set_cut_off(d, d.plate.fabric, csm::cut_off_material::CUSTOM, d.x);
    put_in_set(d, "CutOffSet");
    sm::detail::evaluate_material_of_homogeneous_elements(d.plate.graph, d.plate.solid_model);
    EXPECT_EQ(material_of(d.plate.graph, d.solver), d.x);
  }
}

// A lone custom ply without a link offers no candidate at all, and that does not make the global
// material step in. The solver element must keep what it had, and the warning has to say so,
// because the set would otherwise suggest a material had been assigned.
TEST(DegeneratedMaterials, NoMaterialChosenKeepsTheSolverElementsMaterialWithAWarning) {
  auto d = make_degenerated({0});
  auto& g = d.plate.graph;
  // Read before the evaluation, so the later comparison shows an unchanged link without assuming
  // which material the fixture assigned.
  const Vd before = material_of(g, d.solver);
  set_cut_off(d, d.plate.fabric, csm::cut_off_material::CUSTOM);  // no link
  put_in_set(d, "CutOffSet");
  CaptureSink sink;
  sm::detail::evaluate_material_of_homogeneous_elements(g, d.plate.solid_model);
  EXPECT_EQ(material_of(g, d.solver), before);
  // The warning carries the label of the layered solid in the set, not that of its solver element,
  // so the expected text is built from d.element.
  const std::string label = std::to_string(g[d.element].get_raw<csm::Element>()->label());
  EXPECT_EQ(warnings(sink), std::vector<std::string>{"evaluate_material_of_homogeneous_elements: No material found "
                                                     "for degenerated element " +
                                                     label + " of solid model SolidModel.1; its solver elements "
                                                             "keep their material."});
}

// Runs the evaluation twice on one model. With empty sets it must log just the four progress
// lines. With the element in both sets, the cut-off and drop-off conflicts concern the same ply
// material, and the later message replaces the earlier one.
TEST(DegeneratedMaterials, OnlyTheLastMessagePerPlyMaterialIsLoggedAfterTheDebugLines) {
  auto d = make_degenerated({0, 1});
  auto& g = d.plate.graph;
  auto* model = g[d.plate.solid_model].get_raw<sm::SolidModelBase>();
  {
    CaptureSink sink;
    sm::detail::evaluate_material_of_homogeneous_elements(g, d.plate.solid_model);
    EXPECT_EQ(sink.messages(),
              (std::vector<std::string>{"Evaluate materials of degenerated elements.", "  - Process cut-off elements.",
                                        "  - Process drop-off elements.",
                                        "- Finished evaluation of materials of degenerated elements."}));
  }
  // The same element in both sets: both messages name the second fabric.
  set_cut_off(d, d.plate.fabric, csm::cut_off_material::CUSTOM, d.x);
  set_cut_off(d, d.plate.second_fabric, csm::cut_off_material::CUSTOM, d.y);
  set_drop_off(d, d.plate.fabric, csm::drop_off_material::CUSTOM, d.x);
  set_drop_off(d, d.plate.second_fabric, csm::drop_off_material::CUSTOM, d.y);
  // The two globals differ on purpose: G for cut-off and X for drop-off. Both passes fall back to
  // their global material, so the final material tells which pass wrote last.
  link(g, d.plate.solid_model, d.global, csm::edge_base::SOLID_MODEL_CUT_OFF_MATERIAL);
  link(g, d.plate.solid_model, d.x, csm::edge_base::SOLID_MODEL_DROP_OFF_MATERIAL);
  model->add_element_to_element_set("CutOffSet", {d.element});
  model->add_element_to_element_set("DropOffSet", {d.element});
  CaptureSink sink;
  sm::detail::evaluate_material_of_homogeneous_elements(g, d.plate.solid_model);
  const auto logged = warnings(sink);
  // Two conflicts but one warning, because messages are kept per ply material and both belong to
  // the second fabric. The assertion stops the test before logged[0] would be read from an empty
  // list.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind(drop_header, 0), 0u) << logged[0];
  EXPECT_EQ(material_of(g, d.solver), d.x);  // the drop-off pass came last
}

// Checks the refusals of the low-level functions, called directly, and then a failure in the
// middle of an evaluation. The second part shows that elements handled before the failure keep
// their newly assigned material: nothing is rolled back.
TEST(DegeneratedMaterials, BadVerticesAndASubLaminateAreRefused) {
  auto d = make_degenerated({0});
  auto& g = d.plate.graph;
  sm::material_messages messages;
  // Stands for "no global material found", the form in which the two functions take the result of
  // the global look-up. It is never reached here, because the vertex check fails first.
  const std::pair<bool, Vd> none{false, csm::null_vertex};
  // The vertex passed is a shell element of the plate. It is an element, but not a layered solid,
  // so the type check must tell the two kinds apart.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
              sm::material_of_cutoff_element(std::as_const(g), d.plate.elements[0], none, "S", messages);
            }),
            "Assertion 'graph_[solid_element_vd_].template is<tamrel::csm::LayeredNumIntElement>()' failed. "
            "material_of_cutoff_element: Vertex provided is not a LayeredNumIntElement.");
  // Unlike the cut-off text, this one ends with the entity type as a number, so the expectation
  // takes it from the vertex instead of writing it out.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
              sm::material_of_dropoff_element(std::as_const(g), d.plate.elements[0], none, "S", messages);
            }),
            "Assertion 'graph_[solid_element_vd_].template is<tamrel::csm::LayeredNumIntElement>()' failed. "
            "material_of_dropoff_element: Vertex provided is not a LayeredNumIntElement. Type: " +
                std::to_string(static_cast<int>(g[d.plate.elements[0]].type())));
  // Both look-ups fail with the same text apart from their own name, so the table pairs each call
  // with the name to insert. The vertex passed is a solid element, not a solid model.
  for (const auto& [call, name] :
       std::vector<std::pair<std::function<void()>, std::string>>{
           {[&] { sm::get_global_cut_off_material_vd(std::as_const(g), d.element); },
            "get_global_cut_off_material_vd"},
           {[&] { sm::get_global_drop_off_material_vd(std::as_const(g), d.element); },
            "get_global_drop_off_material_vd"}})
    EXPECT_EQ(thrown_text<orvo::assertion_error>(call), "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. "
                                                        "solid_model " +
                                                            name + ": Vertex is not of type SolidModel.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { sm::detail::evaluate_material_of_homogeneous_elements(g, d.element); }),
            "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. solid_model "
            "evaluate_material_of_homogeneous_elements: Vertex is not of type SolidModel.");
  // The vertex passed is a plain material. Handlings exist on fabrics and stack-ups only, and this
  // is the same kind of refusal that stops the sub-laminate case below.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::ply_sequence_material::get_drop_off_material_handling(std::as_const(g), d.global); }),
            "get_drop_off_material_handling: Vertex must be a Fabric or Stackup");

  // A production ply made of a sub-laminate: the element before it keeps its material.
  kest::fixtures::PlateOptions options;
  // Two cells give two solids: the first keeps its fabric ply with a custom material, the second
  // is moved to a sub-laminate ply. One evaluation can then both succeed and fail.
  options.nx = 2;
  options.ny = 1;
  options.second_fabric = true;
  options.sublaminate = true;
  options.plies = {{.fabric = 0}};
  options.solid = kest::fixtures::SolidLayout{.decompose = true};
  auto p = kest::fixtures::make_plate(options);
  auto& pg = p.graph;
  const Vd x = add_material(pg, "X");
  pg[p.fabric].get_raw<csm::Fabric>()->cut_off_material_handling(csm::cut_off_material::CUSTOM);
  link(pg, p.fabric, x, csm::edge_base::FABRIC_CUT_OFF_MATERIAL);
  // A second production ply of the sub-laminate under the second cell's solid.
  const Vd pp = orvo::graph::add_vertex(pg, boost::make_shared<csm::ProductionPly>("PP.sub"), true);
  const Vd ap = orvo::graph::add_vertex(pg, boost::make_shared<csm::AnalysisPly>("AP.sub"), true);
  link(pg, pp, ap, csm::edge_base::PRODUCTION_PLY_ANALYSIS_PLY);
  link(pg, pp, p.sublaminate, csm::edge_base::PRODUCTION_PLY_MATERIAL);
  const Vd first = p.solid(0, 0, 0), second = p.solid(1, 0, 0);
  // Takes the fabric ply away from the second solid so that the sub-laminate ply is its only one.
  // With the fabric ply still linked, the custom X would be a candidate for this solid as well.
  boost::remove_edge(second, p.analysis_plies[0], pg);
  orvo::graph::add_edge(pg, second, ap, new csm::ElemWisePlyProperty(0.0, 0.0, 0.0, 0.2, 1.0, true, 0), false, false);
  pg[p.solid_model].get_raw<sm::SolidModelBase>()->add_element_to_element_set("CutOffSet", {first, second});
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { sm::detail::evaluate_material_of_homogeneous_elements(pg, p.solid_model); }),
            "get_cut_off_material_handling: Vertex must be a Fabric or Stackup");
  // The solver element of the first solid already has X although the call threw, so the material
  // is written element by element and not collected until the end.
  EXPECT_EQ(material_of(pg, p.solver_element(0, 0, 0)), x);
}

// ---------------------------------------------------------------------------
// Numbering

std::uint32_t label(const ModelGraph& g, Vd vd) {
  // Nodes and elements store their labels in different classes, so the vertex type picks the cast.
  // Everything that is not a node is read as an element; callers must pass one of the two.
  if (g[vd].type() == csm::entity_base::NODE) return g[vd].get_raw<csm::Node>()->label();
  return g[vd].get_raw<csm::Element>()->label();
}

// The order of the returned nodes matters: new node numbers are handed out in it, and the
// numbering tests compare against it position by position.
std::vector<Vd> nodes_in_order(const ModelGraph& g, Vd el) {
  std::vector<Vd> out;
  csm::element::adjacent_nodes(g, el, out);
  return out;
}

// Sets the largest labels of the loaded mesh, which live in the graph's own record and not in the
// solid model. Default numbering starts one above them, so 1000 and 2000 give first labels 1001
// and 2001.
void set_loaded_maxima(ModelGraph& g, std::uint32_t elements, std::uint32_t nodes) {
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);
  record.loaded_max_element_label = elements;
  record.loaded_max_node_label = nodes;
}

/// A 2 x 1 plate of two plies with one solver element per solid.
kest::fixtures::Plate numbered_plate() {
  // Two cells times two plies make four layered solids, and each has one solver element, so eight
  // element numbers are needed. The tests on number limits count on this eight.
  kest::fixtures::PlateOptions options;
  options.nx = 2;
  options.ny = 1;
  options.plies = {{.fabric = 0}, {.fabric = 0}};
  options.solid = kest::fixtures::SolidLayout{.decompose = true};
  return kest::fixtures::make_plate(options);
}

sm::SolidModelBase* model(ModelGraph& g, Vd vd) { return g[vd].get_raw<sm::SolidModelBase>(); }

// Checks the default start indices and the order behind them. Layered solids sort by ply first and
// by the label of their shell second; the solver elements follow as a block in the order of their
// parents.
TEST(SolidModelNumbering, DefaultsStartAfterTheLoadedMeshPlyByPlyThenSolverElementsByParent) {
  auto p = numbered_plate();
  auto& g = p.graph;
  set_loaded_maxima(g, 1000, 2000);
  // Shell numbers reversed against the cells: within a ply the second
  // cell's solid comes first, but ply 0 still precedes ply 1.
  g[p.element(0, 0)].get_raw<csm::Element>()->label(50);
  g[p.element(1, 0)].get_raw<csm::Element>()->label(5);
  sm::detail::update_numbering(g, p.solid_model);
  auto* m = model(g, p.solid_model);
  EXPECT_EQ(m->element_index(), 1001u);
  EXPECT_EQ(m->node_index(), 2001u);
  EXPECT_EQ(m->material_index(), 1u);
  EXPECT_EQ(m->section_index(), 1u);
  EXPECT_EQ(m->coordinate_system_index(), 11u);
  // Cell 1 comes first within each ply since its shell has label 5 against 50. The layered solids
  // thus get 1001 to 1004 in this order and their solver elements 1005 to 1008.
  const std::vector<Vd> layered = {p.solid(1, 0, 0), p.solid(0, 0, 0), p.solid(1, 0, 1), p.solid(0, 0, 1)};
  const std::vector<Vd> solvers = {p.solver_element(1, 0, 0), p.solver_element(0, 0, 0), p.solver_element(1, 0, 1),
                                   p.solver_element(0, 0, 1)};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(label(g, layered[i]), 1001 + i) << i;
    EXPECT_EQ(label(g, solvers[i]), 1005 + i) << i;
  }
  // Nodes at their first element in that order; shared ones keep it.
  const auto first = nodes_in_order(g, layered[0]);
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(label(g, first[i]), 2001 + i) << i;
  // Counts only nodes the first solid did not number already. If a solid has eight nodes and
  // shares four with its neighbour, the first takes 2001 to 2008 and the second adds 2009 to 2012.
  std::uint32_t next = 2001 + static_cast<std::uint32_t>(first.size());
  for (const Vd node : nodes_in_order(g, layered[1])) {
    if (std::find(first.begin(), first.end(), node) != first.end())
      EXPECT_LT(label(g, node), 2001 + first.size());
    else
      EXPECT_EQ(label(g, node), next++);
  }
}

/// A solid over two plies, the later one first among its edges: its key is
/// the ply first in stacking order (the least key), unless an element link
/// keeps the plies in edge order.
TEST(SolidModelNumbering, ASolidOfSeveralPliesSortsByItsFirstPlyInStackingOrder) {
  struct Case {
    const char* name;
    bool element_link;
    // Written as the expected result, not as the input: entry i is the solid that must end up with
    // label 1001 + i.
    std::vector<std::array<std::size_t, 2>> order;  ///< (cell, ply) of the solids by new label
  };
  // In the first row the solid (1, 1) counts as ply 0, so it sorts among that ply's solids behind
  // cell 0, whose shell label is 5 against 50. In the second row the link keeps its own ply 1 in
  // front, and it ends up last.
  const std::vector<Case> cases = {
      {"plies by key", false, {{0, 0}, {1, 1}, {1, 0}, {0, 1}}},
      {"element link", true, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = numbered_plate();
    auto& g = p.graph;
    set_loaded_maxima(g, 1000, 2000);
    g[p.element(0, 0)].get_raw<csm::Element>()->label(5);
    g[p.element(1, 0)].get_raw<csm::Element>()->label(50);
    // Solids (1, 1) and (1, 0) share both ply key and shell in the first row. Their current labels
    // 1 and 2 make the expected order between them definite.
    g[p.solid(1, 0, 1)].get_raw<csm::Element>()->label(1);
    g[p.solid(1, 0, 0)].get_raw<csm::Element>()->label(2);
    // Added last, so ply 0 stands behind ply 1 among the solid's edges. Taking simply the first
    // edge would give ply 1, which is what the row with the element link expects.
    boost::add_edge(p.solid(1, 0, 1), p.analysis_plies[0], g);
    if (c.element_link)
      orvo::graph::add_edge(g, p.solid(1, 0, 1), p.solid(0, 0, 1), csm::edge_base::ELEMENT_LINK_130, false, false);
    sm::detail::update_numbering(g, p.solid_model);
    for (std::size_t i = 0; i < c.order.size(); ++i)
      EXPECT_EQ(label(g, p.solid(c.order[i][0], 0, c.order[i][1])), 1001 + i) << i;
  }
}

/// A solid model meeting its solids' plies out of order, with more plies
/// than the ply-key look-up keeps at hand and current labels against the
/// ply order: the solids number by ply key all the same.
TEST(SolidModelNumbering, PliesMetOutOfOrderStillNumberByKey) {
  // One cell with 70 plies gives 70 solids over the same shell, so the shell label cannot decide
  // anything and the ply key has to.
  constexpr std::size_t plies = 70;
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = 1;
  options.plies.assign(plies, kest::fixtures::PlyLayout{});
  options.solid = kest::fixtures::SolidLayout{};
  auto p = kest::fixtures::make_plate(options);
  auto& g = p.graph;
  set_loaded_maxima(g, 1000, 2000);
  for (std::size_t k = 0; k < plies; ++k) {
    // Gives the solids falling labels, 70 for ply 0 down to 1 for ply 69. Sorting by the current
    // label would turn the expected order upside down.
    g[p.solid(0, 0, k)].get_raw<csm::Element>()->label(static_cast<std::uint32_t>(plies - k));
    boost::remove_edge(p.solid_model, p.solid(0, 0, k), g);
  }
  // The solids were unlinked above so that they can be linked again in a scattered order: 0, 37,
  // 4, 41 and so on. As 37 and 70 have no common factor, k * 37 % 70 meets each ply exactly once.
  for (std::size_t k = 0; k < plies; ++k) boost::add_edge(p.solid_model, p.solid(0, 0, k * 37 % plies), g);
  sm::detail::update_numbering(g, p.solid_model);
  // The result follows the plies alone, 1001 for ply 0 up to 1070 for ply 69, whatever the link
  // order or earlier labels were.
  for (std::size_t k = 0; k < plies; ++k) EXPECT_EQ(label(g, p.solid(0, 0, k)), 1001 + k) << k;
}

/// The plate's solid model keeps the first cell's solids (A); a later
/// solid model (B) takes the second cell's.
struct TwoModels {
  explicit TwoModels(kest::fixtures::Plate plate) : p(std::move(plate)) {}
  kest::fixtures::Plate p;
  Vd a = csm::null_vertex, b = csm::null_vertex;
  std::vector<Vd> b_elements;  ///< B's solids and solver elements
};

TwoModels two_models() {
  TwoModels t(numbered_plate());
  auto& g = t.p.graph;
  t.a = t.p.solid_model;
  // Added to the graph after the plate's own model, which makes B the later of the two. The
  // numbering tests rest on this order and not on the names.
  t.b = orvo::graph::add_vertex(g, boost::make_shared<sm::SolidModel>("B"), true);
  // Moves the second cell's solids from A to B, one per ply, so each model owns two. Every solid
  // has to leave A before it joins B, or both would number it. The solver elements are not
  // relinked, only noted for the checks.
  for (std::size_t k = 0; k < 2; ++k) {
    const Vd solid = t.p.solid(1, 0, k);
    boost::remove_edge(t.a, solid, g);
    boost::add_edge(t.b, solid, g);
    t.b_elements.push_back(solid);
    t.b_elements.push_back(t.p.solver_element(1, 0, k));
  }
  set_loaded_maxima(g, 1000, 2000);
  return t;
}

// The dependency goes one way: a model starts above the earlier ones and pays no heed to later
// ones. B is therefore numbered first, and A must still begin at 1001 and 2001 as if B were not
// there.
TEST(SolidModelNumbering, ALaterSolidModelStartsAboveTheEarlierOnesWhichIgnoreIt) {
  auto t = two_models();
  auto& g = t.p.graph;
  sm::detail::update_numbering(g, t.b);  // B first: A must not see it
  sm::detail::update_numbering(g, t.a);
  EXPECT_EQ(model(g, t.a)->element_index(), 1001u);
  EXPECT_EQ(model(g, t.a)->node_index(), 2001u);
  sm::detail::update_numbering(g, t.b);
  auto* b = model(g, t.b);
  // A: 2 layered + 2 solver elements, 12 nodes; 4 sections each.
  EXPECT_EQ(b->element_index(), 1005u);
  // A's two stacked solids use nodes 2001 to 2012, so B starts at 2013, just as its elements start
  // at 1005 behind A's four.
  EXPECT_EQ(b->node_index(), 2013u);
  EXPECT_EQ(b->material_index(), 2u);  // one material in the model
  // A starts its sections at 1 and its coordinate systems at 11 and takes two numbers of each,
  // which leaves 3 and 13 for B.
  EXPECT_EQ(b->section_index(), 3u);
  EXPECT_EQ(b->coordinate_system_index(), 13u);
}

// A start index set by hand is checked against the numbers of earlier models, elements first and
// nodes second. The saved node labels show that a refused element range leaves the nodes as they
// were. A free range above everything passes without a warning, gaps included.
TEST(SolidModelNumbering, AHandSetStartInsideAnEarlierRangeFailsBeforeAnyNodeIsTouched) {
  auto t = two_models();
  auto& g = t.p.graph;
  sm::detail::update_numbering(g, t.a);
  std::map<Vd, std::uint32_t> node_labels;
  for (const Vd el : t.b_elements)
    for (const Vd node : nodes_in_order(g, el)) node_labels[node] = label(g, node);
  auto* b = model(g, t.b);
  // The default has to be switched off, otherwise the index is worked out anew at the next update.
  // 1002 lies inside A's 1001 to 1004, and the message names 1004 as the last number taken.
  b->use_default_element_index(false);
  b->element_index(1002);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::detail::update_numbering(g, t.b); }),
            "Solid Model B: Overlapping element number. This might lead to problems in Post-Processing! To avoid "
            "conflicts choose a start-index larger then 1004.");
  for (const auto& [node, before] : node_labels) EXPECT_EQ(label(g, node), before);

  // Nodes: the same check over the node numbers.
  b->element_index(5000);
  b->use_default_node_index(false);
  b->node_index(2012);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::detail::update_numbering(g, t.b); }),
            "Solid Model B: Overlapping node number. This might lead to problems in Post-Processing! To avoid "
            "conflicts choose a start-index larger then 2012.");

  // A gap above everything in use: no message at all.
  b->node_index(3000);
  CaptureSink sink;
  sm::detail::update_numbering(g, t.b);
  EXPECT_EQ(warnings(sink), std::vector<std::string>{});
  // The first entry is B's solid in ply 0, the first in numbering order, so it receives the start
  // index itself.
  EXPECT_EQ(label(g, t.b_elements[0]), 5000u);
}

// Material, section and coordinate system numbers are treated more mildly than element and node
// numbers: a conflict is logged and the update goes through. All three conflicts are set up
// together to check that each gets its own warning, in a fixed order.
TEST(SolidModelNumbering, EveryEarlierSolidModelReservesAllMaterialsAndConflictsAreOnlyWarned) {
  auto t = two_models();
  auto& g = t.p.graph;
  add_material(g, "M2");
  add_material(g, "M3");  // three materials in the model
  sm::detail::update_numbering(g, t.a);
  sm::detail::update_numbering(g, t.b);
  auto* b = model(g, t.b);
  // A reserves a number for each material in the graph, whether its solids use it or not. With the
  // plate's material, M2 and M3 that is 1 to 3, so B starts at 4.
  EXPECT_EQ(b->material_index(), 4u);
  b->use_default_material_index(false);
  // 3 is the last material number reserved by A, and section 2 below is the last one A takes. The
  // coordinate system start 10 is below A's 11 and 12, yet it is reported as well.
  b->material_index(3);
  b->use_default_section_index(false);
  b->section_index(2);
  b->use_default_coordinate_system_index(false);
  b->coordinate_system_index(10);
  CaptureSink sink;
  sm::detail::update_numbering(g, t.b);
  EXPECT_EQ(warnings(sink),
            (std::vector<std::string>{
                "Solid Model B: Conflicting material numbers. This might lead to incorrect material definitions with "
                "solid model assemblies! To avoid conflicts choose a start-index larger then 3",
                "Solid Model B: Potentially conflicting section numbers. This might lead to incorrect section "
                "definitions with solid model assemblies! To avoid conflicts choose a start-index larger then 2",
                "Solid Model B: Potentially conflicting coordinate system numbers. This might lead to incorrect "
                "section definitions with solid model assemblies! To avoid conflicts choose a start-index larger "
                "then 12"}));
  // The hand-set index survives the update; the warning does not replace it with a free one.
  EXPECT_EQ(b->material_index(), 3u);
}

// Labels are 32-bit, so a range that runs past 4294967295 must be refused instead of wrapping
// round. Elements and nodes are checked separately, each before the first label of that kind is
// written.
TEST(SolidModelNumbering, NumbersBeyondThirtyTwoBitsAreRefusedBeforeAnyLabelOfThatKindIsWritten) {
  {
    auto p = numbered_plate();
    auto& g = p.graph;
    // The first free label is 4294967291, which leaves five numbers up to the limit for eight
    // elements.
    set_loaded_maxima(g, 4294967290u, 10);  // 8 elements do not fit
    const std::uint32_t before = label(g, p.solid(0, 0, 0));
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::detail::update_numbering(g, p.solid_model); }),
              "Solid Model SolidModel.1: Element numbers exceed 4294967295.");
    EXPECT_EQ(label(g, p.solid(0, 0, 0)), before);
  }
  {
    auto p = numbered_plate();
    auto& g = p.graph;
    // Elements now run from 4294967288 to 4294967295 and just fit, so the failure moves on to the
    // nodes, which have only five numbers left.
    set_loaded_maxima(g, 4294967287u, 4294967290u);  // 8 elements fit exactly
    const Vd node = nodes_in_order(g, p.solid(0, 0, 0))[0];
    const std::uint32_t before = label(g, node);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::detail::update_numbering(g, p.solid_model); }),
              "Solid Model SolidModel.1: Node numbers exceed 4294967295.");
    EXPECT_EQ(label(g, node), before);
    // The elements were numbered before the node check failed, and they keep their new labels. The
    // last solver element holds the largest possible one, which shows that the limit itself is
    // allowed.
    EXPECT_EQ(label(g, p.solver_element(1, 0, 1)), 4294967295u);
  }
}

TEST(SolidModelNumbering, OnlySolidModelsAreNumbered) {
  auto p = numbered_plate();
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { sm::detail::update_numbering(p.graph, p.element_set); }),
            "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. solid_model update_numbering: Vertex "
            "provided is not a solid model");
}

// Compares the interval container with a plain ordered set over random ranges. The generator has a
// fixed seed, so a failure repeats exactly.
TEST(NumberIntervals, AgreeWithAnOrderedSetOfTheSameNumbers) {
  std::uint64_t seed = 12345;
  const auto next = [&](std::uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the high bits of the state, because the low bits of such a generator repeat after
    // short periods.
    return (seed >> 33) % bound;
  };
  for (int round = 0; round < 20; ++round) {
    sm::NumberIntervals intervals;
    std::set<std::uint64_t> reference;
    for (int i = 0; i < 30; ++i) {
      const std::uint64_t first = next(200);
      // About a quarter of the ranges are 0 to 11 long, the others hold one number or none. The
      // mix yields empty ranges, neighbours, duplicates and overlaps, all of which must merge
      // correctly.
      const std::uint64_t length = next(4) == 0 ? next(12) : (next(2) ? 1 : 0);
      // The end is exclusive: first 10 with length 3 adds 10, 11 and 12, and length 0 adds
      // nothing. The loop below fills the reference set by the same rule.
      intervals.add_range(first, first + length);
      for (std::uint64_t n = first; n < first + length; ++n) reference.insert(n);
    }
    // Ranges are all added before sealing, and every query comes after it.
    intervals.seal();
    ASSERT_EQ(intervals.empty(), reference.empty());
    if (!reference.empty()) EXPECT_EQ(intervals.largest(), *reference.rbegin());
    // The largest number possible is 199 + 11 - 1 = 209, so values of a up to 214 also ask beyond
    // the end. Here both ends count: overlaps(a, b) must be true if the smallest number not below
    // a is at most b.
    for (std::uint64_t a = 0; a < 215; ++a)
      for (std::uint64_t b = a; b < a + 6; ++b) {
        const auto it = reference.lower_bound(a);
        EXPECT_EQ(intervals.overlaps(a, b), it != reference.end() && *it <= b) << a << " " << b;
      }
    // The sealed intervals must be sorted and must not touch or overlap, so the end of one is
    // strictly below the start of the next.
    for (std::size_t i = 1; i < intervals.intervals().size(); ++i)
      EXPECT_LT(intervals.intervals()[i - 1].second, intervals.intervals()[i].first);
  }
}

// ---------------------------------------------------------------------------
// Definition checksum

namespace ck = tamrel::csm::solid_model::checksum;

/// A file that exists while the object lives.
struct TempFile {
  // The object's address is part of the name, so files that exist at the same time do not collide.
  // An object must not be copied: the first copy destroyed would delete the file under the other.
  std::string path;
  explicit TempFile(const std::string& content, const std::string& name = "cad") {
    path = ::testing::TempDir() + "solid_model_definition_" + name + "_" +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".stp";
    // The stream is a temporary and closes at the end of the statement, so the content is on disk
    // before the constructor returns. Binary mode keeps the bytes as given on every platform.
    std::ofstream(path, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

/// The bytes the checksum feeds, packed by hand.
struct Bytes {
  std::string data;
  // Appends the characters without length or terminator, so two texts in a row leave no trace of
  // where one ends. The expected stream has to follow the same rule.
  void text(const std::string& t) { data += t; }
  // Low byte first regardless of the machine: 0x01020304 becomes 04 03 02 01.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data += static_cast<char>(v >> (8 * i));
  }
  void flag(bool v) { data += static_cast<char>(v ? 1 : 0); }
  // Copies the bit pattern instead of converting the value, then writes it low byte first. Two
  // doubles give the same bytes only if their bits are equal, so 0.0 and -0.0 differ.
  void real(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) data += static_cast<char>(bits >> (8 * i));
  }
  // Uses zlib's CRC-32 from its usual start value, so the test checks the checksum against an
  // independent implementation.
  std::uint32_t crc() const {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  }
};

// Rebuilds by hand every byte the checksum takes in for the smallest model, so the order of the
// blocks below is part of the expectation. Adding, dropping or moving a property in the checksum
// changes the value and breaks this test.
TEST(SolidModelChecksum, AMinimalModelFeedsTheDocumentedByteStream) {
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = 1;
  options.derived_plies = true;
  options.solid_model = true;
  auto p = kest::fixtures::make_plate(options);
  auto& g = p.graph;
  // The checksum demands up-to-date shell elements and asserts otherwise, so they are collected
  // before it is computed.
  sm::base::update_shell_elements(g, p.solid_model);
  const auto* m = g[p.solid_model].get_raw<sm::SolidModel>();
  Bytes b;
  for (const std::int32_t v : {std::int32_t(m->extrusion()), std::int32_t(m->drop_off()), std::int32_t(m->offset())})
    b.u32(static_cast<std::uint32_t>(v));
  for (const std::uint32_t v : {m->element_index(), m->node_index(), m->section_index(), m->material_index(),
                                m->coordinate_system_index()})
    b.u32(v);
  for (const bool v : {m->use_default_element_index(), m->use_default_node_index(), m->use_default_section_index(),
                       m->use_default_material_index(), m->use_default_coordinate_system_index()})
    b.flag(v);
  b.real(m->max_thickness());
  for (const bool v : {m->connect_butt_joined_plies(), m->write_degenerated_elements(), m->use_solsh_elements(),
                       m->use_solid_model_prefix(), m->drop_hanging_nodes(), m->delete_bad_elements()})
    b.flag(v);
  b.real(m->warping_limit());
  for (const bool v : {m->disable_dropoffs_on_top(), m->disable_dropoffs_on_bottom(), m->transfer_all_sets()})
    b.flag(v);
  // Every set is transferred by default: the plate's element set and its shell.
  ASSERT_TRUE(m->transfer_all_sets());
  b.text(g[p.element_set].get_raw<csm::ElementSet>()->id());
  b.u32(g[p.elements[0]].get_raw<csm::Element>()->label());
  // Both markers are in the stream although no global material follows either of them here. They
  // keep a material linked as drop-off distinct from the same one linked as cut-off.
  b.text("DROPOFFMATERIAL");
  b.text("CUTOFFMATERIAL");
  const auto* shell = g[p.elements[0]].get_raw<csm::Element>();
  b.u32(shell->cell_type());
  b.u32(shell->label());
  // Only edges to analysis plies count, in edge order, and the values come from the edge's own ply
  // property, not from the ply. The shell's other edges are skipped.
  for (auto [it, end] = out_edges(p.elements[0], g); it != end; ++it)
    if (g[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY) {
      const auto* ply = g[*it].get_raw<csm::ElemWisePlyProperty>();
      b.real(ply->thickness());
      b.real(ply->angle());
      b.real(ply->angle_2_draping_correction());
      b.flag(ply->orientation());
    }
  const auto* fabric = g[p.fabric].get_raw<csm::Fabric>();
  // Drop-off comes before cut-off, as with the two markers above.
  b.u32(static_cast<std::uint32_t>(fabric->drop_off_material_handling()));
  b.u32(static_cast<std::uint32_t>(fabric->cut_off_material_handling()));
  EXPECT_EQ(ck::solid_model_definition(std::as_const(g), p.solid_model, false), b.crc());
}

// Feeding a block through zlib must leave the CRC object in the same state as feeding it byte by
// byte. The prefix makes sure the block starts from a state already in use, and the suffix shows
// that later bytes continue correctly from it.
TEST(SolidModelChecksum, TheZlibBlockPathContinuesTheByteWiseCrc) {
  std::string block(200000, '\0');
  std::uint64_t seed = 7;
  for (auto& c : block) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(seed >> 56);
  }
  // Covers an empty block, a single byte, a size just over 4096 and a large block; each size
  // begins with fresh CRC objects.
  for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4097), block.size()}) {
    ck::crc_type bytewise, blockwise;
    bytewise.process_bytes("prefix", 6);
    blockwise.process_bytes("prefix", 6);
    bytewise.process_bytes(block.data(), size);
    ck::detail::feed_block(blockwise, block.data(), size);
    EXPECT_EQ(blockwise.checksum(), bytewise.checksum()) << size;
    bytewise.process_bytes("suffix", 6);
    blockwise.process_bytes("suffix", 6);
    EXPECT_EQ(blockwise.checksum(), bytewise.checksum()) << size;
  }
}

/// A 2 x 1 solid plate with a transferred element set (cell 0), a set
/// with drop-offs disabled on the bottom (113, cell 0) and one on the top
/// (114, cell 1), a second, unused fabric, an extrusion guide with an edge
/// set and a CAD geometry on a temporary file.
struct ChecksumModel {
  explicit ChecksumModel(kest::fixtures::Plate plate) : p(std::move(plate)) {}
  kest::fixtures::Plate p;
  // Holds 5003 bytes. Being a member, the file lives exactly as long as the model whose CAD
  // geometry points to its path, which is one reason the model is handed around by pointer.
  TempFile cad_file{std::string(5000, 'c') + "END"};
  Vd guide = csm::null_vertex, cad = csm::null_vertex, edge_set = csm::null_vertex;
  std::uint32_t value() const { return ck::solid_model_definition(p.graph, p.solid_model, false); }
};

// Builds the common starting point of the checksum tests. The order of set_links fixes the indices
// used later: linked_sets[0] is the transferred set, [1] the one for the bottom and [2] the one
// for the top.
std::unique_ptr<ChecksumModel> checksum_model() {
  kest::fixtures::PlateOptions options;
  options.nx = 2;
  options.ny = 1;
  options.second_fabric = true;
  options.plies = {{.fabric = 0}};
  options.solid = kest::fixtures::SolidLayout{
      .set_links = {{csm::edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET, {0}}, {csm::edge_base::SOLID_MODEL_DROP_OFF_DELETION, {0}},
                    {csm::edge_base::SOLID_MODEL_DROP_OFF_DELETION_TOP, {1}}}};
  auto c = std::make_unique<ChecksumModel>(kest::fixtures::make_plate(options));
  auto& g = c->p.graph;
  // Only the linked sets count, so that the sets over 113 and 114 do not.
  g[c->p.solid_model].get_raw<sm::SolidModel>()->transfer_all_sets(false);
  auto guide = boost::make_shared<sm::ExtrusionGuide>("Guide", orvo::linalg::Vector3(0.0, 0.0, 1.0));
  // Starts inactive, so the cases can show what an inactive guide adds to the checksum and what it
  // does not.
  guide->active(false);
  c->guide = orvo::graph::add_vertex(g, guide, true);
  boost::add_edge(c->p.solid_model, c->guide, g);
  c->edge_set = orvo::graph::add_vertex(g, boost::make_shared<csm::EdgeSet>("GuideEdges"), true);
  boost::add_edge(c->guide, c->edge_set, g);
  boost::add_edge(c->edge_set, c->p.nodes[0], g);
  auto cad = boost::make_shared<csm::CADGeometry>("CAD");
  cad->internal_path(c->cad_file.path);
  // The CAD geometry is in the graph but not linked to the guide. Cases that need its file in the
  // checksum add that edge themselves.
  c->cad = orvo::graph::add_vertex(g, cad, true);
  return c;
}

// Each row changes one thing and states whether the checksum must react. Rows with false matter as
// much as those with true: a value that reacts to irrelevant settings would mark an unchanged
// definition as changed.
TEST(SolidModelChecksum, ChangesOfTheDefinitionChangeTheValueAndOthersKeepIt) {
  struct Case {
    std::string what;
    std::function<void(ChecksumModel&)> setup;  // before the first value
    std::function<void(ChecksumModel&)> change;
    bool changes;
  };
  using C = ChecksumModel;
  // Both steps are needed: a linked CAD geometry counts only through an active guide.
  const auto activate_with_cad = [](C& c) {
    c.p.graph[c.guide].get_raw<sm::ExtrusionGuide>()->active(true);
    boost::add_edge(c.guide, c.cad, c.p.graph);
  };
  // The rows on direction belong together: it counts for an active guide without geometry, but not
  // while the guide is inactive or has a CAD geometry. In the same way a precision value is
  // ignored as long as the default precision is in use, while switching the default off changes
  // the value.
  const std::vector<Case> cases = {
      {"warping limit", {}, [](C& c) { c.p.graph[c.p.solid_model].get_raw<sm::SolidModel>()->warping_limit(0.5); },
       true},
      {"renamed transferred set", {},
       [](C& c) { c.p.graph[c.p.linked_sets[0]].get_raw<csm::ElementSet>()->id("Renamed"); }, true},
      {"global cut-off material linked", {},
       [](C& c) { link(c.p.graph, c.p.solid_model, c.p.material, csm::edge_base::SOLID_MODEL_CUT_OFF_MATERIAL); },
       true},
      {"unused fabric's handling", {},
       [](C& c) {
         c.p.graph[c.p.second_fabric].get_raw<csm::Fabric>()->cut_off_material_handling(csm::cut_off_material::GLOBAL);
       },
       true},
      {"inactive guide made active", {},
       [](C& c) { c.p.graph[c.guide].get_raw<sm::ExtrusionGuide>()->active(true); }, true},
      {"inactive guide's direction", {},
       [](C& c) {
         c.p.graph[c.guide].get_raw<sm::ExtrusionGuide>()->direction(orvo::linalg::Vector3(1.0, 0.0, 0.0));
       },
       false},
      {"active guide's direction without geometry",
       [](C& c) { c.p.graph[c.guide].get_raw<sm::ExtrusionGuide>()->active(true); },
       [](C& c) {
         c.p.graph[c.guide].get_raw<sm::ExtrusionGuide>()->direction(orvo::linalg::Vector3(1.0, 0.0, 0.0));
       },
       true},
      {"guide's direction with a CAD geometry", activate_with_cad,
       [](C& c) {
         c.p.graph[c.guide].get_raw<sm::ExtrusionGuide>()->direction(orvo::linalg::Vector3(1.0, 0.0, 0.0));
       },
       false},
      {"precision under default precision", activate_with_cad,
       [](C& c) { c.p.graph[c.cad].get_raw<csm::CADGeometry>()->precision(0.5); }, false},
      {"precision of its own", activate_with_cad,
       [](C& c) {
         auto* cad = c.p.graph[c.cad].get_raw<csm::CADGeometry>();
         cad->use_default_precision(false);
       },
       true},
      {"CAD file content", activate_with_cad, [](C& c) { std::ofstream(c.cad_file.path, std::ios::app) << "x"; },
       true},
      {"edge set's nodes", [](C& c) { c.p.graph[c.guide].get_raw<sm::ExtrusionGuide>()->active(true); },
       [](C& c) { boost::add_edge(c.edge_set, c.p.nodes[1], c.p.graph); }, true},
      {"a 114 set's shells", {}, [](C& c) { boost::add_edge(c.p.linked_sets[2], c.p.elements[0], c.p.graph); },
       false},
      {"a 113 set's shells", {}, [](C& c) { boost::add_edge(c.p.linked_sets[1], c.p.elements[1], c.p.graph); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new model per row keeps the changes apart. Its temporary path may differ from row to row,
    // which does no harm because values are compared within one model only.
    auto model = checksum_model();
    if (c.setup) c.setup(*model);
    const std::uint32_t before = model->value();
    // Computing twice without a change must give the same value; otherwise the comparisons below
    // would prove nothing.
    EXPECT_EQ(model->value(), before);
    c.change(*model);
    if (c.changes)
      EXPECT_NE(model->value(), before);
    else
      EXPECT_EQ(model->value(), before);
  }
}

// Without the flag there is a heading and a closing line; with it, eight section lines stand
// between them, ten in all. The checksum runs on through the sections, so the last section line
// shows the final value.
TEST(SolidModelChecksum, LogsTwoLinesOrOneMoreInHexPerSection) {
  auto model = checksum_model();
  const auto& g = model->p.graph;
  {
    CaptureSink sink;
    model->value();
    const auto lines = sink.messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "- Compute checksum for solid model definition");
    EXPECT_EQ(lines[1].rfind("  Finished checksum computation after ", 0), 0u);
  }
  CaptureSink sink;
  const std::uint32_t value = ck::solid_model_definition(g, model->p.solid_model, true);
  const auto lines = sink.messages();
  const std::vector<std::string> labels = {
      "- Checksum SolidModel Properties: ", "- Checksum Mesh: ",         "- Checksum Layup: ",
      "- Checksum Material: ",             "- Checksum Extrusion Guides: ", "- Checksum Disable Drop-Off Sets: ",
      "- Checksum SnapTo Geometry: ",      "- Checksum CutOff Geometry: "};
  ASSERT_EQ(lines.size(), labels.size() + 2);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string& line = lines[i + 1];
    ASSERT_EQ(line.rfind(labels[i], 0), 0u) << line;
    const std::string hex = line.substr(labels[i].size());
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
    // The numbers are printed without leading zeros, as the %X format does, so the first digit
    // cannot be 0.
    EXPECT_NE(hex[0], '0') << line;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  EXPECT_EQ(lines[labels.size()], labels.back() + text);
}

TEST(SolidModelChecksum, RefusesStaleShellsOtherVerticesAndMissingCadFiles) {
  auto model = checksum_model();
  auto& g = model->p.graph;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { ck::solid_model_definition(std::as_const(g), model->guide, false); }),
            "Assertion 'graph_[vd_sm_].template is<SolidModel>()' failed. Wrong vertex type in "
            "checksum::solid_model_definition function.");
  ck::crc_type crc;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { ck::process(std::as_const(g), crc, model->cad); }),
            "Assertion 'graph_[virt_geom_vd_].template is<csm::VirtualGeometry>()' failed. checksum: Provided vertex "
            "is not a VirtualGeometry.");
  // The guide has to be active and linked to the geometry, otherwise the path would never be
  // opened and no error would come.
  g[model->guide].get_raw<sm::ExtrusionGuide>()->active(true);
  boost::add_edge(model->guide, model->cad, g);
  const std::string missing = model->cad_file.path + ".missing";
  g[model->cad].get_raw<csm::CADGeometry>()->internal_path(missing);
  const std::string text = thrown_text<orvo::runtime_error>([&] { model->value(); });
  // Only the path is looked for, so the rest of the error text may change freely.
  EXPECT_NE(text.find(missing), std::string::npos) << text;
  // The path still points to a file that does not exist, yet the assertion on the shells is
  // expected. That shows the up-to-date check comes before any file is read.
  g[model->p.solid_model].get_raw<sm::SolidModel>()->elements_uptodate(false);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { model->value(); }),
            "Assertion 'sp_sm->elements_uptodate()' failed. Failed to compute checksum of solid model definition, "
            "shell elements must be up-to-date");
}

// Feeds one virtual geometry into a fresh CRC, so the expected bytes are its contribution and
// nothing else: its id, then the CAD geometry's id, file content and scale factor, and last the
// path of the reference. The CAD geometry is reached through the reference, not through a direct
// link.
TEST(SolidModelChecksum, AVirtualGeometryFeedsItsIdCadGeometryAndReferencePaths) {
  ModelGraph g;
  TempFile file("geometry bytes", "vg");
  auto cad = boost::make_shared<csm::CADGeometry>("CAD");
  cad->internal_path(file.path);
  cad->scale_factor(2.0);
  const Vd cad_vd = orvo::graph::add_vertex(g, cad, true);
  const Vd vg = orvo::graph::add_vertex(g, boost::make_shared<csm::VirtualGeometry>("VG"), true);
  auto ref = boost::make_shared<csm::CADReference>("Ref");
  ref->path("CAD/face");
  const Vd ref_vd = orvo::graph::add_vertex(g, ref, true);
  link(g, vg, ref_vd, csm::edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE);
  boost::add_edge(ref_vd, cad_vd, g);
  ck::crc_type crc;
  ck::process(std::as_const(g), crc, vg);
  Bytes b;
  b.text("VG");
  b.text("CAD");
  b.text("geometry bytes");
  b.real(2.0);
  b.text("CAD/face");
  EXPECT_EQ(crc.checksum(), b.crc());
}

// ---------------------------------------------------------------------------
// Guide geometry functors

/// A solid model and, linked to it, one geometry of each kind, all active
/// and linked to nothing else.
struct Guides {
  ModelGraph g;
  Vd model = csm::null_vertex, guide = csm::null_vertex, snap = csm::null_vertex, cut = csm::null_vertex;
  // Creates a new vertex on each call, so asking for "cad" twice gives two separate geometries.
  // The tests for "more than one" depend on that. An unknown kind throws, so a typing error in a
  // table does not pass as an unlinked case.
  Vd add(const std::string& kind) {
    if (kind == "cad") return orvo::graph::add_vertex(g, boost::make_shared<csm::CADGeometry>("CAD"), true);
    if (kind == "vg") return orvo::graph::add_vertex(g, boost::make_shared<csm::VirtualGeometry>("VG"), true);
    if (kind == "edges") return orvo::graph::add_vertex(g, boost::make_shared<csm::EdgeSet>("Edges"), true);
    if (kind == "oss")
      return orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("OSS"), true);
    throw std::invalid_argument(kind);
  }
  void link_to(Vd from, const std::string& kind) { boost::add_edge(from, add(kind), g); }
};

Guides make_guides() {
  Guides t;
  t.model = orvo::graph::add_vertex(t.g, boost::make_shared<sm::SolidModel>("SM"), true);
  t.guide = orvo::graph::add_vertex(t.g, boost::make_shared<sm::ExtrusionGuide>("Guide"), true);
  t.snap = orvo::graph::add_vertex(t.g, boost::make_shared<sm::SnapToGeometry>("Snap"), true);
  t.cut = orvo::graph::add_vertex(t.g, boost::make_shared<sm::CutOffGeometry>("Cut"), true);
  for (const Vd vd : {t.guide, t.snap, t.cut}) boost::add_edge(t.model, vd, t.g);
  return t;
}

// Both limits belong to the allowed range: 0.001 and 1.0 pass silently, 0.0009 and 1.5 are warned
// about. The warning does not stop the update, so the geometry still ends up to date and keeps the
// tolerance as set.
TEST(GuideGeometryFunctors, MergeToleranceOutsideItsRangeIsWarnedAndTheCheckGoesOn) {
  for (const auto& [tolerance, warned] :
       std::vector<std::pair<double, bool>>{{0.001, false}, {1.0, false}, {0.0009, true}, {1.5, true}}) {
    SCOPED_TRACE(tolerance);
    auto t = make_guides();
    t.g[t.cut].get_raw<sm::CutOffGeometry>()->rel_merge_tolerance(tolerance);
    t.link_to(t.cut, "cad");
    sm::CutOffGeometryFunc<ModelGraph> f(t.g, t.cut);
    CaptureSink sink;
    f.update();
    EXPECT_TRUE(t.g[t.cut].get_raw<sm::CutOffGeometry>()->cut_off_geometry_uptodate());
    EXPECT_EQ(f.rel_merge_tolerance(), tolerance);
    EXPECT_EQ(f.name(), "Cut");
    // The whole text is checked for one value only; the other warned value is covered by the count
    // below.
    if (tolerance == 1.5)
      EXPECT_EQ(warnings(sink), std::vector<std::string>{"Relative merge tolerance of cut off geometry Cut is set to "
                                                         "1.5.  Values below 1.0e-3 or above 1 are not recommended "
                                                         "and can lead to unpredictable behavior."});
    EXPECT_EQ(warnings(sink).size(), warned ? 1u : 0u);
  }
}

// Runs the update of all three functors through one table. An active geometry must have the right
// links and a solid model; an inactive one is not checked and simply becomes up to date.
TEST(GuideGeometryFunctors, UpdateChecksTheLinksOfActiveGeometriesOnly) {
  struct Case {
    std::string what;
    char functor;  // 'g' guide, 's' snap-to, 'c' cut-off
    std::vector<std::string> links;
    bool unlink_model, inactive, zero_direction;
    std::string error;  // "" valid
  };
  // In the first two rows the geometry has no links and no solid model. Inactive it passes, active
  // it fails, and the error is about the solid model, so that check comes before those on geometry
  // and set. For a guide, a virtual geometry makes up for a zero direction but a CAD geometry does
  // not.
  const std::vector<Case> cases = {
      {"inactive snap-to without links", 's', {}, true, true, false, ""},
      {"snap-to without links", 's', {}, true, false, false, "Snap-to-geometry Snap is not linked to a solid model."},
      {"snap-to complete", 's', {"cad", "oss"}, false, false, false, ""},
      {"snap-to on a virtual geometry", 's', {"vg", "oss"}, false, false, false, ""},
      {"snap-to without geometry", 's', {"oss"}, false, false, false,
       "A snap-to-geometry linked to the solid-model SM has no cad-geometry assigned!"},
      {"snap-to with two geometries", 's', {"cad", "vg", "oss"}, false, false, false,
       "A snap-to-geometry linked to the solid-model SM has more than one cad-geometry attached!"},
      {"snap-to without set", 's', {"cad"}, false, false, false,
       "A snap-to-geometry linked to the solid-model SM has no oriented-selection-set assigned!"},
      {"snap-to with two sets", 's', {"cad", "oss", "oss"}, false, false, false,
       "A snap-to-geometry linked to the solid-model SM has more than oriented-selection-set attached!"},
      {"guide with a virtual geometry and no direction", 'g', {"edges", "vg"}, false, false, true, ""},
      {"guide with a direction", 'g', {"edges"}, false, false, false, ""},
      {"guide with only a CAD geometry and no direction", 'g', {"edges", "cad"}, false, false, true,
       "Extrusion-guide Guide linked to the solid-model SM has no cad-geometry or no valid direction! Deactivate "
       "the extrusion guide or set the specifications."},
      {"guide without edge set", 'g', {"vg"}, false, false, false,
       "Extrusion-guide Guide linked to the solid-model SM has no edge-set assigned!"},
      {"guide with two edge sets", 'g', {"edges", "edges"}, false, false, false,
       "Extrusion-guide Guide linked to the solid-model SM has more than one edge-set attached!"},
      {"guide without solid model", 'g', {"edges"}, true, false, false,
       "Extrusion guide Guide is not linked to a solid model."},
      {"cut-off without geometry", 'c', {}, false, false, false,
       "A cut-off-geometry linked to the solid-model SM has no cad-geometry assigned!"},
      {"cut-off with two geometries", 'c', {"cad", "cad"}, false, false, false,
       "A cut-off-geometry linked to the solid-model SM has more than one cad-geometry attached!"},
      {"cut-off without solid model", 'c', {"cad"}, true, false, false,
       "Cut-off geometry Cut is not linked to a solid model."},
      {"inactive cut-off without links", 'c', {}, true, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = make_guides();
    const Vd vd = c.functor == 'g' ? t.guide : c.functor == 's' ? t.snap : t.cut;
    for (const auto& kind : c.links) t.link_to(vd, kind);
    if (c.unlink_model) boost::remove_edge(t.model, vd, t.g);
    auto* guide = t.g[t.guide].get_raw<sm::ExtrusionGuide>();
    // A new guide has a zero direction, so it has to be set for every row that does not test that
    // very case.
    guide->direction(c.zero_direction ? orvo::linalg::Vector3::Zero() : orvo::linalg::Vector3(0.0, 0.0, 1.0));
    // Wrapping the call and the flag in functions lets the three unrelated functor types share the
    // two checks at the end.
    std::function<void()> update;
    std::function<bool()> uptodate;
    if (c.functor == 'g') {
      guide->active(!c.inactive);
      update = [&] { sm::ExtrusionGuideFunc<ModelGraph>(t.g, vd).update(); };
      uptodate = [&] { return guide->extrusion_guide_uptodate(); };
    } else if (c.functor == 's') {
      t.g[vd].get_raw<sm::SnapToGeometry>()->active(!c.inactive);
      update = [&] { sm::SnapToGeometryFunc<ModelGraph>(t.g, vd).update(); };
      uptodate = [&] { return t.g[vd].get_raw<sm::SnapToGeometry>()->snap_to_geometry_uptodate(); };
    } else {
      t.g[vd].get_raw<sm::CutOffGeometry>()->active(!c.inactive);
      update = [&] { sm::CutOffGeometryFunc<ModelGraph>(t.g, vd).update(); };
      uptodate = [&] { return t.g[vd].get_raw<sm::CutOffGeometry>()->cut_off_geometry_uptodate(); };
    }
    // An empty expected text stands for a call that throws nothing. A failed update must also
    // leave the geometry out of date, so that it is checked again next time.
    EXPECT_EQ(thrown_text<orvo::runtime_error>(update), c.error);
    EXPECT_EQ(uptodate(), c.error.empty());
  }
}

// While a geometry is out of date, updating its dependencies marks the solids of its model as
// stale and warns once for each link it cannot pass the change to. Once it is up to date, the same
// call does neither.
TEST(GuideGeometryFunctors, AStaleGeometryMakesItsSolidModelsStaleAndReportsForeignLinks) {
  struct Case {
    char functor;
    std::vector<std::string> links;
    std::vector<int> reported;  // entity types warned about, in order
  };
  const std::vector<Case> cases = {
      {'g', {"edges", "vg", "cad", "oss"}, {901, 306}},
      {'s', {"oss", "vg", "cad", "edges"}, {901, 303}},
      {'c', {"cad", "vg", "oss", "edges"}, {306, 303}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.functor);
    auto t = make_guides();
    const Vd vd = c.functor == 'g' ? t.guide : c.functor == 's' ? t.snap : t.cut;
    for (const auto& kind : c.links) t.link_to(vd, kind);
    auto* model = t.g[t.model].get_raw<sm::SolidModelBase>();
    const std::string name = c.functor == 'g' ? "extrusion-guide" : c.functor == 's' ? "snap-to-geometry"
                                                                                      : "cut-off-geometry";
    const auto run = [&] {
      if (c.functor == 'g') sm::ExtrusionGuideFunc<ModelGraph>(t.g, vd).update_dependencies();
      if (c.functor == 's') sm::SnapToGeometryFunc<ModelGraph>(t.g, vd).update_dependencies();
      if (c.functor == 'c') sm::CutOffGeometryFunc<ModelGraph>(t.g, vd).update_dependencies();
    };
    // Set by hand first, so that the false value afterwards can only come from the call.
    model->solids_uptodate(true);
    {
      CaptureSink sink;
      run();
      std::vector<std::string> want;
      for (const int type : c.reported)
        want.push_back(name + " does not update link to entity_type: " + std::to_string(type) + "\n");
      EXPECT_EQ(warnings(sink), want);
      EXPECT_FALSE(model->solids_uptodate());
    }
    // Up to date: the solid model is left alone.
    if (c.functor == 'g') t.g[vd].get_raw<sm::ExtrusionGuide>()->extrusion_guide_uptodate(true);
    if (c.functor == 's') t.g[vd].get_raw<sm::SnapToGeometry>()->snap_to_geometry_uptodate(true);
    if (c.functor == 'c') t.g[vd].get_raw<sm::CutOffGeometry>()->cut_off_geometry_uptodate(true);
    model->solids_uptodate(true);
    // The new sink starts empty, so the warnings of the first run cannot hide whether the second
    // run logged any.
    CaptureSink sink;
    run();
    EXPECT_TRUE(model->solids_uptodate());
    EXPECT_TRUE(warnings(sink).empty());
  }
  auto t = make_guides();
  EXPECT_EQ(sm::ExtrusionGuideFunc<ModelGraph>(t.g, t.guide).direction(), orvo::linalg::Vector3::Zero());
}

// The same two vertices are joined once by a material field edge and once by another edge. Only
// the first kind may reset the graph's flag; the second is answered with a debug line that names
// the entity type, and the flag stays as it was.
TEST(LookUpTableFunctors, AStaleTableResetsMaterialFieldsOnlyOverAMaterialFieldEdge) {
  for (const bool field_edge : {true, false}) {
    SCOPED_TRACE(field_edge);
    ModelGraph g;
    auto table = boost::make_shared<csm::LookUpTable1D>("T");
    table->lookuptable_uptodate(false);
    const Vd t = orvo::graph::add_vertex(g, table, true);
    const Vd surface = orvo::graph::add_vertex(g, boost::make_shared<csm::ReferenceSurface>("RS"), true);
    if (field_edge)
      link(g, t, surface, csm::edge_base::REFERENCE_SURFACE_MATERIAL_FIELD);
    else
      boost::add_edge(t, surface, g);
    auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);
    // Starts from true in both rounds, so the two outcomes, reset or left alone, can be told
    // apart.
    record.material_fields_uptodate = true;
    CaptureSink sink;
    csm::LookUpTable1DFunc<ModelGraph>(g, t).update_dependencies();
    EXPECT_EQ(record.material_fields_uptodate, !field_edge);
    EXPECT_EQ(sink.contains(severity_level::debug, "LookUpTable does not update link to entity 1101"), !field_edge);
    EXPECT_TRUE(csm::LookUpTable1DFunc<ModelGraph>(g, t).empty());
  }
  ModelGraph g;
  // A functor may be built on a null vertex, but reading data through it must fail with an
  // assertion instead of reaching into the graph.
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { csm::LookUpTable1DFunc<ModelGraph>(std::as_const(g), csm::null_vertex).empty(); }),
            "Assertion 'this->exists()' failed. cannot access data, pointer not set.");
}

}  // namespace
