// CAD documents on the kernel: exact measures of documents built, written
// and read back in each format, line and nearest-point queries against
// every face, the mapping of an assembly, and reads that must fail cleanly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "orvo_occ/cad_document.hpp"
#include "orvo_occ/document_builder.hpp"
#include "orvo_occ/reader.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvo::straight3D;
using orvo_occ::CadDocument;
using orvo_occ::DocumentBuilder;
using orvo_occ::Point;

constexpr double pi = 3.14159265358979323846;

/// The document as built, or written in `format` and read back (scaled).
CadDocument through(const CadDocument& built, const std::string& format, const fs::path& dir, double scale = 1.0) {
  // The unwritten document is returned as it is and scale is ignored, so rows with an empty format
  // must use scale 1.
  if (format.empty()) return built;
  // The extension is what carries the format to write and read. Calls with the same format reuse
  // one file name, so a later call replaces the earlier file.
  const std::string path = (dir / ("doc." + format)).string();
  DocumentBuilder::write(built, path);
  return CadDocument::read(path, scale);
}

std::string thrown(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Sums the size of each shape of one type; size is a length for edges, an area for faces and a
// volume for solids. Shape indices run from 1 to count(type), both included.
double total(const CadDocument& doc, int type) {
  double sum = 0.0;
  for (int i = 1; i <= doc.count(type); ++i) sum += doc.properties(type, i, "").size;
  return sum;
}

// Gives each test a fresh scratch directory. The order of the two fields matters: dir is
// initialised from scratch, and members are built in the order they are declared.
class OrvoOcc : public ::testing::Test {
protected:
  kest::test_support::TempDir scratch{"kest-orvo-occ"};
  const fs::path dir{scratch.path().string()};
};

TEST_F(OrvoOcc, ExactMeasuresInEveryFormat) {
  DocumentBuilder box_builder;
  box_builder.box(Point(0, 0, 0), Point(2, 3, 4), "Box");
  const CadDocument box = box_builder.build();
  DocumentBuilder cylinder_builder;
  cylinder_builder.cylinder(Point(0, 0, 0), Point(0, 0, 1), 1.0, 2.0, "Pin");
  const CadDocument cylinder = cylinder_builder.build();

  struct Row {
    std::string format;
    double scale;
  };
  // A scale s multiplies lengths by s, areas by s squared and volumes by s cubed, and the
  // tolerances grow alike. With s = 10 the box volume 24 becomes 24000, checked to 1e-6.
  for (const Row& r : {Row{"", 1.0}, Row{"step", 1.0}, Row{"brep", 1.0}, Row{"step", 10.0}, Row{"brep", 10.0}}) {
    SCOPED_TRACE(r.format + " x" + std::to_string(r.scale));
    const double s = r.scale;
    const CadDocument b = through(box, r.format, dir, s);
    // Stops here on a mismatch, because the lines below ask for solid 1.
    ASSERT_EQ(b.count(orvo_occ::SOLID), 1);
    EXPECT_EQ(b.count(orvo_occ::FACE), 6);
    EXPECT_EQ(b.count(orvo_occ::EDGE), 12);
    EXPECT_EQ(b.count(orvo_occ::VERTEX), 8);
    const auto solid = b.properties(orvo_occ::SOLID, 1, "");
    EXPECT_NEAR(solid.size, 24.0 * s * s * s, 1e-9 * s * s * s);
    EXPECT_EQ(solid.dimension, 3);
    // The box's surface is 2 * (2*3 + 2*4 + 3*4) = 52, and its edges add up to 4 * (2 + 3 + 4) =
    // 36.
    EXPECT_NEAR(b.properties(orvo_occ::SHELL, 1, "").size, 52.0 * s * s, 1e-9 * s * s);
    EXPECT_NEAR(total(b, orvo_occ::EDGE), 36.0 * s, 1e-9 * s);
    const double cog[3] = {1, 1.5, 2}, hi[3] = {2, 3, 4};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(solid.cog[k], cog[k] * s, 1e-9 * s);
      EXPECT_NEAR(solid.bbmin[k], 0.0, 1e-12 * s);
      // The tight tolerance means the bounds must be the exact extents, with no margin added
      // around the shape.
      EXPECT_NEAR(solid.bbmax[k], hi[k] * s, 1e-12 * s);
    }
    // The whole document is its solid.
    EXPECT_NEAR(b.properties(orvo_occ::SHAPE, 0, "").size, 24.0 * s * s * s, 1e-9 * s * s * s);

    const CadDocument c = through(cylinder, r.format, dir, s);
    ASSERT_EQ(c.count(orvo_occ::FACE), 3);
    std::vector<double> areas;
    for (int f = 1; f <= 3; ++f) areas.push_back(c.properties(orvo_occ::FACE, f, "").size / (s * s));
    // Sorted because the order of faces is not part of what is checked. The two end discs of area
    // pi come first, then the lateral face with 2 * pi * 1 * 2 = 4 * pi.
    std::sort(areas.begin(), areas.end());
    EXPECT_NEAR(areas[0], pi, 1e-9);
    EXPECT_NEAR(areas[1], pi, 1e-9);
    EXPECT_NEAR(areas[2], 4 * pi, 1e-9);
    const auto pin = c.properties(orvo_occ::SOLID, 1, "");
    EXPECT_NEAR(pin.size, 2 * pi * s * s * s, 1e-9 * s * s * s);
    const double lo_c[3] = {-1, -1, 0}, hi_c[3] = {1, 1, 2};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(pin.bbmin[k], lo_c[k] * s, 1e-9 * s);
      EXPECT_NEAR(pin.bbmax[k], hi_c[k] * s, 1e-9 * s);
    }
  }
  // IGES writes the box as its faces: six free faces and no solid.
  const CadDocument iges = through(box, "igs", dir);
  EXPECT_EQ(iges.count(orvo_occ::SOLID), 0);
  EXPECT_EQ(iges.count(orvo_occ::FACE), 6);
  EXPECT_NEAR(total(iges, orvo_occ::FACE), 52.0, 1e-9);
  orvo_occ::CompoundMap compounds;
  orvo_occ::ShapeMap solids, shells, faces, wires, edges;
  iges.get_subshapes(compounds, solids, shells, faces, wires, edges);
  int free_faces = 0;
  // The first part of an entry tells whether the face stands free, outside a compound. The check
  // below accepts the six faces free, gathered in the first compound, or split between the two.
  for (const auto& [index, entry] : faces) free_faces += entry.first ? 1 : 0;
  const int in_compounds = compounds.empty() ? 0 : static_cast<int>(compounds.begin()->second.size());
  EXPECT_EQ(free_faces + in_compounds, 6);
}

