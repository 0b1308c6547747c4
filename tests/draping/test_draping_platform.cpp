// The draping stand-ins: the solver's input text and the geometric solver.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/draping/drape.hpp"
#include "tamrel/io/draping_input.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using orvo::linalg::Vector3;
using kest::test_support::thrown_text;
namespace io = tamrel::io;

/// An nx x ny grid of unit quads in z = 0, node (i, j) labelled j (nx+1) + i + 1.
std::pair<io::DrapingNodeMap, io::DrapingElementMap> grid(unsigned nx, unsigned ny) {
  io::DrapingNodeMap nodes;
  io::DrapingElementMap elements;
  // Labels start at 1 and run along x before stepping in y: with nx = 2, node (0, 1) gets 1 * 3 +
  // 0 + 1 = 4.
  auto label = [&](unsigned i, unsigned j) { return j * (nx + 1) + i + 1; };
  for (unsigned j = 0; j <= ny; ++j)
    for (unsigned i = 0; i <= nx; ++i) nodes[label(i, j)] = Vector3(i, j, 0.0);
  // Elements are numbered the same way, and their corners run counter-clockwise seen from +z,
  // which agrees with the UnitZ normal that input_of passes. grid(1, 1) gives element 1 = {1, 2,
  // 4, 3}, the line that StrictReader edits.
  for (unsigned j = 0; j < ny; ++j)
    for (unsigned i = 0; i < nx; ++i)
      elements[j * nx + i + 1] = {label(i, j), label(i + 1, j), label(i + 1, j + 1), label(i, j + 1)};
  return {nodes, elements};
}

// Fixes everything but the mesh, the direction and the further text. The seed point (0.1, 0.1, 0)
// lies inside element 1 of any grid() mesh, so tests can reason from that element. The literals
// must match the write call in WritesThroughATemporaryFile, which compares the file with this
// text.
std::string input_of(const io::DrapingNodeMap& nodes, const io::DrapingElementMap& elements,
                     const Vector3& direction = Vector3::UnitX(), const std::string& further = "") {
  return io::get_draping_input_data("Ply \"A\"\nx", "P.1", "Fabric, woven", "F.1", {1.0, 0.0, 0.0},
                                    Vector3(0.1, 0.1, 0.0), direction, Vector3::UnitZ(), Vector3::UnitX(),
                                    0.5, nodes, elements, further);
}

// getline drops the line end, so a blank line comes back as an empty string, which block() below
// takes as the end of a block. A final newline adds no extra entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DrapingInput, RoundTrip) {
  auto [nodes, elements] = grid(2, 1);
  // 0.1 and 1/3 have no exact binary form and the third value is tiny, so the map comparison below
  // holds only if the text loses no bits.
  nodes[1] = Vector3(0.1, 1.0 / 3.0, -2.5e-300);
  const std::string text = input_of(nodes, elements, Vector3(1.0, 0.2, 0.0), "first\nsecond");
  const auto data = io::read_draping_input_data(text);
  // Each quote and the line break in the name is written as one blank, so the blank after Ply plus
  // the quote's gives two. The further text, in contrast, keeps its line break.
  EXPECT_EQ(data.name, "Ply  A  x");
  EXPECT_EQ(data.id, "P.1");
  EXPECT_EQ(data.material_name, "Fabric, woven");
  EXPECT_EQ(data.material_id, "F.1");
  EXPECT_EQ(data.coefficients, (std::vector<double>{1.0, 0.0, 0.0}));
  EXPECT_EQ(data.seed_point, Vector3(0.1, 0.1, 0.0));
  // The direction comes back with its given length: nothing normalises it on the way.
  EXPECT_EQ(data.draping_direction, Vector3(1.0, 0.2, 0.0));
  EXPECT_EQ(data.draping_normal, Vector3::UnitZ());
  EXPECT_EQ(data.fiber_direction, Vector3::UnitX());
  EXPECT_EQ(data.mesh_size, 0.5);
  EXPECT_EQ(data.nodes, nodes);  // 17 digits read back exactly
  EXPECT_EQ(data.elements, elements);
  EXPECT_EQ(data.further, "first\nsecond");
  EXPECT_EQ(text.back(), '\n');
}

