/*
 * Turns a draping input into line-based text and reads such text back. The text holds
 * comma-separated key lines, a node block and an element block that each end at a blank line, and
 * "#" lines for further text. Both the string and the file writer build it through one helper, so
 * they give the same text for the same input. The reader goes line by line, keeping the current
 * block and the keys seen so far, and leaves checks that need the whole text to the end. Changes
 * to the layout have to be made on both sides.
 */
#include "tamrel/io/draping_input.hpp"

#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io {

namespace {

using orvo::linalg::Vector3;

/// A text as it may stand between quotes on one line.
std::string quotable(std::string text) {
  // The reader allows no quote inside a quoted text and ends a line at a newline, so each of these
  // becomes a blank: a"b is written as a b. The length stays the same.
  for (char& c : text)
    if (c == '"' || c == '\n' || c == '\r') c = ' ';
  return text;
}

void write_reals(std::ostream& out, const char* key, const double* values, std::size_t n) {
  out << key;
  for (std::size_t i = 0; i < n; ++i) out << ", " << draping_real(values[i]);
  out << '\n';
}

std::string input_text(const std::string& name, const std::string& id, const std::string& material_name,
                       const std::string& material_id, const std::vector<double>& coefficients,
                       const Vector3& seed_point, const Vector3& draping_direction,
                       const Vector3& draping_normal, const Vector3& fiber_direction, double mesh_size,
                       const DrapingNodeMap& nodes, const DrapingElementMap& elements,
                       const std::string& further) {
  // The four texts and the four vectors go in by position, so swapping two of the same type would
  // still compile.
  const DrapingHeader header{name,       id,           material_name,     material_id,    coefficients,
                             seed_point, draping_direction, draping_normal, fiber_direction, mesh_size};
  std::ostringstream out;
  out << draping_header_text(header) << draping_mesh_text(nodes, elements);
  // Every further line gets its own "# ", so none of them can be read back as a key or a block
  // line. An empty text adds no line; an empty line in the middle becomes a bare "# ".
  std::istringstream lines(further);
  for (std::string line; std::getline(lines, line);) out << "# " << line << '\n';
  return out.str();
}

/// One line of the text being read, for messages.
struct Line {
  // Counted from 1, with blank and "#" lines included, so it matches what an editor shows.
  std::size_t number;
  std::string text;
  [[noreturn]] void fail(const std::string& why) const {
    ORVO_RUNTIME_ERROR("read_draping_input_data: line " + std::to_string(number) + " (\"" + text + "\"): " + why);
  }
};

/// The comma-separated fields after the first, blanks trimmed.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, ',')) {
    const auto first = field.find_first_not_of(" \t");
    const auto last = field.find_last_not_of(" \t");
    out.push_back(first == std::string::npos ? std::string() : field.substr(first, last - first + 1));
  }
  // getline yields no field after a final comma, so it is added here: "1, 2," gives three fields,
  // the last one empty, and the count checks of the caller see it. The key or label is field 0.
  if (!text.empty() && text.back() == ',') out.emplace_back();
  return out;
}

double to_real(const Line& line, const std::string& field) {
  std::size_t used = 0;
  double value = 0.0;
  try {
    // stod stops at the first character it can't use and reports how many it took. For "1.5x" that
    // is 3 of 4, which the size comparison below refuses. It also accepts "inf" and "nan", hence
    // the isfinite check.
    value = std::stod(field, &used);
  } catch (const std::out_of_range&) {
    line.fail("\"" + field + "\" is not a finite number");
  } catch (const std::exception&) {
    line.fail("\"" + field + "\" is not a number");
  }
  if (used != field.size()) line.fail("\"" + field + "\" is not a number");
  if (!std::isfinite(value)) line.fail("\"" + field + "\" is not a finite number");
  return value;
}

unsigned int to_label(const Line& line, const std::string& field) {
  // Only digits pass, because stoull would take a minus sign and wrap the value. Ten digits are
  // enough for 4294967295, the largest label, and keep stoull itself from overflowing; 4294967296
  // also has ten and is refused by the comparison below.
  if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos || field.size() > 10)
    line.fail("\"" + field + "\" is not an unsigned integer");
  const unsigned long long value = std::stoull(field);
  if (value > 0xffffffffull) line.fail("\"" + field + "\" is not an unsigned integer");
  return static_cast<unsigned int>(value);
}

// The caller must have checked that f holds three fields from index `from` on; there is no bounds
// check here.
Vector3 to_point(const Line& line, const std::vector<std::string>& f, std::size_t from) {
  return Vector3(to_real(line, f[from]), to_real(line, f[from + 1]), to_real(line, f[from + 2]));
}

}  // namespace