TEST_F(OrvoOcc, LinesOnABox) {
  DocumentBuilder builder;
  builder.box(Point(0, 0, 0), Point(2, 3, 4));
  const CadDocument box = builder.build();
  struct Row {
    const char* what;
    Point point, direction;
    std::vector<Point> expected;
  };
  // Hits shared by several faces must be reported once: a line along an edge meets three faces at
  // each corner, yet one point is expected there. The diagonal leaves at (2, 2, 2) because x has
  // the smallest extent. A zero or non-finite direction gives no points and no error.
  const std::vector<Row> rows = {
      {"along z through the middle", {1, 1.5, -10}, {0, 0, 1}, {{1, 1.5, 0}, {1, 1.5, 4}}},
      {"along the edge x = y = 0", {0, 0, -1}, {0, 0, 1}, {{0, 0, 0}, {0, 0, 4}}},
      {"grazing an edge", {2, 1.5, 4}, {1, 0, -1}, {{2, 1.5, 4}}},
      {"diagonal from the origin", {0, 0, 0}, {1, 1, 1}, {{0, 0, 0}, {2, 2, 2}}},
      {"zero direction", {1, 1, 1}, {0, 0, 0}, {}},
      {"non-finite direction", {1, 1, 1}, {std::nan(""), 0, 1}, {}},
      {"beside the box", {5, 5, 0}, {0, 0, 1}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const auto search : {orvo_occ::Search::tree, orvo_occ::Search::all_faces}) {
      const auto got = box.intersect({straight3D(r.point, r.direction)}, 1e-9, search);
      // There is one result list per line, even when the line hits nothing.
      ASSERT_EQ(got.size(), 1u);
      ASSERT_EQ(got[0].size(), r.expected.size());
      // Compares position by position, so the points must also come in order along the line.
      for (std::size_t k = 0; k < r.expected.size(); ++k) EXPECT_LT((got[0][k] - r.expected[k]).norm(), 1e-7);
    }
  }
}

