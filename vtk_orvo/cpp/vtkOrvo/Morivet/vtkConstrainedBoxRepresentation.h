/// Box representation that moves only within a plane and turns only about
/// that plane's normal.
///
/// The projection normal is the x, y or z axis (0, 1, 2) or the normal of the
/// oblique plane (3). Translation drops the component of the motion along
/// the unit normal; rotation turns the box about the normal through its
/// centre by sign * 360 * (mouse travel / window diagonal) degrees. With the
/// oblique normal and no plane, the box does not move. `ProjectionPosition`
/// is stored and printed only. The handles are drawn only when all seven are
/// visible, so hiding one through the base class hides them all.
#ifndef vtkConstrainedBoxRepresentation_h
#define vtkConstrainedBoxRepresentation_h

#include "vtkBoxRepresentation.h"
#include "vtkorvoMorivetModule.h" // For export macro

class vtkPlane;

class VTKORVOMORIVET_EXPORT vtkConstrainedBoxRepresentation : public vtkBoxRepresentation
{
public:
  static vtkConstrainedBoxRepresentation* New();
  vtkTypeMacro(vtkConstrainedBoxRepresentation, vtkBoxRepresentation);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  vtkSetClampMacro(ProjectionNormal, int, 0, 3);
  vtkGetMacro(ProjectionNormal, int);
  void SetProjectionNormalToXAxis() { this->SetProjectionNormal(0); }
  void SetProjectionNormalToYAxis() { this->SetProjectionNormal(1); }
  void SetProjectionNormalToZAxis() { this->SetProjectionNormal(2); }
  void SetProjectionNormalToOblique() { this->SetProjectionNormal(3); }

  vtkSetMacro(ProjectionPosition, double);
  vtkGetMacro(ProjectionPosition, double);

  /// Supplies the normal for the oblique projection normal; may be null.
  virtual void SetObliquePlane(vtkPlane*);
  vtkGetObjectMacro(ObliquePlane, vtkPlane);

  /// Non-zero shows all handles, zero hides them.
  void SetHandles(int on);
  /// 1 when all seven handles are visible, else 0.
  int GetHandles();

  int RenderOpaqueGeometry(vtkViewport*) override;
  int RenderTranslucentPolygonalGeometry(vtkViewport*) override;

protected:
  vtkConstrainedBoxRepresentation();
  ~vtkConstrainedBoxRepresentation() override;

  void Translate(const double* p1, const double* p2) override;
  void Rotate(int X, int Y, const double* p1, const double* p2, const double* vpn) override;

  /// Renders the box's actors with `render`, and the handles when all are
  /// visible; returns the sum of the results.
#ifndef __VTK_WRAP__
  int RenderProps(vtkViewport* viewport, int (vtkProp::*render)(vtkViewport*));
#endif

  /// The unit projection direction; false when it is zero.
  bool GetProjectionDirection(double d[3]) const;

  int ProjectionNormal;
  double ProjectionPosition;
  vtkPlane* ObliquePlane;

private:
  vtkConstrainedBoxRepresentation(const vtkConstrainedBoxRepresentation&) = delete;
  void operator=(const vtkConstrainedBoxRepresentation&) = delete;
};

#endif
