/*
 * Turns a field report into result entries in one forward walk over its lines. A section marker
 * leads to a header, whose column names are matched to value positions, then to a dashed rule,
 * then to rows up to a closing line. Rows gather in a local container that is moved to the
 * caller's only at the end, so an error in a late section leaves the caller's container empty, not
 * half filled.
 */
#include "quobin/abaqus/deformation_parser.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "quobin/text_listing.hpp"

namespace quobin::abaqus {

namespace {

constexpr std::string_view section_marker = "reported at nodes for part:";
// The position here is the index of the value in an entry, so the order matters: "UR.UR1" is found
// at 3.
constexpr std::array<std::string_view, 6> components = {"U.U1",   "U.U2",   "U.U3",
                                                         "UR.UR1", "UR.UR2", "UR.UR3"};

bool is_rule(std::string_view line) {
  const std::vector<std::string_view> f = text::fields(line);
  return f.size() == 1 && f[0].size() >= 3 &&
         std::all_of(f[0].begin(), f[0].end(), [](char c) { return c == '-'; });
}

// The test for a line without fields also guards the row loop, which reads the first field of each
// row unasked.
bool ends_rows(std::string_view line) {
  return text::fields(line).empty() || text::starts_with_trimmed(line, "Minimum") ||
         text::starts_with_trimmed(line, "Maximum") || text::starts_with_trimmed(line, "At Node") ||
         text::starts_with_trimmed(line, "Total");
}

[[noreturn]] void fail(const std::string& name, std::size_t line_number, const std::string& why) {
  ORVO_RUNTIME_ERROR("Field report " + name + " line " + std::to_string(line_number) + ": " + why);
}

}  // namespace

void DeformationParser::operator()(const boost::filesystem::path& path,
                                   ResultContainer& container) const {
  // Emptied before the read, so that a file that cannot be read leaves no old results behind.
  container.clear();
  const std::string text = text::read_file(path);
  parse(text, path.string(), container);
}

void DeformationParser::parse(std::string_view text, const std::string& name,
                              ResultContainer& container) const {
  container.clear();
  const std::vector<std::string_view> lines = text::lines(text);
  ResultContainer out;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].find(section_marker) == std::string_view::npos) {
      ++i;
      continue;
    }
    const std::size_t section_line = i + 1;
    // The header: "Node Label ..." on one line, or "Node ..." over "Label ...".
    ++i;
    while (i < lines.size() && text::fields(lines[i]).empty()) ++i;
    if (i == lines.size() || !text::starts_with_trimmed(lines[i], "Node"))
      fail(name, section_line, "the section has no \"Node Label\" header");
    const std::vector<std::string_view> header = text::fields(lines[i]);
    // Values start after the label's heading: "Node Label U.U1" gives first column 2 and one value
    // column, and "Node U.U1" over "Label" gives 1 and also one.
    const std::size_t first_column = header.size() > 1 && header[1] == "Label" ? 2 : 1;
    const std::size_t n_columns = header.size() - first_column;
    // Column c of the header feeds component target[c], or none.
    std::vector<int> target(n_columns, -1);
    std::size_t n_values = 0;
    for (std::size_t c = 0; c < n_columns; ++c) {
      const auto it = std::find(components.begin(), components.end(), header[first_column + c]);
      if (it == components.end()) continue;
      target[c] = static_cast<int>(it - components.begin());
      // Sized by the highest component, not by the number of columns: U.U1 and U.U3 alone give 3
      // values, the middle one staying 0.
      n_values = std::max<std::size_t>(n_values, target[c] + 1);
    }
    if (n_values == 0) fail(name, i + 1, "the section has no U or UR column");
    ++i;
    while (i < lines.size() && !is_rule(lines[i])) ++i;
    if (i == lines.size()) fail(name, section_line, "the section's header has no dashed rule");
    ++i;
    std::vector<double> values;
    // The closing line is not consumed; the outer loop looks at it again while searching for the
    // next marker.
    for (; i < lines.size() && !ends_rows(lines[i]); ++i) {
      const std::vector<std::string_view> f = text::fields(lines[i]);
      const std::optional<std::uint32_t> label = text::parse_label(f[0]);
      if (!label && text::is_oversized_label(f[0])) text::refuse_oversized(name, i + 1, "Node label", f[0]);
      if (!label || f.size() != n_columns + 1)
        fail(name, i + 1, "expected a node label and " + std::to_string(n_columns) + " values");
      // Zeroes the reused buffer, so that no value of the row before shows through.
      values.assign(n_values, 0.0);
      for (std::size_t c = 0; c < n_columns; ++c) {
        const std::optional<double> v = text::parse_number(f[1 + c]);
        if (!v) fail(name, i + 1, "\"" + std::string(f[1 + c]) + "\" is no number");
        // A column with no target is dropped, but only after its text has passed as a number.
        if (target[c] >= 0) values[static_cast<std::size_t>(target[c])] = *v;
      }
      out.append(*label, values);
    }
  }
  if (out.empty()) ORVO_RUNTIME_ERROR("Field report " + name + " holds no node row");
  container = std::move(out);
}

}  // namespace quobin::abaqus
