// Result filters over one element's values.

#include <gtest/gtest.h>

#include <boost/tuple/tuple.hpp>
#include <boost/tuple/tuple_comparison.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

namespace {

using orvo::linalg::Vector3;
using orvo::linalg::Vector6;
using orvo::linalg::Vector8;
using tamrel::csm::Element;
using tamrel::csm::entity_base;
using M = tamrel::csm::PostprocTypes;
using Pair = std::pair<double, M::entity_enum>;
using Tuple = boost::tuple<double, M::entity_enum, std::uint64_t>;
namespace d = tamrel::csm::detail;
using kest::test_support::thrown_text;

/// One element of `type` kept alive with its graph.
struct One {
  explicit One(entity_base::id_type type) : mesh(kest::fixtures::reference_element(type)) {
    // This reads from the mesh member, which is declared before the element and therefore already
    // built when the constructor body runs.
    element = mesh.graph[mesh.elements[0]].get<Element>();
  }
  kest::fixtures::Mesh mesh;
  boost::shared_ptr<Element> element;
};

std::vector<double> iota(std::size_t n, double first = 0.0) {
  std::vector<double> v(n);
  // Consecutive values show by themselves which positions a filter kept or averaged.
  for (std::size_t i = 0; i < n; ++i) v[i] = first + static_cast<double>(i);
  return v;
}

template <typename F>
std::string assertion_of(F&& f) {
  return thrown_text<orvo::assertion_error>(std::forward<F>(f), "no error");
}

TEST(ResultFilters, MaxFirstKeepsTheFirstStrictlyLargest) {
  const One shell(entity_base::LAYERED_SHELL4N);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<Pair> src;
    Pair expected;
  };
  // The first case has a tie at 5, and the earlier entry wins because a later one must be strictly
  // larger. In the last case NaN compares false with 3 and cannot replace it.
  for (const Case& c : {Case{{{2, M::TSAI_WU}, {5, M::TSAI_HILL}, {5, M::HOFFMAN}}, {5, M::TSAI_HILL}},
                        Case{{{7, M::HOFFMAN}}, {7, M::HOFFMAN}},
                        Case{{{-1, M::TSAI_WU}, {3, M::HOFFMAN}, {nan, M::TSAI_HILL}}, {3, M::HOFFMAN}}}) {
    std::vector<Pair> out;
    d::MaxFirstElementFilter::filter(shell.element, c.src, out);
    EXPECT_EQ(out, std::vector<Pair>{c.expected});
  }
  std::vector<Pair> out;
  // The same rule works the other way round here: a NaN in first place stays, because 3 > NaN is
  // false as well.
  d::MaxFirstElementFilter::filter(shell.element, std::vector<Pair>{{nan, M::TSAI_WU}, {3, M::HOFFMAN}},
                                   out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::isnan(out[0].first));
  EXPECT_EQ(out[0].second, M::TSAI_WU);

  std::vector<Tuple> tuples{Tuple(1, M::TSAI_WU, 1)};
  EXPECT_EQ(assertion_of([&] { d::MaxFirstElementFilter::filter(shell.element, std::vector<Tuple>{}, tuples); }),
            "Assertion 'src_.size()>0' failed. Entity size mismatch in MaxFirstElementFilter::filter()");
  // The assertion comes before the destination is touched, so the tuple put there beforehand is
  // still present.
  EXPECT_EQ(tuples.size(), 1u);
}

