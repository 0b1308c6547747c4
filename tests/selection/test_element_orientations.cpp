#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/angle.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/src/csm/element_connectivity.hpp"
#include "tamrel/src/csm/element_orientations.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace oss = tamrel::csm::oriented_selection_set;
using csm::edge_base;
using kest::fixtures::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;
using orvo::log::CaptureSink;
using orvo::log::severity_level;

oss::ColorMap unreached(const std::vector<Vd>& elements) {
  oss::ColorMap colors;
  for (const Vd el : elements) colors[el] = 1;
  return colors;
}

/// A set linked to `elements`, each link oriented by `sign` times the
/// element normal with the matching digit.
Vd add_set(csm::ModelGraph& g, const std::string& name, const std::vector<Vd>& elements,
           const std::vector<int>& signs) {
  const Vd set = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>(name), true);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Vector3 n = csm::element::normal(g, elements[i]) * signs[i];
    const auto e = orvo::graph::add_edge(g, set, elements[i],
                                         new csm::ElemWiseOssInformation(n, Vector3::UnitX(), 0.0, 90.0, 0.0),
                                         false, false);
    g[e].state_word += 10 * (signs[i] > 0 ? 1 : 2);
  }
  return set;
}

TEST(CalculateOrientations, EachDisconnectedPatchGetsItsOwnSeed) {
  kest::fixtures::PlateOptions options;
  options.two_patches = true;
  auto plate = kest::fixtures::make_plate(options);
  auto colors = unreached(plate.elements);
  const auto [signs, seeds] = oss::calculate_orientations(plate.graph, colors, {0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(seeds, 2);
  ASSERT_EQ(signs.size(), 8u);
  for (const Vd el : plate.elements) {
    EXPECT_EQ(signs.at(el), 1);
    EXPECT_EQ(colors.at(el), 3);
  }
}

TEST(CalculateOrientations, SignsFollowTheDirectionAndTheNumbering) {
  struct Case {
    std::string name;
    Vector3 direction;
    int seed_sign;
  };
  for (const Case& c : {Case{"along the normal", {0, 0, 2}, 1}, Case{"against the normal", {0.3, 0, -1}, -1},
                        Case{"perpendicular: -1", {1, 0, 0}, -1}}) {
    SCOPED_TRACE(c.name);
    kest::fixtures::PlateOptions options;
    options.nx = 3;
    options.ny = 2;
    options.reversed_element = 4;  // cell (1, 1), inside the patch
    auto plate = kest::fixtures::make_plate(options);
    auto& g = plate.graph;
    auto colors = unreached(plate.elements);
    const auto [signs, seeds] = oss::calculate_orientations(g, colors, {0, 0, 0}, c.direction);
    EXPECT_EQ(seeds, 1);
    for (std::size_t i = 0; i < plate.elements.size(); ++i) {
      const Vd el = plate.elements[i];
      EXPECT_EQ(signs.at(el), i == 4 ? -c.seed_sign : c.seed_sign) << i;
      // Oriented, every normal points the same way.
      EXPECT_TRUE((csm::element::normal(g, el) * signs.at(el)).isApprox(Vector3(0, 0, c.seed_sign), 1e-12)) << i;
    }
  }
}

TEST(CalculateOrientations, RefusesWhatCannotBeSeeded) {
  auto plate = kest::fixtures::make_plate();
  auto colors = unreached(plate.elements);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { oss::calculate_orientations(plate.graph, colors, {}, {0, 0, 0}); }),
            "Orientation direction has to be different from (0.0, 0.0, 0.0)!");

  // A layered solid among the candidates is never reached from a shell, and
  // no seed can be found for it.
  auto stack = kest::fixtures::make_solid_stack();
  auto mixed = unreached({stack.shells[0], stack.shells[1], stack.solids[0]});
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { oss::calculate_orientations(stack.graph, mixed, {0, 0, 0}, {0, 0, 1}); }),
            "Element orientation: none of the remaining 1 candidate element(s) is a layered shell.");
}

/// A band of n quads around the z axis (radius 2, half width 0.5) whose
/// cross-section turns by half a turn per round when `twisted`: the seam
/// quad then joins the last station's bottom to the first one's top.
void add_band(csm::ModelGraph& g, std::vector<Vd>& elements, std::size_t n, bool twisted, std::uint32_t label) {
  std::vector<Vd> bottom, top;
  for (std::size_t k = 0; k < n; ++k) {
    const double phi = 2.0 * orvo::pi * static_cast<double>(k) / static_cast<double>(n);
    const double turn = twisted ? phi / 2.0 : 0.0;
    const Vector3 radial(std::cos(phi), std::sin(phi), 0.0);
    const Vector3 across = std::cos(turn) * Vector3::UnitZ() + std::sin(turn) * radial;
    bottom.push_back(kest::fixtures::add_node(g, label + 2 * k, 2.0 * radial - 0.5 * across));
    top.push_back(kest::fixtures::add_node(g, label + 2 * k + 1, 2.0 * radial + 0.5 * across));
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t next = (k + 1) % n;
    const bool seam = twisted && next == 0;
    elements.push_back(kest::fixtures::add_element(
        g, csm::entity_base::LAYERED_SHELL4N, label + static_cast<std::uint32_t>(k),
        {bottom[k], seam ? top[0] : bottom[next], seam ? bottom[0] : top[next], top[k]}));
  }
}