TEST_F(OrvoOcc, Thickness) {
  DocumentBuilder plate_builder;
  plate_builder.box(Point(0, 0, 0), Point(100, 50, 2));
  const CadDocument plate = plate_builder.build();
  const double c30 = std::cos(pi / 6), s30 = std::sin(pi / 6);
  const auto t = plate.thickness_sampling({straight3D(Point(50, 25, -5), Point(0, 0, 1)),
                                           straight3D(Point(50, 25, 1), Point(s30, 0, c30)),
                                           straight3D(Point(150, 25, -5), Point(0, 0, 1)),
                                           straight3D(Point(50, 25, 1), Point(0, 0, 0))},
                                          1e-9);
  EXPECT_NEAR(t[0], 2.0, 1e-12);
  // The line starts inside the plate at z = 1, tilted 30 degrees from the normal. The whole
  // crossing counts, in both directions from the start: 2 / cos(30 degrees) = 2.3094.
  EXPECT_NEAR(t[1], 2.309401076758503, 1e-12);
  // A line that misses the plate and one without a direction both give 0 instead of an error, so
  // the results stay aligned with the lines.
  EXPECT_EQ(t[2], 0.0);
  EXPECT_EQ(t[3], 0.0);
  DocumentBuilder cylinder_builder;
  cylinder_builder.cylinder(Point(0, 0, 0), Point(0, 0, 1), 1.0, 10.0);
  const auto across = cylinder_builder.build().thickness_sampling({straight3D(Point(-5, 0, 3), Point(1, 0, 0))}, 1e-9);
  // The line crosses the axis at a right angle, so the thickness is the diameter, 2.
  EXPECT_NEAR(across[0], 2.0, 1e-9);
}

/// A box, a cylinder, a free slanted face and a compound of two squares.
CadDocument mixed_document() {
  DocumentBuilder b;
  b.box(Point(0, 0, 0), Point(2, 3, 4), "Box");
  // The tilted axis gives the pin a bounding box much looser than its faces, so lines can enter
  // the box and still miss the pin.
  b.cylinder(Point(5, 0, 0), Point(0, 1, 1), 1.0, 3.0, "Pin");
  // The four corners lie in one plane, z = 1 + (x + 3) / 2, as a flat face needs.
  b.polygon({Point(-3, -3, 1), Point(-1, -3, 2), Point(-1, -1, 2), Point(-3, -1, 1)}, "Slope");
  b.faces({{Point(0, 5, 0), Point(1, 5, 0), Point(1, 6, 0), Point(0, 6, 0)},
           {Point(0, 5, 1), Point(1, 5, 1), Point(1, 6, 1), Point(0, 6, 1)}},
          "Squares");
  return b.build();
}

TEST_F(OrvoOcc, TreeAnswersAsEveryFace) {
  const CadDocument doc = mixed_document();
  // The fixed seed repeats the same lines on each run, so a failing line index can be looked up
  // again.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-5.0, 8.0), direction(-1.0, 1.0);
  std::vector<straight3D> lines;
  for (int i = 0; i < 1000; ++i)
    lines.emplace_back(Point(coordinate(random), coordinate(random), coordinate(random)),
                       Point(direction(random), direction(random), direction(random)));
  // Axis-parallel lines through the box's faces hit edges and corners too.
  for (int i = 0; i < 50; ++i) lines.emplace_back(Point(0.5 * (i % 5), 0.5 * (i / 5 % 7), -1), Point(0, 0, 1));
  const auto tree = doc.intersect(lines, 1e-9);
  // The search over all faces serves as the reference for the tree.
  const auto all = doc.intersect(lines, 1e-9, orvo_occ::Search::all_faces);
  std::size_t points = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(tree[i].size(), all[i].size()) << "line " << i;
    for (std::size_t k = 0; k < tree[i].size(); ++k) EXPECT_LT((tree[i][k] - all[i][k]).norm(), 1e-7);
    points += tree[i].size();
  }
  // Two searches that both found nothing would agree as well; this makes sure that the comparison
  // had points to compare.
  EXPECT_GT(points, 300u);
}

TEST_F(OrvoOcc, NearestPointsAsEveryFace) {
  const CadDocument doc = mixed_document();
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(-6.0, 9.0);
  std::vector<Point> points;
  for (int i = 0; i < 300; ++i) points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
  points.emplace_back(1, 1.5, 2);  // the box's centre: nearest on a face 1 away
  const auto tree = doc.nearest(points);
  const auto all = doc.nearest(points, orvo_occ::Search::all_faces);
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_TRUE(tree[i].found);
    // Distances are compared and not the points, because a point may be equally near to two faces
    // and the searches may then choose differently.
    EXPECT_NEAR((tree[i].point - points[i]).norm(), (all[i].point - points[i]).norm(), 1e-9) << i;
    EXPECT_NEAR(tree[i].normal.norm(), 1.0, 1e-12);
  }
  // The centre is 1 from the faces x = 0 and x = 2, 1.5 from those in y and 2 from those in z.
  EXPECT_NEAR((tree.back().point - points.back()).norm(), 1.0, 1e-9);
  // Outward normals of a closed solid: from a point outside the box's top.
  const auto top = doc.nearest({Point(1, 1.5, 6)});
  EXPECT_LT((top[0].point - Point(1, 1.5, 4)).norm(), 1e-9);
  EXPECT_LT((top[0].normal - Point(0, 0, 1)).norm(), 1e-9);
  // An empty document answers with found unset instead of raising an error.
  EXPECT_FALSE(CadDocument().nearest({Point(0, 0, 0)})[0].found);
}

