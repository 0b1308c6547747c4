// The failure criterion entity's post-processing run: requests, active
// elements, the two evaluation loops and their per-element bodies.

#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/solid_model/solid_model_queries.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/failure_driver_instances.hpp"

namespace {

using namespace tamrel::csm;
using kest::fixtures::Vd;
using orvo::linalg::Vector6;
using Criterion = FailureCriterion<ModelGraph>;
using Func = SolutionFunc<ModelGraph>;

/// Runs with one thread while it lives.
struct OneThread {
  // The member initialiser runs before the constructor body, so it records the caller's thread
  // count before the body sets it to 1; the destructor then puts that count back even when an
  // assertion leaves the test early.
  int before = omp_get_max_threads();
  OneThread() { omp_set_num_threads(1); }
  ~OneThread() { omp_set_num_threads(before); }
};

/// A mesh of shells with plies of `material`, numbered, a solution and a
/// criterion over it.
struct Model {
  ModelGraph graph;
  std::vector<Vd> elements;
  // Holds no vertex until the constructor has added the solution to the graph; func() needs the
  // real descriptor.
  Vd solution_vd = null_vertex;
  // The same object is handed to the graph as a vertex, so what a test changes through this
  // pointer is what the criterion reads in its run, and results are read back the same way.
  boost::shared_ptr<Solution> solution = boost::make_shared<Solution>();

