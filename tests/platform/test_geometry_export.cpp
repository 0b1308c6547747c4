// STEP and IGES curve export, read back by small parsers of both formats.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_occ/geometry_export.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvo::linalg::Vector3;
using Loop = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// STEP ------------------------------------------------------------------

/// The data section as entity number -> text after the '='.
std::map<int, std::string> step_entities(const fs::path& path) {
  std::map<int, std::string> out;
  bool data = false;
  for (const auto& line : lines_of(path)) {
    if (line == "DATA;") data = true;
    if (line == "ENDSEC;") data = false;
    if (!data || line.empty() || line[0] != '#') continue;
    const auto eq = line.find('=');
    out[std::stoi(line.substr(1, eq - 1))] = line.substr(eq + 1, line.size() - eq - 2);
  }
  return out;
}

bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

/// The numbers or references inside the innermost list after `head`.
std::vector<std::string> list_after(const std::string& text, const std::string& head) {
  auto open = text.find(head);
  open = text.find('(', text.find('(', open + head.size() - 1) + 1);
  const auto close = text.find(')', open);
  std::vector<std::string> out;
  std::stringstream items(text.substr(open + 1, close - open - 1));
  for (std::string item; std::getline(items, item, ',');) out.push_back(item);
  return out;
}

int reference(const std::string& text) { return std::stoi(text.substr(1)); }

struct StepCurveSet {
  std::string name;
  std::vector<std::vector<Vector3>> curves;  // points of each polyline
  std::vector<bool> closed;
};

std::vector<StepCurveSet> step_curve_sets(const std::map<int, std::string>& entities) {
  std::vector<StepCurveSet> out;
  for (const auto& [id, text] : entities) {
    if (!starts_with(text, "GEOMETRIC_CURVE_SET(")) continue;
    StepCurveSet set;
    const auto name_end = text.find("',(");
    set.name = text.substr(text.find('\'') + 1, name_end - text.find('\'') - 1);
    for (const auto& polyline : list_after(text, "GEOMETRIC_CURVE_SET(")) {
      const auto refs = list_after(entities.at(reference(polyline)), "POLYLINE(");
      std::vector<Vector3> points;
      for (const auto& r : refs) {
        const auto xyz = list_after(entities.at(reference(r)), "CARTESIAN_POINT(");
        points.emplace_back(std::stod(xyz[0]), std::stod(xyz[1]), std::stod(xyz[2]));
      }
      set.closed.push_back(refs.front() == refs.back());
      set.curves.push_back(std::move(points));
    }
    out.push_back(std::move(set));
  }
  return out;
}

// IGES ------------------------------------------------------------------

std::string rstrip(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

/// Parameters of a G or P text: split at ',' and ';', Hollerith strings
/// ("5Hab,cd") taken whole.
std::vector<std::string> iges_parameters(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size() && text[at] != ';') {
    while (text[at] == ' ') ++at;  // blanks between parameters carry nothing
    std::size_t h = at;
    while (h < text.size() && std::isdigit(static_cast<unsigned char>(text[h]))) ++h;
    std::size_t end;
    if (h > at && h < text.size() && text[h] == 'H') {
      const std::size_t n = std::stoul(text.substr(at, h - at));
      out.push_back(text.substr(h + 1, n));
      end = h + 1 + n;
    } else {
      end = text.find_first_of(",;", at);
      out.push_back(rstrip(text.substr(at, end - at)));
    }
    at = end + (text[end] == ',' ? 1 : 0);
  }
  return out;
}

struct IgesEntity {
  int type, form, d_sequence;
  std::string label;
  std::vector<std::string> parameters;
};

struct IgesFile {
  std::map<char, std::vector<std::string>> sections;  // data columns per section
  std::vector<std::string> global;
  std::vector<IgesEntity> entities;
};

