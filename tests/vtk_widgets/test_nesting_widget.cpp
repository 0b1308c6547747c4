/*
 * Drives the nesting widget with mouse events in a rendered scene and checks what moves, what
 * turns and which events reach the interactor. NestingScene shows a green sphere whose place can
 * be read both from the representation's transform and from the pixels of the window. Presses on
 * the entity start a gesture of the widget, presses elsewhere go to the interactor style, and the
 * number of moves decides whether a release ends a click or a drag. Each table row builds its own
 * scene, since a drag leaves the entity displaced.
 */
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkInteractorStyleMorivet.h>
#include <vtkMorivetNestingEntityRepresentation.h>
#include <vtkMorivetNestingWidget.h>
#include <vtkPlane.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>

#include "tests/vtk_widgets/render_scene.hpp"
#include "tests/vtk_widgets/vtk_fixtures.hpp"

#include <sstream>

namespace {

using vtk_fixtures::EventLog;
using vtk_fixtures::Scene;

// The unit sphere therefore covers a disc of 40 pixels radius about (200, 200). The press
// positions of the tests depend on this: (230, 200) still hits it, (30, 30) does not.
constexpr int pixels_per_unit = 40;
const std::array<unsigned char, 3> green{0, 255, 0};

class WidgetProbe : public vtkMorivetNestingWidget
{
public:
  static WidgetProbe* New() { return new WidgetProbe; }
  // Makes the protected WidgetState readable; the tests expect 0 whenever no gesture is under way.
  int state() const { return WidgetState; }
};

// A unit sphere entity of a colour found nowhere else, seen from above the
// blank plane z = 0; the window centre (200, 200) shows the origin.
struct NestingScene : Scene {
  // Members go before the Scene base when the struct is destroyed, so the test lets go of the
  // widget and the style before it lets go of the interactor and the window.
  vtkNew<vtkActor> entity;
  vtkNew<vtkMorivetNestingEntityRepresentation> rep;
  vtkNew<WidgetProbe> widget;
  vtkNew<vtkInteractorStyleMorivet> style;
  vtkNew<EventLog> log;

  NestingScene()
  {
    look_down(pixels_per_unit);
    vtkNew<vtkSphereSource> sphere;
    sphere->SetRadius(1.0);
    sphere->SetThetaResolution(48);
    sphere->SetPhiResolution(24);
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(sphere->GetOutputPort());
    entity->SetMapper(mapper);
    entity->GetProperty()->SetColor(0.0, 1.0, 0.0);
    // With ambient light only, shading does not darken the sphere towards its rim, and its pixels
    // keep the one green that find_colour looks for.
    entity->GetProperty()->SetAmbient(1.0);
    entity->GetProperty()->SetDiffuse(0.0);
    entity->GetProperty()->SetSpecular(0.0);
    // The normal points at the viewer, so moves in the blank plane show at full length on the
    // screen, and turns about the normal are turns about z.
    rep->GetBlankPlane()->SetNormal(0.0, 0.0, 1.0);
    rep->SetEntity(entity);
    interactor->SetInteractorStyle(style);
    widget->SetInteractor(interactor);
    widget->SetRepresentation(rep);
    // Enabling comes last: a VTK widget needs its interactor to observe events, and it would make
    // a default representation if none were set by then.
    widget->On();
    // The log sits on the interactor, so it counts these events whether the widget or the style
    // caused them.
    for (unsigned long id : {vtkCommand::StartPickEvent, vtkCommand::EndPickEvent, vtkCommand::UserEvent}) {
      interactor->AddObserver(id, log);
    }
  }

  std::array<double, 3> position()
  {
    vtkNew<vtkTransform> t;
    rep->GetTransform(t);
    std::array<double, 3> p;
    t->GetPosition(p.data());
    return p;
  }
};

}  // namespace

TEST(MorivetNestingWidget, MiddleDragMovesTheEntityWithinTheBlank)
{
  struct DragCase {
    const char* name;
    bool translation_enabled;
    int dx, dy;
  };
  for (const DragCase c : {DragCase{"enabled", true, 40, 20}, DragCase{"enabled, down left", true, -60, -24},
                           DragCase{"disabled", false, 0, 0}}) {
    SCOPED_TRACE(c.name);
    NestingScene scene;
    scene.widget->SetTranslationEnabled(c.translation_enabled);
    const vtk_fixtures::ColourSpot before = vtk_fixtures::find_colour(scene.window, green);
    // The disc has about pi * 40 * 40 = 5027 pixels, so 1000 is just a floor that rules out an
    // empty or badly framed picture.
    ASSERT_GT(before.count, 1000);
    EXPECT_NEAR(before.x, 200.0, 1.0);
    EXPECT_NEAR(before.y, 200.0, 1.0);
    // In the disabled row dx and dy hold the expected movement, 0, so the mouse gets a fixed path
    // of (40, 20) that must have no effect.
    const int to_x = c.translation_enabled ? 200 + c.dx : 240, to_y = c.translation_enabled ? 200 + c.dy : 220;
    scene.drag(vtkCommand::MiddleButtonPressEvent, vtkCommand::MiddleButtonReleaseEvent, {200, 200},
               {to_x, to_y}, 8);
    const vtk_fixtures::ColourSpot after = vtk_fixtures::find_colour(scene.window, green);
    EXPECT_NEAR(after.x - before.x, c.dx, 1.0);
    EXPECT_NEAR(after.y - before.y, c.dy, 1.0);
    const std::array<double, 3> p = scene.position();
    // For example, -24 pixels give -24 / 40 = -0.6 units. The transform is held to 1e-6, while the
    // pixel check above has to allow for whole pixels.
    EXPECT_NEAR(p[0], static_cast<double>(c.dx) / pixels_per_unit, 1e-6);
    EXPECT_NEAR(p[1], static_cast<double>(c.dy) / pixels_per_unit, 1e-6);
    EXPECT_NEAR(p[2], 0.0, 1e-9) << "stays in the blank plane";
    EXPECT_EQ(scene.widget->state(), 0);
  }
}

