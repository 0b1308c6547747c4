/*
 * Tests seeded region growing on a triangulated unit plate. Each point gets the place of its seed
 * in the seed list, counted from 1, or 0 if no region reached it. A boundary polyline stops the
 * growth, and its own points stay at 0. Further tests check that the input scalars are left as
 * they were, that a second run gives the same ids, and that inputs without points or cells yield
 * an empty output.
 */
#include <gtest/gtest.h>

#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkSeededRegionGrowing.h>

#include "tests/vtk_widgets/vtk_fixtures.hpp"

#include <functional>
#include <string>

namespace {

using vtk_fixtures::EventLog;

// FindPoint returns the nearest point, so the coordinates need not match the rounded ones of the
// mesh.
vtkIdType point_at(vtkPolyData* mesh, double x, double y)
{
  double p[3] = {x, y, 0.0};
  return mesh->FindPoint(p);
}

// Boundary polyline along x = 0.5 from bottom to top of the unit plate.
vtkSmartPointer<vtkPoints> line_at_half()
{
  auto line = vtkSmartPointer<vtkPoints>::New();
  // Eleven points from y = 0 to 1, one for each grid row of the default plate, so the line follows
  // the mesh column at x = 0.5 without a gap.
  for (int i = 0; i <= 10; ++i) line->InsertNextPoint(0.5, 0.1 * i, 0.0);
  return line;
}

// Grows the plate from one seed on each side of the line x = 0.5.
vtkSmartPointer<vtkSeededRegionGrowing> split_at_half(vtkPolyData* plate)
{
  auto growing = vtkSmartPointer<vtkSeededRegionGrowing>::New();
  growing->SetInputData(plate);
  growing->SetBoundaryPoints(line_at_half());
  // The order of the two seeds sets the numbers: the left side becomes region 1, the right side
  // region 2.
  growing->AddSeed(point_at(plate, 0.2, 0.5));
  growing->AddSeed(point_at(plate, 0.8, 0.5));
  growing->Update();
  return growing;
}

// Null if the array is absent or of another type. It still belongs to the output and may change
// with the next Update, so a caller that compares runs has to copy it.
vtkIdTypeArray* region_ids(vtkPolyData* output)
{
  return vtkIdTypeArray::SafeDownCast(output->GetPointData()->GetArray("RegionId"));
}

// The seeds come from a function because some of them are looked up in the plate, which exists
// only inside the test. One region id per row is enough, since no row sets a boundary and the
// plate is a single connected part.
struct SeedCase {
  const char* name;
  std::function<std::vector<vtkIdType>(vtkPolyData*)> seeds;
  vtkIdType region_everywhere;
  int warnings;
};

}  // namespace

TEST(SeededRegionGrowing, SeedListNumbersTheRegions)
{
  auto plate = vtk_fixtures::triangulated_plate();
  // In the list {-1, 5} the seed 5 stands second, so its region is 2 even though -1 grows nothing
  // and is passed over silently. The number of points is one past the last valid id, so that seed
  // warns, but it too keeps its place. In the third row the first seed has already claimed the
  // whole plate.
  const SeedCase cases[] = {
    {"no seeds: zeros", [](vtkPolyData*) { return std::vector<vtkIdType>{}; }, 0, 0},
    {"a negative seed keeps its place", [](vtkPolyData*) { return std::vector<vtkIdType>{-1, 5}; }, 2, 0},
    {"a second seed in the same part claims nothing",
     [](vtkPolyData* m) { return std::vector<vtkIdType>{point_at(m, 0.2, 0.2), point_at(m, 0.8, 0.8)}; }, 1, 0},
    {"a seed past the last point is skipped with a warning",
     [](vtkPolyData* m) { return std::vector<vtkIdType>{m->GetNumberOfPoints(), 7}; }, 2, 1},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    vtkNew<vtkSeededRegionGrowing> growing;
    vtkNew<EventLog> log;
    growing->AddObserver(vtkCommand::WarningEvent, log);
    growing->SetInputData(plate);
    for (vtkIdType seed : c.seeds(plate)) growing->AddSeed(seed);
    growing->Update();
    vtkPolyData* out = growing->GetOutput();
    ASSERT_EQ(out->GetNumberOfPoints(), plate->GetNumberOfPoints());
    EXPECT_EQ(out->GetNumberOfCells(), plate->GetNumberOfCells());
    vtkIdTypeArray* ids = region_ids(out);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(out->GetPointData()->GetScalars(), ids) << "RegionId is the active scalars";
    for (vtkIdType i = 0; i < ids->GetNumberOfValues(); ++i) {
      ASSERT_EQ(ids->GetValue(i), c.region_everywhere) << "point " << i;
    }
    EXPECT_EQ(static_cast<int>(log->warnings.size()), c.warnings);
  }
}

