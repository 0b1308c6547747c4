/*
 * Searches a mesh for a low-cost path between two of its points in Dijkstra's manner, where the
 * cost of an edge depends on the fold it lies on and on the turn made to enter it. RequestData
 * checks the two vertices, copies the mesh structure, builds the edge table and prices the folds
 * before the search starts. The turn cost is added during the search, since it needs the
 * predecessor of the vertex being left. Predecessors and Weights are rebuilt by each run: the
 * first yields the traced polyline, the second stays readable through GetCumulativeWeights.
 */
#include "vtkMorivetGeodesicPath.h"

#include "vtkCellArray.h"
#include "vtkDoubleArray.h"
#include "vtkIdList.h"
#include "vtkInformation.h"
#include "vtkInformationVector.h"
#include "vtkMath.h"
#include "vtkNew.h"
#include "vtkObjectFactory.h"
#include "vtkPoints.h"
#include "vtkPolyData.h"
#include "vtkPolygon.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

vtkStandardNewMacro(vtkMorivetGeodesicPath);

namespace
{
// Negative and undefined costs (0/0 on a degenerate edge) become 0.
double clamp_cost(double cost)
{
  // A comparison with NaN is false, so an undefined cost takes the 0.0 branch, while
  // std::max(cost, 0.0) would hand NaN on. Infinity passes unchanged.
  return cost > 0.0 ? cost : 0.0;
}

// Vertex adjacency over the edges of every cell, in compressed rows.
struct Adjacency
{
  std::vector<vtkIdType> Offsets;
  std::vector<vtkIdType> Neighbours;
  std::vector<double> StaticCosts;
};

Adjacency build_adjacency(vtkPolyData* mesh)
{
  const vtkIdType numPoints = mesh->GetNumberOfPoints();
  std::vector<std::pair<vtkIdType, vtkIdType>> edges;
  edges.reserve(static_cast<std::size_t>(mesh->GetNumberOfCells()) * 6);
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c)
  {
    vtkIdType n;
    const vtkIdType* pts;
    mesh->GetCellPoints(c, n, pts);
    const int type = mesh->GetCellType(c);
    // Polylines and strips are not closed; polygons are.
    const bool closed = type != VTK_LINE && type != VTK_POLY_LINE && type != VTK_TRIANGLE_STRIP;
    // A triangle (4, 7, 9) gives 4-7, 7-9 and, through the modulo below, 9-4; a two-point cell
    // gives one edge and a single vertex none.
    const vtkIdType numEdges = closed && n > 2 ? n : n - 1;
    for (vtkIdType i = 0; i < numEdges; ++i)
    {
      const vtkIdType a = pts[i];
      const vtkIdType b = pts[(i + 1) % n];
      if (a != b)
      {
        edges.emplace_back(a, b);
        edges.emplace_back(b, a);
      }
    }
  }
  // Sorting groups the pairs by their first vertex, which the row layout relies on, and puts the
  // copies from cells sharing an edge side by side for unique.
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  Adjacency adj;
  adj.Offsets.assign(static_cast<std::size_t>(numPoints) + 1, 0);
  for (const auto& e : edges)
  {
    ++adj.Offsets[e.first + 1];
  }
  // Turns the counts into row starts: for a chain 0-1-2 the counts 0, 1, 2, 1 become 0, 1, 3, 4,
  // so vertex 1 owns entries 1 and 2.
  for (vtkIdType i = 0; i < numPoints; ++i)
  {
    adj.Offsets[i + 1] += adj.Offsets[i];
  }
  adj.Neighbours.reserve(edges.size());
  for (const auto& e : edges)
  {
    adj.Neighbours.push_back(e.second);
  }
  return adj;
}
}

vtkMorivetGeodesicPath::vtkMorivetGeodesicPath()
  : CurvatureWeight(1.0)
  , SmoothnessWeight(1.0)
  , CellScratch(vtkIdList::New())
{
}

vtkMorivetGeodesicPath::~vtkMorivetGeodesicPath()
{
  this->CellScratch->Delete();
}

