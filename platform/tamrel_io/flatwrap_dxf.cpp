/*
 * Writes a flat mesh as line entities plus one text entity in ASCII DXF, a format of alternating
 * group-code and value lines. The input is checked in full first, then the drawing goes to a
 * temporary file that replaces the target only once it has been closed without error. A failure
 * before that point leaves an existing target untouched.
 */
#include "tamrel/io/flatwrap_dxf.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io {

namespace {

std::string real(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// A line break inside the value would shift the pairing of codes and values for the lines after
// it. A CR LF pair becomes two blanks.
std::string one_line(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

}  // namespace

void write_flatwrap_dxf(const std::map<std::uint32_t, orvo::linalg::Vector2>& nodes,
                        const std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>& elements,
                        const std::string& path, const std::string& text) {
  // Everything is checked before the file is opened.
  for (const auto& [label, x] : nodes)
    if (!std::isfinite(x[0]) || !std::isfinite(x[1]))
      ORVO_RUNTIME_ERROR("write_flatwrap_dxf: node " + std::to_string(label) + " has a non-finite coordinate.");
  // With both ends of each element known here, the at() lookups below cannot throw.
  for (const auto& [label, ends] : elements)
    for (const std::uint32_t node : {ends.first, ends.second})
      if (nodes.find(node) == nodes.end())
        ORVO_RUNTIME_ERROR("write_flatwrap_dxf: element " + std::to_string(label) + " names the unknown node " +
                           std::to_string(node) + ".");

  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) ORVO_RUNTIME_ERROR("write_flatwrap_dxf: cannot write " + path + ".");
    out << "0\nSECTION\n2\nENTITIES\n";
    for (const auto& [label, ends] : elements) {
      const auto& a = nodes.at(ends.first);
      const auto& b = nodes.at(ends.second);
      out << "0\nLINE\n8\nFLATWRAP\n10\n" << real(a[0]) << "\n20\n" << real(a[1]) << "\n30\n0\n11\n" << real(b[0])
          << "\n21\n" << real(b[1]) << "\n31\n0\n";
    }
    out << "0\nTEXT\n8\nFLATWRAP\n10\n0\n20\n0\n30\n0\n40\n1\n1\n" << one_line(text) << "\n";
    out << "0\nENDSEC\n0\nEOF\n";
    // Buffered bytes may be written only now, so the test after closing catches late failures as
    // well as earlier ones, which the stream remembers.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      ORVO_RUNTIME_ERROR("write_flatwrap_dxf: cannot write " + path + ".");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    ORVO_RUNTIME_ERROR("write_flatwrap_dxf: cannot write " + path + ": " + error.message() + ".");
  }
}

}  // namespace tamrel::io
