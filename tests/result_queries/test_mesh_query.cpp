// Mesh arrays of a model: coordinates, labels, cell codes, centres and the
// node-number connectivity in list and VTK cell layouts.

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mesh_query.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tamrel/src/csm/node_numbering_getters.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "vexa/cpp/kest/vexa/mesh_query_instances.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

namespace {

namespace csm = tamrel::csm;
using csm::Element;
using csm::ModelGraph;
using csm::Node;
using E = csm::entity_base;
using kest::fixtures::add_element;
using kest::fixtures::add_node;
using kest::fixtures::Vd;
using orvo::linalg::Vector3;

using GraphNodeIndices = orvo::graph::detail::GetElementNodeIndices<ModelGraph, int, Node, Element>;
using ModelNodeIndices = csm::detail::GetElementNodeIndices<ModelGraph, int, Node, Element>;
using VTKData = csm::detail::GetVTKElementData<ModelGraph, int, Node, Element>;
using Coordinates = orvo::graph::detail::GetNodeCoordinates<ModelGraph, double, Node>;
using Centres = orvo::graph::detail::GetElementCentersCoordinates<ModelGraph, double, Node, Element>;
using NodeLabels = orvo::graph::detail::GetNodeLabels<ModelGraph, int, Node>;
using ElementLabels = orvo::graph::detail::GetElementLabels<ModelGraph, int, Element>;
using ElementTypes = orvo::graph::detail::GetElementTypes<ModelGraph, unsigned char, Element>;

// Runs one getter directly, without the query class in between, and hands back what it wrote.
// Because the field starts with two default values, a getter that appended instead of replacing
// would return an array two entries too long. EXPECT_EQ is used here rather than ASSERT_EQ, since
// the ASSERT macros can't be used in a function that returns a value.
template <typename Getter, typename T = int>
std::vector<T> run(ModelGraph& g, const std::string& set = "all") {
  orvo::graph::Field<T, std::uint64_t> field("q", "p", set, "c", "");
  field.values.assign(2, T{});  // stale values the getter must drop
  Getter getter(&g, field);
  EXPECT_EQ(getter(), 1);
  return field.values;
}

/// Sixteen nodes labelled 5, 15, 25, ... on a line; a shell on nodes
/// 7, 8, 12, 11; a 16-node and a 12-node interface element on the first
/// nodes; a polyhedron on nodes 2 ... 6 with faces of 3 and 4 positions.
struct Connectivity {
  ModelGraph g;
  // Node i of the line sits at x = i and carries the label 10 * i + 5, so n[2] has label 25. Index
  // and label never coincide, and a getter that mixes them up can't pass.
  std::vector<Vd> n;
  Vd shell, ie16, ie12, poly;

