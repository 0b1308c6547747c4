// The indexed renumbering of the sequence step against the plain one that
// scans the graph for every shift: equal numbers and flags on random stacks
// with shared and missing numbers.

#include <gtest/gtest.h>

#include "tests/fixtures/sequence_stacks.hpp"
#include "tests/propagation/propagation_test_support.hpp"

namespace {

using namespace kest::propagation_test;

// Both stacks come from the same options and seed. One goes through renumber in a single call, the
// other through one scan call per entity.
TEST(Renumbering, IndexedShiftsMatchThePlainScan) {
  struct Row {
    std::size_t entities, shared, unnumbered;
  };
  // Row{1, 0, 1} is a lone entity without a number, Row{40, 0, 0} a stack with no shared or
  // missing ones. With 20 seeds per row, 100 pairs of stacks are compared.
  for (const Row r : {Row{1, 0, 1}, Row{6, 2, 1}, Row{25, 8, 3}, Row{60, 30, 5}, Row{40, 0, 0}})
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(std::to_string(r.entities) + " entities, seed " + std::to_string(seed));
      fx::SequenceStackOptions o;
      o.entities = r.entities;
      o.shared = r.shared;
      o.unnumbered = r.unnumbered;
      o.seed = seed;
      fx::SequenceStack indexed = fx::make_sequence_stack(o);
      fx::SequenceStack plain = fx::make_sequence_stack(o);
      // If the twins differed from the start, the comparison afterwards would prove nothing, so
      // the test stops here.
      ASSERT_EQ(fx::numbers_and_flags(indexed.graph, indexed.entities),
                fx::numbers_and_flags(plain.graph, plain.entities));
      csm::sequence_entity::detail::renumber(indexed.graph, indexed.entities);
      // Each entity is set to the number it holds at that moment, read after the shifts of the
      // earlier calls.
      for (const auto vd : plain.entities)
        fx::set_ply_nr_by_scan(plain.graph, vd, plain.graph[vd].get_raw<csm::SequenceEntity>()->ply_nr());
      const auto result = fx::numbers_and_flags(indexed.graph, indexed.entities);
      EXPECT_EQ(result, fx::numbers_and_flags(plain.graph, plain.entities));
      // Afterwards every number is held once.
      std::set<std::uint32_t> distinct;
      for (const auto& [nr, flag] : result) distinct.insert(nr);
      EXPECT_EQ(distinct.size(), result.size());
    }
}

TEST(Renumbering, SingleCallsWithAnyNumberMatchThePlainScan) {
  fx::SequenceStackOptions o;
  o.entities = 30;
  o.shared = 6;
  o.unnumbered = 2;
  fx::SequenceStack indexed = fx::make_sequence_stack(o);
  fx::SequenceStack plain = fx::make_sequence_stack(o);
  // The calls act on the same two stacks in turn, so each starts from the result of those before.
  // They include 0, 40 with 30 entities, and entity 5 set twice.
  const std::vector<std::pair<std::size_t, std::uint32_t>> calls = {{3, 0}, {7, 2}, {0, 2}, {29, 1}, {12, 40}, {5, 0}, {5, 5}};
  for (const auto& [i, nr] : calls) {
    SCOPED_TRACE(std::to_string(i) + " -> " + std::to_string(nr));
    csm::sequence_entity::set_ply_nr(indexed.graph, indexed.entities[i], nr);
    fx::set_ply_nr_by_scan(plain.graph, plain.entities[i], nr);
    EXPECT_EQ(fx::numbers_and_flags(indexed.graph, indexed.entities), fx::numbers_and_flags(plain.graph, plain.entities));
  }
}

}  // namespace