  /// Shells of a grid with one 0 degree ply each; `plies` copies per shell.
  Model(std::size_t nx, std::size_t ny, const boost::shared_ptr<OrthotropicMaterial>& material,
        std::size_t plies = 1, entity_base::id_type type = entity_base::LAYERED_SHELL4N) {
    auto grid = kest::fixtures::shell_grid(nx, ny, 1.0, 1.0, type);
    // The graph is moved out of the fixture, and the element descriptors copied next are used with
    // the moved graph.
    graph = std::move(grid.mesh.graph);
    elements = grid.mesh.elements;
    // All shells share these ply vertices. What differs per shell sits on the edge, which is why
    // the loop below allocates a new ElemWisePlyProperty for each pair of shell and ply. With
    // plies = 0 there are no ply vertices and no such edges.
    std::vector<Vd> ply_vertices;
    for (std::size_t k = 0; k < plies; ++k) {
      auto ply = boost::make_shared<AnalysisPly>("P" + std::to_string(k + 1));
      ply->material(material);
      // Ply numbers start at 1, and the tests read this number back as the third field of an
      // element's failure entry.
      ply->ap_ply_nr(k + 1);
      ply_vertices.push_back(orvo::graph::add_vertex(graph, ply, true));
    }
    for (const Vd el : elements)
      for (std::size_t k = 0; k < plies; ++k)
        orvo::graph::add_edge(graph, el, ply_vertices[k],
                              new ElemWisePlyProperty(0.0, 0.0, 90.0, 0.2, 1.0, true, 0), false,
                              false);
    solution_vd = orvo::graph::add_vertex(graph, solution, true);
    // Numbering has to come after the last vertex is added and before the next line, because
    // num_nodes() reads the count from the graph's numbering record. The run later compares that
    // count with the length of the deformation vector.
    kest::fixtures::number_objects(graph);
    solution->nodal_solution_vec.assign(num_nodes(), Vector6::Zero());
  }
  std::size_t num_nodes() const {
    return orvo::graph::graph_property_traits<ModelGraph>::get(graph).max_global_node_index;
  }
  std::size_t num_elements() const {
    return orvo::graph::graph_property_traits<ModelGraph>::get(graph).max_global_element_index;
  }
  Func func() { return Func(graph, solution_vd); }
  Criterion criterion() { return Criterion(graph, "FailureCriterion.1", "all"); }
  /// Records as a result file leaves them: every element's strains and
  /// stresses present, the stress flags set.
  void inject(const Vector6& strain, const Vector6& stress, std::size_t plies = 1) {
    // Selects reading of stored results over own computation. A test that injects data and then
    // wants own computation has to switch this flag off again.
    solution->read_stresses_strains(true);
    // Replaces every record, so references obtained earlier through record() no longer hold after
    // this call.
    solution->postproc_vec.assign(num_elements(), LayeredPostProcEntity{});
    for (const Vd el : elements) {
      // Records are addressed by the element's object index and not by its place in `elements`,
      // here and in record().
      auto& r = solution->postproc_vec[graph[el].get_raw<Element>()->obj_index()];
      const std::size_t points = graph[el].get_raw<Element>()->num_gauss_points();
      // Rows are laid out as [ply][integration point]. With plies = 2 there are two rows of one
      // value per point; with plies = 0 both tables stay empty.
      r.strains.assign(plies, std::vector<Vector6>(points, strain));
      r.stresses.assign(plies, std::vector<Vector6>(points, stress));
      r.stresses_evaluated = r.iss_evaluated = r.ilns_evaluated = true;
    }
  }
  LayeredPostProcEntity& record(Vd el) {
    return solution->postproc_vec[graph[el].get_raw<Element>()->obj_index()];
  }
};

// Gives the text of the exception that leaves the run, so one string comparison checks both that
// the run threw and why. The block edge test below also calls it for runs that are expected to
// succeed.
std::string run_error(Criterion& c, Func& f) {
  return kest::test_support::thrown_text<std::exception>([&] { c.run(f); });
}

TEST(FailureDriver, TextbookPlyThroughTheWholeRun) {
  // The 60 degree ply of the textbook example in its own axes, S = 10.
  const double s = 10.0;
  Vector6 stress;
  // With s = 10 the components are 17.141, -27.141 and, at index 3, the in-plane shear of -41.651.
  // The expected 0.61251 for the shear mode equals 41.651 / 68, so it corresponds to a shear
  // strength of about 68 in the same unit.
  stress << 1.7141 * s, -2.7141 * s, 0.0, -4.1651 * s, 0.0, 0.0;
  struct Case {
    bool tsai_wu, tsai_hill;
    double value;
    PostprocTypes::entity_enum mode;
  };
  // The cases show that the largest value among the active criteria is kept together with its
  // mode. Adding Tsai-Wu changes nothing, since maximum stress still governs at 0.61251; adding
  // Tsai-Hill raises the result to 0.62264 and the mode changes with it.
  for (const Case& c : {Case{false, false, 0.61251, PostprocTypes::MAX_STRESS_S12},
                        Case{true, false, 0.61251, PostprocTypes::MAX_STRESS_S12},
                        Case{true, true, 0.62264, PostprocTypes::TSAI_HILL}}) {
    // A new model for each case keeps the values of one case from reaching the next.
    Model model(1, 1, kest::fixtures::t300_5208());
    model.inject(Vector6::Zero(), stress);
    Criterion criterion = model.criterion();
    criterion.criteria_need_in_plane_stresses = true;
    criterion.max_stress_active = true;
    criterion.max_stress = max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
    criterion.tsai_wu_2d_active = c.tsai_wu;
    criterion.tsai_hill_2d_active = c.tsai_hill;
    Func func = model.func();
    criterion.run(func);
    const auto& r = model.record(model.elements[0]);
    // The single ply of this shell has 12 stress points but the element has four entries, so an
    // entry stands for several points of the ply. Asserting the count first also keeps the loop
    // below from passing on an empty list.
    ASSERT_EQ(r.max_failure_criteria_in_elem.size(), 4u);
    for (const auto& e : r.max_failure_criteria_in_elem) {
      EXPECT_NEAR(e.get<0>(), c.value, 1e-4 * c.value);
      EXPECT_EQ(e.get<1>(), c.mode);
      // The third field is the number of the governing ply, 1 for the one ply here.
      EXPECT_EQ(e.get<2>(), 1u);
    }
    ASSERT_EQ(r.max_failure_criteria_in_layers.size(), 1u);
    // The stress is the same at every point, so checking one entry of the layer is enough.
    EXPECT_NEAR(r.max_failure_criteria_in_layers[0][2].first, c.value, 1e-4 * c.value);
  }
}

TEST(FailureDriver, ProgressReportsEachTenthOnceAndNeverTheEnd) {
  // The test compares the whole sequence of lines, and a single thread gives them a fixed order.
  const OneThread one;
  struct Case {
    std::size_t elements;
    std::vector<std::string> lines;
  };
  // With 1000 elements every tenth from 10 to 90 appears. With 5 elements each one is a fifth of
  // the work, yet the expected lines rise by one tenth at a time and stop at 40%. No 100% line is
  // expected in either case.
  for (const Case& c :
       {Case{1000, {"  10% finished.", "  20% finished.", "  30% finished.", "  40% finished.",
                    "  50% finished.", "  60% finished.", "  70% finished.", "  80% finished.",
                    "  90% finished."}},
        Case{5, {"  10% finished.", "  20% finished.", "  30% finished.", "  40% finished."}}}) {
    // Shells without plies are enough here, since the loop still visits each element and no
    // failure value is checked.
    Model model(c.elements, 1, kest::fixtures::t300_5208(), 0);
    model.inject(Vector6::Zero(), Vector6::Zero(), 0);
    Criterion criterion = model.criterion();
    Func func = model.func();
    // The sink must exist before the run starts, because it collects the messages logged while it
    // lives.
    const orvo::log::CaptureSink sink;
    criterion.run(func);
    std::vector<std::string> progress;
    // The 0% line is filtered out, so the test makes no demand on whether or how often it appears.
    for (const auto& m : sink.messages())
      if (m.find("% finished.") != std::string::npos && m != "   0% finished.") progress.push_back(m);
    EXPECT_EQ(progress, c.lines) << c.elements;
  }
}

// The run itself adds the quantities that a request depends on, and it does so by changing the
// flags of the criterion. Each block therefore builds its own criterion, as flags set by one run
// would hide what the next one adds.
TEST(FailureDriver, RequestsWidenTheQuantities) {
  Model model(2, 1, kest::fixtures::t300_5208());
  model.solution->use_tamrel_to_compute_pp_results(true);
  {
    Criterion c = model.criterion();
    c.eval_principal_strains = true;
    Func func = model.func();
    c.run(func);
    EXPECT_TRUE(c.eval_strains);
  }
  {
    Criterion c = model.criterion();
    // Principal strains can be taken from the nonlinear strains when those are requested, so here
    // the run must leave the linear strains off. In the block above the same principal strain
    // request switched them on.
    c.eval_nonlinear_strains = true;
    c.eval_principal_strains = true;
    Func func = model.func();
    c.run(func);
    EXPECT_FALSE(c.eval_strains);
  }
  {
    Criterion c = model.criterion();
    // One request widens to three quantities: interlaminar shear, interlaminar normal stresses and
    // strains. The normal stresses also bring the evaluation of element centres and normals, which
    // is checked through its log line.
    c.core_shear_active = true;
    c.core_shear_include_ins = true;
    Func func = model.func();
    const orvo::log::CaptureSink sink;
    c.run(func);
    EXPECT_TRUE(c.eval_interlaminar_shear_stresses);
    EXPECT_TRUE(c.eval_interlaminar_normal_stresses);
    EXPECT_TRUE(c.eval_strains);
    EXPECT_TRUE(sink.contains(orvo::log::info, "- Evaluate element centers and normals ..."));
    EXPECT_TRUE(sink.contains(orvo::log::info,
                              "  Sandwich core shear criteria with interlaminar normal stresses"));
  }
}

TEST(FailureDriver, OwnComputationFillsStrainsAndStresses) {
  // u = e0 x on a 0 degree ply: e1 = e0 everywhere, s1 = Q11 e0.
  Model model(2, 2, kest::fixtures::t300_5208());
  const double e0 = 1e-3;
  // Vertex descriptors of this graph run from 0 to num_vertices - 1, so the loop counter serves
  // directly as descriptor.
  for (Vd vd = 0; vd < num_vertices(model.graph); ++vd)
    if (model.graph[vd].type() == entity_base::NODE) {
      const auto* node = model.graph[vd].get_raw<Node>();
      // Rows of the deformation vector follow the node's global index, and component 0 is the
      // displacement in x. A node at x = 1 gets 0.001. The other components stay zero, so the
      // transverse strain vanishes and adds no Q12 term to s1.
      model.solution->nodal_solution_vec[node->global_index()][0] = e0 * node->coordinates()[0];
    }
  model.solution->use_tamrel_to_compute_pp_results(true);
  Criterion c = model.criterion();
  c.eval_in_plane_stresses = true;
  // Strains are not requested directly; this request brings them in, which the strain checks below
  // rely on.
  c.eval_principal_strains = true;
  Func func = model.func();
  c.run(func);
  const auto data = kest::fixtures::t300_5208_data();
  // Q11 = E1 / (1 - nu12 nu21), with nu21 replaced by nu12 E2 / E1 because the data hold just the
  // major Poisson ratio.
  const double q11 = data.e1 / (1.0 - data.nu12 * data.nu12 * data.e2 / data.e1);
  for (const Vd el : model.elements) {
    const auto& r = model.record(el);
    ASSERT_EQ(r.strains.size(), 1u);
    // Own computation has to size the rows too: one ply with 12 points. No record was prepared by
    // the test, so the fixed indices below depend on this.
    ASSERT_EQ(r.stresses[0].size(), 12u);
    EXPECT_NEAR(r.strains[0][7][0], e0, 1e-12);
    EXPECT_NEAR(r.stresses[0][7][0], q11 * e0, 1e-6);
    EXPECT_NEAR(r.principal_strains[0][0][0], e0, 1e-12);
    EXPECT_TRUE(r.stresses_evaluated);
  }
}

// Each step breaks one input and mends the previous one first, so every message has a single
// cause. The sizes are compared before the element loop, which is why a wrong size leaves all
// records without values.
TEST(FailureDriver, BadInputStopsBeforeAnyElement) {
  Model model(2, 1, kest::fixtures::t300_5208());
  model.inject(Vector6::Zero(), Vector6::Constant(1.0));
  Criterion c = model.criterion();
  c.criteria_need_in_plane_stresses = true;
  c.max_stress_active = true;
  Func func = model.func();
  // One row fewer than there are nodes.
  model.solution->nodal_solution_vec.pop_back();
  EXPECT_EQ(run_error(c, func),
            "Post-processing evaluator: Nodal deformation vector and model mismatch!");
  for (const Vd el : model.elements) EXPECT_TRUE(model.record(el).max_failure_criteria_in_elem.empty());

  model.solution->nodal_solution_vec.emplace_back(Vector6::Zero());
  model.solution->postproc_vec.pop_back();
  EXPECT_EQ(run_error(c, func),
            "Post-processing evaluator: Post-processing solution vector and model mismatch!");

  // No records at all is a case of its own: it is reported as missing data and not as a mismatch
  // of sizes.
  model.solution->postproc_vec.clear();
  EXPECT_EQ(run_error(c, func),
            "Layered post-processing: No strain and stress data are available or its evaluation "
            "is disabled in the solution properties.");
}

TEST(FailureDriver, OwnComputationWithAnotherRecordCountEmptiesEveryRecord) {
  Model model(2, 1, kest::fixtures::t300_5208());
  // The nines mark old data that must be gone after the run.
  model.inject(Vector6::Constant(9.0), Vector6::Constant(9.0));
  model.solution->read_stresses_strains(false);
  model.solution->use_tamrel_to_compute_pp_results(true);
  // Three records now stand against two elements. When results are read this is an error, but own
  // computation can discard the old records and start with the right number. Nothing is requested
  // of the criterion, so the new records stay empty.
  model.solution->postproc_vec.emplace_back();
  Criterion c = model.criterion();
  Func func = model.func();
  c.run(func);
  ASSERT_EQ(model.solution->postproc_vec.size(), model.num_elements());
  for (const auto& r : model.solution->postproc_vec) {
    EXPECT_TRUE(r.strains.empty());
    EXPECT_FALSE(r.stresses_evaluated);
  }
}

// An error in one element is held back until the loop has gone through the others and is thrown
// after that. Element 2 follows the failing element 1, so its values prove that the loop went on.
TEST(FailureDriver, FailingElementsEndOnlyThemselves) {
  Model model(4, 1, kest::fixtures::t300_5208());
  Vector6 stress = Vector6::Zero();
  stress[0] = 500.0;
  model.inject(Vector6::Zero(), stress);
  // Two elements whose stress rows do not fit their plies.
  model.record(model.elements[1]).stresses.emplace_back(12, stress);
  // Each of these elements now has two stress rows for a single ply.
  model.record(model.elements[3]).stresses.emplace_back(12, stress);
  Criterion c = model.criterion();
  c.criteria_need_in_plane_stresses = true;
  c.max_stress_active = true;
  c.max_stress = max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  Func func = model.func();
  const std::string text = run_error(c, func);
  EXPECT_NE(text.find("Number of layers mismatch"), std::string::npos) << text;
  EXPECT_FALSE(model.record(model.elements[0]).max_failure_criteria_in_elem.empty());
  EXPECT_FALSE(model.record(model.elements[2]).max_failure_criteria_in_elem.empty());
  EXPECT_TRUE(model.record(model.elements[1]).max_failure_criteria_in_elem.empty());
}

TEST(FailureDriver, FailingElementsAtTheEdgesOfTheLoopsBlocksEndOnlyThemselves) {
  // The loop hands out blocks of 100 elements and asks for each element's
  // rows while the ones before it are evaluated: an element that fails at
  // a block's edge, at the scope's ends or right after another must still
  // leave every other element its values.
  struct Case {
    std::size_t elements;
    std::vector<std::size_t> failing;
    int threads;
  };
  // Element 99 closes the first block and element 100 opens the second. With 101 elements the
  // second block holds one element; with 201 the blocks are 0 to 99, 100 to 199 and the single
  // element 200. The cases place failures on both sides of these edges, next to each other, and at
  // the first and last element.
  const Case cases[] = {{1, {}, 1},         {1, {0}, 1},          {2, {1}, 1},
                        {100, {98, 99}, 1}, {101, {99, 100}, 1},  {201, {0, 100, 199, 200}, 1},
                        {201, {}, 3},       {201, {99, 100, 101}, 3}};
  Vector6 stress = Vector6::Zero();
  stress[0] = 500.0;
  const auto values_of = [](const LayeredPostProcEntity& record) {
    std::vector<double> values;
    for (const auto& e : record.max_failure_criteria_in_elem) values.push_back(e.get<0>());
    return values;
  };
  // Every element's values alone.
  const std::vector<double> row = [&] {
    Model one(1, 1, kest::fixtures::t300_5208());
    one.inject(Vector6::Zero(), stress);
    Criterion reference = one.criterion();
    reference.criteria_need_in_plane_stresses = true;
    reference.tsai_wu_2d_active = true;
    Func f = one.func();
    reference.run(f);
    return values_of(one.record(one.elements[0]));
  }();
  ASSERT_FALSE(row.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elements << " elements, " << c.failing.size() << " failing, "
                                    << c.threads << " threads");
    const int before = omp_get_max_threads();
    omp_set_num_threads(c.threads);
    Model model(c.elements, 1, kest::fixtures::t300_5208());
    model.inject(Vector6::Zero(), stress);
    // Rows that do not fit the element's plies.
    for (const std::size_t k : c.failing) model.record(model.elements[k]).stresses.emplace_back(12, stress);
    Criterion criterion = model.criterion();
    criterion.criteria_need_in_plane_stresses = true;
    criterion.tsai_wu_2d_active = true;
    Func func = model.func();
    const std::string text = run_error(criterion, func);
    // Restored right after the run and ahead of the checks, so the thread count of one case does
    // not leak into the next.
    omp_set_num_threads(before);
    // Both sides are booleans: the mismatch error must appear when some element fails and must be
    // absent when none does.
    EXPECT_EQ(text.find("Number of layers mismatch") != std::string::npos, !c.failing.empty()) << text;
    for (std::size_t k = 0; k < c.elements; ++k) {
      const bool failing = std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end();
      EXPECT_EQ(values_of(model.record(model.elements[k])), failing ? std::vector<double>{} : row)
          << "element " << k;
    }
  }
}

