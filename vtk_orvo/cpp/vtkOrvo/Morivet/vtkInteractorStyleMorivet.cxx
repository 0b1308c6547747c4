/*
 * Turns mouse events into picking and camera motion. A button press looks up the renderer under
 * the mouse and sets State, OnMouseMove acts on that state, and a release ends it. The left button
 * picks, the middle one pans, and the right one rotates, pans, spins or dollies depending on the
 * modifier keys, or calls the user callback after a rotation with hardly any moves. MoveCounter
 * outlives single events, so each release handler sets it back to zero.
 */
#include "vtkInteractorStyleMorivet.h"

#include "vtkAbstractPropPicker.h"
#include "vtkAssemblyNode.h"
#include "vtkAssemblyPath.h"
#include "vtkCallbackCommand.h"
#include "vtkObjectFactory.h"
#include "vtkPicker.h"
#include "vtkProp.h"
#include "vtkRenderWindowInteractor.h"
#include "vtkRenderer.h"

#include <cmath>

vtkStandardNewMacro(vtkInteractorStyleMorivet);

namespace
{
// Fewer right-button moves than this make a click.
constexpr int click_moves = 5;
}

vtkInteractorStyleMorivet::vtkInteractorStyleMorivet()
  : FlyPicker(vtkPicker::New())
  , FlyFlag(false)
  , MoveCounter(0)
{
  // VTK's default tolerance of 0.025, a fraction of the window diagonal, becomes 0.003125: about 3
  // pixels instead of 25 for a 1000-pixel diagonal.
  this->FlyPicker->SetTolerance(0.125 * this->FlyPicker->GetTolerance());
  this->MotionFactor = 10.0;
}

vtkInteractorStyleMorivet::~vtkInteractorStyleMorivet()
{
  this->FlyPicker->Delete();
}

// A true result means that Interactor and CurrentRenderer are both set; callers rely on this and
// use them without a check.
bool vtkInteractorStyleMorivet::FindRendererAtMouse()
{
  if (!this->Interactor)
  {
    return false;
  }
  this->FindPokedRenderer(
    this->Interactor->GetEventPosition()[0], this->Interactor->GetEventPosition()[1]);
  return this->CurrentRenderer != nullptr;
}

void vtkInteractorStyleMorivet::OnMouseMove()
{
  if (!this->Interactor)
  {
    return;
  }
  const int x = this->Interactor->GetEventPosition()[0];
  const int y = this->Interactor->GetEventPosition()[1];
  switch (this->State)
  {
    case VTKIS_ROTATE:
    case VTKIS_PAN:
    case VTKIS_SPIN:
    case VTKIS_DOLLY:
      this->FindPokedRenderer(x, y);
      if (this->State == VTKIS_ROTATE)
      {
        this->Rotate();
      }
      else if (this->State == VTKIS_PAN)
      {
        this->Pan();
      }
      else if (this->State == VTKIS_SPIN)
      {
        this->Spin();
      }
      else
      {
        this->Dolly();
      }
      ++this->MoveCounter;
      this->InvokeEvent(vtkCommand::InteractionEvent, nullptr);
      break;
    // EndPick clears State, so later moves of the same drag reach the default case, and the
    // release finds neither a pending pick nor FlyFlag set.
    case VTKIS_MORIVET_PICK:
      // A drag picks where it starts to move, and flies nowhere.
      this->EndPick();
      this->FlyFlag = false;
      break;
    default:
      break;
  }
}

void vtkInteractorStyleMorivet::OnLeftButtonDown()
{
  if (this->FindRendererAtMouse())
  {
    this->StartPick();
  }
}

void vtkInteractorStyleMorivet::OnLeftButtonUp()
{
  if (this->State == VTKIS_MORIVET_PICK)
  {
    this->EndPick();
    this->FlyFlag = true;
  }
  else if (this->State == VTKIS_NONE && this->FlyFlag)
  {
    this->Fly();
    this->FlyFlag = false;
  }
  this->MoveCounter = 0;
}

void vtkInteractorStyleMorivet::StartPick()
{
  this->State = VTKIS_MORIVET_PICK;
  if (this->Interactor)
  {
    this->Interactor->StartPickCallback();
  }
}

// State returns to none even when Pick finds no renderer or picker, so a failed pick does not
// block the next action.
void vtkInteractorStyleMorivet::EndPick()
{
  this->Pick();
  this->State = VTKIS_NONE;
}

