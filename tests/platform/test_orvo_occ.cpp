#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "orvo_occ/cad_document.hpp"

namespace {

using orvo::straight3D;
using orvo_occ::CadDocument;
using orvo_occ::Point;
using orvo_occ::Triangle;

std::vector<Triangle> box(const Point& lo, const Point& hi) {
  const auto corner = [&](int i) {
    return Point(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
  };
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<Triangle> out;
  for (const auto& q : quads) {
    out.push_back({corner(q[0]), corner(q[1]), corner(q[2])});
    out.push_back({corner(q[0]), corner(q[2]), corner(q[3])});
  }
  return out;
}

/// A unit cube solid (1) → shell (1) → face (1); a free square face (2) at
/// z = 3 with wire 1 → edges 1, 2 → vertices 1, 2, 3; compounds "0:1:1"
/// over the solid and "0:1:2" over the edges.
CadDocument cube_document() {
  CadDocument doc;
  doc.add_vertex(1, Point(0, 0, 3));
  doc.add_vertex(2, Point(1, 0, 3));
  doc.add_vertex(3, Point(1, 1, 3));
  doc.add_shape(orvo_occ::EDGE, 1, {1, 2});
  doc.add_shape(orvo_occ::EDGE, 2, {2, 3});
  doc.add_shape(orvo_occ::WIRE, 1, {1, 2});
  doc.add_face(1, {}, box(Point(0, 0, 0), Point(1, 1, 1)), "", "Cube");
  const Point a(0, 0, 3), b(1, 0, 3), c(1, 1, 3), d(0, 1, 3);
  doc.add_face(2, {1}, {{a, b, c}, {a, c, d}}, "", "Lid", true);
  doc.add_shape(orvo_occ::SHELL, 1, {1});
  doc.add_shape(orvo_occ::SOLID, 1, {1}, "", "Block", true);
  doc.add_compound("0:1:1", "Body", {{orvo_occ::SOLID, 1}});
  doc.add_compound("0:1:2", "Lines", {{orvo_occ::EDGE, 1}, {orvo_occ::EDGE, 2}});
  return doc;
}

TEST(CadDocumentProperties, MeasuresEachKind) {
  const CadDocument doc = cube_document();
  struct Row {
    const char* name;
    int type, index;
    std::string label;
    double size;
    Point cog, lo, hi;
    int dimension;
  };
  const std::vector<Row> rows = {
      {"solid: enclosed volume", 2, 1, "", 1.0, {0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}, 3},
      {"shell: area", 3, 1, "", 6.0, {0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}, 2},
      {"face: area", 4, 2, "", 1.0, {0.5, 0.5, 3}, {0, 0, 3}, {1, 1, 3}, 2},
      {"wire: length", 5, 1, "", 2.0, {0.75, 0.25, 3}, {0, 0, 3}, {1, 1, 3}, 1},
      {"edge: length", 6, 2, "", 1.0, {1, 0.5, 3}, {1, 0, 3}, {1, 1, 3}, 1},
      {"vertex: a point", 7, 3, "", 0.0, {1, 1, 3}, {1, 1, 3}, {1, 1, 3}, 0},
      {"compound by label", 0, 99, "0:1:2", 2.0, {0.75, 0.25, 3}, {0, 0, 3}, {1, 1, 3}, 1},
      {"compound by position", 0, 1, "", 1.0, {0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}, 3},
      {"whole document: its solids", 8, 0, "", 1.0, {0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto g = doc.properties(r.type, r.index, r.label);
    EXPECT_NEAR(g.size, r.size, 1e-12);
    EXPECT_EQ(g.dimension, r.dimension);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(g.cog[k], r.cog[k], 1e-12);
      EXPECT_NEAR(g.bbmin[k], r.lo[k], 1e-12);
      EXPECT_NEAR(g.bbmax[k], r.hi[k], 1e-12);
    }
  }
  EXPECT_THROW(doc.properties(4, 9, ""), orvo_occ::document_error);
  EXPECT_THROW(doc.properties(0, 3, ""), orvo_occ::document_error);
}

TEST(CadDocumentProperties, VolumeDoesNotDependOnTheOrientationOfTheTriangles) {
  CadDocument doc;
  auto inward = box(Point(0, 0, 0), Point(2, 1, 1));
  for (auto& tri : inward) std::swap(tri[1], tri[2]);
  doc.add_face(1, {}, inward);
  doc.add_shape(orvo_occ::SHELL, 1, {1});
  doc.add_shape(orvo_occ::SOLID, 1, {1});
  const auto g = doc.properties(2, 1, "");
  EXPECT_NEAR(g.size, 2.0, 1e-12);
  EXPECT_NEAR(g.cog[0], 1.0, 1e-12);
}

TEST(CadDocumentQueries, ThicknessAndCrossingsAlongLines) {
  CadDocument doc = cube_document();
  const std::vector<straight3D> lines = {
      straight3D(Point(0.25, 0.6, -5), Point(0, 0, 2)),     // through the cube and the lid
      straight3D(Point(0.3, 0.3, -5), Point(0, 0, 1)),      // on the diagonal both faces share
      straight3D(Point(5, 5, 0), Point(0, 0, 1)),           // beside everything
      straight3D(Point(0.5, 0.5, 0.5), Point(0, 0, 0)),     // no direction
      straight3D(Point(0.5, 0.5, 10), Point(0, 0, -1)),     // downwards: ascending along the line
  };
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    if (indexed) doc.index();
    EXPECT_EQ(doc.indexed(), indexed);
    const auto hits = doc.intersect(lines, 1e-9);
    ASSERT_EQ(hits.size(), lines.size());
    ASSERT_EQ(hits[0].size(), 3u);
    EXPECT_NEAR(hits[0][0][2], 0.0, 1e-12);
    EXPECT_NEAR(hits[0][1][2], 1.0, 1e-12);
    EXPECT_NEAR(hits[0][2][2], 3.0, 1e-12);
    EXPECT_EQ(hits[1].size(), 3u) << "a crossing on an edge of two triangles counts once";
    EXPECT_TRUE(hits[2].empty());
    EXPECT_TRUE(hits[3].empty());
    ASSERT_EQ(hits[4].size(), 3u);
    EXPECT_NEAR(hits[4][0][2], 3.0, 1e-12);
    EXPECT_NEAR(hits[4][2][2], 0.0, 1e-12);
    const auto thickness = doc.thickness_sampling(lines, 1e-9);
    EXPECT_NEAR(thickness[0], 3.0, 1e-12);
    EXPECT_EQ(thickness[2], 0.0);
    EXPECT_EQ(thickness[3], 0.0);
  }
  // One face alone is crossed once: no thickness.
  CadDocument lid;
  const Point a(0, 0, 0), b(1, 0, 0), c(1, 1, 0);
  lid.add_face(1, {}, {{a, b, c}});
  EXPECT_EQ(lid.thickness_sampling({straight3D(Point(0.9, 0.1, -1), Point(0, 0, 1))}, 0.0),
            std::vector<double>{0.0});
}

TEST(CadDocumentQueries, TreeAnswersAsEveryTriangle) {
  // A wavy surface over a grid and a box, crossed by random lines.
  std::vector<Triangle> tris = box(Point(-1, -1, -1), Point(2, 2, 1));
  const int n = 30;
  const auto z = [](double x, double y) { return 0.3 * std::sin(6 * x) * std::cos(5 * y); };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x0 = double(i) / n, x1 = double(i + 1) / n, y0 = double(j) / n, y1 = double(j + 1) / n;
      const Point p00(x0, y0, z(x0, y0)), p10(x1, y0, z(x1, y0)), p11(x1, y1, z(x1, y1)), p01(x0, y1, z(x0, y1));
      tris.push_back({p00, p10, p11});
      tris.push_back({p00, p11, p01});
    }
  orvo_occ::TriangleIndex tree(tris);
  tree.index();
  ASSERT_TRUE(tree.indexed());
  const orvo_occ::TriangleIndex plain(tris);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.5, 2.5), v(-1.0, 1.0);
  std::vector<straight3D> lines;
  for (int k = 0; k < 1000; ++k) lines.emplace_back(Point(u(rng), u(rng), u(rng)), Point(v(rng), v(rng), v(rng)));
  // Axis-parallel lines test the slab code's infinite inverses.
  lines.emplace_back(Point(0.5, 0.5, -3), Point(0, 0, 1));
  lines.emplace_back(Point(0.5, -3, 0.1), Point(0, 1, 0));
  EXPECT_EQ(tree.intersect(lines, 1e-9), plain.intersect(lines, 1e-9));
  EXPECT_EQ(tree.thickness_sampling(lines, 1e-9), plain.thickness_sampling(lines, 1e-9));
}