/// An nx x ny grid of unit quads in z = 0 from x0 whose node lists start at
/// a different corner from cell to cell and run backwards in some cells.
void add_mixed_plate(csm::ModelGraph& g, std::vector<Vd>& elements, std::size_t nx, std::size_t ny, double x0,
                     std::uint32_t label) {
  std::vector<Vd> nodes;
  for (std::size_t j = 0; j <= ny; ++j)
    for (std::size_t i = 0; i <= nx; ++i)
      nodes.push_back(kest::fixtures::add_node(g, label + static_cast<std::uint32_t>(nodes.size()),
                                               Vector3(x0 + static_cast<double>(i), static_cast<double>(j), 0.0)));
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      std::vector<Vd> cell = {nodes[j * (nx + 1) + i], nodes[j * (nx + 1) + i + 1],
                              nodes[(j + 1) * (nx + 1) + i + 1], nodes[(j + 1) * (nx + 1) + i]};
      std::rotate(cell.begin(), cell.begin() + static_cast<long>((i + 2 * j) % 4), cell.end());
      if ((i * j + i) % 3 == 1) std::reverse(cell.begin(), cell.end());
      elements.push_back(kest::fixtures::add_element(g, csm::entity_base::LAYERED_SHELL4N,
                                                     label + static_cast<std::uint32_t>(elements.size()), cell));
    }
}

// The signs found region by region without walking must be the walk's
// wherever they are taken, and the regions where the order of the walk
// decides the signs (a sign flip around a loop, three shells on one edge)
// must be left to the walk.
TEST(CalculateOrientations, RegionsSignedWithoutWalkingAgreeWithTheWalk) {
  using kest::fixtures::Mesh;
  struct Case {
    std::string name;
    std::function<Mesh()> make;
    std::size_t walked;  // regions left to the walk
    int seeds;
  };
  auto grid = [](csm::entity_base::id_type type) {
    return [type] { return kest::fixtures::shell_grid(4, 3, 1.0, 1.0, type).mesh; };
  };
  const std::vector<Case> cases = {
      {"4-node plate", grid(csm::entity_base::LAYERED_SHELL4N), 0, 1},
      {"8-node plate", grid(csm::entity_base::LAYERED_SHELL8N), 0, 1},
      {"3-node plate", grid(csm::entity_base::LAYERED_SHELL3N), 0, 1},
      {"6-node plate", grid(csm::entity_base::LAYERED_SHELL6N), 0, 1},
      {"mixed corner orders and reversals",
       [] {
         Mesh m;
         add_mixed_plate(m.graph, m.elements, 5, 4, 0.0, 1);
         return m;
       },
       0, 1},
      {"8-node beside 4-node", [] { return kest::fixtures::quad8_beside_quad4(); }, 0, 1},
      {"cylinder", [] { return kest::fixtures::tube(9); }, 0, 1},
      {"closed cube", [] { return kest::fixtures::closed_cube(); }, 0, 1},
      {"single shell", [] { return kest::fixtures::shell_grid(1, 1).mesh; }, 0, 1},
      {"Moebius band",
       [] {
         Mesh m;
         add_band(m.graph, m.elements, 11, true, 1);
         return m;
       },
       1, 1},
      {"three shells on one edge", [] { return kest::fixtures::t_junction(); }, 1, 1},
      {"disconnected: plate, band, twisted band",
       [] {
         Mesh m;
         add_mixed_plate(m.graph, m.elements, 3, 2, 10.0, 1);
         add_band(m.graph, m.elements, 8, false, 100);
         add_band(m.graph, m.elements, 13, true, 200);
         return m;
       },
       1, 3},
  };
  for (const Case& c : cases) {
    for (const Vector3& direction : {Vector3(0, 0, 1), Vector3(-0.2, 1, -0.5)}) {
      SCOPED_TRACE(c.name + ", direction " + std::to_string(direction.y()));
      Mesh m = c.make();
      const Vector3 point(2.2, 0.3, 0.1);
      auto walk_colors = unreached(m.elements);
      auto colors = walk_colors;
      const auto walk = oss::detail::orientations_by_walk(m.graph, walk_colors, point, direction);
      std::size_t walked = 99;
      const auto found = oss::detail::orientations_by_regions(m.graph, colors, point, direction, &walked);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(walked, c.walked);
      EXPECT_EQ(found->second, c.seeds);
      EXPECT_EQ(walk.second, c.seeds);
      ASSERT_EQ(found->first.size(), m.elements.size());
      ASSERT_EQ(walk.first.size(), m.elements.size());
      for (const Vd el : m.elements) {
        EXPECT_EQ(found->first.at(el), walk.first.at(el)) << "element " << el;
        EXPECT_EQ(colors.at(el), 3);
      }
      EXPECT_EQ(colors, walk_colors);

      // The set update's form: the same signs in a table by vertex, 0 elsewhere.
      auto table_colors = unreached(m.elements);
      oss::SignVector table(boost::num_vertices(m.graph), 0);
      EXPECT_EQ(oss::detail::sign_elements(m.graph, table_colors, point, direction, table), c.seeds);
      std::size_t signed_count = 0;
      for (std::size_t vd = 0; vd < table.size(); ++vd)
        if (table[vd] != 0) ++signed_count;
      EXPECT_EQ(signed_count, m.elements.size());
      for (const Vd el : m.elements) EXPECT_EQ(table[el], walk.first.at(el)) << "element " << el;
      EXPECT_EQ(table_colors, walk_colors);
    }
  }
}

