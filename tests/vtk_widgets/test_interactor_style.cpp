/*
 * Sends mouse events to an interactor style and checks its picks, camera moves and state.
 * `StyleScene` shows one ball in perspective, installs the probe as the interactor's style and
 * logs pick and user events raised on the interactor. Left-button tests follow a pick from press
 * to its end, at release or at the first move; right-button tests cover camera motions and the
 * click that raises a user event. State left over between presses matters, so the tests also check
 * that the style returns to `VTKIS_NONE`.
 */
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkInteractorObserver.h>
#include <vtkInteractorStyleMorivet.h>
#include <vtkPolyDataMapper.h>
#include <vtkSphereSource.h>
#include <vtkWorldPointPicker.h>

#include "tests/vtk_widgets/render_scene.hpp"
#include "tests/vtk_widgets/vtk_fixtures.hpp"

namespace {

using vtk_fixtures::EventLog;
using vtk_fixtures::Scene;
using C = vtkCommand;

class StyleProbe : public vtkInteractorStyleMorivet
{
public:
  static StyleProbe* New() { return new StyleProbe; }
  bool fly_flag() const { return FlyFlag; }
  int prop_picked() const { return PropPicked; }
  // Lets a test plant the result of an earlier pick.
  void set_prop_picked(int p) { PropPicked = p; }
};

// A sphere of radius 0.5 at `centre` in a perspective view of the origin.
struct StyleScene : Scene {
  vtkNew<StyleProbe> style;
  vtkNew<vtkActor> ball;
  vtkNew<EventLog> log;

  explicit StyleScene(std::array<double, 3> centre = {0, 0, 0})
  {
    vtkNew<vtkSphereSource> sphere;
    sphere->SetRadius(0.5);
    sphere->SetCenter(centre.data());
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(sphere->GetOutputPort());
    ball->SetMapper(mapper);
    renderer->AddActor(ball);
    vtkCamera* camera = renderer->GetActiveCamera();
    camera->SetFocalPoint(0, 0, 0);
    camera->SetPosition(0, 0, 8);
    // The near and far planes must enclose the ball after the camera was placed by hand, or it
    // could be cut away and never be picked.
    renderer->ResetCameraClippingRange();
    interactor->SetInteractorStyle(style);
    // The observers sit on the interactor, not on the style, so only events that the style raises
    // there are counted.
    for (unsigned long id : {C::StartPickEvent, C::EndPickEvent, C::UserEvent}) interactor->AddObserver(id, log);
    window->Render();
  }

  std::array<int, 2> on_screen(std::array<double, 3> world)
  {
    double display[3];
    vtkInteractorObserver::ComputeWorldToDisplay(renderer, world[0], world[1], world[2], display);
    // Adding 0.5 before the cast rounds to the nearest pixel; that holds for the non-negative
    // coordinates of a point inside the window.
    return {static_cast<int>(display[0] + 0.5), static_cast<int>(display[1] + 0.5)};
  }
};

}  // namespace

TEST(InteractorStyleMorivet, WheelStepDolliesByTheMotionFactor)
{
  struct WheelCase {
    unsigned long event;
    double ratio;
  };
  // One step changes the distance by 1.1^2 = 1.21. Forward moves the camera away, from 8 to 9.68,
  // and backward brings it closer, to about 6.61.
  for (const WheelCase c : {WheelCase{C::MouseWheelForwardEvent, 1.21}, WheelCase{C::MouseWheelBackwardEvent, 1 / 1.21}}) {
    SCOPED_TRACE(c.ratio);
    StyleScene scene;
    EXPECT_EQ(scene.style->GetMotionFactor(), 10.0);
    const double before = scene.renderer->GetActiveCamera()->GetDistance();
    scene.event(c.event, 200, 200);
    EXPECT_NEAR(scene.renderer->GetActiveCamera()->GetDistance() / before, c.ratio, 1e-9);
  }
}

TEST(InteractorStyleMorivet, LeftClickPicks)
{
  StyleScene scene;
  scene.event(C::LeftButtonPressEvent, 200, 200);
  EXPECT_EQ(scene.log->count(C::StartPickEvent), 1);
  EXPECT_EQ(scene.log->count(C::EndPickEvent), 0);
  // Between press and release the style waits in its pick state; the pick itself ends only with
  // the release.
  EXPECT_EQ(scene.style->GetState(), VTKIS_MORIVET_PICK);
  scene.event(C::LeftButtonReleaseEvent, 200, 200);
  EXPECT_EQ(scene.log->count(C::EndPickEvent), 1);
  // A click without movement sets the flag; `DragPicksAtTheFirstMove` shows that a drag leaves it
  // unset.
  EXPECT_TRUE(scene.style->fly_flag());
  EXPECT_EQ(scene.style->prop_picked(), 1);
  EXPECT_EQ(scene.style->GetState(), VTKIS_NONE);
}

