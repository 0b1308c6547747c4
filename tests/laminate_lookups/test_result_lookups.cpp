// What plots, envelope solutions, sampling points, rosettes, selection rules,
// analysis meshes and element sets are linked to.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/analysis_mesh.hpp"
#include "tamrel/src/csm/element_selection_rule_filter.hpp"
#include "tamrel/src/csm/element_set.hpp"
#include "tamrel/src/csm/envelope_solution.hpp"
#include "tamrel/src/csm/plot_data.hpp"
#include "tamrel/src/csm/rosette.hpp"
#include "tamrel/src/csm/sampling_point.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace kest::fixtures;
namespace csm = tamrel::csm;
using csm::edge_base;
using E = csm::entity_base;
using VdSet = std::set<Vd>;

// Adds a named vertex holding a new object of class T and returns its descriptor. T cannot be
// deduced from the arguments, so each call spells it out, and it decides which of the tested
// lookups accept the vertex.
template <typename T>
Vd add(ModelGraph& g, const std::string& name) {
  return orvo::graph::add_vertex(g, boost::make_shared<T>(name), true);
}

// The edge type defaults to 0. Links whose role has an id of its own, such as a rosette's edge
// set, a rule's sets or a solver element, pass that id instead.
void link(ModelGraph& g, Vd u, Vd v, edge_base::id_type type = edge_base::id_type(0)) {
  orvo::graph::add_edge(g, u, v, type, false, false);
}

using kest::test_support::thrown_text;

TEST(PlotData, DataScopeKeepsPliesSetsAndPointsInOrder) {
  Plate plate = make_plate();
  auto& g = plate.graph;
  const Vd plot = add<csm::ThicknessData>(g, "Thickness");
  const Vd rosette = add<csm::Rosette>(g, "R");
  const Vd solution = add<csm::Solution>(g, "S");
  // Scope links and other links alternate here. The expected list therefore shows two things at
  // once: the rosette and the solution are filtered out, and the ply and the element set come back
  // in the order they were linked.
  link(g, plot, rosette);
  link(g, plot, plate.modeling_plies[0]);
  link(g, plot, solution);
  link(g, plot, plate.element_set);
  EXPECT_EQ(csm::plot_data::get_data_scope(g, plot),
            (std::vector<Vd>{plate.modeling_plies[0], plate.element_set}));
  // A vertex that holds no plot data raises instead of giving an empty scope. The expected text
  // contains the asserted expression itself, so rewording that expression in the lookup also
  // breaks this check.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::plot_data::get_data_scope(g, rosette); }),
            "Assertion 'graph_[plot_vd_].template is<tamrel::csm::PlotData>()' failed. get_data_scope: "
            "Bad vertex.");
}

TEST(PlotData, ShellScopeByKindOfScopeVertex) {
  PlateOptions options;
  options.derived_plies = true;
  Plate plate = make_plate(options);
  auto& g = plate.graph;
  const VdSet all(plate.elements.begin(), plate.elements.end());
  // One shell drops out of the analysis ply, so the ply's own scope is smaller.
  boost::remove_edge(plate.element(0, 0), plate.analysis_plies[0], g);
  // Only the analysis ply lost the shell; the element set and the other plies still reach it.
  // Expecting this smaller set shows that a lookup went by the analysis ply's own links.
  VdSet without_first = all;
  without_first.erase(plate.element(0, 0));

  // The probe touches one shell but is expected to give the three shells of the cut analysis ply,
  // so its scope runs from the linked shell on to the shells sharing that ply.
  const Vd point = add<csm::SamplingPoint>(g, "Probe");
  link(g, point, plate.element(1, 1));
  const Vd lonely_point = add<csm::SamplingPoint>(g, "Lonely");
  struct Row {
    const char* what;
    Vd scope;
    VdSet expected;
  };
  for (const Row& r : {Row{"element set", plate.element_set, all},
                       Row{"oriented selection set", plate.oriented_selection_set, all},
                       Row{"modeling ply", plate.modeling_plies[0], all},
                       Row{"production ply", plate.production_plies[0], all},
                       Row{"analysis ply", plate.analysis_plies[0], without_first},
                       Row{"sampling point", point, without_first},
                       Row{"sampling point without element", lonely_point, {}},
                       Row{"material", plate.material, {}}}) {
    SCOPED_TRACE(r.what);
    // 9999 stands for content the caller's set already had. It is erased before the comparison, so
    // the check covers just the shells found and holds whether or not the call keeps earlier
    // entries.
    VdSet out = {9999};
    csm::plot_data::scope_elements(g, {r.scope}, false, out);
    out.erase(9999);
    EXPECT_EQ(out, r.expected);
  }
}