// A mesh of thousands of shells has its neighbouring pairs found in blocks
// by the threads of a team: the signs, the regions left to the walk and the
// colours must still be the walk's, with pairs across the blocks' seams and
// a twisted band whose loop closes with a flip.
TEST(CalculateOrientations, RegionsFoundOnATeamAgreeWithTheWalk) {
  kest::fixtures::Mesh m;
  add_mixed_plate(m.graph, m.elements, 97, 90, 0.0, 1);
  add_band(m.graph, m.elements, 13, true, 100000);
  const Vector3 point(2.2, 0.3, 0.1), direction(-0.2, 1, -0.5);
  auto walk_colors = unreached(m.elements);
  const auto walk = oss::detail::orientations_by_walk(m.graph, walk_colors, point, direction);
  auto colors = unreached(m.elements);
  std::size_t walked = 99;
  std::optional<std::pair<oss::SignMap, int>> found;
#pragma omp parallel num_threads(4)
#pragma omp single
  found = oss::detail::orientations_by_regions(m.graph, colors, point, direction, &walked);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(walked, 1u);
  EXPECT_EQ(found->second, 2);
  EXPECT_EQ(walk.second, 2);
  ASSERT_EQ(found->first.size(), m.elements.size());
  for (const Vd el : m.elements) ASSERT_EQ(found->first.at(el), walk.first.at(el)) << "element " << el;
  EXPECT_EQ(colors, walk_colors);
}

// Off the regular mesh the pass leaves everything to the walk and the
// colours as they came.
TEST(CalculateOrientations, IrregularInputIsLeftToTheWalk) {
  auto plate = kest::fixtures::shell_grid(3, 2);
  auto& g = plate.mesh.graph;
  auto colors = unreached(plate.mesh.elements);
  colors[plate.mesh.elements[2]] = 2;
  const auto before = colors;
  EXPECT_FALSE(oss::detail::orientations_by_regions(g, colors, {0, 0, 0}, {0, 0, 1}).has_value());
  EXPECT_EQ(colors, before);

  // A shell linked to one of its nodes twice.
  colors = unreached(plate.mesh.elements);
  boost::add_edge(plate.mesh.elements[0], plate.node(0, 0), g);
  EXPECT_FALSE(oss::detail::orientations_by_regions(g, colors, {0, 0, 0}, {0, 0, 1}).has_value());
  EXPECT_EQ(colors, unreached(plate.mesh.elements));

  // The table form walks it, as the map form does, and refuses a zero direction.
  const auto walk = oss::calculate_orientations(g, colors, {0, 0, 0}, {0, 0, 1});
  auto table_colors = unreached(plate.mesh.elements);
  oss::SignVector table(boost::num_vertices(g), 0);
  EXPECT_EQ(oss::detail::sign_elements(g, table_colors, {0, 0, 0}, {0, 0, 1}, table), walk.second);
  for (const Vd el : plate.mesh.elements) EXPECT_EQ(table[el], walk.first.at(el)) << "element " << el;
  EXPECT_EQ(table_colors, colors);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { oss::detail::sign_elements(g, table_colors, {0, 0, 0}, {0, 0, 0}, table); }),
            "Orientation direction has to be different from (0.0, 0.0, 0.0)!");
}

