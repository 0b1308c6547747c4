// The graph-level steps of the model update: look-up tables and what reads
// them, the analysis-ply refresh of post-processing, material fields, the
// analysis-mesh update, and their places in a whole run.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/src/csm/analysis_mesh.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/material_field.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/model_graph_steps.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/fixtures/star_builders.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace {

namespace fx = kest::fixtures;
namespace csm = tamrel::csm;
namespace model = tamrel::csm::model;
using csm::edge_base;
using csm::entity_base;
using Graph = csm::ModelGraph;
using fx::Vd;
using E = entity_base;

using kest::test_support::thrown_text;

// The graph carries one record for the whole model. The tests preset and read its up-to-date
// flags, field names and field rows through this reference.
auto& record(Graph& g) { return orvo::graph::graph_property_traits<Graph>::get(g); }
// One application object serves the whole process, so a mode or cancel flag set by one test would
// be seen by the next unless it is put back.
tamrel::Application& app() { return orvo::Application<tamrel::Application>::instance(); }

// Gives a plain pointer to the entity at a vertex, for reading or changing its flags in place. T
// has to be the type the vertex holds, and the pointer must not outlive that entity.
template <typename T>
T* as(Graph& g, Vd vd) {
  return g[vd].template get_raw<T>();
}

/// Application mode and cancel flag restored after each test.
class GraphSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    mode_ = app().mode();
    app().cancel(false);
  }
  void TearDown() override {
    app().mode(mode_);
    app().cancel(false);
    app().clear_progress_record();
  }
  std::string mode_;
};

TEST_F(GraphSteps, StaleTableMarksItsReadersStale) {
  // Each leaf is linked to the table in the centre. The two reference surfaces differ only in
  // their edge: the first has the material-field type, the second the star's default, which shows
  // that the edge type and not the entity decides.
  fx::Star s = fx::make_star(E::LOOKUP_TABLE3D, {{E::ORIENTED_SELECTION_SET},
                                                 {E::MODELING_PLY},
                                                 {E::PARALLEL_SELECTION_RULE},
                                                 {E::SCALAR_FIELD_DATA},
                                                 {E::REFERENCE_SURFACE, edge_base::REFERENCE_SURFACE_MATERIAL_FIELD},
                                                 {E::REFERENCE_SURFACE},
                                                 {E::ELEMENT_SET}});
  Graph& g = s.graph;
  // Which flags each leaf loses; the rest keep theirs.
  const std::vector<std::set<std::string>> cleared = {
      {"orientations_uptodate"}, {"modeling_ply_uptodate"}, {"rule_uptodate"}, {"plot_uptodate"}, {}, {}, {}};
  std::vector<std::map<std::string, bool>> before;
  // The flags are recorded once, before either pass. This works because the pass with the fresh
  // table comes first and must change nothing; after the stale pass the snapshot would no longer
  // fit.
  for (const Vd leaf : s.leaves) before.push_back(fx::flags(g, leaf));

  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "stale table" : "table up to date");
    as<csm::LookUpTable3D>(g, s.centre)->lookuptable_uptodate(!stale);
    // Set again in each pass, so that a cleared flag can only come from the call below.
    record(g).material_fields_uptodate = true;
    // A new sink in each pass keeps messages of the first from being counted in the second.
    orvo::log::CaptureSink sink;
    csm::LookUpTable3DFunc<Graph>(g, s.centre).update_dependencies();
    for (std::size_t i = 0; i < s.leaves.size(); ++i) {
      // Starting from the full snapshot and clearing only the listed flags also catches a flag
      // that was lost without being listed.
      auto expected = before[i];
      if (stale)
        for (const auto& name : cleared[i]) expected[name] = false;
      EXPECT_EQ(fx::flags(g, s.leaves[i]), expected) << "leaf " << i;
    }
    for (std::size_t i : {0, 1, 2}) EXPECT_EQ(fx::status_changed(g, s.leaves[i]), stale) << "leaf " << i;
    // Only the material-field link reaches the model's material fields.
    EXPECT_EQ(record(g).material_fields_uptodate, !stale);
    // Readers that the table has no rule for are reported at debug level instead of being changed,
    // and only when the table is stale.
    EXPECT_EQ(sink.contains(orvo::log::debug, "LookUpTable does not update link to entity 1101"), stale);
    EXPECT_EQ(sink.contains(orvo::log::debug, "LookUpTable does not update link to entity 302"), stale);
  }
}