TEST(ResultFilters, InPlaneKeepsTheFourGaussPointsOfTheCentrePointShell) {
  const One qm6(entity_base::LAYERED_SHELL4NQM6), shell(entity_base::LAYERED_SHELL4N);
  // Value and index both equal the position, so the comparison shows which points survived and
  // that their order was kept.
  const auto entries = [](std::size_t n) {
    std::vector<Tuple> v;
    for (std::size_t i = 0; i < n; ++i) v.emplace_back(static_cast<double>(i), M::TSAI_WU, i);
    return v;
  };
  std::vector<Tuple> out;
  // This element type has five points per station with the centre point last, so dropping the last
  // entry leaves the four others.
  d::InPlaneIP2IPFilter::filter(qm6.element, entries(5), out);
  EXPECT_EQ(out, entries(4));
  d::InPlaneIP2IPFilter::filter(shell.element, entries(4), out);
  EXPECT_EQ(out, entries(4));
  std::vector<Pair> pairs{{1, M::HOFFMAN}, {2, M::HOFFMAN}, {3, M::HOFFMAN}, {4, M::HOFFMAN}, {5, M::HOFFMAN}};
  std::vector<Pair> kept;
  d::InPlaneIP2IPFilter::filter(qm6.element, pairs, kept);
  EXPECT_EQ(kept, std::vector<Pair>(pairs.begin(), pairs.begin() + 4));

  // The source must hold exactly one entry per integration point. Four entries look like the
  // wanted result but are refused for a five-point element.
  EXPECT_EQ(assertion_of([&] { d::InPlaneIP2IPFilter::filter(qm6.element, entries(4), out); }),
            "Assertion 'data_at_ip.size() == sp_elem->num_int_points()' failed. Entity size "
            "mismatch in InPlaneIP2IPFilter::filter()");
  EXPECT_EQ(out, entries(4));
}

TEST(ResultFilters, StationFiltersPerElementType) {
  const One qm6(entity_base::LAYERED_SHELL4NQM6), shell(entity_base::LAYERED_SHELL4N);
  std::vector<double> out;
  // Another type keeps its values as they are, whole stations or not.
  for (const std::size_t n : {8u, 12u, 7u}) {
    d::IP2IPFilter::filter(shell.element, iota(n), out);
    EXPECT_EQ(out, iota(n));
  }
  // Ten values are two stations of five points. The last of each station, 4 and 9, is dropped, so
  // the cut has to be made per station and not once at the end.
  d::IP2IPFilter::filter(qm6.element, iota(10), out);
  EXPECT_EQ(out, (std::vector<double>{0, 1, 2, 3, 5, 6, 7, 8}));

  // A field constant over the shell reaches every node of every station.
  std::vector<double> stations = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  // Values at the nodes are weighted sums over the points of the same station. For a constant
  // station the result must be that constant, and mixing two stations would show at once.
  d::IP2NodeFilter::filter(shell.element, stations, out);
  ASSERT_EQ(out.size(), stations.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], stations[i], 1e-14) << i;
  std::vector<Vector3> at_nodes;
  d::IP2NodeFilter::filter(qm6.element, std::vector<Vector3>(10, Vector3(1, 2, 3)), at_nodes);
  // Ten points in two stations of five give two times four nodes, so the output is shorter than
  // the source for this type.
  ASSERT_EQ(at_nodes.size(), 8u);
  for (const auto& v : at_nodes) EXPECT_LT((v - Vector3(1, 2, 3)).norm(), 1e-14);

  // An empty source is no error: zero is a whole number of stations. The destination still holds
  // twelve values from above and must end up empty.
  d::IP2CentroidFilter::filter(shell.element, std::vector<double>{}, out);
  EXPECT_TRUE(out.empty());
  d::IP2CentroidFilter::filter(shell.element, iota(8), out);
  // Each station is averaged separately: (0 + 1 + 2 + 3) / 4 = 1.5 and (4 + 5 + 6 + 7) / 4 = 5.5.
  EXPECT_EQ(out, (std::vector<double>{1.5, 5.5}));
}

TEST(ResultFilters, PrincipalValuesOfTheCentroidTensor) {
  const One shell(entity_base::LAYERED_SHELL4N);
  // The centroid of station 0 is a pure shear of 2 (the points alone are
  // not); station 1 a uniaxial 3.
  std::vector<Vector6> src(8, Vector6::Zero());
  // The four shear entries average to (1 + 3 + 2 + 2) / 4 = 2. Averaging the principal values of
  // the single points would answer a different question, so the order of averaging and solving
  // matters.
  src[0][3] = 1, src[1][3] = 3, src[2][3] = 2, src[3][3] = 2;
  for (std::size_t i = 4; i < 8; ++i) src[i][0] = 3;
  std::vector<Vector3> stresses, strains;
  d::IP2CentroidPrincipalStressFilter::filter(shell.element, src, stresses);
  d::IP2CentroidPrincipalStrainFilter::filter(shell.element, src, strains);
  ASSERT_EQ(stresses.size(), 2u);
  ASSERT_EQ(strains.size(), 2u);
  EXPECT_LT((stresses[0] - Vector3(2, 0, -2)).norm(), 1e-14);
  // The strain filter takes the shear entry as an engineering strain, so half of it enters the
  // tensor: 2 gives principal values of 1 and -1, where the stress filter gives 2 and -2.
  EXPECT_LT((strains[0] - Vector3(1, 0, -1)).norm(), 1e-14);
  EXPECT_LT((stresses[1] - Vector3(3, 0, 0)).norm(), 1e-14);
}

