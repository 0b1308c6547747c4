// Solid models in the failure evaluation: result filters, solid stacks,
// result mapping to polyhedra and shells, interlaminar shear stresses over
// whole stacks and the sandwich criteria of solid stacks.

#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <boost/tuple/tuple_comparison.hpp>
#include <boost/tuple/tuple_io.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/postprocessing_temperatures.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/env_point.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/layered_helpers.hpp"
#include "tamrel/src/csm/postproc_query.hpp"
#include "tamrel/src/csm/solid_model/solid_model_postprocessing.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/failure_driver_instances.hpp"
#include "vexa/cpp/kest/vexa/solid_model_postprocessing_instances.hpp"

namespace {

using namespace tamrel::csm;
using kest::fixtures::Vd;
using orvo::linalg::Vector3;
using orvo::linalg::Vector6;
using orvo::linalg::Vector8;
using Criterion = FailureCriterion<ModelGraph>;
using Func = SolutionFunc<ModelGraph>;
using Evaluator = solid_model::postprocessing::SolidModelFailureCriteriaEvaluator<ModelGraph>;
using Record = boost::tuple<double, PostprocTypes::entity_enum, std::uint64_t>;
using M = PostprocTypes;

// Returns the text of the std::exception that the callable throws, or "none" when it throws
// nothing. Tests can therefore compare whole messages for equality, and a successful run compares
// equal to "none".
template <typename F>
std::string error_of(F&& f) {
  return kest::test_support::thrown_text<std::exception>(std::forward<F>(f), "none");
}

// Fills the vector in the order 11, 22, 33, 12, 23, 13, so indices 4 and 5 are the transverse
// shears that the interlaminar tests read. For example, stress(100, 10, 0, 5, 7, 7) has 5 as
// in-plane shear and 7 in both transverse components.
Vector6 stress(double s11, double s22 = 0, double s33 = 0, double s12 = 0, double s23 = 0,
               double s13 = 0) {
  Vector6 v;
  v << s11, s22, s33, s12, s23, s13;
  return v;
}

// Dereferences the stored pointer without a check, so the vertex must hold an Element. The
// reference refers to the object held by the graph, not to a copy.
const Element& element(const ModelGraph& g, Vd vd) { return *g[vd].get_raw<Element>(); }

// ---------------------------------------------------------------- filters

TEST(ResultFilters, MaxFirstKeepsTheEarliestLargestAndNeverPicksNaN) {
  using Pair = std::pair<double, M::entity_enum>;
  // The max filters work on the list of values alone here, so a null element pointer is enough.
  // The centroid filter further down gets a real element instead.
  const Element* none = nullptr;
  std::vector<Pair> out;
  // The value 5 occurs twice and TSAI_HILL comes before HOFFMAN. Only a strictly larger value
  // replaces the current one, so a tie keeps the earlier mode.
  detail::MaxFirstElementFilter::filter(none, std::vector<Pair>{{2, M::TSAI_WU}, {5, M::TSAI_HILL}, {5, M::HOFFMAN}},
                                        out);
  EXPECT_EQ(out, (std::vector<Pair>{{5, M::TSAI_HILL}}));
  // Comparisons with NaN are false, so 3 does not displace a NaN that stands first. The result is
  // then NaN and not 3.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  detail::MaxFirstElementFilter::filter(none, std::vector<Pair>{{nan, M::TSAI_WU}, {3, M::HOFFMAN}}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::isnan(out[0].first));
  std::vector<Record> tuples;
  // The filter also accepts three-part records. It ranks them by the first field and carries the
  // whole record over, so layer number 2 arrives together with the value 4.
  detail::MaxFirstElementFilter::filter(none, std::vector<Record>{{1, M::TSAI_WU, 1}, {4, M::HOFFMAN, 2}}, tuples);
  EXPECT_EQ(tuples.front().get<2>(), 2u);
  // An empty list is a precondition failure, not an empty result. The expected text contains the
  // asserted expression itself, so renaming the variable inside the filter changes the message and
  // fails this check.
  EXPECT_EQ(error_of([&] { detail::MaxFirstElementFilter::filter(none, std::vector<Record>{}, tuples); }),
            "Assertion 'src_.size()>0' failed. Entity size mismatch in MaxFirstElementFilter::filter()");
}

TEST(ResultFilters, MaxPerItemIsComponentWiseOverEveryLayer) {
  const Element* none = nullptr;
  Vector8 a = Vector8::Zero(), b = Vector8::Zero();
  // The largest entries are spread over both inputs: index 0 peaks in b with 4 and index 1 in a
  // with 9. The result (4, 9) belongs to neither layer, which tells this filter apart from one
  // that selects a whole vector.
  a[0] = 1, a[1] = 9, b[0] = 4, b[1] = 2;
  std::vector<Vector8> out;
  detail::MaxElementFilterPerItem::filter(none, std::vector<Vector8>{a, b}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], 4);
  EXPECT_EQ(out[0][1], 9);
  detail::MaxElementFilterPerItem::filter(none, std::vector<std::vector<Vector8>>{{a}, {b}}, out);
  EXPECT_EQ(out[0][0], 4);
  EXPECT_EQ(out[0][1], 9);
  // The nested overload needs data on both levels. An empty inner list is reported as (1) even
  // though another layer has values, and an empty outer list is reported as (2).
  EXPECT_EQ(error_of([&] {
              detail::MaxElementFilterPerItem::filter(none, std::vector<std::vector<Vector8>>{{a}, {}}, out);
            }),
            "Assertion 'src_.size() > 0' failed. MaxElementFilterPerItem (1): no data available.");
  EXPECT_EQ(error_of([&] {
              detail::MaxElementFilterPerItem::filter(none, std::vector<std::vector<Vector8>>{}, out);
            }),
            "Assertion 'src_.size() > 0' failed. MaxElementFilterPerItem (2): no data available.");
}

