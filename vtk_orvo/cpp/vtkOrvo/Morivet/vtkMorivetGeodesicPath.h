/// Shortest path along mesh edges that avoids convex folds and sharp turns.
///
/// The static cost of an edge of length L is L on flat, concave and boundary
/// edges and L / ((1 - phi) * CurvatureWeight) across a convex fold, where phi
/// is the signed angle between the two face normals in units of pi (a 90
/// degree fold costs 2L at weight 1; a complete fold back, or weight 0 on any
/// convex edge, costs infinity and is never taken). The dynamic cost of
/// continuing from u to v is |x_v - x_u| * (1 - d1 . d2) * SmoothnessWeight
/// with d1, d2 the unit directions of the incoming and outgoing edges, and 0
/// when leaving the start vertex. Weights are stored as given; every computed
/// cost is clamped at 0, since negative costs break the search's ordering.
///
/// The search is done here, with its own predecessors and cumulative weights,
/// and yields what the base class does: a polyline from the end vertex back to
/// the start vertex and the same ids in `GetIdList`. Scalar weights and
/// repelling vertices of the base class are not supported: they are ignored
/// with a warning. A start or end vertex outside the input is an error and
/// gives an empty output.
#ifndef vtkMorivetGeodesicPath_h
#define vtkMorivetGeodesicPath_h

#include "vtkDijkstraGraphGeodesicPath.h"
#include "vtkorvoMorivetModule.h" // For export macro

#include <vector>

class VTKORVOMORIVET_EXPORT vtkMorivetGeodesicPath : public vtkDijkstraGraphGeodesicPath
{
public:
  static vtkMorivetGeodesicPath* New();
  vtkTypeMacro(vtkMorivetGeodesicPath, vtkDijkstraGraphGeodesicPath);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  vtkSetMacro(CurvatureWeight, double);
  vtkGetMacro(CurvatureWeight, double);
  vtkSetMacro(SmoothnessWeight, double);
  vtkGetMacro(SmoothnessWeight, double);

  /// Cumulative cost from the start vertex per input point after the last
  /// run; VTK_DOUBLE_MAX where the search did not reach.
  void GetCumulativeWeights(vtkDoubleArray* weights) override;

protected:
  vtkMorivetGeodesicPath();
  ~vtkMorivetGeodesicPath() override;

  int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;

  double CalculateStaticEdgeCost(vtkDataSet* inData, vtkIdType u, vtkIdType v) override;
  /// Uses `Predecessors[u]`, valid for every vertex the search has settled.
  double CalculateDynamicEdgeCost(vtkDataSet* inData, vtkIdType u, vtkIdType v) override;

  double CurvatureWeight;
  double SmoothnessWeight;

  // Search state of the last run, one entry per input point.
  std::vector<vtkIdType> Predecessors;
  std::vector<double> Weights;

private:
  vtkIdList* CellScratch;

  vtkMorivetGeodesicPath(const vtkMorivetGeodesicPath&) = delete;
  void operator=(const vtkMorivetGeodesicPath&) = delete;
};

#endif