TEST_F(OrvoOcc, AssemblyMapsNamesLabelsAndColours) {
  DocumentBuilder b;
  const int bolt = b.cylinder(Point(0, 0, 0), Point(0, 0, 1), 0.5, 3.0, "Bolt");
  const int plate = b.box(Point(-5, -5, -1), Point(5, 5, 0), "Plate");
  // The origin is the centre of the plate's upper face, since the plate reaches from z = -1 to z =
  // 0.
  const int top = b.sub_shape_at(plate, orvo_occ::FACE, Point(0, 0, 0));
  b.name_sub_shape(plate, orvo_occ::FACE, top, "Top");
  b.colour(plate, {1, 0, 0}, top);
  // The bolt is placed twice from one shape, so the document has to yield three solids from two
  // parts.
  b.assembly("Joint", {{bolt, Point(-2, 0, 0), ""}, {bolt, Point(2, 0, 0), ""}, {plate, Point(0, 0, 0), "Plate"}});
  const std::string path = (dir / "joint.step").string();
  DocumentBuilder::write(b.build(), path);
  const CadDocument doc = CadDocument::read(path);
  EXPECT_FALSE(doc.length_unit().empty());

  ASSERT_EQ(doc.count(orvo_occ::SOLID), 3);
  orvo_occ::CompoundMap compounds;
  orvo_occ::ShapeMap solids, shells, faces, wires, edges;
  doc.get_subshapes(compounds, solids, shells, faces, wires, edges);
  ASSERT_EQ(compounds.size(), 1u);
  EXPECT_EQ(compounds.begin()->first.second, "Joint");
  EXPECT_EQ(compounds.begin()->second,
            (std::set<orvo_occ::TypeIndex>{{orvo_occ::SOLID, 1}, {orvo_occ::SOLID, 2}, {orvo_occ::SOLID, 3}}));
  std::set<std::string> solid_labels;
  std::multiset<std::string> solid_names;
  for (int s = 1; s <= 3; ++s) {
    EXPECT_FALSE(solids.at(s).first);  // held by the compound entry
    const auto [label, name] = doc.get_label_of_shape(orvo_occ::SOLID, s);
    solid_labels.insert(label);
    solid_names.insert(name);
  }
  EXPECT_EQ(solid_labels.size(), 3u);  // one label per instance
  EXPECT_EQ(solid_names, (std::multiset<std::string>{"Bolt", "Bolt", "Plate"}));
  int named = 0;
  for (int f = 1; f <= doc.count(orvo_occ::FACE); ++f) {
    if (doc.get_label_of_shape(orvo_occ::FACE, f).second != "Top") continue;
    ++named;
    const auto colour = doc.colour_of_shape(orvo_occ::FACE, f);
    ASSERT_TRUE(colour.has_value());
    EXPECT_NEAR((*colour)[0], 1.0, 1e-6);
    EXPECT_NEAR((*colour)[1], 0.0, 1e-6);
    // The upper face lies at z = 0, so its centroid shows that the name and the colour came back
    // on the right face.
    EXPECT_NEAR(doc.properties(orvo_occ::FACE, f, "").cog[2], 0.0, 1e-9);
  }
  // Without this count the loop would also pass if no face carried the name.
  EXPECT_EQ(named, 1);
  // The plate contributes 10 * 10 * 1 and each bolt pi * 0.25 * 3. They touch at z = 0 without
  // overlapping, so the volumes simply add up.
  EXPECT_NEAR(doc.properties(orvo_occ::COMPOUND, 1, "").size, 100.0 * 1 + 2 * pi * 0.25 * 3, 1e-9);

  // A re-read gives the same maps, so generated names stay valid in paths.
  const CadDocument again = CadDocument::read(path);
  orvo_occ::CompoundMap compounds2;
  orvo_occ::ShapeMap solids2, shells2, faces2, wires2, edges2;
  again.get_subshapes(compounds2, solids2, shells2, faces2, wires2, edges2);
  EXPECT_EQ(compounds2, compounds);
  EXPECT_EQ(solids2, solids);
  EXPECT_EQ(faces2, faces);
  EXPECT_EQ(edges2, edges);
  for (int f = 1; f <= doc.count(orvo_occ::FACE); ++f)
    EXPECT_EQ(again.get_label_of_shape(orvo_occ::FACE, f), doc.get_label_of_shape(orvo_occ::FACE, f));

  // Closing the kernel's document keeps shapes, maps and labels.
  CadDocument closed = again;
  // Done on a copy: the last check of this test requires that the document it was copied from
  // keeps its own.
  closed.reset_xcaf_doc();
  EXPECT_FALSE(closed.has_xcaf_doc());
  EXPECT_EQ(closed.get_label_of_shape(orvo_occ::SOLID, 1), again.get_label_of_shape(orvo_occ::SOLID, 1));
  // A tolerance of 0 asks for the identical value.
  EXPECT_NEAR(closed.properties(orvo_occ::SOLID, 3, "").size, again.properties(orvo_occ::SOLID, 3, "").size, 0.0);
  EXPECT_TRUE(again.has_xcaf_doc());
}