TEST(ResultFilters, CentroidIsTheMeanOfEachStation) {
  auto mesh = kest::fixtures::reference_element(entity_base::LAYERED_HEXA8N);
  const Element* hexa = &element(mesh.graph, mesh.elements[0]);
  // The element has four integration points per station, so the eight values below form two
  // stations. Their means are (1 + 2 + 3 + 6) / 4 = 3 and 40 / 4 = 10.
  ASSERT_EQ(hexa->num_int_points(), 4u);
  const std::vector<double> values = {1, 2, 3, 6, 10, 10, 10, 10};
  std::vector<double> out;
  detail::IP2CentroidFilter::filter(hexa, values, out);
  EXPECT_EQ(out, (std::vector<double>{3, 10}));
  // The output still holds the two means from the call above, so this also shows that empty input
  // clears old content.
  detail::IP2CentroidFilter::filter(hexa, std::vector<double>{}, out);
  EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------- stacks

kest::fixtures::SolidColumns columns(std::vector<boost::shared_ptr<OrthotropicMaterial>> materials,
                                     std::vector<std::size_t> per_solid, std::size_t nx = 1,
                                     bool gap = false) {
  // The materials are listed ply by ply, and per_solid says how many consecutive plies go into
  // each solid. Three materials with {1, 1, 1} give one ply per solid, six with {2, 2, 2} give
  // two. Each of the nx columns belongs to its own shell.
  kest::fixtures::SolidColumnsOptions options;
  options.nx = nx;
  options.ply_materials = std::move(materials);
  options.plies_per_solid = std::move(per_solid);
  options.gap_after_first = gap;
  return kest::fixtures::make_solid_columns(options);
}

// Sets the orientation flag on the element's ply edges. The edge type has to be tested before
// get_raw, because an element's other edges do not carry an ElemWisePlyProperty.
void set_normal(ModelGraph& g, Vd el, bool aligned) {
  for (auto [it, end] = out_edges(el, g); it != end; ++it)
    if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY)
      g[*it].get_raw<ElemWisePlyProperty>()->orientation(aligned);
}

TEST(SolidStacks, OrderByPlyNumberAndNormal) {
  auto c = columns({kest::fixtures::t300_5208(), kest::fixtures::t300_5208(), kest::fixtures::t300_5208()},
                   {1, 1, 1});
  ModelGraph& g = c.graph;
  const auto& s = c.solids[0];
  // Solid k holds ply k, so the numbers 3, 1, 2 make the ascending order s[1], s[2], s[0]. This
  // differs from the order of creation, and an unsorted result cannot pass for a sorted one.
  const std::uint64_t keys[] = {3, 1, 2};
  for (int k = 0; k < 3; ++k) g[c.plies[k]].get_raw<AnalysisPly>()->ap_ply_nr(keys[k]);
  // Both lookups return the column in its order of creation although the ply numbers are already
  // 3, 1, 2. Sorting by ply number is the separate step done by order_solid_stack.
  const auto stack = solid_model::stack::solid_stack_from_shell(g, c.shells[0], false);
  EXPECT_EQ(stack, s);
  EXPECT_EQ(solid_model::solid_stack(g, c.shells[0], true), s);
  struct Case {
    const char* name;
    bool aligned[3];
    std::vector<Vd> expected;
  };
  // Aligned solids sort by ascending ply number (1, 2, 3), reversed ones by descending number (3,
  // 2, 1). The mixed cases come out in the direction that two of the three solids have: one
  // reversed solid leaves the order ascending, two turn it around.
  for (const Case& k : {Case{"aligned", {true, true, true}, {s[1], s[2], s[0]}},
                        Case{"reversed", {false, false, false}, {s[0], s[2], s[1]}},
                        Case{"mixed", {true, false, true}, {s[1], s[2], s[0]}},
                        Case{"mixed, two reversed", {false, true, false}, {s[0], s[2], s[1]}}}) {
    // The cases share one graph, so every solid's orientation is written again before each call.
    // Otherwise flags of the previous case would remain.
    for (int e = 0; e < 3; ++e) set_normal(g, s[e], k.aligned[e]);
    EXPECT_EQ(solid_model::stack::order_solid_stack(g, stack, false), k.expected) << k.name;
  }
  // A single element is not looked at, even without a ply.
  const Vd bare = kest::fixtures::add_element(g, entity_base::LAYERED_HEXA8N, 90,
                                              std::vector<Vd>(8, kest::fixtures::add_node(g, 900, Vector3::Zero())));
  EXPECT_EQ(solid_model::stack::order_solid_stack(g, {bare}, false), std::vector<Vd>{bare});
  // With two elements there is something to compare, so each needs a ply to supply its sort key.
  // The element that was accepted on its own above now fails.
  EXPECT_EQ(error_of([&] { solid_model::stack::order_solid_stack(g, {s[0], bare}, false); }),
            "Assertion 'found' failed. order_solid_stack: Solid element without ply.");
  // Ply numbers start at 1, so a zero is rejected and not sorted to the front. The zero stays in
  // the graph, but the last check below fails on the vertex type and is not affected by it.
  g[c.plies[0]].get_raw<AnalysisPly>()->ap_ply_nr(0);
  EXPECT_EQ(error_of([&] { solid_model::stack::order_solid_stack(g, stack, false); }),
            "Assertion 'ap_number > 0' failed. order_solid_stack: Found invalid analysis ply number.");
  EXPECT_EQ(error_of([&] { solid_model::stack::solid_stack_from_shell(g, s[0], false); }),
            "Assertion 'graph_[shell_vd_].template is<LayeredShell>()' failed. Solid Stack: Vertex "
            "provided is not a LayeredShell");
}