double vtkMorivetGeodesicPath::CalculateStaticEdgeCost(vtkDataSet* inData, vtkIdType u, vtkIdType v)
{
  double xu[3], xv[3];
  inData->GetPoint(u, xu);
  inData->GetPoint(v, xv);
  const double length = std::sqrt(vtkMath::Distance2BetweenPoints(xu, xv));

  double forward[3] = { 0.0, 0.0, 0.0 };
  double backward[3] = { 0.0, 0.0, 0.0 };
  vtkPolyData* mesh = vtkPolyData::SafeDownCast(inData);
  if (!mesh)
  {
    return length;
  }
  // Builds the links on first use.
  mesh->GetPointCells(v, this->CellScratch);
  for (vtkIdType c = 0; c < this->CellScratch->GetNumberOfIds(); ++c)
  {
    vtkIdType n;
    const vtkIdType* pts;
    mesh->GetCellPoints(this->CellScratch->GetId(c), n, pts);
    if (n < 3 || std::find(pts, pts + n, u) == pts + n)
    {
      continue;
    }
    // Two consistently wound triangles run their shared edge in opposite directions, so one
    // supplies the forward normal and the other the backward one.
    const bool isForward = (pts[0] == u && pts[1] == v) || (pts[1] == u && pts[2] == v) ||
      (pts[2] == u && pts[0] == v);
    double normal[3];
    vtkPolygon::ComputeNormal(mesh->GetPoints(), static_cast<int>(n), pts, normal);
    double* target = isForward ? forward : backward;
    target[0] = normal[0];
    target[1] = normal[1];
    target[2] = normal[2];
  }
  double e[3] = { xv[0] - xu[0], xv[1] - xu[1], xv[2] - xu[2] };
  double exf[3];
  // This product points away from the forward face, across the edge; a backward normal leaning the
  // same way makes phi positive, which marks a convex fold.
  vtkMath::Cross(e, forward, exf);
  const double phi = std::atan2(vtkMath::Dot(backward, exf), vtkMath::Dot(backward, forward)) /
    vtkMath::Pi();
  if (phi > 0.0)
  {
    // The weight is a divisor, so raising it lowers the cost: phi 0.5 gives 2 * length at weight 1
    // but length / 2 at weight 4.
    return clamp_cost(length / ((1.0 - phi) * this->CurvatureWeight));
  }
  return length;
}

double vtkMorivetGeodesicPath::CalculateDynamicEdgeCost(
  vtkDataSet* inData, vtkIdType u, vtkIdType v)
{
  if (u == this->StartVertex || u < 0 || static_cast<std::size_t>(u) >= this->Predecessors.size())
  {
    return 0.0;
  }
  const vtkIdType p = this->Predecessors[u];
  if (p < 0)
  {
    return 0.0;
  }
  double xp[3], xu[3], xv[3];
  inData->GetPoint(p, xp);
  inData->GetPoint(u, xu);
  inData->GetPoint(v, xv);
  double d1[3] = { xu[0] - xp[0], xu[1] - xp[1], xu[2] - xp[2] };
  double d2[3] = { xv[0] - xu[0], xv[1] - xu[1], xv[2] - xu[2] };
  const double length = vtkMath::Norm(d2);
  vtkMath::Normalize(d1);
  vtkMath::Normalize(d2);
  // The factor runs from 0 straight ahead through 1 at a right angle to 2 for a reversal. Rounding
  // can push the dot product just above 1, which the clamp absorbs.
  return clamp_cost(length * (1.0 - vtkMath::Dot(d1, d2)) * this->SmoothnessWeight);
}