// A large set's shells are read in blocks by the threads of a team: a shell
// off the regular path, or of another colour, in any block (not only the
// first, and the short last one too) leaves the whole set to the walk with
// the colours as they came, as a single pass would.
TEST(CalculateOrientations, IrregularShellInAnyBlockIsLeftToTheWalk) {
  struct Case {
    const char* what;
    std::size_t place;  // in the colour map's order
    bool node_twice;    // else coloured 2
  };
  const Case cases[] = {
      {"a node twice in the first block", 10, true},
      {"a node twice in a later block", 4500, true},
      {"a node twice at the very last place", 4899, true},
      {"colour 2 in a later block", 4500, false},
  };
  for (const auto& c : cases) {
    auto plate = kest::fixtures::shell_grid(70, 70);
    auto& g = plate.mesh.graph;
    auto colors = unreached(plate.mesh.elements);
    ASSERT_EQ(colors.size(), 4900u);
    const Vd el = std::next(colors.begin(), static_cast<std::ptrdiff_t>(c.place))->first;
    if (c.node_twice) {
      std::vector<std::uint64_t> nodes;
      csm::element::adjacent_nodes(g, el, nodes);
      boost::add_edge(el, nodes.front(), g);
    } else {
      colors[el] = 2;
    }
    const auto before = colors;
    std::optional<std::pair<oss::SignMap, int>> found;
#pragma omp parallel num_threads(4)
#pragma omp single
    found = oss::detail::orientations_by_regions(g, colors, {0, 0, 0}, {0, 0, 1});
    EXPECT_FALSE(found.has_value()) << c.what;
    EXPECT_EQ(colors, before) << c.what;
  }
}

// The set update keeps its colours in a table by vertex that must list
// the elements as the colour map does (the order picks the seeds): the same
// keys, colours and order for fills with repeats and past several growths of
// the map, a fresh key reading 0, and an absent one no slot.
TEST(ColorTable, ListsTheKeysAndColoursOfTheMapInItsOrder) {
  std::vector<std::vector<std::uint64_t>> fills = {{}, {7}, {3, 3, 1, 3}};
  std::vector<std::uint64_t> keys;
  for (std::uint64_t k = 0; k < 3000; ++k) keys.push_back((k * 7919) % 4099);
  fills.push_back(keys);
  keys.clear();
  for (std::uint64_t k = 4000; k-- > 0;) keys.push_back(k % 3 == 0 ? k : 4000 - k);
  fills.push_back(keys);
  // By vertex, and sized by its entries (colours beside the keys).
  for (const auto& [fill, by_vertex] : [&] {
         std::vector<std::pair<std::vector<std::uint64_t>, bool>> both;
         for (const auto& f : fills) {
           both.emplace_back(f, true);
           both.emplace_back(f, false);
         }
         return both;
       }()) {
    SCOPED_TRACE(std::to_string(fill.size()) + " keys" + (by_vertex ? ", by vertex" : ", beside the keys"));
    constexpr std::uint64_t bound = 4100;
    oss::ColorMap map;
    oss::ColorTable table = by_vertex ? oss::ColorTable(bound) : oss::ColorTable(bound, 16);
    ASSERT_EQ(table.by_vertex(), by_vertex);
    int color = 1;
    for (const auto k : fill) {
      map[k] = color;
      table[k] = static_cast<std::int8_t>(color);
      color = color % 3 + 1;
    }
    const std::vector<std::pair<std::uint64_t, int>> in_map(map.begin(), map.end());
    std::vector<std::pair<std::uint64_t, int>> in_table;
    for (const auto& [el, c] : table) in_table.emplace_back(el, c);
    EXPECT_EQ(in_table, in_map);
    EXPECT_EQ(table.size(), map.size());
    for (std::uint64_t k = 0; k < bound; ++k) {
      const std::int8_t* slot = table.slot(k);
      ASSERT_EQ(slot != nullptr, map.count(k) == 1) << k;
      if (slot) {
        EXPECT_EQ(*slot, map.at(k)) << k;
      }
    }
    // A key added later reads 0 and joins the order as in the map.
    EXPECT_EQ(table[bound - 1], 0);
    EXPECT_EQ(map[bound - 1], 0);
    std::vector<std::uint64_t> map_keys, table_keys;
    for (const auto& [el, c] : map) map_keys.push_back(el);
    for (const auto& [el, c] : table) table_keys.push_back(el);
    EXPECT_EQ(table_keys, map_keys);
  }
}

