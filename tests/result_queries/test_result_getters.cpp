// Layer result getters on encoded records: which layer and station every
// visited element reports, and the missing values that keep the output
// aligned with the visited elements when records fall short.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/result_getters.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/result_records.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

namespace {

using namespace tamrel::csm::detail;
using kest::fixtures::encoded_value;
using tamrel::csm::entity_base;
using tamrel::csm::ModelGraph;
using tamrel::csm::PostProcRecords;
using orvo::linalg::Vector6;
template <typename T>
using Field = orvo::graph::Field<T, std::uint64_t>;

template <typename Filter, typename T = double,
          typename Extractor = std::conditional_t<std::is_same_v<T, double>, GetComponent<double>,
                                                  GetValues<T>>>
using StrainLayer = GetLayerResults<ModelGraph, PostProcRecords, T, Filter,
                                    LayeredPostProcEntityStrain, Extractor>;

/// Two 4-node shells of three plies, then a solid solver element of the
/// first shell and a solid without a parent; object indices 0 to 3.
struct Model {
  kest::fixtures::Plate plate;
  std::uint64_t solver = 0, loose = 0;
  PostProcRecords records;

  Model() {
    kest::fixtures::PlateOptions o;
    o.nx = 2;
    o.ny = 1;
    o.derived_plies = true;
    o.plies.assign(3, kest::fixtures::PlyLayout{});
    plate = kest::fixtures::make_plate(o);
    auto& g = plate.graph;
    const std::vector<std::uint64_t> nodes(plate.nodes.begin(), plate.nodes.begin() + 6);
    solver = kest::fixtures::add_element(g, entity_base::PRISM6N, 100, nodes);
    orvo::graph::add_edge(g, solver, plate.elements[0], tamrel::csm::edge_base::SOLVER_ELEMENT,
                          false, false);
    loose = kest::fixtures::add_element(g, entity_base::PRISM6N, 101, nodes);
    records = kest::fixtures::encoded_records(g, 3);
  }
  /// Centroid value of the bottom station of layer 0 of a one-layer solid.
  double solid_centroid(std::size_t obj, std::size_t c) const {
    const auto points = plate.graph[solver].get<tamrel::csm::Element>()->num_int_points();
    return encoded_value(obj, 0, 0, 0, c) + (points - 1) / 2.0;
  }
};

template <typename Getter, typename T = double>
std::vector<T> query(Model& m, const std::string& position, const std::string& component,
                     const std::string& spot, long ply) {
  Field<T> f("strain", position, "all", component, spot);
  if (ply >= 0) f.entity(m.plate.analysis_plies[static_cast<std::size_t>(ply)]);
  Getter getter(&m.plate.graph, m.records, f);
  getter();
  return f.values;
}

void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "value " << i;
}

TEST(LayerResults, LayerByPlyOrSpotStationBySpot) {
  Model m;
  const double s = m.solid_centroid(2, 3), x = m.solid_centroid(3, 3);
  struct Case {
    std::string spot;
    long ply;
    std::vector<double> want;  // shells 0 and 1, solver element, loose solid
  };
  const Case cases[] = {
      {"bot", 2, {201.8, 1201.8, s, x}},
      {"mid", 2, {211.8, 1211.8, s, 0.0}},
      {"top", 2, {221.8, 1221.8, s, x}},
      {"top", 0, {21.8, 1021.8, s, x}},
      {"side", 1, {101.8, 1101.8, s, 0.0}},
      {"mid", -1, {0.0, 0.0, 0.0, 0.0}},
      {"bot", -1, {1.8, 1001.8, s, x}},
      // The solver element follows the spot: the last of its one layer.
      {"top", -1, {221.8, 1221.8, s, x}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spot + " ply " + std::to_string(c.ply));
    expect_values(query<StrainLayer<IP2CentroidFilter>>(m, "centroid", "e12", c.spot, c.ply), c.want);
  }
}

TEST(LayerResults, IntegrationPointsAndTensorsAgreeWithTheScalars) {
  Model m;
  const auto ip = query<StrainLayer<IP2IPFilter>>(m, "integration_point", "e2", "top", 1);
  const auto solid_points = m.plate.graph[m.solver].get<tamrel::csm::Element>()->num_int_points();
  ASSERT_EQ(ip.size(), 4u + 4u + 2u * solid_points);
  for (std::size_t p = 0; p < 4; ++p) EXPECT_NEAR(ip[p], encoded_value(0, 1, 2, p, 1), 1e-9);

  for (const std::string spot : {"bot", "mid", "top"}) {
    const auto tensors =
        query<StrainLayer<IP2CentroidFilter, Vector6>, Vector6>(m, "centroid", "all", spot, 2);
    for (int c = 0; c < 6; ++c) {
      static const char* names[] = {"e1", "e2", "e3", "e12", "e23", "e13"};
      const auto scalars = query<StrainLayer<IP2CentroidFilter>>(m, "centroid", names[c], spot, 2);
      ASSERT_EQ(tensors.size(), scalars.size());
      for (std::size_t i = 0; i < scalars.size(); ++i) EXPECT_DOUBLE_EQ(tensors[i][c], scalars[i]);
    }
  }
}

TEST(LayerResults, ShortRecordsGiveMissingValues) {
  Model m;
  m.records[1].strains.resize(2);             // fewer record layers than plies
  m.records[0].strains[2].clear();            // an empty layer entry
  m.records.pop_back();                       // no record for the loose solid
  expect_values(query<StrainLayer<IP2CentroidFilter>>(m, "centroid", "e12", "top", 2),
                {0.0, 0.0, m.solid_centroid(2, 3), 0.0});
  const auto tensors =
      query<StrainLayer<IP2CentroidFilter, Vector6>, Vector6>(m, "centroid", "all", "top", 2);
  ASSERT_EQ(tensors.size(), 4u);
  EXPECT_TRUE(tensors[0].isZero() && tensors[1].isZero() && tensors[3].isZero());
}

}  // namespace