/// A 1-D and a 3-D table, the second read by an oriented selection set.
struct Tables {
  Graph g;
  Vd t1, t3, oss;
};
Tables two_tables() {
  Tables t;
  auto t1 = boost::make_shared<csm::LookUpTable1D>("T1");
  t1->set_coordinates({0.0, 1.0});
  t.t1 = orvo::graph::add_vertex(t.g, t1, true);
  auto t3 = boost::make_shared<csm::LookUpTable3D>("T3");
  t3->set_coordinates({{0.0, 0.0, 0.0}});
  t.t3 = orvo::graph::add_vertex(t.g, t3, true);
  t.oss = fx::add_entity(t.g, E::ORIENTED_SELECTION_SET);
  // The link makes the set a reader of the 3-D table. Its flag is then raised so that a later
  // false can be traced to the table step.
  orvo::graph::add_edge(t.g, t.t3, t.oss, edge_base::LINK, false, false);
  as<csm::OrientedSelectionSet>(t.g, t.oss)->orientations_uptodate(true);
  return t;
}

TEST_F(GraphSteps, TableStepPropagatesAlwaysAndUpdatesUntilTheStop) {
  struct Case {
    const char* name;
    bool stop;
    bool request_first;  ///< pending holds the first table only
    bool first_updated, second_updated, stops;
  };
  // In the last case pending holds only the first table: that table is updated, the stop is
  // raised, and the 3-D table stays stale.
  const std::vector<Case> cases = {
      {"whole run", false, false, true, true, false},
      {"stopped", true, false, false, false, true},
      {"requested first table", false, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tables t = two_tables();
    model::VertexSet pending{c.request_first ? t.t1 : csm::null_vertex};
    bool stop = c.stop;
    model::update_lookup_tables(t.g, {t.t1, t.t3}, pending, stop);
    EXPECT_EQ(as<csm::LookUpTable1D>(t.g, t.t1)->lookuptable_uptodate(), c.first_updated);
    EXPECT_EQ(as<csm::LookUpTable3D>(t.g, t.t3)->lookuptable_uptodate(), c.second_updated);
    // Expected in all cases, even when the step starts out stopped: marking readers stale does not
    // depend on whether the table itself gets updated.
    EXPECT_FALSE(as<csm::OrientedSelectionSet>(t.g, t.oss)->orientations_uptodate());
    EXPECT_EQ(stop, c.stops);
  }
}

/// A plate with two plies on two fabrics, the second left out of
/// post-processing; both analysis plies stale, the first inactive.
fx::Plate post_plate() {
  fx::PlateOptions o;
  o.nx = 1;
  o.ny = 1;
  o.second_fabric = true;
  o.plies = {fx::PlyLayout{}, fx::PlyLayout{}};
  // The second ply is moved to the second fabric, so that leaving this fabric out of
  // post-processing affects one ply and not the other.
  o.plies[1].fabric = 1;
  o.derived_plies = true;
  o.rosette = true;  // a set takes its reference directions from it
  fx::Plate p = fx::make_plate(o);
  as<csm::Fabric>(p.graph, p.second_fabric)->ignore_for_postprocessing(true);
  for (const Vd ap : p.analysis_plies) {
    as<csm::AnalysisPly>(p.graph, ap)->analysis_ply_uptodate(false);
    as<csm::AnalysisPly>(p.graph, ap)->draping_uptodate(false);
  }
  // Both flags start opposite to what a refresh should give. A refresh turns the first on and the
  // second off, so a step that does nothing cannot pass as one that worked.
  as<csm::AnalysisPly>(p.graph, p.analysis_plies[0])->active_in_post_mode(false);
  as<csm::AnalysisPly>(p.graph, p.analysis_plies[1])->active_in_post_mode(true);
  return p;
}

TEST_F(GraphSteps, AnalysisPliesAreRefreshedOnlyInModePost) {
  struct Case {
    const char* mode;
    bool stop;
    bool refreshed;
  };
  // Mode "post" without a stop is the only combination that refreshes. The other rows change
  // either the mode or the stop, and both plies must then keep their preset flags.
  for (const Case& c : {Case{"post", false, true}, Case{"pre", false, false}, Case{"", false, false},
                        Case{"post", true, false}}) {
    SCOPED_TRACE(std::string(c.mode) + (c.stop ? " stopped" : ""));
    fx::Plate p = post_plate();
    app().mode(c.mode);
    model::VertexSet pending{csm::null_vertex};
    bool stop = c.stop;
    orvo::log::CaptureSink sink;
    model::update_analysis_plies(p.graph, p.analysis_plies, pending, stop);
    const auto* first = as<csm::AnalysisPly>(p.graph, p.analysis_plies[0]);
    const auto* second = as<csm::AnalysisPly>(p.graph, p.analysis_plies[1]);
    EXPECT_EQ(first->analysis_ply_uptodate(), c.refreshed);
    EXPECT_EQ(first->draping_uptodate(), c.refreshed);
    EXPECT_EQ(second->analysis_ply_uptodate(), c.refreshed);
    EXPECT_EQ(first->active_in_post_mode(), c.refreshed);
    EXPECT_EQ(second->active_in_post_mode(), !c.refreshed);
    bool logged = false;
    // Only the start of the message is compared, since the text after it is not fixed here.
    for (const auto& [level, text] : sink.records())
      logged = logged || (level == orvo::log::debug && text.rfind("Analysis-plies updated: ", 0) == 0);
    // The message depends on the mode alone: a stopped step in mode "post" still writes it
    // although no ply was refreshed.
    EXPECT_EQ(logged, std::string(c.mode) == "post");
  }
  // An up-to-date ply is left as it is.
  fx::Plate p = post_plate();
  // The ply is marked current while its active flag still contradicts its ignored fabric. The call
  // has to return without correcting that flag or touching the stale draping.
  as<csm::AnalysisPly>(p.graph, p.analysis_plies[1])->analysis_ply_uptodate(true);
  csm::analysis_ply::update_post_mode(p.graph, p.analysis_plies[1]);
  EXPECT_TRUE(as<csm::AnalysisPly>(p.graph, p.analysis_plies[1])->active_in_post_mode());
  EXPECT_FALSE(as<csm::AnalysisPly>(p.graph, p.analysis_plies[1])->draping_uptodate());
}

/// A 2 x 1 plate with three plies (six element-ply properties, indexed),
/// a reference surface, a 3-D table with points at both element centres
/// (column "E": 10, 20) and a 1-D table along x (column "T": 0 at x = 0,
/// 20 at x = 2).
struct FieldModel {
  fx::Plate plate;
  Vd surface, t3, t1;
};
FieldModel field_model(bool link_tables = true) {
  fx::PlateOptions o;
  o.nx = 2;
  o.ny = 1;
  o.plies.assign(3, fx::PlyLayout{});
  o.derived_plies = true;
  o.rosette = true;  // a set takes its reference directions from it
  // The three vertices are filled in below as the entities are added; the zeros only complete the
  // aggregate.
  FieldModel m{fx::make_plate(o), 0, 0, 0};
  Graph& g = m.plate.graph;
  as<csm::Fabric>(g, m.plate.fabric)->draping0(1.0);
  m.surface = orvo::graph::add_vertex(g, boost::make_shared<csm::ReferenceSurface>("Surface"), true);
  auto t3 = boost::make_shared<csm::LookUpTable3D>("Stiffness");
  t3->set_coordinates({{0.5, 0.5, 0.0}, {1.5, 0.5, 0.0}});
  t3->add_column("E", std::vector<double>{10.0, 20.0});
  m.t3 = orvo::graph::add_vertex(g, t3, true);
  auto t1 = boost::make_shared<csm::LookUpTable1D>("Temperature");
  // Values between the two points are interpolated linearly: element centres at x = 0.5 and x =
  // 1.5 give 5 and 15.
  t1->set_coordinates({0.0, 2.0});
  t1->add_column("T", std::vector<double>{0.0, 20.0});
  m.t1 = orvo::graph::add_vertex(g, t1, true);
  if (link_tables) {
    // The property names the table column first and the resulting field second. The 3-D table is
    // linked before the 1-D one, and the fields come out in that order, E1 ahead of TEMP.
    orvo::graph::add_edge(g, m.surface, m.t3, new csm::MaterialFieldProperty("E", "E1"), false, false);
    orvo::graph::add_edge(g, m.surface, m.t1, new csm::MaterialFieldProperty("T", "TEMP"), false, false);
  }
  // Called for its effect, not its result: the element-ply properties need their indices before
  // rows can be looked up by them, and this is possible only once the plate's plies exist.
  csm::GraphPropertyFunc<Graph>::max_elem_wise_ply_property_index(g);
  return m;
}

/// The user-field row of every element-ply property of element `i`.
std::vector<std::vector<double>> rows_of(FieldModel& m, std::size_t i) {
  Graph& g = m.plate.graph;
  std::vector<std::vector<double>> rows;
  // The element's other edges are skipped, so one row per ply comes back, in adjacency order. The
  // lookup with at() raises if the field data has no row for an index, so a table of the wrong
  // size cannot go unnoticed.
  for (auto [it, end] = out_edges(m.plate.elements[i], g); it != end; ++it)
    if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY)
      rows.push_back(record(g).user_field_data.at(g[*it].template get_raw<csm::ElemWisePlyProperty>()->index()));
  return rows;
}