/// The solid stack with its polyhedron standing on the second shell.
kest::fixtures::SolidStack stack_on_shells() {
  auto stack = kest::fixtures::make_solid_stack();
  // This edge makes the second shell the base of the polyhedron, so with solid results that shell
  // counts as attached to a solid.
  boost::add_edge(stack.polyhedron, stack.shells[1], stack.graph);
  kest::fixtures::number_objects(stack.graph);
  return stack;
}

TEST(FailureDriver, ActiveElementsFollowTheScopeAndTheSolidFlag) {
  auto stack = stack_on_shells();
  Criterion c(stack.graph, "FC", "all");
  c.eval_active_elements();
  EXPECT_EQ(c.active_layered_elements.count(stack.shells[0]), 1u);
  EXPECT_EQ(c.active_layered_elements.count(stack.solids[0]), 1u);
  // The polyhedron itself is not active as a layered element. Its solver elements stand in for it,
  // and polyhedron_solver_elements keeps the link from the one to the others.
  EXPECT_EQ(c.active_layered_elements.count(stack.polyhedron), 0u);
  EXPECT_EQ(c.active_solver_elements.size(), 2u);
  EXPECT_EQ(c.polyhedron_solver_elements.at(stack.polyhedron), stack.solver_elements);

  c.use_solid_results = true;
  // The second call on the same criterion has to rebuild the sets: shells[0] was active after the
  // first call and must be gone now that solid results replace the shells below them.
  c.eval_active_elements();
  EXPECT_EQ(c.active_layered_elements.count(stack.shells[0]), 0u);
  EXPECT_EQ(c.shells_attached_to_solids,
            (std::set<std::uint64_t>{stack.shells[0], stack.shells[1]}));
  for (const Vd solid : stack.solids) EXPECT_EQ(c.active_layered_elements.count(solid), 1u);

  // "sel3" takes the elements in state 1 of set 3 only.
  stack.graph[stack.shells[0]].selection_state(3, 1);
  stack.graph[stack.shells[1]].selection_state(3, 2);
  Criterion selected(stack.graph, "FC", "sel3");
  selected.eval_active_elements();
  EXPECT_EQ(selected.active_layered_elements, (std::set<std::uint64_t>{stack.shells[0]}));
  EXPECT_TRUE(selected.active_solver_elements.empty());

  // A solver element without parent is nowhere.
  std::vector<Vd> nodes;
  // The node count grows with each pass, so the ids run 900, 901 and so on without a repeat.
  for (const auto& x : kest::fixtures::reference_coordinates(entity_base::HEXA8N))
    nodes.push_back(kest::fixtures::add_node(stack.graph, 900 + static_cast<std::uint32_t>(nodes.size()), x));
  const Vd orphan = kest::fixtures::add_element(stack.graph, entity_base::HEXA8N, 99, nodes);
  // The orphan is put into the selected state on purpose, so that the missing parent is the one
  // reason left for leaving it out.
  stack.graph[orphan].selection_state(3, 1);
  selected.eval_active_elements();
  EXPECT_EQ(selected.active_solver_elements.count(orphan), 0u);
}

