// STEP and IGES curve export, read back by the CAD document reader: names,
// points and length units as written, and refusals that leave nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_occ/cad_document.hpp"
#include "orvo_occ/geometry_export.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tests/support/cad_curves.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvo::linalg::Vector3;
using Loop = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

using PointSet = std::vector<Vector3>;

/// Whether every expected point was read back within `tolerance`.
bool all_found(const PointSet& expected, const PointSet& found, double tolerance) {
  for (const auto& e : expected) {
    bool hit = false;
    for (const auto& f : found) hit = hit || (f - e).norm() <= tolerance;
    if (!hit) return false;
  }
  return true;
}

std::map<std::string, kest::test_support::NamedCurves> read_back(const fs::path& path) {
  return kest::test_support::named_curves(orvo_occ::CadDocument::read(path.string()));
}

// Fixture ---------------------------------------------------------------

class GeometryExport : public ::testing::Test {
protected:
  void SetUp() override {
    // A square whose coordinates need all 17 digits to come back exactly,
    // a triangle under a name with a quote, a single-node wrap, a polygon and
    // a cut segment; the last map entry is not listed and so not written.
    loops["OSS.1"] = {{{0.1, 0.2, 0.0}, {1.0 / 3.0, 0.2, 0.0}, {1.0 / 3.0, 123456.789012345, 0.0}, {0.1, 7.0, 0.0}},
                      {{{0, 1}, {1, 2}, {2, 3}, {3, 0}}}};
    loops["it's"] = {{{0, 0, 0}, {-2.5e-7, 0, 0}, {0, 1e9 / 3.0, 0}}, {{{2, 0}, {0, 1}, {1, 2}}}};
    loops["single"] = {{{4, 5, 6}}, {{{0, 0}}}};
    loops["unlisted"] = loops["OSS.1"];
    polygons["plate"] = {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {{0, 1, 2}}};
    segments["cut"] = {{Vector3(0, 0, 0), Vector3(0, 0, 2)}};
  }
  std::size_t files() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
  void write(const std::string& file, const std::vector<std::string>& which, const std::string& unit = "MM") {
    orvo_occ::export_geometries((dir / file).string(), which, polygons, loops, segments, {}, {}, unit, 1);
  }
  /// The expected closed point rows of each listed name.
  std::map<std::string, std::vector<std::vector<Vector3>>> expected_curves() const {
    auto chain = [&](const std::string& name) {
      const auto& [points, all] = loops.at(name);
      std::vector<Vector3> out{points[all[0].front().first]};
      for (const auto& [a, b] : all[0]) out.push_back(points[b]);
      return out;
    };
    const auto& plate = polygons.at("plate").first;
    return {{"OSS.1", {chain("OSS.1")}},
            {"it's", {chain("it's")}},
            {"single", {chain("single")}},
            {"plate", {{plate[0], plate[1], plate[2], plate[0]}}},
            {"cut", {{segments.at("cut")[0].first, segments.at("cut")[0].second}}}};
  }

  kest::test_support::TempDir scratch{"kest-geometry-export"};
  const fs::path dir{scratch.path().string()};
  orvo_occ::PolygonMap polygons;
  orvo_occ::LoopMap loops;
  orvo_occ::PointPairMap segments;
  const std::vector<std::string> names{"OSS.1", "it's", "single", "plate", "cut"};
};

TEST_F(GeometryExport, BothFormatsReadBackWithNamesAndPoints) {
  for (const std::string file : {"wrap.STEP", "wrap.igs"}) {  // the extension is compared in lower case
    SCOPED_TRACE(file);
    write(file, names);
    const auto back = read_back(dir / file);
    for (const auto& [name, curves] : expected_curves()) {
      SCOPED_TRACE(name);
      std::vector<Vector3> points;
      for (const auto& curve : curves) points.insert(points.end(), curve.begin(), curve.end());
      if (name == "single") {
        // A wrap of one node has no edge to write: its compound is empty.
        EXPECT_EQ(back.count(name) == 0 || back.at(name).curves == 0, true);
        continue;
      }
      ASSERT_EQ(back.count(name), 1u);
      EXPECT_GE(back.at(name).curves, static_cast<int>(curves.size()));
      // The writers print 17 digits: STEP points come back exactly; the
      // IGES reader rebuilds a line's end from its parameter, a few units in
      // the last place of the line's length (123457 here) off.
      EXPECT_TRUE(all_found(points, back.at(name).points, file == "wrap.igs" ? 1e-10 : 0.0));
    }
    EXPECT_EQ(back.count("unlisted"), 0u);
    EXPECT_EQ(files(), 1u);
    fs::remove(dir / file);
  }
}