std::string draping_real(double value) {
  // 17 significant digits bring a double back exactly when read; 0.1 is written as
  // 0.10000000000000001. The longest result, such as -1.2345678901234567e-308, takes 24 characters
  // and the terminator, so 32 are enough.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string draping_header_text(const DrapingHeader& header) {
  std::ostringstream out;
  out << "Name, \"" << quotable(header.name) << "\"\n";
  out << "Id, \"" << quotable(header.id) << "\"\n";
  out << "MatName, \"" << quotable(header.material_name) << "\"\n";
  out << "MatId, \"" << quotable(header.material_id) << "\"\n";
  write_reals(out, "DrapingCoefficient", header.coefficients.data(), header.coefficients.size());
  write_reals(out, "SeedPoint", header.seed_point.data(), 3);
  write_reals(out, "DrapingDirection", header.draping_direction.data(), 3);
  write_reals(out, "DrapingNormal", header.draping_normal.data(), 3);
  write_reals(out, "FiberDirection", header.fiber_direction.data(), 3);
  out << "MeshSize, " << draping_real(header.mesh_size) << '\n';
  return out.str();
}

std::string draping_mesh_text(const DrapingNodeMap& nodes, const DrapingElementMap& elements) {
  std::ostringstream out;
  out << "NodeBlock\n";
  for (const auto& [label, x] : nodes)
    out << label << ", " << draping_real(x.x()) << ", " << draping_real(x.y()) << ", " << draping_real(x.z()) << '\n';
  // The blank line in front ends the node block. Without it the reader would meet "ElementBlock"
  // while still inside that block and fail.
  out << "\nElementBlock\n";
  for (const auto& [label, node_labels] : elements) {
    // The node count comes before the labels: element 7 on nodes 1, 2 and 3 is written as "7, 3,
    // 1, 2, 3".
    out << label << ", " << node_labels.size();
    for (const unsigned int node : node_labels) out << ", " << node;
    out << '\n';
  }
  out << '\n';
  return out.str();
}

std::string get_draping_input_data(const std::string& name, const std::string& id,
                                   const std::string& material_name, const std::string& material_id,
                                   const std::vector<double>& coefficients, const Vector3& seed_point,
                                   const Vector3& draping_direction, const Vector3& draping_normal,
                                   const Vector3& fiber_direction, double mesh_size,
                                   const DrapingNodeMap& nodes, const DrapingElementMap& elements,
                                   const std::string& further) {
  return input_text(name, id, material_name, material_id, coefficients, seed_point, draping_direction,
                    draping_normal, fiber_direction, mesh_size, nodes, elements, further);
}

void write_draping_input_data(const std::string& name, const std::string& id,
                              const std::string& material_name, const std::string& material_id,
                              const std::vector<double>& coefficients, const Vector3& seed_point,
                              const Vector3& draping_direction, const Vector3& draping_normal,
                              const Vector3& fiber_direction, double mesh_size, const DrapingNodeMap& nodes,
                              const DrapingElementMap& elements, const std::string& file_name,
                              const std::string& further) {
  // The whole text is built before a file is touched. It then goes to a ".part" file beside the
  // target, so the rename stays within one folder and an existing target keeps its content until
  // the new text has been written.
  const std::string text = input_text(name, id, material_name, material_id, coefficients, seed_point,
                                      draping_direction, draping_normal, fiber_direction, mesh_size, nodes,
                                      elements, further);
  const boost::filesystem::path path(file_name);
  boost::filesystem::path temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, and a failure there sets the stream's state too. The one check
    // after it therefore covers opening, writing and closing.
    out.close();
    if (!out) {
      // The error code overload keeps a failed removal from throwing in place of the message
      // below.
      boost::system::error_code ignored;
      boost::filesystem::remove(temporary, ignored);
      ORVO_RUNTIME_ERROR("write_draping_input_data: cannot write the draping input file " + file_name + ".");
    }
  }
  boost::system::error_code error;
  boost::filesystem::rename(temporary, path, error);
  if (error) {
    boost::system::error_code ignored;
    boost::filesystem::remove(temporary, ignored);
    ORVO_RUNTIME_ERROR("write_draping_input_data: cannot write the draping input file " + file_name + ": " +
                       error.message() + ".");
  }
}