TEST(TriangleIndexNearest, TreeAnswersAsEveryTriangle) {
  // The wavy surface and box again; random points around and inside them.
  std::vector<Triangle> tris = box(Point(-1, -1, -1), Point(2, 2, 1));
  const int n = 30;
  const auto z = [](double x, double y) { return 0.3 * std::sin(6 * x) * std::cos(5 * y); };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x0 = double(i) / n, x1 = double(i + 1) / n, y0 = double(j) / n, y1 = double(j + 1) / n;
      const Point p00(x0, y0, z(x0, y0)), p10(x1, y0, z(x1, y0)), p11(x1, y1, z(x1, y1)), p01(x0, y1, z(x0, y1));
      tris.push_back({p00, p10, p11});
      tris.push_back({p00, p11, p01});
    }
  orvo_occ::TriangleIndex tree(tris);
  tree.index();
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-3.0, 4.0);
  std::vector<Point> points;
  for (int k = 0; k < 2000; ++k) points.emplace_back(u(rng), u(rng), u(rng));
  const auto found = tree.nearest(points);
  ASSERT_EQ(found.size(), points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    const auto brute = orvo_occ::nearest_brute_force(tris, points[k]);
    ASSERT_TRUE(found[k].found);
    // Equal distances may come from another triangle only when both tie
    // exactly; the tie rule (lower index) makes the answers identical.
    EXPECT_EQ(found[k].point, brute.point) << k;
    EXPECT_EQ(found[k].normal, brute.normal) << k;
  }
}

