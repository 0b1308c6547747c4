/*
 * Checks a shortest-path filter that weights mesh edges by length, fold and turn, against
 * Dijkstra's plain path and hand-worked costs. The probe calls the static cost (length and fold)
 * and the dynamic cost (turn at a vertex) without a search, while the other tests run the whole
 * filter through `Update`. Flat plates isolate length, bent ones bring in the fold, and a
 * smoothness weight of 0 takes the turn out. The filter lists vertices from the end back to the
 * start, so index 0 of its id list is the end vertex.
 */
#include <gtest/gtest.h>

#include <vtkDijkstraGraphGeodesicPath.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkMorivetGeodesicPath.h>

#include "tests/vtk_widgets/vtk_fixtures.hpp"

#include <cmath>
#include <limits>

namespace {

using vtk_fixtures::EventLog;

// Reaches the protected cost functions and search state.
class GeodesicProbe : public vtkMorivetGeodesicPath
{
public:
  static GeodesicProbe* New() { return new GeodesicProbe; }
  using vtkMorivetGeodesicPath::CalculateDynamicEdgeCost;
  using vtkMorivetGeodesicPath::CalculateStaticEdgeCost;
  using vtkMorivetGeodesicPath::Predecessors;
};

// vtkDataSet::GetPoint(id) returns one shared buffer: copy before the next call.
double distance(vtkDataSet* mesh, vtkIdType a, vtkIdType b)
{
  double pa[3], pb[3];
  mesh->GetPoint(a, pa);
  mesh->GetPoint(b, pb);
  return std::sqrt(vtkMath::Distance2BetweenPoints(pa, pb));
}

// Adds up the distances between neighbouring points; an empty or one-point path has length 0.
double polyline_length(vtkPolyData* path)
{
  double length = 0.0;
  for (vtkIdType i = 1; i < path->GetNumberOfPoints(); ++i) {
    length += distance(path, i - 1, i);
  }
  return length;
}

// The unit plate bent into a roof: z = -|y - 0.5|, ridge along y = 0.5.
vtkSmartPointer<vtkPolyData> ridged_plate()
{
  auto plate = vtk_fixtures::triangulated_plate();
  for (vtkIdType i = 0; i < plate->GetNumberOfPoints(); ++i) {
    double p[3];
    plate->GetPoint(i, p);
    // Both sides fall at 45 degrees, so the two slopes meet at a right angle along the ridge.
    p[2] = -std::fabs(p[1] - 0.5);
    plate->GetPoints()->SetPoint(i, p);
  }
  return plate;
}

// Computes z with the same formula as `ridged_plate`, so the two must change together. `FindPoint`
// returns the nearest point, so rounding in the coordinates does no harm.
vtkIdType point_at(vtkPolyData* mesh, double x, double y)
{
  double p[3] = {x, y, -std::fabs(y - 0.5)};
  return mesh->FindPoint(p);
}

}  // namespace

TEST(MorivetGeodesicPath, FlatEdgesCostTheirLength)
{
  auto plate = vtk_fixtures::triangulated_plate();
  vtkNew<GeodesicProbe> path;
  for (vtkIdType c = 0; c < plate->GetNumberOfCells(); ++c) {
    vtkIdType n;
    const vtkIdType* pts;
    plate->GetCellPoints(c, n, pts);
    for (vtkIdType i = 0; i < n; ++i) {
      // The modulo closes the loop: in a triangle, i = 2 pairs the last point with the first. An
      // edge shared by two triangles is checked once from each.
      const vtkIdType u = pts[i], v = pts[(i + 1) % n];
      const double length = distance(plate, u, v);
      ASSERT_NEAR(path->CalculateStaticEdgeCost(plate, u, v), length, 1e-12) << u << " -> " << v;
    }
  }
}

TEST(MorivetGeodesicPath, WithoutSmoothnessTheFlatPathIsAsLongAsTheBaseOne)
{
  auto plate = vtk_fixtures::triangulated_plate();
  const vtkIdType start = 3, end = plate->GetNumberOfPoints() - 15;
  vtkNew<vtkMorivetGeodesicPath> path;
  path->SetInputData(plate);
  path->SetStartVertex(start);
  path->SetEndVertex(end);
  // Without the turn cost the flat plate leaves only edge lengths, which is what the base class
  // minimises.
  path->SetSmoothnessWeight(0.0);
  path->Update();
  vtkNew<vtkDijkstraGraphGeodesicPath> base;
  base->SetInputData(plate);
  base->SetStartVertex(start);
  base->SetEndVertex(end);
  base->Update();
  ASSERT_GT(path->GetOutput()->GetNumberOfPoints(), 1);
  // Lengths are compared, not vertices, since a regular mesh can hold several equally short paths.
  EXPECT_NEAR(polyline_length(path->GetOutput()), polyline_length(base->GetOutput()), 1e-12);
  // Traced from the end back to the start, as the base does.
  vtkIdList* ids = path->GetIdList();
  EXPECT_EQ(ids->GetId(0), end);
  EXPECT_EQ(ids->GetId(ids->GetNumberOfIds() - 1), start);
  EXPECT_EQ(path->GetOutput()->GetNumberOfCells(), 1);

  vtkNew<vtkDoubleArray> weights;
  path->GetCumulativeWeights(weights);
  // One weight for each input point, not for each path point, so it is indexed by vertex id.
  ASSERT_EQ(weights->GetNumberOfValues(), plate->GetNumberOfPoints());
  EXPECT_EQ(weights->GetValue(start), 0.0);
  // The end's cumulative weight is the cost of the whole path, here equal to its length.
  EXPECT_NEAR(weights->GetValue(end), polyline_length(base->GetOutput()), 1e-12);
}