TEST_F(OrvoOcc, VirtualGeometryFacesReversedAndCovered) {
  DocumentBuilder b;
  b.box(Point(0, 0, 0), Point(1, 1, 1));
  const CadDocument doc = b.build();
  orvo_occ::OCCCADInterface chosen;
  EXPECT_EQ(chosen.face_count(), 0);
  const auto faces = doc.faces_below(orvo_occ::SOLID, 1);
  ASSERT_EQ(faces.size(), 6u);
  chosen.receive(false, {}, {{orvo_occ::SOLID, {1}}}, doc, {faces[0], faces[1]});
  EXPECT_EQ(chosen.face_count(), 2);
  // The selection is kept as it was passed, solid 1, although only two of that solid's six faces
  // were handed over.
  EXPECT_EQ(chosen.indices().at(orvo_occ::SOLID), std::vector<int>{1});
  const auto before = chosen.nearest({Point(0.5, 0.5, 0.5)});
  chosen.reverse();
  const auto after = chosen.nearest({Point(0.5, 0.5, 0.5)});
  // The centre is 0.5 from both chosen faces, so the normals cancel only if both queries settle
  // the tie on the same face and reverse() flips its normal.
  EXPECT_LT((before[0].normal + after[0].normal).norm(), 1e-12);
  EXPECT_EQ(chosen.face_count(), 2);
  // The box has six faces, so face index 7 must be refused.
  EXPECT_THROW(chosen.receive(true, {}, {}, doc, {7}), orvo_occ::document_error);
}

/// Curved coverage: a point above a cylinder's lateral face along its
/// outward normal is covered within the positive tolerance only.
TEST_F(OrvoOcc, CoverageOnACurvedFace) {
  DocumentBuilder b;
  b.cylinder(Point(0, 0, 0), Point(0, 0, 1), 1.0, 2.0);
  const CadDocument doc = b.build();
  // Indices start at 1, so 0 can mean that no face has been found yet.
  int lateral = 0;
  for (int f = 1; f <= 3; ++f)
    if (std::abs(doc.properties(orvo_occ::FACE, f, "").size - 4 * pi) < 1e-9) lateral = f;
  ASSERT_NE(lateral, 0);
  orvo_occ::OCCCADInterface side;
  side.receive(false, {}, {}, doc, {lateral});
  // A zero direction makes the check follow the face's normal. The points lie 0.2 and 0.4 outside
  // the surface and 0.1 inside it: 0.2 is within the 0.3 allowed outside, 0.4 is not, and 0.1 is
  // within the 0.15 allowed inside. The last point is past the cylinder's end at z = 2.
  EXPECT_EQ(side.evaluate_coverage({Point(1.2, 0, 1), Point(1.4, 0, 1), Point(0.9, 0, 1), Point(0, 1.1, 3.2)}, 0.0,
                                   0.15, 0.3, Point::Zero()),
            (std::vector<bool>{true, false, true, false}));
  // Along a given direction: from (2, 0, 1) back along x meets the surface at x = 1 and x = -1.
  EXPECT_EQ(side.evaluate_coverage({Point(2, 0, 1)}, 0.0, 0.0, 1.0, Point(1, 0, 0)), std::vector<bool>{true});
  // The nearer hit at x = 1 is exactly 1 away, so a reach of 1.0 covers the point and 0.9 does
  // not.
  EXPECT_EQ(side.evaluate_coverage({Point(2, 0, 1)}, 0.0, 0.0, 0.9, Point(1, 0, 0)), std::vector<bool>{false});
}

}  // namespace
