// Plot updates: the dispatch by plot kind, the data-scope selection, the
// frames of mesh and result plots and the kinds' own steps.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/plot_frame.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/failure_data.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/result_records.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/failure_driver_instances.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_query_instances.hpp"
#include "vexa/cpp/kest/vexa/plot_update_instances.hpp"
#include "vexa/cpp/kest/vexa/postproc_query_instances.hpp"

namespace {

namespace csm = tamrel::csm;
using csm::ModelGraph;
using csm::entity_base;
using kest::fixtures::Vd;

// Runs the callable and returns the text of the std::exception it throws. The empty second
// argument is the result when nothing is thrown, so the tests compare with "" to say that an
// update succeeded, and one table can hold both good and failing cases.
std::string failure(const std::function<void()>& f) {
  return kest::test_support::thrown_text<std::exception>(f, "");
}

/// Log lines at debug and info level with the seconds cut off after "t="
/// and "after ".
std::vector<std::string> lines(const orvo::log::CaptureSink& sink) {
  std::vector<std::string> out;
  for (const auto& [level, text] : sink.records()) {
    // Warnings pass the filter too, so a test that compares the whole list also fails on a warning
    // it does not expect.
    if (level != orvo::log::debug && level != orvo::log::info && level != orvo::log::warning) continue;
    std::string t = text;
    // Each marker keeps its own text and loses what follows it: a line ending in " t=0.012"
    // becomes " t=#", and "finished after 0.3 s" becomes "finished after #". Without this the
    // comparisons would depend on the run time. A line with neither marker stays whole.
    for (const char* cut : {" t=", " after "}) {
      const auto at = t.find(cut);
      if (at != std::string::npos) t = t.substr(0, at + std::string(cut).size()) + "#";
    }
    out.push_back(t);
  }
  return out;
}

/// A 2 x 1 plate of `plies` plies (none: no derived plies), its element set
/// as data scope of the plots, and one solution filled with encoded results.
struct PlotModel {
  kest::fixtures::Plate plate;
  boost::shared_ptr<csm::Solution> solution;

  // The plate is built in the initialiser list because the body needs its graph: the solution is
  // fetched from the first solution vertex, filled for that graph and then marked as loaded. The
  // pointer shares the object in the graph, so a test that changes `solution` changes what the
  // plots read.
  explicit PlotModel(std::size_t plies = 2) : plate(make(plies)) {
    solution = plate.graph[plate.solutions.at(0)].get<csm::Solution>();
    kest::fixtures::fill_solution(*solution, plate.graph, 1);
    kest::fixtures::mark_loaded(*solution);  // set 0, the one the plots ask for
  }

  // Adds a new plot of the given kind with the whole element set as its scope and, if wanted, an
  // edge to set 0 of the solution. Pass false for plots that must work without a solution, or when
  // the test attaches its own. Both edges run from the plot to the other vertex.
  template <typename Plot>
  Vd plot(bool with_solution = true) {
    auto& g = plate.graph;
    const Vd vd = orvo::graph::add_vertex(g, boost::make_shared<Plot>(), true);
    boost::add_edge(vd, plate.element_set, g);
    if (with_solution)
      orvo::graph::add_edge(g, vd, plate.solutions.at(0), new csm::SolutionSetEdgeProperty(0), false, false);
    return vd;
  }
  // Gives a non-owning pointer to the object held by the vertex. The default type is the contour
  // base because data, ranges and flags are reached through it; name the kind itself when a test
  // needs its own members, such as the stress flags.
  template <typename Plot = csm::ContourData>
  Plot* get(Vd vd) {
    return plate.graph[vd].get_raw<Plot>();
  }
  void update(Vd vd) { csm::plot_data_interface::update(plate.graph, vd); }
  // Reads selection set 0, the one the selection test writes under the name "sel0". A change to
  // one of the two needs the same change to the other.
  unsigned state(Vd v) const { return plate.graph[v].selection_state(0); }

private:
  // Static because it runs while the members are still being initialised. Zero plies still gives
  // one ply layout, since the plate needs a laminate, but then derived_plies is off: the elements
  // keep a thickness while the model has no plies to evaluate one by one.
  static kest::fixtures::Plate make(std::size_t plies) {
    kest::fixtures::PlateOptions o;
    o.nx = 2;
    o.ny = 1;
    o.plies.assign(plies == 0 ? 1 : plies, kest::fixtures::PlyLayout{});
    o.derived_plies = plies > 0;
    o.solutions = 1;
    return kest::fixtures::make_plate(o);
  }
};

// ---------------------------------------------------------------- selection

TEST(ScopeSelection, OperationsByInstance) {
  using csm::plot_data::update_scope_selection;
  // The values choose the filter type in the loop below and appear as numbers in the trace: a
  // failure marked "add 2" is the node case of "add".
  enum Instance { elements, layered, nodes };
  struct Case {
    std::string op;
    Instance instance;
    bool listed_first;   ///< list the plate's first element, else nothing
    unsigned before;     ///< state written on every vertex first; 0 none
    unsigned first;      ///< then the state of the first element (or its nodes)
    unsigned second;     ///< and of the second element (or its own nodes)
    std::uint32_t count;
  };
  // The first element's nodes are 0, 1, 3, 4 of the 3 x 2 grid; node 2 only
  // belongs to the second element. The plate has 2 elements.
  const std::vector<Case> cases = {
      {"new", elements, true, 0, 1, 2, 1},
      {"new", layered, true, 1, 1, 2, 1},
      {"new", nodes, true, 0, 1, 2, 4},
      {"new", elements, false, 1, 2, 2, 0},
      {"add", elements, true, 0, 1, 0, 1},
      {"add", nodes, true, 0, 1, 0, 4},
      {"remove", elements, true, 0, 2, 0, 0},
      {"intersect", elements, true, 1, 1, 2, 1},
      {"intersect", elements, false, 1, 2, 2, 0},
      {"intersect", nodes, true, 1, 1, 2, 4},
      {"other", elements, true, 2, 2, 2, 0},
  };
  // Each case builds its own model, so a state written by one operation cannot leak into the next.
  // In the table "new" writes 1 or 2 on everything its filter covers, while "add" and "remove"
  // leave unlisted vertices at 0, the state they had before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + std::to_string(c.instance));
    PlotModel m(1);
    auto& g = m.plate.graph;
    const std::size_t n = num_vertices(g);
    for (std::size_t v = 0; v < n; ++v) {
      // Set 0 receives the starting state of the case. State 2 in set 3 and colour 1 are markers
      // on every vertex; the loop at the end of the case checks that the operation left both
      // alone.
      g[v].selection_state(0, c.before);
      g[v].selection_state(3, 2);
      g[v].color(1);
    }
    const std::vector<std::uint64_t> list =
        c.listed_first ? std::vector<std::uint64_t>{m.plate.elements[0]} : std::vector<std::uint64_t>{};
    std::uint32_t count = 0;
    // The filters are different types, so the instance cannot be chosen by a value passed to one
    // call. Exactly one of the three conditions holds in each case, and `count` comes from that
    // call.
    if (c.instance == elements)
      count = update_scope_selection(g, csm::plot_data::ElementScopeFilter<ModelGraph>(&g), c.op, list, "sel0");
    if (c.instance == layered)
      count = update_scope_selection(g, csm::plot_data::LayeredScopeFilter<ModelGraph>(&g), c.op, list, "sel0");
    if (c.instance == nodes)
      count = update_scope_selection(g, csm::plot_data::NodeScopeFilter<ModelGraph>(&g), c.op, list, "sel0");
    EXPECT_EQ(count, c.count);
    if (c.instance == nodes) {
      EXPECT_EQ(m.state(m.plate.nodes[0]), c.first);
      EXPECT_EQ(m.state(m.plate.nodes[2]), c.second);
      EXPECT_EQ(m.state(m.plate.elements[0]), c.before) << "elements untouched by the node instance";
    } else {
      EXPECT_EQ(m.state(m.plate.elements[0]), c.first);
      EXPECT_EQ(m.state(m.plate.elements[1]), c.second);
    }
    for (std::size_t v = 0; v < n; ++v) {
      EXPECT_EQ(g[v].selection_state(3), 2u) << "other sets untouched";
      EXPECT_EQ(g[v].color(), 1u) << "colour untouched";
    }
  }
  // "new" counts each vertex once, however often the list reaches it: the
  // two elements share two nodes, and each is listed twice.
  {
    // The list reaches nodes 0, 1, 3, 4 through the first element and 1, 2, 4, 5 through the
    // second. With both elements listed twice that makes 16 visits to 6 distinct nodes, and the
    // expected count is 6. For the elements it is 2, not 4.
    PlotModel m(1);
    auto& g = m.plate.graph;
    const std::vector<std::uint64_t> twice = {m.plate.elements[0], m.plate.elements[1], m.plate.elements[1],
                                              m.plate.elements[0]};
    EXPECT_EQ(update_scope_selection(g, csm::plot_data::ElementScopeFilter<ModelGraph>(&g), "new", twice, "sel0"),
              2u);
    EXPECT_EQ(update_scope_selection(g, csm::plot_data::NodeScopeFilter<ModelGraph>(&g), "new", twice, "sel0"), 6u);
    EXPECT_EQ(update_scope_selection(g, csm::plot_data::NodeScopeFilter<ModelGraph>(&g), "new",
                                     {m.plate.elements[1]}, "sel0"),
              4u)
        << "the earlier selection is replaced";
    // Node 0 belongs to the first element alone. It was selected by the call before and has to
    // drop to 2 once "new" runs with just the second element.
    EXPECT_EQ(m.state(m.plate.nodes[0]), 2u);
  }
  // A set name beyond the 29 sets is refused.
  PlotModel m(1);
  // The sets are numbered from 0, so with 29 of them "sel29" is the first name out of range. The
  // test asks for some error and leaves its wording open.
  EXPECT_NE(failure([&] {
              update_scope_selection(m.plate.graph, csm::plot_data::ElementScopeFilter<ModelGraph>(&m.plate.graph),
                                     "new", {}, "sel29");
            }),
            "");
}