// Keys known to be absent, added at once after some added one by one, end
// as the map's index operator leaves them: same keys, colours and order,
// across several growths of the map, up to and just past one, with long
// runs in one bucket; a key added one by one afterwards joins the order as
// in the map.
TEST(ColorTable, AddsKeysKnownAbsentAsTheMapsIndexOperator) {
  struct Row {
    const char* what;
    std::size_t before, added;  ///< keys added one by one, then at once
    std::uint64_t bound;
    std::uint64_t (*key)(std::size_t i, std::mt19937_64& random, std::uint64_t bound);
  };
  const auto scattered = [](std::size_t, std::mt19937_64& r, std::uint64_t b) -> std::uint64_t { return r() % b; };
  const auto run = [](std::size_t i, std::mt19937_64&, std::uint64_t) -> std::uint64_t { return 20000 + i; };
  const Row rows[] = {
      {"none added", 3, 0, 1000, scattered},
      {"a run into an empty table", 0, 30000, 60000, run},
      {"scattered, after keys added one by one", 150, 6000, 9000, scattered},
      {"up to a growth (12,290 keys grow the table)", 0, 12289, 40000, run},
      {"one past a growth", 0, 12290, 40000, run},
      {"one key before, then one past a growth", 1, 12289, 40000, run},
      {"multiples of a bucket count",
       10, 600, 610 * 6151,
       [](std::size_t i, std::mt19937_64&, std::uint64_t) -> std::uint64_t { return 6151 * i + 5; }},
  };
  for (const auto& row : rows) {
    for (const bool by_vertex : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (by_vertex ? ", by vertex" : ", beside the keys"));
      std::mt19937_64 random(11);
      std::vector<bool> taken(row.bound, false);
      std::vector<std::uint64_t> keys;
      for (std::size_t i = 0; keys.size() < row.before + row.added; ++i) {
        const std::uint64_t k = row.key(i, random, row.bound);
        if (!taken[k]) keys.push_back(k);
        taken[k] = true;
      }
      oss::ColorMap map;
      oss::ColorTable table = by_vertex ? oss::ColorTable(row.bound) : oss::ColorTable(row.bound, 16);
      ASSERT_EQ(table.by_vertex(), by_vertex);
      for (std::size_t i = 0; i < row.before; ++i) {
        map[keys[i]] = 4;
        table[keys[i]] = 4;
      }
      const std::vector<std::uint64_t> at_once(keys.begin() + static_cast<std::ptrdiff_t>(row.before), keys.end());
      for (const auto k : at_once) map[k] = 8;
      table.add_absent(at_once, 8);
      const auto listed = [](const auto& in) {
        std::vector<std::pair<std::uint64_t, int>> pairs;
        for (const auto& [el, c] : in) pairs.emplace_back(el, c);
        return pairs;
      };
      EXPECT_EQ(listed(table), listed(map));
      ASSERT_EQ(table.size(), map.size());
      std::uint64_t fresh = 0;
      while (taken[fresh]) ++fresh;
      map[fresh] = 1;
      table[fresh] = 1;
      EXPECT_EQ(listed(table), listed(map));
    }
  }
}