TEST(MorivetGeodesicPath, StaticCostAcrossAFold)
{
  struct FoldCase {
    const char* name;
    double z;  // height of the far points: -1 ridge, +1 valley
    vtkIdType u, v;
    double curvature_weight;
    double cost;  // in units of the edge length
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A right-angled ridge costs 2 / weight edge lengths: 2 at weight 1, 1 at weight 2, infinite at
  // weight 0. At weight -1 the result would be -2, and it is this cost that is clamped to 0, not
  // the weight; a weight clamped to 0 would give infinity. Valleys and boundary edges, which have
  // a triangle on one side only, cost their plain length at weight 1.
  const FoldCase cases[] = {
    {"90 degree ridge at weight 1", -1.0, 0, 1, 1.0, 2.0},
    {"the same edge walked backwards", -1.0, 1, 0, 1.0, 2.0},
    {"weight 2 halves the cost", -1.0, 0, 1, 2.0, 1.0},
    {"valley", 1.0, 0, 1, 1.0, 1.0},
    {"boundary edge", -1.0, 0, 3, 1.0, 1.0},
    {"weight 0 on a ridge", -1.0, 0, 1, 0.0, inf},
    {"negative weight is clamped at 0", -1.0, 0, 1, -1.0, 0.0},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto roof = vtk_fixtures::two_triangle_roof(c.z);
    vtkNew<GeodesicProbe> path;
    path->SetCurvatureWeight(c.curvature_weight);
    const double length = distance(roof, c.u, c.v);
    const double cost = path->CalculateStaticEdgeCost(roof, c.u, c.v);
    // Infinity needs its own check, because `EXPECT_NEAR` would subtract infinity from infinity
    // and get NaN. The sign test rules out minus infinity.
    if (std::isinf(c.cost)) EXPECT_TRUE(std::isinf(cost) && cost > 0.0) << cost;
    else EXPECT_NEAR(cost, c.cost * length, 1e-12);
  }
}

TEST(MorivetGeodesicPath, InfiniteRidgeEdgesAreAvoided)
{
  auto roof = ridged_plate();
  // Both ends lie on the ridge, so the straight way between them runs along it.
  const vtkIdType start = point_at(roof, 0.0, 0.5), end = point_at(roof, 1.0, 0.5);
  auto on_ridge = [&](vtkIdType id) { return std::fabs(roof->GetPoint(id)[1] - 0.5) < 1e-9; };
  struct RidgeCase {
    double curvature_weight;
    bool walks_the_ridge;
  };
  // Weight 0 makes ridge edges infinitely dear and forces a detour over the slopes; 1e6 makes them
  // almost free.
  for (const RidgeCase c : {RidgeCase{0.0, false}, RidgeCase{1.0e6, true}}) {
    SCOPED_TRACE(c.curvature_weight);
    vtkNew<vtkMorivetGeodesicPath> path;
    path->SetInputData(roof);
    path->SetStartVertex(start);
    path->SetEndVertex(end);
    path->SetCurvatureWeight(c.curvature_weight);
    path->SetSmoothnessWeight(0.0);
    path->Update();
    vtkIdList* ids = path->GetIdList();
    ASSERT_GT(ids->GetNumberOfIds(), 1);
    EXPECT_EQ(ids->GetId(0), end);
    bool ridge_edge = false;
    for (vtkIdType i = 1; i < ids->GetNumberOfIds(); ++i) {
      // A ridge edge needs two neighbouring path points on the ridge. Single ones don't count, as
      // the start and end are always there.
      ridge_edge = ridge_edge || (on_ridge(ids->GetId(i - 1)) && on_ridge(ids->GetId(i)));
    }
    EXPECT_EQ(ridge_edge, c.walks_the_ridge);
  }
}

TEST(MorivetGeodesicPath, DynamicCostGrowsWithTheTurn)
{
  // p -> u comes in along +x; v goes on straight, turns right or reverses.
  auto points = vtk_fixtures::polygons({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 2, 0}, {-1, 0, 0}}, {});
  const vtkIdType p = 0, u = 1;
  struct TurnCase {
    const char* name;
    vtkIdType v;
    double cost;  // at smoothness weight 1
  };
  // Each way on from u is 2 long, and the costs fit length * (1 - cos of the turn): 2 * (1 - 1) =
  // 0, 2 * (1 - 0) = 2, 2 * (1 + 1) = 4.
  const TurnCase cases[] = {{"straight on", 2, 0.0}, {"right angle", 3, 2.0}, {"reversal", 4, 4.0}};
  for (const double weight : {1.0, 2.5, -1.0}) {
    for (const TurnCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at weight " + std::to_string(weight));
      vtkNew<GeodesicProbe> path;
      path->SetSmoothnessWeight(weight);
      path->SetStartVertex(p);
      // No search has run, so its state is filled by hand: five points without a predecessor, then
      // u reached from p. The cost function reads the incoming direction from here.
      path->Predecessors.assign(5, -1);
      path->Predecessors[u] = p;
      // The weight multiplies the cost, so a right angle at 2.5 costs 5; a negative product is cut
      // off at 0.
      EXPECT_NEAR(path->CalculateDynamicEdgeCost(points, u, c.v), std::max(0.0, c.cost * weight), 1e-12);
      // `Predecessors[u]` still holds p, yet a path that begins at u has no incoming edge and so
      // no turn to pay for.
      path->SetStartVertex(u);
      EXPECT_EQ(path->CalculateDynamicEdgeCost(points, u, c.v), 0.0) << "leaving the start vertex";
    }
  }
}

