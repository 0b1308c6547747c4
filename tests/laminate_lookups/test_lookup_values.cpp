// Reading table columns at many points, and the ply offset factor.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/lookup_table.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

namespace csm = tamrel::csm;
using csm::ModelGraph;
using orvo::linalg::Vector3;
using Points = std::vector<Vector3>;

// A graph with the vertices the tests look up in it. The numbers are descriptors in `g` and mean
// nothing for another graph.
struct Tables {
  ModelGraph g;
  std::uint64_t line, cloud, ply;
};

/// "angle" rises from 0 at x = 0 to 100 at x = 10 along a line; a point
/// cloud holds 7 at the origin and serves only within radius 1.
Tables tables() {
  Tables t;
  auto line = boost::make_shared<csm::LookUpTable1D>("Line");
  line->origin(Vector3::Zero());
  // Only the position along x counts for this table, so (5, 3, 0) reads the same value as (5, 0,
  // 0).
  line->direction(Vector3::UnitX());
  line->set_coordinates({0.0, 10.0});
  line->add_column("angle", std::vector<double>{0.0, 100.0});
  // Called once the coordinates and the column are in place, and before any value is read.
  line->update();
  t.line = orvo::graph::add_vertex(t.g, line, true);
  auto cloud = boost::make_shared<csm::LookUpTable3D>("Cloud");
  cloud->set_coordinates({Vector3::Zero()});
  cloud->add_column("angle", std::vector<double>{7.0});
  // The default radius is switched off so that the 1.0 set next decides which points find a
  // neighbour: distance 0.5 succeeds, distance 3 fails.
  cloud->use_default_search_radius(false);
  cloud->search_radius(1.0);
  cloud->update();
  t.cloud = orvo::graph::add_vertex(t.g, cloud, true);
  // A vertex that isn't a table, used to provoke the type error.
  t.ply = orvo::graph::add_vertex(t.g, boost::make_shared<csm::ModelingPly>("Ply"), true);
  return t;
}

using kest::test_support::thrown_text;

TEST(LookUpTableValues, ReplaceOrScaleOneValuePerPoint) {
  const Tables t = tables();
  struct Row {
    const char* what;
    std::vector<double> before;
    bool scale;
    std::vector<double> after;
  };
  // Read from the line these give 25, 50 and 100. The last point lies beyond x = 10 and gets the
  // end value instead of an extrapolated 200.
  const Points points = {{2.5, 0, 0}, {5.0, 3, 0}, {20.0, 0, 0}};
  // Replacing cuts four old values down to one per point. Scaling multiplies by what was there: 2
  // * 25, 0.5 * 50 and -1 * 100. In the short vector the absent entries count as 0, giving 50, 0,
  // 0.
  for (const Row& r : {Row{"replace, longer vector", {9, 9, 9, 9}, false, {25, 50, 100}},
                       Row{"scale", {2, 0.5, -1}, true, {50, 25, -100}},
                       Row{"scale a short vector", {2}, true, {50, 0, 0}}}) {
    SCOPED_TRACE(r.what);
    // The call changes its vector in place, so each row works on a copy.
    std::vector<double> values = r.before;
    csm::lookup_table::get_scalar_values(t.g, t.line, "angle", points, values, r.scale);
    EXPECT_EQ(values, r.after);
  }
  std::vector<double> values = {1, 2};
  // The column doesn't exist, yet nothing is thrown, and the two old values are dropped because
  // there are no points.
  csm::lookup_table::get_scalar_values(t.g, t.line, "missing", Points{}, values, false);
  EXPECT_TRUE(values.empty()) << "no points: the table is not asked";
}

TEST(LookUpTableValues, FailuresNameTheTableAndKeepEarlierValues) {
  const Tables t = tables();
  std::vector<double> values = {5, 5, 5};
  // The order matters: the first point is within reach, the second is not, and the third would be
  // but comes after the failure.
  const Points points = {{0.5, 0, 0}, {3, 0, 0}, {0, 0.5, 0}};
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
              csm::lookup_table::get_scalar_values(t.g, t.cloud, "angle", points, values, false);
            }),
            "Assertion 'exists' failed. cannot interpolate from Cloud");
  // The first value was already replaced by 7 when the second point threw. The third point was
  // never evaluated, so its 5 remains.
  EXPECT_EQ(values, (std::vector<double>{7, 5, 5}));

  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              // The number that ends the expected text is the type id of the ply vertex.
              csm::lookup_table::get_scalar_values(t.g, t.ply, "angle", points, values, false);
            }),
            "Vertex provided is not of type LookUpTable. Its of type: 31");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              // The null vertex has a message of its own, distinct from the one for a wrong type.
              csm::lookup_table::get_scalar_values(t.g, csm::null_vertex, "angle", points, values, false);
            }),
            "Vertex provided for lookup_table::get_scalar_values is a null vertex.");
}

TEST(OffsetFactor, FractionOfThePlyThickness) {
  using csm::entity_base;
  namespace pg = csm::ply_geometries;
  EXPECT_EQ(pg::offset_factor(entity_base::TOP_OFFSET), 1.0);
  EXPECT_EQ(pg::offset_factor(entity_base::MIDDLE_OFFSET), 0.5);
  EXPECT_EQ(pg::offset_factor(entity_base::BOTTOM_OFFSET), 0.0);
  // A value outside the named offsets falls back to 0, like the bottom offset, whereas NO_OFFSET
  // raises.
  EXPECT_EQ(pg::offset_factor(static_cast<entity_base::offset_type>(7)), 0.0);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([] { pg::offset_factor(entity_base::NO_OFFSET); }),
            "No need to evaluate ply_offset_map for with NO_OFFSET option selected!");
}

}  // namespace