TEST(SolidStacks, InterfaceLayerSortsOnThePlyScale) {
  auto stack = kest::fixtures::make_solid_stack();
  ModelGraph& g = stack.graph;
  g[stack.interface_layer].get_raw<InterfaceLayer>()->ply_nr(2);
  // The plies are numbered one below and one above 2 * 10^12. The interface layer's number 2 falls
  // between them only when it is scaled by 10^12; taken as it stands, 2 would sort below both
  // plies. The input is listed from the top down, so returning it unchanged would fail too.
  g[stack.plies[0]].get_raw<AnalysisPly>()->ap_ply_nr(2000000000000ull - 1);
  g[stack.plies[1]].get_raw<AnalysisPly>()->ap_ply_nr(2000000000000ull + 1);
  const std::vector<Vd> input = {stack.solids[1], stack.interface_element, stack.solids[0]};
  EXPECT_EQ(solid_model::stack::order_solid_stack(g, input, true),
            (std::vector<Vd>{stack.solids[0], stack.interface_element, stack.solids[1]}));
  AnalysisPlies plies;
  PlyProperties properties;
  solid_model::stack::get_laminate_data(g, {stack.solids[0], stack.solids[1]}, plies, properties);
  ASSERT_EQ(plies.size(), 2u);
  EXPECT_EQ(plies[1], g[stack.plies[1]].get<AnalysisPly>());
  // Both vectors still hold two entries from the call above. An empty stack must leave them empty,
  // so the function replaces their content and does not append to it.
  solid_model::stack::get_laminate_data(g, {}, plies, properties);
  EXPECT_TRUE(plies.empty() && properties.empty());
}

// ---------------------------------------------------------------- mapping

struct Solved {
  Vd vd = null_vertex;
  boost::shared_ptr<Solution> solution = boost::make_shared<Solution>();
  Solved(ModelGraph& g) {
    vd = orvo::graph::add_vertex(g, solution, true);
    const auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);
    // The result vectors are sized from the highest indices recorded in the graph at this moment.
    // Elements and nodes must therefore be numbered before a Solved is built; for a graph changed
    // by hand that means calling number_objects first.
    solution->postproc_vec.assign(record.max_global_element_index, LayeredPostProcEntity{});
    solution->nodal_solution_vec.assign(record.max_global_node_index, Vector6::Zero());
  }
};

// Records are indexed by the element's obj_index, not by its vertex descriptor, and the access is
// not range checked. The reference becomes invalid if postproc_vec is resized.
LayeredPostProcEntity& record_of(const ModelGraph& g, Solution& s, Vd el) {
  return s.postproc_vec[element(g, el).obj_index()];
}

TEST(ResultMapping, PolyhedronTakesTheFirstLargestOfItsSolverElements) {
  auto stack = kest::fixtures::make_solid_stack();
  ModelGraph& g = stack.graph;
  // Gives the polyhedron more to carry than the fixture does: a second shell and the second ply on
  // two parallel edges. It then has three layers, and the same ply counts once for each edge.
  boost::add_edge(stack.polyhedron, stack.shells[1], g);
  for (const Vd ply : {stack.plies[1], stack.plies[1]})
    orvo::graph::add_edge(g, stack.polyhedron, ply, new ElemWisePlyProperty(0, 0, 90, 0.5, 1, true, 0),
                          false, false);
  kest::fixtures::number_objects(g);
  Solved s(g);
  Func func(g, s.vd);
  // The largest value, 0.8, occurs in both solver elements, as TSAI_HILL in the first and as
  // HOFFMAN in the second. The earlier solver element wins the tie, so every point of the
  // polyhedron reports TSAI_HILL.
  record_of(g, *s.solution, stack.solver_elements[0]).max_failure_criteria_in_elem = {
      {0.3, M::TSAI_WU, 0}, {0.8, M::TSAI_HILL, 0}};
  record_of(g, *s.solution, stack.solver_elements[1]).max_failure_criteria_in_elem = {{0.8, M::HOFFMAN, 0}};
  auto& target = record_of(g, *s.solution, stack.polyhedron);
  // Leaves a stale result of one layer with one point in the target. The mapping has to replace it
  // with zeros for three layers of m points and not keep or extend it.
  target.stresses = {{stress(5)}};
  Criterion c(g, "FC", "all");
  c.criteria_need_in_plane_stresses = true;
  c.eval_in_plane_stresses = c.eval_strains = true;
  c.eval_active_elements();
  c.map_results(func);
  const std::size_t m = element(g, stack.polyhedron).num_gauss_points();
  ASSERT_EQ(target.max_failure_criteria_in_layers.size(), 3u);
  for (const auto& row : target.max_failure_criteria_in_layers)
    EXPECT_EQ(row, std::vector<failure_value>(m, failure_value(0.8, M::TSAI_HILL)));
  ASSERT_EQ(target.max_failure_criteria_in_elem.size(), m);
  EXPECT_EQ(target.max_failure_criteria_in_elem[0].get<1>(), M::TSAI_HILL);
  EXPECT_EQ(target.stresses, std::vector<std::vector<Vector6>>(3, std::vector<Vector6>(m, Vector6::Zero())));
  EXPECT_EQ(target.strains, target.stresses);
  EXPECT_TRUE(record_of(g, *s.solution, stack.shells[0]).stresses.empty());  // no solid results
}