// The range skips NaN and both infinities, and it falls back to (0, 0) when no finite value is
// left, be it an empty plot or one holding nothing but non-finite numbers. With ply columns there
// is one range over all of them: 3 from ply 7 and -2 from ply 9 give (-2, 3).
TEST(ContourValues, RangeOfTheFiniteValuesHeld) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> values;
    csm::ContourData::PlyData columns;
    std::pair<double, double> range;
  };
  const std::vector<Case> cases = {
      {{}, {}, {0.0, 0.0}},
      {{nan, inf, -inf}, {}, {0.0, 0.0}},
      {{nan, 2.0, -1.0, inf}, {}, {-1.0, 2.0}},
      {{5.0}, {}, {5.0, 5.0}},
      {{}, {{7, {nan, 3.0}}, {9, {-2.0, -inf}}}, {-2.0, 3.0}},
  };
  for (const Case& c : cases) {
    csm::StrainData plot;
    // A stale range is set first. Without it, a fresh plot that happened to start at (0, 0) would
    // pass the empty cases even if eval_minmax did nothing.
    plot.minmax({42.0, 43.0});
    // `data` has one overload for element values and one for ply columns. The case that leaves
    // both empty goes through the element overload.
    if (c.columns.empty())
      plot.data(c.values);
    else
      plot.data(c.columns);
    plot.eval_minmax();
    EXPECT_EQ(plot.minmax(), c.range) << c.values.size() << " values, " << c.columns.size() << " columns";
  }
}

// ----------------------------------------------------------------- dispatch

TEST(PlotDispatch, EachKindReachesItsUpdate) {
  // The factory is a function rather than a value because each case names another plot type as a
  // template argument. It runs on a model made inside the loop.
  struct Case {
    std::function<Vd(PlotModel&)> make;
    std::string first_line;  ///< empty: no line
  };
  const std::vector<Case> cases = {
      {[](PlotModel& m) { return m.plot<csm::ThicknessData>(); }, "Update thickness data object ThicknessData"},
      {[](PlotModel& m) { return m.plot<csm::AngleData>(); }, "Update contour data object AngleData"},
      {[](PlotModel& m) { return m.plot<csm::ScalarFieldData>(); }, "Update scalar field data object ScalarFieldData"},
      {[](PlotModel& m) { return m.plot<csm::UserDefinedData>(); }, "Update user-defined data object UserDefinedData"},
      {[](PlotModel& m) { return m.plot<csm::StrainData>(); }, "Update strain data object StrainData"},
      {[](PlotModel& m) { return m.plot<csm::StressData>(); }, "Update stress data object StressData"},
      {[](PlotModel& m) { return m.plot<csm::TemperatureData>(); }, "Update temperature data object TemperatureData"},
      {[](PlotModel& m) { return m.plot<csm::DeformationContourData>(); },
       "Update deformation data object DeformationContourData"},
      {[](PlotModel& m) { return m.plot<csm::ProgressiveDamageData>(); },
       "Update progressive damage data object ProgressiveDamageData"},
      {[](PlotModel& m) { return m.plot<csm::FailureData>(); }, "Update failure data object FailureData"},
      {[](PlotModel& m) { return m.plot<csm::NormalsData>(); }, ""},
  };
  for (const Case& c : cases) {
    PlotModel m;
    const Vd vd = c.make(m);
    SCOPED_TRACE(vd);
    // Inactive: every kind ends up to date without needing anything.
    m.get<csm::PlotData>(vd)->active(false);
    // The sink is created after the plot is set up, right before the update, so the first captured
    // line can be taken as the one the dispatch led to.
    orvo::log::CaptureSink sink;
    m.update(vd);
    EXPECT_TRUE(m.get<csm::PlotData>(vd)->plot_uptodate());
    const auto got = lines(sink);
    if (c.first_line.empty())
      EXPECT_TRUE(got.empty());
    else
      ASSERT_FALSE(got.empty()) << c.first_line;
    // The assertion above stops the test when nothing was logged, so front() is not called on an
    // empty list. A normals plot is the kind in this table that is expected to log nothing.
    if (!c.first_line.empty()) EXPECT_EQ(got.front(), c.first_line);
  }

  // A draping plot is only marked.
  PlotModel m;
  const Vd draping = m.plot<csm::DrapingData>();
  orvo::log::CaptureSink sink;
  // This plot is active and has a scope and a solution, unlike the ones in the loop. That it logs
  // nothing shows that the mark is all it gets, and not the result of being inactive.
  m.update(draping);
  EXPECT_TRUE(m.get<csm::PlotData>(draping)->plot_uptodate());
  EXPECT_TRUE(lines(sink).empty());
  // A material vertex stands for any vertex that is not a plot. The dispatch has to refuse it with
  // a message instead of treating the object as a plot.
  EXPECT_EQ(failure([&] { m.update(m.plate.material); }),
            "Assertion 'graph_[plot_vd_].template is<PlotData>()' failed. Update plot_data.hpp: Bad vertex.");
}

// --------------------------------------------------------------- mesh plots

