/*
 * Splits a text listing into lines and fields and converts fields to numbers. The splitters return
 * views into the caller's text, so that text must outlive them. The converters accept a field as a
 * whole or return nothing, which leaves the caller to decide whether a mismatch is an error; digit
 * runs too large for a label can be told apart and refused.
 */
#include "quobin/text_listing.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "orvo_utils/src/assertion.hpp"

namespace quobin::text {

std::string read_file(const boost::filesystem::path& path) {
  // Binary mode hands over the line ends unchanged on each platform; lines() strips the "\r"
  // itself.
  std::ifstream in(path.string(), std::ios::binary);
  if (!in) ORVO_RUNTIME_ERROR("Cannot read result listing " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) ORVO_RUNTIME_ERROR("Cannot read result listing " + path.string());
  return content.str();
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // An empty line is kept, so positions in the result match line numbers, and a final line end
  // adds no further line: "a\r\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // Blanks at the end of the line leave an empty run, which is no field.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<double> parse_number(std::string_view field) {
  // The limit keeps the copy within the buffer.
  if (field.empty() || field.size() > 64) return std::nullopt;
  char buffer[65];
  std::size_t n = 0;
  for (const char c : field) {
    // Digits, sign, point and exponent letters only: keeps out "inf",
    // "nan" and hexadecimal forms.
    const bool allowed = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' ||
                         c == 'E' || c == 'e' || c == 'D' || c == 'd';
    if (!allowed) return std::nullopt;
    // std::from_chars knows no Fortran D exponent: "2.0D+00" becomes "2.0E+00" and gives 2.
    buffer[n++] = (c == 'D' || c == 'd') ? 'E' : c;
  }
  const char* first = buffer;
  // std::from_chars accepts a leading minus but no plus.
  if (*first == '+') ++first;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(first, buffer + n, value);
  // Requiring the end of the field refuses "1.5-3", where the conversion stops after "1.5".
  if (ec != std::errc() || end != buffer + n || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_label(std::string_view field) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // "4294967295" is the largest label; "4294967296" is out of range, and "-1" or "12a" is no label
  // either.
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

bool is_oversized_label(std::string_view field) {
  if (field.empty()) return false;
  for (const char c : field)
    if (c < '0' || c > '9') return false;
  // For a run of digits, parse_label can fail through overflow alone.
  return !parse_label(field);
}

void refuse_oversized(const std::string& name, std::size_t line_number, const std::string& what,
                      std::string_view field) {
  ORVO_RUNTIME_ERROR(what + " " + std::string(field) + " on line " + std::to_string(line_number) + " of \"" +
                     name + "\" does not fit an unsigned 32-bit integer");
}

bool starts_with_trimmed(std::string_view line, std::string_view prefix) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  // A line of blanks leaves i at its size, where substr still gives a valid empty view.
  return line.substr(i).starts_with(prefix);
}

}  // namespace quobin::text
