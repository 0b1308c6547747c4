// The element operations that move one station's values to the nodes and
// the centroid, the centroid temperatures of a layer and principal values.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_shape.hpp"
#include "tamrel/csm/elements.hpp"
#include "tests/fixtures/mesh_builders.hpp"

namespace {

using orvo::linalg::Vector3;
using orvo::linalg::Vector6;
using tamrel::csm::Element;
using tamrel::csm::entity_base;
namespace shape = tamrel::csm::shape;
using E = entity_base;

using Field = std::function<double(const Vector3&)>;

// Fields the corner shapes carry exactly: linear on simplices, multilinear
// on tensor shapes.
const Field tri = [](const Vector3& x) { return 1.0 + 2.0 * x[0] + 3.0 * x[1]; };
// The product term makes the field bilinear, so a plain linear fit through the points would miss
// the corners. It vanishes at the origin, where the field is 1.0.
const Field quad = [](const Vector3& x) {
  return 1.0 + 2.0 * x[0] + 3.0 * x[1] + 0.5 * x[0] * x[1];
};
const Field tet = [](const Vector3& x) { return 1.0 + 2.0 * x[0] + 3.0 * x[1] + 4.0 * x[2]; };
// An in-plane linear field times one linear in x[2]. At the triangle's centroid it is (1 + 2/3 +
// 1) * 2, about 5.33.
const Field wedge = [](const Vector3& x) { return tri(x) * (2.0 + x[2]); };
const Field hex = [](const Vector3& x) {
  return quad(x) + 4.0 * x[2] + 0.25 * x[1] * x[2] + 0.125 * x[0] * x[2] +
         0.1 * x[0] * x[1] * x[2];
};

// What to expect of one element kind: which field it is sampled from and what its nodes then show.
struct Kind {
  E::id_type id;
  Field field;
  /// The corners take the field's values; otherwise every node the mean.
  bool extrapolates;
  /// Bottom and top corners of a column share one in-plane value.
  bool columns;
  /// Where the station mean of the field is the field's value.
  Vector3 centroid;
};

// The four-sided shapes have their centre at the origin of the natural coordinates; the simplices
// have theirs at equal shares of the corners.
const Vector3 quad_c(0, 0, 0), tri_c(1.0 / 3, 1.0 / 3, 0), tet_c(0.25, 0.25, 0.25);

// Kinds with columns use fields without x[2], since both ends of a column must receive the same
// value. Kinds marked as not extrapolating, such as PRISM15N next to PRISM6N, expect the station
// mean at every node.
const std::vector<Kind> kinds = {
    {E::LAYERED_SHELL4N, quad, true, false, quad_c},
    {E::LAYERED_SHELL8N, quad, true, false, quad_c},
    {E::LAYERED_SHELL3N, tri, false, false, tri_c},
    {E::LAYERED_SHELL4NQM6, quad, true, false, quad_c},
    {E::LAYERED_SHELL6N, tri, true, false, tri_c},
    {E::TETRA4N, tet, false, false, tet_c},
    {E::TETRA10N, tet, true, false, tet_c},
    {E::PYRAMID5N, hex, false, false, quad_c},
    {E::PYRAMID13N, hex, false, false, quad_c},
    {E::HEXA8N, hex, true, false, quad_c},
    {E::HEXA20N, hex, true, false, quad_c},
    {E::PRISM6N, wedge, true, false, tri_c},
    {E::PRISM15N, wedge, false, false, tri_c},
    {E::LAYERED_HEXA8N, quad, true, true, quad_c},
    {E::LAYERED_HEXA20N, quad, true, true, quad_c},
    {E::LAYERED_PRISM6N, tri, true, true, tri_c},
    {E::LAYERED_PRISM15N, tri, true, true, tri_c},
    {E::INTERFACE_ELEMENT6N, tri, true, true, tri_c},
    {E::INTERFACE_ELEMENT8N, quad, true, true, quad_c},
    {E::INTERFACE_ELEMENT12N, tri, true, true, tri_c},
    {E::INTERFACE_ELEMENT16N, quad, true, true, quad_c},
};

/// Natural coordinates of node `i`; the interface elements with mid-side
/// nodes number them as the quadratic shapes do.
Vector3 natural_node(const tamrel::csm::ElementKind& k, unsigned i) {
  // The element's own shape is asked first, and only nodes past its table go to the quadratic
  // shape. Any geometry but wedge6 falls back to hex20, so a new kind of another shape with too
  // short a table needs a case here.
  const auto& own = shape::node_coordinates(k.geometry);
  if (i < own.size()) return own[i];
  const auto quadratic = k.geometry == shape::Shape::wedge6 ? shape::Shape::wedge15 : shape::Shape::hex20;
  return shape::node_coordinates(quadratic)[i];
}

/// Station 0 of `element` sampled from `field` at the element's own points.
std::vector<double> station(const Element& element, const Field& field) {
  // One value per integration point, in the order of kind().points, which is the order the
  // operations read them in.
  std::vector<double> values;
  for (unsigned p = 0; p < element.num_int_points(); ++p)
    values.push_back(field(element.kind().points[p]));
  return values;
}

// The reference points into the mesh, so the mesh has to be held in a variable for as long as the
// element is used.
Element& element_of(kest::fixtures::Mesh& mesh) {
  return *mesh.graph[mesh.elements[0]].get_raw<Element>();
}

TEST(ElementResultOperations, StationToNodesAndCentroidPerKind) {
  for (const Kind& k : kinds) {
    auto mesh = kest::fixtures::reference_element(k.id);
    const Element& element = element_of(mesh);
    SCOPED_TRACE(element.type_name());
    const std::vector<double> values = station(element, k.field);
    // Kinds that do not extrapolate are compared with this mean exactly, without tolerance.
    // Summing in another order could change the last bit and fail them.
    double mean = 0.0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(values.size());

    // The leftover 99.0 shows that the output is replaced: if values were appended, the size check
    // would fail.
    std::vector<double> nodes{99.0};
    element.extrapolate_to_nodes(std::span<const double>(values), nodes);
    ASSERT_EQ(nodes.size(), element.num_nodes());
    for (unsigned i = 0; i < element.num_nodes(); ++i) {
      SCOPED_TRACE(i);
      // Corner values are the field's; a mid-side node is the mean of its
      // edge's corners, which a field linear along every edge puts at the
      // edge's mid-point.
      if (k.extrapolates)
        EXPECT_NEAR(nodes[i], k.field(natural_node(element.kind(), i)), 1e-12);
      else
        EXPECT_EQ(nodes[i], mean);
    }
    if (k.columns) {
      // Corner a of the bottom face lies under corner a + c of the top face; with eight corners
      // node 0 pairs with node 4. The two must be equal to the last bit.
      const unsigned c = element.num_corner_nodes() / 2;
      for (unsigned a = 0; a < c; ++a) EXPECT_EQ(nodes[a], nodes[a + c]);
    }
    EXPECT_NEAR(element.interpolate_to_centroid(std::span<const double>(values)),
                k.field(k.centroid), 1e-12);
  }
}

TEST(ElementResultOperations, TensorsMoveComponentByComponent) {
  auto mesh = kest::fixtures::reference_element(E::LAYERED_SHELL4N);
  const Element& shell = element_of(mesh);
  std::vector<Vector6> values;
  std::vector<Vector3> principal;
  for (unsigned p = 0; p < 4; ++p) {
    Vector6 v = Vector6::Zero();
    v[0] = quad(shell.kind().points[p]);
    // Component 5 is tied to component 0 by a factor of -2, so components that were mixed up or
    // skipped would show at the nodes.
    v[5] = -2.0 * v[0];
    values.push_back(v);
    principal.emplace_back(v[0], 0.0, v[5]);
  }
  std::vector<Vector6> at_nodes;
  shell.extrapolate_to_nodes(std::span<const Vector6>(values), at_nodes);
  std::vector<Vector3> principal_at_nodes;
  shell.extrapolate_to_nodes(std::span<const Vector3>(principal), principal_at_nodes);
  ASSERT_EQ(at_nodes.size(), 4u);
  ASSERT_EQ(principal_at_nodes.size(), 4u);
  for (unsigned i = 0; i < 4; ++i) {
    const double expected = quad(natural_node(shell.kind(), i));
    EXPECT_NEAR(at_nodes[i][0], expected, 1e-12);
    EXPECT_NEAR(at_nodes[i][5], -2.0 * expected, 1e-12);
    EXPECT_NEAR(principal_at_nodes[i][2], -2.0 * expected, 1e-12);
  }
  EXPECT_NEAR(shell.interpolate_to_centroid(std::span<const Vector6>(values))[0], quad(quad_c),
              1e-12);
}

TEST(ElementResultOperations, AStationOfAnotherSizeIsRefused) {
  auto mesh = kest::fixtures::reference_element(E::LAYERED_SHELL4N);
  // The shell has four integration points, so five values cannot be a station of it.
  const std::vector<double> five(5, 1.0);
  std::vector<double> out{7.0};
  EXPECT_THROW(element_of(mesh).extrapolate_to_nodes(std::span<const double>(five), out),
               orvo::assertion_error);
  // The size is checked before anything is written, so the output keeps its old content.
  EXPECT_EQ(out, std::vector<double>{7.0});
}

TEST(ElementResultOperations, CentroidTemperaturesOfOneLayer) {
  struct Case {
    E::id_type id;
    std::vector<double> layer;
    std::vector<double> expected;
  };
  // Layered shells give one mean per position: 1, 2, 3 | 4, 4, 4 | 0, 0, 3 becomes 2, 4, 1.
  // Layered solids hold only bottom and top, and the middle is their average: 0, 0, 3 | 6, 6, 6
  // becomes 1, 3.5, 6. Plain solids give one mean over the corners, so TETRA10N takes four values
  // and not ten. A count that does not fit gives an empty result, as does the interface element.
  const std::vector<Case> cases = {
      {E::LAYERED_SHELL4N, {1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4}, {1, 2, 4}},
      {E::LAYERED_SHELL3N, {1, 2, 3, 4, 4, 4, 0, 0, 3}, {2, 4, 1}},
      {E::LAYERED_SHELL4N, {1, 2, 3, 4, 5}, {}},
      {E::LAYERED_SHELL4N, {}, {}},
      {E::LAYERED_HEXA8N, {1, 1, 1, 1, 3, 3, 3, 3}, {1, 2, 3}},
      {E::LAYERED_PRISM6N, {0, 0, 3, 6, 6, 6}, {1, 3.5, 6}},
      {E::LAYERED_HEXA8N, {1, 1, 1, 1}, {}},
      {E::HEXA8N, {1, 2, 3, 4, 5, 6, 7, 8}, {4.5}},
      {E::TETRA10N, {1, 2, 3, 6}, {3}},
      {E::HEXA8N, {1, 2, 3}, {}},
      {E::INTERFACE_ELEMENT8N, {1, 1, 1, 1, 1, 1, 1, 1}, {}},
  };
  for (const Case& c : cases) {
    auto mesh = kest::fixtures::reference_element(c.id);
    SCOPED_TRACE(element_of(mesh).type_name() + " with " + std::to_string(c.layer.size()));
    // The old 42.0 must be gone even where the layer is refused; unlike the extrapolation, this
    // operation clears its output and does not throw.
    std::vector<double> out{42.0};
    element_of(mesh).temperatures_to_centroid(c.layer, out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(ElementResultOperations, PrincipalValuesLargestFirst) {
  auto mesh = kest::fixtures::reference_element(E::LAYERED_SHELL4N);
  const Element& shell = element_of(mesh);
  Vector6 uniaxial = Vector6::Zero();
  uniaxial[0] = 1.0;
  Vector6 shear = Vector6::Zero();
  shear[3] = 0.4;  // a stress tau, or an engineering strain gamma
  struct Case {
    Vector3 got, expected;
  };
  // The same shear entry of 0.4 gives 0.4 and -0.4 as a stress but 0.2 and -0.2 as a strain,
  // because an engineering shear strain counts twice the tensor component.
  for (const Case& c : {Case{shell.principal_stresses(uniaxial), {1, 0, 0}},
                        Case{shell.principal_strains(uniaxial), {1, 0, 0}},
                        Case{shell.principal_stresses(shear), {0.4, 0, -0.4}},
                        Case{shell.principal_strains(shear), {0.2, 0, -0.2}}})
    EXPECT_LT((c.got - c.expected).norm(), 1e-14) << c.got.transpose();
}

}  // namespace