TEST(MeshPlots, InactiveAndUncachedPlotsEndEmpty) {
  PlotModel m;
  const Vd thickness = m.plot<csm::ThicknessData>();
  m.update(thickness);
  // The first update must really fill the plot; otherwise the emptiness checked after it is
  // switched off would prove nothing.
  ASSERT_EQ(m.get(thickness)->data().size(), 2u);
  // Inactive: emptied even though up to date.
  m.get(thickness)->active(false);
  orvo::log::CaptureSink sink;
  m.update(thickness);
  EXPECT_TRUE(m.get(thickness)->data().empty());
  EXPECT_TRUE(m.get(thickness)->element_vds().empty());
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"Update thickness data object ThicknessData",
                                                   "Update of inactive plot object ThicknessData finished."}));

  // A contour plot that keeps nothing of its kind is uncached, whatever it is.
  for (const bool ply_wise : {false, true}) {
    // In both rounds the cache flag that belongs to the plot's own mode is not set. In the second
    // round the plot is ply-wise but only the element-wise flag is on, which does not count for
    // it. The value put in by hand is gone afterwards, yet the plot counts as up to date.
    const Vd angle = m.plot<csm::AngleData>();
    m.get(angle)->ply_wise(ply_wise);
    m.get(angle)->cached_element_wise(ply_wise);
    m.get(angle)->data(std::vector<double>{1.0});
    EXPECT_EQ(failure([&] { m.update(angle); }), "");
    EXPECT_TRUE(m.get(angle)->plot_uptodate());
    EXPECT_TRUE(m.get(angle)->data().empty());
  }
  // Cached ply-wise contour plots are refused after the scope is written.
  const Vd angle = m.plot<csm::AngleData>();
  m.get(angle)->ply_wise(true);
  m.get(angle)->cached_ply_wise(true);
  EXPECT_EQ(failure([&] { m.update(angle); }), "Cached ply-wise results for contour plots are not implemented.");
  EXPECT_FALSE(m.get(angle)->plot_uptodate());
  EXPECT_EQ(m.get(angle)->element_vds().size(), 2u);
}

// A cached contour plot takes its values from the mesh query under the name in definition_id and
// the place in eval_position. A position the query has no values for is no error: the data is
// empty, the range is (0, 0) and the plot is up to date.
TEST(MeshPlots, CachedContourPlotsHoldTheMeshQuerysElementValues) {
  // Two unit cells of two 0.2 plies: area 1 and thickness 0.4 each; the mesh
  // query knows no values away from the centroid.
  struct Case {
    std::string quantity, position;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {
      {"area", "centroid", {1.0, 1.0}},
      {"thickness", "centroid", {0.4, 0.4}},
      {"thickness", "integration_point", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity + " " + c.position);
    PlotModel m;
    // No solution is attached, because area and thickness come from the mesh alone.
    const Vd vd = m.plot<csm::AngleData>(false);
    auto* plot = m.get(vd);
    plot->cached_element_wise(true);
    plot->definition_id(c.quantity);
    plot->eval_position(c.position);
    orvo::log::CaptureSink sink;
    m.update(vd);
    ASSERT_EQ(plot->data().size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(plot->data()[i], c.values[i], 1e-12) << i;
    // Taking the first value as minimum and the second as maximum works here because both elements
    // have the same value in every case. A case with values in falling order would need a real
    // minimum and maximum.
    const auto range = c.values.empty() ? std::make_pair(0.0, 0.0) : std::make_pair(c.values[0], c.values[1]);
    EXPECT_NEAR(plot->minmax().first, range.first, 1e-12);
    EXPECT_NEAR(plot->minmax().second, range.second, 1e-12);
    EXPECT_TRUE(plot->plot_uptodate());
    // The two counts in the log differ in meaning: the scope line counts elements, the extraction
    // line counts values. For the integration point case they read 2 and 0.
    EXPECT_EQ(lines(sink), (std::vector<std::string>{"Update contour data object AngleData",
                                                     "- Data scope with 2 elements evaluated. t=#",
                                                     "- Result extraction for " + std::to_string(c.values.size()) +
                                                         " elements finished. t=#",
                                                     "Update of plot object AngleData finished after #"}));
  }
}

TEST(MeshPlots, ThicknessElementWiseIsTheMeshQueryAndPlyWiseOnlyARange) {
  PlotModel m;
  const Vd vd = m.plot<csm::ThicknessData>();
  orvo::log::CaptureSink sink;
  m.update(vd);
  auto* plot = m.get(vd);
  // The reference is the same query made directly, for thickness at the centroid. Both sides run
  // the same computation, so the values are compared exactly and not within a tolerance.
  orvo::graph::Field<double, std::uint64_t> f("thickness", "centroid", "all", "", "");
  csm::mesh_query<ModelGraph>(&m.plate.graph).query(f);
  EXPECT_EQ(plot->data(), f.values);
  EXPECT_EQ(plot->minmax().first, *std::min_element(f.values.begin(), f.values.end()));
  EXPECT_EQ(plot->element_vds(), (std::vector<std::uint64_t>{m.plate.elements[0], m.plate.elements[1]}));
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"Update thickness data object ThicknessData",
                                                   "- Data scope with 2 elements evaluated. t=#",
                                                   "- Result extraction for 2 elements finished. t=#",
                                                   "Update of plot object ThicknessData finished after #"}));
  // Up to date: only the first and the last line.
  sink.clear();
  // The second update finds the plot up to date and does no work, so the scope and extraction
  // lines are missing and two lines remain.
  m.update(vd);
  EXPECT_EQ(lines(sink).size(), 2u);

  // Ply-wise: a range, no values; without plies the range is (DBL_MAX, 0).
  for (const std::size_t plies : {2u, 0u}) {
    PlotModel p(plies);
    const Vd t = p.plot<csm::ThicknessData>();
    p.get(t)->ply_wise(true);
    p.update(t);
    EXPECT_TRUE(p.get(t)->data().empty());
    // Without plies nothing narrows the range, and the minimum ends above the maximum. Code that
    // reads the range of a ply-wise thickness plot has to expect this pair.
    if (plies == 0)
      EXPECT_EQ(p.get(t)->minmax(), std::make_pair(DBL_MAX, 0.0));
    else
      EXPECT_GT(p.get(t)->minmax().second, 0.0);
  }
}

/// A 3-D table whose points are the centres of the listed elements, with
/// scalar columns "A" (1, 2, ...) and "B" (10, 20, ...) and a vector column
/// "V"; a query finds only an exact point.
Vd centre_table(PlotModel& m, const std::vector<Vd>& elements) {
  auto& g = m.plate.graph;
  auto table = boost::make_shared<csm::LookUpTable3D>();
  std::vector<orvo::linalg::Vector3> points;
  std::vector<double> a, b;
  for (const Vd el : elements) {
    // The running number of the point gives the values: the first element gets 1 in "A" and 10 in
    // "B", the second 2 and 20. A block read from the wrong column or in the wrong element order
    // therefore shows in the numbers.
    points.push_back(csm::element::center(g, el));
    a.push_back(static_cast<double>(points.size()));
    b.push_back(10.0 * static_cast<double>(points.size()));
  }
  table->set_coordinates(points);
  table->add_column("A", a);
  table->add_column("B", b);
  table->add_column("V", std::vector<orvo::linalg::Vector3>(points.size(), orvo::linalg::Vector3::UnitX()));
  // The default radius is switched off so that the small one applies. The centres of neighbouring
  // unit cells are 1 apart, far beyond 1e-3, so an element whose own centre is not in the table
  // finds no point and cannot borrow its neighbour's value.
  table->use_default_search_radius(false);
  table->search_radius(1e-3);
  table->update();
  return orvo::graph::add_vertex(g, table, true);
}

// The column name and the role sit on the edge, so one plot can have several links to the same
// table. Links with another role than the default are skipped by the scalar field plot, and the
// order of the calls decides the order of its value blocks.
void link_column(PlotModel& m, Vd plot, Vd table, const std::string& column,
                 csm::LookUpTableColumnProperty::role_type role = csm::LookUpTableColumnProperty::SCALAR_FIELD) {
  orvo::graph::add_edge(m.plate.graph, plot, table, new csm::LookUpTableColumnProperty(column, role), false, false);
}

