// The solution's result members that the post-processing reads and writes.

#include <gtest/gtest.h>

#include "tamrel/csm/solution.hpp"

namespace {

using tamrel::csm::Solution;

TEST(SolutionResults, TemperaturesForcesAndDamage) {
  Solution s;
  EXPECT_FALSE(s.has_element_forces());
  s.element_forces = {{1.0, 2.0}};
  EXPECT_TRUE(s.has_element_forces());

  s.element_temperatures = {{{20.0}}, {}};
  EXPECT_EQ(s.temperatures_of(0), (std::vector<std::vector<double>>{{20.0}}));
  EXPECT_TRUE(s.temperatures_of(1).empty());
  EXPECT_TRUE(s.temperatures_of(7).empty());  // an index beyond the table has none

  s.size_pdmg(3, 2, 5);
  ASSERT_EQ(s.pdmg.size(), 4u);
  ASSERT_EQ(s.pdmg[3].size(), 2u);
  EXPECT_EQ(s.pdmg[3][1].size(), 5u);
  EXPECT_EQ(s.pdmg[3][1][4], orvo::linalg::Vector8::Zero());
  EXPECT_TRUE(s.pdmg[0].empty());
  s.size_pdmg(1, 1, 1);
  EXPECT_EQ(s.pdmg.size(), 4u);  // sizing one entry keeps the others
  EXPECT_EQ(s.pdmg[3].size(), 2u);
}

}  // namespace