/// Reads the file, checking the record layout on the way.
IgesFile read_iges(const fs::path& path) {
  IgesFile file;
  std::map<char, std::vector<int>> d_pointers;  // P lines: their D pointer
  std::string order;
  for (const auto& line : lines_of(path)) {
    EXPECT_EQ(line.size(), 80u) << line;
    const char section = line[72];
    if (order.empty() || order.back() != section) order += section;
    auto& records = file.sections[section];
    EXPECT_EQ(std::stoi(line.substr(73)), static_cast<int>(records.size()) + 1) << line;
    records.push_back(line.substr(0, 72));
    if (section == 'P') d_pointers['P'].push_back(std::stoi(line.substr(65, 7)));
  }
  std::string present;  // sections in their order; D and P only with entities
  for (const char c : std::string("SGDPT"))
    if (file.sections.count(c) != 0) present += c;
  EXPECT_EQ(order, present);
  std::string global;
  for (const auto& g : file.sections['G']) global += g;
  file.global = iges_parameters(rstrip(global));
  const auto& d = file.sections['D'];
  EXPECT_EQ(d.size() % 2, 0u);
  for (std::size_t k = 0; k + 1 < d.size(); k += 2) {
    IgesEntity e{std::stoi(d[k].substr(0, 8)), std::stoi(d[k + 1].substr(32, 8)), static_cast<int>(k) + 1,
                 rstrip(d[k + 1].substr(56, 8)), {}};
    EXPECT_EQ(std::stoi(d[k + 1].substr(0, 8)), e.type);
    const std::size_t first = std::stoul(d[k].substr(8, 8)), count = std::stoul(d[k + 1].substr(24, 8));
    std::string text;
    for (std::size_t p = first; p < first + count; ++p) {
      EXPECT_EQ(d_pointers['P'].at(p - 1), e.d_sequence);
      text += file.sections['P'].at(p - 1).substr(0, 64);
    }
    e.parameters = iges_parameters(text);
    file.entities.push_back(std::move(e));
  }
  // Every P line belongs to the entity before it.
  std::size_t owned = 0;
  for (std::size_t k = 0; k + 1 < d.size(); k += 2) owned += std::stoul(d[k + 1].substr(24, 8));
  EXPECT_EQ(owned, file.sections['P'].size());
  const std::string& t = file.sections['T'].at(0);
  EXPECT_EQ(t.substr(0, 32), [&] {
    char expected[64];
    std::snprintf(expected, sizeof expected, "S%07zuG%07zuD%07zuP%07zu", file.sections['S'].size(),
                  file.sections['G'].size(), file.sections['D'].size(), file.sections['P'].size());
    return std::string(expected);
  }());
  return file;
}

