#include "orvo_occ/geometry_export.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/atomic_file.hpp"

namespace orvo_occ {

namespace {

using orvo::linalg::Vector3;
using Curve = std::vector<Vector3>;

struct NamedCurves {
  std::string name;
  std::vector<Curve> curves;
};

/// A length unit as both formats name it.
struct LengthUnit {
  const char* name;
  int iges_flag;
  const char* si_prefix;    // STEP prefix of the metre; null for a converted unit
  const char* conversion;   // STEP name of a converted unit
  double millimetres;       // its size, for a converted unit
};

constexpr LengthUnit length_units[] = {
    {"MM", 2, ".MILLI.", nullptr, 1.0},   {"IN", 1, nullptr, "INCH", 25.4}, {"FT", 4, nullptr, "FOOT", 304.8},
    {"M", 6, "$", nullptr, 1000.0},       {"CM", 10, ".CENTI.", nullptr, 10.0},
    {"UM", 9, ".MICRO.", nullptr, 0.001},
};

const LengthUnit& length_unit(const std::string& unit) {
  for (const auto& known : length_units)
    if (unit == known.name) return known;
  ORVO_LOG(warning) << "export_geometries: unknown length unit \"" << unit << "\", written as MM.";
  return length_units[0];
}

/// The shortest text that reads back as the same double, with the decimal
/// point and the upper-case exponent both formats require of a real.
std::string real(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  const auto exponent = text.find('e');
  if (exponent != std::string::npos) text[exponent] = 'E';
  if (text.find('.') == std::string::npos) text.insert(exponent == std::string::npos ? text.size() : exponent, ".");
  return text;
}

/// Printable ASCII only: line breaks in a name must not break a record.
std::string printable(const std::string& text, char replacement) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = replacement;
  return out;
}

void check_finite(const std::string& name, const ExportPoints& points) {
  for (std::size_t i = 0; i < points.size(); ++i)
    if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1]) || !std::isfinite(points[i][2]))
      ORVO_RUNTIME_ERROR("export_geometries: point " + std::to_string(i) + " of " + name +
                         " has a non-finite coordinate.");
}

const Vector3& point_at(const std::string& name, const ExportPoints& points, std::uint64_t index) {
  if (index >= points.size())
    ORVO_RUNTIME_ERROR("export_geometries: point index " + std::to_string(index) + " of " + name +
                       " is out of range (" + std::to_string(points.size()) + " points).");
  return points[index];
}

/// Every listed name's curves, checked.
std::vector<NamedCurves> collect(const std::vector<std::string>& names, const PolygonMap& polygons,
                                 const LoopMap& loops, const PointPairMap& segments,
                                 const PointPairMap& more_segments) {
  std::vector<NamedCurves> out;
  std::set<std::string> seen;
  for (const auto& name : names) {
    if (!seen.insert(name).second) ORVO_RUNTIME_ERROR("export_geometries: " + name + " is listed twice.");
    NamedCurves named{name, {}};
    if (const auto it = polygons.find(name); it != polygons.end()) {
      check_finite(name, it->second.first);
      for (const auto& polygon : it->second.second) {
        if (polygon.empty()) continue;
        Curve curve;
        for (const auto index : polygon) curve.push_back(point_at(name, it->second.first, index));
        curve.push_back(curve.front());
        named.curves.push_back(std::move(curve));
      }
    }
    if (const auto it = loops.find(name); it != loops.end()) {
      check_finite(name, it->second.first);
      for (std::size_t l = 0; l < it->second.second.size(); ++l) {
        const auto& loop = it->second.second[l];
        if (loop.empty()) continue;
        Curve curve{point_at(name, it->second.first, loop.front().first)};
        for (std::size_t k = 0; k < loop.size(); ++k) {
          if (k > 0 && loop[k].first != loop[k - 1].second)
            ORVO_RUNTIME_ERROR("export_geometries: loop " + std::to_string(l) + " of " + name +
                               " is not a chain of segments.");
          curve.push_back(point_at(name, it->second.first, loop[k].second));
        }
        named.curves.push_back(std::move(curve));
      }
    }
    for (const auto* map : {&segments, &more_segments})
      if (const auto it = map->find(name); it != map->end())
        for (const auto& [a, b] : it->second) {
          check_finite(name, {a, b});
          named.curves.push_back({a, b});
        }
    if (named.curves.empty()) ORVO_RUNTIME_ERROR("export_geometries: " + name + " has no geometry.");
    out.push_back(std::move(named));
  }
  return out;
}

std::string utc_time(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &parts);
  return buffer;
}

// STEP ------------------------------------------------------------------

