#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "orvo_utils/src/graph/object_slabs.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/oriented_selection_set_update.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/oss_update_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace oss = tamrel::csm::oriented_selection_set;
using csm::edge_base;
using csm::entity_base;
using kest::fixtures::Plate;
using kest::fixtures::RosetteLayout;
using kest::fixtures::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;
using orvo::log::CaptureSink;
using orvo::log::severity_level;

auto& record(csm::ModelGraph& g) { return orvo::graph::graph_property_traits<csm::ModelGraph>::get(g); }

/// Warnings with exactly this text.
std::size_t warnings(const CaptureSink& sink, const std::string& text) {
  std::size_t n = 0;
  for (const auto& r : sink.records())
    if (r.first == severity_level::warning && r.second == text) ++n;
  return n;
}

csm::OrientedSelectionSet& set_of(Plate& p) { return *p.graph[p.oriented_selection_set].get_raw<csm::OrientedSelectionSet>(); }

void set_flags(csm::OrientedSelectionSet& s, bool elements, bool orientations, bool draping, bool angles, bool sensors) {
  s.elements_uptodate(elements);
  s.orientations_uptodate(orientations);
  s.draping_uptodate(draping);
  s.local_element_ref_angles_uptodate(angles);
  s.sensors_uptodate(sensors);
}

std::vector<const csm::ElemWiseOssInformation*> link_objects(const csm::ModelGraph& g, Vd set) {
  std::vector<const csm::ElemWiseOssInformation*> out;
  for (auto [it, end] = out_edges(set, g); it != end; ++it)
    if (g[*it].type() == edge_base::OSS_ELEMENT) out.push_back(g[*it].get_raw<csm::ElemWiseOssInformation>());
  return out;
}

/// The plate's set with one plain rosette (x, y).
Plate plate_with_rosette(const kest::fixtures::PlateOptions& options = {}) {
  Plate p = kest::fixtures::make_plate(options);
  kest::fixtures::add_rosette(p.graph, p.oriented_selection_set);
  return p;
}

TEST(OssUpdate, FlagsOnlyClearsTheChainBelowTheFirstFalseFlagAndMarksSensors) {
  Plate p = plate_with_rosette();
  auto& s = set_of(p);
  set_flags(s, false, true, true, true, false);
  const auto before = link_objects(p.graph, p.oriented_selection_set);
  oss::update(p.graph, p.oriented_selection_set, true);
  EXPECT_FALSE(s.elements_uptodate());
  EXPECT_FALSE(s.orientations_uptodate());
  EXPECT_FALSE(s.draping_uptodate());
  EXPECT_FALSE(s.local_element_ref_angles_uptodate());
  EXPECT_TRUE(s.sensors_uptodate());
  EXPECT_EQ(link_objects(p.graph, p.oriented_selection_set), before);  // nothing computed

  // Only the angles out of date: only they are recomputed.
  set_flags(s, true, true, true, false, false);
  for (auto [it, end] = out_edges(p.oriented_selection_set, p.graph); it != end; ++it)
    if (p.graph[*it].type() == edge_base::OSS_ELEMENT) {
      auto* info = p.graph[*it].get_raw<csm::ElemWiseOssInformation>();
      info->element_ref_direction(Vector3(0, 1, 0));
      info->element_orientation(Vector3(0, 0, 7));  // not recomputed: no orientation step
    }
  oss::update(p.graph, p.oriented_selection_set, false);
  for (const auto* info : link_objects(p.graph, p.oriented_selection_set)) {
    EXPECT_DOUBLE_EQ(info->local_element_ref_angle(), 90.0);
    EXPECT_EQ(info->element_orientation(), Vector3(0, 0, 7));
  }
  EXPECT_TRUE(s.local_element_ref_angles_uptodate());
}

TEST(OssUpdate, FullUpdateOrientsDirectsAndMeasuresEveryLink) {
  kest::fixtures::PlateOptions options;
  options.reversed_element = 1;
  Plate p = kest::fixtures::make_plate(options);
  auto& g = p.graph;
  kest::fixtures::add_rosette(g, p.oriented_selection_set, RosetteLayout{Vector3(1, 1, 0), Vector3(-1, 1, 0)});
  auto& s = set_of(p);
  set_flags(s, false, false, false, false, false);
  oss::update(g, p.oriented_selection_set, false);
  EXPECT_TRUE(s.elements_uptodate() && s.orientations_uptodate() && s.draping_uptodate() &&
              s.local_element_ref_angles_uptodate() && s.sensors_uptodate());
  const double h = std::sqrt(0.5);
  for (auto [it, end] = out_edges(p.oriented_selection_set, g); it != end; ++it) {
    if (g[*it].type() != edge_base::OSS_ELEMENT) continue;
    const Vd el = target(*it, g);
    const auto* info = g[*it].get_raw<csm::ElemWiseOssInformation>();
    const bool flipped = el == p.elements[1];
    SCOPED_TRACE(el);
    EXPECT_EQ(info->element_orientation(), Vector3(0, 0, 1));
    EXPECT_EQ(g[*it].state_word / 10 % 10, flipped ? 2u : 1u);
    EXPECT_NEAR((info->element_ref_direction() - Vector3(h, h, 0)).norm(), 0.0, 1e-15);
    EXPECT_EQ(info->rel_draping_angles(), (std::vector<double>{0.0, 90.0}));
    // Measured in the element's own frame: the reversed shell looks at the
    // plate from below, where the same direction lies on the other side.
    EXPECT_NEAR(info->local_element_ref_angle(), flipped ? -45.0 : 45.0, 1e-9);
  }
}

TEST(OssUpdate, RerunKeepsLinkObjectsAndNewLinksStartNeutral) {
  Plate p = plate_with_rosette();
  auto& g = p.graph;
  auto& s = set_of(p);
  const auto before = link_objects(g, p.oriented_selection_set);
  s.elements_uptodate(false);
  EXPECT_EQ(oss::update_elements(g, p.oriented_selection_set), before.size());
  EXPECT_EQ(link_objects(g, p.oriented_selection_set), before);
  EXPECT_EQ(oss::update_elements(g, p.oriented_selection_set), 0u);  // up to date

  // An element added to the element set gets a new neutral link.
  const Vd n0 = kest::fixtures::add_node(g, 900, Vector3(5, 0, 0)), n1 = kest::fixtures::add_node(g, 901, Vector3(6, 0, 0)),
           n2 = kest::fixtures::add_node(g, 902, Vector3(6, 1, 0)), n3 = kest::fixtures::add_node(g, 903, Vector3(5, 1, 0));
  const Vd extra = kest::fixtures::add_element(g, entity_base::LAYERED_SHELL4N, 900, {n0, n1, n2, n3});
  boost::add_edge(p.element_set, extra, g);
  s.elements_uptodate(false);
  EXPECT_EQ(oss::update_elements(g, p.oriented_selection_set), before.size() + 1);
  const auto [edge, found] = oss::element_edge(g, p.oriented_selection_set, extra);
  ASSERT_TRUE(found);
  const auto* info = g[edge].get_raw<csm::ElemWiseOssInformation>();
  EXPECT_EQ(info->element_orientation(), Vector3::Zero());
  EXPECT_EQ(info->element_ref_direction_wo_draping(), Vector3::Zero());
  EXPECT_EQ(info->rel_draping_angles(), (std::vector<double>{0.0, 90.0}));
  EXPECT_FALSE(g[edge].defining);

  // Unlinking the element set removes every link.
  boost::remove_edge(p.oriented_selection_set, p.element_set, g);
  s.elements_uptodate(false);
  EXPECT_EQ(oss::update_elements(g, p.oriented_selection_set), 0u);
  EXPECT_TRUE(link_objects(g, p.oriented_selection_set).empty());
}