// Signing through the table gives what signing through the map gives: the
// signs, the seeds and the colours left, on meshes signed by regions, with
// several seeds, and walked.
TEST(ColorTable, SignsAsTheColourMap) {
  using kest::fixtures::Mesh;
  const std::vector<std::pair<std::string, std::function<Mesh()>>> cases = {
      {"two plates",
       [] {
         kest::fixtures::PlateOptions options;
         options.nx = 30;
         options.ny = 20;
         options.two_patches = true;
         auto plate = kest::fixtures::make_plate(options);
         Mesh m;
         m.graph = std::move(plate.graph);
         m.elements = plate.elements;
         return m;
       }},
      {"three shells on one edge", [] { return kest::fixtures::t_junction(); }},
      {"disconnected: plate, band, twisted band",
       [] {
         Mesh m;
         add_mixed_plate(m.graph, m.elements, 3, 2, 10.0, 1);
         add_band(m.graph, m.elements, 8, false, 100);
         add_band(m.graph, m.elements, 13, true, 200);
         return m;
       }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    Mesh m = make();
    const Vector3 point(2.2, 0.3, 0.1), direction(-0.2, 1, -0.5);
    auto colors = unreached(m.elements);
    oss::SignVector by_map(boost::num_vertices(m.graph), 0), by_table(by_map.size(), 0);
    const int seeds = oss::detail::sign_elements(m.graph, colors, point, direction, by_map);
    oss::ColorTable table(boost::num_vertices(m.graph));
    for (const Vd el : m.elements) table[el] = 1;
    EXPECT_EQ(oss::detail::sign_elements(m.graph, table, point, direction, by_table), seeds);
    EXPECT_EQ(by_table, by_map);
    std::vector<std::pair<std::uint64_t, int>> left(colors.begin(), colors.end()), left_in_table;
    for (const auto& [el, c] : table) left_in_table.emplace_back(el, c);
    EXPECT_EQ(left_in_table, left);

    // The forms sized by the set: colours beside the keys, signs hashed.
    oss::ColorTable small(boost::num_vertices(m.graph), 1);
    ASSERT_FALSE(small.by_vertex());
    for (const Vd el : m.elements) small[el] = 1;
    oss::SignTable hashed;
    EXPECT_EQ(oss::detail::sign_elements(m.graph, small, point, direction, hashed), seeds);
    for (std::size_t el = 0; el < by_map.size(); ++el)
      EXPECT_EQ(hashed.count(el) == 0 ? 0 : hashed.at(el), by_map[el]) << el;
    std::vector<std::pair<std::uint64_t, int>> left_in_small;
    for (const auto& [el, c] : small) left_in_small.emplace_back(el, c);
    EXPECT_EQ(left_in_small, left);
  }
}

// Linear shells take a scan with the cycle lengths fixed: every pair of
// cycles of three or four nodes out of six gets the general scan's answer
// and match count, and so do the same cycles with their nodes numbered
// otherwise in 32 bits, as the region signing numbers them.
TEST(EdgeDirectionScan, FixedLengthsAnswerAsTheGeneralScan) {
  std::vector<std::vector<std::uint64_t>> cycles;
  for (const std::size_t length : {3u, 4u}) {
    std::vector<std::uint64_t> nodes{1, 2, 3, 4, 5, 6};
    do {
      std::vector<std::uint64_t> cycle(nodes.begin(), nodes.begin() + static_cast<long>(length));
      if (std::find(cycles.begin(), cycles.end(), cycle) == cycles.end()) cycles.push_back(cycle);
    } while (std::next_permutation(nodes.begin(), nodes.end()));
  }
  ASSERT_EQ(cycles.size(), 120u + 360u);
  std::size_t decided = 0;
  for (const auto& p : cycles)
    for (const auto& q : cycles) {
      std::size_t general = 0, fixed = 0;
      const int expected = csm::element::detail::edge_direction_scan(p.data(), p.size(), q.data(), q.size(), 1, general);
      const int found = csm::element::detail::boundary_direction(p.data(), p.size(), q.data(), q.size(), fixed);
      // Node k becomes index 6 - k: another order, the same equalities.
      std::vector<std::uint32_t> p32, q32;
      for (const auto v : p) p32.push_back(static_cast<std::uint32_t>(6 - v));
      for (const auto v : q) q32.push_back(static_cast<std::uint32_t>(6 - v));
      std::size_t renumbered = 0;
      const int found32 =
          csm::element::detail::boundary_direction(p32.data(), p32.size(), q32.data(), q32.size(), renumbered);
      if (found != expected || fixed != general || found32 != expected || renumbered != general) {
        ADD_FAILURE() << "cycles of " << p.size() << " and " << q.size() << " nodes: " << found << " and "
                      << found32 << " (renumbered) against " << expected << ", " << fixed << " and " << renumbered
                      << " matches against " << general;
        return;
      }
      if (found >= 0) ++decided;
    }
  EXPECT_GT(decided, 0u);
}

// Two cycles sharing exactly two nodes are answered from where those two
// sit on each: every pair of cycles of three or four nodes out of six, and
// random pairs of five to eight nodes out of ten, as quadratic shells have,
// must get the general scan's answer both ways round.
TEST(EdgeDirectionScan, TwoCommonNodesAnswerByTheirPlaces) {
  using Cycle = std::vector<std::uint32_t>;
  std::vector<std::pair<Cycle, Cycle>> pairs;
  std::vector<Cycle> short_cycles;
  for (const std::size_t length : {3u, 4u}) {
    Cycle nodes{1, 2, 3, 4, 5, 6};
    do {
      Cycle cycle(nodes.begin(), nodes.begin() + static_cast<long>(length));
      if (std::find(short_cycles.begin(), short_cycles.end(), cycle) == short_cycles.end())
        short_cycles.push_back(cycle);
    } while (std::next_permutation(nodes.begin(), nodes.end()));
  }
  for (const auto& p : short_cycles)
    for (const auto& q : short_cycles) pairs.emplace_back(p, q);
  std::mt19937 random(7);
  for (int k = 0; k < 40000; ++k) {
    Cycle p{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, q = p;
    std::shuffle(p.begin(), p.end(), random);
    std::shuffle(q.begin(), q.end(), random);
    p.resize(5 + random() % 4);
    q.resize(5 + random() % 4);
    pairs.emplace_back(p, q);
  }
  std::size_t tried = 0, decided = 0;
  for (const auto& [p, q] : pairs) {
    std::vector<std::size_t> in_p, in_q;  // places of the common nodes
    for (std::size_t j = 0; j < p.size(); ++j)
      for (std::size_t k = 0; k < q.size(); ++k)
        if (p[j] == q[k]) {
          in_p.push_back(j);
          in_q.push_back(k);
        }
    if (in_p.size() != 2) continue;
    ++tried;
    std::size_t matches = 0;
    const int pq = csm::element::detail::edge_direction_scan(p.data(), p.size(), q.data(), q.size(), 1, matches);
    const int qp = csm::element::detail::edge_direction_scan(q.data(), q.size(), p.data(), p.size(), 1, matches);
    const std::size_t xp = in_p[0], yp = in_p[1], xq = in_q[0], yq = in_q[1];
    const int found_pq = csm::element::detail::two_common_direction(xp, yp, p.size(), xq, yq, q.size());
    const int found_qp = xq < yq ? csm::element::detail::two_common_direction(xq, yq, q.size(), xp, yp, p.size())
                                 : csm::element::detail::two_common_direction(yq, xq, q.size(), yp, xp, p.size());
    if (found_pq != pq || found_qp != qp) {
      ADD_FAILURE() << "cycles of " << p.size() << " and " << q.size() << " nodes: " << found_pq << ", " << found_qp
                    << " against " << pq << ", " << qp;
      return;
    }
    if (pq >= 0) ++decided;
  }
  EXPECT_GT(tried, 10000u);
  EXPECT_GT(decided, tried / 4);
}

TEST(CheckOrientations, ComparesTheShellsAroundTheCommonNodes) {
  struct Case {
    std::string name;
    int sign_a, sign_b;
    bool reversed_b;  // the second shell numbered the other way
    bool agree;
  };
  const std::vector<Case> cases = {
      {"same side", 1, 1, false, true},
      {"opposite sides", 1, -1, false, false},
      {"reversed numbering, same side", 1, -1, true, true},
      {"reversed numbering, opposite sides", -1, -1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kest::fixtures::PlateOptions options;
    options.nx = 2;
    options.ny = 1;
    if (c.reversed_b) options.reversed_element = 1;
    auto plate = kest::fixtures::make_plate(options);
    auto& g = plate.graph;
    const Vd a = add_set(g, "A", {plate.elements[0]}, {c.sign_a});
    const Vd b = add_set(g, "B", {plate.elements[1]}, {c.sign_b});
    CaptureSink sink;
    EXPECT_EQ(oss::check_orientations(g, a, b), c.agree);
    EXPECT_EQ(sink.messages(), (std::vector<std::string>{"  Check orientations between A and B",
                                                         "  - Found 2 common nodes.",
                                                         "   - Analyze_orientations of 2 elements."}));
  }
}

TEST(CheckOrientations, SameOrDisjointSetsAgree) {
  kest::fixtures::PlateOptions options;
  options.two_patches = true;
  options.nx = options.ny = 1;
  auto plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  const Vd a = add_set(g, "A", {plate.elements[0]}, {1});
  const Vd b = add_set(g, "B", {plate.elements[1]}, {-1});
  {
    CaptureSink sink;
    EXPECT_TRUE(oss::check_orientations(g, a, a));
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"  Check orientations between A and A"});
  }
  CaptureSink sink;
  EXPECT_TRUE(oss::check_orientations(g, a, b));
  EXPECT_TRUE(sink.contains(severity_level::debug, "  - Found 0 common nodes."));
  EXPECT_TRUE(sink.contains(severity_level::debug, "   - Analyze_orientations of 0 elements."));

  const std::string prefix = "Assertion 'graph_[oss_";
  const std::string rest = "_vd_].template is<OrientedSelectionSet>()' failed. "
                           "check_orientation: Provided vertex is not an Oriented Selection Set!";
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { oss::check_orientations(g, plate.elements[0], a); }),
            prefix + "1" + rest);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { oss::check_orientations(g, a, plate.element_set); }),
            prefix + "2" + rest);
}

