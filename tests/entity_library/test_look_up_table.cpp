// Look-up tables read at points: 1-D piecewise linear along a direction,
// 3-D inverse-distance weighted, both through a grid index that must give
// the answers of a plain scan.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/point_grid.hpp"
#include "tamrel/csm/squared_distance.hpp"

namespace {

using namespace tamrel::csm;
using Vector3 = orvo::linalg::Vector3;

// Shared fixture in which the value is 1 + s / 5, with s the length from the origin along the unit
// direction. For a point with coordinate x, s is x - 1.
LookUpTable1D thickness_table() {
  LookUpTable1D table("Thickness");
  table.origin(Vector3(1, 0, 0));
  table.direction(Vector3(2, 0, 0));  // not unit: positions are lengths along it
  // Positions are deliberately out of order, and column values pair with them by index: 10 has 3,
  // 0 has 1 and 5 has 2. A lookup must order the pairs together. The coordinates go in first
  // because add_column checks its length against them.
  table.set_coordinates({10.0, 0.0, 5.0});
  table.add_column("t", std::vector<double>{3.0, 1.0, 2.0});
  return table;
}

// Covers points on the table, between them and past both ends. For x = 3.5 the position is 2.5,
// halfway between 0 and 5, which gives 1.5. Positions -21 and 39 lie outside the table and take
// the end values 1 and 3 without extrapolation.
TEST(LookUpTable1D, InterpolatesAtBetweenAndBeyondThePoints) {
  const LookUpTable1D table = thickness_table();
  const struct {
    double x, expected;
  } rows[] = {{1.0, 1.0}, {6.0, 2.0}, {3.5, 1.5}, {8.5, 2.5}, {-20.0, 1.0}, {40.0, 3.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.x);
    // The y and z offsets are perpendicular to the table's direction and must not affect the
    // result.
    const auto [value, found] = table.get_scalar_value("t", Vector3(row.x, 7.0, -3.0));
    EXPECT_TRUE(found);
    EXPECT_DOUBLE_EQ(value, row.expected);
  }
}

// A failed lookup is reported through the second member of the pair, not by an exception. Asking
// for a vector column as a scalar fails in the same way as asking for an absent one.
TEST(LookUpTable1D, MissingOrNonScalarColumnsGiveNoValue) {
  LookUpTable1D table = thickness_table();
  table.add_column("dir", std::vector<Vector3>(3, Vector3::UnitX()));
  EXPECT_FALSE(table.get_scalar_value("absent", Vector3::Zero()).second);
  EXPECT_FALSE(table.get_scalar_value("dir", Vector3::Zero()).second);
  EXPECT_TRUE(table.get_vec_value("dir", Vector3::Zero()).second);
  // With a zero direction no position along the line can be computed, so even a valid column
  // yields no value.
  table.direction(Vector3::Zero());
  EXPECT_FALSE(table.get_scalar_value("t", Vector3::Zero()).second);
}

// Position 2 occurs twice, with 20 entered before 21. A stable sort keeps that order, so the
// result does not depend on how the sort treats ties.
TEST(LookUpTable1D, SortedTableDataIsStableInPosition) {
  LookUpTable1D table("T");
  table.set_coordinates({2.0, 0.0, 2.0, 1.0});
  table.add_column("v", std::vector<double>{20.0, 0.0, 21.0, 10.0});
  const std::vector<std::pair<double, double>> expected{{0.0, 0.0}, {1.0, 10.0}, {2.0, 20.0}, {2.0, 21.0}};
  EXPECT_EQ(table.sorted_table_data("v"), expected);
  EXPECT_TRUE(table.sorted_table_data("none").empty());
}

// Separates two kinds of check: add_column refuses a wrong length at once, while update() finds
// faults that arise from later changes to the direction or the points.
TEST(LookUpTable1D, UpdateChecksTheTable) {
  LookUpTable1D table = thickness_table();
  table.update();
  EXPECT_TRUE(table.lookuptable_uptodate());
  EXPECT_THROW(table.add_column("short", std::vector<double>{1.0}), orvo::runtime_error);
  EXPECT_FALSE(table.has_column("short")) << "a refused column is not half added";
  // Lowers the flag set by the earlier update, so the check after the throw shows that a failed
  // update does not raise it.
  table.lookuptable_uptodate(false);
  table.direction(Vector3::Zero());
  EXPECT_THROW(table.update(), orvo::runtime_error);
  EXPECT_FALSE(table.lookuptable_uptodate());
  // Restores a usable direction, leaving the length mismatch as the sole reason for the next
  // throw.
  table.direction(Vector3::UnitY());
  table.set_coordinates({1.0, 2.0});  // the columns no longer fit
  try {
    table.update();
    FAIL() << "inconsistent table accepted";
  } catch (const orvo::runtime_error& e) {
    // The message must name both the table and the column, so a user with many tables can find the
    // bad one.
    EXPECT_NE(std::string(e.what()).find("Thickness"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("column t"), std::string::npos) << e.what();
  }
}

// Names, types and dimensions describe the same columns, and the type follows from the overload of
// add_column.
TEST(LookUpTableBase, ColumnsCarryTypesAndDimensions) {
  LookUpTable3D table("T");
  table.set_coordinates({Vector3::Zero(), Vector3::UnitX()});
  table.add_column("angle", std::vector<double>{0.0, 90.0}, units::ANGLE);
  table.add_column("ref", std::vector<Vector3>{Vector3::UnitX(), Vector3::UnitY()});
  EXPECT_EQ(table.column_names(), (std::vector<std::string>{"angle", "ref"}));
  EXPECT_EQ(table.column_types(),
            (std::vector<LookUpTableBase::column_type>{LookUpTableBase::SCALAR, LookUpTableBase::VECTOR}));
  EXPECT_EQ(table.column_dimension("angle"), units::ANGLE);
  // "Location" accepts a dimension although it is not among column_names(); any other unknown
  // name, such as "none", throws.
  table.column_dimension("Location", units::LENGTH);
  EXPECT_EQ(table.column_dimension("Location"), units::LENGTH);
  EXPECT_THROW(table.column_dimension("none", units::LENGTH), orvo::runtime_error);
  EXPECT_FALSE(table.is_empty());
  EXPECT_TRUE(LookUpTable3D().is_empty());
}

// Follows one table through exact hits, the weighted mean, the neighbour minimum and the search
// radius.
TEST(LookUpTable3D, ExactHitsAndMidPoints) {
  LookUpTable3D table("T");
  table.set_coordinates({Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 9, 0)});
  table.add_column("v", std::vector<double>{1.0, 3.0, 100.0});
  table.use_default_search_radius(false);
  table.search_radius(1.5);
  // The query coincides with a point, where an inverse-distance weight would divide by zero, so
  // the stored value must come back itself.
  const auto hit = table.get_scalar_value("v", Vector3(2, 0, 0));
  EXPECT_TRUE(hit.second);
  EXPECT_DOUBLE_EQ(hit.first, 3.0);
  // Both points on x are at distance 1 and weigh the same, giving (1 + 3) / 2 = 2. The third is
  // about 9.06 away, outside the radius of 1.5, so its 100 has no influence.
  const auto mid = table.get_scalar_value("v", Vector3(1, 0, 0));
  EXPECT_TRUE(mid.second);
  EXPECT_DOUBLE_EQ(mid.first, 2.0);
  // Two neighbours are in range but three are demanded. An explicit radius is not widened to find
  // more, so there is no value.
  table.num_min_neighbors(3);
  EXPECT_FALSE(table.get_scalar_value("v", Vector3(1, 0, 0)).second);
  EXPECT_FALSE(table.get_scalar_value("v", Vector3(50, 50, 50)).second);
  // The box measures 2 by 9, so its diagonal is about 9.22, just beyond the 9.06 to the farthest
  // point.
  table.use_default_search_radius(true);  // the diagonal reaches all three
  EXPECT_TRUE(table.get_scalar_value("v", Vector3(1, 0, 0)).second);
}

// The default radius is twice the point spacing, capped at the diagonal of the points' box, or the
// diagonal itself when the spacing is unknown.
TEST(LookUpTable3D, DefaultRadiusWithAPointSpacingStaysLocal) {
  // Points one apart along x with the values 0, 1, ..., 99.
  std::vector<Vector3> points;
  std::vector<double> values;
  for (int i = 0; i < 100; ++i) {
    points.emplace_back(i, 0, 0);
    values.push_back(i);
  }
  LookUpTable3D table("T");
  table.set_coordinates(points);
  table.add_column("v", values);
  table.update();
  EXPECT_DOUBLE_EQ(table.effective_search_radius(), 99.0);  // no spacing known: the diagonal
  // Kept for comparison: with all 100 points in reach, the many larger values to the right pull
  // the mean above 10.5.
  const double global = table.get_scalar_value("v", Vector3(10.5, 0, 0)).first;

  table.point_spacing(1.0);
  EXPECT_DOUBLE_EQ(table.effective_search_radius(), 2.0);
  // Only the four points within two of the query: 9, 10, 11 and 12.
  const auto local = table.get_scalar_value("v", Vector3(10.5, 0, 0));
  EXPECT_TRUE(local.second);
  EXPECT_DOUBLE_EQ(local.first, 10.5);
  EXPECT_GT(std::abs(global - 10.5), 0.1);  // the whole line drags the value off its neighbours

  // Too few points in range: the radius widens, so a value is found exactly
  // where the diagonal finds one.
  table.num_min_neighbors(7);
  // Radius 2 reaches four points, fewer than the seven required. Widening to 3.5 would take in 7
  // to 14, eight points placed evenly around the query, so the mean stays 10.5 apart from
  // rounding.
  const auto widened = table.get_scalar_value("v", Vector3(10.5, 0, 0));
  EXPECT_TRUE(widened.second);
  EXPECT_NEAR(widened.first, 10.5, 1e-12);  // symmetric neighbours
  // The nearest point is 50 away, far beyond radius 2 but within the diagonal of 99, so widening
  // still finds a value.
  const auto far_end = table.get_scalar_value("v", Vector3(99, 0, 50));
  EXPECT_TRUE(far_end.second);
  EXPECT_FALSE(table.get_scalar_value("v", Vector3(99, 0, 120)).second);  // beyond the diagonal
  // With 100 points no radius can supply 101 neighbours, so widening has to stop and report
  // nothing.
  table.num_min_neighbors(101);
  EXPECT_FALSE(table.get_scalar_value("v", Vector3(10.5, 0, 0)).second);
  table.num_min_neighbors(1);

  // Explicit settings ignore the spacing; new points forget it.
  table.use_default_search_radius(false);
  table.search_radius(0.75);
  EXPECT_DOUBLE_EQ(table.effective_search_radius(), 0.75);
  table.use_default_search_radius(true);
  table.point_spacing(1000.0);  // wider than the box: the diagonal
  EXPECT_DOUBLE_EQ(table.effective_search_radius(), 99.0);
  // The spacing described the former points, so replacing them resets it to 0, even when the new
  // ones are equal.
  table.set_coordinates(points);
  EXPECT_DOUBLE_EQ(table.point_spacing(), 0.0);
  EXPECT_DOUBLE_EQ(table.effective_search_radius(), 99.0);
}

// Checks the grid against a brute-force scan, index for index. Every third point lies in the plane
// z = 0, so the cloud mixes a flat layer with scattered points.
TEST(PointGrid, AnswersEqualAScanOfEveryPoint) {
  // A fixed seed repeats the same cloud and queries on each run of a build, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
  std::vector<Vector3> points;
  for (int i = 0; i < 400; ++i)
    points.emplace_back(coordinate(random), coordinate(random), i % 3 == 0 ? 0.0 : coordinate(random));
  points.push_back(points[10]);  // a duplicate: the lower position wins
  const PointGrid grid(points);
  for (int q = 0; q < 300; ++q) {
    // The factor 1.5 places some queries outside the points' box, where the search has to start
    // from beyond the grid.
    const Vector3 p(coordinate(random) * 1.5, coordinate(random) * 1.5, coordinate(random));
    std::size_t best = 0;
    // The strict comparison keeps the first of equally near points, which fixes the tie rule the
    // grid must follow.
    for (std::size_t i = 1; i < points.size(); ++i)
      if ((points[i] - p).squaredNorm() < (points[best] - p).squaredNorm()) best = i;
    EXPECT_EQ(grid.nearest(p), best);
    std::vector<std::size_t> in_grid, scanned;
    grid.within(p, 1.7, in_grid);
    for (std::size_t i = 0; i < points.size(); ++i)
      if ((points[i] - p).squaredNorm() <= 1.7 * 1.7) scanned.push_back(i);
    // Comparing the vectors directly also requires ascending indices and an inclusive radius, as
    // the scan uses <= and goes in order.
    EXPECT_EQ(in_grid, scanned);
  }
  // Positions 10 and 400 hold the same point at distance zero; the lower must be returned.
  EXPECT_EQ(grid.nearest(points[10]), 10u);
}

// A grid given its points by move owns them and indexes them as a grid
// given a copy does; the table keeps one copy of its points, the grid's.
TEST(PointGrid, TakenOverPointsIndexAsCopiedOnes) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
  std::vector<Vector3> points;
  for (int i = 0; i < 250; ++i)
    points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
  const PointGrid copied(points);
  // The grid consumes this copy, leaving `points` intact as the reference for the comparisons
  // below.
  std::vector<Vector3> handed = points;
  const PointGrid taken(std::move(handed));
  EXPECT_EQ(taken.points(), points);
  for (int q = 0; q < 100; ++q) {
    const Vector3 p(coordinate(random), coordinate(random), coordinate(random));
    EXPECT_EQ(taken.nearest(p), copied.nearest(p));
    std::vector<std::size_t> from_taken, from_copied;
    taken.within(p, 0.9, from_taken);
    copied.within(p, 0.9, from_copied);
    EXPECT_EQ(from_taken, from_copied);
  }
}

