/*
 * Maps left, middle and right mouse events to static actions that drive a
 * vtkMorivetNestingEntityRepresentation. A press goes through StartAction, which lets the
 * representation pick and, on a hit, makes the widget Active and grabs the event focus. Moves are
 * then forwarded to the representation and counted, and enough of them change Active to Dragged. A
 * release goes through EndAction, which resets widget and representation and returns the state
 * that ended, so the left and right release handlers can tell a click from a drag.
 */
#include "vtkMorivetNestingWidget.h"

#include "vtkCallbackCommand.h"
#include "vtkCommand.h"
#include "vtkInteractorStyleMorivet.h"
#include "vtkMorivetNestingEntityRepresentation.h"
#include "vtkObjectFactory.h"
#include "vtkRenderWindowInteractor.h"
#include "vtkRenderer.h"
#include "vtkWidgetCallbackMapper.h"
#include "vtkWidgetEvent.h"

vtkStandardNewMacro(vtkMorivetNestingWidget);

namespace
{
// More moves than this turn a click into a drag.
constexpr int click_moves = 5;
// Interaction states of the representation.
constexpr int picked_state = 1;
constexpr int translating_state = 2;
constexpr int rotating_state = 3;
constexpr int scaling_state = 4;
}

vtkMorivetNestingWidget::vtkMorivetNestingWidget()
  : WidgetState(Start)
  , MoveCounter(0)
  , TranslationEnabled(1)
  , ScalingEnabled(1)
  , RotationEnabled(1)
{
  this->ManagesCursorOn();
  struct Binding
  {
    unsigned long event;
    unsigned long widgetEvent;
    // The mapper stores a plain function pointer, so the actions are static members and get the
    // widget back as their argument.
    void (*action)(vtkAbstractWidget*);
  };
  const Binding bindings[] = {
    { vtkCommand::LeftButtonPressEvent, vtkWidgetEvent::Select, SelectAction },
    { vtkCommand::LeftButtonReleaseEvent, vtkWidgetEvent::EndSelect, EndSelectAction },
    { vtkCommand::MiddleButtonPressEvent, vtkWidgetEvent::Translate, TranslateAction },
    { vtkCommand::MiddleButtonReleaseEvent, vtkWidgetEvent::EndTranslate, EndTranslateAction },
    { vtkCommand::RightButtonPressEvent, vtkWidgetEvent::Rotate, RotateAction },
    { vtkCommand::RightButtonReleaseEvent, vtkWidgetEvent::EndRotate, EndRotateAction },
    { vtkCommand::MouseMoveEvent, vtkWidgetEvent::Move, MoveAction },
  };
  for (const Binding& b : bindings)
  {
    this->CallbackMapper->SetCallbackMethod(b.event, b.widgetEvent, this, b.action);
  }
}

vtkMorivetNestingWidget::~vtkMorivetNestingWidget() = default;

void vtkMorivetNestingWidget::SetRepresentation(vtkMorivetNestingEntityRepresentation* r)
{
  this->Superclass::SetWidgetRepresentation(r);
}

void vtkMorivetNestingWidget::CreateDefaultRepresentation()
{
  // A representation that was set earlier is kept. The reference from New is held by WidgetRep.
  if (!this->WidgetRep)
  {
    this->WidgetRep = vtkMorivetNestingEntityRepresentation::New();
  }
}

// Shared press handler. Focus, abort flag and events are touched only after both early returns, so
// a press outside the viewport or off the entity still reaches the other observers.
bool vtkMorivetNestingWidget::StartAction(int state, bool startPick)
{
  const int X = this->Interactor->GetEventPosition()[0];
  const int Y = this->Interactor->GetEventPosition()[1];
  if (!this->CurrentRenderer || !this->CurrentRenderer->IsInViewport(X, Y))
  {
    this->WidgetState = Start;
    return false;
  }
  double e[2] = { static_cast<double>(X), static_cast<double>(Y) };
  this->WidgetRep->StartWidgetInteraction(e);
  // StartWidgetInteraction has just done the pick, so the state must be read after it; 0 means
  // that nothing was hit.
  if (this->WidgetRep->GetInteractionState() == 0)
  {
    return false;
  }
  // The count restarts with each successful press, otherwise moves of an earlier drag would turn
  // the next click into a drag.
  this->MoveCounter = 0;
  this->WidgetState = Active;
  this->GrabFocus(this->EventCallbackCommand);
  // The cast is unchecked. It relies on the representation coming from SetRepresentation or
  // CreateDefaultRepresentation, which both supply this type.
  auto* rep = static_cast<vtkMorivetNestingEntityRepresentation*>(this->WidgetRep);
  if (state != 0)
  {
    // Must follow the pick, since it replaces the state that the pick chose.
    rep->SetInteractionState(state);
  }
  if (startPick)
  {
    this->Interactor->StartPickCallback();
  }
  this->EventCallbackCommand->SetAbortFlag(1);
  this->StartInteraction();
  this->InvokeEvent(vtkCommand::StartInteractionEvent, nullptr);
  this->Render();
  return true;
}