// Each scalar-field link adds one block with a value per element. In the case with two links, "B"
// gives 10, 20 and "A" gives 1, 2, while the angle link between them gives nothing: four values
// for two elements. Any bad link leaves the plot without data, including the blocks of good links
// before it.
TEST(MeshPlots, ScalarFieldReadsOneBlockPerColumnLinkAtTheElementCentres) {
  // These texts contain the checked expression itself as well as the message, so rewriting the
  // condition in the code under test also changes what has to be expected here.
  const std::string table_assertion =
      "Assertion 'graph_[table_vd].template is<tamrel::csm::LookUpTableBase>()' failed. scalar_field_plot.hpp: "
      "Writing fields: attached table is not of type table.";
  const std::string scalar_assertion =
      "Assertion 'graph_[table_vd].get<tamrel::csm::LookUpTableBase>()->check_column_type( c_name, "
      "tamrel::csm::LookUpTableBase::SCALAR )' failed. scalar_field_data.hpp: Attached table column is not of type "
      "SCALAR.";
  struct Case {
    std::string what;
    std::function<void(PlotModel&, Vd plot, Vd table)> links;
    std::vector<double> values;
    std::string text;  ///< "cannot": the interpolation text of the partial table
  };
  using Role = csm::LookUpTableColumnProperty;
  const std::vector<Case> cases = {
      {"no scalar-field link", [](PlotModel& m, Vd p, Vd t) { link_column(m, p, t, "A", Role::THICKNESS); }, {}, ""},
      {"one link", [](PlotModel& m, Vd p, Vd t) { link_column(m, p, t, "A"); }, {1.0, 2.0}, ""},
      {"two links, edge order",
       [](PlotModel& m, Vd p, Vd t) {
         link_column(m, p, t, "B");
         link_column(m, p, t, "A", Role::ANGLE_1);
         link_column(m, p, t, "A");
       },
       {10.0, 20.0, 1.0, 2.0}, ""},
      {"vector column, after a good link",
       [](PlotModel& m, Vd p, Vd t) {
         link_column(m, p, t, "A");
         link_column(m, p, t, "V");
       },
       {}, scalar_assertion},
      {"missing column", [](PlotModel& m, Vd p, Vd t) { link_column(m, p, t, "C"); }, {}, scalar_assertion},
      {"not a table", [](PlotModel& m, Vd p, Vd) { link_column(m, p, m.plate.material, "A"); }, {}, table_assertion},
      {"an unfound centre",
       [](PlotModel& m, Vd p, Vd) { link_column(m, p, centre_table(m, {m.plate.elements[0]}), "A"); }, {}, "cannot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlotModel m;
    const Vd table = centre_table(m, m.plate.elements);
    const Vd vd = m.plot<csm::ScalarFieldData>(false);
    c.links(m, vd, table);
    std::string text = c.text;
    // The message names the table's id, which is known only once the links are made. The partial
    // table was added by that step, after the full table and the plot, so it is the last vertex of
    // the graph. A link function that added another vertex after it would break this lookup.
    if (text == "cannot")
      text = "Assertion 'exists' failed. cannot interpolate from " +
             m.plate.graph[num_vertices(m.plate.graph) - 1].get_raw<csm::LookUpTable3D>()->id();
    orvo::log::CaptureSink sink;
    EXPECT_EQ(failure([&] { m.update(vd); }), text);
    auto* plot = m.get(vd);
    EXPECT_EQ(plot->data(), c.values);
    EXPECT_EQ(plot->plot_uptodate(), text.empty());
    EXPECT_EQ(plot->element_vds().size(), 2u);
    // The remaining checks concern the log and the range of a finished update, which a refused one
    // does not have.
    if (!text.empty()) continue;
    EXPECT_EQ(lines(sink),
              (std::vector<std::string>{"Update scalar field data object ScalarFieldData",
                                        "- Data scope with 2 elements evaluated. t=#",
                                        "- Result extraction for " + std::to_string(c.values.size()) +
                                            " elements finished. t=#",
                                        "Update of plot object ScalarFieldData finished after #"}));
    if (!c.values.empty())
      EXPECT_EQ(plot->minmax(), std::make_pair(*std::min_element(c.values.begin(), c.values.end()),
                                               *std::max_element(c.values.begin(), c.values.end())));
  }
  // Ply-wise scalar fields are refused before any table is read.
  PlotModel m;
  const Vd vd = m.plot<csm::ScalarFieldData>(false);
  // The link leads to a material on purpose. If the tables were looked at first, the error would
  // be the one about the table type; getting the ply-wise text instead proves the order of the
  // checks.
  link_column(m, vd, m.plate.material, "A");
  m.get(vd)->ply_wise(true);
  EXPECT_EQ(failure([&] { m.update(vd); }), "Cached ply-wise results for scalar field plots are not meaningful.");
  EXPECT_FALSE(m.get(vd)->plot_uptodate());
}

// ------------------------------------------------------------- result plots

TEST(ResultFrame, InactivePlotsAndMissingSolutions) {
  PlotModel m;
  // Inactive and out of date: emptied and up to date without a solution.
  const Vd alone = m.plot<csm::StrainData>(false);
  m.get(alone)->active(false);
  m.get(alone)->data(std::vector<double>{1.0});
  m.update(alone);
  EXPECT_TRUE(m.get(alone)->plot_uptodate());
  EXPECT_TRUE(m.get(alone)->data().empty());
  // Inactive and up to date: kept.
  m.get(alone)->data(std::vector<double>{1.0});
  // This differs from mesh plots, which are emptied when inactive even if they are up to date.
  // Setting the data by hand does not reset the up-to-date mark, so this update has nothing to do.
  m.update(alone);
  EXPECT_EQ(m.get(alone)->data().size(), 1u);

  struct Case {
    std::function<void(PlotModel&, Vd)> setup;
    std::string text;
  };
  // An envelope counts as no regular solution for a strain plot and gives the same text as a
  // missing edge. In that case the regular solution has to be detached first, or the plot would
  // still find it and succeed.
  const std::vector<Case> cases = {
      {[](PlotModel& p, Vd v) { boost::remove_edge(v, p.plate.solutions.at(0), p.plate.graph); },
       "Assertion 'found && graph_[sol_vd].template is<Solution>()' failed. Failed to update plot StrainData: No "
       "regular solution attached."},
      {[](PlotModel& p, Vd v) {
         boost::remove_edge(v, p.plate.solutions.at(0), p.plate.graph);
         const Vd envelope =
             orvo::graph::add_vertex(p.plate.graph, boost::make_shared<csm::EnvelopeSolution>("Envelope"), true);
         orvo::graph::add_edge(p.plate.graph, v, envelope, new csm::SolutionSetEdgeProperty(0), false, false);
       },
       "Assertion 'found && graph_[sol_vd].template is<Solution>()' failed. Failed to update plot StrainData: No "
       "regular solution attached."},
      {[](PlotModel& p, Vd) { p.solution->active(false); },
       "Assertion 'graph_[sol_vd].get<Solution>()->active()' failed. Strain plot StrainData cannot be updated "
       "because the solution is not active."},
      {[](PlotModel& p, Vd v) { p.get(v)->show_on_solids(true); },
       "Abort update of plot StrainData because 'show on solids' is ON and solution Solution.1 has no solid "
       "results.\n"},
  };
  for (const Case& c : cases) {
    PlotModel p;
    const Vd v = p.plot<csm::StrainData>();
    c.setup(p, v);
    // The old value is put in so that the check below means something: a refused update must leave
    // the plot empty and out of date, not showing results of an earlier state.
    p.get(v)->data(std::vector<double>{1.0});
    EXPECT_EQ(failure([&] { p.update(v); }), c.text);
    EXPECT_FALSE(p.get(v)->plot_uptodate());
    EXPECT_TRUE(p.get(v)->data().empty());
  }
}

// At the "nodal" position the plot holds one value per node instead of one per element. The six
// values follow the vertex order of the nodes, and the refusal of ply-wise mode comes after the
// displacement was filled.
TEST(DeformationPlot, NodalValuesInVertexOrderAndNoPlyWise) {
  PlotModel m;
  const Vd vd = m.plot<csm::DeformationContourData>();
  m.get(vd)->component("z");
  m.get(vd)->eval_position("nodal");
  orvo::log::CaptureSink sink;
  m.update(vd);
  auto* plot = m.get(vd);
  // The 3 x 2 corner nodes of the plate, global indices in vertex order.
  std::vector<double> expected;
  // The first argument is the node's index and the last one the component, so 2 stands for "z".
  // The encoding makes a swapped node or component visible as a wrong number.
  for (std::size_t i = 0; i < 6; ++i) expected.push_back(kest::fixtures::encoded_value(i, 0, 0, 0, 2));
  ASSERT_EQ(plot->data().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(plot->data()[i], expected[i]) << i;
  EXPECT_EQ(plot->displacement_data().size(), 6u);
  const auto got = lines(sink);
  EXPECT_NE(std::find(got.begin(), got.end(), "- Result extraction finished for 6 nodes. t=#"), got.end());

  const Vd ply = m.plot<csm::DeformationContourData>();
  m.get(ply)->ply_wise(true);
  EXPECT_EQ(failure([&] { m.update(ply); }), "Deformation plots can only be used element-wise.");
  EXPECT_EQ(m.get(ply)->displacement_data().size(), 6u) << "the displacement is set before the refusal";
  EXPECT_FALSE(m.get(ply)->plot_uptodate());
}

TEST(Displacement, OneRowPerScopeNodeAndNoneForAnEmptyScope) {
  PlotModel m;
  const Vd vd = m.plot<csm::StrainData>();
  auto plot = m.plate.graph[vd].get<csm::PlotData>();
  // The scope is passed in directly and the plot is never updated, so the rows depend on this list
  // and not on the element set attached to the plot. The first row belongs to node 1 and the last
  // to node 5, which shows that rows follow the vertex order and skip nodes outside the scope.
  csm::plot_data::fill_displacement_data(m.plate.graph, plot, m.solution, {m.plate.elements[1]});
  const auto& rows = plot->displacement_data();
  // The second cell's corners: nodes 1, 2, 4, 5.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_DOUBLE_EQ(rows[0][0], kest::fixtures::encoded_value(1, 0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(rows[3][0], kest::fixtures::encoded_value(5, 0, 0, 0, 0));
  auto other = m.plate.graph[m.plot<csm::StrainData>()].get<csm::PlotData>();
  csm::plot_data::fill_displacement_data(m.plate.graph, other, m.solution, {});
  EXPECT_TRUE(other->displacement_data().empty());
}

TEST(StrainPlot, PrincipalStrainsOnlyWhenAskedAndPlyWiseColumns) {
  struct Case {
    std::string component;
    bool principal;
  };
  for (const Case& c : {Case{"e1", false}, Case{"eIII", true}}) {
    SCOPED_TRACE(c.component);
    PlotModel m;
    // The fixture's principal strains are removed, so if any are present afterwards, the update
    // computed them. For "e1" they must stay absent; for "eIII" they are needed and must appear.
    for (auto& r : m.solution->postproc_vec) r.principal_strains.clear();
    const Vd vd = m.plot<csm::StrainData>();
    m.get(vd)->component(c.component);
    orvo::log::CaptureSink sink;
    m.update(vd);
    EXPECT_TRUE(m.get(vd)->plot_uptodate());
    EXPECT_EQ(m.get(vd)->data().size(), 2u) << "one value per element";
    EXPECT_EQ(m.solution->postproc_vec[0].principal_strains.empty(), !c.principal);
    // The plot's own lines, among those of the criterion's run.
    std::vector<std::string> got;
    // The criterion logs lines of its own during the update. Comparing only lines with these
    // beginnings keeps the test independent of them, but a new line of the plot with another
    // beginning would go unnoticed here.
    for (const auto& line : lines(sink))
      for (const char* head : {"Update ", "- Data scope", "- Strain", "- Element"})
        if (line.rfind(head, 0) == 0) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"Update strain data object StrainData", "- Data scope evaluated. t=#",
                                             "- Strain computation finished. t=#",
                                             "- Element result extraction finished. t=#",
                                             "Update of strain data object finished after #"}));
  }
  // Ply-wise von Mises strains are the same whatever the solution's
  // averaging setting.
  {
    std::vector<csm::ContourData::PlyData> got;
    for (const bool averaged : {false, true}) {
      PlotModel m;
      m.solution->use_averaged_components_for_principals(averaged);
      const Vd vd = m.plot<csm::StrainData>();
      m.get(vd)->ply_wise(true);
      m.get(vd)->component("von_mises");
      m.get(vd)->spot("bot");
      m.update(vd);
      got.push_back(m.get(vd)->ply_data());
    }
    // The maps are keyed by ply vertex, so this also relies on both models being built the same
    // way and giving their plies the same vertices.
    EXPECT_EQ(got[0], got[1]);
    ASSERT_EQ(got[0].size(), 2u);
    EXPECT_EQ(got[0].begin()->second.size(), 2u) << "one value per element";
  }
  // Ply-wise: a column per ply; a quantity nobody serves gives an empty map.
  for (const std::string quantity : {"strain", "nothing"}) {
    PlotModel m;
    const Vd vd = m.plot<csm::StrainData>();
    m.get(vd)->ply_wise(true);
    m.get(vd)->component("von_mises");
    m.get(vd)->definition_id(quantity);
    m.update(vd);
    EXPECT_TRUE(m.get(vd)->plot_uptodate());
    // An unknown quantity is not an error: the update finishes and the plot counts as up to date,
    // but it has no columns.
    EXPECT_EQ(m.get(vd)->ply_data().size(), quantity == "strain" ? 2u : 0u);
  }
}