// std::move is only a cast, so a call that throws must not have taken the contents yet. Validation
// therefore has to come before the table takes the vector, which lets a caller reuse it after
// catching the error.
TEST(LookUpTable3D, ValuesHandedOverAreLeftAsTheyWereWhenRefused) {
  LookUpTable3D table("Handed");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Vector3> bad{Vector3(0, 0, 0), Vector3(nan, 0, 0)};
  EXPECT_THROW(table.set_coordinates(std::move(bad)), orvo::runtime_error);
  EXPECT_EQ(bad.size(), 2u);
  EXPECT_TRUE(table.coordinates().empty());

  std::vector<Vector3> points{Vector3(0, 0, 0), Vector3(1, 0, 0)};
  table.set_coordinates(std::move(points));
  EXPECT_EQ(table.coordinates(), (std::vector<Vector3>{Vector3(0, 0, 0), Vector3(1, 0, 0)}));

  // One column is too short and the other too long for the two points, so both directions of
  // mismatch are covered for both value types.
  std::vector<double> short_column{1.0};
  std::vector<Vector3> long_column(3, Vector3(0, 0, 1));
  EXPECT_THROW(table.add_column("s", std::move(short_column)), orvo::runtime_error);
  EXPECT_THROW(table.add_column("v", std::move(long_column)), orvo::runtime_error);
  EXPECT_EQ(short_column, std::vector<double>{1.0});
  EXPECT_EQ(long_column.size(), 3u);
  EXPECT_FALSE(table.has_column("s") || table.has_column("v"));

  // The name refused before is free again: a column of the right length goes in with its
  // dimension.
  table.add_column("s", std::vector<double>{1.0, 3.0}, units::LENGTH);
  EXPECT_EQ(table.scalar_column("s"), (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(table.column_dimension("s"), units::LENGTH);
  // The query is 0.5 from both points, so the equal weights give (1 + 3) / 2 = 2.
  const auto middle = table.get_scalar_value("s", Vector3(0.5, 0, 0));
  ASSERT_TRUE(middle.second);
  EXPECT_DOUBLE_EQ(middle.first, 2.0);
}

// Clouds a hostile file may hold: huge coordinates of both signs, a single
// far outlier beside a dense cluster, coincident points. Every finite cloud
// must give the answers of the scan.
TEST(PointGrid, ExtremeFiniteCloudsAnswerAsTheScan) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // The square of 1e300 overflows a double, so comparisons based on plain double squares would see
  // infinities and lose the order of the points.
  const double huge = 1e300;
  const double max = std::numeric_limits<double>::max();
  std::vector<std::vector<Vector3>> clouds;
  {
    std::vector<Vector3> signs;
    for (int i = 0; i < 60; ++i)
      signs.emplace_back(unit(random) < 0 ? -huge : huge, unit(random) * huge, unit(random));
    clouds.push_back(signs);
  }
  {
    // The outlier stretches the box to about 1e300 while the other 200 points lie within one unit
    // of the origin on each axis, so the cluster is tiny relative to the box.
    std::vector<Vector3> outlier;
    for (int i = 0; i < 200; ++i) outlier.emplace_back(unit(random), unit(random), unit(random));
    outlier.emplace_back(huge, -huge, huge);
    clouds.push_back(outlier);
  }
  // Here even the difference of two coordinates overflows a double, and two other points lie just
  // 1e-300 apart.
  clouds.push_back({Vector3(-max, -max, -max), Vector3(max, max, max), Vector3(0, 0, 0),
                    Vector3(1e-300, 0, 0)});
  // Coincident points give a box of zero size, and every query is a tie that index 0 must win.
  clouds.push_back(std::vector<Vector3>(5, Vector3(huge, huge, huge)));
  for (std::size_t c = 0; c < clouds.size(); ++c) {
    SCOPED_TRACE("cloud " + std::to_string(c));
    const std::vector<Vector3>& points = clouds[c];
    const PointGrid grid(points);
    for (int q = 0; q < 200; ++q) {
      // A quarter of the queries are scaled to 1e300, a quarter to 1e150 and the remaining half
      // stay near the origin.
      const double scale = q % 4 == 0 ? huge : q % 4 == 1 ? 1e150 : 1.0;
      const Vector3 p(unit(random) * scale, unit(random) * scale, unit(random) * scale);
      std::size_t best = 0;
      for (std::size_t i = 1; i < points.size(); ++i)
        if (squared_distance(points[i], p) < squared_distance(points[best], p)) best = i;
      EXPECT_EQ(grid.nearest(p), best) << q;
      for (const double radius : {1.5, 1e150, huge}) {
        std::vector<std::size_t> in_grid, scanned;
        grid.within(p, radius, in_grid);
        const double r2 = radius * radius;
        // The double square is used while it is finite, as for 1.5 and 1e150. For 1e300 it
        // overflows, so the radius is widened to long double before multiplying.
        const long double limit =
            std::isfinite(r2) ? static_cast<long double>(r2) : static_cast<long double>(radius) * radius;
        for (std::size_t i = 0; i < points.size(); ++i)
          if (squared_distance(points[i], p) <= limit) scanned.push_back(i);
        EXPECT_EQ(in_grid, scanned) << q << " radius " << radius;
      }
    }
  }
}

// Covers both sides of the limit: a NaN or infinity is refused, while finite coordinates of any
// size must still give finite results.
TEST(LookUpTable3D, RefusesNonFiniteCoordinatesAndStaysFiniteWithAFarOutlier) {
  LookUpTable3D table("Cloud");
  table.set_coordinates({Vector3(0, 0, 0), Vector3(1, 0, 0)});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Vector3& bad : {Vector3(nan, 0, 0), Vector3(0, inf, 0), Vector3(0, 0, -inf)}) {
    try {
      table.set_coordinates({Vector3(0, 0, 0), Vector3(2, 0, 0), bad});
      ADD_FAILURE() << "accepted a non-finite coordinate";
    } catch (const orvo::runtime_error& e) {
      // Positions count from zero, so the bad third point is reported as point 2.
      EXPECT_STREQ(e.what(), "LookUpTable3D: point 2 has a coordinate that is not finite.");
    }
  }
  EXPECT_EQ(table.coordinates().size(), 2u);  // the refused set changed nothing

  // Three points near the origin and one at the far end of the double
  // range: the default radius reaches all, the far weight vanishes.
  table.set_coordinates({Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                         Vector3(1e300, -1e300, 1e300)});
  table.add_column("v", std::vector<double>{2.0, 2.0, 2.0, 50.0});
  // The three near points are at distance 1 with value 2. The far weight is about 1 / 3e600, too
  // small to count, so its 50 does not shift the mean.
  const auto middle = table.get_scalar_value("v", Vector3(0, 0, 0));
  ASSERT_TRUE(middle.second);
  EXPECT_DOUBLE_EQ(middle.first, 2.0);
  // Between the two ends every distance squared overflows; the weights
  // still follow the inverse squares.
  LookUpTable3D ends("Ends");
  ends.set_coordinates({Vector3(-1e300, 0, 0), Vector3(1e300, 0, 0)});
  ends.add_column("w", std::vector<double>{0.0, 10.0});
  // Distances are 1.5e300 and 0.5e300. Dividing out the common scale leaves weights 0.444 and 4,
  // and 10 * 4 / 4.444 = 9.
  const auto quarter = ends.get_scalar_value("w", Vector3(0.5e300, 0, 0));
  ASSERT_TRUE(quarter.second);
  EXPECT_NEAR(quarter.first, 9.0, 1e-9);  // weights 1/1.5^2 and 1/0.5^2
}

}  // namespace
