/// Implicit function of a right prism over a closed polyline.
///
/// The prism's cross-section is the polygon of the points given to
/// `SetPoints` (the closing edge is implied; a repeated first point at the
/// end is ignored), lying in the polyline's Newell plane and extending without
/// bound along that plane's normal. `EvaluateFunction` is negative inside the
/// prism and positive outside; its magnitude is the in-plane distance of the
/// point's projection to the polygon boundary. Inside means inside by the
/// even-odd rule, so self-intersecting polylines are handled as a fill would.
/// Fewer than three distinct points make an empty prism (everything outside).
#ifndef vtkPrism_h
#define vtkPrism_h

#include "vtkImplicitFunction.h"
#include "vtkorvoFilteringModule.h" // For export macro

#include <vector>

class vtkPoints;

class VTKORVOFILTERING_EXPORT vtkPrism : public vtkImplicitFunction
{
public:
  static vtkPrism* New();
  vtkTypeMacro(vtkPrism, vtkImplicitFunction);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  using vtkImplicitFunction::EvaluateFunction;
  double EvaluateFunction(double x[3]) override;
  /// Unit in-plane direction away from the nearest boundary edge, pointing
  /// outwards (towards larger values); zero on the boundary itself.
  void EvaluateGradient(double x[3], double g[3]) override;

  /// Copies the polyline's points (the prism does not keep `pts`).
  virtual void SetPoints(vtkPoints* pts);
  /// Unit normal of the polygon's plane; zero before a valid polygon is set.
  void GetNormal(double n[3]) const;

protected:
  vtkPrism();
  ~vtkPrism() override;

private:
  vtkPrism(const vtkPrism&) = delete;
  void operator=(const vtkPrism&) = delete;

  // Signed distance and the in-plane vector from the nearest boundary point
  // to the projection of x.
  double SignedDistance(const double x[3], double away[3]) const;

  std::vector<double> Polygon; // x, y, z per vertex, in the plane
  double Normal[3] = { 0.0, 0.0, 0.0 };
  double Origin[3] = { 0.0, 0.0, 0.0 };
};

#endif