/// The curves of each name: 106 entities grouped by their name property.
std::map<std::string, std::vector<std::vector<Vector3>>> iges_curves(const IgesFile& file) {
  std::map<int, std::string> names;
  for (const auto& e : file.entities)
    if (e.type == 406) {
      EXPECT_EQ(e.form, 15);
      EXPECT_EQ(e.parameters.at(1), "1");
      names[e.d_sequence] = e.parameters.at(2);
    }
  std::map<std::string, std::vector<std::vector<Vector3>>> out;
  for (const auto& e : file.entities) {
    if (e.type != 106) continue;
    EXPECT_EQ(e.form, 12);
    const auto& p = e.parameters;
    EXPECT_EQ(p.at(1), "2");
    const std::size_t n = std::stoul(p.at(2));
    EXPECT_EQ(p.size(), 3 + 3 * n + 3);  // no associativities, one property
    std::vector<Vector3> points;
    for (std::size_t k = 0; k < n; ++k)
      points.emplace_back(std::stod(p[3 + 3 * k]), std::stod(p[4 + 3 * k]), std::stod(p[5 + 3 * k]));
    EXPECT_EQ(p[3 + 3 * n], "0");
    EXPECT_EQ(p[4 + 3 * n], "1");
    out[names.at(std::stoi(p[5 + 3 * n]))].push_back(std::move(points));
  }
  return out;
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
    loops["it's"] = {{{0, 0, 0}, {-2.5e-7, 0, 0}, {0, 1e300, 0}}, {{{2, 0}, {0, 1}, {1, 2}}}};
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

TEST_F(GeometryExport, StepHoldsExactPointsClosedPolylinesAndOneCurveSetPerName) {
  write("wrap.STEP", names);  // the extension is compared in lower case
  const auto entities = step_entities(dir / "wrap.STEP");
  const auto sets = step_curve_sets(entities);
  ASSERT_EQ(sets.size(), names.size());
  const auto expected = expected_curves();
  for (std::size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(sets[k].name, names[k] == "it's" ? "it''s" : names[k]);
    EXPECT_EQ(sets[k].curves, expected.at(names[k]));
    EXPECT_EQ(sets[k].closed, std::vector<bool>{names[k] != "cut"});
  }
  std::size_t representations = 0;
  for (const auto& [id, text] : entities)
    representations += starts_with(text, "GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION(");
  EXPECT_EQ(representations, names.size());
  EXPECT_EQ(files(), 1u);  // no temporary left beside it
}

TEST_F(GeometryExport, IgesRecordsCountsAndCurvesReadBack) {
  // A name longer than a parameter line is split across lines.
  const std::string long_name(70, 'L');
  loops[long_name] = loops["OSS.1"];
  std::vector<std::string> all = names;
  all.push_back(long_name);
  write("wrap.igs", all);
  const IgesFile file = read_iges(dir / "wrap.igs");
  ASSERT_EQ(file.entities.size(), 2 * all.size());  // a name property and one curve per name
  auto expected = expected_curves();
  expected[long_name] = expected["OSS.1"];
  EXPECT_EQ(iges_curves(file), expected);
  EXPECT_EQ(file.global.at(0), ",");
  EXPECT_EQ(file.global.at(1), ";");
  EXPECT_EQ(file.global.at(13), "2");
  EXPECT_EQ(file.global.at(14), "MM");
  EXPECT_EQ(files(), 1u);
}

TEST_F(GeometryExport, LengthUnitInBothFormats) {
  struct Case {
    std::string unit, step, iges_name;
    int iges_flag;
  };
  const std::vector<Case> cases{
      {"MM", "SI_UNIT(.MILLI.,.METRE.)", "MM", 2},
      {"IN", "CONVERSION_BASED_UNIT('INCH',", "IN", 1},
      {"FT", "CONVERSION_BASED_UNIT('FOOT',", "FT", 4},
      {"M", "SI_UNIT($,.METRE.)", "M", 6},
      {"CM", "SI_UNIT(.CENTI.,.METRE.)", "CM", 10},
      {"UM", "SI_UNIT(.MICRO.,.METRE.)", "UM", 9},
      {"[LENGTH]", "SI_UNIT(.MILLI.,.METRE.)", "MM", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    orvo::log::CaptureSink log;
    write("u.stp", {"OSS.1"}, c.unit);
    write("u.iges", {"OSS.1"}, c.unit);
    const auto entities = step_entities(dir / "u.stp");
    // The representation context names the length unit entity first.
    std::string context;
    for (const auto& [id, text] : entities)
      if (text.find("GLOBAL_UNIT_ASSIGNED_CONTEXT") != std::string::npos) context = text;
    const auto units = list_after(context, "GLOBAL_UNIT_ASSIGNED_CONTEXT(");
    const std::string& length = entities.at(reference(units.at(0)));
    EXPECT_NE(length.find("LENGTH_UNIT()"), std::string::npos) << length;
    EXPECT_NE(length.find(c.step), std::string::npos) << length;
    if (c.unit == "IN" || c.unit == "FT") {
      const auto measure = entities.at(reference(length.substr(length.find('#'), length.find(')') - length.find('#'))));
      EXPECT_NE(measure.find(c.unit == "IN" ? "LENGTH_MEASURE(25.4)" : "LENGTH_MEASURE(304.8)"),
                std::string::npos)
          << measure;
    }
    const IgesFile file = read_iges(dir / "u.iges");
    EXPECT_EQ(file.global.at(13), std::to_string(c.iges_flag));
    EXPECT_EQ(file.global.at(14), c.iges_name);
    const bool warned = log.contains(orvo::log::warning,
                                     "export_geometries: unknown length unit \"[LENGTH]\", written as MM.");
    EXPECT_EQ(warned, c.unit == "[LENGTH]");
  }
}

TEST_F(GeometryExport, NoNamesWritesFilesWithoutCurves) {
  write("none.stp", {});
  write("none.igs", {});
  EXPECT_TRUE(step_curve_sets(step_entities(dir / "none.stp")).empty());
  EXPECT_FALSE(step_entities(dir / "none.stp").empty());  // the unit context stays
  IgesFile file = read_iges(dir / "none.igs");
  EXPECT_TRUE(file.entities.empty());
  EXPECT_TRUE(file.sections['D'].empty());
  EXPECT_TRUE(file.sections['P'].empty());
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
