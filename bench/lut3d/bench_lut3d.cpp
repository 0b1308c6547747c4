// Reading a 3-D look-up table: the table's grid index against a scan of every
// point, in the same run, on 20,000 points and 200,000 queries. Prints the
// speed-up and whether the two agree. Not a test: timings vary by machine.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "orvo/command_line.hpp"
#include "tamrel/csm/look_up_table.hpp"

namespace {

using tamrel::csm::LookUpTable3D;
using Vector3 = orvo::linalg::Vector3;

/// Inverse-distance weighting over every point, the same rule the table uses.
std::pair<double, bool> brute_force(const std::vector<Vector3>& points,
                                    const std::vector<double>& values, const Vector3& p,
                                    double radius, unsigned min_neighbors) {
  double weighted = 0.0, weights = 0.0;
  unsigned in_range = 0;
  // Comparing squared distances avoids a square root per point. The test below drops only what
  // lies beyond the radius, so a point exactly on it still counts.
  const double r2 = radius * radius;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double d2 = (points[i] - p).squaredNorm();
    if (d2 > r2) continue;
    // An exact hit would divide by zero below, so its value is returned at once, whatever the
    // neighbour count. Among points with equal coordinates, the first in the list wins.
    if (d2 == 0.0) return {values[i], true};
    ++in_range;
    weighted += values[i] / d2;
    weights += 1.0 / d2;
  }
  if (in_range < min_neighbors) return {0.0, false};
  // Values 10 and 20 at distances 1 and 2 give (10/1 + 20/4) / (1/1 + 1/4) = 15 / 1.25 = 12,
  // provided min_neighbors is 2 or less. The minimum of 3 set in `run` ensures that the weights
  // are above zero here.
  return {weighted / weights, true};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const boost::program_options::variables_map& vm) {
  const int n_points = static_cast<int>(orvo::cli::bounded(vm, "points", 1, 1'000'000));
  const int n_queries = static_cast<int>(orvo::cli::bounded(vm, "queries", 1, 10'000'000));
  // The fixed seed repeats the same data on each run of one build. Points and queries draw from
  // the same generator in turn, so changing the number of points also changes the queries.
  std::mt19937 random(42);
  std::uniform_real_distribution<double> coordinate(0.0, 100.0);
  std::vector<Vector3> points;
  std::vector<double> values;
  for (int i = 0; i < n_points; ++i) {
    // The points fill a flat box of 100 x 100 x 10.
    points.emplace_back(coordinate(random), coordinate(random), 0.1 * coordinate(random));
    values.push_back(std::sin(points.back().x() / 10.0) + points.back().y() / 100.0);
  }
  std::vector<Vector3> queries;
  for (int q = 0; q < n_queries; ++q)
    queries.emplace_back(coordinate(random), coordinate(random), 0.1 * coordinate(random));

  LookUpTable3D table("bench");
  table.set_coordinates(points);
  table.add_column("v", values);
  table.use_default_search_radius(false);
  // The default 20,000 points in a volume of 100,000 make 0.2 per unit, and a sphere of radius 2.5
  // holds about 65 units. A query away from the faces therefore finds some 13 neighbours, while
  // one near a corner may fall short of the minimum of 3.
  table.search_radius(2.5);
  table.num_min_neighbors(3);
  // Called once the coordinates, column and search settings are in place, and before the first
  // query. It lies outside the timed part, so the speed-up covers queries only.
  table.update();

  // Both result vectors get their full size up front, so the timed loops do not allocate for them.
  std::vector<std::pair<double, bool>> indexed(n_queries), scanned(n_queries);
  auto start = std::chrono::steady_clock::now();
  for (int q = 0; q < n_queries; ++q) indexed[q] = table.get_scalar_value("v", queries[q]);
  const double t_indexed = seconds_since(start);
  start = std::chrono::steady_clock::now();
  // Radius and minimum are read back from the table, so the scan follows the table's settings if
  // they are changed above.
  for (int q = 0; q < n_queries; ++q)
    scanned[q] = brute_force(points, values, queries[q], table.search_radius(), table.num_min_neighbors());
  const double t_scanned = seconds_since(start);

  int mismatches = 0, found = 0;
  double checksum = 0.0;
  for (int q = 0; q < n_queries; ++q) {
    found += indexed[q].second;
    checksum += indexed[q].first;
    // The two methods may add the points in different orders, so rounding can differ. The
    // tolerance is absolute near zero and relative for large values: 1e-12 at 0 and 3e-12 at 2. A
    // differing found flag counts as a mismatch by itself.
    if (indexed[q].second != scanned[q].second ||
        std::abs(indexed[q].first - scanned[q].first) > 1e-12 * (1.0 + std::abs(scanned[q].first)))
      ++mismatches;
  }
  std::printf("lut3d: %d points, %d queries (%d with a value)\n", n_points, n_queries, found);
  std::printf("  scan of every point: %.3f s\n  grid index:          %.3f s\n", t_scanned, t_indexed);
  std::printf("  speed-up: %.1fx\n  answers %s (%d mismatches)\n", t_scanned / t_indexed,
              mismatches == 0 ? "agree" : "DIFFER", mismatches);
  std::printf("  (checksum %.17g)\n", checksum);
  // The exit code is 0 even when the answers differ; a mismatch shows only in the printed text.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_lut3d", "[points [queries]]",
       "Reads a 3-D look-up table of random points (inverse-distance weighting within a\n"
       "search radius) through its grid index and by scanning every point. Prints both\n"
       "times, the speed-up, whether the answers agree and a checksum. Default: about\n"
       "6 seconds (the scan dominates) and under 0.1 GB."});
  program.options().add_options()(
      "points", boost::program_options::value<long long>()->default_value(20000),
      "points of the table, 1 to 1,000,000")(
      "queries", boost::program_options::value<long long>()->default_value(200000),
      "look-ups, 1 to 10,000,000");
  // The first bare argument sets the points and the second the queries, as in the usage text.
  program.positional("points").positional("queries");
  return program.run(argc, argv, run);
}