TEST(TriangleIndexNearest, PointNormalAndEmptyGeometry) {
  // The square [0, 1]^2 in z = 0, counter-clockwise seen from +z, and a
  // degenerate triangle that must not answer.
  const std::vector<Triangle> tris = {{Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0)},
                                      {Point(0, 0, 0), Point(1, 1, 0), Point(0, 1, 0)},
                                      {Point(5, 5, 5), Point(5, 5, 5), Point(6, 6, 6)}};
  struct Case {
    Point query, point;
  };
  const std::vector<Case> cases = {
      {Point(0.25, 0.5, 2.0), Point(0.25, 0.5, 0.0)},   // above the face
      {Point(0.5, -1.0, -1.0), Point(0.5, 0.0, 0.0)},   // beside an edge
      {Point(2.0, 3.0, 0.5), Point(1.0, 1.0, 0.0)},     // off a corner
      {Point(5.0, 5.0, 5.0), Point(1.0, 1.0, 0.0)},     // on the degenerate triangle
  };
  orvo_occ::TriangleIndex tree(tris);
  tree.index();
  const orvo_occ::TriangleIndex plain(tris);
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed);
    const orvo_occ::TriangleIndex& use = indexed ? tree : plain;
    std::vector<Point> queries;
    for (const auto& c : cases) queries.push_back(c.query);
    const auto found = use.nearest(queries);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      ASSERT_TRUE(found[k].found);
      EXPECT_NEAR((found[k].point - cases[k].point).norm(), 0.0, 1e-12) << k;
      EXPECT_NEAR((found[k].normal - Point(0, 0, 1)).norm(), 0.0, 1e-12) << k;
    }
  }
  EXPECT_FALSE(orvo_occ::TriangleIndex().nearest({Point(0, 0, 0)}).at(0).found);
  CadDocument empty;
  EXPECT_FALSE(empty.nearest({Point(0, 0, 0)}).at(0).found);
  CadDocument doc;
  doc.add_face(1, {}, tris);
  EXPECT_NEAR((doc.nearest({Point(0.25, 0.5, 2.0)}).at(0).point - Point(0.25, 0.5, 0.0)).norm(), 0.0, 1e-12);
  doc.index();
  EXPECT_NEAR((doc.nearest({Point(0.25, 0.5, -2.0)}).at(0).point - Point(0.25, 0.5, 0.0)).norm(), 0.0, 1e-12);
}