void vtkMorivetNestingWidget::SelectAction(vtkAbstractWidget* w)
{
  auto* self = static_cast<vtkMorivetNestingWidget*>(w);
  self->StartAction(0, true);
}

void vtkMorivetNestingWidget::TranslateAction(vtkAbstractWidget* w)
{
  auto* self = static_cast<vtkMorivetNestingWidget*>(w);
  self->StartAction(self->TranslationEnabled ? translating_state : 0, false);
}

void vtkMorivetNestingWidget::RotateAction(vtkAbstractWidget* w)
{
  auto* self = static_cast<vtkMorivetNestingWidget*>(w);
  // With rotation disabled the entity stays picked (state 1) and moves
  // change nothing.
  self->StartAction(self->RotationEnabled ? rotating_state : 0, true);
}

void vtkMorivetNestingWidget::ScaleAction(vtkAbstractWidget* w)
{
  auto* self = static_cast<vtkMorivetNestingWidget*>(w);
  self->StartAction(self->ScalingEnabled ? scaling_state : 0, false);
}

void vtkMorivetNestingWidget::MoveAction(vtkAbstractWidget* w)
{
  auto* self = static_cast<vtkMorivetNestingWidget*>(w);
  // Without a successful press there is nothing to move, and hovering causes neither a render nor
  // an event.
  if (self->WidgetState == Start)
  {
    return;
  }
  double e[2] = { static_cast<double>(self->Interactor->GetEventPosition()[0]),
    static_cast<double>(self->Interactor->GetEventPosition()[1]) };
  // The representation follows from the very first move; the threshold below affects only the
  // widget state and InteractionEvent.
  self->WidgetRep->WidgetInteraction(e);
  ++self->MoveCounter;
  // Five moves leave the counter at 5 and the state Active, so the release is still a click. The
  // sixth makes it 6 > 5 and the state Dragged, which lasts until the release.
  if (self->MoveCounter > click_moves)
  {
    self->WidgetState = Dragged;
    self->EventCallbackCommand->SetAbortFlag(1);
    self->InvokeEvent(vtkCommand::InteractionEvent, nullptr);
  }
  self->Render();
}

int vtkMorivetNestingWidget::EndAction()
{
  // A release whose press hit nothing ends here, without events, focus changes or an abort flag.
  if (this->WidgetState == Start)
  {
    return Start;
  }
  // Saved before the reset below, because the callers need to know whether Active or Dragged
  // ended.
  const int ended = this->WidgetState;
  this->WidgetState = Start;
  static_cast<vtkMorivetNestingEntityRepresentation*>(this->WidgetRep)->SetInteractionState(0);
  this->ReleaseFocus();
  this->EventCallbackCommand->SetAbortFlag(1);
  this->EndInteraction();
  this->InvokeEvent(vtkCommand::EndInteractionEvent, nullptr);
  this->Render();
  return ended;
}

void vtkMorivetNestingWidget::EndSelectAction(vtkAbstractWidget* w)
{
  auto* self = static_cast<vtkMorivetNestingWidget*>(w);
  // The interaction is fully closed and the focus released before the style picks.
  const int ended = self->EndAction();
  if (ended == Active)
  {
    auto* style = vtkInteractorStyleMorivet::SafeDownCast(self->Interactor->GetInteractorStyle());
    // SafeDownCast gives null for another kind of style, and the click then has no further effect.
    if (style)
    {
      style->Pick();
    }
  }
}

void vtkMorivetNestingWidget::EndTranslateAction(vtkAbstractWidget* w)
{
  // The ended state is dropped, as a middle click has no action of its own.
  static_cast<vtkMorivetNestingWidget*>(w)->EndAction();
}

void vtkMorivetNestingWidget::EndRotateAction(vtkAbstractWidget* w)
{
  auto* self = static_cast<vtkMorivetNestingWidget*>(w);
  if (self->EndAction() == Active)
  {
    self->Interactor->UserCallback();
  }
}

void vtkMorivetNestingWidget::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Translation Enabled: " << (this->TranslationEnabled ? "On\n" : "Off\n");
  os << indent << "Scaling Enabled: " << (this->ScalingEnabled ? "On\n" : "Off\n");
  os << indent << "Rotation Enabled: " << (this->RotationEnabled ? "On\n" : "Off\n");
}