/// One shell with three plies, one solid per ply, solid ply i at the
/// bottom (i + 1) and at the top 10 (i + 1), ply failure values 0.1, 0.5,
/// 0.9 with their solid's element maximum.
struct MappedColumn {
  kest::fixtures::SolidColumns c = columns(
      {kest::fixtures::t300_5208(), kest::fixtures::t300_5208(), kest::fixtures::t300_5208()}, {1, 1, 1});
  // Members are initialised in the order of declaration. Both s and criterion are built from
  // c.graph, so c must stay the first member.
  Solved s{c.graph};
  Criterion criterion{c.graph, "FC", "all"};
  MappedColumn() {
    for (int i = 0; i < 3; ++i) {
      auto& r = record(c.solids[0][i]);
      std::vector<Vector6> layer(4, stress(i + 1));
      // Growing the vector from 4 to 8 keeps the first four entries and fills only the new ones.
      // Points 0 to 3 thus hold the bottom stress and points 4 to 7 the top stress.
      layer.resize(8, stress(10 * (i + 1)));
      r.stresses = {layer};
      const double v = 0.1 + 0.4 * i;
      r.max_failure_criteria_in_layers = {std::vector<failure_value>(4, {v, M::MAX_STRESS_S1})};
      r.max_failure_criteria_in_elem = std::vector<Record>(4, Record(v, M::MAX_STRESS_S1, 1));
    }
    criterion.criteria_need_in_plane_stresses = true;
    criterion.eval_in_plane_stresses = true;
    criterion.use_solid_results = true;
    criterion.eval_active_elements();
  }
  LayeredPostProcEntity& record(Vd el) { return record_of(c.graph, *s.solution, el); }
  void map() {
    Func func(c.graph, s.vd);
    criterion.map_results(func);
  }
};

TEST(ResultMapping, ShellLayersFromTheirSolids) {
  MappedColumn m;
  m.map();
  const auto& shell = m.record(m.c.shells[0]);
  ASSERT_EQ(shell.stresses.size(), 3u);
  // A solid layer has two stations of four points, a shell layer three: bottom at 0 to 3, middle
  // at 4 to 7 and top at 8 to 11. For the second ply the solid's 2 and 20 go to the outer
  // stations, and the middle becomes (2 + 20) / 2 = 11.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(shell.stresses[i].size(), 12u);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(shell.stresses[i][j], stress(i + 1));
      EXPECT_EQ(shell.stresses[i][j + 8], stress(10 * (i + 1)));
      EXPECT_EQ(shell.stresses[i][j + 4], stress(5.5 * (i + 1)));  // mean of bottom and top
    }
    // The expected value uses the same expression as the constructor of MappedColumn, so the
    // floating point numbers can be compared exactly.
    EXPECT_EQ(shell.max_failure_criteria_in_layers[i],
              std::vector<failure_value>(4, {0.1 + 0.4 * i, M::MAX_STRESS_S1}));
  }
  // The solids' element maxima come first; the top ply's equal value does
  // not replace the third solid's record, which carries its own layer 1.
  EXPECT_EQ(shell.max_failure_criteria_in_elem[0], Record(0.9, M::MAX_STRESS_S1, 1));
  EXPECT_TRUE(shell.stresses_evaluated && shell.iss_evaluated && shell.ilns_evaluated);
}

TEST(ResultMapping, PlyOfNoActiveSolidStaysEmptyAndSolidResultsOffLeaveShells) {
  MappedColumn m;
  // Only the set of active elements changes; the solid's record keeps its data. The shell's second
  // ply thus has no source, and it must still get full-size rows of zeros so that the layer tables
  // stay aligned with the plies.
  m.criterion.active_layered_elements.erase(m.c.solids[0][1]);
  // Lowers the third solid's element maximum while its layer value stays at 0.9. If both were 0.9,
  // the tie would keep the solid's record with layer 1, as in the test before, and the shell's own
  // layer number would not show.
  m.record(m.c.solids[0][2]).max_failure_criteria_in_elem.assign(4, Record(0.2, M::MAX_STRESS_S1, 1));
  m.map();
  const auto& shell = m.record(m.c.shells[0]);
  EXPECT_EQ(shell.max_failure_criteria_in_layers[1],
            std::vector<failure_value>(4, {0.0, PostprocTypes::entity_enum(0)}));
  EXPECT_EQ(shell.stresses[1], std::vector<Vector6>(12, Vector6::Zero()));
  // The top ply's 0.9 beats the third solid's own 0.2: layer 3.
  EXPECT_EQ(shell.max_failure_criteria_in_elem[0], Record(0.9, M::MAX_STRESS_S1, 3));

  MappedColumn off;
  off.criterion.use_solid_results = false;
  off.map();
  EXPECT_TRUE(off.record(off.c.shells[0]).stresses.empty());
  EXPECT_TRUE(off.record(off.c.shells[0]).max_failure_criteria_in_elem.empty());
}

TEST(ResultMapping, LayerIndexBeyondTheSolidTable) {
  MappedColumn m;
  // Empties the layer table of the middle solid, so the first layer index, 0, is already out of
  // range for a table of size 0. The sink has to exist before map() runs in order to receive the
  // debug lines logged ahead of the error.
  m.record(m.c.solids[0][1]).max_failure_criteria_in_layers.clear();
  const orvo::log::CaptureSink sink;
  EXPECT_EQ(error_of([&] { m.map(); }), "Map failure results to shell: Layer index exceeds the limit!");
  EXPECT_TRUE(sink.contains(orvo::log::debug, "   max_failure_criteria_in_layers size = 0"));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "   sol_lay_idx = 0"));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "   element type = LayeredHexa8N"));
  // The first ply was written before the error.
  EXPECT_EQ(m.record(m.c.shells[0]).stresses[0][0], stress(1));
}

// ---------------------------------------------------------------- ISS