// A large set's new links share blocks of objects with one count: each
// link still has an object of its own, new ones start neutral, and the
// links that stay keep their objects and values while the links around
// them are removed and others are made.
TEST(OssUpdate, LinksOfALargeSetEachKeepAnObjectOfTheirOwn) {
  kest::fixtures::Grid grid = kest::fixtures::shell_grid(50, 50);
  auto& g = grid.mesh.graph;
  const Vd elements = orvo::graph::add_vertex(g, boost::make_shared<csm::ElementSet>("All"), true);
  for (const Vd el : grid.mesh.elements) boost::add_edge(elements, el, g);
  const Vd set = orvo::graph::add_vertex(
      g, boost::make_shared<csm::OrientedSelectionSet>("Set", Vector3(0.5, 0.5, 0.0), Vector3::UnitZ()), true);
  orvo::graph::add_edge(g, set, elements, edge_base::OSS_ELEMENT_SET, false, false);
  const std::size_t n = grid.mesh.elements.size();
  ASSERT_EQ(oss::update_elements(g, set), n);

  std::vector<const csm::ElemWiseOssInformation*> objects = link_objects(g, set);
  ASSERT_EQ(objects.size(), n);
  EXPECT_EQ(std::set<const csm::ElemWiseOssInformation*>(objects.begin(), objects.end()).size(), n);
  // Each link marked by its element, through its own object.
  for (auto [it, end] = out_edges(set, g); it != end; ++it) {
    if (g[*it].type() != edge_base::OSS_ELEMENT) continue;
    const auto* info = g[*it].get_raw<csm::ElemWiseOssInformation>();
    ASSERT_EQ(info->element_orientation(), Vector3::Zero());
    ASSERT_EQ(info->element_ref_direction_wo_draping(), Vector3::Zero());
    ASSERT_EQ(info->rel_draping_angles(), (std::vector<double>{0.0, 90.0}));
    ASSERT_EQ(info->local_element_ref_angle(), 0.0);
    g[*it].get_raw<csm::ElemWiseOssInformation>()->local_element_ref_angle(static_cast<double>(target(*it, g)));
  }

  // Every shell but each hundredth leaves; then they all come back.
  std::vector<Vd> leaving;
  for (std::size_t k = 0; k < n; ++k)
    if (k % 100 != 0) leaving.push_back(grid.mesh.elements[k]);
  for (const Vd el : leaving) boost::remove_edge(elements, el, g);
  g[set].get_raw<csm::OrientedSelectionSet>()->elements_uptodate(false);
  ASSERT_EQ(oss::update_elements(g, set), n - leaving.size());
  for (const Vd el : leaving) boost::add_edge(elements, el, g);
  g[set].get_raw<csm::OrientedSelectionSet>()->elements_uptodate(false);
  ASSERT_EQ(oss::update_elements(g, set), n);

  std::size_t kept = 0;
  for (auto [it, end] = out_edges(set, g); it != end; ++it) {
    if (g[*it].type() != edge_base::OSS_ELEMENT) continue;
    const Vd el = target(*it, g);
    const auto* info = g[*it].get_raw<csm::ElemWiseOssInformation>();
    const bool stayed = std::find(leaving.begin(), leaving.end(), el) == leaving.end();
    EXPECT_EQ(info->local_element_ref_angle(), stayed ? static_cast<double>(el) : 0.0) << el;
    EXPECT_EQ(info->element_orientation(), Vector3::Zero()) << el;
    if (stayed) ++kept;
  }
  EXPECT_EQ(kept, n - leaving.size());
  objects = link_objects(g, set);
  EXPECT_EQ(std::set<const csm::ElemWiseOssInformation*>(objects.begin(), objects.end()).size(), n);
}

/// The set's link targets in edge order.
std::vector<Vd> link_targets(const csm::ModelGraph& g, Vd set) {
  std::vector<Vd> out;
  for (auto [it, end] = out_edges(set, g); it != end; ++it)
    if (g[*it].type() == edge_base::OSS_ELEMENT) out.push_back(target(*it, g));
  return out;
}

// A set without rules takes its elements without the filter; the links must
// come in the order the filtered path makes them, with a rule that passes
// every shell, since that order is the order of every later result. The
// larger plates put more shells in the candidates than their first bucket
// counts hold, and a second element set lists some shells again, backwards.
TEST(OssUpdate, LinksWithoutRulesComeInTheOrderOfTheFilteredPath) {
  struct Case {
    std::size_t nx, ny;
    bool two_patches, second_set;
  };
  const std::vector<Case> cases = {{2, 2, false, false}, {7, 5, true, false}, {64, 48, false, true},
                                   {33, 90, true, true}};
  const std::size_t blocks_before = orvo::graph::ObjectSlabs::live_blocks();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny));
    kest::fixtures::PlateOptions options;
    options.nx = c.nx;
    options.ny = c.ny;
    options.two_patches = c.two_patches;
    Plate p = plate_with_rosette(options);
    auto& g = p.graph;
    const Vd set = p.oriented_selection_set;
    if (c.second_set) {
      const Vd extra = kest::fixtures::add_entity(g, boost::make_shared<csm::ElementSet>("Again"));
      for (std::size_t k = p.elements.size(); k-- > 0;)
        if (k % 7 == 3) boost::add_edge(extra, p.elements[k], g);
      orvo::graph::add_edge(g, set, extra, edge_base::OSS_ELEMENT_SET, false, false);
    }
    auto relink = [&] {
      orvo::graph::remove_out_edges_of_type(g, set, edge_base::OSS_ELEMENT);
      set_of(p).elements_uptodate(false);
      return oss::update_elements(g, set);
    };
    EXPECT_EQ(relink(), p.elements.size());
    const auto plain = link_targets(g, set);

    auto rule = boost::make_shared<csm::ParallelSelectionRule>();
    rule->filter_point(Vector3::Zero());
    rule->filter_direction(Vector3::UnitX());
    rule->neg_distance(-1e6);
    rule->pos_distance(1e6);
    rule->update();
    kest::fixtures::link_rule(g, set, kest::fixtures::add_entity(g, rule));
    EXPECT_EQ(relink(), p.elements.size());
    EXPECT_EQ(link_targets(g, set), plain);
  }
  // The links' objects share blocks; none is left once their graphs are gone.
  EXPECT_EQ(orvo::graph::ObjectSlabs::live_blocks(), blocks_before);
}