void vtkInteractorStyleMorivet::Pick()
{
  if (!this->FindRendererAtMouse())
  {
    return;
  }
  const int x = this->Interactor->GetEventPosition()[0];
  const int y = this->Interactor->GetEventPosition()[1];
  // With no picker, or one of another kind, the result counts as nothing picked and
  // EndPickCallback is not called.
  auto* picker = vtkAbstractPropPicker::SafeDownCast(this->Interactor->GetPicker());
  if (!picker)
  {
    this->PropPicked = 0;
    return;
  }
  picker->Pick(x, y, 0.0, this->CurrentRenderer);
  this->Interactor->EndPickCallback();
  this->PropPicked = picker->GetPath() ? 1 : 0;
}

void vtkInteractorStyleMorivet::Fly()
{
  if (!this->FindRendererAtMouse())
  {
    return;
  }
  const int x = this->Interactor->GetEventPosition()[0];
  const int y = this->Interactor->GetEventPosition()[1];
  this->FlyPicker->Pick(x, y, 0.0, this->CurrentRenderer);
  this->AnimState = VTKIS_ANIM_ON;
  vtkAssemblyPath* path = this->FlyPicker->GetPath();
  // The first node is the top of the picked path, so for a part inside an assembly the flight
  // heads for the centre of the whole assembly's bounds; x bounds of 2 and 6 give 4.
  vtkProp* prop = path && path->GetFirstNode() ? path->GetFirstNode()->GetViewProp() : nullptr;
  if (prop)
  {
    const double* b = prop->GetBounds();
    if (b)
    {
      this->Interactor->FlyTo(this->CurrentRenderer, (b[0] + b[1]) / 2.0, (b[2] + b[3]) / 2.0,
        (b[4] + b[5]) / 2.0);
    }
  }
  this->AnimState = VTKIS_ANIM_OFF;
}

void vtkInteractorStyleMorivet::OnMiddleButtonDown()
{
  if (this->FindRendererAtMouse())
  {
    this->StartPan();
  }
}

void vtkInteractorStyleMorivet::OnMiddleButtonUp()
{
  // State decides here, not the button: this also ends a pan begun with shift and the right
  // button.
  if (this->State == VTKIS_PAN)
  {
    this->EndPan();
    if (this->Interactor)
    {
      this->ReleaseFocus();
    }
  }
  this->MoveCounter = 0;
  this->FlyFlag = false;
}

void vtkInteractorStyleMorivet::OnRightButtonDown()
{
  if (!this->FindRendererAtMouse())
  {
    return;
  }
  // The modifiers are read only at the press, so letting go of a key during the drag does not
  // change the motion.
  const bool control = this->Interactor->GetControlKey() != 0;
  if (this->Interactor->GetShiftKey())
  {
    if (control)
    {
      this->StartDolly();
    }
    else
    {
      this->StartPan();
    }
  }
  else if (control)
  {
    this->StartSpin();
  }
  else
  {
    this->StartRotate();
  }
}

void vtkInteractorStyleMorivet::OnRightButtonUp()
{
  switch (this->State)
  {
    case VTKIS_ROTATE:
      this->EndRotate();
      // With click_moves at 5, a release after four moves still calls back; after five it does
      // not.
      if (this->MoveCounter < click_moves && this->Interactor)
      {
        this->Interactor->UserCallback();
      }
      break;
    case VTKIS_PAN:
      this->EndPan();
      break;
    case VTKIS_SPIN:
      this->EndSpin();
      break;
    case VTKIS_DOLLY:
      this->EndDolly();
      break;
    default:
      break;
  }
  if (this->Interactor)
  {
    this->ReleaseFocus();
  }
  this->FlyFlag = false;
  this->MoveCounter = 0;
}

void vtkInteractorStyleMorivet::WheelDolly(double direction)
{
  if (!this->FindRendererAtMouse())
  {
    return;
  }
  this->StartDolly();
  // With MotionFactor at 10 and a wheel factor of 1, a direction of -0.2 gives 1.1 to the power
  // -2, about 0.83, and 0.2 gives 1.21. The two factors are reciprocal, so a step each way cancels
  // out.
  this->Dolly(std::pow(1.1, this->MotionFactor * direction * this->MouseWheelMotionFactor));
  this->EndDolly();
}

void vtkInteractorStyleMorivet::OnMouseWheelForward()
{
  this->WheelDolly(-0.2);
}

void vtkInteractorStyleMorivet::OnMouseWheelBackward()
{
  this->WheelDolly(0.2);
}

void vtkInteractorStyleMorivet::OnKeyDown() {}

void vtkInteractorStyleMorivet::OnKeyUp() {}

void vtkInteractorStyleMorivet::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}