TEST(FailureDriver, NoLayeredElementInScopeEndsTheRun) {
  auto stack = stack_on_shells();
  // Only the solver elements are in set 0.
  for (const Vd solver : stack.solver_elements) stack.graph[solver].selection_state(0, 1);
  const Vd solution_vd = orvo::graph::add_vertex(stack.graph, boost::make_shared<Solution>(), true);
  stack.graph[solution_vd].get<Solution>()->use_tamrel_to_compute_pp_results(true);
  Criterion c(stack.graph, "FC", "sel0");
  Func func(stack.graph, solution_vd);
  const orvo::log::CaptureSink sink;
  c.run(func);
  // Two solver elements are active and the run still ends, because the decision rests on the
  // layered elements. It ends before the records are created, hence the empty vector below.
  EXPECT_EQ(c.active_solver_elements.size(), 2u);
  EXPECT_TRUE(sink.contains(orvo::log::info, "KEST post-processing computation aborted because no "
                                             "elements are selected."));
  EXPECT_TRUE(stack.graph[solution_vd].get<Solution>()->postproc_vec.empty());
}

TEST(FailureDriver, ShellElementOfASolid) {
  auto stack = kest::fixtures::make_solid_stack();
  // The lookup has three outcomes: a linked shell is returned, a solid without a shell throws, and
  // a vertex of the wrong type throws with a different text.
  EXPECT_EQ(solid_model::shell_element(stack.graph, stack.solids[3]), stack.shells[1]);
  // The polyhedron of the fixture stands on no shell.
  EXPECT_EQ(kest::test_support::thrown_text<std::exception>(
                [&] { solid_model::shell_element(stack.graph, stack.polyhedron); }),
            "shell_element: Not found.");
  const std::string text = kest::test_support::thrown_text<std::exception>(
      [&] { solid_model::shell_element(stack.graph, stack.shells[0]); });
  EXPECT_NE(text.find("shell_element: Vertex is not of type LayeredNumIntElement or "
                      "InterfaceElement."),
            std::string::npos)
      << text;
}