TEST(MorivetGeodesicPath, NegativeWeightsStillFindAPath)
{
  auto roof = ridged_plate();
  vtkNew<vtkMorivetGeodesicPath> path;
  path->SetInputData(roof);
  path->SetStartVertex(0);
  path->SetEndVertex(roof->GetNumberOfPoints() - 1);
  path->SetCurvatureWeight(-2.0);
  path->SetSmoothnessWeight(-3.0);
  // The setters keep negative weights as given; the clamping happens in the edge costs, which
  // Dijkstra's method needs to be non-negative.
  EXPECT_EQ(path->GetCurvatureWeight(), -2.0);
  EXPECT_EQ(path->GetSmoothnessWeight(), -3.0);
  path->Update();
  vtkIdList* ids = path->GetIdList();
  ASSERT_GT(ids->GetNumberOfIds(), 1);
  // Clamped costs can tie at 0, so only the path's two ends are checked, not its route.
  EXPECT_EQ(ids->GetId(0), roof->GetNumberOfPoints() - 1);
  EXPECT_EQ(ids->GetId(ids->GetNumberOfIds() - 1), 0);
}

TEST(MorivetGeodesicPath, UnchangedWeightKeepsTheModifiedTime)
{
  vtkNew<vtkMorivetGeodesicPath> path;
  const vtkMTimeType before = path->GetMTime();
  // 1.0 is the default of both weights, so neither call may mark the filter as modified and make
  // it run again.
  path->SetCurvatureWeight(1.0);
  path->SetSmoothnessWeight(1.0);
  EXPECT_EQ(path->GetMTime(), before);
  path->SetSmoothnessWeight(0.5);
  EXPECT_GT(path->GetMTime(), before);
}

TEST(MorivetGeodesicPath, VertexOutsideTheInputIsAnError)
{
  auto plate = vtk_fixtures::triangulated_plate();
  struct VertexCase {
    vtkIdType start, end;
    const char* named;
  };
  const vtkIdType n = plate->GetNumberOfPoints();
  // Valid ids run from 0 to n - 1. The plate has 121 points, so n is one past the last; the
  // message text repeats that number and must follow any change to the plate.
  for (const VertexCase c : {VertexCase{-1, 5, "Start vertex -1"}, VertexCase{0, n, "End vertex 121"}}) {
    SCOPED_TRACE(c.named);
    vtkNew<vtkMorivetGeodesicPath> path;
    vtkNew<EventLog> log;
    // With an observer the error goes to the log, where the test can count and read it.
    path->AddObserver(vtkCommand::ErrorEvent, log);
    path->SetInputData(plate);
    path->SetStartVertex(c.start);
    path->SetEndVertex(c.end);
    path->Update();
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_NE(log->errors[0].find(c.named), std::string::npos) << log->errors[0];
    // After the error the output must be empty, not a partial path.
    EXPECT_EQ(path->GetOutput()->GetNumberOfPoints(), 0);
    EXPECT_EQ(path->GetIdList()->GetNumberOfIds(), 0);
  }
}
