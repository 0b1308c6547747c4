/*
 * Labels the points of a surface mesh with the number of the seed region that reached them, using
 * a breadth-first spread over cells. RequestData builds a linked work mesh, chooses the scalars to
 * test, lets MarkBoundary write into them and then calls GrowAndMark for each usable seed in list
 * order. These helpers share the WorkMesh, Scalars, RegionIds and Visited members, which are set
 * up before the calls and cleared at the end of the run. Visited carries over from seed to seed,
 * so earlier seeds take precedence when cells are claimed.
 */
#include "vtkSeededRegionGrowing.h"

#include "vtkDataArray.h"
#include "vtkFloatArray.h"
#include "vtkIdList.h"
#include "vtkIdTypeArray.h"
#include "vtkInformation.h"
#include "vtkInformationVector.h"
#include "vtkMath.h"
#include "vtkNew.h"
#include "vtkObjectFactory.h"
#include "vtkPointData.h"
#include "vtkPoints.h"
#include "vtkPolyData.h"
#include "vtkSmartPointer.h"

#include <utility>

vtkStandardNewMacro(vtkSeededRegionGrowing);
vtkCxxSetObjectMacro(vtkSeededRegionGrowing, BoundaryPoints, vtkPoints);

// The filter owns SeedList and holds a reference to BoundaryPoints. The other pointers are
// borrowed from locals of RequestData and are null between runs.
vtkSeededRegionGrowing::vtkSeededRegionGrowing()
  : SeedList(vtkIdList::New())
  , BoundaryPoints(nullptr)
  , WorkMesh(nullptr)
  , Scalars(nullptr)
  , RegionIds(nullptr)
{
}

vtkSeededRegionGrowing::~vtkSeededRegionGrowing()
{
  this->SeedList->Delete();
  // Setting null releases the reference that the setter took.
  this->SetBoundaryPoints(nullptr);
}

void vtkSeededRegionGrowing::AddSeed(vtkIdType id)
{
  this->SeedList->InsertNextId(id);
  this->Modified();
}

void vtkSeededRegionGrowing::DeleteSeed(vtkIdType id)
{
  // vtkIdList fills the gap with the last id, so the order can change and with it the region
  // numbers. Deleting 4 from {4, 7, 9} leaves {9, 7}, and point 9 becomes the seed of region 1.
  this->SeedList->DeleteId(id);
  this->Modified();
}

void vtkSeededRegionGrowing::InitializeSeedList()
{
  this->SeedList->Reset();
  this->Modified();
}

int vtkSeededRegionGrowing::RequestData(
  vtkInformation*, vtkInformationVector** inputVector, vtkInformationVector* outputVector)
{
  vtkPolyData* input = vtkPolyData::GetData(inputVector[0]);
  vtkPolyData* output = vtkPolyData::GetData(outputVector);
  if (!input || input->GetNumberOfPoints() < 1)
  {
    vtkErrorMacro("No points!");
    return 1;
  }
  const vtkIdType numPoints = input->GetNumberOfPoints();
  const vtkIdType numCells = input->GetNumberOfCells();
  if (numCells < 1)
  {
    return 1;
  }

  // The work mesh carries the links, so the input's own caches stay as they are.
  vtkNew<vtkPolyData> work;
  work->CopyStructure(input);
  // Needed before any GetPointCells, GetCellPoints or IsEdge call below.
  work->BuildLinks();
  this->WorkMesh = work;

  // Boundary marks go to a copy: writing them into the input would corrupt
  // upstream data and pile up marks over repeated runs.
  vtkSmartPointer<vtkDataArray> scalars = input->GetPointData()->GetScalars();
  if (!scalars)
  {
    // With equal values everywhere each cell is uniform, so only connectivity and the boundary
    // marks limit the growth.
    auto zeros = vtkSmartPointer<vtkFloatArray>::New();
    zeros->SetNumberOfTuples(numPoints);
    zeros->FillValue(0.0f);
    scalars = zeros;
  }
  else if (this->BoundaryPoints && this->BoundaryPoints->GetNumberOfPoints() > 0)
  {
    vtkSmartPointer<vtkDataArray> copy;
    // NewInstance already returns an owned reference; TakeReference adopts it without adding
    // another, which would leak the copy.
    copy.TakeReference(scalars->NewInstance());
    copy->DeepCopy(scalars);
    scalars = copy;
  }
  this->Scalars = scalars;
  this->MarkBoundary();

  // One entry per cell: -1 means unclaimed, otherwise the number of the claiming region.
  this->Visited.assign(static_cast<std::size_t>(numCells), -1);
  auto regionIds = vtkSmartPointer<vtkIdTypeArray>::New();
  regionIds->SetName("RegionId");
  regionIds->SetNumberOfTuples(numPoints);
  regionIds->FillValue(0);
  this->RegionIds = regionIds;

  vtkNew<vtkIdList> front;
  vtkNew<vtkIdList> nextFront;
  for (vtkIdType i = 0; i < this->SeedList->GetNumberOfIds(); ++i)
  {
    const vtkIdType seed = this->SeedList->GetId(i);
    // Skipped seeds still use up their number. Seeds {5, -1, 8} grow regions 1 and 3.
    if (seed < 0)
    {
      continue;
    }
    if (seed >= numPoints)
    {
      vtkWarningMacro("Seed " << seed << " at position " << i << " is not a point of the input ("
                              << numPoints << " points); skipped.");
      continue;
    }
    vtkIdType numSeedCells;
    vtkIdType* seedCells;
    work->GetPointCells(seed, numSeedCells, seedCells);
    front->Reset();
    for (vtkIdType c = 0; c < numSeedCells; ++c)
    {
      // The seed's own cells enter the front without a scalar test; only the neighbours reached
      // from them have to be uniform.
      front->InsertNextId(seedCells[c]);
    }
    // GrowAndMark leaves both lists empty, so they can be reused for the next seed.
    this->GrowAndMark(front, static_cast<int>(i + 1), nextFront);
  }

  output->ShallowCopy(input);
  // Must come after ShallowCopy, which replaces the output's point data. The array is added to the
  // output only.
  output->GetPointData()->AddArray(regionIds);
  output->GetPointData()->SetActiveScalars("RegionId");

  this->Visited.clear();
  this->Visited.shrink_to_fit();
  // The objects behind these pointers are released when the function returns, so the members must
  // not outlive it.
  this->WorkMesh = nullptr;
  this->Scalars = nullptr;
  this->RegionIds = nullptr;
  return 1;
}

