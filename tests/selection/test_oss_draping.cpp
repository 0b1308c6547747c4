/*
 * Checks how an oriented selection set gets, keeps and loses its draping, on small plates built
 * afresh in each test's own graph. A test sets the set's up-to-date flags by hand, changes links
 * or values, calls the update and reads the outcome from the flags, the set's out-edges and the
 * captured log. Draping is driven in two ways: update_draping does everything for one set, while
 * prepare_parallel_update must come before run_draping, which threads may then call for different
 * sets. The last tests cover the signed local angle, the step that updates a list of sets, and how
 * a stale set marks its plies stale.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/oriented_selection_set_step.hpp"
#include "tamrel/src/csm/oriented_selection_set_update.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/oss_update_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace oss = tamrel::csm::oriented_selection_set;
using csm::edge_base;
using csm::entity_base;
using kest::fixtures::Plate;
using kest::fixtures::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;
using orvo::log::CaptureSink;
using orvo::log::severity_level;

// Returns a reference into the graph's own record, so assigning through it, as the tests do with
// average_element_size, changes what the update sees.
auto& record(csm::ModelGraph& g) { return orvo::graph::graph_property_traits<csm::ModelGraph>::get(g); }

// The vertex must hold an oriented selection set, since the raw pointer is dereferenced unchecked.
csm::OrientedSelectionSet& set_at(csm::ModelGraph& g, Vd vd) { return *g[vd].get_raw<csm::OrientedSelectionSet>(); }

// Chooses by edge type, not by the target's type, and gives one entry per edge in out-edge order.
std::vector<Vd> drapings_of(const csm::ModelGraph& g, Vd set) {
  std::vector<Vd> out;
  for (auto [it, end] = out_edges(set, g); it != end; ++it)
    if (g[*it].type() == edge_base::OSS_DRAPING) out.push_back(target(*it, g));
  return out;
}

/// A plate whose fabric drapes, with its set switched to draping on that
/// fabric (mesh size 0: the average element size) and a plain rosette.
Plate draped_plate(std::size_t n = 2) {
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = n;
  Plate p = kest::fixtures::make_plate(options);
  auto& g = p.graph;
  g[p.fabric].get_raw<csm::Fabric>()->draping0(1.0);
  kest::fixtures::add_rosette(g, p.oriented_selection_set);
  // Without this link update_draping refuses a set whose draping is switched on.
  orvo::graph::add_edge(g, p.oriented_selection_set, p.fabric, edge_base::OSS_DRAPING_MATERIAL, false, false);
  auto& s = set_at(g, p.oriented_selection_set);
  s.draping(true);
  s.draping_mesh_size(0.0);
  s.seed_point(Vector3(0.5, 0.5, 0.0));
  // These flags are only declared, nothing has been computed; draping is left as the open step for
  // the test to run.
  s.elements_uptodate(true);
  s.orientations_uptodate(true);
  s.draping_uptodate(false);
  return p;
}

/// Another draped set over all of the plate's elements, as the fixture
/// links its own set.
Vd add_draped_set(Plate& p, const std::string& name) {
  auto& g = p.graph;
  const Vd set = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>(name), true);
  orvo::graph::add_edge(g, set, p.element_set, edge_base::OSS_ELEMENT_SET, false, false);
  for (const Vd el : p.elements) {
    // The link starts with orientation z, reference direction x, draping angles 0 and 90 and local
    // angle 0.
    const auto e = orvo::graph::add_edge(
        g, set, el, new csm::ElemWiseOssInformation(Vector3::UnitZ(), Vector3::UnitX(), 0.0, 90.0, 0.0), false, false);
    // The tens digit of the state word holds the side of the orientation: 1 along the element's
    // own normal, 2 against it. Adding 10 to a word with a zero there marks the link as along the
    // normal, matching the z orientation given above.
    g[e].state_word += 10;
  }
  kest::fixtures::add_rosette(g, set);
  orvo::graph::add_edge(g, set, p.fabric, edge_base::OSS_DRAPING_MATERIAL, false, false);
  // Unlike in draped_plate, the mesh size and the draping flag are left as the new object has
  // them.
  auto& s = set_at(g, set);
  s.draping(true);
  s.seed_point(Vector3(0.5, 0.5, 0.0));
  s.elements_uptodate(true);
  s.orientations_uptodate(true);
  return set;
}

// Collects the angle pairs in edge order, so the results of two models built in the same order can
// be compared with a plain ==.
std::vector<std::vector<double>> draping_angles(const csm::ModelGraph& g, Vd set) {
  std::vector<std::vector<double>> out;
  for (auto [it, end] = out_edges(set, g); it != end; ++it)
    if (g[*it].type() == edge_base::OSS_ELEMENT)
      out.push_back(g[*it].get_raw<csm::ElemWiseOssInformation>()->rel_draping_angles());
  return out;
}

TEST(OssDraping, NewDrapingNamedAfterTheSetThenSwitchedOffAndItsSlotReused) {
  Plate p = draped_plate();
  auto& g = p.graph;
  auto& s = set_at(g, p.oriented_selection_set);
  // A negative size stands for "not computed yet"; the update has to work it out, and the check
  // for 1.0 below shows that it stored the result in the record too.
  record(g).average_element_size = -1.0;
  oss::update_draping(g, p.oriented_selection_set);
  EXPECT_TRUE(s.draping_uptodate());
  EXPECT_DOUBLE_EQ(s.draping_mesh_size(), 1.0);  // the average element size
  EXPECT_DOUBLE_EQ(record(g).average_element_size, 1.0);
  const auto drapings = drapings_of(g, p.oriented_selection_set);
  ASSERT_EQ(drapings.size(), 1u);
  // Use this pointer only before the second update, which empties the draping's vertex.
  const auto* d = g[drapings[0]].get_raw<csm::Draping>();
  EXPECT_EQ(d->name(), "OrientedSelectionSet.1");
  EXPECT_TRUE(d->draping_uptodate());
  EXPECT_EQ(csm::draping::get_draping_material(g, drapings[0]), p.fabric);
  // A flat plate drapes onto its design directions.
  for (const auto& a : draping_angles(g, p.oriented_selection_set)) {
    EXPECT_NEAR(a[0], 0.0, 1e-6);
    EXPECT_NEAR(a[1], 90.0, 1e-6);
  }

  // Counted while the draping still exists, so that the last check can show that remove and re-add
  // together leave the vertex count unchanged.
  const std::size_t vertices = num_vertices(g);
  s.draping(false);
  // The flag is cleared along with the switch so that the update has a draping step to do.
  s.draping_uptodate(false);
  oss::update_draping(g, p.oriented_selection_set);
  EXPECT_TRUE(s.draping_uptodate());
  EXPECT_TRUE(drapings_of(g, p.oriented_selection_set).empty());
  // The vertex is emptied, not erased: its type falls back to the default id and its descriptor is
  // noted as free. A new draping then takes that descriptor instead of growing the graph.
  EXPECT_EQ(g[drapings[0]].type(), entity_base::id_type{});
  EXPECT_EQ(record(g).free_vertex_slots.count(drapings[0]), 1u);
  EXPECT_EQ(csm::graph::add_new_draping(g, false), drapings[0]);
  EXPECT_EQ(num_vertices(g), vertices);
}

TEST(OssDraping, FailingDrapingKeepsTheFlagClearAndLogsOnce) {
  Plate p = draped_plate();
  auto& g = p.graph;
  // Four new nodes, starting at x = 10, form a shell that shares no node with the plate, so the
  // draping cannot spread to it from the seed point at (0.5, 0.5).
  const Vd a = kest::fixtures::add_node(g, 901, Vector3(10, 0, 0)), b = kest::fixtures::add_node(g, 902, Vector3(11, 0, 0)),
           c = kest::fixtures::add_node(g, 903, Vector3(11, 1, 0)), e = kest::fixtures::add_node(g, 904, Vector3(10, 1, 0));
  const Vd island = kest::fixtures::add_element(g, entity_base::LAYERED_SHELL4N, 900, {a, b, c, e});
  // Angles 1 and 2 are deliberately not the neutral pair: finding 0 and 90 here afterwards proves
  // that the failed draping still rewrote the link.
  orvo::graph::add_edge(g, p.oriented_selection_set, island,
                        new csm::ElemWiseOssInformation(Vector3::UnitZ(), Vector3::UnitX(), 1.0, 2.0, 0.0), false,
                        false);
  CaptureSink sink;
  // The failure comes back as a log line and a clear flag, not as an exception.
  oss::update_draping(g, p.oriented_selection_set);
  EXPECT_FALSE(set_at(g, p.oriented_selection_set).draping_uptodate());
  std::size_t lines = 0;
  for (const auto& [level, text] : sink.records())
    if (level == severity_level::error &&
        text == "Draping of Oriented Selection Set OrientedSelectionSet.1 could not be updated. Please check the "
                "settings and mesh topology.")
      ++lines;
  EXPECT_EQ(lines, 1u);
  // The element data follow the draping's state: not up to date, 0 and 90.
  for (const auto& angles : draping_angles(g, p.oriented_selection_set))
    EXPECT_EQ(angles, (std::vector<double>{0.0, 90.0}));
}

TEST(OssDraping, RefusalsLeaveTheGraphAsItWas) {
  struct Case {
    const char* name;
    void (*setup)(Plate&);
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no draping material",
       [](Plate& p) { boost::remove_edge(p.oriented_selection_set, p.fabric, p.graph); },
       "Oriented Selection Set OrientedSelectionSet.1 has draping switched on but no draping material assigned."},
      {"two drapings",
       [](Plate& p) {
         // Both drapings are linked directly, bypassing add_draping, to reach a state the update
         // must reject.
         for (int i = 0; i < 2; ++i)
           orvo::graph::add_edge(p.graph, p.oriented_selection_set, csm::graph::add_new_draping(p.graph, false),
                                 edge_base::OSS_DRAPING, false, false);
       },
       "More than one draping linked to the oriented element-set!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plate p = draped_plate();
    auto& g = p.graph;
    c.setup(p);
    // Counted after the setup, which itself adds or removes links, so only changes made by the
    // refused update would show.
    const std::size_t vertices = num_vertices(g), edges = num_edges(g);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { oss::update_draping(g, p.oriented_selection_set); }), c.text);
    EXPECT_EQ(num_vertices(g), vertices);
    EXPECT_EQ(num_edges(g), edges);
    // A successful update replaces 0 with the average element size; a refused one must not get
    // that far.
    EXPECT_DOUBLE_EQ(set_at(g, p.oriented_selection_set).draping_mesh_size(), 0.0);
  }

  Plate p = draped_plate();
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { oss::run_draping(p.graph, p.oriented_selection_set); }),
            "Draping of Oriented Selection Set OrientedSelectionSet.1 is not prepared.");
  // This draping is not linked yet, so add_draping can be tried with a wrong set vertex, then a
  // wrong draping vertex, before the valid call.
  const Vd d = csm::graph::add_new_draping(p.graph, false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { oss::add_draping(p.graph, p.element_set, d); }),
            "Vertex provided is not an oriented element-set!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { oss::add_draping(p.graph, p.oriented_selection_set, p.fabric); }),
            "Vertex provided is not a draping!");
  const auto e1 = oss::add_draping(p.graph, p.oriented_selection_set, d);
  // Linking the same draping again returns the existing edge, so the set never ends up with two.
  const auto e2 = oss::add_draping(p.graph, p.oriented_selection_set, d);
  EXPECT_EQ(e1, e2);
  EXPECT_EQ(drapings_of(p.graph, p.oriented_selection_set).size(), 1u);
  EXPECT_TRUE(p.graph[e1].defining);
}

TEST(OssDraping, ParallelRunsAfterPreparationMatchTheSerialUpdate) {
  constexpr int sets = 8;
  // Two equal models, extended in the same order below, so set i of one corresponds to set i of
  // the other.
  Plate serial = draped_plate(3), parallel = draped_plate(3);
  std::vector<Vd> a{serial.oriented_selection_set}, b{parallel.oriented_selection_set};
  for (int i = 1; i < sets; ++i) {
    // The added sets share one name on purpose; the ids of their drapings must still come out
    // distinct.
    a.push_back(add_draped_set(serial, "Set"));
    b.push_back(add_draped_set(parallel, "Set"));
  }
  for (const Vd vd : a) oss::update_draping(serial.graph, vd);

  auto& g = parallel.graph;
  record(g).average_element_size = -1.0;
  // Everything that changes the graph's structure has to happen here, on one thread. The counts
  // taken next must still hold after the loop, because the threads share the graph and a vertex or
  // edge added by one could move storage another is reading.
  oss::prepare_parallel_update(g, b);
  const std::size_t vertices = num_vertices(g), edges = num_edges(g);
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (int i = 0; i < sets; ++i) oss::run_draping(g, b[static_cast<std::size_t>(i)]);
  EXPECT_EQ(num_vertices(g), vertices);
  EXPECT_EQ(num_edges(g), edges);
  std::vector<std::string> ids;
  for (int i = 0; i < sets; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(set_at(g, b[i]).draping_uptodate());
    const auto da = drapings_of(serial.graph, a[i]), db = drapings_of(g, b[i]);
    ASSERT_EQ(db.size(), 1u);
    ASSERT_EQ(da.size(), 1u);
    // Ids must not depend on which thread finishes first, so they are compared with those of the
    // serial run.
    EXPECT_EQ(g[db[0]].get_raw<csm::Draping>()->id(), serial.graph[da[0]].get_raw<csm::Draping>()->id());
    ids.push_back(g[db[0]].get_raw<csm::Draping>()->id());
    EXPECT_EQ(draping_angles(g, b[i]), draping_angles(serial.graph, a[i]));
  }
  // std::unique only drops neighbouring repeats, hence the sort; it returns the end only if no id
  // occurs twice.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST(OssLocalAngles, SignedAngleInTheElementsOwnFrame) {
  Plate p = kest::fixtures::make_plate();
  auto& g = p.graph;
  const auto [edge, found] = oss::element_edge(g, p.oriented_selection_set, p.elements[0]);
  ASSERT_TRUE(found);
  // The pointer reaches the link's own object, so each case below overwrites the direction that
  // the angle is then computed from.
  auto* info = g[edge].get_raw<csm::ElemWiseOssInformation>();
  const double h = std::sqrt(0.5);
  struct Case {
    Vector3 r;
    double angle;
  };
  // The element's first axis is x, its normal z: w = x, s = z x x = y.
  for (const auto& c : std::vector<Case>{{Vector3::UnitX(), 0.0},
                                         {-Vector3::UnitX(), 180.0},
                                         {Vector3(h, h, 0), 45.0},
                                         {Vector3(h, -h, 0), -45.0},
                                         {Vector3(0, -1, 0), -90.0}}) {
    // For (h, -h, 0) the parts along w and s are h and -h, which gives -45; the sign tells the
    // side, and the reversed x axis counts as +180.
    info->element_ref_direction(c.r);
    EXPECT_NEAR(oss::compute_local_element_ref_angle(g, edge), c.angle, 1e-12) << c.r.transpose();
  }
}

TEST(OssStep, FirstFailureInListOrderAfterEverySetIsComputed) {
  Plate p = kest::fixtures::make_plate();
  auto& g = p.graph;
  kest::fixtures::add_rosette(g, p.oriented_selection_set);
  // List order matters: a good set, Bad.1, Bad.2, then another good one, so there is valid work
  // both before and after the failures.
  std::vector<Vd> sets{p.oriented_selection_set};
  for (const char* name : {"Bad.1", "Bad.2"}) {
    // A rosette passes the set's own check; the missing table fails its
    // directions inside the parallel part.
    const Vd s = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>(name), true);
    orvo::graph::add_edge(g, s, p.element_set, edge_base::OSS_ELEMENT_SET, false, false);
    kest::fixtures::add_rosette(g, s);
    set_at(g, s).rosette_selection_method(csm::OrientedSelectionSet::tabular_values);
    sets.push_back(s);
  }
  const Vd last = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("Good.2"), true);
  orvo::graph::add_edge(g, last, p.element_set, edge_base::OSS_ELEMENT_SET, false, false);
  kest::fixtures::add_rosette(g, last);
  sets.push_back(last);

  csm::model::VertexSet pending{csm::null_vertex};
  bool stop = false;
  const std::string text = thrown_text<orvo::runtime_error>(
      [&] { csm::model::update_aligned_pick_groups(g, sets, pending, stop); });
  // Both bad sets lack a table, but the error raised must be that of the earlier one in the list,
  // whichever thread failed first.
  EXPECT_NE(text.find("No table specified to look-up reference directions in Bad.1"), std::string::npos) << text;
  // A failure elsewhere in the list must not keep the good sets from finishing.
  for (const Vd s : {sets[0], last}) {
    const auto& set = set_at(g, s);
    EXPECT_TRUE(set.elements_uptodate() && set.orientations_uptodate() && set.draping_uptodate() &&
                set.local_element_ref_angles_uptodate() && set.sensors_uptodate());
    EXPECT_EQ(csm::graph::shell_element_count(g, s), p.elements.size());
  }
  EXPECT_FALSE(set_at(g, sets[1]).orientations_uptodate());

  // No set, or the stop flag set: nothing is computed and nothing raised.
  stop = true;
  // Cleared so that any computation would show as the flag turning true again.
  set_at(g, last).orientations_uptodate(false);
  csm::model::update_aligned_pick_groups(g, {last}, pending, stop);
  csm::model::update_aligned_pick_groups(g, {}, pending, stop);
  EXPECT_FALSE(set_at(g, last).orientations_uptodate());
}

TEST(OssStep, PropagationClearsDependantsAndWarnsOnUnknownNeighbours) {
  Plate p = kest::fixtures::make_plate();
  auto& g = p.graph;
  auto* ply = g[p.modeling_plies[0]].get_raw<csm::ModelingPly>();
  ply->modeling_ply_uptodate(true);
  auto& s = set_at(g, p.oriented_selection_set);
  s.elements_uptodate(true);
  s.orientations_uptodate(true);
  s.draping_uptodate(true);
  s.local_element_ref_angles_uptodate(true);
  s.sensors_uptodate(true);
  // With all five flags of the set true, the ply built on it keeps its own flag.
  csm::update_aligned_pick_group_dependencies(g, p.oriented_selection_set);
  EXPECT_TRUE(ply->modeling_ply_uptodate());
  // One stale flag is enough to make the ply stale.
  s.local_element_ref_angles_uptodate(false);
  csm::update_aligned_pick_group_dependencies(g, p.oriented_selection_set);
  EXPECT_FALSE(ply->modeling_ply_uptodate());

  // Links the plate's material, not its fabric, giving the propagation a neighbour type it does
  // not handle; it must warn and carry on rather than throw.
  orvo::graph::add_edge(g, p.oriented_selection_set, p.material, edge_base::OSS_DRAPING_MATERIAL, false, false);
  CaptureSink sink;
  csm::update_aligned_pick_group_dependencies(g, p.oriented_selection_set);
  EXPECT_TRUE(sink.contains(severity_level::warning,
                            "update_aligned_pick_group_dependencies does not update link to entity_type: 22\n"));
}

}  // namespace
