/*
 * Checks small platform helpers by their results: choosing an unused name, drawing unique numbers
 * from several threads, making a path relative to a base, and a map whose copies share one growing
 * array. The table tests use SCOPED_TRACE to name the failing row. The UidGenerator tests share
 * one instance, so they compare drawn numbers with each other rather than with a fixed sequence.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "orvo/relative_path.hpp"
#include "orvo/uid_generator.hpp"
#include "orvo/unique_name.hpp"
#include "orvo/vector_property_map.hpp"

namespace {

TEST(UniqueName, Table) {
  struct Row {
    std::string requested;
    std::vector<std::string> ids;
    std::string expected;
  };
  // A trailing dot and number is counted up until the name is free: with Ply.9 and Ply.10 taken,
  // Ply.9 becomes Ply.11. A bare trailing dot is no number, so "v1." gets a whole new suffix and
  // becomes "v1..1".
  const Row rows[] = {
      {"Draping", {}, "Draping"},
      {"Draping", {"Other"}, "Draping"},
      {"Draping", {"Draping"}, "Draping.1"},
      {"Draping", {"Draping", "Draping.1"}, "Draping.2"},
      {"Draping.1", {"Draping.1"}, "Draping.2"},
      {"Draping.1", {"Draping.1", "Draping.2"}, "Draping.3"},
      {"Ply.9", {"Ply.9", "Ply.10"}, "Ply.11"},
      {"a.b", {"a.b"}, "a.b.1"},
      {"v1.", {"v1."}, "v1..1"},
      {"", {""}, ".1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.requested);
    EXPECT_EQ(orvo::get_unique_name(r.requested, r.ids), r.expected);
  }
}

TEST(UidGenerator, UniqueAcrossThreads) {
  // Sized before the threads start and indexed by thread, so each thread appends to its own vector
  // without a lock.
  std::vector<std::vector<std::uint64_t>> drawn(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < 10000; ++i) {
        const auto uid = orvo::UidGenerator::instance().generate();
        drawn[t].push_back(uid);
        // Frees every third number while other threads still draw; a reused one would leave the
        // set short of 8 * 10000 = 80000.
        if (i % 3 == 0) orvo::UidGenerator::instance().free(uid);
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  for (const auto& v : drawn) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 80000u);
  EXPECT_EQ(all.count(0), 0u);
}

TEST(UidGenerator, FreedNumberIsNotHandedOutAgain) {
  auto& gen = orvo::UidGenerator::instance();
  const auto a = gen.generate();
  gen.free(a);
  EXPECT_NE(gen.generate(), a);
}

}  // namespace

TEST(AsRelativeTo, LexicalWhenBothAbsoluteWithOneRoot) {
  struct Row {
    const char* path;
    const char* base;
    const char* expected;
    bool relative;
  };
  const Row rows[] = {
      {"/data/model/cad/a.step", "/data/model", "cad/a.step", true},
      {"/data/model/cad/a.step", "/data/model/", "cad/a.step", true},
      {"/data/model/./cad/../a.step", "/data/model", "a.step", true},
      {"/data/other/a.step", "/data/model", "../other/a.step", true},
      {"/data/model", "/data/model", ".", true},
      {"cad/a.step", "/data/model", "cad/a.step", false},
      {"/data/model/a.step", "relative/base", "/data/model/a.step", false},
      {"", "/data/model", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " | " + row.base);
    // A placeholder that must be overwritten even when the call returns false.
    boost::filesystem::path result("unset");
    EXPECT_EQ(orvo::as_relative_to(row.path, row.base, result), row.relative);
    EXPECT_EQ(result, boost::filesystem::path(row.expected));
  }
}

TEST(VectorPropertyMap, ReadsGrowTheSharedArrayWithTheFillValue) {
  const orvo::vector_property_map<double> map(-1.0);
  const orvo::vector_property_map<double> copy = map;
  EXPECT_EQ(map[3], -1.0);
  EXPECT_EQ(copy.size(), 4u);
  copy[1] = 2.5;
  EXPECT_EQ(map[1], 2.5);
  EXPECT_EQ(map.size(), 4u);
}

TEST(VectorPropertyMap, KeysFromTwoToTheThirtySecondAreRefusedUnchanged) {
  const orvo::vector_property_map<double> map;
  map[0] = 1.0;
  // Cut to 32 bits, the first two keys would become 0 and 2 and pass as valid; for the third, key
  // + 1 wraps to 0.
  for (const std::uint64_t key : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 2, ~std::uint64_t{0}}) {
    SCOPED_TRACE(key);
    try {
      map[key];
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "property map key " + std::to_string(key) + " is out of range");
    }
  }
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map[2], 0.0);
  EXPECT_EQ(map.size(), 3u);
}