// Greedy walk that starts at the mesh point nearest the first position. Each later position
// advances it by one edge, to the neighbour closest to that position, so the positions should
// follow the mesh vertex by vertex. From (0,0,0) with neighbours (1,0,0) and (0,1,0), target
// (1,0,0) gives squared distances 0 and 2 and selects the first.
void vtkSeededRegionGrowing::MarkBoundary()
{
  vtkPoints* boundary = this->BoundaryPoints;
  if (!boundary || boundary->GetNumberOfPoints() < 1)
  {
    return;
  }
  vtkPolyData* work = this->WorkMesh;
  vtkIdType current = work->FindPoint(boundary->GetPoint(0));
  if (current < 0)
  {
    return;
  }
  this->Scalars->SetComponent(current, 0, 1.0);
  for (vtkIdType i = 1; i < boundary->GetNumberOfPoints(); ++i)
  {
    double target[3];
    boundary->GetPoint(i, target);
    vtkIdType numCells;
    vtkIdType* cells;
    work->GetPointCells(current, numCells, cells);
    double best = 1.0e38;
    // Stays at the current point if no edge leads away from it.
    vtkIdType next = current;
    for (vtkIdType c = 0; c < numCells; ++c)
    {
      vtkIdType numCellPoints;
      const vtkIdType* cellPoints;
      work->GetCellPoints(cells[c], numCellPoints, cellPoints);
      for (vtkIdType k = 0; k < numCellPoints; ++k)
      {
        const vtkIdType candidate = cellPoints[k];
        // Sharing a cell is not enough: opposite corners of a quad are no edge, and stepping
        // across would leave a gap in the marked line.
        if (candidate == current || !work->IsEdge(current, candidate))
        {
          continue;
        }
        double x[3];
        work->GetPoint(candidate, x);
        const double d2 = vtkMath::Distance2BetweenPoints(x, target);
        if (d2 < best)
        {
          best = d2;
          next = candidate;
        }
      }
    }
    current = next;
    this->Scalars->SetComponent(current, 0, 1.0);
  }
}

int vtkSeededRegionGrowing::GrowAndMark(vtkIdList* front, int regionNumber, vtkIdList* nextFront)
{
  vtkPolyData* work = this->WorkMesh;
  vtkDataArray* scalars = this->Scalars;
  vtkIdType* regionIds = this->RegionIds->GetPointer(0);
  int claimed = 0;
  while (true)
  {
    for (vtkIdType f = 0; f < front->GetNumberOfIds(); ++f)
    {
      const vtkIdType cellId = front->GetId(f);
      // A cell can be queued several times, once for each shared point that reaches it, so the
      // claim is checked again here.
      if (this->Visited[cellId] != -1)
      {
        continue;
      }
      this->Visited[cellId] = regionNumber;
      ++claimed;
      vtkIdType numCellPoints;
      const vtkIdType* cellPoints;
      work->GetCellPoints(cellId, numCellPoints, cellPoints);
      for (vtkIdType k = 0; k < numCellPoints; ++k)
      {
        const vtkIdType pointId = cellPoints[k];
        // Points on the border of two regions belong to cells of both, and the later write wins.
        regionIds[pointId] = regionNumber;
        vtkIdType numNeighbours;
        vtkIdType* neighbours;
        work->GetPointCells(pointId, numNeighbours, neighbours);
        for (vtkIdType c = 0; c < numNeighbours; ++c)
        {
          const vtkIdType neighbour = neighbours[c];
          // A claimed cell would be skipped when its turn came; leaving it
          // out keeps the fronts short.
          if (this->Visited[neighbour] != -1)
          {
            continue;
          }
          vtkIdType numNeighbourPoints;
          const vtkIdType* neighbourPoints;
          work->GetCellPoints(neighbour, numNeighbourPoints, neighbourPoints);
          if (numNeighbourPoints < 1)
          {
            continue;
          }
          // The neighbour contains pointId, so a uniform neighbour has that point's value. From a
          // cell with values (0,0,0) the region enters another (0,0,0) but not (0,0,1).
          const double value = scalars->GetComponent(neighbourPoints[0], 0);
          bool uniform = true;
          for (vtkIdType q = 1; q < numNeighbourPoints && uniform; ++q)
          {
            uniform = scalars->GetComponent(neighbourPoints[q], 0) == value;
          }
          if (uniform)
          {
            nextFront->InsertNextId(neighbour);
          }
        }
      }
    }
    // Emptied before the swap, so that the list becoming nextFront starts empty. The swap
    // exchanges only the local pointers.
    front->Reset();
    if (nextFront->GetNumberOfIds() == 0)
    {
      break;
    }
    std::swap(front, nextFront);
  }
  return claimed;
}

void vtkSeededRegionGrowing::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}
