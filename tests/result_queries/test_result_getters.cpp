// Layer result getters on encoded records: which layer and station every
// visited element reports, and the missing values that keep the output
// aligned with the visited elements when records fall short.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/result_getters.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/result_records.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/postproc_query_instances.hpp"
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

// Scalar fields default to an extractor that picks the requested component, other value types to
// one that hands over the whole entry. A test can therefore name just the filter and, if needed,
// the value type.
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
    // A plate of two by one elements has six nodes, exactly what a six-node prism needs. Both
    // solids reuse them, since the tests look at the records and not at the shape.
    const std::vector<std::uint64_t> nodes(plate.nodes.begin(), plate.nodes.begin() + 6);
    solver = kest::fixtures::add_element(g, entity_base::PRISM6N, 100, nodes);
    // This edge makes the prism the solver element of shell 0. Without it the prism would behave
    // like the loose solid, with no parent whose plies a query could refer to.
    orvo::graph::add_edge(g, solver, plate.elements[0], tamrel::csm::edge_base::SOLVER_ELEMENT,
                          false, false);
    loose = kest::fixtures::add_element(g, entity_base::PRISM6N, 101, nodes);
    // The records are made last, after both solids have joined the graph, so that object indices 0
    // to 3 each have one. Each layer gets three stations.
    records = kest::fixtures::encoded_records(g, 3);
  }
  /// Centroid value of the bottom station of layer 0 of a one-layer solid.
  double solid_centroid(std::size_t obj, std::size_t c) const {
    const auto points = plate.graph[solver].get<tamrel::csm::Element>()->num_int_points();
    // An encoded value rises by 1 from point to point, so the mean over n points lies (n - 1) / 2
    // above the first one: 1.5 for four points, 2.5 for six.
    return encoded_value(obj, 0, 0, 0, c) + (points - 1) / 2.0;
  }
};

// Declared ahead of its definition. The default for T appears only here, because a default
// template argument may not be given a second time.
template <typename Getter, typename T = double>
std::vector<T> query_values(Model& m, const std::string& component, const std::string& spot);

template <typename Getter, typename T = double>
std::vector<T> query(Model& m, const std::string& position, const std::string& component,
                     const std::string& spot, long ply) {
  Field<T> f("strain", position, "all", component, spot);
  // A negative number leaves the field without an entity, in which case the spot alone picks the
  // layer.
  if (ply >= 0) f.entity(m.plate.analysis_plies[static_cast<std::size_t>(ply)]);
  // The getter writes into the field it was given, so the values are read from f after the call.
  Getter getter(&m.plate.graph, m.records, f);
  getter();
  return f.values;
}

template <typename Getter, typename T>
std::vector<T> query_values(Model& m, const std::string& component, const std::string& spot) {
  return query<Getter, T>(m, "centroid", component, spot, -1);
}

void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
  // A fatal assertion leaves only this helper, not the calling test. It is needed because the loop
  // below indexes both vectors by the length of the first.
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
  // A value reads as 1000 object + 100 layer + 10 station + point + 0.1 component, averaged over
  // the points. For shell 1, layer 2 and the middle station, component 3 gives 1000 + 200 + 10 +
  // 1.5 + 0.3 = 1211.8. With a ply, the ply picks the layer and the spot the station; an unknown
  // spot such as "side" reads the bottom station. The loose solid ignores the ply, so "mid" and
  // "side" name no layer for it.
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

TEST(LayerResults, AFlagOrANumberChangedBetweenQueriesMovesThePly) {
  Model m;
  auto& g = m.plate.graph;
  // Each call builds a new getter, so the test sees whether anything kept from an earlier query
  // survives a change of the graph.
  auto bot = [&](long ply) { return query<StrainLayer<IP2CentroidFilter>>(m, "centroid", "e12", "bot", ply); };
  const double s = m.solid_centroid(2, 3), x = m.solid_centroid(3, 3);
  expect_values(bot(2), {201.8, 1201.8, s, x});
  // The third ply turned against the first shell's normal comes first in
  // its stack; the second shell keeps its order.
  const auto shell = m.plate.elements[0];
  for (auto [it, end] = out_edges(shell, g); it != end; ++it)
    if (target(*it, g) == m.plate.analysis_plies[2])
      g[*it].get_raw<tamrel::csm::ElemWisePlyProperty>()->orientation(false);
  // Ply 2 has moved from layer 2 to layer 0 in the first shell, so 201.8 turns into 1.8. In the
  // same shell ply 0 is pushed to layer 1, which the next line sees as 101.8.
  expect_values(bot(2), {1.8, 1201.8, s, x});
  expect_values(bot(0), {101.8, 1001.8, s, x});
  // Ply numbers are read at every query: each shell reports the layer at
  // the ply's place in the order the graph gives after the change.
  for (const auto ply : m.plate.analysis_plies)
    g[ply].get_raw<tamrel::csm::AnalysisPly>()->ap_ply_nr(1 + (ply % 3));
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> want;
    for (std::size_t e = 0; e < 2; ++e) {
      std::vector<std::uint64_t> stack;
      // The expected layer is taken from the stack as the graph reports it now, not from a fixed
      // table, so the test does not depend on how the new numbers happen to sort.
      tamrel::csm::layered_element::analysis_ply_vertices(g, m.plate.elements[e], stack);
      // No check for a ply that was not found is needed, because both shells carry all three
      // plies.
      const auto layer = std::find(stack.begin(), stack.end(), m.plate.analysis_plies[k]) - stack.begin();
      want.push_back(encoded_value(e, static_cast<std::size_t>(layer), 0, 0, 3) + 1.5);
    }
    want.insert(want.end(), {s, x});
    expect_values(bot(static_cast<long>(k)), want);
  }
}

TEST(LayerResults, NeighboursStackingDifferentlyEachReportTheirOwnLayer) {
  // Nine shells of three plies; by element, flags flipped and a fourth ply
  // that is one of two, so that neighbours stack the same plies in another
  // order, or as many plies but not the same ones.
  kest::fixtures::PlateOptions o;
  o.nx = o.ny = 3;
  o.derived_plies = true;
  o.plies.assign(3, kest::fixtures::PlyLayout{});
  auto plate = kest::fixtures::make_plate(o);
  auto& g = plate.graph;
  std::vector<std::uint64_t> plies = plate.analysis_plies;
  for (int k = 0; k < 2; ++k) {
    auto ply = boost::make_shared<tamrel::csm::AnalysisPly>("extra" + std::to_string(k));
    ply->ap_ply_nr(10 + static_cast<std::uint64_t>(k));
    plies.push_back(orvo::graph::add_vertex(g, ply, true));
  }
  // One list per element, naming the plies whose flag is flipped there. Elements 2 and 3 share a
  // list, as do 7 and 8, while other neighbours differ.
  const std::vector<std::vector<int>> flips = {{}, {}, {0}, {0}, {1, 2}, {}, {0, 1, 2}, {2}, {2}};
  for (std::size_t e = 0; e < plate.elements.size(); ++e) {
    const auto el = plate.elements[e];
    // The index (e / 2) % 2 gives elements 0 and 1 the first extra ply, 2 and 3 the second, and so
    // on in pairs, so every shell has four plies but not the same four. The flag e % 3 != 0 is
    // false for elements 0, 3 and 6.
    orvo::graph::add_edge(g, el, plies[3 + (e / 2) % 2],
                          new tamrel::csm::ElemWisePlyProperty(0.0, 0.0, 0.0, 0.1, 1.0, e % 3 != 0, 0), false,
                          false);
    for (const int k : flips[e])
      for (auto [it, end] = out_edges(el, g); it != end; ++it)
        if (target(*it, g) == plate.analysis_plies[static_cast<std::size_t>(k)])
          g[*it].get_raw<tamrel::csm::ElemWisePlyProperty>()->orientation(false);
  }
  const auto records = kest::fixtures::encoded_records(g, 3);
  for (const auto ply : plies) {
    SCOPED_TRACE("ply vertex " + std::to_string(ply));
    Field<double> f("strain", "centroid", "all", "e12", "bot");
    f.entity(ply);
    StrainLayer<IP2CentroidFilter>(&g, records, f)();
    std::vector<double> want;
    for (std::size_t e = 0; e < plate.elements.size(); ++e) {
      std::vector<std::uint64_t> stack;
      tamrel::csm::layered_element::analysis_ply_vertices(g, plate.elements[e], stack);
      const auto at = std::find(stack.begin(), stack.end(), ply);
      // Records are addressed by object index, not by vertex number or by position in the plate.
      const auto obj = g[plate.elements[e]].get_raw<tamrel::csm::Element>()->obj_index();
      // A shell that does not carry the queried extra ply must report 0.0, and not the layer its
      // neighbour found.
      want.push_back(at == stack.end() ? 0.0
                                       : encoded_value(obj, static_cast<std::size_t>(at - stack.begin()), 0, 0, 3) + 1.5);
    }
    expect_values(f.values, want);
  }
}