TEST(AnalyzeOrientations, OnlyTreeEdgesAreComparedAndMissingFlagsRaise) {
  auto quads = kest::fixtures::two_quads();
  const Vd a = quads.elements[0], b = quads.elements[1];
  EXPECT_TRUE(oss::analyze_orientations(quads.graph, {a}, {}));
  EXPECT_TRUE(oss::analyze_orientations(quads.graph, {a, b}, {{a, true}, {b, true}}));
  EXPECT_FALSE(oss::analyze_orientations(quads.graph, {a, b}, {{a, true}, {b, false}}));
  try {
    oss::analyze_orientations(quads.graph, {a, b}, {{a, true}});
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Unable to find key in unordered_map.");
  }
}

TEST(NodalOrientationMap, AveragesTheOrientationsAroundEachNode) {
  // The tube's shells tilt against each other; each node sees two of them.
  auto tube = kest::fixtures::tube(8);
  auto& g = tube.graph;
  std::vector<int> outward(tube.elements.size(), 1);
  const Vd set = add_set(g, "Tube", tube.elements, outward);
  const std::vector<std::size_t> nodes(tube.nodes.begin(), tube.nodes.end());
  const std::vector<std::size_t> elements(tube.elements.begin(), tube.elements.end());

  omp_set_num_threads(1);
  const auto serial = oss::nodal_orientation_map(g, {set}, nodes, elements);
  omp_set_num_threads(4);
  const auto parallel = oss::nodal_orientation_map(g, {set}, nodes, elements);
  ASSERT_EQ(serial.size(), nodes.size());
  EXPECT_TRUE(serial == parallel);
  for (const Vd n : tube.nodes) {
    // The mean of two unit normals, scaled back to unit projection on each.
    const Vector3 x = g[n].get<csm::Node>()->coordinates();
    const Vector3 radial(x[0], x[1], 0.0);
    EXPECT_TRUE(serial.at(n).normalized().isApprox(radial.normalized(), 1e-12));
  }

  // A later set takes over the element.
  const Vd inward = add_set(g, "Inward", tube.elements, std::vector<int>(tube.elements.size(), -1));
  const auto turned = oss::nodal_orientation_map(g, {set, inward}, nodes, elements);
  for (const Vd n : tube.nodes) EXPECT_TRUE(turned.at(n).isApprox(-serial.at(n), 1e-12));
}