TEST_F(GraphSteps, MaterialFieldsHoldTableValuesAtElementCentresPerElementPly) {
  FieldModel m = field_model();
  Graph& g = m.plate.graph;
  const auto fields = csm::material_field::get_material_fields(g);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].table, m.t3);
  EXPECT_EQ(fields[0].field_name, "E1");
  EXPECT_EQ(fields[0].column_name, "E");
  csm::material_field::update_material_fields(g);
  EXPECT_TRUE(record(g).material_fields_uptodate);
  EXPECT_EQ(record(g).user_field_names, (std::vector<std::string>{"E1", "TEMP"}));
  ASSERT_EQ(record(g).user_field_data.size(), 6u);
  // A row holds one value per field, in the order of the names. The first element has 10 from the
  // 3-D table and 5 from the 1-D table; its three plies share these values because they share the
  // element's centre.
  const std::vector<std::vector<double>> first(3, {10.0, 5.0}), second(3, {20.0, 15.0});
  EXPECT_EQ(rows_of(m, 0), first);
  EXPECT_EQ(rows_of(m, 1), second);
  // Up to date: nothing is recomputed.
  record(g).user_field_data[0] = {-1.0};
  csm::material_field::update_material_fields(g);
  EXPECT_EQ(record(g).user_field_data[0], (std::vector<double>{-1.0}));
}