int vtkMorivetGeodesicPath::RequestData(
  vtkInformation*, vtkInformationVector** inputVector, vtkInformationVector* outputVector)
{
  vtkPolyData* input = vtkPolyData::GetData(inputVector[0]);
  vtkPolyData* output = vtkPolyData::GetData(outputVector);
  // Cleared before any check, so a rejected run leaves no ids or weights of an earlier one behind.
  this->IdList->Reset();
  this->Predecessors.clear();
  this->Weights.clear();
  if (!input || !output)
  {
    return 0;
  }
  const vtkIdType numPoints = input->GetNumberOfPoints();
  if (this->StartVertex < 0 || this->StartVertex >= numPoints)
  {
    vtkErrorMacro("Start vertex " << this->StartVertex << " is not a point of the input ("
                                  << numPoints << " points).");
    return 1;
  }
  if (this->EndVertex < 0 || this->EndVertex >= numPoints)
  {
    vtkErrorMacro("End vertex " << this->EndVertex << " is not a point of the input ("
                                << numPoints << " points).");
    return 1;
  }
  if (this->UseScalarWeights || this->RepelPathFromVertices)
  {
    vtkWarningMacro("Scalar weights and repelling vertices are not supported; ignored.");
  }
  this->NumberOfVertices = static_cast<int>(numPoints);

  // The links live on a work copy, so the input's own caches stay as they are.
  vtkNew<vtkPolyData> mesh;
  mesh->CopyStructure(input);
  mesh->BuildLinks();
  Adjacency adj = build_adjacency(mesh);
  adj.StaticCosts.resize(adj.Neighbours.size());
  for (vtkIdType u = 0; u < numPoints; ++u)
  {
    for (vtkIdType k = adj.Offsets[u]; k < adj.Offsets[u + 1]; ++k)
    {
      adj.StaticCosts[k] = this->CalculateStaticEdgeCost(mesh, u, adj.Neighbours[k]);
    }
  }

  this->Predecessors.assign(static_cast<std::size_t>(numPoints), -1);
  this->Weights.assign(static_cast<std::size_t>(numPoints), VTK_DOUBLE_MAX);
  std::vector<char> settled(static_cast<std::size_t>(numPoints), 0);
  using Entry = std::pair<double, vtkIdType>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  this->Weights[this->StartVertex] = 0.0;
  open.emplace(0.0, this->StartVertex);
  while (!open.empty())
  {
    const auto [weight, u] = open.top();
    open.pop();
    if (settled[u] || weight > this->Weights[u])
    {
      continue; // a stale queue entry
    }
    // Set before the early stop, since the trace below accepts the end vertex only when it is
    // settled. After an early stop, vertices reached but not settled keep provisional weights.
    settled[u] = 1;
    if (u == this->EndVertex && this->StopWhenEndReached)
    {
      break;
    }
    for (vtkIdType k = adj.Offsets[u]; k < adj.Offsets[u + 1]; ++k)
    {
      const vtkIdType v = adj.Neighbours[k];
      if (settled[v])
      {
        continue;
      }
      const double candidate =
        weight + adj.StaticCosts[k] + this->CalculateDynamicEdgeCost(input, u, v);
      // An infinite candidate fails this test even against VTK_DOUBLE_MAX, so such edges are never
      // entered. An improved vertex is queued again and its older entry is skipped later.
      if (candidate < this->Weights[v])
      {
        this->Weights[v] = candidate;
        this->Predecessors[v] = u;
        open.emplace(candidate, v);
      }
    }
  }

  // Traced from the end back to the start, as the base class does.
  if (!settled[this->EndVertex])
  {
    return 1; // unreachable: empty output
  }
  vtkNew<vtkPoints> points;
  // The start is settled first and keeps predecessor -1, so the walk ends there. Equal start and
  // end vertices give a line with a single point.
  for (vtkIdType v = this->EndVertex; v != -1; v = this->Predecessors[v])
  {
    this->IdList->InsertNextId(v);
    points->InsertNextPoint(input->GetPoint(v));
    if (v == this->StartVertex)
    {
      break;
    }
  }
  vtkNew<vtkCellArray> lines;
  lines->InsertNextCell(this->IdList->GetNumberOfIds());
  for (vtkIdType i = 0; i < this->IdList->GetNumberOfIds(); ++i)
  {
    lines->InsertCellPoint(i);
  }
  output->SetPoints(points);
  output->SetLines(lines);
  return 1;
}

void vtkMorivetGeodesicPath::GetCumulativeWeights(vtkDoubleArray* weights)
{
  if (!weights)
  {
    return;
  }
  // After a rejected run Weights is empty, and so is the array.
  weights->Initialize();
  weights->SetNumberOfValues(static_cast<vtkIdType>(this->Weights.size()));
  for (std::size_t i = 0; i < this->Weights.size(); ++i)
  {
    weights->SetValue(static_cast<vtkIdType>(i), this->Weights[i]);
  }
}

void vtkMorivetGeodesicPath::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}