/// The relink as the update once made it, with the hash containers
/// themselves: the set's linked elements and then the selected ones in a
/// map keyed by element, links removed and made in that map's order.
void relink_through_a_hash_map(csm::ModelGraph& g, Vd set) {
  boost::unordered_map<std::uint64_t, int> state;
  for (auto [it, end] = out_edges(set, g); it != end; ++it)
    if (g[*it].type() == edge_base::OSS_ELEMENT) state[target(*it, g)] = 4;
  boost::unordered_set<std::size_t> candidates;
  for (auto [it, end] = adjacent_vertices(set, g); it != end; ++it) {
    if (g[*it].type() != entity_base::ELEMENT_SET) continue;
    for (auto [e, e_end] = adjacent_vertices(*it, g); e != e_end; ++e)
      if (csm::LayeredShell::is(g[*e].type())) candidates.insert(*e);
  }
  std::vector<std::uint64_t> selected;
  const auto records = csm::element_selection_rule_filter::get_selection_rules(g, set, candidates);
  oss::element_selection(g, records, candidates, set, std::back_inserter(selected));
  for (const auto el : selected) {
    auto& s = state[el];
    s = s == 4 ? 7 : 8;
  }
  for (const auto& [el, s] : state) {
    if (s == 4) boost::remove_edge(set, el, g);
    if (s == 8)
      orvo::graph::add_edge(g, set, el, new csm::ElemWiseOssInformation(Vector3::Zero(), Vector3::Zero(), 0.0, 90.0, 0.0),
                            false, false);
  }
}

// Links are removed and made in the order of a hash map of the linked and
// then the selected elements, and that order reaches every later result.
// Two equal plates relinked, one through the map, one by the update: some
// links kept, some dropped (their shells left the element set), some made;
// with and without a rule that passes only part of the plate; plates past
// several growths of the map.
TEST(OssUpdate, RelinksFollowTheOrderOfAHashMapOfLinkedThenSelectedElements) {
  struct Case {
    std::size_t nx, ny;
    bool rule;
  };
  const std::vector<Case> cases = {{3, 2, false}, {3, 2, true}, {41, 29, false}, {41, 29, true}, {90, 40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + (c.rule ? ", rule" : ""));
    kest::fixtures::PlateOptions options;
    options.nx = c.nx;
    options.ny = c.ny;
    auto prepare = [&](Plate& p) {
      auto& g = p.graph;
      const Vd set = p.oriented_selection_set;
      orvo::graph::remove_out_edges_of_type(g, set, edge_base::OSS_ELEMENT);
      // Every third shell linked, backwards; every fifth leaves the element set.
      for (std::size_t k = p.elements.size(); k-- > 0;)
        if (k % 3 == 1)
          orvo::graph::add_edge(g, set, p.elements[k],
                                new csm::ElemWiseOssInformation(Vector3::UnitX(), Vector3::UnitY(), 1.0, 2.0, 3.0),
                                false, false);
      for (std::size_t k = 0; k < p.elements.size(); ++k)
        if (k % 5 == 2) boost::remove_edge(p.element_set, p.elements[k], g);
      if (c.rule) {
        auto rule = boost::make_shared<csm::ParallelSelectionRule>();
        rule->filter_point(Vector3::Zero());
        rule->filter_direction(Vector3::UnitX());
        rule->neg_distance(-1e6);
        rule->pos_distance(0.6 * static_cast<double>(c.nx));
        rule->update();
        kest::fixtures::link_rule(g, set, kest::fixtures::add_entity(g, rule));
      }
      set_of(p).elements_uptodate(false);
    };
    Plate expected = plate_with_rosette(options), p = plate_with_rosette(options);
    prepare(expected);
    prepare(p);
    relink_through_a_hash_map(expected.graph, expected.oriented_selection_set);
    const unsigned count = oss::update_elements(p.graph, p.oriented_selection_set);
    const auto targets = link_targets(p.graph, p.oriented_selection_set);
    EXPECT_EQ(targets, link_targets(expected.graph, expected.oriented_selection_set));
    EXPECT_EQ(count, targets.size());
    EXPECT_LT(targets.size(), p.elements.size());
    // The kept links keep their objects; the made ones start neutral.
    std::size_t kept = 0;
    for (const auto* info : link_objects(p.graph, p.oriented_selection_set)) {
      if (info->element_orientation() == Vector3::UnitX()) {
        ++kept;
        continue;
      }
      EXPECT_EQ(info->element_orientation(), Vector3::Zero());
    }
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, targets.size());
  }
}

// The update tests each link's element type without the set's type list;
// the two must agree on every type id, as must the shells' own test.
TEST(OssUpdate, TheElementTypeTestAgreesWithTheSetsTypeList) {
  const auto types = csm::OrientedSelectionSet::element_types();
  const auto shells = csm::LayeredShell::types();
  std::size_t held = 0;
  for (int id = 0; id < 2048; ++id) {
    const auto type = static_cast<entity_base::id_type>(id);
    EXPECT_EQ(oss::detail::holds_element_type(type), types.count(type) != 0) << id;
    EXPECT_EQ(csm::LayeredShell::is(type), shells.count(type) != 0) << id;
    if (oss::detail::holds_element_type(type)) ++held;
  }
  EXPECT_EQ(held, types.size());
}