struct IssColumn {
  kest::fixtures::SolidColumns c;
  Solved s;
  IssColumn(bool forces = true)
      : c(columns(std::vector<boost::shared_ptr<OrthotropicMaterial>>(6, kest::fixtures::t300_5208()),
                  {2, 2, 2})),
        s(c.graph) {
    s.solution->read_stresses_strains(true);
    s.solution->recompute_iss_of_solids(true);
    if (forces) s.solution->element_forces.assign(s.solution->postproc_vec.size(), {0.0, 0.0});
    for (int e = 0; e < 3; ++e) {
      const Vd solid = c.solids[0][e];
      // The three solids carry 10, 20 and 30 in the first component and -3 each in the second, so
      // the stack sums are 60 and -9. The direct calls in the tests below pass these sums with
      // opposite sign, as -60 and 9.
      if (forces) s.solution->element_forces[element(c.graph, solid).obj_index()] = {10.0 * (e + 1), -3.0};
      auto& r = record_of(c.graph, *s.solution, solid);
      r.strains.assign(2, std::vector<Vector6>(8, stress(1e-3)));
      r.stresses.assign(2, std::vector<Vector6>(8, stress(100, 10, 0, 5, 7, 7)));
      // Leaves iss_evaluated false on the solids, which marks their shear stresses as still to be
      // computed. The 7s stored above are placeholders that a run replaces.
      r.stresses_evaluated = r.ilns_evaluated = true;
    }
    auto& shell = record_of(c.graph, *s.solution, c.shells[0]);
    // The shell starts with filled records and all flags set, so a test can see that the run
    // discards them.
    shell.stresses.assign(6, std::vector<Vector6>(12, stress(1)));
    shell.strains = shell.stresses;
    shell.stresses_evaluated = shell.iss_evaluated = shell.ilns_evaluated = true;
  }
  std::string run(int threads = 1) {
    // The thread count is an OpenMP setting that outlives this call, so it is saved here and
    // restored at the end. error_of turns a std::exception into text, and the restoring line is
    // therefore reached after a failed run as well.
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    Criterion criterion(c.graph, "FC", "all");
    criterion.eval_interlaminar_shear_stresses = true;
    criterion.eval_principal_stresses = true;
    Func func(c.graph, s.vd);
    const std::string error = error_of([&] { criterion.run(func); });
    omp_set_num_threads(before);
    return error;
  }
  LayeredPostProcEntity& record(Vd el) { return record_of(c.graph, *s.solution, el); }
};

TEST(StackIss, EachSolidReceivesTheRowsOfItsPlies) {
  IssColumn m;
  ASSERT_EQ(m.run(), "none");
  const ModelGraph& g = m.c.graph;
  // The same computation called directly on the six plies.
  AnalysisPlies plies;
  PlyProperties properties;
  solid_model::stack::get_laminate_data(g, m.c.solids[0], plies, properties);
  // One row per ply, each with 12 entries for the 3 stations of 4 points that are passed to the
  // call below.
  std::vector<std::vector<Vector6>> table(6, std::vector<Vector6>(12, Vector6::Zero()));
  detail::interlaminar_shear_stresses(-60.0, 9.0, plies, properties, 3, 4,
                                      static_cast<element_offset::offset_enum>(1), 0.0, table);
  for (int e = 0; e < 3; ++e) {
    const auto& r = m.record(m.c.solids[0][e]);
    EXPECT_TRUE(r.iss_evaluated);
    for (int l = 0; l < 2; ++l) {
      // Row 2 * e + l belongs to layer l of solid e, for example row 3 to the upper layer of the
      // middle solid. Points 0 to 3 take the row's first entry and points 7 down to 4 its last.
      // Only components 4 and 5 change; 100, 10, 0 and 5 must survive.
      const auto& row = table[2 * e + l];
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.stresses[l][i], stress(100, 10, 0, 5, row.front()[4], row.front()[5]));
        EXPECT_EQ(r.stresses[l][7 - i], stress(100, 10, 0, 5, row.back()[4], row.back()[5]));
      }
    }
    LayerPrincipalValues expected;
    // The expected values are derived from the updated stresses, so principal stresses must be
    // computed after the shear components are written.
    Element::eval_principal_stresses(r.stresses, expected);
    EXPECT_EQ(r.principal_stresses, expected);
  }
  // Ensures that the comparison above is not satisfied by a table full of zeros.
  EXPECT_NE(table[2].front()[5], 0.0);
  // The shell's derived stress records are emptied.
  EXPECT_TRUE(m.record(m.c.shells[0]).stresses.empty());
  EXPECT_FALSE(m.record(m.c.shells[0]).iss_evaluated);
}

// The recomputation reads each stack ply's thickness at the element: a
// stack whose properties store (t / 2, factor 2) gets the shear stresses of
// (t, factor 1). Read without the factor, they came out twice as large.
TEST(StackIss, ReadsThePlyThicknessAtTheElement) {
  IssColumn plain, factored;
  for (const Vd solid : factored.c.solids[0])
    for (const auto& p : layered_element::ply_properties(factored.c.graph, solid)) {
      // Halving the stored thickness and doubling the factor leaves their product unchanged, (t /
      // 2) * 2 = t. Both columns therefore describe the same laminate and must give identical
      // stresses.
      p->thickness(p->thickness() / 2.0);
      p->thickness_factor(2.0 * p->thickness_factor());
    }
  ASSERT_EQ(plain.run(), "none");
  ASSERT_EQ(factored.run(), "none");
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(factored.record(factored.c.solids[0][e]).stresses,
              plain.record(plain.c.solids[0][e]).stresses);
  }
  EXPECT_NE(plain.record(plain.c.solids[0][1]).stresses[0][0][5], 0.0);
}

TEST(StackIss, DoneRecordsKeepTheirStressesAndThreadsDoNotMatter) {
  IssColumn m;
  // The middle solid is declared done. It still lies between the other two in the stack, but its
  // own record must keep the 7s and not receive new rows.
  m.record(m.c.solids[0][1]).iss_evaluated = true;
  ASSERT_EQ(m.run(4), "none");
  EXPECT_EQ(m.record(m.c.solids[0][1]).stresses,
            std::vector<std::vector<Vector6>>(2, std::vector<Vector6>(8, stress(100, 10, 0, 5, 7, 7))));

  IssColumn one, four;
  ASSERT_EQ(one.run(1), "none");
  ASSERT_EQ(four.run(4), "none");
  // Compares every record for exact equality, so neither the split of the work among threads nor
  // the order of completion may influence a result.
  for (std::size_t k = 0; k < one.s.solution->postproc_vec.size(); ++k) {
    EXPECT_EQ(one.s.solution->postproc_vec[k].stresses, four.s.solution->postproc_vec[k].stresses);
    EXPECT_EQ(one.s.solution->postproc_vec[k].principal_stresses,
              four.s.solution->postproc_vec[k].principal_stresses);
  }
}