TEST(FailureDriver, AdjacentShellsShareTwoNodes) {
  // Two quads sharing an edge, and a third touching the second at one corner.
  auto mesh = kest::fixtures::two_quads();
  ModelGraph& g = mesh.graph;
  const Vd far1 = kest::fixtures::add_node(g, 20, {3.0, 1.0, 0.0});
  const Vd far2 = kest::fixtures::add_node(g, 21, {3.0, 2.0, 0.0});
  const Vd far3 = kest::fixtures::add_node(g, 22, {2.0, 2.0, 0.0});
  std::vector<Vd> b_nodes;
  element::all_nodes(g, mesh.elements[1], b_nodes);
  Vd corner = b_nodes[0];
  // The shared corner is found by its position, as the order of the element's nodes is not
  // assumed. Whole-number coordinates make the exact comparison sound.
  for (const Vd n : b_nodes)
    if (g[n].get_raw<Node>()->coordinates() == orvo::linalg::Vector3(2, 1, 0)) corner = n;
  const Vd touching =
      kest::fixtures::add_element(g, entity_base::LAYERED_SHELL4N, 30, {corner, far1, far2, far3});
  std::set<std::uint64_t> out;
  find_adjacent_layered_shells(g, {mesh.elements[0]}, out);
  EXPECT_EQ(out, (std::set<std::uint64_t>{mesh.elements[1]}));
  out.clear();
  // The third quad shares one node with this one, at (2, 1, 0), and two are needed, so the first
  // quad is the sole neighbour.
  find_adjacent_layered_shells(g, {mesh.elements[1]}, out);
  EXPECT_EQ(out, (std::set<std::uint64_t>{mesh.elements[0]}));
  EXPECT_EQ(out.count(touching), 0u);

  layered_shell_property_map map;
  eval_layered_shell_centers_and_normals(g, {mesh.elements[1], touching}, map);
  // The map has one slot per vertex of the graph and is indexed by descriptor. Slots of vertices
  // that were not asked for exist but stay unfilled, so a reader has to look at `filled` before
  // using centre or normal.
  ASSERT_EQ(map.size(), num_vertices(g));
  EXPECT_TRUE(map[touching].filled);
  EXPECT_FALSE(map[mesh.elements[0]].filled);
  // The corners are (2, 1), (3, 1), (3, 2) and (2, 2), whose mean is (2.5, 1.5).
  EXPECT_NEAR((map[touching].center - orvo::linalg::Vector3(2.5, 1.5, 0.0)).norm(), 0.0, 1e-12);
  // The sign of the normal depends on the direction in which the nodes run, so either one is
  // accepted.
  EXPECT_NEAR(std::abs(map[touching].normal[2]), 1.0, 1e-12);
}

