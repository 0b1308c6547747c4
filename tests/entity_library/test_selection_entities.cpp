/*
 * Checks that a rosette refuses direction pairs that span no plane, and that changing a rosette,
 * surface or label set raises its changed flag. The rosette's setters take any vector; a bad pair
 * is reported only when direction_check is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/rosette.hpp"

namespace {

using namespace tamrel::csm;
using Vector3 = orvo::linalg::Vector3;

TEST(RosetteDirectionCheck, RefusesZeroAndParallelDirections) {
  struct Case {
    Vector3 dir1, dir2;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{1, 0, 0}, {0, 1, 0}, ""},
      {{2, 0, 0}, {1, 1e-6, 0}, ""},  // nearly parallel but well above the tolerance
      {{0, 0, 0}, {0, 1, 0}, "Rosette Edge: the directions [0, 0, 0] and [0, 1, 0] must not be zero."},
      {{1, 0, 0}, {0, 0, 0}, "Rosette Edge: the directions [1, 0, 0] and [0, 0, 0] must not be zero."},
      {{1, 2, 3}, {-2, -4, -6}, "Rosette Edge: the directions [1, 2, 3] and [-2, -4, -6] must not be parallel."},
      {{1, 0, 0}, {1, 1e-13, 0}, "Rosette Edge: the directions [1, 0, 0] and [1, 1e-13, 0] must not be parallel."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Rosette rosette("Edge");
    rosette.dir1(c.dir1);
    rosette.dir2(c.dir2);
    // Stays empty when nothing is thrown, so one comparison covers accepted and refused pairs
    // alike. A deviation of 1e-6 passes while 1e-13 counts as parallel, and opposite directions
    // are parallel too.
    std::string text;
    try {
      rosette.direction_check();
    } catch (const orvo::runtime_error& e) {
      text = e.what();
    }
    EXPECT_EQ(text, c.error);
  }
}

TEST(SelectionEntities, NewMembersStoreAndMarkTheEntityChanged) {
  Rosette rosette;
  // Cleared first, so that a true flag afterwards can only come from the setter.
  rosette.status_changed(false);
  const Rosette::EdgeOrientations segments = {{{0.5, 0, 0}, {1, 0, 0}}};
  rosette.edge_orientations(segments);
  EXPECT_EQ(rosette.edge_orientations(), segments);
  EXPECT_TRUE(rosette.status_changed());

  ReferenceSurface surface;
  EXPECT_EQ(surface.bounding_box(), orvo::Box());
  surface.status_changed(false);
  surface.bounding_box(orvo::Box(Vector3(0, 0, -1), Vector3(2, 3, 0)));
  EXPECT_EQ(surface.bounding_box(), orvo::Box(Vector3(0, 0, -1), Vector3(2, 3, 0)));
  EXPECT_TRUE(surface.status_changed());

  ElementSet elements;
  elements.element_labels({1, 2});
  // Storing the labels may itself raise the flag, so it is cleared between filling and emptying.
  elements.status_changed(false);
  elements.clear_element_labels();
  EXPECT_TRUE(elements.element_labels().empty());
  EXPECT_TRUE(elements.status_changed());

  EdgeSet edges;
  // The repeated label 3 must go along with the rest.
  edges.node_labels({3, 7, 3});
  edges.status_changed(false);
  edges.clear_node_labels();
  EXPECT_TRUE(edges.node_labels().empty());
  EXPECT_TRUE(edges.status_changed());
}

}  // namespace