TEST(SeededRegionGrowing, BoundaryLineSplitsThePlate)
{
  auto plate = vtk_fixtures::triangulated_plate();
  vtkSmartPointer<vtkSeededRegionGrowing> growing = split_at_half(plate);
  vtkIdTypeArray* ids = region_ids(growing->GetOutput());
  ASSERT_NE(ids, nullptr);
  for (vtkIdType i = 0; i < plate->GetNumberOfPoints(); ++i) {
    const double x = plate->GetPoint(i)[0];
    // Grid columns are 0.1 apart, so the limits 0.45 and 0.55 fall between columns and single out
    // the one at x = 0.5 however its coordinate is rounded.
    const vtkIdType expected = x < 0.45 ? 1 : (x > 0.55 ? 2 : 0);
    ASSERT_EQ(ids->GetValue(i), expected) << "point " << i << " at x = " << x;
  }
}

TEST(SeededRegionGrowing, InputScalarsStayAndRunsRepeat)
{
  auto plate = vtk_fixtures::triangulated_plate();
  vtkNew<vtkFloatArray> level;
  level->SetName("Level");
  level->SetNumberOfTuples(plate->GetNumberOfPoints());
  level->FillValue(0.0f);
  // The filter marks boundary points in scalars of its own. With zeros as the input's active
  // scalars, a mark written there by mistake shows as another value.
  plate->GetPointData()->SetScalars(level);

  vtkSmartPointer<vtkSeededRegionGrowing> growing = split_at_half(plate);
  vtkNew<vtkIdTypeArray> first;
  // A copy, since the second run may fill the same array again, and a kept pointer would then
  // compare the array with itself.
  first->DeepCopy(region_ids(growing->GetOutput()));

  for (vtkIdType i = 0; i < level->GetNumberOfValues(); ++i) {
    ASSERT_EQ(level->GetValue(i), 0.0f) << "the boundary marks reached the input at point " << i;
  }
  EXPECT_NE(growing->GetOutput()->GetPointData()->GetArray("Level"), nullptr)
      << "the input's arrays are passed on";

  // Without this the pipeline finds its output up to date, and Update runs nothing.
  growing->Modified();
  growing->Update();
  vtkIdTypeArray* second = region_ids(growing->GetOutput());
  ASSERT_EQ(second->GetNumberOfValues(), first->GetNumberOfValues());
  for (vtkIdType i = 0; i < first->GetNumberOfValues(); ++i) {
    ASSERT_EQ(second->GetValue(i), first->GetValue(i)) << "point " << i;
  }
  EXPECT_EQ(first->GetValue(point_at(plate, 0.2, 0.5)), 1);
  EXPECT_EQ(first->GetValue(point_at(plate, 0.8, 0.5)), 2);
}

TEST(SeededRegionGrowing, EmptyInputsLeaveTheOutputAlone)
{
  struct EmptyCase {
    const char* name;
    vtkSmartPointer<vtkPolyData> input;
    std::size_t errors;
  };
  auto points_only = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> pts;
  pts->InsertNextPoint(0, 0, 0);
  points_only->SetPoints(pts);
  // Missing points are reported as an error, while points without cells just give an empty output.
  // Seed 0 is a valid id in the second row, so there the lack of cells alone stops the growth.
  const EmptyCase cases[] = {
    {"no points", vtkSmartPointer<vtkPolyData>::New(), 1},
    {"points without cells", points_only, 0},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    vtkNew<vtkSeededRegionGrowing> growing;
    vtkNew<EventLog> log;
    growing->AddObserver(vtkCommand::ErrorEvent, log);
    growing->SetInputData(c.input);
    growing->AddSeed(0);
    growing->Update();
    ASSERT_EQ(log->errors.size(), c.errors);
    if (c.errors) {
      EXPECT_NE(log->errors[0].find("No points!"), std::string::npos) << log->errors[0];
    }
    EXPECT_EQ(growing->GetOutput()->GetNumberOfPoints(), 0);
    EXPECT_EQ(growing->GetOutput()->GetPointData()->GetArray("RegionId"), nullptr);
  }
}