/// A string of the exchange structure: quotes and backslashes doubled,
/// anything outside printable ASCII as a blank.
std::string step_string(const std::string& text) {
  std::string out = "'";
  for (const char c : printable(text, ' ')) {
    out += c;
    if (c == '\'' || c == '\\') out += c;
  }
  return out + "'";
}

void write_step(std::ostream& out, const std::vector<NamedCurves>& named, const LengthUnit& unit,
                const std::string& file_name) {
  out << "ISO-10303-21;\nHEADER;\n"
      << "FILE_DESCRIPTION(('curve geometry'),'2;1');\n"
      << "FILE_NAME(" << step_string(file_name) << ",'" << utc_time("%Y-%m-%dT%H:%M:%S")
      << "',(''),(''),'orvo_occ','orvo_occ','');\n"
      << "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
  std::size_t next = 0;
  auto entity = [&](const std::string& text) {
    out << '#' << ++next << '=' << text << ";\n";
    return '#' + std::to_string(next);
  };

  std::string length;
  if (unit.si_prefix != nullptr) {
    length = entity(std::string("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(") + unit.si_prefix + ",.METRE.))");
  } else {
    const auto millimetre = entity("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
    const auto exponents = entity("DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.)");
    const auto measure = entity("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(" + real(unit.millimetres) + ")," +
                                millimetre + ")");
    length = entity(std::string("(CONVERSION_BASED_UNIT('") + unit.conversion + "'," + measure +
                    ")LENGTH_UNIT()NAMED_UNIT(" + exponents + "))");
  }
  const auto angle = entity("(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))");
  const auto solid_angle = entity("(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT())");
  const auto uncertainty = entity("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07)," + length +
                                  ",'distance_accuracy_value','confusion accuracy')");
  const auto context = entity("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((" +
                              uncertainty + "))GLOBAL_UNIT_ASSIGNED_CONTEXT((" + length + "," + angle + "," +
                              solid_angle + "))REPRESENTATION_CONTEXT('',''))");

  for (const auto& [name, curves] : named) {
    std::string polylines;
    for (const auto& curve : curves) {
      std::string references;
      for (std::size_t i = 0; i < curve.size(); ++i) {
        const auto& p = curve[i];
        // A closed curve ends on its first point's entity.
        const bool closing = i + 1 == curve.size() && i > 0 && curve[i] == curve[0];
        const std::string ref = closing ? references.substr(0, references.find(','))
                                        : entity("CARTESIAN_POINT('',(" + real(p[0]) + "," + real(p[1]) + "," +
                                                 real(p[2]) + "))");
        references += (references.empty() ? "" : ",") + ref;
      }
      polylines += (polylines.empty() ? "" : ",") + entity("POLYLINE('',(" + references + "))");
    }
    const auto set = entity("GEOMETRIC_CURVE_SET(" + step_string(name) + ",(" + polylines + "))");
    entity("GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION(" + step_string(name) + ",(" + set + ")," +
           context + ")");
  }
  out << "ENDSEC;\nEND-ISO-10303-21;\n";
}

// IGES ------------------------------------------------------------------

std::string hollerith(const std::string& text) {
  const std::string clean = printable(text, ' ');
  return std::to_string(clean.size()) + "H" + clean;
}

/// One 80-column record: 72 columns of data, the section letter, the
/// sequence number.
std::string record(const std::string& data, char section, std::size_t sequence) {
  char tail[16];
  std::snprintf(tail, sizeof tail, "%c%7zu", section, sequence);
  std::string line = data;
  line.resize(72, ' ');
  return line + tail + "\n";
}

std::string field8(const std::string& value) {
  return value.size() >= 8 ? value.substr(0, 8) : std::string(8 - value.size(), ' ') + value;
}
std::string field8(std::size_t value) { return field8(std::to_string(value)); }

struct IgesEntity {
  int type;
  int form;
  std::string label;
  std::size_t subscript;
  std::string status;
  std::vector<std::string> parameters;  // ends with the record delimiter
};

/// Parameters packed into lines of `width` columns; parameters break
/// between lines, only a text longer than a line is split.
std::vector<std::string> pack(const std::vector<std::string>& parameters, std::size_t width) {
  std::vector<std::string> data{""};
  for (const auto& parameter : parameters) {
    if (data.back().size() + parameter.size() > width && !data.back().empty()) data.emplace_back();
    std::string rest = parameter;
    while (data.back().size() + rest.size() > width) {
      const std::size_t room = width - data.back().size();
      data.back() += rest.substr(0, room);
      rest.erase(0, room);
      data.emplace_back();
    }
    data.back() += rest;
  }
  return data;
}

/// Parameter lines of one entity: 64 columns of data, the entity's D pointer
/// in columns 66 to 72.
std::vector<std::string> parameter_lines(const IgesEntity& e, std::size_t d_pointer) {
  std::vector<std::string> data = pack(e.parameters, 64);
  char pointer[16];
  std::snprintf(pointer, sizeof pointer, " %7zu", d_pointer);
  for (auto& line : data) {
    line.resize(64, ' ');
    line += pointer;
  }
  return data;
}

void write_iges(std::ostream& out, const std::vector<NamedCurves>& named, const LengthUnit& unit,
                const std::string& file_name) {
  std::vector<IgesEntity> entities;
  double largest = 0.0;
  for (const auto& [name, curves] : named) {
    const std::size_t name_pointer = 2 * entities.size() + 1;
    entities.push_back({406, 15, "NAME", 0, "00010000", {"406,", "1,", hollerith(name) + ";"}});
    for (std::size_t c = 0; c < curves.size(); ++c) {
      IgesEntity curve{106, 12, "CURVE", c + 1, "00000000", {"106,", "2,", std::to_string(curves[c].size()) + ","}};
      for (const auto& p : curves[c])
        for (int k = 0; k < 3; ++k) {
          curve.parameters.push_back(real(p[k]) + ",");
          largest = std::max(largest, std::abs(p[k]));
        }
      // No associativities; one property: the name.
      curve.parameters.insert(curve.parameters.end(), {"0,", "1,", std::to_string(name_pointer) + ";"});
      entities.push_back(std::move(curve));
    }
  }

  std::size_t s = 0, g = 0, d = 0, p = 0;
  out << record("Curve geometry written by orvo_occ.", 'S', ++s);

  const std::string date = utc_time("%Y%m%d.%H%M%S");
  const std::string product = hollerith(file_name);
  const std::vector<std::string> global{
      "1H,,", "1H;,", product + ",", product + ",", hollerith("orvo_occ") + ",", hollerith("1.0") + ",", "32,",
      "38,", "6,", "308,", "15,", product + ",", "1.,", std::to_string(unit.iges_flag) + ",",
      hollerith(unit.name) + ",", "1,", "1.,", hollerith(date) + ",", "1.E-07,", real(largest) + ",", ",", ",",
      "11,", "0,", hollerith(date) + ";"};
  for (const auto& line : pack(global, 72)) out << record(line, 'G', ++g);

  std::vector<std::vector<std::string>> parameters;
  for (std::size_t k = 0; k < entities.size(); ++k) parameters.push_back(parameter_lines(entities[k], 2 * k + 1));
  std::size_t p_start = 1;
  for (std::size_t k = 0; k < entities.size(); ++k) {
    const auto& e = entities[k];
    out << record(field8(e.type) + field8(p_start) + field8(0) + field8(0) + field8(0) + field8(0) + field8(0) +
                      field8(0) + e.status,
                  'D', ++d);
    out << record(field8(e.type) + field8(0) + field8(0) + field8(parameters[k].size()) + field8(e.form) +
                      field8("") + field8("") + field8(e.label) + field8(e.subscript),
                  'D', ++d);
    p_start += parameters[k].size();
  }
  for (const auto& lines : parameters)
    for (const auto& line : lines) out << record(line, 'P', ++p);

  char totals[96];
  std::snprintf(totals, sizeof totals, "S%07zuG%07zuD%07zuP%07zu", s, g, d, p);
  out << record(totals, 'T', 1);
}

}  // namespace