TEST(StrainPlot, AveragedPrincipalsFollowTheSolutionsSetting) {
  // "eII" of the bottom ply at the centroid: with the setting on, the
  // principal value of the centroid's strain tensor; off, the centroid value
  // of the points' principal strains. The fixture's points differ by more
  // than a multiple of the identity, so the two differ.
  std::vector<double> got[2];
  for (const bool averaged : {false, true}) {
    PlotModel m;
    m.solution->use_averaged_components_for_principals(averaged);
    // Cleared so that the update has to compute them under the current setting. The expected value
    // for the setting off reads them back from the record, which works only because the update has
    // filled them by then.
    for (auto& r : m.solution->postproc_vec) r.principal_strains.clear();
    const Vd vd = m.plot<csm::StrainData>();
    m.get(vd)->component("eII");
    m.get(vd)->spot("bot");
    m.update(vd);
    // The flag serves as index: 0 holds the values with the setting off, 1 those with it on.
    got[averaged] = m.get(vd)->data();
    ASSERT_EQ(got[averaged].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const auto* el = m.plate.graph[m.plate.elements[i]].get_raw<csm::Element>();
      const auto& record = m.solution->postproc_vec[el->obj_index()];
      // The spans below cover the first q entries of layer 0, so the expected value uses the
      // points of the bottom ply and no others. The record is found by the element's object index,
      // not by its vertex.
      const std::size_t q = el->num_int_points();
      double expected = 0.0;
      if (averaged) {
        using orvo::linalg::Vector6;
        const csm::LayerTensors centre = {
            {el->interpolate_to_centroid(std::span<const Vector6>(record.strains[0].data(), q))}};
        csm::LayerPrincipalValues principal;
        csm::Element::eval_principal_strains(centre, principal);
        // The indices select the only layer, its only station and the second principal value,
        // which is "eII". The other branch takes the same entry from principal values that were
        // interpolated after being computed at the points.
        expected = principal[0][0][1];
      } else {
        expected = el->interpolate_to_centroid(
            std::span<const orvo::linalg::Vector3>(record.principal_strains[0].data(), q))[1];
      }
      EXPECT_NEAR(got[averaged][i], expected, 1e-9 * std::abs(expected)) << i;
    }
  }
  // Guards the test itself: if the two ways gave the same number, the comparisons above would pass
  // even when the setting had no effect.
  EXPECT_GT(std::abs(got[1][0] - got[0][0]), 1e-6);
}