TEST(FailureDriver, ScopeMustNameASelectionSet) {
  Model model(1, 1, kest::fixtures::t300_5208());
  // The constructor takes any scope text; the name is parsed when the active elements are
  // evaluated.
  Criterion c(model.graph, "FC", "bogus");
  const std::string text =
      kest::test_support::thrown_text<std::exception>([&] { c.eval_active_elements(); });
  EXPECT_NE(text.find("Failed to convert bogus to selection set enum. Must be of type 'selX'"),
            std::string::npos)
      << text;
}

TEST(FailureDriver, ReadResultsWithoutStrainsGiveNoStressesNorValues) {
  Model model(2, 1, kest::fixtures::t300_5208());
  model.inject(Vector6::Zero(), Vector6::Constant(1.0));
  // This reference is read again after the run, so it relies on the run keeping the existing
  // records in place, which it can do because their number matches the elements.
  auto& bare = model.record(model.elements[0]);
  bare.strains.clear();
  bare.stresses.clear();
  bare.stresses_evaluated = false;
  Criterion c = model.criterion();
  c.criteria_need_in_plane_stresses = true;
  c.max_stress_active = true;
  c.max_stress = max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  Func func = model.func();
  // An element without data is skipped and is no error, unlike rows of the wrong number, and its
  // neighbour still gets values.
  c.run(func);
  EXPECT_TRUE(bare.stresses.empty());
  EXPECT_TRUE(bare.max_failure_criteria_in_elem.empty());
  EXPECT_FALSE(model.record(model.elements[1]).max_failure_criteria_in_elem.empty());
}