TEST(PlotData, SolidScopeReplacesElementsBySolverElements) {
  SolidStackOptions options;
  options.solid_model = true;
  SolidStack stack = make_solid_stack(options);
  auto& g = stack.graph;
  // The polyhedron lies on the first ply; the set reaches the solids through the shells.
  VdSet out;
  csm::plot_data::scope_elements(g, {stack.plies[0]}, true, out);
  // The first ply contributes two of the layered solids, and the solver elements appear where the
  // polyhedron would otherwise be listed. The polyhedron itself must be absent from the result.
  VdSet expected = {stack.solids[0], stack.solids[2]};
  expected.insert(stack.solver_elements.begin(), stack.solver_elements.end());
  EXPECT_EQ(out, expected);

  out.clear();
  csm::plot_data::scope_elements(g, {stack.element_set}, true, out);
  EXPECT_EQ(out, VdSet(stack.solids.begin(), stack.solids.end()));
  out.clear();
  csm::plot_data::scope_elements(g, {stack.solid_model}, false, out);
  EXPECT_TRUE(out.empty()) << "a solid model holds no shells";

  // The switch is stored on the graph and not passed to the call, so it affects later scope
  // queries on this model too. With it off, the same ply gives the polyhedron itself and no solver
  // elements.
  orvo::graph::graph_property_traits<ModelGraph>::get(g).scope_includes_solver_elements = false;
  out.clear();
  csm::plot_data::scope_elements(g, {stack.plies[0]}, true, out);
  EXPECT_EQ(out, (VdSet{stack.solids[0], stack.solids[2], stack.polyhedron}));
}

TEST(PlotData, CriterionSolutionAndSolutionSet) {
  ModelGraph g;
  const Vd plot = add<csm::FailureData>(g, "Failure");
  const Vd env = add<csm::EnvelopeSolution>(g, "Env");
  const Vd s1 = add<csm::Solution>(g, "S1");
  const Vd s2 = add<csm::Solution>(g, "S2");
  // With nothing linked, the two vertex lookups answer with the null vertex and false, and the
  // solution set falls back to 0. None of them raises, so callers have to test the flag before
  // using the vertex.
  EXPECT_EQ(csm::plot_data::get_solution(g, plot), std::make_pair(csm::null_vertex, false));
  EXPECT_EQ(csm::plot_data::get_failure_criterion(g, plot), std::make_pair(csm::null_vertex, false));
  EXPECT_EQ(csm::plot_data::get_solution_set(g, plot), 0);
  // The number of the solution set belongs to the edge, not to the solution. This one link
  // therefore answers both queries below: its target is s2 and its property holds 4.
  orvo::graph::add_edge(g, plot, s2, new csm::SolutionSetEdgeProperty(4), false, false);
  EXPECT_EQ(csm::plot_data::get_solution(g, plot), std::make_pair(s2, true));
  EXPECT_EQ(csm::plot_data::get_solution_set(g, plot), 4);

  orvo::graph::add_edge(g, env, s1, new csm::SolutionSetEdgeProperty(1), false, false);
  // The link to the plot carries a set number as well, but its target is no solution. It sits
  // between the two real ones to show that it is skipped and that the pairs {s1, 1} and {s2, 3}
  // keep their link order.
  orvo::graph::add_edge(g, env, plot, new csm::SolutionSetEdgeProperty(7), false, false);
  orvo::graph::add_edge(g, env, s2, new csm::SolutionSetEdgeProperty(3), false, false);
  EXPECT_EQ(csm::envelope_solution::get_solution_sets(g, env),
            (std::vector<std::pair<Vd, int>>{{s1, 1}, {s2, 3}}));
  EXPECT_THROW(csm::envelope_solution::get_solution_sets(g, plot), orvo::assertion_error);
  EXPECT_THROW(csm::plot_data::get_solution(g, env), orvo::assertion_error);
}

TEST(SolverElement, SelfLoopRaises) {
  SolidStack stack = make_solid_stack();
  auto& g = stack.graph;
  const Vd lonely = stack.solids[0];
  // The solid is made its own solver element, so the search for a parent would arrive back at its
  // starting vertex. The lookup has to raise here, because returning the element as its own parent
  // would look like a valid answer.
  link(g, lonely, lonely, edge_base::SOLVER_ELEMENT);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::solver_element::get_parent_element(g, lonely); }),
            "Assertion 'elem_vd_ != parent_elem' failed. get_solver_elements: solver element is equal "
            "to layered element.");
}