TEST(LayerResults, IntegrationPointsAndTensorsAgreeWithTheScalars) {
  Model m;
  const auto ip = query<StrainLayer<IP2IPFilter>>(m, "integration_point", "e2", "top", 1);
  const auto solid_points = m.plate.graph[m.solver].get<tamrel::csm::Element>()->num_int_points();
  // Both solids contribute all their points, the solver element through its parent's ply and the
  // loose solid through the spot. The values of the elements are simply strung together, without
  // separators.
  ASSERT_EQ(ip.size(), 4u + 4u + 2u * solid_points);
  // Ply 1 at the top means layer 1 and station 2; "e2" is component 1. The points appear in record
  // order.
  for (std::size_t p = 0; p < 4; ++p) EXPECT_NEAR(ip[p], encoded_value(0, 1, 2, p, 1), 1e-9);

  for (const std::string spot : {"bot", "mid", "top"}) {
    const auto tensors =
        query<StrainLayer<IP2CentroidFilter, Vector6>, Vector6>(m, "centroid", "all", spot, 2);
    for (int c = 0; c < 6; ++c) {
      // The position in this array is the component index within a tensor. The two shear names
      // after e12 come in the order e23, e13, and swapping them would compare the wrong entries.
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
  // Each shortfall yields one missing value in the place of its element: shell 0 has an empty
  // entry for layer 2, shell 1 has no layer 2, the loose solid has no record. Leaving a value out
  // instead would shift the solver element's value to the wrong place.
  expect_values(query<StrainLayer<IP2CentroidFilter>>(m, "centroid", "e12", "top", 2),
                {0.0, 0.0, m.solid_centroid(2, 3), 0.0});
  const auto tensors =
      query<StrainLayer<IP2CentroidFilter, Vector6>, Vector6>(m, "centroid", "all", "top", 2);
  ASSERT_EQ(tensors.size(), 4u);
  EXPECT_TRUE(tensors[0].isZero() && tensors[1].isZero() && tensors[3].isZero());

  // A layer entry that is no whole number of stations is refused as the
  // centroid filter refuses it, even though only one station is reported.
  m = Model();
  // Eleven tensors remain of twelve, which is no multiple of four points.
  m.records[1].strains[2].pop_back();
  const auto* shell = m.plate.graph[m.plate.elements[1]].get_raw<tamrel::csm::Element>();
  std::vector<Vector6> unused;
  // The filter is called directly to obtain its text, so the comparison below does not repeat the
  // wording and follows it if it changes.
  const std::string refused = kest::test_support::thrown_text<orvo::assertion_error>(
      [&] { IP2CentroidFilter::filter(shell, m.records[1].strains[2], unused); });
  // Without this check two empty texts would compare equal and the test would pass with no error
  // raised at all.
  ASSERT_FALSE(refused.empty());
  Field<double> f("strain", "centroid", "all", "e12", "top");
  f.entity(m.plate.analysis_plies[2]);
  StrainLayer<IP2CentroidFilter> getter(&m.plate.graph, m.records, f);
  EXPECT_EQ(kest::test_support::thrown_text<orvo::assertion_error>([&] { getter(); }), refused);
  // Shell 0 was visited before the error and keeps its value; nothing is added for shell 1 or
  // anything after it.
  expect_values(f.values, {221.8});
}

}  // namespace

namespace {

template <typename T = double,
          typename Extractor = std::conditional_t<std::is_same_v<T, double>, GetComponent<double>,
                                                  GetValues<T>>>
using StrainElementLayers = GetElementLayerResults<ModelGraph, PostProcRecords, T, IP2CentroidFilter,
                                                   LayeredPostProcEntityStrain, Extractor>;

std::vector<double> element_layers(Model& m, const std::string& set, const std::string& spot = "bot",
                                   long ply = -1) {
  Field<double> f("strain", "element_results", set, "e2", spot);
  if (ply >= 0) f.entity(m.plate.analysis_plies[static_cast<std::size_t>(ply)]);
  StrainElementLayers<> getter(&m.plate.graph, m.records, f);
  getter();
  return f.values;
}

TEST(ElementLayerResults, BottomSecondAndTopStationOfEveryLayer) {
  struct Case {
    std::size_t stations;
    std::vector<std::size_t> picked;
  };
  // The bottom and the second station are taken, and the top one if it is a third: six stations
  // give 0, 1 and 5. With a single station it stands for both ends and is reported twice; with two
  // stations the second is already the top.
  const Case cases[] = {{1, {0, 0}}, {2, {0, 1}}, {3, {0, 1, 2}}, {6, {0, 1, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stations);
    Model m;
    m.records = kest::fixtures::encoded_records(m.plate.graph, c.stations);
    std::vector<double> want;
    for (std::size_t obj : {0, 1})
      for (std::size_t layer = 0; layer < 3; ++layer)
        for (std::size_t station : c.picked) want.push_back(encoded_value(obj, layer, station, 0, 1) + 1.5);
    // Only the shells appear in the expected values, nine each with three picked stations. The two
    // solids add nothing, not even a missing value.
    expect_values(element_layers(m, "all"), want);
    // Neither spot nor entity chooses anything here.
    expect_values(element_layers(m, "all", "top", 1), want);
  }
}

TEST(ElementLayerResults, NoLayersEndTheWalkKeepingEarlierValues) {
  Model m;
  m.plate.graph[m.solver].selection_state(0, 1);
  EXPECT_TRUE(element_layers(m, "sel0").empty());  // only a solver element: nothing visited

  m.records[1].strains.clear();
  Field<double> f("strain", "element_results", "all", "e2", "bot");
  StrainElementLayers<> getter(&m.plate.graph, m.records, f);
  EXPECT_EQ(kest::test_support::thrown_text<std::runtime_error>([&] { getter(); }),
            "GetElementLayerResults: No results available.");
  // Shell 0 had already delivered three layers of three stations when shell 1 was found to have
  // none.
  EXPECT_EQ(f.values.size(), 9u);

  // Having no record and having a record without layers end in the same error.
  m.records.resize(1);  // no record at all for the second shell
  EXPECT_EQ(kest::test_support::thrown_text<std::runtime_error>([&] { element_layers(m, "all"); }),
            "GetElementLayerResults: No results available.");

  m = Model();
  m.records[0].strains[1].clear();  // an empty layer entry: its two ends are missing
  const auto values = element_layers(m, "all");
  // Shell 0 gives 3, 2 and 3 values and shell 1 gives 9. The empty layer has no station count to
  // go by, so it adds two values and not three, and the positions after it move up by one.
  ASSERT_EQ(values.size(), 3u + 2u + 3u + 9u);
  EXPECT_EQ(values[3], 0.0);
  EXPECT_EQ(values[4], 0.0);
}

TEST(FailureExtractors, ReserveFactorAndMarginOfSafety) {
  using RF = EvalReserveFactor<GetFirstOfPair<double>>;
  using MoS = EvalMarginOfSafety<GetFirstOfPair<double>>;
  struct Case {
    double irf, rf, mos;
  };
  // The reserve factor is 1 / irf, limited to 1000: for 0.0005 the quotient would be 2000. The
  // margin is the reserve factor minus one, 999 for 0.001, but where the limit applies it is 1000
  // itself and not 999. Zero and negative input land on the limit too.
  const Case cases[] = {{0.0005, 1000, 1000}, {0.001, 1000, 999}, {0.5, 2, 1}, {0.0, 1000, 1000},
                        {-1.0, 1000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irf);
    const tamrel::csm::failure_value v(c.irf, tamrel::csm::PostprocTypes::MAX_STRAIN_E1);
    EXPECT_DOUBLE_EQ(RF::get(v, 0), c.rf);
    EXPECT_DOUBLE_EQ(MoS::get(v, 0), c.mos);
    EXPECT_DOUBLE_EQ(GetFirstOfPair<double>::get(v, 0), c.irf);
  }
  const tamrel::csm::failure_value nan(std::nan(""), tamrel::csm::PostprocTypes::MAX_STRAIN_E1);
  // NaN must come through as NaN. Turning it into the limit would make an undefined result look
  // like an unloaded element.
  EXPECT_TRUE(std::isnan(RF::get(nan, 0)));
  EXPECT_TRUE(std::isnan(MoS::get(nan, 0)));
  // A missing reserve factor or margin is the large value, the same as for an unloaded element,
  // whereas a missing irf is 0.0. Zero would be the wrong filler for the first two, since a small
  // factor means failure.
  EXPECT_EQ(RF::missing(), 1000.0);
  EXPECT_EQ(MoS::missing(), 1000.0);
  EXPECT_EQ(GetFirstOfPair<double>::missing(), 0.0);

  using Triple = boost::tuple<tamrel::csm::PostprocTypes::entity_enum, unsigned, unsigned>;
  using Mode = GetFailureModeAndIndexFromTuple<Triple>;
  // The index exceeds 32 bits on purpose: the extractor narrows it to unsigned, which keeps the
  // low bits and leaves 3.
  const boost::tuple<double, tamrel::csm::PostprocTypes::entity_enum, std::uint64_t> max(
      0.7, tamrel::csm::PostprocTypes::MAX_STRAIN_E2, (std::uint64_t{1} << 32) + 3);
  const Triple t = Mode::get(max, 0);
  EXPECT_EQ(t.get<0>(), tamrel::csm::PostprocTypes::MAX_STRAIN_E2);
  EXPECT_EQ(t.get<1>(), 3u);
  EXPECT_EQ(t.get<2>(), 0u);
  EXPECT_EQ(static_cast<int>(Mode::missing().get<0>()), 9999);
  Vector6 row;
  // Only the first three entries enter the norm: sqrt(9 + 16 + 0) = 5. The rotations behind them
  // would make the result larger.
  row << 3, 4, 0, 0.1, 0.2, 0.3;
  EXPECT_EQ((GetNorm2<double, 0, 3>::get(row, 0)), 5.0);
}

}  // namespace

namespace {

using tamrel::csm::PostprocTypes;
using Triple = boost::tuple<PostprocTypes::entity_enum, unsigned, unsigned>;
using InLayers = LayeredPostProcEntityMaxFailureCriteriaInLayers;
using InElem = LayeredPostProcEntityMaxFailureCriteriaInElem;
using RF = EvalReserveFactor<GetFirstOfPair<double>>;

/// Per layer and point of the shells: 0.01 (layer + 1) + 0.001 point, mode
/// MAX_STRAIN_E1 + layer; the element maxima take the top layer's values.
void fill_failure(Model& m) {
  for (std::size_t obj = 0; obj < m.records.size(); ++obj) {
    auto& r = m.records[obj];
    // Dividing by 3 turns the size of a layer into its number of points, so this holds only for
    // records encoded with three stations. It also reads the first layer, which must exist.
    const std::size_t layers = r.strains.size(), points = r.strains[0].size() / 3;
    r.max_failure_criteria_in_layers.assign(layers, {});
    // Clearing first lets the function run on a filled model without doubling the entries.
    r.max_failure_criteria_in_elem.clear();
    for (std::size_t l = 0; l < layers; ++l)
      for (std::size_t p = 0; p < points; ++p)
        r.max_failure_criteria_in_layers[l].emplace_back(
            0.01 * static_cast<double>(l + 1) + 0.001 * static_cast<double>(p),
            static_cast<PostprocTypes::entity_enum>(PostprocTypes::MAX_STRAIN_E1 + l));
    // The third entry is the layer number counted from one. A shell's last point therefore holds
    // 0.03 + 0.003 = 0.033 with layer 3, the solver element's entries carry layer 1.
    for (std::size_t p = 0; p < points; ++p)
      r.max_failure_criteria_in_elem.emplace_back(
          0.01 * static_cast<double>(layers) + 0.001 * static_cast<double>(p),
          static_cast<PostprocTypes::entity_enum>(PostprocTypes::MAX_STRAIN_E1 + layers - 1), layers);
  }
}

template <typename Getter, typename T = double>
std::vector<T> failure_query(Model& m, const std::string& spot, long ply) {
  // The component is "irf" for every getter that comes through here. What is reported, be it
  // factor, margin or mode, depends on the extractor built into the getter type.
  Field<T> f("failure_criteria", "centroid", "all", "irf", spot);
  if (ply >= 0) f.entity(m.plate.analysis_plies[static_cast<std::size_t>(ply)]);
  Getter getter(&m.plate.graph, m.records, f);
  getter();
  return f.values;
}

TEST(FailureResults, LayerGettersTakeTheOnlyStation) {
  Model m;
  fill_failure(m);
  m.records[3].max_failure_criteria_in_layers.clear();  // the loose solid has no results
  using LayerMax = GetLayerResults<ModelGraph, PostProcRecords, double, MaxFirstElementFilter, InLayers, RF>;
  // The solver element's largest value sits at its last point of layer 0.
  const auto solid_points = m.plate.graph[m.solver].get<tamrel::csm::Element>()->num_int_points();
  // The reserve factor is the inverse of the largest irf: 0.01 for the first layer plus 0.001 for
  // each point after the first.
  const double solver = 1.0 / (0.01 + 0.001 * (solid_points - 1));
  for (const std::string spot : {"bot", "mid", "top"})
    expect_values(failure_query<LayerMax>(m, spot, 1), {1.0 / 0.023, 1.0 / 0.023, solver, 1000.0});
  // Without a ply "mid" names no layer for any element, so even those with results report the
  // missing value, here 1000.
  expect_values(failure_query<LayerMax>(m, "mid", -1), {1000.0, 1000.0, 1000.0, 1000.0});

  using LayerIp = GetLayerResults<ModelGraph, PostProcRecords, double, InPlaneIP2IPFilter, InLayers,
                                  GetFirstOfPair<double>>;
  // The point filter keeps the single values, so the third ply gives 0.03 to 0.033 and not only
  // the maximum. The solids follow behind the eight shell values with their own number of points.
  const auto ip = failure_query<LayerIp>(m, "top", 2);
  ASSERT_GE(ip.size(), 8u);
  expect_values({ip.begin(), ip.begin() + 4}, {0.03, 0.031, 0.032, 0.033});

  using ElemLayers = GetElementLayerResults<ModelGraph, PostProcRecords, double, MaxFirstElementFilter,
                                            InLayers, GetFirstOfPair<double>>;
  const auto per_layer = failure_query<ElemLayers>(m, "bot", -1);
  // A layer reduced to its maximum has a single station, which is reported as both ends. That is
  // why each number stands twice: 0.013 is 0.01 for the first layer plus 0.003 for the fourth
  // point.
  expect_values({per_layer.begin(), per_layer.begin() + 6}, {0.013, 0.013, 0.023, 0.023, 0.033, 0.033});
}

TEST(FailureResults, ElementMaximaAndModeWithLayer) {
  Model m;
  fill_failure(m);
  m.records[1].max_failure_criteria_in_elem.clear();
  m.records.pop_back();  // no record for the loose solid
  using Max = GetElementResults<ModelGraph, PostProcRecords, Triple, MaxFirstElementFilter, InElem,
                                GetFailureModeAndIndexFromTuple<Triple>>;
  const auto modes = failure_query<Max, Triple>(m, "bot", -1);
  ASSERT_EQ(modes.size(), 4u);
  // The element maxima were filled from the top layer, hence the mode of the third layer together
  // with layer number 3.
  EXPECT_EQ(modes[0].get<0>(), PostprocTypes::MAX_STRAIN_E1 + 2);
  EXPECT_EQ(modes[0].get<1>(), 3u);
  // Shell 1 has an empty list and the loose solid no record; both give the mode 9999 and keep
  // their place.
  for (std::size_t i : {1, 3}) EXPECT_EQ(static_cast<int>(modes[i].get<0>()), 9999) << i;
  EXPECT_EQ(modes[2].get<1>(), 1u);  // the solver element reads its own record

  using Mos = GetElementResults<ModelGraph, PostProcRecords, double, InPlaneIP2IPFilter, InElem,
                                EvalMarginOfSafety<GetValueFromTuple<double, 0>>>;
  const auto mos = failure_query<Mos>(m, "bot", -1);
  ASSERT_GE(mos.size(), 8u);
  EXPECT_NEAR(mos[0], 1.0 / 0.03 - 1.0, 1e-9);
  EXPECT_NEAR(mos[3], 1.0 / 0.033 - 1.0, 1e-9);
  // The missing margin is repeated for each point of shell 1, so the elements after it stay at the
  // expected offsets.
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(mos[i], 1000.0);
}

}  // namespace

namespace {

using StrainAllPly = GetAllPlyResults<ModelGraph, PostProcRecords, double, IP2CentroidFilter,
                                      LayeredPostProcEntityStrain, GetComponent<double>>;

StrainAllPly::Map all_ply(Model& m, const std::string& set, const std::string& spot) {
  StrainAllPly::Map columns;
  // Component index 3 is passed as a number, since this getter takes no field with a component
  // name. It corresponds to "e12".
  StrainAllPly getter(&m.plate.graph, m.records, set, spot, 3, columns);
  getter();
  return columns;
}

TEST(AllPlyResults, OneColumnPerPlyAtTheSpot) {
  struct Case {
    std::string spot;
    std::size_t station;
  };
  for (const Case& c : {Case{"top", 2}, Case{"mid", 1}, Case{"bot", 0}, Case{"side", 0}}) {
    SCOPED_TRACE(c.spot);
    Model m;
    const auto columns = all_ply(m, "all", c.spot);
    ASSERT_EQ(columns.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      // The solver element writes its own bottom station into every ply of
      // its parent; the loose solid keeps the missing value.
      expect_values(columns.at(m.plate.analysis_plies[k]),
                    {encoded_value(0, k, c.station, 0, 3) + 1.5,
                     encoded_value(1, k, c.station, 0, 3) + 1.5, m.solid_centroid(2, 3), 0.0});
    }
    for (std::size_t v = 0; v < num_vertices(m.plate.graph); ++v) m.plate.graph[v].selection_state(0, 1);
    // A set holding every vertex must give the same columns as the whole model, including the
    // values the solver element takes over.
    EXPECT_EQ(all_ply(m, "sel0", c.spot), columns);
  }
}

TEST(AllPlyResults, NothingWrittenWithoutAValue) {
  Model m;
  // With two stations there is a bottom and a top but no middle, which the next query needs.
  m.records = kest::fixtures::encoded_records(m.plate.graph, 2);
  m.plate.graph[m.plate.elements[0]].selection_state(0, 1);
  m.plate.graph[m.loose].selection_state(0, 1);
  // No column is created when there is no value to put into it, so the map stays empty instead of
  // holding columns of zeros.
  EXPECT_TRUE(all_ply(m, "sel0", "mid").empty());  // "mid" of two stations, no parent
  EXPECT_EQ(all_ply(m, "sel0", "top").size(), 3u);

  m = Model();
  m.records[1].strains.resize(2);  // fewer record layers than plies
  m.records[0].strains[0].clear();  // an empty layer entry
  // Both solids lose their records here, so the solver element has nothing to write into its
  // parent's plies and leaves the missing value there.
  m.records.resize(2);              // no records for the solids
  const auto columns = all_ply(m, "all", "bot");
  ASSERT_EQ(columns.size(), 3u);
  // Each gap affects only its own column: the empty entry is layer 0 of shell 0, the cut-off layer
  // is layer 2 of shell 1. The other value in each column is unharmed.
  expect_values(columns.at(m.plate.analysis_plies[0]), {0.0, encoded_value(1, 0, 0, 0, 3) + 1.5, 0.0, 0.0});
  expect_values(columns.at(m.plate.analysis_plies[2]), {encoded_value(0, 2, 0, 0, 3) + 1.5, 0.0, 0.0, 0.0});

  // A column handed in keeps what the walk does not write and is never emptied.
  StrainAllPly::Map kept{{m.plate.analysis_plies[0], {7.0}}, {12345, {8.0}}};
  StrainAllPly getter(&m.plate.graph, m.records, "all", "bot", 3, kept);
  getter();
  EXPECT_EQ(kept.at(12345), std::vector<double>{8.0});
  // The column handed in with one value has grown to one value per visited element.
  EXPECT_EQ(kept.at(m.plate.analysis_plies[0]).size(), 4u);
}

TEST(AllPlyResults, FailureColumnsKeepTheirMissingValues) {
  Model m;
  fill_failure(m);
  m.records[1].max_failure_criteria_in_layers.clear();
  using Mos = GetAllPlyResults<ModelGraph, PostProcRecords, double, MaxFirstElementFilter, InLayers,
                               EvalMarginOfSafety<GetFirstOfPair<double>>>;
  using Fm = GetAllPlyResults<ModelGraph, PostProcRecords, PostprocTypes::entity_enum,
                              MaxFirstElementFilter, InLayers, GetSecondOfPair<PostprocTypes::entity_enum>>;
  Mos::Map mos;
  // The maximum leaves one station per layer, so "mid" yields a value here, unlike for strains
  // with two stations.
  Mos(&m.plate.graph, m.records, "all", "mid", 0, mos)();
  const auto& top = mos.at(m.plate.analysis_plies[2]);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_NEAR(top[0], 1.0 / 0.033 - 1.0, 1e-9);
  EXPECT_EQ(top[1], 1000.0);
  EXPECT_EQ(top[3], 1000.0);
  Fm::Map fm;
  Fm(&m.plate.graph, m.records, "all", "top", 0, fm)();
  const auto& modes = fm.at(m.plate.analysis_plies[1]);
  EXPECT_EQ(modes[0], PostprocTypes::MAX_STRAIN_E1 + 1);
  // The missing mode of a plain mode column is 0, not the 9999 that the triples use.
  EXPECT_EQ(static_cast<int>(modes[1]), 0);
  // The solver element has only its own first layer, so its mode stays that of layer 0 even in the
  // column of the second ply.
  EXPECT_EQ(modes[2], PostprocTypes::MAX_STRAIN_E1);
}

}  // namespace

namespace {

template <typename T, typename X>
std::vector<T> deformations(ModelGraph& g, const std::vector<Vector6>& rows, const std::string& set,
                            const std::string& component) {
  Field<T> f("deformation", "nodal", set, component, "bot");
  GetDeformationResults<ModelGraph, T, X>(&g, rows, f)();
  return f.values;
}

TEST(DeformationResults, RowsByNodeResultIndex) {
  Model m;
  auto& g = m.plate.graph;
  const auto nodes = static_cast<std::uint32_t>(m.plate.nodes.size());
  // Node i in vertex order reads row nodes - 1 - i, so reading by position would show.
  std::vector<Vector6> rows(nodes);
  std::uint32_t i = 0;
  for (std::size_t v = 0; v < num_vertices(g); ++v) {
    if (!g[v].is<tamrel::csm::Node>()) continue;
    g[v].get<tamrel::csm::Node>()->global_index(nodes - 1 - i);
    // For node i the row holds 3i, 4i and 10 + i as translations. The z value names the node
    // directly, and the last three entries should not influence the norm.
    rows[nodes - 1 - i] << 3.0 * i, 4.0 * i, 10.0 + i, 0.1, 0.2, 0.3;
    ++i;
  }
  // If the walk over the graph found another number of nodes, some rows would never be filled and
  // the checks below would mean nothing.
  ASSERT_EQ(i, nodes);
  using Scalar = GetComponent<double>;
  using Norm = GetNorm2<double, 0, 3>;
  const auto z = deformations<double, Scalar>(g, rows, "all", "z");
  ASSERT_EQ(z.size(), nodes);
  for (std::uint32_t k = 0; k < nodes; ++k) EXPECT_EQ(z[k], 10.0 + k);
  // Node 1 has the translations 3, 4 and 11, so the norm is sqrt(146), about 12.08.
  EXPECT_DOUBLE_EQ((deformations<double, Norm>(g, rows, "all", "usum")[1]), std::sqrt(3.0 * 3.0 + 4.0 * 4.0 + 11.0 * 11.0));
  EXPECT_EQ((deformations<Vector6, GetValues<Vector6>>(g, rows, "all", "all")[2]), rows[nodes - 3]);

  // One row short: the first node in vertex order reads past the end.
  rows.pop_back();
  // The row removed is the last one, which belongs to node 0 because of the reversed numbering.
  // Only that node reports 0.0; node 1 still reads 11.
  const auto short_z = deformations<double, Scalar>(g, rows, "all", "z");
  ASSERT_EQ(short_z.size(), nodes);
  EXPECT_EQ(short_z.front(), 0.0);
  EXPECT_EQ(short_z[1], 11.0);
  EXPECT_TRUE((deformations<Vector6, GetValues<Vector6>>(g, rows, "all", "all").front().isZero()));
  EXPECT_EQ((deformations<double, Norm>(g, rows, "all", "usum").front()), 0.0);

  // No vertex is a member of set 3, so the result is empty and not a list of zeros.
  EXPECT_TRUE((deformations<double, Scalar>(g, rows, "sel3", "z").empty()));
}

}  // namespace

namespace {

using orvo::linalg::Vector8;
using Damage = tamrel::csm::ProgressiveDamage;
using DamageAccess = LayeredElementVecProgressiveDamage;

Vector8 damage(double status, double sedv) {
  Vector8 d = Vector8::Zero();
  // Slot 0 is what the queries below read as "status" and slot 7 as "sedv".
  d[0] = status;
  d[7] = sedv;
  return d;
}

/// Shell 0: sedv 0.1, 0.4, 0.2 in layer 0 and 0.3 in layer 1, status
/// largest at another point; shell 1 none; the solver element one layer.
Damage damage_of_model() {
  // One entry per object index. Those of shell 1 and the loose solid stay empty and stand for
  // elements without damage data.
  Damage pdmg(4);
  pdmg[0] = {{damage(0.0, 0.1), damage(2.0, 0.4), damage(3.0, 0.2)}, {damage(1.0, 0.3)}, {damage(5.0, 0.0)}};
  pdmg[2] = {{damage(1.0, 0.6)}};
  return pdmg;
}

template <typename Getter>
std::vector<double> damage_query(Model& m, const Damage& pdmg, const std::string& component,
                                 const std::string& spot, long ply) {
  Field<double> f("progressive_damage", "centroid", "all", component, spot);
  if (ply >= 0) f.entity(m.plate.analysis_plies[static_cast<std::size_t>(ply)]);
  Getter getter(&m.plate.graph, pdmg, f);
  getter();
  return f.values;
}

TEST(DamageResults, ComponentWiseMaximaPerElementLayerAndPly) {
  Model m;
  Damage pdmg = damage_of_model();
  using Element = GetElementResults<ModelGraph, Damage, double, MaxElementFilterPerItem, DamageAccess,
                                    GetComponent<double>>;
  using Layer = GetLayerResults<ModelGraph, Damage, double, MaxElementFilterPerItem, DamageAccess,
                                GetComponent<double>>;
  expect_values(damage_query<Element>(m, pdmg, "sedv", "bot", -1), {0.4, 0.0, 0.6, 0.0});
  // The maximum is taken per component over all layers: status 5.0 comes from layer 2, while the
  // 0.4 above comes from layer 0. No single point of the shell holds both.
  expect_values(damage_query<Element>(m, pdmg, "status", "bot", -1), {5.0, 0.0, 1.0, 0.0});
  // A component name that is not known reads the same slot as "status" and raises no error.
  expect_values(damage_query<Element>(m, pdmg, "unknown", "bot", -1), {5.0, 0.0, 1.0, 0.0});
  // The ply selects layer 1 of shell 0 with its single value 0.3. Without a ply, "mid" selects no
  // layer and the next query gives zeros throughout.
  expect_values(damage_query<Layer>(m, pdmg, "sedv", "mid", 1), {0.3, 0.0, 0.6, 0.0});
  expect_values(damage_query<Layer>(m, pdmg, "sedv", "mid", -1), {0.0, 0.0, 0.0, 0.0});
  expect_values(damage_query<Layer>(m, pdmg, "status", "top", -1), {5.0, 0.0, 1.0, 0.0});

  using AllPly = GetAllPlyResults<ModelGraph, Damage, double, MaxElementFilterPerItem, DamageAccess,
                                  GetComponent<double>>;
  AllPly::Map columns;
  // The 7 is the slot of sedv, which this getter takes as an index.
  AllPly(&m.plate.graph, pdmg, "all", "top", 7, columns)();
  ASSERT_EQ(columns.size(), 3u);
  expect_values(columns.at(m.plate.analysis_plies[0]), {0.4, 0.0, 0.6, 0.0});
  // Layer 2 of shell 0 has a real sedv of 0.0, the zeros of shell 1 and the loose solid are
  // missing values. The solver element puts its 0.6 into each ply of its parent.
  expect_values(columns.at(m.plate.analysis_plies[2]), {0.0, 0.0, 0.6, 0.0});

  // No damage data at all (a result file with nodal values only).
  const Damage none;
  // Empty damage data still gives one zero per visited element, so the result lines up with the
  // elements. The getter with a column per ply has no value to write and creates no columns.
  expect_values(damage_query<Element>(m, none, "sedv", "bot", -1), {0.0, 0.0, 0.0, 0.0});
  expect_values(damage_query<Layer>(m, none, "sedv", "bot", 0), {0.0, 0.0, 0.0, 0.0});
  AllPly::Map empty;
  AllPly(&m.plate.graph, none, "all", "top", 7, empty)();
  EXPECT_TRUE(empty.empty());

  pdmg[1] = {{}};  // a layer list without points ends the walk, earlier values stay
  Field<double> f("progressive_damage", "centroid", "all", "sedv", "bot");
  Element getter(&m.plate.graph, pdmg, f);
  EXPECT_EQ(kest::test_support::thrown_text<orvo::assertion_error>([&] { getter(); }),
            "Assertion 'src_.size() > 0' failed. MaxElementFilterPerItem (1): no data available.");
  // Shell 0 had been written before shell 1 stopped the walk.
  EXPECT_EQ(f.values, std::vector<double>{0.4});
}

}  // namespace

namespace {

using Temperatures = tamrel::csm::ElementTemperatures;

/// Shell layers: bottom, middle and top corner blocks at 100 obj + 10 layer
/// + block; the solver element one layer at 205.
Temperatures temperatures_of(const Model& m, std::size_t shell_layers = 3) {
  Temperatures t(4);
  for (std::size_t obj = 0; obj < 2; ++obj)
    for (std::size_t l = 0; l < shell_layers; ++l) {
      t[obj].emplace_back();
      // Each block holds four equal corner values, so the centroid of a station equals the number
      // it was filled with and no averaging has to be worked out in the tests.
      for (std::size_t block = 0; block < 3; ++block)
        t[obj].back().insert(t[obj].back().end(), 4, 100.0 * obj + 10.0 * l + block);
    }
  const auto corners = m.plate.graph[m.solver].get<tamrel::csm::Element>()->num_nodes();
  // A single block sized by the node count of the prism. Whatever spot is asked for, the answer
  // can only be 205. The loose solid's entry stays empty.
  t[2] = {std::vector<double>(corners, 205.0)};
  return t;
}

std::vector<double> temperature_layer(Model& m, const Temperatures& t, const std::string& spot, long ply) {
  Field<double> f("temperature", "centroid", "all", "", spot);
  if (ply >= 0) f.entity(m.plate.analysis_plies[static_cast<std::size_t>(ply)]);
  GetTemperatureLayerResults<ModelGraph, double, Node2CentroidFilter>(&m.plate.graph, t, f)();
  return f.values;
}

TEST(TemperatureResults, LayerAndAllPly) {
  Model m;
  auto t = temperatures_of(m);
  expect_values(temperature_layer(m, t, "mid", -1), {0.0, 0.0, 0.0, 0.0});
  expect_values(temperature_layer(m, t, "bot", -1), {0.0, 100.0, 205.0, 0.0});
  // Without a ply "top" means the last layer and its top block: 10 * 2 + 2 = 22 for shell 0 and
  // 122 for shell 1. With ply 1 and "mid" the sum is 10 + 1 = 11.
  expect_values(temperature_layer(m, t, "top", -1), {22.0, 122.0, 205.0, 0.0});
  expect_values(temperature_layer(m, t, "mid", 1), {11.0, 111.0, 205.0, 0.0});

  using AllPly = GetAllPlyTemperatureResults<ModelGraph, double, Node2CentroidFilter>;
  // The second number is the block offset that belongs to the spot, added below to the 20 of the
  // third layer.
  for (const auto& [spot, at] : {std::pair<std::string, double>{"bot", 0}, {"mid", 1}, {"top", 2}}) {
    AllPly::Map columns;
    AllPly(&m.plate.graph, "all", columns, t, spot)();
    ASSERT_EQ(columns.size(), 3u);
    expect_values(columns.at(m.plate.analysis_plies[2]), {20.0 + at, 120.0 + at, 205.0, 0.0});
  }

  t = temperatures_of(m, 2);  // two layer lists for three plies
  // The layer getter answers a ply beyond the data with a missing value, whereas the getter for
  // all plies below treats the same shortage as an error.
  expect_values(temperature_layer(m, t, "bot", 2), {0.0, 0.0, 205.0, 0.0});
  AllPly::Map columns;
  EXPECT_EQ(kest::test_support::thrown_text<orvo::assertion_error>(
                [&] { AllPly(&m.plate.graph, "all", columns, t, "bot")(); }),
            "Assertion 'num_layers >= analysis_ply_vds.size()' failed. GetAllPlyTemperatureResults: "
            "Number of Analysis Plies and data size mismatch.");

  t.resize(1);  // fewer entries than elements
  // Shell 0 still has its entry, and its bottom temperature happens to be 0.0; the other three
  // zeros are missing values.
  expect_values(temperature_layer(m, t, "bot", -1), {0.0, 0.0, 0.0, 0.0});
}

}  // namespace

namespace {

using Query = tamrel::csm::PostprocQuery<ModelGraph, tamrel::csm::NodalSolution, PostProcRecords,
                                         Temperatures, Damage>;

// The query is given the addresses of these containers, so each test declares them before the
// query and they outlive it.
struct Containers {
  tamrel::csm::NodalSolution nodal;
  Temperatures temperatures;
  Damage pdmg;
};

TEST(PostprocQuery, DispatchByQuantityComponentAndPosition) {
  Model m;
  fill_failure(m);
  Containers c;
  c.nodal.assign(m.plate.nodes.size(), Vector6::Zero());
  c.nodal[0] << 3, 4, 0, 0.1, 0.2, 0.3;
  Query query(&m.plate.graph, &c.nodal, &m.records, &c.temperatures, &c.pdmg);
  // Old values that no served request would give, so any clearing or writing by a refused request
  // becomes visible.
  const std::vector<double> untouched{-1.0, -2.0};
  struct Case {
    std::string quantity, component, position;
    int result;
    std::string error;  // empty: no refusal
  };
  // There are two kinds of refusal. A request that is not implemented throws with its own text.
  // The last two return quietly: nodal temperatures with 1, and a failure mode asked for in a
  // field of doubles with 0. The return value alone therefore does not tell whether anything was
  // written.
  const Case refused[] = {
      {"deformation", "x", "centroid", 0, "Deformation queries for other positions than nodal are not implemented."},
      {"progressive_damage", "sedv", "element_results", 0,
       "Element results queries of progressive damage results are not implemented."},
      {"progressive_damage", "sedv", "integration_point", 0,
       "Integration point queries of progressive damage results are not implemented."},
      {"progressive_damage", "sedv", "element_nodal", 0,
       "Element nodal queries of progressive damage results are not implemented."},
      {"failure_criteria", "irf", "element_nodal", 0,
       "Element nodal queries of failure criteria results are not implemented."},
      {"strain", "eI", "element_nodal", 0,
       "Element nodal queries of principal strains based on averaged components are not implemented."},
      {"stress", "sII", "element_nodal", 0,
       "Element nodal queries of principal stresses based on averaged components are not implemented."},
      {"temperature", "", "nodal", 1, ""},
      {"failure_criteria", "fm", "centroid", 0, ""},
  };
  for (const Case& k : refused) {
    SCOPED_TRACE(k.quantity + "/" + k.component + "@" + k.position);
    Field<double> f(k.quantity, k.position, "all", k.component, "bot");
    f.values = untouched;
    if (k.error.empty()) {
      EXPECT_EQ(query.query(f), k.result);
    } else {
      EXPECT_EQ(kest::test_support::thrown_text<std::runtime_error>([&] { query.query(f); }), k.error);
    }
    // This holds for both kinds: the values must not be emptied before the request is known to be
    // served.
    EXPECT_EQ(f.values, untouched);
  }

  // Served requests give what the getters give.
  Field<double> e12("strain", "centroid", "all", "e12", "top");
  EXPECT_EQ(query.query(e12), 1);
  EXPECT_EQ(e12.values, (query_values<StrainLayer<IP2CentroidFilter>>(m, "e12", "top")));

  Field<double> usum("deformation", "nodal", "all", "usum", "bot");
  query.query(usum);
  ASSERT_EQ(usum.values.size(), m.plate.nodes.size());
  // The first row has the translations 3, 4 and 0, whose norm is 5.
  EXPECT_EQ(usum.values[0], 5.0);

  Field<double> rf("failure_criteria", "element_results", "all", "rf", "bot");
  query.query(rf);
  ASSERT_EQ(rf.values.size(), 12u);  // two shells, three layers, each maximum twice
  EXPECT_NEAR(rf.values[0], 1.0 / 0.013, 1e-9);
  // Position 5 is the second copy of the third layer's maximum in shell 0, 0.03 + 0.003 = 0.033.
  EXPECT_NEAR(rf.values[5], 1.0 / 0.033, 1e-9);

  // Principal values of the averaged tensor, or the average of the stored ones.
  Field<double> averaged("strain", "centroid", "all", "eI", "bot");
  query.query(averaged);
  const auto* shell = m.plate.graph[m.plate.elements[0]].get_raw<tamrel::csm::Element>();
  const auto& bottom = m.records[0].strains[0];
  Vector6 mean = Vector6::Zero();
  // The first four entries of the layer are the points of its bottom station, the one that "bot"
  // without a ply selects.
  for (std::size_t p = 0; p < 4; ++p) mean += bottom[p] / 4.0;
  EXPECT_NEAR(averaged.values[0], shell->principal_strains(mean)[0], 1e-9);
  // The order of the two steps changes the result. So far the tensor was averaged and then solved,
  // which is the setting a new query starts with; now the stored principal values are averaged
  // instead.
  query.use_averaged_components_for_principals = false;
  // The same field is used again, which works because a served request replaces the old values.
  query.query(averaged);
  EXPECT_NEAR(averaged.values[0], encoded_value(0, 0, 0, 0, 0) + 1.5, 1e-9);
  Field<double> nodal("strain", "element_nodal", "all", "eI", "bot");
  // The table above has this request refused while averaged components are in use. With the flag
  // off there are stored values to carry to the nodes, and it is served.
  EXPECT_EQ(query.query(nodal), 1);
  const auto solid_nodes = m.plate.graph[m.solver].get_raw<tamrel::csm::Element>()->num_nodes();
  EXPECT_EQ(nodal.values.size(), 4u + 4u + 2u * solid_nodes);  // one value per node
}

TEST(PostprocQuery, TensorAndModeFields) {
  Model m;
  fill_failure(m);
  Containers c;
  Query query(&m.plate.graph, &c.nodal, &m.records, &c.temperatures, &c.pdmg);
  Field<Vector6> e1("strain", "centroid", "all", "e1", "bot");
  // A tensor field is served only for the component "all"; a single component returns 0.
  EXPECT_EQ(query.query(e1), 0);
  Field<Vector6> all("strain", "centroid", "all", "all", "bot");
  EXPECT_EQ(query.query(all), 1);
  EXPECT_EQ(all.values.size(), 4u);
  Field<Triple> fm("failure_criteria", "centroid", "all", "fm_li", "bot");
  EXPECT_EQ(query.query(fm), 1);
  ASSERT_EQ(fm.values.size(), 4u);
  EXPECT_EQ(fm.values[0].get<1>(), 3u);
  Field<Triple> at_points("failure_criteria", "integration_point", "all", "fm_li", "bot");
  // The mode with its layer is available at the centroid, where one maximum per element is
  // reported, but not at the single points.
  EXPECT_EQ(query.query(at_points), 0);
}

}  // namespace

namespace {

using tamrel::csm::Solution;

/// What one element should report: layer and station of its own record,
/// or nothing (its missing values).
struct Expected {
  std::uint64_t vertex;
  long layer;  // -1: missing
  std::size_t station;
};

/// The integration-point values the walk should give, element by element:
/// the points of the expected layer and station, or as many zeros.
std::vector<double> expected_points(const ModelGraph& g, const std::vector<Expected>& elements,
                                    std::size_t component) {
  std::vector<double> want;
  for (const Expected& e : elements) {
    const auto* elem = g[e.vertex].get_raw<tamrel::csm::Element>();
    // The expected count follows what the point filter hands out: the type with a centre point
    // counts only its in-plane points, other types all of their integration points.
    const std::size_t n = elem->type_name() == in_plane_point_type ? in_plane_points : elem->num_int_points();
    for (std::size_t p = 0; p < n; ++p)
      want.push_back(e.layer < 0 ? 0.0
                                 : encoded_value(elem->obj_index(), static_cast<std::size_t>(e.layer),
                                                 e.station, p, component));
  }
  return want;
}

std::vector<double> points_of(ModelGraph& g, const PostProcRecords& records, const std::string& spot,
                              long entity) {
  // The entity is a signed number so that -1 can mean none; it is converted only after that check.
  Field<double> f("strain", "integration_point", "all", "e12", spot);
  if (entity >= 0) f.entity(static_cast<std::uint64_t>(entity));
  StrainLayer<IP2IPFilter>(&g, records, f)();
  return f.values;
}

TEST(LayerResults, CentrePointShellReportsItsFourInPlanePoints) {
  kest::fixtures::PlateOptions o;
  o.nx = 1;
  o.ny = 1;
  o.derived_plies = true;
  o.plies.assign(3, kest::fixtures::PlyLayout{});
  auto plate = kest::fixtures::make_plate(o);
  const auto qm6 = kest::fixtures::add_centre_point_shell(plate, 77);
  Solution solution;
  kest::fixtures::fill_solution(solution, plate.graph, 3);
  // The test makes sense only if this shell really has five points per station in its records.
  ASSERT_EQ(plate.graph[qm6].get_raw<tamrel::csm::Element>()->num_int_points(), 5u);

  const auto shell = plate.elements[0];
  const auto ply2 = static_cast<long>(plate.analysis_plies[2]);
  // Stations of the five-point shell are five values long, so the top station begins at value 10
  // and not at 8. Cutting the stations by four would already read wrong points here.
  expect_values(points_of(plate.graph, solution.postproc_vec, "top", ply2),
                expected_points(plate.graph, {{shell, 2, 2}, {qm6, 2, 2}}, 3));
  // Missing values come four per element as well, so both shells take up the same room whether or
  // not they have a result.
  expect_values(points_of(plate.graph, solution.postproc_vec, "mid", -1),
                expected_points(plate.graph, {{shell, -1, 0}, {qm6, -1, 0}}, 3));
  expect_values(points_of(plate.graph, solution.postproc_vec, "bot", -1),
                expected_points(plate.graph, {{shell, 0, 0}, {qm6, 0, 0}}, 3));

  // The centre point counts for the centroid, not for the points: the
  // failure maxima of its layer give four values per element.
  for (auto& r : solution.postproc_vec) {
    const std::size_t points = r.strains[0].size() / 3;
    // Only layer 1 gets entries. A query that chose another layer would find an empty list and
    // return zeros.
    r.max_failure_criteria_in_layers.assign(3, {});
    for (std::size_t p = 0; p < points; ++p)
      r.max_failure_criteria_in_layers[1].emplace_back(0.1 * static_cast<double>(p + 1),
                                                       PostprocTypes::MAX_STRESS_S1);
  }
  Field<double> irf("failure_criteria", "integration_point", "all", "irf", "top");
  irf.entity(plate.analysis_plies[1]);
  GetLayerResults<ModelGraph, PostProcRecords, double, InPlaneIP2IPFilter, InLayers,
                  GetFirstOfPair<double>>(&plate.graph, solution.postproc_vec, irf)();
  // The five-point shell also holds 0.5 for its centre point, the largest of its values, which
  // must not appear.
  expect_values(irf.values, {0.1, 0.2, 0.3, 0.4, 0.1, 0.2, 0.3, 0.4});
}

TEST(LayerResults, EntityPicksThePlyAcrossShellsSolidsAndSolverElements) {
  auto stack = kest::fixtures::make_solid_stack();
  Solution solution;
  kest::fixtures::fill_solution(solution, stack.graph, 3);
  const auto& g = stack.graph;
  const auto& s = stack.solids;  // per shell: lower (first ply), upper (second ply)
  const auto& prisms = stack.solver_elements;
  const auto ie = stack.interface_element;
  const auto [p0, p1] = std::pair(static_cast<long>(stack.plies[0]), static_cast<long>(stack.plies[1]));
  struct Case {
    std::string name, spot;
    long entity;
    std::vector<Expected> want;
  };
  // Each solid carries one ply, so the ply of the other half of the stack is missing there, and
  // its own ply is layer 0 even if it is layer 1 in the shell. The interface element has no plies
  // and reads its layer by the spot whatever the entity is, which is why it still reports in the
  // last three cases.
  const Case cases[] = {
      {"second ply, top", "top", p1,
       {{stack.shells[0], 1, 2}, {stack.shells[1], 1, 2}, {s[0], -1, 0}, {s[1], 0, 2}, {s[2], -1, 0},
        {s[3], 0, 2}, {stack.polyhedron, -1, 0}, {prisms[0], -1, 0}, {prisms[1], -1, 0}, {ie, 0, 0}}},
      // The prisms stand in for the polyhedron's one ply: layer and station
      // 0 of their own records. The interface element stacks no ply and
      // has no parent: the spot alone decides, and "mid" names no layer.
      {"first ply, mid", "mid", p0,
       {{stack.shells[0], 0, 1}, {stack.shells[1], 0, 1}, {s[0], 0, 1}, {s[1], -1, 0}, {s[2], 0, 1},
        {s[3], -1, 0}, {stack.polyhedron, 0, 1}, {prisms[0], 0, 0}, {prisms[1], 0, 0}, {ie, -1, 0}}},
      // Vertices that are no analysis ply stack nowhere.
      {"material", "top", static_cast<long>(stack.material),
       {{stack.shells[0], -1, 0}, {stack.shells[1], -1, 0}, {s[0], -1, 0}, {s[1], -1, 0}, {s[2], -1, 0},
        {s[3], -1, 0}, {stack.polyhedron, -1, 0}, {prisms[0], -1, 0}, {prisms[1], -1, 0}, {ie, 0, 0}}},
      {"shell", "bot", static_cast<long>(stack.shells[1]),
       {{stack.shells[0], -1, 0}, {stack.shells[1], -1, 0}, {s[0], -1, 0}, {s[1], -1, 0}, {s[2], -1, 0},
        {s[3], -1, 0}, {stack.polyhedron, -1, 0}, {prisms[0], -1, 0}, {prisms[1], -1, 0}, {ie, 0, 0}}},
      {"past the graph", "bot", static_cast<long>(num_vertices(g) + 5),
       {{stack.shells[0], -1, 0}, {stack.shells[1], -1, 0}, {s[0], -1, 0}, {s[1], -1, 0}, {s[2], -1, 0},
        {s[3], -1, 0}, {stack.polyhedron, -1, 0}, {prisms[0], -1, 0}, {prisms[1], -1, 0}, {ie, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so a copy is sorted. The table lists the elements by kind, while the
    // getter visits them by vertex number.
    auto want = c.want;
    // Vertex order is the walk's order.
    std::sort(want.begin(), want.end(), [](const Expected& a, const Expected& b) { return a.vertex < b.vertex; });
    expect_values(points_of(stack.graph, solution.postproc_vec, c.spot, c.entity), expected_points(g, want, 3));
  }

  // The same request through the query on the solution's containers.
  tamrel::csm::ElementTemperatures temperatures;
  tamrel::csm::ProgressiveDamage pdmg;
  tamrel::csm::PostprocQuery<ModelGraph, tamrel::csm::NodalSolution, PostProcRecords,
                             tamrel::csm::ElementTemperatures, tamrel::csm::ProgressiveDamage>
      query(&stack.graph, &solution.nodal_solution_vec, &solution.postproc_vec, &temperatures, &pdmg);
  Field<double> f("strain", "integration_point", "all", "e12", "top");
  f.entity(stack.plies[1]);
  EXPECT_EQ(query.query(f), 1);
  // Compared exactly and not within a tolerance, since both sides run the same calculation on the
  // same records.
  EXPECT_EQ(f.values, points_of(stack.graph, solution.postproc_vec, "top", p1));
  Field<double> z("deformation", "nodal", "all", "z", "bot");
  query.query(z);
  ASSERT_EQ(z.values.size(), solution.nodal_solution_vec.size());
  // The nodal rows are encoded with the row number in place of the object index; "z" is component
  // 2.
  for (std::size_t i = 0; i < z.values.size(); ++i) EXPECT_DOUBLE_EQ(z.values[i], encoded_value(i, 0, 0, 0, 2));
}

}  // namespace