// The update computes each linked element's centre once, on the update's
// team, for the seed search and the reference directions: the orientations,
// digits, directions and seed counts must be those of centres computed where
// asked, bit for bit, on plates with two patches (two seeds), a reversed
// shell, triangles, and a nearest-distance rosette choice.
TEST(OssUpdate, CentresComputedOnceOrientAndDirectAsCentresComputedWhereAsked) {
  struct Case {
    std::string name;
    kest::fixtures::PlateOptions options;
  };
  std::vector<Case> cases(3);
  cases[0].name = "two patches, one reversed shell";
  cases[0].options.nx = 23;
  cases[0].options.ny = 17;
  cases[0].options.two_patches = true;
  cases[0].options.reversed_element = 5;
  cases[1].name = "triangles";
  cases[1].options.nx = 9;
  cases[1].options.ny = 31;
  cases[1].options.shell_type = entity_base::LAYERED_SHELL3N;
  cases[2].name = "eight-node shells";
  cases[2].options.nx = 12;
  cases[2].options.ny = 7;
  cases[2].options.shell_type = entity_base::LAYERED_SHELL8N;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepare = [&](Plate& p) {
      kest::fixtures::add_rosette(p.graph, p.oriented_selection_set, RosetteLayout{Vector3(1, 1, 0), Vector3(-1, 1, 0)});
      kest::fixtures::add_rosette(p.graph, p.oriented_selection_set,
                                  RosetteLayout{Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(30, 4, 0)});
      auto& s = set_of(p);
      s.rosette_selection_method(csm::OrientedSelectionSet::minimum_distance);
      s.orientation_point(Vector3(7.3, 2.1, 0.0));
      set_flags(s, true, false, false, false, false);
    };
    Plate asked = kest::fixtures::make_plate(c.options), once = kest::fixtures::make_plate(c.options);
    prepare(asked);
    prepare(once);
    const int seeds = oss::compute_element_orientations(asked.graph, asked.oriented_selection_set);
    oss::calculate_ref_directions(asked.graph, asked.oriented_selection_set);
    int seeds_once = 0;
#pragma omp parallel num_threads(4)
#pragma omp single
    seeds_once = oss::update_orientations(once.graph, once.oriented_selection_set);
    EXPECT_EQ(seeds_once, seeds);
    EXPECT_EQ(seeds, c.options.two_patches ? 2 : 1);
    const auto a = link_objects(asked.graph, asked.oriented_selection_set);
    const auto b = link_objects(once.graph, once.oriented_selection_set);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(b[i]->element_orientation(), a[i]->element_orientation()) << i;
      EXPECT_EQ(b[i]->element_ref_direction(), a[i]->element_ref_direction()) << i;
    }
    std::vector<std::uint64_t> words_asked, words_once;
    for (auto [it, end] = out_edges(asked.oriented_selection_set, asked.graph); it != end; ++it)
      words_asked.push_back(asked.graph[*it].state_word);
    for (auto [it, end] = out_edges(once.oriented_selection_set, once.graph); it != end; ++it)
      words_once.push_back(once.graph[*it].state_word);
    EXPECT_EQ(words_once, words_asked);
  }
}

/// Bends the plate for x beyond `from`, upwards by 0.2 (x - from)^2 and
/// twisted along y, so that the shells there differ in normal and first
/// axis, while those before it stay flat.
void bend(Plate& p, double from) {
  for (const Vd n : p.nodes) {
    auto* node = p.graph[n].get_raw<csm::Node>();
    const Vector3 x = node->coordinates();
    const double d = std::max(0.0, x.x() - from);
    node->coordinates(Vector3(x.x(), x.y(), 0.2 * d * d * (1.0 + 0.05 * x.y())));
  }
}

// The update reads each shell's nodes once for its centre, normal and first
// axis, and the local reference angles, after the draping, take the axis
// kept from then: every orientation must be the normal read where asked,
// turned by the link's digit, and every angle the one computed with the
// axis read where asked, bit for bit, on bent plates of each shell kind
// with a reversed shell, through the full update on the team.
TEST(OssUpdate, NormalsAndAnglesFromTheGeometryReadWithTheCentresEqualThoseReadWhereAsked) {
  for (const auto type : {entity_base::LAYERED_SHELL4N, entity_base::LAYERED_SHELL3N, entity_base::LAYERED_SHELL8N,
                          entity_base::LAYERED_SHELL6N}) {
    SCOPED_TRACE(type);
    kest::fixtures::PlateOptions options;
    options.nx = 11;
    options.ny = 6;
    options.shell_type = type;
    options.reversed_element = 7;
    Plate p = kest::fixtures::make_plate(options);
    bend(p, 3.0);
    auto& g = p.graph;
    kest::fixtures::add_rosette(g, p.oriented_selection_set, RosetteLayout{Vector3(1, 0.2, 0), Vector3(-0.2, 1, 0)});
    set_flags(set_of(p), false, false, false, false, false);
#pragma omp parallel num_threads(4)
#pragma omp single
    oss::update(g, p.oriented_selection_set, false);
    std::size_t links = 0;
    for (auto [it, end] = out_edges(p.oriented_selection_set, g); it != end; ++it) {
      if (g[*it].type() != edge_base::OSS_ELEMENT) continue;
      ++links;
      const Vd el = target(*it, g);
      const auto* info = g[*it].get_raw<csm::ElemWiseOssInformation>();
      const Vector3 normal = csm::element::normal_raw(g, el);
      ASSERT_NE(g[*it].state_word / 10 % 10, 0u) << el;
      EXPECT_EQ(info->element_orientation(), g[*it].state_word / 10 % 10 == 1 ? normal : Vector3(-normal)) << el;
      EXPECT_EQ(info->local_element_ref_angle(), oss::compute_local_element_ref_angle(std::as_const(g), *it)) << el;
    }
    EXPECT_EQ(links, p.elements.size());
  }
}

/// Orients a set as the update once did, through the hash containers: the
/// colour map of its elements signed by `calculate_orientations`, each
/// signed link given its element's normal turned to the set's side and the
/// matching digit; then the reference directions, centres computed where
/// asked. Returns the number of seeds.
int orient_through_the_hash_maps(csm::ModelGraph& g, Vd set) {
  const auto& s = *g[set].get_raw<csm::OrientedSelectionSet>();
  auto colors = oss::element_color_map(std::as_const(g), set, 1);
  const auto [signs, seeds] = oss::calculate_orientations(g, colors, s.orientation_point(), s.orientation_direction());
  for (auto [it, end] = out_edges(set, g); it != end; ++it) {
    if (g[*it].type() != edge_base::OSS_ELEMENT) continue;
    const auto found = signs.find(target(*it, g));
    if (found == signs.end()) continue;
    const Vector3 n = csm::element::normal_raw(g, target(*it, g));
    oss::detail::set_orientation_digit(g[*it].state_word, found->second > 0 ? 1 : 2);
    g[*it].get_raw<csm::ElemWiseOssInformation>()->element_orientation(found->second > 0 ? n : Vector3(-n));
  }
  oss::calculate_ref_directions(g, set);
  return seeds;
}

