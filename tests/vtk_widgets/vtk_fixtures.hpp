// Small meshes and helpers shared by the widget tests.
#pragma once

#include <vtkCellArray.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkPlaneSource.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTriangleFilter.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vtk_fixtures {

/// Triangulated unit square [0, 1]^2 in z = 0 with `resolution` quads a side.
inline vtkSmartPointer<vtkPolyData> triangulated_plate(int resolution = 10)
{
  vtkNew<vtkPlaneSource> plane;
  plane->SetOrigin(0.0, 0.0, 0.0);
  plane->SetPoint1(1.0, 0.0, 0.0);
  plane->SetPoint2(0.0, 1.0, 0.0);
  plane->SetResolution(resolution, resolution);
  vtkNew<vtkTriangleFilter> triangles;
  triangles->SetInputConnection(plane->GetOutputPort());
  triangles->Update();
  vtkSmartPointer<vtkPolyData> mesh = triangles->GetOutput();
  return mesh;
}

/// Polygon mesh from points and point-id lists.
inline vtkSmartPointer<vtkPolyData> polygons(const std::vector<std::vector<double>>& xyz,
                                             const std::vector<std::vector<vtkIdType>>& cells)
{
  vtkNew<vtkPoints> points;
  for (const auto& p : xyz) points->InsertNextPoint(p[0], p[1], p[2]);
  vtkNew<vtkCellArray> polys;
  for (const auto& c : cells) {
    polys->InsertNextCell(static_cast<vtkIdType>(c.size()));
    for (vtkIdType id : c) polys->InsertCellPoint(id);
  }
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(polys);
  return mesh;
}

/// Two triangles sharing the edge 0 -> 1 along x; the far points 2 and 3 lie at
/// height `z`, so z = -1 folds a 90 degree ridge (convex) and z = +1 a valley.
/// Both faces are ordered so their normals point to the same side.
inline vtkSmartPointer<vtkPolyData> two_triangle_roof(double z)
{
  return polygons({{0, 0, 0}, {1, 0, 0}, {0.5, -1, z}, {0.5, 1, z}}, {{1, 0, 2}, {0, 1, 3}});
}

/// Closed polyline through the given points (the first id repeated at the end).
inline vtkSmartPointer<vtkPolyData> closed_polyline(const std::vector<std::pair<double, double>>& xy)
{
  vtkNew<vtkPoints> points;
  for (const auto& [x, y] : xy) points->InsertNextPoint(x, y, 0.0);
  vtkNew<vtkCellArray> lines;
  lines->InsertNextCell(static_cast<vtkIdType>(xy.size() + 1));
  for (vtkIdType i = 0; i < static_cast<vtkIdType>(xy.size()); ++i) lines->InsertCellPoint(i);
  lines->InsertCellPoint(0);
  auto line = vtkSmartPointer<vtkPolyData>::New();
  line->SetPoints(points);
  line->SetLines(lines);
  return line;
}

inline vtkSmartPointer<vtkPolyData> unit_square_polyline()
{
  return closed_polyline({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
}

/// Records the messages of VTK errors and warnings an object reports, and
/// counts any other event it observes.
class EventLog : public vtkCommand
{
public:
  static EventLog* New() { return new EventLog; }
  void Execute(vtkObject*, unsigned long event, void* data) override
  {
    if (event == vtkCommand::ErrorEvent) errors.emplace_back(static_cast<const char*>(data));
    else if (event == vtkCommand::WarningEvent) warnings.emplace_back(static_cast<const char*>(data));
    else ++counts[event];
  }
  int count(unsigned long event) const
  {
    auto it = counts.find(event);
    return it == counts.end() ? 0 : it->second;
  }
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::map<unsigned long, int> counts;
};

}  // namespace vtk_fixtures