  Connectivity() {
    for (std::uint32_t i = 0; i < 16; ++i) n.push_back(add_node(g, 10 * i + 5, Vector3(i, 0, 0)));
    shell = add_element(g, E::LAYERED_SHELL4N, 1, {n[7], n[8], n[12], n[11]});
    ie16 = add_element(g, E::INTERFACE_ELEMENT16N, 2, std::vector<Vd>(n.begin(), n.begin() + 16));
    // Nodes 0 and 9 trade places here, so the first three nodes are 9, 1, 2. Expected lists keep
    // that order, which would expose a getter that sorts its nodes or counts them from zero.
    ie12 = add_element(g, E::INTERFACE_ELEMENT12N, 3, {n[9], n[1], n[2], n[3], n[4], n[5], n[6], n[7],
                                                       n[8], n[0], n[10], n[11]});
    // Label 40 leaves a gap after 3, so element labels differ from a plain running count.
    poly = add_element(g, E::LAYERED_POLYHEDRON, 40, {n[2], n[3], n[4], n[5], n[6]});
    // Face entries are positions in the element's own node list, not model indices. With nodes 2
    // to 6, {0, 1, 2} stands for nodes 2, 3, 4 and {4, 3, 1, 0} for nodes 6, 5, 3, 2.
    g[poly].get<csm::LayeredPolyhedron>()->polyhedron_faces(
        {csm::PolyhedronFace(csm::FaceOrientationEnum::BOTTOM, {0, 1, 2}),
         csm::PolyhedronFace(csm::FaceOrientationEnum::TOP, {4, 3, 1, 0})});
  }
  // Puts the element into set 3, which the tests then name "sel3". Nothing is taken out of the
  // set, so the element is alone there only in a model where this was called once.
  void only(Vd el) { g[el].selection_state(3, 1); }
};

// Checks the three connectivity getters on one element at a time. The graph getter lists the
// element's nodes, the model getter cuts interface elements to their first quarter of nodes, and
// the VTK getter puts a count in front.
TEST(MeshConnectivity, EachElementClassInBothLayouts) {
  struct Case {
    const char* name;
    // A pointer to member lets the table name an element before a model exists; it is resolved
    // against the fresh model in the loop.
    Vd Connectivity::*element;
    std::vector<int> graph_list, model_list, vtk;
  };
  const std::vector<int> first16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The polyhedron row reads as 2 faces, then 3 nodes (2, 3, 4), then 4 nodes (6, 5, 3, 2). Its
  // model and VTK lists are equal because the face stream already starts with a count, whereas the
  // shell gains a leading 4 in the VTK list only.
  const Case cases[] = {
      {"shell", &Connectivity::shell, {7, 8, 12, 11}, {7, 8, 12, 11}, {4, 7, 8, 12, 11}},
      {"16-node interface", &Connectivity::ie16, first16, {0, 1, 2, 3}, {4, 0, 1, 2, 3}},
      {"12-node interface", &Connectivity::ie12, {9, 1, 2, 3, 4, 5, 6, 7, 8, 0, 10, 11}, {9, 1, 2},
       {3, 9, 1, 2}},
      {"polyhedron", &Connectivity::poly, {2, 3, 4, 5, 6}, {2, 3, 2, 3, 4, 4, 6, 5, 3, 2},
       {2, 3, 2, 3, 4, 4, 6, 5, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case keeps set 3 down to a single element.
    Connectivity m;
    m.only(m.*c.element);
    EXPECT_EQ(run<GraphNodeIndices>(m.g, "sel3"), c.graph_list);
    EXPECT_EQ(run<ModelNodeIndices>(m.g, "sel3"), c.model_list);
    EXPECT_EQ(run<VTKData>(m.g, "sel3"), c.vtk);
  }
}

// The cells follow each other without separators, so a reader finds the next one only from the
// leading counts: 5 + 5 + 4 + 10 = 24 numbers here.
TEST(MeshConnectivity, WholeModelConcatenatesTheCellsInVertexOrder) {
  Connectivity m;
  const auto vtk = run<VTKData>(m.g);
  const std::vector<int> expected{4, 7, 8, 12, 11, 4, 0, 1, 2, 3, 3, 9, 1, 2, 2, 3, 2, 3, 4, 4, 6, 5, 3, 2};
  EXPECT_EQ(vtk, expected);
  // Through the base class the model getter still writes its own layout.
  std::vector<int> out;
  // This form of the constructor takes a plain vector instead of a field, and the result lands in
  // the caller's vector once the getter is called.
  VTKData getter(&m.g, "all", out);
  GraphNodeIndices& base = getter;
  base();
  EXPECT_EQ(out, expected);
}

// Having nothing to list counts as success: run() still expects a return value of 1, and the two
// stale values must be gone.
TEST(MeshConnectivity, EmptyGraphOrSetWritesNothing) {
  ModelGraph empty;
  EXPECT_TRUE(run<VTKData>(empty).empty());
  EXPECT_TRUE(run<GraphNodeIndices>(empty).empty());
  Connectivity m;
  EXPECT_TRUE(run<ModelNodeIndices>(m.g, "sel5").empty());
  // The extra parentheses keep the comma between the template arguments from splitting the macro
  // argument.
  EXPECT_TRUE((run<Centres, double>(m.g, "sel5").empty()));
}

TEST(MeshLabels, LabelsKeepTheirGapsWhileIndicesHaveNone) {
  Connectivity m;
  // Two nodes and one element share set 1, so each label getter also has to pick out its own kind
  // of vertex.
  m.g[m.n[2]].selection_state(1, 1);
  m.g[m.n[9]].selection_state(1, 1);
  m.g[m.poly].selection_state(1, 1);
  EXPECT_EQ(run<NodeLabels>(m.g, "sel1"), (std::vector<int>{25, 95}));
  EXPECT_EQ(run<ElementLabels>(m.g, "sel1"), (std::vector<int>{40}));
  EXPECT_EQ(run<ElementLabels>(m.g), (std::vector<int>{1, 2, 3, 40}));
  EXPECT_EQ(run<NodeLabels>(m.g).size(), 16u);
  // Labels beyond the int range wrap in the int array.
  m.g[m.n[0]].get<Node>()->label(0x80000001u);
  // 0x80000001 exceeds the largest int, and comes out as -2147483647.
  EXPECT_EQ(run<NodeLabels>(m.g).front(), static_cast<int>(0x80000001u));
}

TEST(MeshCellCodes, InterfaceElementsCarryTheCodeOfWhatTheirCellWrites) {
  Connectivity m;
  const auto codes = run<ElementTypes, unsigned char>(m.g);
  // quad, quad (16-node: four corners), triangle (12-node: three), polyhedron
  ASSERT_EQ(codes.size(), 4u);
  // 9 and 5 are VTK's codes for a quad and a triangle.
  EXPECT_EQ(codes[0], 9);
  EXPECT_EQ(codes[1], 9);
  EXPECT_EQ(codes[2], 5);
  // The polyhedron is compared with the element's own cell_type(), so the test ties the getter to
  // the element and not to a fixed number.
  EXPECT_EQ(codes[3], m.g[m.poly].get<Element>()->cell_type());
}

/// Two quads side by side: p(0,0) q(1,0) r(1,1) s(0,1) t(2,0) u(2,1).
TEST(MeshGeometry, CoordinatesAndCentresOverTheModelAndASet) {
  auto m = kest::fixtures::two_quads();
  auto& g = m.graph;
  const auto all = run<Coordinates, double>(g);
  // Six nodes with three coordinates each give 18 values; entries 12 to 14 are therefore node 4,
  // the point t at (2, 0, 0).
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(std::vector<double>(all.begin() + 12, all.begin() + 15), (std::vector<double>{2, 0, 0}));
  EXPECT_EQ((run<Centres, double>(g)), (std::vector<double>{0.5, 0.5, 0, 1.5, 0.5, 0}));

  // Node 1 is q and element 1 is the right-hand quad, whose centre is at x = (1 + 2) / 2 = 1.5.
  g[m.nodes[1]].selection_state(6, 1);
  g[m.elements[1]].selection_state(6, 1);
  EXPECT_EQ((run<Coordinates, double>(g, "sel6")), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ((run<Centres, double>(g, "sel6")), (std::vector<double>{1.5, 0.5, 0}));
}

using Query = orvo::graph::MeshQuery<ModelGraph, Node, Element>;

// Return value and array of one query, kept together so that a refused request can be checked for
// both.
template <typename T>
struct Asked {
  int result;
  std::vector<T> values;
};

// Sends a request through the query class. The single default value marks the outcome: a request
// that no getter answers returns 0 and leaves {0} in place, which the tables below expect for such
// pairs.
template <typename T>
Asked<T> ask(Query& q, const std::string& quantity, const std::string& position) {
  orvo::graph::Field<T, std::uint64_t> field(quantity, position, "all", "", "");
  field.values.assign(1, T{});  // kept unless a getter runs
  const int result = q.query(field);
  return {result, field.values};
}

TEST(MeshQuery, QuantityAndPositionPickTheGetter) {
  Connectivity m;
  m.g[m.n[3]].selection_state(0, 1);
  Query q(&m.g);
  struct IntCase {
    const char *quantity, *position;
    int result;
    std::vector<int> values;
  };
  // Several expected arrays come from running the getter directly, so those rows check the choice
  // of getter and not its contents. Names are case-sensitive, as "Labels" shows, and the value
  // type counts too: "etypes" is refused for int but answered for unsigned char further down.
  const IntCase ints[] = {
      {"labels", "nodal", 1, run<NodeLabels>(m.g)},
      {"labels", "centroid", 1, {1, 2, 3, 40}},
      {"indices", "centroid", 1, {0, 1, 2, 3}},
      {"indices", "nodal", 1, run<orvo::graph::detail::GetNodeIndices<ModelGraph, int, Node>>(m.g)},
      // the graph library lists adjacent nodes, whatever the class
      {"indices", "element_nodal", 1, run<GraphNodeIndices>(m.g)},
      {"indices", "vtk_element_data", 0, {0}},
      {"labels", "element_nodal", 0, {0}},
      {"Labels", "nodal", 0, {0}},
      {"etypes", "centroid", 0, {0}},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(std::string(c.quantity) + "@" + c.position);
    const auto got = ask<int>(q, c.quantity, c.position);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.values, c.values);
  }
  EXPECT_EQ(ask<int>(q, "indices", "nodal").values.size(), 16u);

  struct DoubleCase {
    const char *quantity, *position;
    int result;
    std::vector<double> values;
  };
  const DoubleCase doubles[] = {
      {"coordinates", "nodal", 1, run<Coordinates, double>(m.g)},
      {"coordinates", "centroid", 1, run<Centres, double>(m.g)},
      {"coordinates", "element_nodal", 0, {0}},
      {"thickness", "centroid", 0, {0}},
  };
  for (const auto& c : doubles) {
    SCOPED_TRACE(std::string(c.quantity) + "@" + c.position);
    const auto got = ask<double>(q, c.quantity, c.position);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.values, c.values);
  }

  const auto codes = ask<unsigned char>(q, "etypes", "centroid");
  EXPECT_EQ(codes.result, 1);
  EXPECT_EQ(codes.values, (run<ElementTypes, unsigned char>(m.g)));
  EXPECT_EQ(ask<unsigned char>(q, "etypes", "nodal").values, std::vector<unsigned char>{0});
  EXPECT_EQ(ask<orvo::linalg::Vector3>(q, "normals", "centroid").result, 0);
}

TEST(MeshQuery, SelectionSetNamesReachTheGetter) {
  Connectivity m;
  m.only(m.ie12);
  Query q(&m.g);
  orvo::graph::Field<int, std::uint64_t> field("labels", "centroid", "sel3", "", "");
  EXPECT_EQ(q.query(field), 1);
  EXPECT_EQ(field.values, std::vector<int>{3});
  // The same field is asked again under another set name. Here the query throws instead of
  // returning 0, so a bad set is reported differently from an unknown quantity.
  field.selection_set = "sel29";
  EXPECT_THROW(q.query(field), orvo::assertion_error);
}

TEST(ModelMeshQuery, ConnectivityNamesTakeTheModelLayoutsOthersReachTheBase) {
  Connectivity m;
  csm::mesh_query<ModelGraph> q(&m.g);
  // Queries go through a base reference, so the model's own layouts appear only if the call is
  // dispatched to the derived class.
  Query& base = q;
  struct Case {
    const char *quantity, *position;
    int result;
    std::vector<int> values;
  };
  const Case cases[] = {
      // interface elements show the difference from the graph library's list
      {"indices", "element_nodal", 1, run<ModelNodeIndices>(m.g)},
      {"indices", "vtk_element_data", 1, run<VTKData>(m.g)},
      {"indices", "centroid", 1, {0, 1, 2, 3}},
      {"labels", "centroid", 1, {1, 2, 3, 40}},
      {"indices", "bad", 0, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.quantity) + "@" + c.position);
    const auto got = ask<int>(base, c.quantity, c.position);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.values, c.values);
  }
  // Guards the table above: if both getters gave the same list, the "element_nodal" row couldn't
  // tell which of them had run.
  EXPECT_NE(run<ModelNodeIndices>(m.g), run<GraphNodeIndices>(m.g));
  EXPECT_EQ(ask<double>(base, "coordinates", "centroid").values, (run<Centres, double>(m.g)));
  EXPECT_EQ(ask<double>(base, "coordinates", "element_nodal").result, 0);
  EXPECT_EQ(ask<unsigned char>(base, "etypes", "centroid").result, 1);
}