TEST_F(GraphSteps, WithoutFieldsOnTheFirstSurfaceTheDataIsEmptied) {
  struct Case {
    const char* name;
    bool first_surface;   ///< a surface without links ahead of the linked one
    bool linked_surface;  ///< the surface with the two links
  };
  // The last case has valid links, but on the second surface. Fields are read from the first
  // surface only, so the result is as empty as without links.
  for (const Case& c : {Case{"no reference surface", false, false}, Case{"no material-field links", true, false},
                        Case{"only the second surface has links", true, true}}) {
    SCOPED_TRACE(c.name);
    fx::PlateOptions o;
    o.nx = 1;
    o.ny = 1;
    fx::Plate p = fx::make_plate(o);
    Graph& g = p.graph;
    if (c.first_surface) orvo::graph::add_vertex(g, boost::make_shared<csm::ReferenceSurface>("First"), true);
    if (c.linked_surface) {
      const Vd s = orvo::graph::add_vertex(g, boost::make_shared<csm::ReferenceSurface>("Second"), true);
      const Vd t = orvo::graph::add_vertex(g, boost::make_shared<csm::LookUpTable1D>("T"), true);
      orvo::graph::add_edge(g, s, t, new csm::MaterialFieldProperty("T", "TEMP"), false, false);
    }
    // Old names and rows are planted to show that an update without fields empties both, and does
    // not return early with leftovers in place.
    record(g).user_field_names = {"old"};
    record(g).user_field_data = {{1.0}, {2.0}};
    EXPECT_TRUE(csm::material_field::get_material_fields(g).empty());
    csm::material_field::update_material_fields(g);
    // Having no fields is a valid result, so the model counts as up to date afterwards.
    EXPECT_TRUE(record(g).material_fields_uptodate);
    EXPECT_TRUE(record(g).user_field_names.empty());
    EXPECT_TRUE(record(g).user_field_data.empty());
  }
}

