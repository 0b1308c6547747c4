// Component positions inside result vectors.

#include <gtest/gtest.h>

#include <string>

#include "tamrel/src/csm/component_index.hpp"

namespace {

using tamrel::csm::detail::component_index;

TEST(ComponentIndex, NamesToPositions) {
  struct Case {
    std::string quantity, component;
    int index;
  };
  const Case cases[] = {
      {"strain", "e1", 0},       {"strain", "e13", 5},           {"strain", "e12", 3},
      {"strain", "eIII", 2},     {"stress", "s23", 4},           {"stress", "sIII", 2},
      {"stress", "sII", 1},      {"deformation", "rotz", 5},     {"deformation", "y", 1},
      {"progressive_damage", "sedv", 7},                         {"progressive_damage", "s", 5},
      // Anything else is 0: the other tensor's names, another case, other
      // quantities and components the query resolves by itself.
      {"strain", "s1", 0},       {"stress", "e12", 0},           {"strain", "E12", 0},
      {"Strain", "e12", 0},      {"temperature", "e12", 0},      {"failure_criteria", "irf", 0},
      {"strain", "von_mises", 0}, {"strain", "all", 0},          {"deformation", "usum", 0},
      {"progressive_damage", "SEDV", 0},                         {"", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(component_index(c.quantity, c.component), c.index) << c.quantity << " " << c.component;
}

}  // namespace
