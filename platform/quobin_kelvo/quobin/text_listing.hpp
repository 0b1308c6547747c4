#pragma once
/// Helpers of the text listing readers: the whole file as text, its lines,
/// its whitespace-separated fields and the number forms listings print.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quobin::text {

/// The file's content; throws `orvo::runtime_error` naming the file when it
/// cannot be read.
std::string read_file(const boost::filesystem::path& path);

/// The lines of `text` without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines(std::string_view text);

/// The whitespace-separated fields of `line`.
std::vector<std::string_view> fields(std::string_view line);

/// A finite number in plain or Fortran form ("12", "-3.5", "1.5E-03",
/// "-.25E+01", "2.0D+00"), the whole field; nothing otherwise.
std::optional<double> parse_number(std::string_view field);

/// A decimal unsigned 32-bit integer, the whole field; nothing otherwise.
std::optional<std::uint32_t> parse_label(std::string_view field);

/// True when `field` is a run of decimal digits too large for an unsigned
/// 32-bit integer: a number meant as an id that must be refused, never
/// wrapped or taken for text.
bool is_oversized_label(std::string_view field);

/// Throws `orvo::runtime_error` "<what> <field> on line <n> of \"<name>\"
/// does not fit an unsigned 32-bit integer".
[[noreturn]] void refuse_oversized(const std::string& name, std::size_t line_number,
                                   const std::string& what, std::string_view field);

/// True when `line` starts with `prefix` after leading blanks.
bool starts_with_trimmed(std::string_view line, std::string_view prefix);

}  // namespace quobin::text