TEST(FailureDriver, PolyhedronWithoutSolverElementsIsAnError) {
  auto stack = stack_on_shells();
  // Clearing removes the edges but keeps the vertices, so the solver elements remain in the graph
  // while the polyhedron no longer has any attached.
  for (const Vd solver : stack.solver_elements) boost::clear_vertex(solver, stack.graph);
  boost::add_edge(stack.polyhedron, stack.shells[1], stack.graph);
  Criterion c(stack.graph, "FC", "all");
  const std::string text =
      kest::test_support::thrown_text<std::exception>([&] { c.eval_active_elements(); });
  EXPECT_NE(text.find("KEST post-processing evaluation: Detected LayeredPolyhedron without "
                      "attached solver elements."),
            std::string::npos)
      << text;
}

TEST(FailureDriver, HomogeneousElementsWithoutDataGetZeroRowsThenValues) {
  auto stack = stack_on_shells();
  // Solver elements of a material with strengths.
  stack.graph[stack.material].reset(kest::fixtures::t300_5208(), true);
  Vd solution_vd = orvo::graph::add_vertex(stack.graph, boost::make_shared<Solution>(), true);
  auto solution = stack.graph[solution_vd].get<Solution>();
  const auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(stack.graph);
  solution->nodal_solution_vec.assign(record.max_global_node_index, Vector6::Zero());
  // The number of records matches the elements but each one is empty, so the run passes its size
  // checks and meets the missing data element by element.
  solution->postproc_vec.assign(record.max_global_element_index, LayeredPostProcEntity{});
  solution->read_stresses_strains(true);
  Criterion c(stack.graph, "FC", "all");
  c.criteria_need_in_plane_stresses = true;
  c.max_stress_active = true;
  c.max_stress = max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  // Requested to bring out the warning checked below; it must not stop the other criteria.
  c.larc_2d_active = true;
  Func func(stack.graph, solution_vd);
  const orvo::log::CaptureSink sink;
  // The layered elements have no data: they are skipped without values.
  c.run(func);
  // The first run writes one row of six zero vectors for a solver element but gives it no failure
  // values yet.
  const auto& r = solution->postproc_vec[stack.graph[stack.solver_elements[0]].get_raw<Element>()->obj_index()];
  ASSERT_EQ(r.strains.size(), 1u);
  EXPECT_EQ(r.strains[0].size(), 6u);
  EXPECT_EQ(r.stresses[0][3], Vector6::Zero());
  EXPECT_TRUE(r.max_failure_criteria_in_elem.empty());
  EXPECT_TRUE(sink.contains(orvo::log::warning,
                            "LaRC failure evaluation is ignored for homogeneous elements due to "
                            "missing laminate information."));
  // The second run finds the rows written by the first and evaluates them: six points, six
  // entries. Their ply number is 0, since a homogeneous element has no plies.
  c.run(func);
  ASSERT_EQ(r.max_failure_criteria_in_elem.size(), 6u);
  for (const auto& e : r.max_failure_criteria_in_elem) EXPECT_EQ(e.get<2>(), 0u);
  ASSERT_EQ(r.max_failure_criteria_in_layers.size(), 1u);
}

TEST(FailureDriver, InactiveNeighboursOfAllScopeGetCentresAndNormals) {
  // Scope "all" with solid results: the shells under solids are not active,
  // yet a free shell beside them reads their centre and normal.
  auto stack = stack_on_shells();
  ModelGraph& g = stack.graph;
  std::vector<Vd> shell_nodes;
  element::all_nodes(g, stack.shells[1], shell_nodes);
  const Vd a = kest::fixtures::add_node(g, 801, {3.0, 0.0, 0.0});
  const Vd b = kest::fixtures::add_node(g, 802, {3.0, 1.0, 0.1});
  // The new shell uses two nodes of shells[1], which is what makes the two neighbours.
  const Vd free_shell = kest::fixtures::add_element(g, entity_base::LAYERED_SHELL4N, 77,
                                                    {shell_nodes[1], a, b, shell_nodes[2]});
  for (const Vd ply : stack.plies)
    orvo::graph::add_edge(g, free_shell, ply, new ElemWisePlyProperty(0.0, 0.0, 90.0, 0.5, 1.0, true, 0),
                          false, false);
  // Numbering is repeated because nodes and an element were added; the length of the deformation
  // vector below is taken from it.
  kest::fixtures::number_objects(g);
  const Vd solution_vd = orvo::graph::add_vertex(g, boost::make_shared<Solution>(), true);
  auto solution = g[solution_vd].get<Solution>();
  solution->use_tamrel_to_compute_pp_results(true);
  solution->use_solid_results(true);
  solution->nodal_solution_vec.assign(
      orvo::graph::graph_property_traits<ModelGraph>::get(g).max_global_node_index, Vector6::Zero());
  Criterion c(g, "FC", "all");
  c.eval_interlaminar_normal_stresses = true;
  Func func(g, solution_vd);
  c.run(func);
  EXPECT_EQ(c.active_layered_elements.count(stack.shells[1]), 0u);
  // Guards the subscript in the next lines, since the map is indexed by vertex descriptor.
  ASSERT_GT(c.layered_shell_properties_map.size(), stack.shells[1]);
  EXPECT_TRUE(c.layered_shell_properties_map[stack.shells[1]].filled);
  EXPECT_NEAR(c.layered_shell_properties_map[stack.shells[1]].normal[2], 1.0, 1e-12);
  const auto& r = solution->postproc_vec[g[free_shell].get_raw<Element>()->obj_index()];
  EXPECT_FALSE(r.stresses.empty());
  EXPECT_TRUE(r.ilns_evaluated);
}