// A set's update keeps its tables by vertex only where the set is at least
// an eighth of the model, else sized by the set. One model holds a set of
// every shell, many small sets, and sets just either side of each table's
// threshold (an eighth and a sixteenth of the vertices); each set is relinked
// (some links kept, some dropped, some made) and oriented, and must end as
// the hash containers leave an equal model: the same links in the same
// order, objects kept, digits, orientations, reference directions and seeds.
TEST(OssUpdate, SmallAndLargeSetsOfOneModelUpdateAsThroughTheHashContainers) {
  kest::fixtures::PlateOptions options;
  options.nx = 40;
  options.ny = 30;
  options.two_patches = true;
  options.reversed_element = 45;
  std::vector<std::size_t> sizes(24, 9);
  {
    // The bound the tables are sized against: the plate, then an element
    // set, a set and two rosettes for each extra set.
    const Plate probe = kest::fixtures::make_plate(options);
    const std::size_t bound = boost::num_vertices(probe.graph) + 4 * (sizes.size() + 8);
    for (const std::size_t k : {bound / 16 - 1, bound / 16 + 1, bound / 8 - 3, bound / 8 - 1, bound / 8 + 1,
                                bound / 8 + 3, std::size_t{1}, std::size_t{35}})
      sizes.push_back(k);
    ASSERT_FALSE(csm::table_by_key(bound / 8 - 3, bound));
    ASSERT_TRUE(csm::table_by_key(bound / 8 + 3, bound));
  }
  auto build = [&] {
    Plate p = kest::fixtures::make_plate(options);
    auto& g = p.graph;
    std::vector<Vd> sets{p.oriented_selection_set};
    kest::fixtures::add_rosette(g, p.oriented_selection_set);
    const std::size_t shells = p.elements.size();
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      const std::size_t k = sizes[s], first = (s * 211) % (shells - k);
      const Vd members = kest::fixtures::add_entity(g, boost::make_shared<csm::ElementSet>("Patch." + std::to_string(s)));
      for (std::size_t i = first; i < first + k; ++i) boost::add_edge(members, p.elements[i], g);
      const Vd set = kest::fixtures::add_entity(
          g, boost::make_shared<csm::OrientedSelectionSet>("Set." + std::to_string(s),
                                                           Vector3(static_cast<double>(s % 9), 3.0, 0.0),
                                                           s % 2 == 0 ? Vector3::UnitZ() : Vector3(0.2, 0.1, -1.0)));
      orvo::graph::add_edge(g, set, members, edge_base::OSS_ELEMENT_SET, false, false);
      // Linked before: every third member (kept) and a few shells past the
      // patch (dropped), with objects that show whether they were kept.
      for (std::size_t i = first; i < std::min(shells, first + k + 4); ++i)
        if (i >= first + k || (i - first) % 3 == 1)
          orvo::graph::add_edge(g, set, p.elements[i],
                                new csm::ElemWiseOssInformation(Vector3::UnitX(), Vector3::UnitY(), 1.0, 2.0, 3.0),
                                false, false);
      kest::fixtures::add_rosette(g, set, RosetteLayout{Vector3(1, 1, 0), Vector3(-1, 1, 0)});
      kest::fixtures::add_rosette(g, set, RosetteLayout{Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(30, 4, 0)});
      g[set].get_raw<csm::OrientedSelectionSet>()->rosette_selection_method(csm::OrientedSelectionSet::minimum_distance);
      sets.push_back(set);
    }
    for (const Vd set : sets) set_flags(*g[set].get_raw<csm::OrientedSelectionSet>(), false, false, false, false, false);
    return std::pair{std::move(p), sets};
  };
  // Plain references, not structured bindings: clang 14 (the thread-sanitizer
  // build) cannot name a structured binding inside an OpenMP region.
  auto built_expected = build();
  auto built_updated = build();
  auto& expected = built_expected.first;
  auto& expected_sets = built_expected.second;
  auto& updated = built_updated.first;
  auto& sets = built_updated.second;
  ASSERT_EQ(boost::num_vertices(updated.graph), boost::num_vertices(expected.graph));
  std::vector<int> expected_seeds, seeds;
  for (const Vd set : expected_sets) {
    relink_through_a_hash_map(expected.graph, set);
    expected_seeds.push_back(orient_through_the_hash_maps(expected.graph, set));
  }
#pragma omp parallel num_threads(4)
#pragma omp single
  for (const Vd set : sets) {
    oss::update_elements(updated.graph, set);
    seeds.push_back(oss::update_orientations(updated.graph, set));
  }
  EXPECT_EQ(seeds, expected_seeds);
  for (std::size_t s = 0; s < sets.size(); ++s) {
    SCOPED_TRACE("set " + std::to_string(s) + (s == 0 ? ", every shell" : ", " + std::to_string(sizes[s - 1]) + " shells"));
    const auto& g = updated.graph;
    const auto& e = expected.graph;
    ASSERT_EQ(link_targets(g, sets[s]), link_targets(e, expected_sets[s]));
    const auto a = link_objects(g, sets[s]);
    const auto b = link_objects(e, expected_sets[s]);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i]->element_orientation(), b[i]->element_orientation()) << i;
      EXPECT_EQ(a[i]->element_ref_direction(), b[i]->element_ref_direction()) << i;
      EXPECT_EQ(a[i]->rel_draping_angles(), b[i]->rel_draping_angles()) << i;
      EXPECT_EQ(a[i]->local_element_ref_angle(), b[i]->local_element_ref_angle()) << i;
    }
    std::vector<std::uint64_t> words, expected_words;
    for (auto [it, end] = out_edges(sets[s], g); it != end; ++it) words.push_back(g[*it].state_word);
    for (auto [it, end] = out_edges(expected_sets[s], e); it != end; ++it) expected_words.push_back(e[*it].state_word);
    EXPECT_EQ(words, expected_words);
  }
}

TEST(OssUpdate, InvalidSetsFailBeforeAnyFlagChanges) {
  struct Case {
    const char* name;
    std::function<Vd(Plate&)> setup;  ///< returns the vertex to update
    std::string text;
  };
  const std::vector<Case> cases = {
      {"not a set", [](Plate& p) { return p.element_set; }, "Vertex provided is not an Oriented Selection Set!"},
      {"cut-off rule before the missing element set",
       [](Plate& p) {
         boost::remove_edge(p.oriented_selection_set, p.element_set, p.graph);
         const Vd rule = orvo::graph::add_vertex(p.graph, boost::make_shared<csm::CutoffSelectionRule>(), true);
         orvo::graph::add_edge(p.graph, p.oriented_selection_set, rule, edge_base::OSS_RULE, false, false);
         return p.oriented_selection_set;
       },
       "Cutoff-rule is not a valid rule in the context of an oriented element-set!"},
      {"no element set",
       [](Plate& p) {
         boost::remove_edge(p.oriented_selection_set, p.element_set, p.graph);
         kest::fixtures::add_rosette(p.graph, p.oriented_selection_set);
         return p.oriented_selection_set;
       },
       "Oriented Selection Set OrientedSelectionSet.1 has no element-set assigned!"},
      {"no direction source", [](Plate& p) { return p.oriented_selection_set; },
       "Oriented Selection Set OrientedSelectionSet.1 has no reference direction (Rosettes or Look-Up Table) "
       "assigned!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plate p = kest::fixtures::make_plate();
    set_flags(set_of(p), false, true, true, true, false);
    const Vd vd = c.setup(p);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { oss::update(p.graph, vd, false); }), c.text);
    EXPECT_TRUE(set_of(p).orientations_uptodate());
    EXPECT_FALSE(set_of(p).sensors_uptodate());
  }
}