void export_geometries(const std::string& path, const std::vector<std::string>& names, const PolygonMap& polygons,
                       const LoopMap& loops, const PointPairMap& segments, const PointPairMap& more_segments,
                       const ValueMap& values, const std::string& unit, int setting) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool step = ext == ".stp" || ext == ".step";
  if (!step && ext != ".igs" && ext != ".iges")
    ORVO_RUNTIME_ERROR("export_geometries: \"" + ext + "\" is not a STEP or IGES extension.");
  if (setting != 1) ORVO_RUNTIME_ERROR("export_geometries: setting " + std::to_string(setting) + " is unknown.");
  if (!values.empty()) ORVO_RUNTIME_ERROR("export_geometries: values cannot be written to STEP or IGES.");
  const auto named = collect(names, polygons, loops, segments, more_segments);
  const LengthUnit& length = length_unit(unit);
  const std::string file_name = std::filesystem::path(path).filename().string();

  try {
    orvo::io::save_replacing(path, [&](const boost::filesystem::path& temporary) {
      std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
      if (!out) throw std::system_error(errno, std::generic_category(), "cannot open " + temporary.string());
      if (step)
        write_step(out, named, length, file_name);
      else
        write_iges(out, named, length, file_name);
      out.close();
      if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + temporary.string());
    });
  } catch (const std::system_error& e) {
    ORVO_RUNTIME_ERROR("export_geometries: cannot write " + path + ": " + e.what());
  }
}

}  // namespace orvo_occ
