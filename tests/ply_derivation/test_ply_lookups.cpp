// What the modeling-ply update looks up per element: the element order of an
// up-to-date ply without selection rules, and the flat tables of orientation
// flags and local reference angles, each against the hash containers whose
// order and contents it must reproduce. Also the blocks its element-ply
// properties are made in.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tamrel/src/csm/element_value_map.hpp"
#include "tamrel/src/csm/hash_set_order.hpp"
#include "tamrel/src/csm/shared_blocks.hpp"
#include "tests/ply_derivation/ply_test_support.hpp"
#include "tests/support/thrown_text.hpp"

using namespace kest::ply_test;
using E = csm::entity_base;
using csm::edge_base;

namespace {

struct PlateRow {
  const char* what;
  std::size_t nx, ny;
  E::id_type shell_type;
  bool two_patches;
  bool second_set;  ///< a second set over elements 0 and 1, linked to the ply too
};

const PlateRow plate_rows[] = {
    {"one shell", 1, 1, E::LAYERED_SHELL4N, false, false},
    {"strip", 9, 1, E::LAYERED_SHELL4N, false, false},
    {"triangles", 13, 11, E::LAYERED_SHELL3N, false, false},
    {"two patches", 23, 17, E::LAYERED_SHELL4N, true, false},
    {"overlapping sets", 31, 29, E::LAYERED_SHELL4N, false, true},
    {"large", 90, 70, E::LAYERED_SHELL4N, false, false},
};

Plate plate_of(const PlateRow& row) {
  PlateOptions o;
  o.nx = row.nx;
  o.ny = row.ny;
  o.shell_type = row.shell_type;
  o.two_patches = row.two_patches;
  if (row.second_set) {
    o.second_set = true;
    o.second_set_elements = {0, 1};
    o.plies[0].sets = 3;
  }
  return fixtures::make_plate(o);
}

/// Every layered element of the ply's sets in edge order, repeats kept.
std::vector<Vd> edge_order(const ModelGraph& g, Vd m) {
  std::vector<Vd> out;
  for (auto [it, end] = out_edges(m, g); it != end; ++it) {
    const Vd oss = target(*it, g);
    if (g[oss].type() != E::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = out_edges(oss, g); e != e_end; ++e)
      if (csm::LayeredElement::is(g[target(*e, g)].type())) out.push_back(target(*e, g));
  }
  return out;
}

/// The elements as the plain hash set gives them: inserted one by one in
/// edge order (a range construction sizes the table first, which orders
/// differently), then read in the set's order.
std::vector<Vd> plain_set_order(const ModelGraph& g, Vd m) {
  boost::unordered_set<std::size_t> set;
  for (const Vd el : edge_order(g, m)) set.insert(el);
  return std::vector<Vd>(set.begin(), set.end());
}

/// Distinct angles and mixed digits on the set-element links, so that a
/// value stored under the wrong element or taken from the wrong set shows.
void distinct_link_values(Plate& p) {
  auto& g = p.graph;
  for (const Vd set : {p.oriented_selection_set, p.second_set}) {
    if (set == csm::null_vertex) continue;
    for (auto [it, end] = out_edges(set, g); it != end; ++it) {
      if (g[*it].type() != edge_base::OSS_ELEMENT) continue;
      const Vd el = target(*it, g);
      g[*it].get_raw<csm::ElemWiseOssInformation>()->local_element_ref_angle(0.5 * static_cast<double>(el) +
                                                                             static_cast<double>(set));
      if ((el + set) % 3 == 0) g[*it].state_word = 20;
    }
  }
}

}  // namespace

TEST(PlyElementOrder, AnUpToDatePlyWithoutRulesListsItsElementsInThePlainHashSetsOrder) {
  for (const auto& row : plate_rows) {
    SCOPED_TRACE(row.what);
    Plate p = plate_of(row);
    auto& g = p.graph;
    const Vd m = p.modeling_plies[0];
    mp(g, m).modeling_ply_uptodate(true);
    const auto expected = plain_set_order(g, m);
    ASSERT_EQ(expected.size(), p.elements.size());
    // Past a few dozen elements the set's order is not the edge order, so
    // a row this size tells the two apart.
    if (p.elements.size() > 50) EXPECT_NE(expected, edge_order(g, m));
    std::vector<Vd> listed;
    csm::sequence_entity::elements(g, m, listed);
    EXPECT_EQ(listed, expected);
  }
}