TEST(NodalOrientationMap, UndefinedNodesAndMissingOrientationsRaise) {
  auto plate = kest::fixtures::make_plate();
  auto& g = plate.graph;
  const Vd lonely = kest::fixtures::add_node(g, 100, {3, 4, 5});
  const std::vector<std::size_t> elements(plate.elements.begin(), plate.elements.end());
  std::vector<std::size_t> nodes(plate.nodes.begin(), plate.nodes.end());
  const auto flat = oss::nodal_orientation_map(g, {plate.oriented_selection_set}, nodes, elements);
  for (const auto n : nodes) EXPECT_TRUE(flat.at(n).isApprox(Vector3(0, 0, 1), 1e-14));

  nodes.insert(nodes.begin() + 1, lonely);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { oss::nodal_orientation_map(g, {plate.oriented_selection_set}, nodes, elements); }),
            "Nodal orientation is not defined at [3, 4, 5].");
  try {
    oss::nodal_orientation_map(g, {}, nodes, elements);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Unable to find key in unordered_map.");
  }
}

TEST(ElementConnectivity, SharedEdgesAndManifoldJoints) {
  auto quads = kest::fixtures::two_quads();
  csm::mesh_utils::ElementConnectivityGraph connectivity;
  csm::mesh_utils::VertexMap local;
  const std::list<Vd> pair(quads.elements.begin(), quads.elements.end());
  csm::mesh_utils::collect_element_connectivity(quads.graph, pair, connectivity, local);
  ASSERT_EQ(num_edges(connectivity), 1u);
  const auto joint = *edges(connectivity).first;
  EXPECT_TRUE(connectivity[joint].manifold);
  const Vd q = quads.nodes[1], r = quads.nodes[2];
  EXPECT_EQ(connectivity[joint].nodes.size(), 1u);
  EXPECT_EQ(connectivity[joint].nodes.count({q, r}), 1u);
  EXPECT_EQ(local.at(quads.elements[0]), 0u);
  EXPECT_EQ(connectivity[1], quads.elements[1]);

  // Three shells on one mesh edge: every pair is joined, none manifold.
  auto t = kest::fixtures::t_junction();
  csm::mesh_utils::collect_element_connectivity(t.graph, t.elements, connectivity, local);
  EXPECT_EQ(num_vertices(connectivity), 3u);
  EXPECT_EQ(num_edges(connectivity), 3u);
  for (auto [it, end] = edges(connectivity); it != end; ++it) EXPECT_FALSE(connectivity[*it].manifold);

  csm::mesh_utils::MeshEdgeGraph mesh_edges;
  csm::mesh_utils::collect_element_edges(t.graph, t.elements, mesh_edges, local);
  EXPECT_EQ(num_vertices(mesh_edges), 8u);
  EXPECT_EQ(num_edges(mesh_edges), 10u);
  // The first mesh edge is the first shell's closing edge.
  const auto first = *edges(mesh_edges).first;
  EXPECT_EQ(mesh_edges[source(first, mesh_edges)], t.nodes[3]);
  EXPECT_EQ(mesh_edges[target(first, mesh_edges)], t.nodes[0]);
}

}  // namespace
