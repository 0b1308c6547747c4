// Cost of the widget library's two filters against VTK's nearest ones, in the
// same run on the same meshes:
// - region growing from two seeds on a plate of about a million triangles
//   against vtkPolyDataConnectivityFilter with scalar connectivity and the
//   same seeds (goal: ratio at most 4);
// - the geodesic path with curvature and smoothness weights across a grid
//   against the base vtkDijkstraGraphGeodesicPath (goal: ratio at most 2).
//
// Run: build/bin/bench_vtk_widgets [--side 708] [--grid 500]

#include <chrono>
#include <cstdio>

#include <vtkDijkstraGraphGeodesicPath.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkMorivetGeodesicPath.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkSeededRegionGrowing.h>
#include <vtkSmartPointer.h>

#include "orvo/command_line.hpp"
#include "tests/vtk_widgets/vtk_fixtures.hpp"

using Clock = std::chrono::steady_clock;

namespace {

template <class Run>
double seconds(Run&& run)
{
  const auto t0 = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int run(const boost::program_options::variables_map& vm)
{
  const int side = static_cast<int>(orvo::cli::bounded(vm, "side", 2, 2000));
  const int grid = static_cast<int>(orvo::cli::bounded(vm, "grid", 2, 2000));

  // Region growing; the scalars are all 0, so both fill the whole plate.
  auto mesh = vtk_fixtures::triangulated_plate(side);
  vtkNew<vtkFloatArray> level;
  level->SetNumberOfTuples(mesh->GetNumberOfPoints());
  level->FillValue(0.0f);
  mesh->GetPointData()->SetScalars(level);
  const vtkIdType seeds[2] = {0, mesh->GetNumberOfPoints() - 1};

  vtkNew<vtkSeededRegionGrowing> growing;
  growing->SetInputData(mesh);
  for (vtkIdType s : seeds) growing->AddSeed(s);
  const double t_growing = seconds([&] { growing->Update(); });

  vtkNew<vtkPolyDataConnectivityFilter> connectivity;
  connectivity->SetInputData(mesh);
  connectivity->SetExtractionModeToPointSeededRegions();
  for (vtkIdType s : seeds) connectivity->AddSeed(s);
  connectivity->ScalarConnectivityOn();
  connectivity->SetScalarRange(0.0, 0.0);
  const double t_connectivity = seconds([&] { connectivity->Update(); });

  // Geodesic path corner to corner.
  auto grid_mesh = vtk_fixtures::triangulated_plate(grid - 1);
  const vtkIdType start = 0, end = grid_mesh->GetNumberOfPoints() - 1;
  vtkNew<vtkMorivetGeodesicPath> path;
  path->SetInputData(grid_mesh);
  path->SetStartVertex(start);
  path->SetEndVertex(end);
  const double t_path = seconds([&] { path->Update(); });
  vtkNew<vtkDijkstraGraphGeodesicPath> base;
  base->SetInputData(grid_mesh);
  base->SetStartVertex(start);
  base->SetEndVertex(end);
  const double t_base = seconds([&] { base->Update(); });

  std::printf("plate: %lld triangles, %lld points\n", static_cast<long long>(mesh->GetNumberOfCells()),
              static_cast<long long>(mesh->GetNumberOfPoints()));
  std::printf("region growing          %10.4f s\n", t_growing);
  std::printf("scalar connectivity     %10.4f s\n", t_connectivity);
  std::printf("ratio growing/connectivity %.3f (goal at most 4)\n", t_growing / t_connectivity);
  std::printf("grid: %d x %d points\n", grid, grid);
  std::printf("weighted geodesic path  %10.4f s (%lld vertices)\n", t_path,
              static_cast<long long>(path->GetIdList()->GetNumberOfIds()));
  std::printf("base geodesic path      %10.4f s (%lld vertices)\n", t_base,
              static_cast<long long>(base->GetIdList()->GetNumberOfIds()));
  std::printf("ratio weighted/base %.3f (goal at most 2)\n", t_path / t_base);
  return path->GetIdList()->GetNumberOfIds() > 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
  orvo::cli::Program program(
      {"bench_vtk_widgets", "",
       "Times region growing on a triangulated plate of 2 * side^2 triangles against\n"
       "VTK's scalar connectivity filter with the same seeds, and the weighted geodesic\n"
       "path across a grid x grid plate against VTK's Dijkstra geodesic path. Prints\n"
       "the times and both ratios. Default: a few seconds and 0.5 GB."});
  program.options().add_options()(
      "side", boost::program_options::value<long long>()->default_value(708),
      "quads per side of the region-growing plate, 2 to 2000")(
      "grid", boost::program_options::value<long long>()->default_value(500),
      "points per side of the geodesic grid, 2 to 2000");
  return program.run(argc, argv, run);
}