TEST(StressPlot, RequestsTheStressesItsFlagsName) {
  struct Case {
    bool in_plane, shear, normal;
    std::string component;
    bool principal;
  };
  // The first three rows switch on one group each and plot a component of that group. The last one
  // switches on all groups and plots a principal stress, which no flag asks for: the component
  // name alone causes that request.
  const std::vector<Case> cases = {
      {true, false, false, "s1", false},
      {false, true, false, "s13", false},
      {false, false, true, "s3", false},
      {true, true, true, "sII", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    PlotModel m;
    // Bottom and top stations: the interlaminar shear stresses need both.
    kest::fixtures::fill_solution(*m.solution, m.plate.graph, 2);
    for (auto& r : m.solution->postproc_vec) r.principal_stresses.clear();
    const Vd vd = m.plot<csm::StressData>();
    auto* plot = m.get<csm::StressData>(vd);
    // All three flags are set in every case, so the test does not depend on their defaults.
    plot->in_plane_stresses(c.in_plane);
    plot->interlaminar_shear_stresses(c.shear);
    plot->interlaminar_normal_stresses(c.normal);
    plot->component(c.component);
    orvo::log::CaptureSink sink;
    EXPECT_EQ(failure([&] { m.update(vd); }), "");
    EXPECT_TRUE(plot->plot_uptodate());
    const std::vector<std::pair<bool, std::string>> requests = {
        {c.in_plane, "  In-plane stresses s1, s2, s12"},
        {c.shear, "  Interlaminar shear stresses s13 and s23"},
        {c.normal, "  Interlaminar normal stresses s3"},
        {c.principal, "  Principal stresses"},
        {false, "  Principal strains"},
    };
    // Each line must be in the log exactly when its group was asked for. Principal strains are
    // listed with false for every case, so a stress plot that requested them would fail here.
    for (const auto& [asked, line] : requests) EXPECT_EQ(sink.contains(orvo::log::info, line), asked) << line;
    EXPECT_EQ(m.solution->postproc_vec[0].principal_stresses.empty(), !c.principal);
    const auto got = lines(sink);
    const auto at = std::find(got.begin(), got.end(), "- Stress computation finished. t=#");
    ASSERT_NE(at, got.end());
    // The extraction line must follow the computation line directly, with nothing logged between
    // them.
    EXPECT_EQ(*(at + 1), "- Element result extraction finished. t=#");
  }
}

TEST(TemperatureAndDamagePlots, ReadTheSolutionsContainers) {
  PlotModel m;
  // The temperatures are placed in the solution's container by hand, with the same value in every
  // entry. The test therefore shows that values are read and that the logged size matches the
  // plot, but it would not notice values assigned to the wrong element.
  m.solution->element_temperatures.assign(2, std::vector<std::vector<double>>(2, std::vector<double>(12, 20.0)));
  const Vd vd = m.plot<csm::TemperatureData>();
  orvo::log::CaptureSink sink;
  m.update(vd);
  EXPECT_FALSE(m.get(vd)->data().empty());
  const auto got = lines(sink);
  EXPECT_EQ(got.at(1), "- Data scope (#2) evaluated. t=#");
  EXPECT_NE(std::find(got.begin(), got.end(), "  - Data size: " + std::to_string(m.get(vd)->data().size())),
            got.end());

  // A ply-wise damage plot on another quantity ends empty without an error.
  const Vd damage = m.plot<csm::ProgressiveDamageData>();
  m.get(damage)->ply_wise(true);
  m.get(damage)->definition_id("strain");
  EXPECT_EQ(failure([&] { m.update(damage); }), "");
  EXPECT_TRUE(m.get(damage)->ply_data().empty());
  EXPECT_TRUE(m.get(damage)->plot_uptodate());
}

TEST(DamagePlot, ReadsTheShellsDamageAfterTheSolidsAreMappedToThem) {
  // Two shells, each under two one-ply solids. Damage is given on the
  // solids only: the shells get theirs from the solids above them. Each
  // solid's points all hold "ft" = (solid index + 1) / 8.
  kest::fixtures::SolidColumnsOptions o;
  o.nx = 2;
  o.ply_materials = {kest::fixtures::t300_5208(), kest::fixtures::t300_5208()};
  o.plies_per_solid = {1, 1};
  auto columns = kest::fixtures::make_solid_columns(o);
  auto& g = columns.graph;
  const Vd set = orvo::graph::add_vertex(g, boost::make_shared<csm::ElementSet>("Shells"), true);
  for (const Vd shell : columns.shells) boost::add_edge(set, shell, g);
  auto solution = boost::make_shared<csm::Solution>("Solution.1");
  kest::fixtures::fill_solution(*solution, g, 1);
  kest::fixtures::mark_loaded(*solution);
  solution->use_solid_results(true);
  solution->has_progressive_damage(true);
  // The solids are numbered column by column from the bottom up: the first shell's solids get 1/8
  // and 2/8, the second's 3/8 and 4/8. Eighths are exact in binary, so the results below can be
  // compared without a tolerance.
  std::size_t k = 0;
  for (const auto& stack : columns.solids)
    for (const Vd solid : stack) {
      const auto* el = g[solid].get_raw<csm::Element>();
      // The container for this solid is sized before its points are written: one layer with an
      // entry per integration point. Entry 1 of each point is the one the component "ft" reads.
      solution->size_pdmg(el->obj_index(), 1, el->num_gauss_points());
      const double ft = static_cast<double>(++k) / 8.0;
      for (auto& point : solution->pdmg[el->obj_index()][0]) point[1] = ft;
    }
  const Vd sol_vd = orvo::graph::add_vertex(g, solution, true);
  // Adds a new plot for each call, so the element-wise and the ply-wise result share no state. The
  // returned pointer stays valid after the next call because the graph holds the plot object and
  // keeps it in place when vertices are added.
  auto plot_of = [&](bool ply_wise) {
    const Vd vd = orvo::graph::add_vertex(g, boost::make_shared<csm::ProgressiveDamageData>(), true);
    boost::add_edge(vd, set, g);
    orvo::graph::add_edge(g, vd, sol_vd, new csm::SolutionSetEdgeProperty(0), false, false);
    auto* plot = g[vd].get_raw<csm::ContourData>();
    plot->component("ft");
    plot->ply_wise(ply_wise);
    csm::plot_data_interface::update(g, vd);
    EXPECT_TRUE(plot->plot_uptodate());
    return plot;
  };
  // Element-wise: the larger of the shell's two plies, the upper solid's.
  const auto* elements = plot_of(false);
  // The first shell takes the larger of 0.125 and 0.25, the second the larger of 0.375 and 0.5.
  EXPECT_EQ(elements->data(), (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(elements->minmax(), std::make_pair(0.25, 0.5));
  // Ply-wise: each ply's column holds the values of the solids it lies in.
  const auto* plies = plot_of(true);
  ASSERT_EQ(plies->ply_data().size(), 2u);
  EXPECT_EQ(plies->ply_data().at(columns.plies[0]), (std::vector<double>{0.125, 0.375}));
  EXPECT_EQ(plies->ply_data().at(columns.plies[1]), (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(plies->minmax(), std::make_pair(0.125, 0.5));
}

// The update does not compute values for this kind: it keeps what is there, refreshes the range
// and sets a flag that asks for the script to be run. It works without a solution, but one that is
// attached has to be regular and active.
TEST(UserDefinedPlot, KeepsItsValuesAndAsksForTheScript) {
  PlotModel m;
  const Vd vd = m.plot<csm::UserDefinedData>(false);
  auto* plot = m.get<csm::UserDefinedData>(vd);
  // Three values for a scope of two elements, which is what triggers the warning. They are kept
  // all the same, and the range is taken from them.
  plot->data(std::vector<double>{3.0, 1.0, 2.0});
  orvo::log::CaptureSink sink;
  m.update(vd);
  EXPECT_EQ(plot->data().size(), 3u);
  EXPECT_EQ(plot->minmax(), std::make_pair(1.0, 3.0));
  EXPECT_TRUE(plot->execute_user_script());
  EXPECT_TRUE(plot->displacement_data().empty()) << "no solution, no displacement";
  EXPECT_TRUE(sink.contains(orvo::log::warning,
                            "User-data not consistent with data-scope for user-defined plot UserDefinedData."));
  // Up to date: the script flag is reset and stays so.
  m.update(vd);
  EXPECT_FALSE(plot->execute_user_script());
  // With the script enabled there is no warning.
  plot->plot_uptodate(false);
  plot->user_script_enabled(true);
  sink.clear();
  m.update(vd);
  for (const auto& [level, text] : sink.records()) EXPECT_NE(level, orvo::log::warning) << text;

  // A solution that is inactive, or not a regular solution at all, is
  // refused with its own text; the plot stays out of date.
  struct Case {
    std::function<Vd(PlotModel&)> solution;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](PlotModel& p) {
         p.solution->active(false);
         return p.plate.solutions[0];
       },
       "Assertion 'graph_[sol_vd].get<Solution>()->active()' failed. User-defined plot UserDefinedData cannot be "
       "updated because the solution is not active."},
      {[](PlotModel& p) {
         return orvo::graph::add_vertex(p.plate.graph, boost::make_shared<csm::EnvelopeSolution>("Envelope"), true);
       },
       "Assertion 'graph[vd].template is<EntityT>()' failed. Type mismatch"},
  };
  for (const Case& c : cases) {
    PlotModel p;
    const Vd solution = c.solution(p);
    // Made without the default solution, so the one from the case is the only solution the plot
    // can find.
    const Vd u = p.plot<csm::UserDefinedData>(false);
    orvo::graph::add_edge(p.plate.graph, u, solution, new csm::SolutionSetEdgeProperty(0), false, false);
    const std::string text = failure([&] { p.update(u); });
    // Only the beginning is compared, up to the length of the expected text, so a message may
    // carry further details after it.
    EXPECT_EQ(text.substr(0, c.text.size()), c.text);
    EXPECT_FALSE(p.get(u)->plot_uptodate());
  }
}

// ------------------------------------------------------------------ failure

using Criterion = csm::FailureCriterion<ModelGraph>;
using orvo::linalg::Vector6;
using csm::PostprocTypes;

/// One-ply plates of the textbook material whose solutions hold the 60
/// degree ply's stresses in its own axes, times S; a max-stress definition.
struct FailureModel : PlotModel {
  Vd criterion = csm::null_vertex;

  // The plies get the material first because the criterion takes its strengths from it. The
  // solution is then overwritten with known stresses, and the criterion evaluates maximum stress
  // alone, so the governing mode can be predicted by hand.
  FailureModel() : PlotModel(1) {
    auto& g = plate.graph;
    for (const Vd ap : plate.analysis_plies) g[ap].get_raw<csm::AnalysisPly>()->material(kest::fixtures::t300_5208());
    inject(*solution, 10.0);
    auto c = boost::make_shared<Criterion>(g, "FailureCriterion.1", "all");
    c->criteria_need_in_plane_stresses = true;
    c->max_stress_active = true;
    c->max_stress = csm::max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
    criterion = orvo::graph::add_vertex(g, c, true);
  }
  // The stresses grow linearly with S. At S = 10 the shear component is -41.651, and the expected
  // inverse reserve factor of 0.61251 is its magnitude divided by a strength of 68. At S = 5 the
  // factor is half as large.
  void inject(csm::Solution& s, double S) {
    Vector6 stress;
    stress << 1.7141 * S, -2.7141 * S, 0.0, -4.1651 * S, 0.0, 0.0;
    s.read_stresses_strains(true);
    s.postproc_vec.assign(plate.elements.size(), csm::LayeredPostProcEntity{});
    for (const Vd el : plate.elements) {
      auto& r = s.postproc_vec[plate.graph[el].get_raw<csm::Element>()->obj_index()];
      const std::size_t points = plate.graph[el].get_raw<csm::Element>()->num_gauss_points();
      r.strains.assign(1, std::vector<Vector6>(points, Vector6::Zero()));
      r.stresses.assign(1, std::vector<Vector6>(points, stress));
      // The flags mark the stresses as already evaluated, and the solution is told above that they
      // were read. The strains are all zero, so stresses recomputed from them would be zero too
      // and the injected state would be lost.
      r.stresses_evaluated = r.iss_evaluated = r.ilns_evaluated = true;
    }
  }
  // Joins the plot to its scope, to set 0 of the given solution and to the criterion. The solution
  // may be a regular one or an envelope. The criterion has its own edge type, which one test
  // removes to get the error about a missing definition.
  Vd failure_plot(const std::string& component, Vd solution_vd) {
    auto& g = plate.graph;
    const Vd vd = orvo::graph::add_vertex(g, boost::make_shared<csm::FailureData>(), true);
    boost::add_edge(vd, plate.element_set, g);
    orvo::graph::add_edge(g, vd, solution_vd, new csm::SolutionSetEdgeProperty(0), false, false);
    orvo::graph::add_edge(g, vd, criterion, csm::edge_base::PLOT_FAILURE_CRITERION, false, false);
    get(vd)->component(component);
    return vd;
  }
  // Inside this struct and those derived from it, the name hides the free function that returns an
  // exception's text. It is needed next to `get` because the failure modes are members of the
  // failure plot and not of the contour base.
  csm::FailureData* failure(Vd vd) { return plate.graph[vd].get_raw<csm::FailureData>(); }
};

TEST(FailurePlot, TextbookPlyOnARegularSolution) {
  const double irf = 0.61251;
  struct Case {
    std::string component;
    double value;
  };
  // The three components state the same result: a reserve factor of 1 / 0.61251 = 1.6326 and a
  // margin of safety of 1.6326 - 1 = 0.6326.
  for (const Case& c : {Case{"irf", irf}, Case{"rf", 1.0 / irf}, Case{"mos", 1.0 / irf - 1.0}}) {
    SCOPED_TRACE(c.component);
    FailureModel m;
    const Vd vd = m.failure_plot(c.component, m.plate.solutions[0]);
    m.update(vd);
    auto* plot = m.failure(vd);
    ASSERT_EQ(plot->data().size(), 2u);
    for (const double v : plot->data()) EXPECT_NEAR(v, c.value, 1e-4 * c.value);
    ASSERT_EQ(plot->text_data().size(), 2u);
    // A failure mode holds three numbers: the criterion that governs, the ply, and the index of
    // the solution it came from. The last is 0 for a regular solution and matters for envelopes.
    EXPECT_EQ(plot->text_data()[0].get<0>(), PostprocTypes::MAX_STRESS_S12);
    EXPECT_EQ(plot->text_data()[0].get<1>(), 1u);
    EXPECT_EQ(plot->text_data()[0].get<2>(), 0u);
    EXPECT_TRUE(plot->plot_uptodate());
  }
  // Away from the centroid there are values but no failure modes.
  FailureModel m;
  const Vd ip = m.failure_plot("irf", m.plate.solutions[0]);
  m.get(ip)->eval_position("integration_point");
  m.update(ip);
  EXPECT_FALSE(m.failure(ip)->data().empty());
  EXPECT_TRUE(m.failure(ip)->text_data().empty());
  // Ply-wise: value and mode columns; the component "fm" only fills the modes.
  for (const std::string component : {"irf", "fm"}) {
    const Vd ply = m.failure_plot(component, m.plate.solutions[0]);
    m.get(ply)->ply_wise(true);
    m.update(ply);
    EXPECT_EQ(m.failure(ply)->ply_data().size(), component == "irf" ? 1u : 0u);
    ASSERT_EQ(m.failure(ply)->ply_text_data().size(), 1u);
    EXPECT_EQ(m.failure(ply)->ply_text_data().begin()->second.size(), 2u);
  }
  // Without a definition the plot fails before the solution's activity counts.
  const Vd bare = m.failure_plot("irf", m.plate.solutions[0]);
  boost::remove_edge(bare, m.criterion, m.plate.graph);
  m.solution->active(false);
  EXPECT_EQ(failure([&] { m.update(bare); }),
            "Assertion 'found' failed. Failed to evaluate Failure data object FailureData. No failure criteria "
            "definition is given.");
  EXPECT_FALSE(m.failure(bare)->plot_uptodate());
}

/// An envelope of three member solutions (S = 5, inactive, S = 10).
struct EnvelopeModel : FailureModel {
  Vd envelope = csm::null_vertex;
  std::vector<Vd> members;

  // One member is made per load, and a load of 0 stands for an inactive one. The members are
  // linked in the order of the list, which is the order in which they are numbered and in which
  // ties are decided.
  explicit EnvelopeModel(const std::vector<double>& loads = {5.0, 0.0, 10.0}) {
    auto& g = plate.graph;
    envelope = orvo::graph::add_vertex(g, boost::make_shared<csm::EnvelopeSolution>("Envelope"), true);
    for (std::size_t k = 0; k < loads.size(); ++k) {
      auto s = boost::make_shared<csm::Solution>("Member." + std::to_string(k + 1));
      s->fem_uptodate(true);
      s->post_uptodate(true);
      s->set(0);
      s->solution_set_uptodate(true);
      s->nodal_solution_vec = solution->nodal_solution_vec;
      s->active(loads[k] > 0.0);
      // An inactive member gets no stresses at all, so an envelope that failed to skip it would
      // have nothing valid to read.
      if (loads[k] > 0.0) inject(*s, loads[k]);
      const Vd vd = orvo::graph::add_vertex(g, s, true);
      orvo::graph::add_edge(g, envelope, vd, new csm::SolutionSetEdgeProperty(0), false, false);
      members.push_back(vd);
    }
  }
  csm::Solution* member(std::size_t k) { return plate.graph[members[k]].get_raw<csm::Solution>(); }
};

// The governing member is chosen by its inverse reserve factor whatever component is plotted. For
// "rf" the member with S = 5 has the larger value, about 3.27, but the plot must show 1.6326 from
// the member with S = 10, the more critical one.
TEST(FailurePlot, EnvelopeTakesTheMemberWithTheLargestInverseReserveFactor) {
  for (const std::string component : {"irf", "rf"}) {
    EnvelopeModel m;
    const Vd vd = m.failure_plot(component, m.envelope);
    m.update(vd);
    auto* plot = m.failure(vd);
    ASSERT_EQ(plot->data().size(), 2u);
    const double irf = 0.61251;
    EXPECT_NEAR(plot->data()[0], component == "irf" ? irf : 1.0 / irf, 1e-4);
    ASSERT_EQ(plot->text_data().size(), 2u);
    // The index counts active members only. The inactive one in the middle is left out, so the
    // member with S = 10 is number 1 although it is the third in the list.
    EXPECT_EQ(plot->text_data()[0].get<2>(), 1u) << "the second active member";
    EXPECT_TRUE(plot->displacement_data().empty());
  }
  // Equal members: the earlier governs.
  EnvelopeModel equal({10.0, 10.0});
  const Vd vd = equal.failure_plot("irf", equal.envelope);
  equal.update(vd);
  ASSERT_EQ(equal.failure(vd)->text_data().size(), 2u);
  EXPECT_EQ(equal.failure(vd)->text_data()[1].get<2>(), 0u);
  // Away from the centroid: values, no modes.
  const Vd ip = equal.failure_plot("irf", equal.envelope);
  equal.get(ip)->eval_position("integration_point");
  equal.update(ip);
  EXPECT_FALSE(equal.failure(ip)->data().empty());
  EXPECT_TRUE(equal.failure(ip)->text_data().empty());
}

TEST(FailurePlot, EnvelopeErrors) {
  struct Case {
    std::vector<double> loads;
    std::function<void(EnvelopeModel&, Vd)> setup;
    std::string text;
  };
  // An envelope without members and one whose members are all inactive fail with different texts.
  // In the solid case the first member has solid results, so the error has to name the second:
  // every active member is checked. The last row changes nothing and shows that the same set-up
  // succeeds otherwise.
  const std::vector<Case> cases = {
      {{5.0}, [](EnvelopeModel& m, Vd v) { m.get(v)->ply_wise(true); },
       "Ply wise evaluation of failure criteria for envelope solutions is not yet implemented."},
      {{}, [](EnvelopeModel&, Vd) {},
       "Assertion 'sol_vds.size()>0' failed. Envelope solution Envelope does not contain solutions, aborting "
       "failure criteria evaluations."},
      {{0.0, 0.0}, [](EnvelopeModel&, Vd) {},
       "Assertion 'irf_vecs.size() > 0' failed. Envelope solution Envelope has not active solutions. Update is "
       "aborted."},
      {{5.0, 10.0},
       [](EnvelopeModel& m, Vd v) {
         m.get(v)->show_on_solids(true);
         m.member(0)->use_solid_results(true);
       },
       "Abort update of plot FailureData because 'show on solids' is ON and solution Member.2 has no solid "
       "results.\n"},
      {{5.0}, [](EnvelopeModel&, Vd) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EnvelopeModel m(c.loads);
    const Vd vd = m.failure_plot("irf", m.envelope);
    c.setup(m, vd);
    EXPECT_EQ(failure([&] { m.update(vd); }), c.text);
    // The plot is up to date exactly in the case without an error text, and a refused update
    // leaves no values behind.
    EXPECT_EQ(m.failure(vd)->plot_uptodate(), c.text.empty());
    if (!c.text.empty()) EXPECT_TRUE(m.failure(vd)->data().empty());
  }
}

TEST(FailurePlot, EnvelopeCombinationNeedsEqualLengths) {
  using csm::failure_data::detail::combine_envelope;
  using M = csm::FailureData::ModeIndex;
  // The two modes differ in criterion and ply, and both carry solution index 0. A 1 in the third
  // place of a result can therefore only have been written by the combination.
  const M a(PostprocTypes::MAX_STRESS_S1, 1, 0), b(PostprocTypes::MAX_STRESS_S12, 2, 0);
  const std::string error = "Envelope solution E: member solutions returned results of different lengths.";
  struct Case {
    // `irf` decides which member governs at each position, and `comp` supplies the value shown
    // there, so the two need the same shape.
    std::vector<std::vector<double>> irf, comp;
    std::vector<std::vector<M>> modes;
    std::string text;
    std::vector<double> values;
    std::vector<unsigned> governing;  ///< empty: no failure modes
  };
  // First row, by position: 0.5 against 0.5 keeps member 0 and its value 1; 0.2 against 0.7 takes
  // member 1 and 5; -2 and -3 are both below the limit, so member 1 stays from the position before
  // and gives 6. The error rows shorten the factors, the values and the modes of the second member
  // in turn.
  const std::vector<Case> cases = {
      // Equal maxima: the earlier; nothing above -1: the last choice stays.
      {{{0.5, 0.2, -2.0}, {0.5, 0.7, -3.0}}, {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}}, {{a, a, a}, {b, b, b}}, "",
       {1.0, 5.0, 6.0}, {0, 1, 1}},
      {{{0.5, 0.2}, {0.1, 0.7}}, {{1.0, 2.0}, {4.0, 5.0}}, {{}, {}}, "", {1.0, 5.0}, {}},
      {{{0.5, 0.2}, {0.1}}, {{1.0, 2.0}, {4.0}}, {{}, {}}, error, {}, {}},
      {{{0.5, 0.2}, {0.1, 0.7}}, {{1.0, 2.0}, {4.0}}, {{}, {}}, error, {}, {}},
      {{{0.5, 0.2}, {0.1, 0.7}}, {{1.0, 2.0}, {4.0, 5.0}}, {{a, a}, {}}, error, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + std::to_string(c.values.size()));
    std::pair<std::vector<double>, std::vector<M>> got;
    EXPECT_EQ(failure([&] { got = combine_envelope(c.irf, c.comp, c.modes, false, "E"); }), c.text);
    // When the call throws, the assignment does not happen and `got` stays empty, which is why the
    // error rows expect no values and no modes.
    EXPECT_EQ(got.first, c.values);
    ASSERT_EQ(got.second.size(), c.governing.size());
    for (std::size_t i = 0; i < c.governing.size(); ++i) EXPECT_EQ(boost::get<2>(got.second[i]), c.governing[i]);
  }
}

}  // namespace