TEST(SamplingPoint, InvalidateLinksClearsPlotsAndLogsTheRest) {
  Plate plate = make_plate();
  auto& g = plate.graph;
  const Vd point = add<csm::SamplingPoint>(g, "Probe");
  const Vd plot = add<csm::StressData>(g, "Stress");
  const Vd sensor = add<csm::Sensor>(g, "Sensor");
  // One link for each way a neighbor can be treated: the plot gets its flag cleared, the sensor is
  // logged, and the element, rosette and solution are passed over silently.
  for (const Vd other : {plate.element(0, 0), plot, add<csm::Rosette>(g, "R"), sensor,
                         add<csm::Solution>(g, "S")})
    link(g, point, other);
  EXPECT_EQ(csm::sampling_point::get_element_vd(g, point), plate.element(0, 0));
  auto* plot_object = g[plot].get<csm::PlotData>().get();

  orvo::log::CaptureSink sink;
  // While the point itself is up to date, the call must leave the linked plot alone and log
  // nothing. Both flags are set first so that the later change can only come from clearing the
  // point's flag.
  plot_object->plot_uptodate(true);
  g[point].get<csm::SamplingPoint>()->sampling_point_uptodate(true);
  csm::sampling_point::invalidate_links(g, point);
  EXPECT_TRUE(plot_object->plot_uptodate());
  EXPECT_TRUE(sink.messages().empty());

  g[point].get<csm::SamplingPoint>()->sampling_point_uptodate(false);
  csm::sampling_point::invalidate_links(g, point);
  EXPECT_FALSE(plot_object->plot_uptodate());
  // The type number is read from the sensor's vertex and not written out, so the expected text
  // follows the enumeration if its values change. Exactly one message is expected for the five
  // links.
  EXPECT_EQ(sink.messages(),
            (std::vector<std::string>{"delete_probe_location does not update link to entity_type: " +
                                      std::to_string(static_cast<int>(g[sensor].type())) + "\n"}));

  const Vd lonely = add<csm::SamplingPoint>(g, "Lonely");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::sampling_point::get_element_vd(g, lonely); }),
            "No element attached to sampling point Lonely!");
}

TEST(LinkedSets, RosetteRuleAndAnalysisMesh) {
  Plate plate = make_plate();
  auto& g = plate.graph;
  const Vd rosette = add<csm::Rosette>(g, "R");
  const Vd edges = add<csm::EdgeSet>(g, "Edges");
  EXPECT_FALSE(csm::rosette::get_edge_set(g, rosette).second);
  link(g, rosette, edges, edge_base::ROSETTE_EDGE_SET);
  EXPECT_EQ(csm::rosette::get_edge_set(g, rosette), std::make_pair(edges, true));
  // A second edge set makes the answer ambiguous, and the lookup raises instead of picking one of
  // the two. Having none is no error, as the check of the flag above shows.
  link(g, rosette, add<csm::EdgeSet>(g, "More"), edge_base::ROSETTE_EDGE_SET);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::rosette::get_edge_set(g, rosette); }),
            "More then one edge-set assiciated with rosette!");

  const Vd rule = add<csm::TubeSelectionRule>(g, "Tube");
  namespace rf = csm::element_selection_rule_filter;
  EXPECT_EQ(rf::get_edge_set(g, rule), std::make_pair(csm::null_vertex, false));
  EXPECT_EQ(rf::get_element_set(g, rule), std::make_pair(csm::null_vertex, false));
  link(g, rule, edges, edge_base::RULE_EDGE_SET);
  link(g, rule, plate.element_set, edge_base::RULE_ELEMENT_SET);
  EXPECT_EQ(rf::get_edge_set(g, rule), std::make_pair(edges, true));
  EXPECT_EQ(rf::get_element_set(g, rule), std::make_pair(plate.element_set, true));

  // An analysis mesh needs exactly one reference surface. Unlike the optional edge set of a
  // rosette, both zero and two links raise, each with a text of its own.
  const Vd mesh = add<csm::AnalysisMesh>(g, "Mesh");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::analysis_mesh::get_reference_surface(g, mesh); }),
            "reference_surface: Analysis mesh is not linked to a reference surface");
  const Vd surface = add<csm::ReferenceSurface>(g, "Surface");
  link(g, mesh, surface);
  EXPECT_EQ(csm::analysis_mesh::get_reference_surface(g, mesh), surface);
  link(g, mesh, add<csm::ReferenceSurface>(g, "Second"));
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::analysis_mesh::get_reference_surface(g, mesh); }),
            "reference_surface: Analysis mesh is linked to more than one reference surface");
}

TEST(ElementSet, RemoveElementEdgesCountsAndMarks) {
  Plate plate = make_plate();
  auto& g = plate.graph;
  const auto set = g[plate.element_set].get<csm::ElementSet>();
  const Vd empty_vd = add<csm::ElementSet>(g, "Empty");
  const auto empty = g[empty_vd].get<csm::ElementSet>();
  // The flags start in the state that a removal would change. Since no edge is removed from the
  // empty set, they must stay as they are, which keeps an idle call from marking the set as
  // changed.
  empty->element_set_uptodate(true);
  empty->status_changed(false);
  EXPECT_EQ(csm::element_set::remove_element_edges(g, empty_vd), 0u);
  EXPECT_TRUE(empty->element_set_uptodate());
  EXPECT_FALSE(empty->status_changed());

  // A parallel edge to one element: both go, and the link to the set's
  // oriented selection set stays.
  boost::add_edge(plate.element_set, plate.element(0, 0), g);
  set->element_set_uptodate(true);
  set->status_changed(false);
  // The count is of edges, not elements: four shells plus the one parallel edge make 5. The single
  // edge left afterwards is the one to the oriented selection set.
  EXPECT_EQ(csm::element_set::remove_element_edges(g, plate.element_set), 5u);
  EXPECT_FALSE(set->element_set_uptodate());
  EXPECT_TRUE(set->status_changed());
  EXPECT_EQ(out_degree(plate.element_set, g), 1u);
}

}  // namespace