TEST(HashSetOrder, ListsKeysInTheOrderTheHashSetIteratesThem) {
  // Key sequences that reach the container's corners: runs (no two keys in
  // a bucket), strides and multiples of its bucket counts (long runs in one
  // bucket, moved around at each growth), scattered keys with repeats, runs
  // wrapping past the bound, and sizes that stop just before and after a
  // growth.
  struct Row {
    const char* what;
    std::size_t count, bound;
    std::uint64_t (*key)(std::size_t i, std::mt19937_64& random, std::size_t bound);
  };
  const Row rows[] = {
      {"empty", 0, 10, [](std::size_t, std::mt19937_64&, std::size_t) -> std::uint64_t { return 0; }},
      {"one key", 1, 10, [](std::size_t, std::mt19937_64&, std::size_t) -> std::uint64_t { return 9; }},
      {"one key again and again", 50, 10, [](std::size_t, std::mt19937_64&, std::size_t) -> std::uint64_t { return 3; }},
      {"run", 250000, 600000,
       [](std::size_t i, std::mt19937_64&, std::size_t) -> std::uint64_t { return 350000 + i; }},
      {"run wrapping past the bound", 120000, 130000,
       [](std::size_t i, std::mt19937_64&, std::size_t b) -> std::uint64_t { return (90000 + i) % b; }},
      {"descending run", 70000, 70000,
       [](std::size_t i, std::mt19937_64&, std::size_t) -> std::uint64_t { return 69999 - i; }},
      {"multiples of a bucket count", 5000, 5000 * 6151,
       [](std::size_t i, std::mt19937_64&, std::size_t) -> std::uint64_t { return 6151 * i + 5; }},
      {"stride", 60000, 60000 * 389,
       [](std::size_t i, std::mt19937_64&, std::size_t) -> std::uint64_t { return 389 * i; }},
      {"scattered with repeats", 200000, 150000,
       [](std::size_t, std::mt19937_64& r, std::size_t b) -> std::uint64_t { return r() % b; }},
      {"runs broken by scattered keys", 100000, 400000,
       [](std::size_t i, std::mt19937_64& r, std::size_t b) -> std::uint64_t { return i % 7 == 0 ? r() % b : 2 * i; }},
      {"up to a growth (12,290 keys grow the table)", 12289, 20000,
       [](std::size_t i, std::mt19937_64&, std::size_t) -> std::uint64_t { return i; }},
      {"one past a growth", 12290, 20000,
       [](std::size_t i, std::mt19937_64&, std::size_t) -> std::uint64_t { return i; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::mt19937_64 random(17);
    boost::unordered_set<std::size_t> set;
    csm::HashSetOrder order(row.bound);
    // The form sized by its keys: membership looked up along the buckets.
    csm::HashSetOrder hashed(row.bound, 0);
    ASSERT_FALSE(hashed.by_key());
    // Room asked for every key up front must not change the buckets' growth.
    csm::HashSetOrder reserved(row.bound);
    reserved.reserve(row.count);
    std::vector<std::uint64_t> first_seen;
    for (std::size_t i = 0; i < row.count; ++i) {
      const std::uint64_t key = row.key(i, random, row.bound);
      if (set.insert(key).second) first_seen.push_back(key);
      order.insert(key);
      hashed.insert(key);
      reserved.insert(key);
    }
    std::vector<std::uint64_t> listed, listed_hashed, listed_reserved;
    order.for_each([&](std::uint64_t key) { listed.push_back(key); });
    hashed.for_each([&](std::uint64_t key) { listed_hashed.push_back(key); });
    reserved.for_each([&](std::uint64_t key) { listed_reserved.push_back(key); });
    EXPECT_EQ(order.size(), set.size());
    EXPECT_EQ(listed, std::vector<std::uint64_t>(set.begin(), set.end()));
    EXPECT_EQ(listed_hashed, listed);
    EXPECT_EQ(listed_reserved, listed);
    // Every key of the bound is found in both forms exactly where the set
    // has it, at its place in insertion order.
    std::uint64_t wrong = row.bound;  // the first key answered wrongly
    for (std::uint64_t key = 0; key < row.bound && key < 700000 && wrong == row.bound; ++key) {
      const bool in = set.count(key) != 0;
      const std::uint32_t at = order.index_of(key);
      if (order.contains(key) != in || hashed.contains(key) != in || hashed.index_of(key) != at ||
          (in ? at >= first_seen.size() || first_seen[at] != key : at != csm::HashSetOrder::npos))
        wrong = key;
    }
    EXPECT_EQ(wrong, row.bound);
    for (auto it = hashed.begin(); it != hashed.end(); ++it) ASSERT_EQ(first_seen[it.index()], *it);
  }
}

// One set reused across fills (cleared in between, so it keeps its
// buckets), each fill inserted as a range into a second set, and a map
// filled by its index operator with every key. A fill whose keys are all in
// the second set already may be told to the replay by its size alone.
TEST(HashSetOrder, FollowsAClearedSetRangeInsertsAndAMapFilledByIndex) {
  struct Fill {
    std::size_t count, span;
    bool by_size;  ///< keys taken from those inserted before
  };
  struct Row {
    const char* what;
    std::vector<Fill> fills;
  };
  const Row rows[] = {
      {"a small fill after a large one", {{30000, 40000, false}, {300, 40000, false}}},
      {"growing fills with repeats", {{100, 1000, false}, {5000, 20000, false}, {60000, 90000, false}}},
      {"a fill told by its size that grows the buckets", {{20000, 30000, false}, {35000, 0, true}, {50000, 90000, false}}},
      {"a fill told by its size that does not", {{20000, 30000, false}, {100, 0, true}, {25000, 60000, false}}},
      {"an empty fill first", {{0, 0, true}, {7000, 9000, false}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::mt19937_64 random(5);
    const std::size_t bound = 100000;
    boost::unordered_set<std::size_t> reused, all;
    boost::unordered_map<std::uint64_t, int> map;
    csm::HashSetOrder reused_order(bound), all_order(bound), map_order(bound);
    std::vector<std::uint64_t> inserted;  // distinct
    const auto listed = [](const csm::HashSetOrder& order) {
      std::vector<std::uint64_t> keys;
      order.for_each([&](std::uint64_t key) { keys.push_back(key); });
      return keys;
    };
    for (const Fill& fill : row.fills) {
      std::vector<std::uint64_t> keys;
      for (std::size_t i = 0; i < fill.count; ++i)
        keys.push_back(fill.by_size ? inserted[i % inserted.size()] : random() % fill.span);
      reused.clear();
      reused_order.clear();
      for (const auto key : keys) reused.insert(key);
      all.insert(reused.begin(), reused.end());
      for (const auto key : keys) {
        map[key] = 4;
        map_order.insert(key);
      }
      if (fill.by_size) {
        reused_order.grow_as_if_filled(std::min(fill.count, inserted.size()));
        continue;
      }
      for (const auto key : keys) reused_order.insert(key);
      EXPECT_EQ(listed(reused_order), std::vector<std::uint64_t>(reused.begin(), reused.end()));
      std::size_t left = reused_order.size();
      reused_order.for_each([&](std::uint64_t key) { all_order.insert(key, left--); });
      inserted.assign(all.begin(), all.end());
    }
    EXPECT_EQ(listed(all_order), std::vector<std::uint64_t>(all.begin(), all.end()));
    std::vector<std::uint64_t> map_keys;
    for (const auto& entry : map) map_keys.push_back(entry.first);
    EXPECT_EQ(listed(map_order), map_keys);
  }
}

TEST(PlyThicknessLookups, FlatTablesHoldWhatTheHashMapsHold) {
  for (const auto& row : plate_rows) {
    SCOPED_TRACE(row.what);
    Plate p = plate_of(row);
    auto& g = p.graph;
    const Vd m = p.modeling_plies[0];
    distinct_link_values(p);
    const auto flags = csm::modeling_ply::bool_orientation_map(g, m);
    const auto angles = csm::oriented_selection_set::local_element_ref_angle_map(g, m);
    csm::ElementValueMap<bool> flat_flags;
    csm::ElementValueMap<double> flat_angles;
    flat_angles[p.elements[0]] = -1.0;  // cleared first
    csm::modeling_ply::orientation_flags(g, m, flat_flags);
    csm::oriented_selection_set::local_element_ref_angles(g, m, flat_angles);
    ASSERT_EQ(flat_flags.size(), flags.size());
    ASSERT_EQ(flat_angles.size(), angles.size());
    for (const auto& [el, flag] : flags) EXPECT_EQ(flat_flags.at(el), flag) << el;
    for (const auto& [el, angle] : angles) EXPECT_EQ(flat_angles.at(el), angle) << el;
    EXPECT_THROW(flat_flags.at(p.oriented_selection_set), std::out_of_range);

    if (row.second_set) continue;  // the update refuses overlapping sets
    const auto data = csm::modeling_ply::thickness_data(g, m);
    ASSERT_EQ(data.orientation_flags.size(), flags.size());
    for (const auto& [el, flag] : flags) EXPECT_EQ(data.orientation_flags.at(el), flag) << el;
    for (const auto& [el, angle] : angles) EXPECT_EQ(data.local_ref_angles.at(el), angle) << el;
  }
}

TEST(PlyThicknessLookups, ThicknessDataHoldsWhatTheSeparateLookUpsGive) {
  // Up to date (elements in the hash set's order) or not (every shell as
  // met); linked as usual, or also by an edge of another type to its set,
  // which the orientation flags do not follow while the element and angle
  // look-ups do. Overlapping sets are refused with the update's error.
  for (const auto& row : plate_rows)
    for (const bool uptodate : {true, false})
      for (const bool extra_link : {false, true}) {
        SCOPED_TRACE(std::string(row.what) + (uptodate ? ", up to date" : ", not up to date") +
                     (extra_link ? ", extra link" : ""));
        Plate p = plate_of(row);
        auto& g = p.graph;
        const Vd m = p.modeling_plies[0];
        distinct_link_values(p);
        if (extra_link)
          orvo::graph::add_edge(g, m, p.oriented_selection_set, edge_base::MODELING_PLY_CORE_GEOMETRY, false, false);
        mp(g, m).modeling_ply_uptodate(uptodate);

        if (row.second_set) {
          const std::string text = kest::test_support::thrown_text<std::exception>(
              [&] { csm::modeling_ply::thickness_data(g, m); }, "(nothing thrown)");
          EXPECT_NE(text.find("Oriented element-sets linked to the modeling-ply"), std::string::npos) << text;
          EXPECT_NE(text.find("are overlapping!"), std::string::npos) << text;
          continue;
        }
        std::vector<Vd> elements;
        csm::sequence_entity::elements(g, m, elements);
        const auto flags = csm::modeling_ply::bool_orientation_map(g, m);
        const auto angles = csm::oriented_selection_set::local_element_ref_angle_map(g, m);
        const auto data = csm::modeling_ply::thickness_data(g, m);
        EXPECT_EQ(data.element_vec_, elements);
        ASSERT_EQ(data.orientation_flags.size(), flags.size());
        ASSERT_EQ(data.local_ref_angles.size(), angles.size());
        for (const auto& [el, flag] : flags) EXPECT_EQ(data.orientation_flags.at(el), flag) << el;
        for (const auto& [el, angle] : angles) EXPECT_EQ(data.local_ref_angles.at(el), angle) << el;
        EXPECT_THROW(data.orientation_flags.at(m), std::out_of_range);
        EXPECT_THROW(data.local_ref_angles.at(p.oriented_selection_set), std::out_of_range);
      }
}

TEST(ElementValueMap, BehavesAsAMapForLookUps) {
  // Keys in runs, scattered, colliding in the low bits, and zero; enough of
  // them to grow the table several times; some written twice.
  std::vector<std::uint64_t> keys = {0, 1, 2, 3, 1u << 20, 3u << 20, 5u << 20, 7u << 20};
  for (std::uint64_t k = 0; k < 3000; ++k) keys.push_back(1000 + 7 * k);
  for (std::uint64_t k = 0; k < 500; ++k) keys.push_back(1000 + 14 * k);
  keys.push_back(std::numeric_limits<std::uint64_t>::max() - 1);

  // All keys hashed; the keys below a bound inside the runs held by key and
  // the rest hashed; the runs held by key and only the far keys hashed.
  for (const std::size_t bound : {std::size_t{0}, std::size_t{12000}, std::size_t{22000}}) {
    SCOPED_TRACE(bound);
    csm::ElementValueMap<double> flat;
    if (bound != 0) flat.cover(bound);
    std::map<std::uint64_t, double> expected;
    double value = 0.25;
    for (const auto k : keys) {
      flat[k] = value;
      expected[k] = value;
      value += 1.0;
    }
    EXPECT_EQ(flat.size(), expected.size());
    for (const auto& [k, v] : expected) {
      EXPECT_EQ(flat.at(k), v) << k;
      EXPECT_EQ(flat.count(k), 1u) << k;
      EXPECT_EQ(flat.get(k), &flat.at(k)) << k;  // the one look-up finds the same value
    }
    for (const std::uint64_t absent : {std::uint64_t{4}, std::uint64_t{1001}, std::uint64_t{9u << 20}}) {
      EXPECT_EQ(flat.count(absent), 0u) << absent;
      EXPECT_THROW(flat.at(absent), std::out_of_range) << absent;
      EXPECT_EQ(flat.get(absent), nullptr) << absent;
    }
    EXPECT_EQ(flat.get(std::numeric_limits<std::uint64_t>::max()), nullptr);
    EXPECT_EQ(flat[12345], 0.0);  // a new key reads value-initialised
    EXPECT_EQ(flat[4], 0.0);
    EXPECT_EQ(flat.size(), expected.size() + 2);
    EXPECT_THROW(flat[std::numeric_limits<std::uint64_t>::max()], std::invalid_argument);
    EXPECT_EQ(flat.count(std::numeric_limits<std::uint64_t>::max()), 0u);
    EXPECT_THROW(flat.cover(100), std::logic_error);  // not on a filled map

    flat.clear();
    EXPECT_TRUE(flat.empty());
    EXPECT_THROW(flat.at(0), std::out_of_range);
    flat.reserve(10);
    flat[0] = 2.0;
    EXPECT_EQ(flat.at(0), 2.0);
    EXPECT_EQ(flat.size(), 1u);
  }

  // A table of flags by key is one of bytes: references stay valid.
  csm::ElementValueMap<bool> flags;
  flags.cover(100);
  bool& first = flags[3];
  first = true;
  flags[4] = false;
  EXPECT_TRUE(flags.at(3));
  EXPECT_FALSE(flags.at(4));
  EXPECT_THROW(flags.at(5), std::out_of_range);
}

TEST(ElementValueMap, TableByKeyShowsNoValueLeftInItsMemory) {
  // The table by key is not filled when made: memory that held another
  // table's values (freed and taken again, or the same map cleared) must
  // still read as absent, and a key's first value as value-initialised.
  constexpr std::size_t bound = 5000;
  const auto check = [&]<typename T>(T junk) {
    SCOPED_TRACE(sizeof(T));
    {
      csm::ElementValueMap<T> earlier;
      earlier.cover(bound);
      for (std::uint64_t k = 0; k < bound; ++k) earlier[k] = junk;
    }
    csm::ElementValueMap<T> later;
    later.cover(bound);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      for (const std::uint64_t k : {std::uint64_t{0}, std::uint64_t{63}, std::uint64_t{64}, std::uint64_t{bound - 1}}) {
        EXPECT_EQ(later.count(k), 0u) << k;
        EXPECT_THROW(later.at(k), std::out_of_range) << k;
      }
      EXPECT_EQ(later[7], T{});
      EXPECT_EQ(later.at(7), T{});
      EXPECT_EQ(later.size(), 1u);
      // Filled, cleared and covered again: the same map reads as new.
      for (std::uint64_t k = 0; k < bound; ++k) later[k] = junk;
      later.clear();
      later.cover(bound);
    }
  };
  check(2.5);
  check(true);
  check(std::int8_t{-3});
}

namespace {

/// Counts its live instances; the constructor raises when asked to.
struct Tracked {
  static inline int live = 0;
  static inline int destroyed = 0;
  explicit Tracked(int v, bool raise = false) : value(v) {
    if (raise) throw std::runtime_error("refused");
    ++live;
  }
  Tracked(const Tracked&) = delete;
  ~Tracked() {
    --live;
    ++destroyed;
  }
  int value;
};

}  // namespace

TEST(SharedBlocks, EachObjectLivesUntilItsBlockIsDroppedAndIsDestroyedOnce) {
  Tracked::live = Tracked::destroyed = 0;
  constexpr std::size_t n = 4;
  std::vector<boost::shared_ptr<Tracked>> made;
  boost::shared_ptr<Tracked> kept;
  {
    csm::SharedBlocks<Tracked, n> blocks;
    // Three blocks, the last one partly filled; a raising constructor in
    // the second leaves no object behind and takes no place.
    for (int i = 0; i < 10; ++i) {
      if (i == 5) EXPECT_THROW(blocks.make(-1, true), std::runtime_error);
      made.push_back(blocks.make(i));
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(made[i]->value, i);
    // Objects of one block lie side by side; the next block starts anew.
    // (Built with a sanitizer, each object is an allocation of its own.)
    if (orvo::graph::ObjectSlabs::carves) {
      EXPECT_EQ(made[1].get(), made[0].get() + 1);
      EXPECT_EQ(made[3].get(), made[0].get() + 3);
      EXPECT_NE(made[4].get(), made[3].get() + 1);
    }
    kept = made[6];  // the second block: objects 4 to 7
  }
  EXPECT_EQ(Tracked::live, 10);
  EXPECT_EQ(Tracked::destroyed, 0);
  made.clear();
  // Only the kept object's block is left, whole: nothing of it goes early.
  const int left = orvo::graph::ObjectSlabs::carves ? 4 : 1;
  EXPECT_EQ(Tracked::live, left);
  EXPECT_EQ(Tracked::destroyed, 10 - left);
  EXPECT_EQ(kept->value, 6);
  kept.reset();
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(Tracked::destroyed, 10);
}
