/*
 * Checks vtkPrism as an implicit function: negative inside the polygon, positive outside, zero on
 * its boundary, whatever the height above its plane. One table of points, given in the square's
 * own frame, serves both a flat and a tilted square, with check_cases carrying points and
 * gradients through the frame. The last test covers a repeated closing point and a polygon of too
 * few points.
 */
#include <gtest/gtest.h>

#include <vtkPrism.h>
#include <vtkTransform.h>

#include <array>
#include <cmath>

#include "tests/vtk_widgets/vtk_fixtures.hpp"

namespace {

struct PrismCase {
  const char* name;
  double x[3];
  double value;
  double gradient[3];  // in the square's own frame; zero: not checked
};

// The unit square [0, 1]^2: values are in-plane distances to its boundary,
// the height above the plane does not count.
const PrismCase square_cases[] = {
  {"centre", {0.5, 0.5, 0.0}, -0.5, {0, 0, 0}},
  {"centre above the plane", {0.5, 0.5, 3.0}, -0.5, {0, 0, 0}},
  {"inside near the right edge", {0.9, 0.5, -1.0}, -0.1, {1, 0, 0}},
  {"outside to the right", {2.0, 0.5, 0.0}, 1.0, {1, 0, 0}},
  {"outside below", {0.5, -0.25, 2.0}, 0.25, {0, -1, 0}},
  {"outside past a corner", {2.0, 2.0, 0.0}, std::sqrt(2.0), {0, 0, 0}},
  {"on the left edge", {0.0, 0.5, 1.0}, 0.0, {0, 0, 0}},
};

// Values are compared as they stand because the frames only rotate and shift, which keeps
// distances; a frame that scales would need scaled values.
void check_cases(vtkPrism* prism, vtkTransform* frame)
{
  for (const PrismCase& c : square_cases) {
    SCOPED_TRACE(c.name);
    double x[3];
    frame->TransformPoint(c.x, x);
    EXPECT_NEAR(prism->EvaluateFunction(x), c.value, 1e-12);
    // Some rows leave the gradient out, such as the centre, which is equally far from all four
    // edges and has no single direction.
    if (c.gradient[0] != 0.0 || c.gradient[1] != 0.0 || c.gradient[2] != 0.0) {
      double g[3], expected[3];
      prism->EvaluateGradient(x, g);
      // TransformVector leaves out the translation, as a direction requires.
      frame->TransformVector(c.gradient, expected);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], expected[k], 1e-12);
    }
  }
}

}  // namespace

TEST(Prism, SignedInPlaneDistanceOverTheUnitSquare)
{
  vtkNew<vtkPrism> prism;
  prism->SetPoints(vtk_fixtures::unit_square_polyline()->GetPoints());
  vtkNew<vtkTransform> identity;
  check_cases(prism, identity);
}

TEST(Prism, TiltedSquareGivesTheSameValuesInItsOwnFrame)
{
  vtkNew<vtkTransform> frame;
  frame->Translate(2.0, -1.0, 0.5);
  frame->RotateWXYZ(35.0, 1.0, 0.3, 0.0);
  vtkNew<vtkPoints> tilted;
  // vtkPoints stores floats by default, and their rounding would exceed the tolerance of 1e-12.
  tilted->SetDataTypeToDouble();
  frame->TransformPoints(vtk_fixtures::unit_square_polyline()->GetPoints(), tilted);
  vtkNew<vtkPrism> prism;
  prism->SetPoints(tilted);
  check_cases(prism, frame);
}

TEST(Prism, RepeatedClosingPointAndTooFewPoints)
{
  vtkNew<vtkPoints> closed;
  // The fifth point repeats the first and adds an edge of length zero; the centre must still give
  // -0.5.
  for (auto p : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}})
    closed->InsertNextPoint(p.data());
  vtkNew<vtkPrism> prism;
  prism->SetPoints(closed);
  double centre[3] = {0.5, 0.5, 0.0};
  EXPECT_NEAR(prism->EvaluateFunction(centre), -0.5, 1e-12);

  vtkNew<vtkPoints> segment;
  segment->InsertNextPoint(0, 0, 0);
  segment->InsertNextPoint(1, 0, 0);
  prism->SetPoints(segment);
  EXPECT_GT(prism->EvaluateFunction(centre), 0.0) << "fewer than three points enclose nothing";
}
