/*
 * Drives a constrained box representation directly and through rendered images, checking its
 * projection settings, its moves and its handles. A probe subclass opens up the protected moves
 * and points, and `BoxScene` places a cube from -1 to 1 in an offscreen window with the widget
 * switched on. The move tests copy corners, call `Translate` or `Rotate` with chosen points, and
 * compare the corners afterwards. The handle test counts pixels of one exact colour instead, so
 * its results depend on the render inside `find_colour`.
 */
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkBoxWidget2.h>
#include <vtkConstrainedBoxRepresentation.h>
#include <vtkPlane.h>
#include <vtkPoints.h>
#include <vtkProperty.h>

#include "tests/vtk_widgets/render_scene.hpp"
#include "tests/vtk_widgets/vtk_fixtures.hpp"

#include <cmath>
#include <sstream>

namespace {

using vtk_fixtures::Scene;

// Reaches the protected moves and the handle actors.
class BoxProbe : public vtkConstrainedBoxRepresentation
{
public:
  // `vtkNew` calls `T::New()`, so the probe needs its own; the inherited one would return a
  // pointer to the base type.
  static BoxProbe* New() { return new BoxProbe; }
  using vtkConstrainedBoxRepresentation::Rotate;
  using vtkConstrainedBoxRepresentation::Translate;
  // `Rotate` measures mouse travel from this position, so it must be set before a direct call that
  // no mouse event came before.
  void set_last_event(double x, double y)
  {
    LastEventPosition[0] = x;
    LastEventPosition[1] = y;
  }
  vtkActor* handle(int i) { return Handle[i]; }
  std::array<double, 3> corner(int i)
  {
    // Copied out, so that a corner saved before a move keeps its old coordinates.
    std::array<double, 3> p;
    GetPoints()->GetPoint(i, p.data());
    return p;
  }
  vtkPoints* GetPoints() { return Points; }
};

// The base `Scene` is built first, so the interactor is initialised by the time the widget
// receives it.
struct BoxScene : Scene {
  vtkNew<BoxProbe> box;
  vtkNew<vtkBoxWidget2> widget;
  BoxScene()
  {
    look_down(50.0);
    widget->SetInteractor(interactor);
    widget->SetRepresentation(box);
    double bounds[6] = {-1, 1, -1, 1, -1, 1};
    // Must come before `PlaceWidget`, which scales the bounds by this factor about their centre;
    // 1.0 keeps the cube at exactly -1 to 1.
    box->SetPlaceFactor(1.0);
    box->PlaceWidget(bounds);
    widget->On();
  }
};

}  // namespace

TEST(ConstrainedBoxRepresentation, ProjectionNormalIsClampedAndMarksOnlyChanges)
{
  vtkNew<vtkConstrainedBoxRepresentation> box;
  EXPECT_EQ(box->GetProjectionNormal(), 2);
  // Values outside 0 to 3 go to the nearest end: 7 becomes 3 and -1 becomes 0. The last pair
  // leaves the normal at 1, the y axis, which the next step relies on.
  for (const auto& [given, stored] : {std::pair{7, 3}, {-1, 0}, {1, 1}}) {
    box->SetProjectionNormal(given);
    EXPECT_EQ(box->GetProjectionNormal(), stored) << given;
  }
  // The y axis and position 0 are already in force, so setting them again must not raise the
  // modified time.
  const vtkMTimeType before = box->GetMTime();
  box->SetProjectionNormalToYAxis();
  box->SetProjectionPosition(0.0);
  EXPECT_EQ(box->GetMTime(), before);
  box->SetProjectionNormalToOblique();
  EXPECT_EQ(box->GetProjectionNormal(), 3);
  EXPECT_GT(box->GetMTime(), before);

  std::ostringstream printed;
  box->Print(printed);
  EXPECT_NE(printed.str().find("Projection Normal: Oblique\n"), std::string::npos);
  // Oblique is selected but no plane was given; printing has to cope with that.
  EXPECT_NE(printed.str().find("Oblique Plane: (none)\n"), std::string::npos);
  EXPECT_NE(printed.str().find("Handles: On\n"), std::string::npos);
}

