/// Camera style of the 3-D views: picking on the left button, the trackball
/// camera on the right one.
///
/// A left click picks the prop under the mouse with the interactor's picker
/// (StartPickEvent on press, EndPickEvent on release); a left drag picks where
/// it starts to move. The right button rotates the camera, with Ctrl spins,
/// with Shift pans and with Shift+Ctrl dollies; a right click with fewer than
/// 5 moves fires UserEvent. The middle button pans. One wheel step dollies by
/// 1.1^(MotionFactor * -/+0.2 * MouseWheelMotionFactor): with the motion
/// factor 10 forward moves the camera away from the focal point (distance
/// times 1.21) and backward towards it. `Fly` moves the camera to the bounds
/// centre of the prop under the mouse.
#ifndef vtkInteractorStyleMorivet_h
#define vtkInteractorStyleMorivet_h

#include "vtkInteractorStyleTrackballCamera.h"
#include "vtkorvoMorivetModule.h" // For export macro

class vtkPicker;

/// Interaction state of a pending left-button pick.
#define VTKIS_MORIVET_PICK 21

class VTKORVOMORIVET_EXPORT vtkInteractorStyleMorivet : public vtkInteractorStyleTrackballCamera
{
public:
  static vtkInteractorStyleMorivet* New();
  vtkTypeMacro(vtkInteractorStyleMorivet, vtkInteractorStyleTrackballCamera);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  void OnMouseMove() override;
  void OnLeftButtonDown() override;
  void OnLeftButtonUp() override;
  void OnMiddleButtonDown() override;
  void OnMiddleButtonUp() override;
  void OnRightButtonDown() override;
  void OnRightButtonUp() override;
  void OnMouseWheelForward() override;
  void OnMouseWheelBackward() override;
  void OnKeyDown() override;
  void OnKeyUp() override;

  /// Flies the camera to the centre of the prop under the mouse, if any.
  virtual void Fly();
  /// Picks at the mouse position with the interactor's picker; fires
  /// EndPickEvent and sets the prop-picked flag when that picker picks props.
  virtual void Pick();
  virtual void StartPick();
  virtual void EndPick();

protected:
  vtkInteractorStyleMorivet();
  ~vtkInteractorStyleMorivet() override;

  vtkPicker* FlyPicker;
  bool FlyFlag;
  int MoveCounter;

private:
  vtkInteractorStyleMorivet(const vtkInteractorStyleMorivet&) = delete;
  void operator=(const vtkInteractorStyleMorivet&) = delete;

  void WheelDolly(double direction);
  /// Sets the current renderer to the one under the mouse; false for none.
  bool FindRendererAtMouse();
};

#endif
