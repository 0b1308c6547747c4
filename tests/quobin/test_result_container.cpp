/*
 * Pins down the storage rules of ResultContainer: labels, one flat value array and offsets that
 * split it into entries. Entry i covers the values from offsets[i] up to, not including, offsets[i
 * + 1], so there is one more offset than labels. The tests build containers through append or
 * assign and compare these arrays directly.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "quobin/result_container.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using quobin::ResultContainer;
using V = std::vector<double>;

TEST(ResultContainer, NewHoldsOffsetZeroOnly) {
  const ResultContainer c;
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.offsets(), std::vector<std::size_t>{0});
}

TEST(ResultContainer, AppendKeepsEntriesApartAndValuesAreCopies) {
  ResultContainer c;
  c.append(7, V{1.0, 2.0});
  c.append(3, V{});
  c.append(9, V{5.0});
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c.labels(), (std::vector<std::uint32_t>{7, 3, 9}));
  // Lengths 2, 0 and 1 add up to 0, 2, 2, 3; the repeated 2 is the empty entry. Labels stay in
  // append order, unsorted.
  EXPECT_EQ(c.offsets(), (std::vector<std::size_t>{0, 2, 2, 3}));
  EXPECT_EQ(c.values(0), (V{1.0, 2.0}));
  EXPECT_TRUE(c.values(1).empty());
  V copy = c.values(2);
  copy[0] = -1.0;
  EXPECT_EQ(c.entry(2)[0], 5.0);
}

TEST(ResultContainer, OutOfRangeNamesIndexAndSize) {
  ResultContainer c;
  c.append(1, V{1.0});
  const std::string text =
      kest::test_support::thrown_text<std::out_of_range>([&] { (void)c.values(4); });
  EXPECT_NE(text.find("4"), std::string::npos) << text;
  EXPECT_NE(text.find("size 1"), std::string::npos) << text;
  // Index 1 equals the size, the first index out of range.
  EXPECT_THROW((void)c.entry(1), std::out_of_range);
}

TEST(ResultContainer, ClearReleasesStorage) {
  ResultContainer c;
  for (std::uint32_t i = 0; i < 100; ++i) c.append(i, V(6, 1.0));
  c.clear();
  EXPECT_EQ(c.size(), 0u);
  // Clearing a std::vector alone would keep its capacity, so this requires the memory to be given
  // up.
  EXPECT_EQ(c.values().capacity(), 0u);
  EXPECT_EQ(c.labels().capacity(), 0u);
  EXPECT_EQ(c.offsets(), std::vector<std::size_t>{0});
}

TEST(ResultContainer, AssignRefusesInconsistentOffsets) {
  struct Row {
    std::vector<std::size_t> offsets;
    bool ok;
  };
  // Two labels and three values need three offsets that start at 0, never decrease and end at 3.
  // The refused rows are too short, start at 1, fall from 2 to 1, and end at 2.
  for (const Row& r : {Row{{0, 1, 3}, true}, Row{{0, 1}, false}, Row{{1, 2, 3}, false},
                       Row{{0, 2, 1}, false}, Row{{0, 1, 2}, false}}) {
    ResultContainer c;
    c.append(5, V{9.0});
    if (r.ok) {
      c.assign({1, 2}, r.offsets, V{1, 2, 3});
      EXPECT_EQ(c.values(1), (V{2, 3}));
    } else {
      EXPECT_THROW(c.assign({1, 2}, r.offsets, V{1, 2, 3}), std::invalid_argument);
      // A refused assign leaves the earlier entry in place.
      EXPECT_EQ(c.labels(), std::vector<std::uint32_t>{5});
    }
  }
}

}  // namespace