TEST(StackIss, PlySplitBetweenTwoSolidsIsWrittenInBoth) {
  IssColumn m;
  ModelGraph& g = m.c.graph;
  const Vd lower = m.c.solids[0][0], upper = m.c.solids[0][1];
  // Ply 1 already belongs to the lower solid and is now attached to the upper one as well. The
  // upper solid then has three layers: ply 1, ply 2 and ply 3.
  orvo::graph::add_edge(g, upper, m.c.plies[1], new ElemWisePlyProperty(0.0, 0.0, 90.0, 0.5, 1.0, true, 0),
                        false, false);
  // The record needs as many layers as the solid has plies, so the two layers set by IssColumn are
  // replaced by three.
  m.record(upper).stresses.assign(3, std::vector<Vector6>(8, stress(100, 10, 0, 5, 7, 7)));
  m.record(upper).strains.assign(3, std::vector<Vector6>(8, stress(1e-3)));
  ASSERT_EQ(m.run(), "none");
  // The shell's second ply is matched twice: rows 1 and 2 of the table.
  AnalysisPlies plies;
  PlyProperties properties;
  for (const auto& [vd, l] : std::vector<std::pair<Vd, std::size_t>>{{lower, 0}, {lower, 1}, {upper, 0}}) {
    plies.push_back(layered_element::analysis_plies(g, vd)[l]);
    properties.push_back(layered_element::ply_properties(g, vd)[l]);
  }
  // Appends the remaining plies. For k = 2 and 3 the holder is the upper solid, whose layer 0 is
  // already listed, so layers 1 and 2 follow. For k = 4 and 5 it is the third solid with layers 0
  // and 1. Together with the three entries above this makes seven rows.
  for (std::size_t k = 2; k < 6; ++k) {
    const Vd holder = m.c.solids[0][k / 2];
    const auto held = layered_element::analysis_plies(g, holder);
    const std::size_t l = holder == upper ? k - 1 : k % 2;
    plies.push_back(held[l]);
    properties.push_back(layered_element::ply_properties(g, holder)[l]);
  }
  std::vector<std::vector<Vector6>> table(7, std::vector<Vector6>(12, Vector6::Zero()));
  // The forces are still -60 and 9: they are summed over the solids, so a ply that is held by two
  // solids does not add to them.
  detail::interlaminar_shear_stresses(-60.0, 9.0, plies, properties, 3, 4,
                                      static_cast<element_offset::offset_enum>(1), 0.0, table);
  EXPECT_EQ(m.record(lower).stresses[1][0][5], table[1].front()[5]);
  EXPECT_EQ(m.record(upper).stresses[0][0][5], table[2].front()[5]);
  EXPECT_EQ(m.record(upper).stresses[2][7][4], table[4].back()[4]);
}

TEST(StackIss, WithoutElementForcesEveryRequesterFails) {
  IssColumn m(false);
  EXPECT_EQ(m.run(),
            "Assertion 'solution_func_.sp()->has_element_forces()' failed. Post-processing evaluator: "
            "The recomputation of interlaminar shear stresses for solids requires the element "
            "forces. Please ensure that the SMICS (miscellaneous results) are written to the RST "
            "file.");
  // A failed run must not mark a solid as done, because done records are skipped and keep their
  // old shear stresses.
  for (const Vd solid : m.c.solids[0]) EXPECT_FALSE(m.record(solid).iss_evaluated);
}

// ---------------------------------------------------------------- evaluator

/// Sandwich columns: face, core, face, one solid per ply; faces under
/// compression (the top one more), the core unloaded.
struct Sandwich {
  kest::fixtures::SolidColumns c;
  std::vector<Vd> elements;
  Evaluator::element_stresses stresses;
  Evaluator::element_temperatures temperatures;
  std::vector<double> values;
  std::vector<std::uint32_t> modes, layers;
  explicit Sandwich(bool core = true, bool gap = false, std::size_t nx = 2)
      : c(columns({kest::fixtures::t300_5208(),
                   core ? kest::fixtures::honeycomb_core() : kest::fixtures::t300_5208(),
                   kest::fixtures::t300_5208()},
                  {1, 1, 1}, nx, gap)) {
    for (const auto& column : c.solids)
      for (std::size_t e = 0; e < column.size(); ++e) {
        // All vectors run parallel to elements, so element e of a column has the index 3 * column
        // + e. With two columns, 0 and 3 are the bottom faces, 1 and 4 the cores, 2 and 5 the top
        // faces.
        elements.push_back(column[e]);
        const double s11 = e == 1 ? 0.0 : (e == 0 ? -200.0 : -300.0);
        stresses.push_back({std::vector<Vector6>(8, stress(s11, -20))});
        temperatures.push_back({});
        values.push_back(0.0);
        modes.push_back(M::NONE);
        layers.push_back(0);
      }
  }
  std::vector<double> evaluate(auto&&... criteria) {
    Evaluator evaluator(c.graph, elements);
    // The primary data has to be set before any criterion runs. The fold expression then applies
    // the criteria from left to right on the same evaluator, so a later one meets the values that
    // the earlier ones left behind.
    evaluator.primary_postprocessing_data(stresses, temperatures, values, modes, layers);
    (evaluator.evaluate(criteria), ...);
    // The output vectors must already have one entry per element, since query_failure_data checks
    // their sizes and does not resize them.
    std::vector<double> v(elements.size());
    std::vector<std::uint32_t> md(elements.size()), ly(elements.size());
    evaluator.query_failure_data(v, md, ly);
    modes = md;
    return v;
  }
  /// The criterion called directly on the first column's reassembled stack.
  template <typename C>
  Record direct(const C& criterion) const {
    const auto& stack = c.solids[0];
    AnalysisPlies plies;
    PlyProperties properties;
    solid_model::stack::get_laminate_data(c.graph, stack, plies, properties);
    std::vector<std::vector<Vector6>> ply_stresses;
    std::vector<environment_data> env;
    for (std::size_t e = 0; e < 3; ++e) {
      // Reduces each ply to one bottom and one top stress. The stress is uniform within each
      // solid, so the first and the last point represent all of them.
      ply_stresses.push_back({stresses[e][0].front(), stresses[e][0].back()});
      env.push_back(env_point::create_env_data(c.graph, *plies[e]->material(), properties[e], {false, 0.0}));
    }
    return criterion(ply_stresses, plies, properties, postprocessing::core_layer_indices(plies), env);
  }
};