TEST(InteractorStyleMorivet, DragPicksAtTheFirstMove)
{
  StyleScene scene;
  scene.event(C::LeftButtonPressEvent, 200, 200);
  scene.event(C::MouseMoveEvent, 203, 200);
  EXPECT_EQ(scene.log->count(C::EndPickEvent), 1);
  scene.event(C::MouseMoveEvent, 206, 200);
  scene.event(C::LeftButtonReleaseEvent, 206, 200);
  // Still 1: the second move and the release must not pick again.
  EXPECT_EQ(scene.log->count(C::EndPickEvent), 1);
  EXPECT_FALSE(scene.style->fly_flag());
}

TEST(InteractorStyleMorivet, FlyMovesTheFocalPointToThePropCentre)
{
  const std::array<double, 3> centre{1.0, 0.5, 0.0};
  StyleScene scene(centre);
  const std::array<int, 2> at = scene.on_screen(centre);
  // Sets only the pointer position and fires no event; `Fly` is called directly and picks what
  // lies there.
  scene.interactor->SetEventInformation(at[0], at[1]);
  scene.style->Fly();
  double focal[3];
  scene.renderer->GetActiveCamera()->GetFocalPoint(focal);
  // The ball's surface is about 0.5 in front of its centre, so this tolerance tells the centre
  // from the point that was hit.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(focal[k], centre[k], 1e-3) << k;
}

TEST(InteractorStyleMorivet, RightClickFiresUserEventOnlyBelowFiveMoves)
{
  // Four moves still count as a click, five as a drag. With 0 moves `drag` skips its loop, so it
  // never divides by `moves`.
  for (const auto& [moves, user_events] : {std::pair{0, 1}, {4, 1}, {5, 0}, {9, 0}}) {
    SCOPED_TRACE(moves);
    StyleScene scene;
    scene.drag(C::RightButtonPressEvent, C::RightButtonReleaseEvent, {200, 200}, {200 + 2 * moves, 200}, moves);
    EXPECT_EQ(scene.log->count(C::UserEvent), user_events);
    EXPECT_EQ(scene.style->GetState(), VTKIS_NONE);
  }
}

TEST(InteractorStyleMorivet, ModifiersChooseTheRightButtonMotion)
{
  struct ModifierCase {
    const char* name;
    int control, shift, state;
  };
  const ModifierCase cases[] = {{"plain: rotate", 0, 0, VTKIS_ROTATE}, {"Ctrl: spin", 1, 0, VTKIS_SPIN},
                                {"Shift: pan", 0, 1, VTKIS_PAN}, {"Shift+Ctrl: dolly", 1, 1, VTKIS_DOLLY}};
  for (const ModifierCase& c : cases) {
    SCOPED_TRACE(c.name);
    StyleScene scene;
    // The state is read while the button is down, as the release ends the motion.
    scene.event(C::RightButtonPressEvent, 200, 200, c.control, c.shift);
    EXPECT_EQ(scene.style->GetState(), c.state);
    scene.event(C::RightButtonReleaseEvent, 200, 200, c.control, c.shift);
    EXPECT_EQ(scene.style->GetState(), VTKIS_NONE);
  }
}

TEST(InteractorStyleMorivet, PickerThatPicksNoPropsPicksNothing)
{
  StyleScene scene;
  // This picker finds a world position but no prop, so the style has nothing to pick with it.
  vtkNew<vtkWorldPointPicker> world_picker;
  scene.interactor->SetPicker(world_picker);
  // Planted so that the 0 expected below has to be written by this click and can't be the starting
  // value.
  scene.style->set_prop_picked(1);
  scene.event(C::LeftButtonPressEvent, 200, 200);
  scene.event(C::LeftButtonReleaseEvent, 200, 200);
  EXPECT_EQ(scene.style->prop_picked(), 0);
  EXPECT_EQ(scene.log->count(C::EndPickEvent), 0);
}