TEST(DrapingInput, StrictReader) {
  const auto [nodes, elements] = grid(1, 1);
  const std::string good = input_of(nodes, elements);
  // Edits the first match only. If the writer's format changes and the pattern is gone, the
  // expectation names it and string::replace then throws for the npos position, so a row cannot
  // quietly test the unedited text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Row {
    std::string text, message;
  };
  // Each row edits a single place in a good input. The patterns depend on the writer's exact
  // format: 0.1 at 17 digits reads 0.10000000000000001, and an element line is its id, its node
  // count and then its nodes, so changing the 4 to 3 contradicts the four nodes listed.
  const std::vector<Row> rows = {
      {replaced("MeshSize, 0.5\n", ""), "read_draping_input_data: the key MeshSize is missing."},
      {replaced("MeshSize, 0.5", "MeshSize, nan"), "\"nan\" is not a finite number"},
      {replaced("MeshSize, 0.5", "MeshSize, 1e999"), "is not a finite number"},
      {replaced("SeedPoint, 0.10000000000000001, 0.10000000000000001, 0",
                "SeedPoint, 0.1, 0.1"), "the value of SeedPoint is three numbers"},
      {replaced("2, 1, 0, 0\n", "2, 1, 0, 0\n2, 5, 5, 5\n"), "node 2 appears twice"},
      {replaced("1, 4, 1, 2, 4, 3", "1, 4, 1, 2, 4, 9"), "node 9 is not in the node block"},
      {replaced("1, 4, 1, 2, 4, 3", "1, 3, 1, 2, 4, 3"), "the node count differs"},
      {replaced("1, 4, 1, 2, 4, 3", "-1, 4, 1, 2, 4, 3"), "\"-1\" is not an unsigned integer"},
      {replaced("Name", "Nome"), "unknown key Nome"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const std::string text = thrown_text<orvo::runtime_error>([&] { io::read_draping_input_data(row.text); });
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
    // An absent key has no line to point at; the other messages must name one.
    if (row.message.find("missing") == std::string::npos) EXPECT_NE(text.find("line "), std::string::npos) << text;
  }
}

TEST(DrapingInput, WritesThroughATemporaryFile) {
  const auto [nodes, elements] = grid(1, 1);
  const auto dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path();
  boost::filesystem::create_directories(dir);
  const std::string file = (dir / "input.txt").string();
  io::write_draping_input_data("Ply \"A\"\nx", "P.1", "Fabric, woven", "F.1", {1.0, 0.0, 0.0},
                               Vector3(0.1, 0.1, 0.0), Vector3::UnitX(), Vector3::UnitZ(), Vector3::UnitX(), 0.5,
                               nodes, elements, file, "");
  std::ifstream in(file);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), input_of(nodes, elements));
  // The default-constructed iterator marks the end of the directory, so a count of 1 means that no
  // temporary file is left beside the result.
  EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir), {}), 1);

  const std::string bad = (dir / "missing" / "input.txt").string();
  // The init captures turn the structured bindings into ordinary references, because C++17 does
  // not let a lambda capture the bindings themselves.
  const std::string text = thrown_text<orvo::runtime_error>([&, &nodes = nodes, &elements = elements] {
    io::write_draping_input_data("n", "i", "m", "mi", {1.0, 0.0, 0.0}, Vector3::Zero(), Vector3::UnitX(),
                                 Vector3::UnitZ(), Vector3::UnitX(), 1.0, nodes, elements, bad, "");
  });
  EXPECT_NE(text.find(bad), std::string::npos) << text;
  // A failed write must not create the absent parent directory.
  EXPECT_FALSE(boost::filesystem::exists(dir / "missing"));
  boost::filesystem::remove_all(dir);
}

