// The flat-wrap DXF writer, read back by a small group-code parser.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tests/support/temp_dir.hpp"
#include "tamrel/io/flatwrap_dxf.hpp"

namespace {

namespace fs = std::filesystem;
using Nodes = std::map<std::uint32_t, orvo::linalg::Vector2>;
using Elements = std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;

/// One DXF entity: its type and its (group code, value) pairs.
struct Entity {
  std::string type;
  std::multimap<int, std::string> groups;
  // The code must be present in the entity, since the result of find is dereferenced unchecked.
  double real(int code) const { return std::stod(groups.find(code)->second); }
};

std::vector<Entity> read_entities(const fs::path& path) {
  std::ifstream in(path);
  std::vector<Entity> out;
  std::string code, value;
  while (std::getline(in, code) && std::getline(in, value)) {
    if (std::stoi(code) == 0) {
      out.push_back(Entity{value, {}});
    } else if (!out.empty()) {
      out.back().groups.emplace(std::stoi(code), value);
    }
  }
  return out;
}

class FlatwrapDxf : public ::testing::Test {
protected:
  std::size_t files() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }

  kest::test_support::TempDir scratch{"kest-flatwrap-dxf"};
  const fs::path dir{scratch.path().string()};
  // A triangle whose coordinates need all 17 digits to come back exactly.
  Nodes nodes{{1, {0.1, 0.2}}, {2, {1.0 / 3.0, -2.5e-7}}, {5, {123456.789012345, 7.0}}};
  // Each element label maps to the labels of its two end nodes. The node labels 1, 2 and 5 have a
  // gap, so a lookup by position instead of by label would fail.
  Elements elements{{10, {1, 2}}, {11, {2, 5}}, {12, {5, 1}}};
};

TEST_F(FlatwrapDxf, LinesCarryExactCoordinatesAndTheTextIsOneEntity) {
  const fs::path file = dir / "wrap.dxf";
  tamrel::io::write_flatwrap_dxf(nodes, elements, file.string(), "Ply P1\nsecond line");
  const auto entities = read_entities(file);
  ASSERT_GE(entities.size(), 4u);
  EXPECT_EQ(entities.front().type, "SECTION");
  EXPECT_EQ(entities.back().type, "EOF");
  std::vector<Entity> lines;
  const Entity* text = nullptr;
  for (const auto& e : entities) {
    if (e.type == "LINE") lines.push_back(e);
    if (e.type == "TEXT") {
      // Checked before the assignment, so a second TEXT entity fails here. The pointer stays valid
      // because entities is not changed afterwards.
      EXPECT_EQ(text, nullptr);
      text = &e;
    }
  }
  ASSERT_EQ(lines.size(), elements.size());
  // The lines are matched to the elements in ascending label order, so this also pins the order of
  // writing. Codes 10, 20, 30 hold the start and 11, 21, 31 the end: element 11 runs from node 2
  // to node 5, so its code 11 must read 123456.789012345.
  std::size_t k = 0;
  for (const auto& [label, ends] : elements) {
    const Entity& line = lines[k++];
    EXPECT_EQ(line.groups.find(8)->second, "FLATWRAP");
    EXPECT_EQ(line.real(10), nodes.at(ends.first)[0]);
    EXPECT_EQ(line.real(20), nodes.at(ends.first)[1]);
    EXPECT_EQ(line.real(11), nodes.at(ends.second)[0]);
    EXPECT_EQ(line.real(21), nodes.at(ends.second)[1]);
    EXPECT_EQ(line.real(30), 0.0);
    EXPECT_EQ(line.real(31), 0.0);
  }
  ASSERT_NE(text, nullptr);
  // The line break has become a space. Written as it is, it would split the value over two lines
  // and shift every later pair of code and value.
  EXPECT_EQ(text->groups.find(1)->second, "Ply P1 second line");
  EXPECT_EQ(files(), 1u);  // no temporary left beside it
}

TEST_F(FlatwrapDxf, RefusedInputLeavesNoFile) {
  Nodes bad_nodes = nodes;
  bad_nodes[2] = {std::numeric_limits<double>::quiet_NaN(), 0.0};
  Elements bad_elements = elements;
  // Node 5 exists and node 9 does not, so the message must name the second end.
  bad_elements[13] = {5, 9};
  const std::string file = (dir / "wrap.dxf").string();
  // The calls capture by reference and run in the loop below, while the inputs are still in scope.
  // Each has a single defect: a NaN coordinate, an unknown node or a missing parent folder.
  const std::vector<std::pair<std::function<void()>, std::string>> cases{
      {[&] { tamrel::io::write_flatwrap_dxf(bad_nodes, elements, file, ""); },
       "write_flatwrap_dxf: node 2 has a non-finite coordinate."},
      {[&] { tamrel::io::write_flatwrap_dxf(nodes, bad_elements, file, ""); },
       "write_flatwrap_dxf: element 13 names the unknown node 9."},
      {[&] { tamrel::io::write_flatwrap_dxf(nodes, elements, (dir / "missing" / "wrap.dxf").string(), ""); },
       "write_flatwrap_dxf: cannot write " + (dir / "missing" / "wrap.dxf").string() + "."},
  };
  for (const auto& [call, text] : cases) {
    try {
      call();
      ADD_FAILURE() << "no error for: " << text;
    } catch (const orvo::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    // Counted after every case, so neither a partial file nor a newly created "missing" folder may
    // remain.
    EXPECT_EQ(files(), 0u) << text;
  }
}

}  // namespace