TEST(MorivetNestingWidget, RightDragTurnsTheEntityAboutTheBlankNormal)
{
  NestingScene scene;
  scene.drag(vtkCommand::RightButtonPressEvent, vtkCommand::RightButtonReleaseEvent, {230, 200}, {230, 240}, 10);
  vtkNew<vtkTransform> t;
  scene.rep->GetTransform(t);
  double orientation[3];
  t->GetOrientation(orientation);
  // Travel 40 pixels along s = z x (p1 - m), +y here: a positive turn.
  const double expected = 360.0 * 40.0 / std::sqrt(2.0 * 400.0 * 400.0);
  EXPECT_NEAR(orientation[2], expected, 1e-6);
  EXPECT_NEAR(orientation[0], 0.0, 1e-9);
  EXPECT_NEAR(orientation[1], 0.0, 1e-9);
  EXPECT_EQ(scene.log->count(vtkCommand::UserEvent), 0) << "a drag is no click";
}

TEST(MorivetNestingWidget, ClicksHandOverAndDragsDoNot)
{
  struct ClickCase {
    const char* name;
    unsigned long press, release;
    std::array<int, 2> from, to;
    int moves;
    int start_picks, end_picks, user_events;
  };
  using C = vtkCommand;
  // Every press here hits the entity and starts one pick. After that the count of moves decides:
  // up to 5 is still a click, 10 is a drag. A left click ends the pick, a right click fires
  // UserEvent, and the drags do neither.
  const ClickCase cases[] = {
    {"left click on the entity: the style's Pick", C::LeftButtonPressEvent, C::LeftButtonReleaseEvent,
     {200, 200}, {200, 200}, 0, 1, 1, 0},
    {"left click with 5 moves is still a click", C::LeftButtonPressEvent, C::LeftButtonReleaseEvent,
     {200, 200}, {205, 200}, 5, 1, 1, 0},
    {"left drag", C::LeftButtonPressEvent, C::LeftButtonReleaseEvent, {200, 200}, {230, 200}, 10, 1, 0, 0},
    {"right click on the entity: UserEvent", C::RightButtonPressEvent, C::RightButtonReleaseEvent,
     {200, 200}, {200, 200}, 0, 1, 0, 1},
    {"right drag", C::RightButtonPressEvent, C::RightButtonReleaseEvent, {220, 200}, {220, 240}, 10, 1, 0, 0},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    NestingScene scene;
    scene.drag(c.press, c.release, c.from, c.to, c.moves);
    EXPECT_EQ(scene.log->count(C::StartPickEvent), c.start_picks);
    EXPECT_EQ(scene.log->count(C::EndPickEvent), c.end_picks);
    EXPECT_EQ(scene.log->count(C::UserEvent), c.user_events);
    EXPECT_EQ(scene.widget->state(), 0);
  }
}

TEST(MorivetNestingWidget, PressOnEmptySpaceIsLeftToTheStyle)
{
  NestingScene scene;
  scene.event(vtkCommand::LeftButtonPressEvent, 30, 30);
  EXPECT_EQ(scene.rep->GetInteractionState(), 0);
  EXPECT_EQ(scene.widget->state(), 0);
  EXPECT_EQ(scene.style->GetState(), VTKIS_MORIVET_PICK) << "the style got the press: no focus grabbed";
  // The style ends its pick on the release, so the count below needs both halves of the click.
  scene.event(vtkCommand::LeftButtonReleaseEvent, 30, 30);
  EXPECT_EQ(scene.log->count(vtkCommand::EndPickEvent), 1);
}

TEST(MorivetNestingWidget, EnableFlagsAndPrint)
{
  vtkNew<vtkMorivetNestingWidget> widget;
  EXPECT_TRUE(widget->GetTranslationEnabled());
  EXPECT_TRUE(widget->GetScalingEnabled());
  EXPECT_TRUE(widget->GetRotationEnabled());
  const vtkMTimeType before = widget->GetMTime();
  // The flag is already on, and setting an equal value must not touch the modification time;
  // switching scaling off below is a real change and must.
  widget->SetRotationEnabled(1);
  EXPECT_EQ(widget->GetMTime(), before);
  widget->ScalingEnabledOff();
  EXPECT_GT(widget->GetMTime(), before);
  std::ostringstream printed;
  widget->Print(printed);
  EXPECT_NE(printed.str().find("Translation Enabled: On\n"), std::string::npos);
  EXPECT_NE(printed.str().find("Scaling Enabled: Off\n"), std::string::npos);
  widget->CreateDefaultRepresentation();
  EXPECT_NE(vtkMorivetNestingEntityRepresentation::SafeDownCast(widget->GetRepresentation()), nullptr);
}