TEST(FailureDriver, NeighbourWithoutCentreIsAnErrorOfItsElement) {
  // The loops alone, without the run's centre evaluation first.
  Model model(2, 1, kest::fixtures::t300_5208());
  model.solution->use_tamrel_to_compute_pp_results(true);
  // run() would size the records, switch on the strains and collect the active elements. Calling
  // postproc_evaluator directly means doing all of this by hand, and the centres and normals are
  // the one step left out.
  model.solution->postproc_vec.assign(model.num_elements(), LayeredPostProcEntity{});
  Criterion c = model.criterion();
  c.eval_interlaminar_normal_stresses = true;
  c.eval_strains = true;
  c.eval_active_elements();
  Func func = model.func();
  const std::string text =
      kest::test_support::thrown_text<std::exception>([&] { c.postproc_evaluator(func); });
  EXPECT_NE(text.find("No centre and normal of the layered shell beside element"), std::string::npos)
      << text;
  // The strains written before the error stay.
  EXPECT_FALSE(model.record(model.elements[0]).strains.empty());
}

TEST(FailureDriver, ThreadCountLeavesRecordsBitIdentical) {
  auto evaluate = [](int threads) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    Model model(20, 20, kest::fixtures::t300_5208(), 3);
    model.solution->use_tamrel_to_compute_pp_results(true);
    model.solution->postproc_vec.assign(model.num_elements(), LayeredPostProcEntity{});
    // The fixed seed gives every call the same strains, so differences between two results can
    // come just from the evaluation.
    std::uint64_t seed = 12345;
    auto next = [&] {
      // The product wraps modulo 2^64, which is defined for unsigned integers and part of how the
      // generator works.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // Shifting by 11 leaves 53 bits, as many as a double holds exactly. Division by 2^53 gives a
      // number from 0 up to but excluding 1, so the result lies in [-0.5, 0.5) and the strains
      // below in [-0.002, 0.002).
      return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53) - 0.5;
    };
    // Filled by one thread in a fixed order before the run. Strains that differ between elements
    // let a mix-up of records between threads show in the result.
    for (const Vd el : model.elements) {
      auto& r = model.record(el);
      r.strains.assign(3, std::vector<Vector6>(12));
      for (auto& layer : r.strains)
        for (auto& e : layer)
          for (int k = 0; k < 6; ++k) e[k] = 4e-3 * next();
    }
    Criterion c = model.criterion();
    c.eval_in_plane_stresses = true;
    c.eval_principal_stresses = true;
    c.criteria_need_in_plane_stresses = true;
    c.max_strain_active = c.max_stress_active = c.tsai_wu_3d_active = c.tsai_hill_3d_active =
        c.hoffman_3d_active = c.hashin_3d_active = true;
    c.hashin_3d = hashin_criteria<3>(true, true, true, 1.0, 1.0, 1.0);
    c.max_stress = max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
    c.max_strain = max_strain_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1, false);
    Func func = model.func();
    c.run(func);
    omp_set_num_threads(before);
    std::vector<double> flat;
    for (const auto& r : model.solution->postproc_vec) {
      for (const auto& e : r.max_failure_criteria_in_elem) {
        flat.push_back(e.get<0>());
        // Packs mode and ply number into one double without rounding: a mode numbered 7 in ply 2
        // becomes 2007. The two stay distinguishable as long as mode numbers are below 1000.
        flat.push_back(static_cast<double>(e.get<1>()) + 1000.0 * static_cast<double>(e.get<2>()));
      }
      for (const auto& layer : r.stresses)
        for (const auto& s : layer) flat.insert(flat.end(), s.data(), s.data() + 6);
    }
    return flat;
  };
  const auto one = evaluate(1);
  // Two empty lists would compare equal, so the reference must hold something.
  ASSERT_FALSE(one.empty());
  // Threads may share out the elements differently each time, so one agreeing run would prove
  // little. The comparison has no tolerance.
  for (int repetition = 0; repetition < 10; ++repetition) EXPECT_EQ(evaluate(4), one);
}

}  // namespace