TEST(ResultFilters, MaxPerItemComponentWiseFlatAndGrouped) {
  const One shell(entity_base::LAYERED_SHELL4N);
  Vector8 a = Vector8::Zero(), b = Vector8::Zero(), c = Vector8::Zero();
  // The largest entries are spread over different vectors, so the expected result (4, 9, ...)
  // equals none of the inputs. A filter picking one whole vector would fail.
  a[0] = 1, a[1] = 9, b[0] = 4, b[1] = 2, c[7] = 5;
  Vector8 expected = Vector8::Zero();
  expected[0] = 4, expected[1] = 9;
  std::vector<Vector8> out;
  d::MaxElementFilterPerItem::filter(shell.element, std::vector<Vector8>{a, b}, out);
  EXPECT_EQ(out, std::vector<Vector8>{expected});
  // The nested form takes the maximum over the groups as well: slot 7 comes from the second vector
  // of the second group.
  d::MaxElementFilterPerItem::filter(shell.element, std::vector<std::vector<Vector8>>{{a}, {b, c}}, out);
  expected[7] = 5;
  EXPECT_EQ(out, std::vector<Vector8>{expected});

  // An empty group inside a filled list fails with text (1), an empty outer list further down with
  // text (2), so the message tells which level had no data.
  EXPECT_EQ(assertion_of([&] {
              d::MaxElementFilterPerItem::filter(shell.element,
                                                 std::vector<std::vector<Vector8>>{{a}, {}}, out);
            }),
            "Assertion 'src_.size() > 0' failed. MaxElementFilterPerItem (1): no data available.");
  EXPECT_EQ(assertion_of([&] {
              d::MaxElementFilterPerItem::filter(shell.element, std::vector<std::vector<Vector8>>{}, out);
            }),
            "Assertion 'src_.size() > 0' failed. MaxElementFilterPerItem (2): no data available.");
  EXPECT_EQ(out, std::vector<Vector8>{expected});
}

// Records come from solver files: a source that is not a whole number of
// stations belongs to another element and leaves the destination alone.
TEST(ResultFilters, PartialStationsAreRefusedUntouched) {
  const One shell(entity_base::LAYERED_SHELL4N), qm6(entity_base::LAYERED_SHELL4NQM6);
  const std::string text = "Assertion 'src_.size() % n == 0' failed. Entity size mismatch in ";
  // Seven is a multiple of neither four nor five points, so the same length is refused for both
  // element types.
  const std::vector<double> seven = iota(7, 1.0);
  const std::vector<double> before = {-1, -2};
  std::vector<double> out = before;
  EXPECT_EQ(assertion_of([&] { d::IP2NodeFilter::filter(shell.element, seven, out); }),
            text + "IP2NodeFilter::filter()");
  EXPECT_EQ(assertion_of([&] { d::IP2CentroidFilter::filter(shell.element, seven, out); }),
            text + "IP2CentroidFilter::filter()");
  EXPECT_EQ(assertion_of([&] { d::IP2IPFilter::filter(qm6.element, iota(7), out); }),
            text + "IP2IPFilter::filter()");
  // One check after three refusals is enough, because a filter that cleared or wrote the vector
  // before checking would have changed it for good.
  EXPECT_EQ(out, before);
  const std::vector<Vector6> tensors(7, Vector6::Ones());
  std::vector<Vector3> principal(1, Vector3::Ones());
  EXPECT_EQ(assertion_of([&] { d::IP2CentroidPrincipalStressFilter::filter(shell.element, tensors, principal); }),
            text + "IP2CentroidPrincipalStressFilter::filter()");
  EXPECT_EQ(assertion_of([&] { d::IP2CentroidPrincipalStrainFilter::filter(shell.element, tensors, principal); }),
            text + "IP2CentroidPrincipalStrainFilter::filter()");
  EXPECT_EQ(principal, std::vector<Vector3>(1, Vector3::Ones()));
}

}  // namespace
