/// Grows regions of cells from seed points over a surface mesh.
///
/// A region spreads from cell to cell through shared points, but only into
/// cells whose points all carry the same value in the first component of the
/// input's active point scalars (all zero without scalars). Boundary points,
/// when set, are walked along mesh edges and marked with the value 1 in a
/// private copy of the scalars, so a boundary stops the growth; the input is
/// never changed, and repeated runs give the same result.
///
/// The output shares the input's points, cells and arrays (a shallow copy) and
/// adds the point array "RegionId" (`vtkIdTypeArray`, the active point
/// scalars): for each point the number of the region that reached it last, 0
/// when none did. The seed at list position i grows region i + 1; negative
/// seeds and seeds past the last point are skipped (the latter with a
/// warning), and a cell claimed by one region is never claimed by another.
#ifndef vtkSeededRegionGrowing_h
#define vtkSeededRegionGrowing_h

#include "vtkPolyDataAlgorithm.h"
#include "vtkorvoMorivetModule.h" // For export macro

#include <vector>

class vtkDataArray;
class vtkIdList;
class vtkIdTypeArray;
class vtkPoints;
class vtkPolyData;

class VTKORVOMORIVET_EXPORT vtkSeededRegionGrowing : public vtkPolyDataAlgorithm
{
public:
  static vtkSeededRegionGrowing* New();
  vtkTypeMacro(vtkSeededRegionGrowing, vtkPolyDataAlgorithm);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  /// Appends a seed point id; its list position + 1 numbers its region.
  void AddSeed(vtkIdType id);
  /// Removes every occurrence of the point id from the seed list.
  void DeleteSeed(vtkIdType id);
  void InitializeSeedList();

  /// Polyline of positions on the surface that separates regions; may be null.
  virtual void SetBoundaryPoints(vtkPoints*);
  vtkGetObjectMacro(BoundaryPoints, vtkPoints);

protected:
  vtkSeededRegionGrowing();
  ~vtkSeededRegionGrowing() override;

  int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;

  /// Claims the cells of `front` and, front by front, the cells reachable
  /// from them for region `regionNumber`; `nextFront` is scratch space.
  /// Both lists are emptied. Returns the number of cells claimed.
  /// Only valid during `RequestData`.
  int GrowAndMark(vtkIdList* front, int regionNumber, vtkIdList* nextFront);

  vtkIdList* SeedList;
  vtkPoints* BoundaryPoints;

  // State of one run.
  vtkPolyData* WorkMesh;
  vtkDataArray* Scalars;
  vtkIdTypeArray* RegionIds;
  std::vector<int> Visited;

private:
  vtkSeededRegionGrowing(const vtkSeededRegionGrowing&) = delete;
  void operator=(const vtkSeededRegionGrowing&) = delete;

  void MarkBoundary();
};

#endif