TEST(OssUpdate, SwitchedOffSetLosesItsLinksAndReportsUpToDate) {
  Plate p = kest::fixtures::make_plate();  // no direction source: not checked when off
  auto& s = set_of(p);
  set_flags(s, true, false, false, false, false);
  s.active(false);
  oss::update(p.graph, p.oriented_selection_set, false);
  EXPECT_TRUE(link_objects(p.graph, p.oriented_selection_set).empty());
  EXPECT_EQ(csm::graph::shell_element_count(p.graph, p.oriented_selection_set), 0u);
  EXPECT_TRUE(s.orientations_uptodate() && s.draping_uptodate() && s.local_element_ref_angles_uptodate() &&
              s.sensors_uptodate());
  EXPECT_TRUE(boost::edge(p.oriented_selection_set, p.element_set, p.graph).second);  // other links stay
}

TEST(OssColorMaps, ConstantFormNeverUpdatesTheMutableFormDoes) {
  Plate p = plate_with_rosette();
  auto& g = p.graph;
  const Vd n0 = kest::fixtures::add_node(g, 900, Vector3(5, 0, 0)), n1 = kest::fixtures::add_node(g, 901, Vector3(6, 0, 0)),
           n2 = kest::fixtures::add_node(g, 902, Vector3(6, 1, 0)), n3 = kest::fixtures::add_node(g, 903, Vector3(5, 1, 0));
  const Vd extra = kest::fixtures::add_element(g, entity_base::LAYERED_SHELL4N, 900, {n0, n1, n2, n3});
  boost::add_edge(p.element_set, extra, g);
  set_of(p).elements_uptodate(false);
  const csm::ModelGraph& cg = g;
  const auto read_only = oss::element_color_map(cg, p.oriented_selection_set, 3);
  EXPECT_EQ(read_only.size(), p.elements.size());
  EXPECT_FALSE(set_of(p).elements_uptodate());
  oss::ColorMap colors{{p.elements[0], 9}};
  oss::element_color_map(g, p.oriented_selection_set, colors, 1);
  EXPECT_EQ(colors.size(), p.elements.size() + 1);
  for (const auto& [el, c] : colors) EXPECT_EQ(c, 1);
  EXPECT_TRUE(set_of(p).elements_uptodate());
}

// ---------------------------------------------------------------------------
// Reference directions

struct DirectionCase {
  const char* name;
  csm::OrientedSelectionSet::rosette_selection_method_enum method;
  std::vector<RosetteLayout> rosettes;
  Vector3 expected;  ///< of element 0 (centre (0.5, 0.5, 0), orientation +z)
  bool warning = false;
};

