// A draping result is looked up by the draped element whose centre is
// nearest to the point asked.

#include <gtest/gtest.h>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/draping.hpp"

namespace {

using namespace tamrel::csm;
using Vector3 = orvo::linalg::Vector3;

/// Two unit squares side by side: element 7 over x in [0,1], element 3 over [1,2].
Draping two_squares() {
  Draping d("D");
  // The label order runs along y = 0 first and then along y = 1, so the two squares share nodes 2
  // and 5.
  Draping::node_map nodes{{1, Vector3(0, 0, 0)}, {2, Vector3(1, 0, 0)}, {3, Vector3(2, 0, 0)},
                          {4, Vector3(0, 1, 0)}, {5, Vector3(1, 1, 0)}, {6, Vector3(2, 1, 0)}};
  // Nodes are listed in ring order around each square, and the centres come out at (0.5, 0.5, 0)
  // and (1.5, 0.5, 0).
  Draping::element_map elements{{7, {1, 2, 5, 4}}, {3, {2, 3, 6, 5}}};
  // Element 3 gets a perpendicular unit pair turned away from the global axes (0.8² + 0.6² = 1),
  // so a lookup that lands on the wrong element shows up in the result.
  Draping::direction_map directions{{7, {Vector3(1, 0, 0), Vector3(0, 1, 0)}},
                                    {3, {Vector3(0.8, 0.6, 0), Vector3(-0.6, 0.8, 0)}}};
  Draping::value_map thickness{{7, 1.0}, {3, 1.25}};
  d.initialize(nodes, elements, directions, thickness, {{1, orvo::linalg::Vector2(0, 0)}}, {{1, {1, 2}}});
  return d;
}

TEST(Draping, NearestElementGivesDirectionsAndThickness) {
  const Draping d = two_squares();
  EXPECT_TRUE(d.has_draping_result());
  EXPECT_EQ(d.number_of_draping_elements(), 2u);
  // The point lies off the plane: its squared distance is 0.34 to the centre of element 7 and 1.94
  // to that of element 3.
  const auto left = d.local_draping_directions(Vector3(0.2, 0.9, 0.3), 3);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], Vector3(1, 0, 0));
  EXPECT_EQ(left[1], Vector3(0, 1, 0));
  // x = 5 is outside both squares, yet the nearest centre still answers.
  EXPECT_EQ(d.local_draping_directions(Vector3(5, 0.5, 0), 3)[0], Vector3(0.8, 0.6, 0));
  EXPECT_DOUBLE_EQ(d.local_rel_thickness(Vector3(1.6, 0.5, 0), 3), 1.25);
  // x = 1 is as near to both centres: the lower label (3) wins.
  EXPECT_DOUBLE_EQ(d.local_rel_thickness(Vector3(1.0, 0.5, 0), 3), 1.25);
  EXPECT_EQ(d.flatwrap_elements().at(1), std::make_pair(1u, 2u));
}

TEST(Draping, QueriesWithoutAResultAndBadResultsAreRefused) {
  Draping d("Empty");
  EXPECT_FALSE(d.has_draping_result());
  EXPECT_THROW(d.local_draping_directions(Vector3::Zero(), 3), orvo::runtime_error);
  EXPECT_THROW(d.local_rel_thickness(Vector3::Zero(), 3), orvo::runtime_error);
  Draping good = two_squares();
  // This object holds a result, so the throw comes from the last argument: 2 is refused where 3 is
  // accepted.
  EXPECT_THROW(good.local_rel_thickness(Vector3::Zero(), 2), orvo::runtime_error);
  EXPECT_THROW(good.initialize({}, {{1, {9}}}, {{1, {Vector3::UnitX(), Vector3::UnitY()}}}, {}, {}, {}),
               orvo::runtime_error);
  EXPECT_EQ(good.number_of_draping_elements(), 2u) << "a refused result keeps the previous one";
}

}  // namespace