TEST(CadDocumentTopology, ShapeMapsLabelsAndScaling) {
  CadDocument doc = cube_document();
  orvo_occ::CompoundMap compounds;
  orvo_occ::ShapeMap solids, shells, faces, wires, edges;
  doc.get_subshapes(compounds, solids, shells, faces, wires, edges);
  EXPECT_EQ(compounds.size(), 2u);
  EXPECT_EQ(compounds.at({"0:1:1", "Body"}), (std::set<orvo_occ::TypeIndex>{{2, 1}}));
  EXPECT_EQ(solids.at(1), (std::pair<bool, std::set<int>>{true, {1}}));
  EXPECT_EQ(faces.at(2), (std::pair<bool, std::set<int>>{true, {1}}));
  EXPECT_EQ(edges.at(2).second, (std::set<int>{2, 3}));
  EXPECT_EQ(doc.get_label_of_shape(4, 1), (orvo_occ::LabelName{"", "Cube"}));
  EXPECT_EQ(doc.get_label_of_shape(4, 7), (orvo_occ::LabelName{}));
  EXPECT_EQ(doc.faces_below(2, 1), std::vector<int>{1});
  EXPECT_TRUE(doc.faces_below(5, 1).empty());
  doc.scale(2.0);
  EXPECT_NEAR(doc.properties(2, 1, "").size, 8.0, 1e-12);
  EXPECT_NEAR(doc.properties(7, 3, "").cog[2], 6.0, 1e-12);
}

TEST(OccCadInterface, RecordsTheChoiceAndAnswersOverItsTriangles) {
  orvo_occ::OCCCADInterface interface;
  interface.receive(false, {{"0:1:1", "Body"}}, {{4, {2}}}, box(Point(0, 0, 0), Point(1, 1, 1)));
  interface.index();
  EXPECT_FALSE(interface.whole());
  EXPECT_EQ(interface.names().size(), 1u);
  EXPECT_EQ(interface.indices().at(4), std::vector<int>{2});
  EXPECT_EQ(interface.triangle_index().thickness_sampling({straight3D(Point(0.5, 0.5, 5), Point(0, 0, 1))}, 0.0),
            std::vector<double>{1.0});
}

const char* const good = R"({
  "vertices": [{"index": 1, "point": [0, 0, 0]}, {"index": 2, "point": [1, 0, 0], "name": "P2"}],
  "edges": [{"index": 1, "vertices": [1, 2], "free": true}],
  "faces": [{"index": 1, "wires": [], "label": "0:1:4", "triangles": [[[0,0,0],[1,0,0],[1,1,0]]]}],
  "compounds": [{"label": "0:1:1", "name": "C", "shapes": [[4, 1], [6, 1]]}]
})";