TEST(ReferenceDirections, SelectionMethods) {
  using M = csm::OrientedSelectionSet;
  const double h = std::sqrt(0.5);
  const std::vector<DirectionCase> cases = {
      {"x along the normal: the alternate axis, one warning", M::minimum_angle,
       {RosetteLayout{Vector3::UnitZ(), Vector3::UnitX()}}, Vector3::UnitX(), true},
      {"minimum angle: the rosette whose normal is nearest", M::minimum_angle,
       {RosetteLayout{Vector3::UnitY(), Vector3::UnitZ()}, RosetteLayout{Vector3(1, 1, 0), Vector3(-1, 1, 0)}},
       Vector3(h, h, 0)},
      {"maximum angle: the rosette whose normal is farthest", M::maximum_angle,
       {RosetteLayout{Vector3::UnitY(), Vector3::UnitZ()}, RosetteLayout{Vector3(1, 1, 0), Vector3(-1, 1, 0)}},
       Vector3::UnitY()},
      {"minimum distance", M::minimum_distance,
       {RosetteLayout{Vector3::UnitX(), Vector3::UnitY(), Vector3(9, 9, 0)},
        RosetteLayout{Vector3(1, 1, 0), Vector3(-1, 1, 0), Vector3(0.4, 0.5, 0)}},
       Vector3(h, h, 0)},
      {"superposed by angle, a normal on the orientation wins alone", M::minimum_angle_superposed,
       {RosetteLayout{Vector3(1, 0, 1), Vector3::UnitY()}, RosetteLayout{Vector3(1, 1, 0), Vector3(-1, 1, 0)}},
       Vector3(h, h, 0)},
      {"superposed by distance, a nearby origin wins alone", M::minimum_distance_superposed,
       {RosetteLayout{Vector3::UnitY(), Vector3::UnitZ(), Vector3(5, 5, 0)},
        RosetteLayout{Vector3::UnitX(), Vector3::UnitY(), Vector3(0.5, 0.55, 0)}},
       Vector3::UnitX()},
      {"superposed by distance, equal weights add", M::minimum_distance_superposed,
       {RosetteLayout{Vector3::UnitY(), Vector3::UnitZ(), Vector3(2.5, 0.5, 0)},
        RosetteLayout{Vector3::UnitX(), Vector3::UnitY(), Vector3(-1.5, 0.5, 0)}},
       Vector3(h, h, 0)},
      {"classic, x within 45 degrees of the normal: the projected y axis", M::kelvo_classic,
       {RosetteLayout{Vector3(0.3, 0, 1), Vector3::UnitY()}}, Vector3::UnitY()},
      {"classic, x away from the normal", M::kelvo_classic, {RosetteLayout{Vector3(1, 0, 0.5), Vector3::UnitY()}},
       Vector3::UnitX()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plate p = kest::fixtures::make_plate();
    auto& g = p.graph;
    record(g).average_element_size = -1.0;
    for (const auto& r : c.rosettes) kest::fixtures::add_rosette(g, p.oriented_selection_set, r);
    set_of(p).rosette_selection_method(c.method);
    CaptureSink sink;
    oss::calculate_ref_directions(g, p.oriented_selection_set);
    const Vector3 d = csm::oriented_selection_set::element_ref_direction(g, p.oriented_selection_set, p.elements[0], true);
    EXPECT_NEAR((d - c.expected).norm(), 0.0, 1e-12) << d.transpose();
    EXPECT_NEAR(d.norm(), 1.0, 1e-12);
    const std::string warning = "Reference direction computation: Alternate method used in Oriented Selection Set "
                                "OrientedSelectionSet.1";
    EXPECT_EQ(warnings(sink, warning), c.warning ? 1u : 0u);
  }
}

// A plain rosette's axes are the same at every point, so the set asks for
// them once: every method must give each element the direction that asking
// the rosette at the element's centre gives, bit for bit, the alternate axis
// included (the flat part of a bent plate has its normal along the first
// rosette's x), beside a radial rosette asked at each element.
TEST(ReferenceDirections, PlainRosettesAskedOnceDirectAsRosettesAskedAtEachElement) {
  using M = csm::OrientedSelectionSet;
  for (const auto method : {M::minimum_angle, M::maximum_angle, M::minimum_distance, M::minimum_angle_superposed,
                            M::maximum_angle_superposed, M::minimum_distance_superposed}) {
    SCOPED_TRACE(method);
    kest::fixtures::PlateOptions options;
    options.nx = 9;
    options.ny = 5;
    Plate p = kest::fixtures::make_plate(options);
    bend(p, 4.0);
    auto& g = p.graph;
    const Vd set = p.oriented_selection_set;
    kest::fixtures::add_rosette(g, set, RosetteLayout{Vector3::UnitZ(), Vector3::UnitX(), Vector3(1, 2, 0)});
    kest::fixtures::add_rosette(g, set, RosetteLayout{Vector3(1, 1, 0.1), Vector3(-1, 1, 0), Vector3(7, 3, 0)});
    kest::fixtures::add_rosette(g, set,
                                RosetteLayout{Vector3::UnitX(), Vector3::UnitY(), Vector3(4, 2, -3), csm::Rosette::radial});
    set_of(p).rosette_selection_method(method);
    record(g).average_element_size = 1.0;
    oss::compute_element_orientations(g, set);
    oss::calculate_ref_directions(g, set);
    oss::RosetteRecords asked_at_each;
    for (auto [it, end] = adjacent_vertices(set, g); it != end; ++it)
      if (g[*it].type() == entity_base::ROSETTE) {
        auto rosette = g[*it].get<csm::Rosette>();
        const Vector3 dir3 = rosette->dir3();
        asked_at_each.push_back({rosette, dir3});
      }
    ASSERT_EQ(asked_at_each.size(), 3u);
    std::size_t alternates = 0;
    for (auto [it, end] = out_edges(set, g); it != end; ++it) {
      if (g[*it].type() != edge_base::OSS_ELEMENT) continue;
      bool alternate = false;
      const Vector3 expected = oss::calculate_element_reference_direction(
          std::as_const(g), *it, asked_at_each, oss::TableColumn{csm::null_vertex, ""}, method, alternate,
          target(*it, g), 1.0);
      if (alternate) ++alternates;
      EXPECT_EQ(g[*it].get_raw<csm::ElemWiseOssInformation>()->element_ref_direction_wo_draping(), expected)
          << target(*it, g);
    }
    if (method != M::minimum_angle) {
      EXPECT_GT(alternates, 0u);
    }
  }
}

TEST(ReferenceDirections, TableDirectionsAreProjectedIntoTheElementPlane) {
  Plate p = kest::fixtures::make_plate();
  auto& g = p.graph;
  set_of(p).rosette_selection_method(csm::OrientedSelectionSet::tabular_values);
  kest::fixtures::add_direction_table(g, p.oriented_selection_set, "D", {0.0, 2.0},
                                      {Vector3(1, 0, 3), Vector3(0, 1, 3)});
  oss::calculate_ref_directions(g, p.oriented_selection_set);
  const double h = std::sqrt(0.5);
  // Element 0 sits at x = 0.5: a quarter of the way from x to y.
  const Vector3 raw(0.75, 0.25, 0.0);
  EXPECT_NEAR((oss::element_ref_direction(g, p.oriented_selection_set, p.elements[0], true) - raw.normalized()).norm(),
              0.0, 1e-12);
  EXPECT_NEAR((oss::element_ref_direction(g, p.oriented_selection_set, p.elements[3], true) -
               Vector3(0.25, 0.75, 0).normalized())
                  .norm(),
              0.0, 1e-12);
  (void)h;
}

TEST(ReferenceDirections, Refusals) {
  using M = csm::OrientedSelectionSet;
  struct Case {
    const char* name;
    M::rosette_selection_method_enum method;
    std::function<void(Plate&)> setup;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"classic on a radial rosette", M::kelvo_classic,
       [](Plate& p) {
         kest::fixtures::add_rosette(p.graph, p.oriented_selection_set,
                                     RosetteLayout{Vector3::UnitX(), Vector3::UnitY(), Vector3::Zero(), csm::Rosette::radial});
       },
       "KELVO CLASSIC selection method is not implemented for radial coordinate-system."},
      {"classic on a cylindrical rosette", M::kelvo_classic,
       [](Plate& p) {
         kest::fixtures::add_rosette(p.graph, p.oriented_selection_set,
                                     RosetteLayout{Vector3::UnitX(), Vector3::UnitY(), Vector3::Zero(),
                                                   csm::Rosette::cylindrical});
       },
       "KELVO CLASSIC selection method is not implemented for cylindrical coordinate-systems."},
      {"classic on an edge-wise rosette", M::kelvo_classic,
       [](Plate& p) {
         kest::fixtures::add_rosette(p.graph, p.oriented_selection_set,
                                     RosetteLayout{Vector3::UnitX(), Vector3::UnitY(), Vector3::Zero(),
                                                   csm::Rosette::edge_wise});
       },
       "KELVO CLASSIC selection method is not implemented for edge-wise coordinate-systems."},
      {"a 3-D table without a point in range", M::tabular_values,
       [](Plate& p) {
         kest::fixtures::add_direction_table_3d(p.graph, p.oriented_selection_set, "D", {Vector3(50, 50, 0)},
                                                {Vector3::UnitX()}, 1.0);
       },
       "Cannot interpolate value in column D of Directions3D at location [0.5, 0.5, 0]"},
      {"a zero direction in the table", M::tabular_values,
       [](Plate& p) {
         kest::fixtures::add_direction_table(p.graph, p.oriented_selection_set, "D", {0.0, 2.0},
                                             {Vector3::Zero(), Vector3::Zero()});
       },
       "Interpolated value in column D of Directions at location [0.5, 0.5, 0] has zero length. This is not a "
       "feasible direction."},
      {"no table for tabular values", M::tabular_values,
       [](Plate& p) { kest::fixtures::add_rosette(p.graph, p.oriented_selection_set); },
       "No table specified to look-up reference directions in OrientedSelectionSet.1"},
      {"no rosette", M::minimum_angle,
       [](Plate& p) {
         kest::fixtures::add_direction_table(p.graph, p.oriented_selection_set, "D", {0.0}, {Vector3::UnitX()});
       },
       "No reference direction (Rosette or Table) assigned to the Oriented Selection Set 'OrientedSelectionSet.1'. "
       "Check properties and update the model."},
      {"method 8", static_cast<M::rosette_selection_method_enum>(8),
       [](Plate& p) { kest::fixtures::add_rosette(p.graph, p.oriented_selection_set); },
       "No valid coordinate system selection method!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plate p = kest::fixtures::make_plate();
    set_of(p).rosette_selection_method(c.method);
    c.setup(p);
    const std::string text =
        thrown_text<orvo::runtime_error>([&] { oss::calculate_ref_directions(p.graph, p.oriented_selection_set); });
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

TEST(ReferenceDirections, AverageSizeIsNotComputedInsideAParallelRegion) {
  Plate p = plate_with_rosette();
  auto& g = p.graph;
  set_of(p).rosette_selection_method(csm::OrientedSelectionSet::minimum_distance_superposed);
  record(g).average_element_size = -1.0;
  std::string text;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    text = thrown_text<orvo::assertion_error>([&] { oss::calculate_ref_directions(g, p.oriented_selection_set); });
  }
  EXPECT_NE(text.find("must be computed before"), std::string::npos) << text;
  EXPECT_LT(record(g).average_element_size, 0.0);
  oss::calculate_ref_directions(g, p.oriented_selection_set);  // serially it is computed
  EXPECT_DOUBLE_EQ(record(g).average_element_size, 1.0);
}

TEST(RosetteQueries, AxesOfEachKind) {
  csm::Rosette r;
  r.dir1(Vector3(2, 0, 0));
  r.dir2(Vector3(1, 1, 0));  // skewed: the matrix is still orthonormal
  const auto m = r.rot_mat();
  EXPECT_NEAR((m * m.transpose() - orvo::linalg::Matrix3::Identity()).norm(), 0.0, 1e-15);
  EXPECT_EQ(Vector3(m.row(1).transpose()), Vector3::UnitY());
  EXPECT_EQ(r.dir3(), Vector3::UnitZ());

  struct Case {
    csm::Rosette::rosette_type_enum kind;
    Vector3 point, local, alternate;
  };
  const double h = std::sqrt(0.5);
  const std::vector<Case> cases = {
      {csm::Rosette::parallel, Vector3(5, 5, 5), Vector3::UnitX(), Vector3::UnitY()},
      {csm::Rosette::radial, Vector3(1, 1, 3), Vector3(h, h, 0), Vector3(-h, h, 0)},
      {csm::Rosette::cylindrical, Vector3(0, 2, 3), Vector3(-1, 0, 0), Vector3(0, 1, 0)},
      {csm::Rosette::spherical, Vector3(2, 0, 0), Vector3(0, 0, 1), Vector3(0, -1, 0)},
      {csm::Rosette::radial, Vector3(0, 0, 3), Vector3::UnitX(), Vector3::UnitY()},  // on the axis
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    r.rosette_type(c.kind);
    EXPECT_NEAR((r.local_direction(c.point, 0.0, false) - c.local).norm(), 0.0, 1e-15);
    EXPECT_NEAR((r.alt_local_direction(c.point, 0.0) - c.alternate).norm(), 0.0, 1e-15);
    EXPECT_EQ(r.ref_origin(c.point), Vector3::Zero());
  }
  r.rosette_type(csm::Rosette::edge_wise);
  r.edge_orientations({{Vector3(0, 0, 0), Vector3::UnitX()}, {Vector3(4, 0, 0), Vector3::UnitY()}});
  EXPECT_EQ(r.local_direction(Vector3(3, 1, 0)), Vector3::UnitY());
  EXPECT_EQ(r.ref_origin(Vector3(3, 1, 0)), Vector3(4, 0, 0));
  EXPECT_EQ(r.ref_origin(Vector3(1, 1, 0)), Vector3::Zero());
}

// The local reference angles read each shell's first axis from its node
// coordinates in place; it must be the shared form's, bit for bit, on flat,
// warped and curved shells of every shell kind, and a shell short of nodes
// must fail as the shared form does.
TEST(ElementFrames, InPlaceFiberDirectionEqualsTheSharedForm) {
  using kest::fixtures::Mesh;
  struct Case {
    std::string name;
    std::function<Mesh()> make;
  };
  auto warped = [](entity_base::id_type type) {
    return [type] {
      auto grid = kest::fixtures::shell_grid(3, 2, 1.3, 0.7, type);
      auto& g = grid.mesh.graph;
      for (std::size_t k = 0; k < grid.mesh.nodes.size(); ++k) {
        auto* node = g[grid.mesh.nodes[k]].get_raw<csm::Node>();
        Vector3 x = node->coordinates();
        x.z() = 0.05 * static_cast<double>(k % 5) - 0.3 * x.x();
        node->coordinates(x);
      }
      return std::move(grid.mesh);
    };
  };
  const std::vector<Case> cases = {
      {"4-node, warped", warped(entity_base::LAYERED_SHELL4N)},
      {"8-node, warped", warped(entity_base::LAYERED_SHELL8N)},
      {"3-node, warped", warped(entity_base::LAYERED_SHELL3N)},
      {"6-node, warped", warped(entity_base::LAYERED_SHELL6N)},
      {"4-node, flat", [] { return kest::fixtures::shell_grid(2, 2).mesh; }},
      {"cylinder", [] { return kest::fixtures::tube(7); }},
      {"tilted shells on one edge", [] { return kest::fixtures::t_junction(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh m = c.make();
    for (const Vd el : m.elements) {
      const Vector3 shared = csm::element::fiber_direction(m.graph, el);
      const Vector3 in_place = oss::detail::fiber_direction_raw(m.graph, el);
      EXPECT_EQ(in_place, shared) << "element " << el;
    }
  }

  auto grid = kest::fixtures::shell_grid(1, 1);
  auto& g = grid.mesh.graph;
  boost::remove_edge(grid.mesh.elements[0], grid.node(1, 1), g);
  const std::string shared =
      thrown_text<orvo::assertion_error>([&] { csm::element::fiber_direction(g, grid.mesh.elements[0]); });
  EXPECT_FALSE(shared.empty());
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { oss::detail::fiber_direction_raw(g, grid.mesh.elements[0]); }),
            shared);
}

// The per-element loops of the set update compute on the team's threads and
// store in order: whatever thread computes what, the stores come in index
// order, stop at the first failing index (a later failure, though computed,
// is not the one raised) and leave the rest unwritten, as a plain loop
// would; a set without failures is stored whole beside it.
TEST(OrderedTasks, StoresInIndexOrderUpToTheFirstFailure) {
  constexpr std::size_t n = 5000;
  std::vector<std::vector<std::size_t>> stored(2);
  std::vector<std::string> raised(2);
  const int sets = 2;
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (int s = 0; s < sets; ++s) {
    try {
      tamrel::csm::detail::compute_then_store_in_order<double>(
          n,
          [s](std::size_t i) {
            if (s == 0 && (i == 1700 || i == 4000)) throw std::runtime_error("element " + std::to_string(i));
            return 0.5 * static_cast<double>(i);
          },
          [&, s](std::size_t i, double value) {
            EXPECT_EQ(value, 0.5 * static_cast<double>(i));
            stored[static_cast<std::size_t>(s)].push_back(i);
          });
    } catch (const std::exception& e) {
      raised[static_cast<std::size_t>(s)] = e.what();
    }
  }
  EXPECT_EQ(raised[0], "element 1700");
  EXPECT_EQ(raised[1], "");
  ASSERT_EQ(stored[0].size(), 1700u);
  ASSERT_EQ(stored[1].size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < stored[0].size()) {
      EXPECT_EQ(stored[0][i], i);
    }
    EXPECT_EQ(stored[1][i], i);
  }
}

}  // namespace