TEST_F(GraphSteps, MaterialFieldErrorsLeaveTheDataStale) {
  struct Case {
    const char* name;
    int table;  ///< 3: the 3-D table reaching one centre only; 1: the 1-D table, no such column; 0: a fabric
    std::string text;
    bool first_rows;  ///< the first element's rows were written before the failure
  };
  // The cases fail at different points. The 3-D table serves the first element and fails on the
  // second, so some rows are already written. The missing column and the wrong vertex fail before
  // a value is stored.
  const std::vector<Case> cases = {
      {"centre outside the 3-D table", 3, "Failed to interpolate value in lookup table Stiffness", true},
      {"1-D column missing", 1, "Failed to interpolate value in lookup tableTemperature", false},
      {"not a table", 0, "Type error: Expected a lookup table vertex", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FieldModel m = field_model(false);
    Graph& g = m.plate.graph;
    Vd target = m.plate.fabric;
    if (c.table == 3) {
      target = m.t3;
      auto* t = as<csm::LookUpTable3D>(g, m.t3);
      // The table now has a single point, at the first element's centre. The second centre is 1.0
      // away, well outside the search radius of 0.1, so nothing is found there.
      t->set_coordinates({{0.5, 0.5, 0.0}});
      t->add_column("E", std::vector<double>{10.0});
      // The default radius is switched off so that the one set next applies.
      t->use_default_search_radius(false);
      t->search_radius(0.1);
    } else if (c.table == 1) {
      target = m.t1;
    }
    // The 1-D table is asked for "X" although its only column is "T". The fabric gets the same
    // kind of link, which leaves the type of its vertex as the cause of the error.
    orvo::graph::add_edge(g, m.surface, target, new csm::MaterialFieldProperty(c.table == 1 ? "X" : "E", "F"), false,
                          false);
    std::string text;
    try {
      csm::material_field::update_material_fields(g);
      // If no exception comes, this text cannot match the expected one, so the case fails instead
      // of passing silently.
      text = "nothing thrown";
    } catch (const orvo::assertion_error& e) {
      text = e.what();
      // An assertion error must also quote the condition that failed; a runtime error is matched
      // by its message alone.
      EXPECT_NE(text.find("'exists'"), std::string::npos) << text;
    } catch (const orvo::runtime_error& e) {
      text = e.what();
    }
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // The flag must stay false after a failure, so that the next update computes the fields again
    // and does not accept partly filled data.
    EXPECT_FALSE(record(g).material_fields_uptodate);
    EXPECT_EQ(rows_of(m, 0), c.first_rows ? std::vector<std::vector<double>>(3, {10.0})
                                          : std::vector<std::vector<double>>(3, std::vector<double>{}));
    // The rows exist but are empty: the data gets its full number of rows before the first value
    // is computed, and the second element's rows are never filled.
    EXPECT_EQ(rows_of(m, 1), std::vector<std::vector<double>>(3, std::vector<double>{}));
  }
}

TEST_F(GraphSteps, AnalysisMeshUpdateChecksLinkSurfaceAndKind) {
  struct Case {
    const char* name;
    bool uptodate, linked;
    int surfaces;
    std::int32_t kind;
    std::string text;  ///< empty: updated
  };
  // The third row is invalid in every respect, unlinked, without a surface and of kind 0, yet
  // passes because an up-to-date mesh returns before the checks. Every later row breaks one
  // condition and keeps the others valid, so its message belongs to that condition.
  const std::vector<Case> cases = {
      {"shell", false, true, 1, 1, ""},
      {"solid", false, true, 1, 2, ""},
      {"up to date: nothing checked", true, false, 0, 0, ""},
      {"not linked", false, false, 1, 1, "Update analysis mesh Mesh: Analysis mesh has to be linked"},
      {"no surface", false, true, 0, 1, "reference_surface: Analysis mesh is not linked to a reference surface"},
      {"two surfaces", false, true, 2, 1,
       "reference_surface: Analysis mesh is linked to more than one reference surface"},
      {"map layup", false, true, 1, 0, "update analysis mesh Mesh: AnalysisMesh of type MAP_LAYUP is not implemented."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    auto mesh = boost::make_shared<csm::AnalysisMesh>("Mesh");
    mesh->kind(c.kind);
    mesh->is_linked(c.linked);
    mesh->analysis_mesh_uptodate(c.uptodate);
    // Cleared first, so that a set flag afterwards can only come from the update.
    mesh->status_changed(false);
    const Vd vd = orvo::graph::add_vertex(g, mesh, true);
    for (int i = 0; i < c.surfaces; ++i)
      orvo::graph::add_edge(g, vd, orvo::graph::add_vertex(g, boost::make_shared<csm::ReferenceSurface>(), true),
                            edge_base::LINK, false, false);
    std::string text;
    try {
      csm::analysis_mesh::update(g, vd);
    } catch (const std::exception& e) {
      text = e.what();
    }
    if (c.text.empty()) {
      EXPECT_EQ(text, "");
      EXPECT_TRUE(mesh->analysis_mesh_uptodate());
      // The flag is raised only if the update did some work; the mesh that was already up to date
      // keeps it cleared.
      EXPECT_EQ(mesh->status_changed(), !c.uptodate);
    } else {
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
      EXPECT_FALSE(mesh->analysis_mesh_uptodate());
    }
  }
  Graph g;
  // A reference surface is passed where a mesh is expected, so the type of the vertex has to be
  // checked before any mesh data is read.
  const Vd surface = orvo::graph::add_vertex(g, boost::make_shared<csm::ReferenceSurface>(), true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::analysis_mesh::update(g, surface); }),
            "update: Vertex provided is not an analysis mesh!");
}