TEST(SolidModelEvaluator, WrinklingMarksTheFaceSheetOfItsMode) {
  Sandwich s;
  const WrinklingCriteria wrinkling;
  const Record expected = s.direct(wrinkling);
  ASSERT_GT(expected.get<0>(), 0.0);
  // The top face carries -300 against -200 at the bottom, so the top mode governs. The value goes
  // to the solid of that face alone; the core and the other face stay at 0.
  ASSERT_EQ(expected.get<1>(), M::WRINKLING_TOP);
  const auto v = s.evaluate(wrinkling);
  for (std::size_t column = 0; column < 2; ++column) {
    EXPECT_EQ(v[3 * column + 0], 0.0);
    EXPECT_EQ(v[3 * column + 1], 0.0);
    EXPECT_EQ(v[3 * column + 2], expected.get<0>());
    EXPECT_EQ(s.modes[3 * column + 2], 322u);
  }
  // Bottom face more compressed: mode 321 on the bottom solid only.
  Sandwich b;
  // Indices 0 and 3 are the bottom faces of the two columns. With -400 they exceed the -300 of the
  // top faces, and the governing mode changes sides.
  for (std::size_t e : {0, 3}) b.stresses[e] = {std::vector<Vector6>(8, stress(-400, -20))};
  const Record bottom = b.direct(wrinkling);
  ASSERT_EQ(bottom.get<1>(), M::WRINKLING_BOTTOM);
  const auto w = b.evaluate(wrinkling);
  EXPECT_EQ(w[0], bottom.get<0>());
  EXPECT_EQ(w[2], 0.0);
}

TEST(SolidModelEvaluator, ShearCrimpingMarksTheCoreAndCriteriaOnlyRaise) {
  Sandwich s;
  const ShearCrimpingCriterion crimping(1.0, 1.0, 50.0);
  const Record expected = s.direct(crimping);
  ASSERT_EQ(expected.get<1>(), M::SHEAR_CRIMPING);
  ASSERT_GT(expected.get<0>(), 0.0);
  // Shear crimping is assigned to the core, index 1, whereas wrinkling marks a face. The two
  // criteria therefore write to different solids of the same stack.
  const auto v = s.evaluate(crimping);
  EXPECT_EQ(v[1], expected.get<0>());
  EXPECT_EQ(v[0], 0.0);

  // Wrinkling then crimping: each element keeps its larger value.
  Sandwich both;
  const WrinklingCriteria wrinkling;
  const auto w = both.evaluate(wrinkling, crimping);
  EXPECT_EQ(w[1], expected.get<0>());
  EXPECT_EQ(w[2], both.direct(wrinkling).get<0>());

  // An equal primary value is not replaced.
  Sandwich equal;
  // Sets the primary value to exactly what the criterion will produce. Replacement needs a
  // strictly larger value, so the mode stays TSAI_WU.
  equal.values[1] = expected.get<0>();
  equal.modes[1] = M::TSAI_WU;
  equal.evaluate(crimping);
  EXPECT_EQ(equal.modes[1], static_cast<std::uint32_t>(M::TSAI_WU));
}

TEST(SolidModelEvaluator, StacksThatAreSkipped) {
  const WrinklingCriteria wrinkling;
  // The middle ply has the same material as the faces, so the laminate has no core. The stack is
  // passed over without an error and keeps its initial zeros.
  Sandwich no_core(false);
  for (const double v : no_core.evaluate(wrinkling)) EXPECT_EQ(v, 0.0);

  Sandwich short_layer;
  // With n = 4 points per station, a layer needs 2 * 4 = 8 values to supply bottom and top. Four
  // values in the core are too few, and that leaves the whole stack out, including its intact top
  // face at index 2.
  short_layer.stresses[1] = {std::vector<Vector6>(4, Vector6::Zero())};  // fewer than 2n values
  const auto v = short_layer.evaluate(wrinkling);
  EXPECT_EQ(v[2], 0.0);
  EXPECT_GT(v[5], 0.0);  // the other shell's stack is evaluated

  Sandwich inactive;
  // Removing index 1 shifts everything behind it: the first top face moves to index 1 and the
  // second column to 2, 3 and 4. Stresses must be erased at the same position to stay parallel,
  // while the last three vectors hold equal entries and can be shortened at the end.
  inactive.elements.erase(inactive.elements.begin() + 1);  // first shell's core not active
  inactive.stresses.erase(inactive.stresses.begin() + 1);
  inactive.temperatures.erase(inactive.temperatures.begin() + 1);
  inactive.values.pop_back(), inactive.modes.pop_back(), inactive.layers.pop_back();
  const auto w = inactive.evaluate(wrinkling);
  EXPECT_EQ(w[1], 0.0);  // first shell's top face: its shell is skipped
  EXPECT_GT(w[4], 0.0);

  // The gap above the first solid interrupts the column, so one shell owns two separate stacks,
  // the bottom face alone and the core with the top face.
  Sandwich gap(true, true, 1);
  Evaluator evaluator(gap.c.graph, gap.elements);
  evaluator.primary_postprocessing_data(gap.stresses, gap.temperatures, gap.values, gap.modes, gap.layers);
  evaluator.evaluate(wrinkling);
  const auto& stacks = evaluator.solid_stacks().at(gap.c.shells[0]);
  ASSERT_EQ(stacks.size(), 2u);
  EXPECT_EQ(stacks[0], std::vector<Vd>{gap.c.solids[0][0]});
  EXPECT_EQ(stacks[1], (std::vector<Vd>{gap.c.solids[0][1], gap.c.solids[0][2]}));
}