DrapingInputData read_draping_input_data(const std::string& text) {
  DrapingInputData data;
  // Holds keys and block names alike: an insert that fails is a duplicate, and a required name not
  // in it at the end is missing.
  std::set<std::string> seen;
  enum class Block { none, nodes, elements } block = Block::none;
  std::vector<std::pair<Line, std::vector<unsigned int>>> element_lines;
  std::vector<std::string> further;
  std::istringstream in(text);
  std::string raw;
  for (std::size_t number = 1; std::getline(in, raw); ++number) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const Line line{number, raw};
    // Tested before anything else, so a "#" line inside a block is collected without ending the
    // block. One blank after the "#" is dropped, the one the writer adds: "#  a" gives " a", and a
    // lone "#" gives an empty line.
    if (raw.rfind("#", 0) == 0) {
      further.push_back(raw.size() > 1 && raw[1] == ' ' ? raw.substr(2) : raw.substr(1));
      continue;
    }
    if (raw.find_first_not_of(" \t") == std::string::npos) {
      block = Block::none;
      continue;
    }
    // The names must fill the line exactly, without blanks around them, unlike keys, which are
    // trimmed.
    if (raw == "NodeBlock" || raw == "ElementBlock") {
      if (block != Block::none) line.fail("a block starts before the previous one ended");
      block = raw == "NodeBlock" ? Block::nodes : Block::elements;
      if (!seen.insert(raw).second) line.fail("the block appears twice");
      continue;
    }
    const auto f = fields(raw);
    if (block == Block::nodes) {
      if (f.size() != 4) line.fail("a node line has a label and three coordinates");
      const unsigned int label = to_label(line, f[0]);
      if (!data.nodes.emplace(label, to_point(line, f, 1)).second)
        line.fail("node " + std::to_string(label) + " appears twice");
      continue;
    }
    if (block == Block::elements) {
      if (f.size() < 3) line.fail("an element line has a label, a node count and node labels");
      const unsigned int label = to_label(line, f[0]);
      const unsigned int count = to_label(line, f[1]);
      // Label and count take two fields, so "7, 3, 1, 2, 3" has 5 - 2 = 3 node labels. The size
      // check above keeps the subtraction from wrapping and means a count of 0 can't match.
      if (count != f.size() - 2) line.fail("the node count differs from the node labels given");
      std::vector<unsigned int> node_labels;
      for (std::size_t i = 2; i < f.size(); ++i) node_labels.push_back(to_label(line, f[i]));
      if (data.elements.count(label)) line.fail("element " + std::to_string(label) + " appears twice");
      // The map is filled first, as the next line moves the labels away. The line is kept with
      // them so that a later message can still quote it.
      data.elements.emplace(label, node_labels);
      element_lines.emplace_back(line, std::move(node_labels));
      continue;
    }
    // Reached only outside a block. A key line that follows a block without a blank line between
    // them would be taken as a node or element line.
    const std::string key = f[0];
    if (!seen.insert(key).second) line.fail("the key " + key + " appears twice");
    // A quoted text may hold commas: it is the whole rest of the line.
    auto quoted = [&]() {
      // Works on the raw line because the fields are already split at commas: for Name, "a, b" the
      // value is a, b. A line without a comma gives an empty value and fails below. The search
      // from index 1 must find the closing quote first, so a third quote is refused.
      std::string value = raw.substr(raw.find(',') == std::string::npos ? raw.size() : raw.find(',') + 1);
      const auto first = value.find_first_not_of(" \t");
      const auto last = value.find_last_not_of(" \t");
      value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
      if (value.size() < 2 || value.front() != '"' || value.back() != '"' ||
          value.find('"', 1) != value.size() - 1)
        line.fail("the value of " + key + " is one quoted text");
      return value.substr(1, value.size() - 2);
    };
    auto point = [&]() {
      if (f.size() != 4) line.fail("the value of " + key + " is three numbers");
      return to_point(line, f, 1);
    };
    if (key == "Name") {
      data.name = quoted();
    } else if (key == "Id") {
      data.id = quoted();
    } else if (key == "MatName") {
      data.material_name = quoted();
    } else if (key == "MatId") {
      data.material_id = quoted();
    } else if (key == "DrapingCoefficient") {
      if (f.size() < 2) line.fail("the value of " + key + " is one or more numbers");
      for (std::size_t i = 1; i < f.size(); ++i) data.coefficients.push_back(to_real(line, f[i]));
    } else if (key == "SeedPoint") {
      data.seed_point = point();
    } else if (key == "DrapingDirection") {
      data.draping_direction = point();
    } else if (key == "DrapingNormal") {
      data.draping_normal = point();
    } else if (key == "FiberDirection") {
      data.fiber_direction = point();
    } else if (key == "MeshSize") {
      if (f.size() != 2) line.fail("the value of MeshSize is one number");
      data.mesh_size = to_real(line, f[1]);
    } else {
      line.fail("unknown key " + key);
    }
  }
  // Each key and both blocks are required, in whatever order they came; a block may be empty, but
  // its name line must be there.
  for (const char* key : {"Name", "Id", "MatName", "MatId", "DrapingCoefficient", "SeedPoint", "DrapingDirection",
                          "DrapingNormal", "FiberDirection", "MeshSize", "NodeBlock", "ElementBlock"})
    if (!seen.count(key)) ORVO_RUNTIME_ERROR(std::string("read_draping_input_data: the key ") + key + " is missing.");
  // Node labels are looked up only now, since the element block may stand before the node block.
  for (const auto& [line, node_labels] : element_lines)
    for (const unsigned int node : node_labels)
      if (!data.nodes.count(node)) line.fail("node " + std::to_string(node) + " is not in the node block");
  // Newlines go between the lines and not after the last, so "a" and "b" become "a\nb".
  for (std::size_t i = 0; i < further.size(); ++i) data.further += (i ? "\n" : "") + further[i];
  return data;
}

}  // namespace tamrel::io