TEST(Drape, SquarePlateResult) {
  const auto [nodes, elements] = grid(3, 3);
  // The direction leaves the plate's plane by 0.3 in z. Its projection is (1, 1, 0), which
  // normalises to the 45 degrees checked below.
  std::string input = input_of(nodes, elements, Vector3(1.0, 1.0, 0.3));
  const std::string before = input;
  const auto [ok, text] = tamrel::draping::drape(input);
  ASSERT_TRUE(ok);
  EXPECT_EQ(input, before);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
  const auto lines = lines_of(text);
  // Matches whole lines, so "NodeBlock" does not find "FlatWrapNodeBlock". The block runs to the
  // next empty line or the end of the text.
  auto block = [&](const std::string& keyword) {
    std::vector<std::string> out;
    auto at = std::find(lines.begin(), lines.end(), keyword);
    EXPECT_NE(at, lines.end()) << keyword;
    for (++at; at != lines.end() && !at->empty(); ++at) out.push_back(*at);
    return out;
  };
  EXPECT_EQ(block("NodeBlock").size(), 16u);
  EXPECT_EQ(block("ElementBlock").size(), 9u);
  // Flat plate: every element gets the projected direction at 45 degrees.
  const double h = std::sqrt(0.5);
  for (const auto& line : block("ResultBlock")) {
    // The element id, the first direction (1 to 3), the second direction (4 to 6) and the relative
    // thickness (7). The second direction is the normal crossed with the first: z x (h, h, 0) =
    // (-h, h, 0).
    double values[8];
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf, %lf, %lf, %lf, %lf, %lf, %lf, %lf", &values[0], &values[1],
                          &values[2], &values[3], &values[4], &values[5], &values[6], &values[7]),
              8);
    EXPECT_NEAR(values[1], h, 1e-15);
    EXPECT_NEAR(values[2], h, 1e-15);
    EXPECT_NEAR(values[4], -h, 1e-15);
    EXPECT_NEAR(values[5], h, 1e-15);
    EXPECT_EQ(values[7], 1.0);
  }
  // The outline: 12 boundary nodes counter-clockwise from node 1 at (0, 0),
  // in the seed frame (fibre along (1, 1)/sqrt(2)).
  const auto flat_nodes = block("FlatWrapNodeBlock");
  // Of the 4 x 4 nodes the 4 inner ones are not on the outline, which leaves 12.
  ASSERT_EQ(flat_nodes.size(), 12u);
  const std::vector<std::pair<double, double>> outline = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2},
                                                          {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2}, {0, 1}};
  for (std::size_t k = 0; k < outline.size(); ++k) {
    unsigned id;
    double u, v;
    ASSERT_EQ(std::sscanf(flat_nodes[k].c_str(), "%u, %lf, %lf", &id, &u, &v), 3);
    // Flat-wrap nodes are numbered along the loop and do not keep their mesh labels: the fifth, at
    // (3, 1), is mesh node 8 but has id 5.
    EXPECT_EQ(id, k + 1);
    const double x = outline[k].first - 0.5, y = outline[k].second - 0.5;  // seed centre (0.5, 0.5)
    // u is the offset from the seed centre along (1, 1)/sqrt(2), v the offset along (-1,
    // 1)/sqrt(2). For (3, 0), x = 2.5 and y = -0.5 give u = 2h and v = -3h.
    EXPECT_NEAR(u, (x + y) * h, 1e-12);
    EXPECT_NEAR(v, (y - x) * h, 1e-12);
  }
  const auto segments = block("FlatWrapElementBlock");
  ASSERT_EQ(segments.size(), 12u);
  // A segment is its id, the node count 2 and its two nodes; the last one returns to node 1 and
  // closes the loop.
  EXPECT_EQ(segments.front(), "1, 2, 1, 2");
  EXPECT_EQ(segments.back(), "12, 2, 12, 1");
}

TEST(Drape, Failures) {
  auto [nodes, elements] = grid(2, 1);
  struct Row {
    std::string input, reason;
  };
  // A separate quad at x = 9 to 10. The seed lies in element 1, which shares an edge with element
  // 2, so only element 3 is cut off.
  auto nodes_apart = nodes;
  nodes_apart[20] = Vector3(9, 0, 0);
  nodes_apart[21] = Vector3(10, 0, 0);
  nodes_apart[22] = Vector3(10, 1, 0);
  nodes_apart[23] = Vector3(9, 1, 0);
  auto cut_off = elements;
  cut_off[3] = {20, 21, 22, 23};
  auto degenerate = elements;
  // The corners run from node 1 to 2 and back, so the element has no area.
  degenerate[3] = {1, 2, 2, 1};
  const std::vector<Row> rows = {
      {"", "the key Name is missing"},
      {input_of(nodes, {}), "the input holds no element"},
      {input_of(nodes_apart, cut_off),
       "1 elements share no edge with the seed element's part of the mesh (the lowest: element 3)"},
      {input_of(nodes, degenerate), "element 3 is degenerate"},
      {input_of(nodes, elements, Vector3(0.0, 0.0, 2.0)),
       "the draping direction has no component in the seed element's plane"},
      {input_of(nodes, {{1, {1, 2, 5, 4, 3}}}), "element 1 has 5 nodes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    // A new sink for each row, made before the call, so that the single message expected belongs
    // to this input. drape gives its reason through the log and returns only false and an empty
    // text.
    orvo::log::CaptureSink sink;
    std::string input = row.input;
    const auto [ok, text] = tamrel::draping::drape(input);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(text.empty());
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(row.reason), std::string::npos) << messages[0];
  }
}

}  // namespace