TEST(ConstrainedBoxRepresentation, TranslationStaysInTheProjectionPlane)
{
  struct TranslateCase {
    const char* name;
    int normal;
    double plane_normal[3];  // zero: no oblique plane
    double expected[3];
  };
  const TranslateCase cases[] = {
    {"z axis keeps z", 2, {0, 0, 0}, {1, 2, 0}},
    {"x axis keeps x", 0, {0, 0, 0}, {0, 2, 3}},
    {"oblique (0, 0, 2) moves as the z axis", 3, {0, 0, 2}, {1, 2, 0}},
    {"oblique without a plane does not move", 3, {0, 0, 0}, {0, 0, 0}},
  };
  // The mouse travels by (1, 2, 3); the expected shift is that vector without its part along the
  // normal.
  const double p1[3] = {0.2, 0.1, 0.0}, p2[3] = {1.2, 2.1, 3.0};
  for (const TranslateCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoxScene scene;
    scene.box->SetProjectionNormal(c.normal);
    // The length-2 normal shows that its length must not matter. Used unscaled, it would take away
    // (6 * 2) = 12 from z, not 3.
    if (c.plane_normal[0] != 0 || c.plane_normal[1] != 0 || c.plane_normal[2] != 0) {
      vtkNew<vtkPlane> plane;
      plane->SetNormal(c.plane_normal[0], c.plane_normal[1], c.plane_normal[2]);
      scene.box->SetObliquePlane(plane);
    }
    std::array<std::array<double, 3>, 8> before;
    for (int i = 0; i < 8; ++i) before[i] = scene.box->corner(i);
    scene.box->Translate(p1, p2);
    for (int i = 0; i < 8; ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(scene.box->corner(i)[k], before[i][k] + c.expected[k], 1e-6);
    }
  }
}

TEST(ConstrainedBoxRepresentation, RotationAboutTheNormalBySignedMouseTravel)
{
  // The pick point sits on +x of the centre; s = z x (p1 - m) points along +y.
  struct RotateCase {
    const char* name;
    double drag_y;
    double sign;
  };
  const RotateCase cases[] = {{"along s", 0.5, 1.0}, {"against s", -0.5, -1.0}};
  for (const RotateCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoxScene scene;
    const double p1[3] = {1.0, 0.0, 0.0}, p2[3] = {1.0, c.drag_y, 0.0}, vpn[3] = {0, 0, 1};
    const std::array<double, 3> before = scene.box->corner(0);
    // From (200, 200) to (230, 240) is 50 pixels of travel.
    scene.box->set_last_event(200, 200);
    scene.box->Rotate(230, 240, p1, p2, vpn);
    const std::array<double, 3> after = scene.box->corner(0);
    // The angle is a full turn times the travel over the window's diagonal: 360 * 50 / 565.7 =
    // 31.8 degrees. The world points p1 and p2 decide only the sign.
    const double expected = c.sign * 360.0 * std::sqrt((30.0 * 30.0 + 40.0 * 40.0) / (2.0 * 400.0 * 400.0));
    double turned = (std::atan2(after[1], after[0]) - std::atan2(before[1], before[0])) * 180.0 / M_PI;
    // A difference of two `atan2` angles can be off by a full turn; this brings it into -180 to
    // 180.
    turned = std::remainder(turned, 360.0);
    EXPECT_NEAR(turned, expected, 1e-4);
    EXPECT_NEAR(after[2], before[2], 1e-6);
    EXPECT_NEAR(std::hypot(after[0], after[1]), std::hypot(before[0], before[1]), 1e-6);
  }
}

TEST(ConstrainedBoxRepresentation, OneHiddenHandleHidesThemAll)
{
  BoxScene scene;
  vtkProperty* handles = scene.box->GetHandleProperty();
  handles->SetColor(1.0, 0.0, 1.0);
  // Ambient light alone, with no shading or highlights, draws the handles in exactly the set
  // colour, which `find_colour` needs as it compares without tolerance.
  handles->SetAmbient(1.0);
  handles->SetDiffuse(0.0);
  handles->SetSpecular(0.0);
  const std::array<unsigned char, 3> magenta{255, 0, 255};
  EXPECT_GT(vtk_fixtures::find_colour(scene.window, magenta).count, 20);
  EXPECT_EQ(scene.box->GetHandles(), 1);

  // Only one actor is hidden by hand. `GetHandles` then reports 0, and the next render must show
  // no handle at all.
  scene.box->handle(3)->VisibilityOff();
  EXPECT_EQ(scene.box->GetHandles(), 0);
  EXPECT_EQ(vtk_fixtures::find_colour(scene.window, magenta).count, 0);

  scene.box->SetHandles(1);
  EXPECT_EQ(scene.box->GetHandles(), 1);
  EXPECT_GT(vtk_fixtures::find_colour(scene.window, magenta).count, 20);
}