TEST(SolidModelEvaluator, SolutionAndWorkerSidesAgree) {
  Sandwich s;
  const WrinklingCriteria wrinkling;
  const auto worker = s.evaluate(wrinkling);

  Sandwich m;
  Solved solved(m.c.graph);
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    auto& r = record_of(m.c.graph, *solved.solution, m.elements[i]);
    r.stresses = m.stresses[i];
    // The solution side needs existing element records to raise. They start at 0 with mode NONE,
    // the same primary data that the Sandwich arrays hold, so both routes begin from equal values.
    r.max_failure_criteria_in_elem.assign(4, Record(0.0, M::NONE, 0));
  }
  Criterion criterion(m.c.graph, "FC", "all");
  criterion.wrinkling_active = true;
  criterion.use_solid_results = true;
  criterion.eval_active_elements();
  Func func(m.c.graph, solved.vd);
  criterion.eval_laminate_criteria_for_solids(func);
  for (std::size_t i = 0; i < m.elements.size(); ++i)
    EXPECT_EQ(record_of(m.c.graph, *solved.solution, m.elements[i]).max_failure_criteria_in_elem[0].get<0>(),
              worker[i]);
}

TEST(SolidModelEvaluator, PolyhedronPliesShareTheMeanOfItsSolverElements) {
  auto stack = kest::fixtures::make_solid_stack();
  ModelGraph& g = stack.graph;
  boost::add_edge(stack.polyhedron, stack.shells[1], g);
  for (int k = 0; k < 2; ++k)
    orvo::graph::add_edge(g, stack.polyhedron, stack.plies[1], new ElemWisePlyProperty(0, 0, 90, 0.5, 1, true, 0),
                          false, false);
  kest::fixtures::number_objects(g);
  const std::vector<Vd> elements = stack.solver_elements;
  Evaluator::element_stresses stresses;
  // The two solver elements carry 10 and 20 at all their points. The polyhedron's three plies
  // share the mean, (10 + 20) / 2 = 15, at the bottom and at the top.
  for (int s = 0; s < 2; ++s)
    stresses.push_back({std::vector<Vector6>(element(g, elements[s]).num_int_points(), stress(10.0 * (s + 1)))});
  Evaluator evaluator(g, elements);
  evaluator.primary_postprocessing_data(stresses, {}, {0.0, 0.0}, {M::NONE, M::NONE}, {0, 0});
  const auto [plies, complete] = evaluator.stresses_of_ordered_stack({stack.polyhedron});
  EXPECT_TRUE(complete);
  EXPECT_EQ(plies, std::vector<std::vector<Vector6>>(3, {stress(15), stress(15)}));
  // An empty stack counts as complete, since no element lacks stresses.
  EXPECT_EQ(evaluator.stresses_of_ordered_stack({}).second, true);

  // Unusable stresses are reported through the second return value, and the caller can skip the
  // stack. An element type that is not supported, as in the last check, throws instead.
  stresses[1].push_back(stresses[1][0]);  // two layers: not a solver element's result
  evaluator.primary_postprocessing_data(stresses, {}, {0.0, 0.0}, {M::NONE, M::NONE}, {0, 0});
  EXPECT_FALSE(evaluator.stresses_of_ordered_stack({stack.polyhedron}).second);
  EXPECT_EQ(error_of([&] { evaluator.stresses_of_ordered_stack({stack.interface_element}); }),
            "stresses_of_ordered_stack: unsupported element type InterfaceElement8N");
}

TEST(SolidModelEvaluator, BadInput) {
  Sandwich s;
  const WrinklingCriteria wrinkling;
  // The second vertex is a ply, so the check in the constructor must look at every entry and not
  // just at the first.
  std::vector<Vd> with_ply = {s.elements[0], s.c.plies[0]};
  EXPECT_EQ(error_of([&] { Evaluator e(s.c.graph, with_ply); }),
            "Assertion 'graph__[active_elements__[n]].template is <Element>()' failed. "
            "SolidModelFailureCriteriaEvaluator constructor: Vertex is not of type Element!");
  // A new evaluator has neither primary data nor shell elements, so evaluate and
  // update_solid_stacks each fail on their own precondition. The two checks rely on this state and
  // must come before any successful setup.
  Evaluator e(s.c.graph, s.elements);
  EXPECT_EQ(error_of([&] { e.evaluate(wrinkling); }),
            "Assertion 'primary_data_set__' failed. SolidModelFailureCriteriaEvaluator - evaluate: "
            "Primary data is not set!");
  EXPECT_EQ(error_of([&] { e.update_solid_stacks(); }),
            "Assertion 'shell_elements_uptodate__' failed. build solid stacks: shell elements are "
            "not up-to-date!");
  // One mode fewer than values and layers is enough to reject the whole set.
  s.modes.pop_back();
  EXPECT_EQ(error_of([&] {
              e.primary_postprocessing_data(s.stresses, s.temperatures, s.values, s.modes, s.layers);
            }),
            "SolidModelFailureCriteriaEvaluator: Sizes of the failure data mismatch!");
  // Two columns of three solids give six elements. None of these lengths fits, and the modes also
  // differ in length from the other two.
  std::vector<double> v(2);
  std::vector<std::uint32_t> m(3), l(2);
  EXPECT_EQ(error_of([&] { e.query_failure_data(v, m, l); }),
            "SolidModelFailureCriteriaEvaluator - query_failure_data: Sizes of the failure data "
            "mismatch!");
}

}  // namespace