/// A flat quad in z = 0 with a large diagonal product and a tilted triangle:
/// normals are of unit length; solids and nodes are not walked.
TEST(ModelMeshQuery, NormalsAreUnitVectorsOfLayeredElements) {
  ModelGraph g;
  std::vector<Vd> n;
  const Vector3 x[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 1}, {1, 0, 1}};
  for (std::uint32_t i = 0; i < 6; ++i) n.push_back(add_node(g, i + 1, x[i]));
  // The diagonals (2, 2, 0) and (-2, 2, 0) have the cross product (0, 0, 8), so the expected (0,
  // 0, 1) is reached only after scaling by the length.
  add_element(g, E::LAYERED_SHELL4N, 1, {n[0], n[1], n[2], n[3]});
  add_element(g, E::TETRA4N, 2, {n[0], n[1], n[3], n[4]});
  add_element(g, E::LAYERED_SHELL3N, 3, {n[0], n[1], n[4]});
  csm::mesh_query<ModelGraph> q(&g);
  const auto got = ask<Vector3>(q, "normals", "centroid");
  EXPECT_EQ(got.result, 1);
  // Three elements but two normals: the tetrahedron leaves no placeholder, so entry 1 belongs to
  // the third element. Its edges (2, 0, 0) and (0, 0, 1) give (0, -2, 0), scaled to (0, -1, 0).
  ASSERT_EQ(got.values.size(), 2u);
  EXPECT_LT((got.values[0] - Vector3(0, 0, 1)).norm(), 1e-12);
  EXPECT_LT((got.values[1] - Vector3(0, -1, 0)).norm(), 1e-12);

  EXPECT_EQ(ask<Vector3>(q, "normals", "nodal").result, 0);
  EXPECT_EQ(ask<Vector3>(q, "normals", "nodal").values.size(), 1u);  // untouched
  orvo::graph::Field<Vector3, std::uint64_t> check("normals", "centroid", "all", "", "");
  // With this flag set, the query reports that the pair is supported but writes no values.
  check.getter_flag = true;
  EXPECT_EQ(q.query(check), 1);
  EXPECT_TRUE(check.values.empty());
}