TEST_F(GraphSteps, WholeRunRefreshesTablesOffsetsAndFieldsAndLeavesMeshesAlone) {
  app().mode("post");
  FieldModel m = field_model();
  Graph& g = m.plate.graph;
  // Asks for the laminate to be centred on the shells, which gives the run an offset to compute.
  as<csm::ElementSet>(g, m.plate.element_set)->middle_offset(true);
  auto mesh = boost::make_shared<csm::AnalysisMesh>("Mesh");
  mesh->kind(csm::AnalysisMesh::MAP_LAYUP);
  const Vd mesh_vd = orvo::graph::add_vertex(g, mesh, true);
  orvo::graph::add_edge(g, mesh_vd, m.surface, edge_base::LINK, false, false);
  orvo::log::CaptureSink sink;
  const model::VertexSet whole{csm::null_vertex};
  // The guard is built for one call. Its request holds the null vertex, so the run covers the
  // whole model and not single entities.
  model::detail::update_guard<Graph>{g, whole, false, false, true}();

  EXPECT_TRUE(as<csm::LookUpTable3D>(g, m.t3)->lookuptable_uptodate());
  EXPECT_TRUE(as<csm::LookUpTable1D>(g, m.t1)->lookuptable_uptodate());
  bool timed = false;
  for (const auto& [level, text] : sink.records())
    timed = timed || (level == orvo::log::debug && text.rfind("model::update() look-up tables updated:  ", 0) == 0);
  EXPECT_TRUE(timed);
  // Three plies of 0.2, centred.
  for (const Vd el : m.plate.elements) {
    EXPECT_EQ(as<csm::LayeredShell>(g, el)->offset().first, 3);
    // The total thickness is 3 * 0.2 = 0.6, and half of it below the shell gives -0.3.
    EXPECT_NEAR(as<csm::LayeredShell>(g, el)->offset().second, -0.3, 1e-12);
  }
  EXPECT_TRUE(record(g).offsets_uptodate);
  EXPECT_TRUE(record(g).material_fields_uptodate);
  // The second element's centre is at x = 1.5, so each ply row has 20 from the 3-D table and 15
  // from the 1-D table, as when the field update is called directly.
  EXPECT_EQ(rows_of(m, 1), std::vector<std::vector<double>>(3, {20.0, 15.0}));
  // Its update would refuse this kind; the run never calls it.
  EXPECT_FALSE(mesh->analysis_mesh_uptodate());
  EXPECT_EQ(mesh->kind(), csm::AnalysisMesh::MAP_LAYUP);
  // A completed run must not leave the shared application marked as cancelled.
  EXPECT_FALSE(app().cancel());
}

TEST_F(GraphSteps, PostProcessingModelKeepsItsOffsets) {
  FieldModel m = field_model(false);
  Graph& g = m.plate.graph;
  record(g).post_processing_model = true;
  // The pair is planted on each shell so that any recalculation during the run would show.
  for (const Vd el : m.plate.elements) as<csm::LayeredShell>(g, el)->offset(1, 0.25);
  const model::VertexSet whole{csm::null_vertex};
  model::detail::update_guard<Graph>{g, whole, false, false, true}();
  // The offsets count as settled although none was computed: for a post-processing model the
  // stored values are taken as they are.
  EXPECT_TRUE(record(g).offsets_uptodate);
  for (const Vd el : m.plate.elements)
    EXPECT_EQ(as<csm::LayeredShell>(g, el)->offset(), (std::pair<std::int32_t, double>{1, 0.25}));
}

}  // namespace