TEST_F(GeometryExport, LengthUnitsAsGivenUnconverted) {
  struct Case {
    std::string unit, step, iges;  // as the reader reports the files' units
  };
  const std::vector<Case> cases{
      {"MM", "millimetre", "MM"}, {"IN", "INCH", "INCH"}, {"FT", "FOOT", "FT"},     {"M", "metre", "M"},
      {"CM", "centimetre", "CM"}, {"UM", "micrometre", "UM"}, {"[LENGTH]", "millimetre", "MM"},
  };
  segments["unit"] = {{Vector3(1, 0, 0), Vector3(1, 2, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    orvo::log::CaptureSink log;
    write("u.stp", {"unit"}, c.unit);
    write("u.iges", {"unit"}, c.unit);
    for (const auto& [file, stated] : {std::pair<std::string, std::string>{"u.stp", c.step}, {"u.iges", c.iges}}) {
      SCOPED_TRACE(file);
      const orvo_occ::CadDocument doc = orvo_occ::CadDocument::read((dir / file).string());
      EXPECT_EQ(doc.length_unit(), stated);
      // The point (1, 0, 0) reads back as written, in the file's unit.
      const auto box = doc.properties(orvo_occ::SHAPE, 0, "");
      EXPECT_NEAR(box.bbmin[0], 1.0, 1e-12);
      EXPECT_NEAR(box.bbmax[1], 2.0, 1e-12);
    }
    const bool warned = log.contains(orvo::log::warning,
                                     "export_geometries: unknown length unit \"[LENGTH]\", written as MM.");
    EXPECT_EQ(warned, c.unit == "[LENGTH]");
  }
}

TEST_F(GeometryExport, NoNamesWritesFilesWithoutShapes) {
  write("none.stp", {});
  write("none.igs", {});
  for (const std::string file : {"none.stp", "none.igs"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::file_size(dir / file) > 0);
    try {
      orvo_occ::CadDocument::read((dir / file).string());
      ADD_FAILURE() << "read";
    } catch (const orvo_occ::document_error& e) {
      EXPECT_EQ(std::string(e.what()), "the file holds no shapes");
    }
  }
}

/// A line break in a name would break the IGES name string (the kernel's
/// reader then crashes on the file): names keep printable ASCII only.
TEST_F(GeometryExport, NamesKeepPrintableAscii) {
  segments["two\nlines"] = {{Vector3(0, 0, 0), Vector3(1, 0, 0)}};
  for (const std::string file : {"n.stp", "n.igs"}) {
    SCOPED_TRACE(file);
    write(file, {"two\nlines"});
    const auto back = read_back(dir / file);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.begin()->first, "two lines");
  }
}

TEST_F(GeometryExport, RefusedCallsLeaveTheDirectoryUnchanged) {
  const std::string target = (dir / "wrap.stp").string();
  auto call = [&](const std::string& path, const std::vector<std::string>& which, orvo_occ::LoopMap l,
                  orvo_occ::ValueMap values = {}, int setting = 1) {
    return [=, this] {
      orvo_occ::export_geometries(path, which, polygons, l, segments, {}, values, "MM", setting);
    };
  };
  auto with_loop = [&](Loop loop) {
    auto l = loops;
    l["OSS.1"].second = {loop};
    return l;
  };
  auto with_point = [&](double x) {
    auto l = loops;
    l["OSS.1"].first[2][1] = x;
    return l;
  };
  const std::string missing = (dir / "missing" / "wrap.igs").string();
  const std::vector<std::pair<std::function<void()>, std::string>> cases{
      {call((dir / "wrap.txt").string(), names, loops),
       "export_geometries: \".txt\" is not a STEP or IGES extension."},
      {call((dir / "wrap").string(), names, loops), "export_geometries: \"\" is not a STEP or IGES extension."},
      {call(target, names, loops, {}, 2), "export_geometries: setting 2 is unknown."},
      {call(target, names, loops, {{"OSS.1", 1.0}}), "export_geometries: values cannot be written to STEP or IGES."},
      {call(target, {"OSS.1", "cut", "OSS.1"}, loops), "export_geometries: OSS.1 is listed twice."},
      {call(target, {"nothing"}, loops), "export_geometries: nothing has no geometry."},
      {call(target, {"OSS.1"}, with_loop({{0, 1}, {1, 4}})),
       "export_geometries: point index 4 of OSS.1 is out of range (4 points)."},
      {call(target, {"OSS.1"}, with_loop({{0, 1}, {2, 3}})),
       "export_geometries: loop 0 of OSS.1 is not a chain of segments."},
      {call(target, {"OSS.1"}, with_point(std::numeric_limits<double>::infinity())),
       "export_geometries: point 2 of OSS.1 has a non-finite coordinate."},
      {call(missing, names, loops), "export_geometries: cannot write " + missing + ": cannot create "},
  };
  for (const auto& [run, text] : cases) {
    try {
      run();
      ADD_FAILURE() << "no error for: " << text;
    } catch (const orvo::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, text.size()), text);
    }
    EXPECT_EQ(files(), 0u) << text;
  }
}

}  // namespace