/// The arrays a view builds its grid from: the quadratic interface
/// elements draw as the cell their code names, over their first n/4 nodes.
TEST(ModelMeshQuery, InterfaceElementsLoadIntoAnUnstructuredGrid) {
  struct Case {
    E::id_type type;
    int cell_type;
    vtkIdType points;
  };
  const Case cases[] = {{E::INTERFACE_ELEMENT16N, VTK_QUAD, 4}, {E::INTERFACE_ELEMENT12N, VTK_TRIANGLE, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell_type);
    auto m = kest::fixtures::reference_element(c.type);
    csm::mesh_query<ModelGraph> q(&m.graph);
    const auto coordinates = ask<double>(q, "coordinates", "nodal").values;
    const auto codes = ask<unsigned char>(q, "etypes", "centroid").values;
    const auto cells = ask<int>(q, "indices", "vtk_element_data").values;

    vtkNew<vtkPoints> points;
    // Points are numbered in the order of insertion, so the coordinates must come in the same node
    // order that the connectivity indices refer to. The test on i + 2 skips an incomplete triple
    // at the end.
    for (std::size_t i = 0; i + 2 < coordinates.size(); i += 3)
      points->InsertNextPoint(coordinates[i], coordinates[i + 1], coordinates[i + 2]);
    vtkNew<vtkIdTypeArray> legacy;
    for (const int k : cells) legacy->InsertNextValue(k);
    vtkNew<vtkCellArray> cell_array;
    // The legacy format is a count followed by that many point ids, such as 4, 0, 1, 2, 3, which
    // is the layout the "vtk_element_data" array already has.
    cell_array->ImportLegacyFormat(legacy);
    vtkNew<vtkUnsignedCharArray> types;
    for (const unsigned char code : codes) types->InsertNextValue(code);
    vtkNew<vtkUnstructuredGrid> grid;
    grid->SetPoints(points);
    // VTK pairs types and cells by position, so both arrays need one entry for each element, in
    // the same order.
    grid->SetCells(types, cell_array);

    // An ASSERT, because the lines below fetch cell 0 and make no sense without it.
    ASSERT_EQ(grid->GetNumberOfCells(), 1);
    EXPECT_EQ(grid->GetCellType(0), c.cell_type);
    EXPECT_EQ(grid->GetCell(0)->GetNumberOfPoints(), c.points);
    // The cell spans the element's first face of corners.
    double bounds[6];
    grid->GetCell(0)->GetBounds(bounds);
    const auto x = kest::fixtures::reference_coordinates(c.type);
    // VTK stores bounds as a minimum and maximum for each axis in turn, hence 2 * axis and 2 *
    // axis + 1. The expected range is taken over the first c.points reference nodes only, so a
    // cell drawn over other nodes would show up where their extent differs.
    for (int axis = 0; axis < 3; ++axis) {
      double lo = x[0][axis], hi = x[0][axis];
      for (vtkIdType i = 1; i < c.points; ++i) {
        lo = std::min(lo, x[static_cast<std::size_t>(i)][axis]);
        hi = std::max(hi, x[static_cast<std::size_t>(i)][axis]);
      }
      EXPECT_DOUBLE_EQ(bounds[2 * axis], lo);
      EXPECT_DOUBLE_EQ(bounds[2 * axis + 1], hi);
    }
  }
}

}  // namespace