TEST(CadDocumentReader, ReadsTheDocumentAndKeepsItsText) {
  const CadDocument doc = CadDocument::read_json(good);
  EXPECT_EQ(doc.raw(), good);
  EXPECT_EQ(doc.get_label_of_shape(7, 2), (orvo_occ::LabelName{"", "P2"}));
  EXPECT_EQ(doc.get_label_of_shape(4, 1), (orvo_occ::LabelName{"0:1:4", ""}));
  EXPECT_TRUE(doc.shapes(6).at(1).free);
  EXPECT_NEAR(doc.properties(4, 1, "").size, 0.5, 1e-12);
  EXPECT_EQ(doc.compounds().size(), 1u);
}

TEST(CadDocumentReader, RefusesBadInputNamingTheMember) {
  struct Row {
    const char* name;
    std::string json, error;
  };
  const std::vector<Row> rows = {
      {"not JSON", "{\"faces\": [", "not JSON"},
      {"root not an object", "[1, 2]", "document: expected a JSON object"},
      {"member not an array", R"({"faces": {}})", "faces: expected an array"},
      {"missing index", R"({"vertices": [{"point": [0,0,0]}]})", "vertices[0]: missing member \"index\""},
      {"mistyped index", R"({"vertices": [{"index": "1", "point": [0,0,0]}]})", "vertices[0].index: expected an integer"},
      {"mistyped name", R"({"vertices": [{"index": 1, "name": 3, "point": [0,0,0]}]})",
       "vertices[0].name: expected a string"},
      {"mistyped free", R"({"vertices": [{"index": 1, "free": 1, "point": [0,0,0]}]})",
       "vertices[0].free: expected true or false"},
      {"missing children", R"({"edges": [{"index": 1}]})", "edges[0]: missing member \"vertices\""},
      {"index used twice",
       R"({"vertices": [{"index": 1, "point": [0,0,0]}, {"index": 1, "point": [1,0,0]}]})",
       "vertices[1].index: index 1 used twice"},
      {"child naming no shape", R"({"edges": [{"index": 4, "vertices": [9]}]})",
       "edges index 4.vertices: no vertices entry with index 9"},
      {"compound shape type outside 2 to 7",
       R"({"compounds": [{"label": "", "name": "C", "shapes": [[8, 1]]}]})",
       "compounds[0].shapes[0][0]: shape type 8 is not within 2 to 7"},
      {"compound shape naming no shape",
       R"({"compounds": [{"label": "", "name": "C", "shapes": [[4, 1]]}]})",
       "compounds[0].shapes[0][1]: no faces entry with index 1"},
      {"two compounds with one label and name",
       R"({"compounds": [{"label": "a", "name": "C", "shapes": []}, {"label": "a", "name": "C", "shapes": []}]})",
       "compounds[1]: a second compound with label \"a\" and name \"C\""},
      {"infinite coordinate", R"({"vertices": [{"index": 1, "point": [0, Infinity, 0]}]})",
       "vertices[0].point[1]: coordinate is not finite"},
      {"NaN coordinate", R"({"faces": [{"index": 1, "wires": [], "triangles": [[[0,0,0],[1,0,0],[1,NaN,0]]]}]})",
       "faces[0].triangles[0][2][1]: coordinate is not finite"},
      {"point of two coordinates", R"({"vertices": [{"index": 1, "point": [0, 0]}]})",
       "vertices[0].point: expected three coordinates"},
      {"triangle of two points", R"({"faces": [{"index": 1, "wires": [], "triangles": [[[0,0,0],[1,0,0]]]}]})",
       "faces[0].triangles[0]: a triangle needs three points"},
      {"missing triangles", R"({"faces": [{"index": 1, "wires": []}]})", "faces[0]: missing member \"triangles\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    try {
      CadDocument::read_json(r.json);
      ADD_FAILURE() << "accepted";
    } catch (const orvo_occ::document_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, r.error.size()), r.error);
    }
  }
  EXPECT_THROW(CadDocument::read_file("/nonexistent/cad.json"), orvo_occ::document_error);
}

}  // namespace
