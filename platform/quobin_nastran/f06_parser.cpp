/*
 * Extracts one displacement vector from a printed listing. A single pass over the lines tracks the
 * subcase and load factor of the current page, opens a block at a displacement title and appends
 * table rows to the latest block. Afterwards one block is chosen by the requested subcase and load
 * factor and copied to the output. Rows that cannot be read raise an error with their line number,
 * and so does a request that no filled block meets.
 */
#include "quobin/nastran/f06_parser.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "quobin/text_listing.hpp"

namespace quobin::nastran {

namespace {

// Matched exactly as printed, with one blank between letters and three between words.
constexpr std::string_view displacement_title = "D I S P L A C E M E N T   V E C T O R";

/// One printed displacement block, continued over page breaks while the
/// page headers keep its subcase and load factor.
struct Block {
  // Stays empty when the page named no subcase; such a block never matches a requested number.
  std::optional<unsigned> subcase;
  std::optional<double> factor;
  ResultContainer entries;
};

/// The number after `key` on `line` (an "=" between them is skipped).
std::optional<double> number_after(std::string_view line, std::string_view key) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> f = text::fields(line.substr(at + key.size()));
  std::size_t i = 0;
  if (i < f.size() && f[i] == "=") ++i;
  // Covers an equals sign joined to the number: "SUBCASE 5", "SUBCASE = 5" and "SUBCASE =5" all
  // give 5.
  if (i < f.size() && f[i].starts_with('=')) return text::parse_number(f[i].substr(1));
  return i < f.size() ? text::parse_number(f[i]) : std::nullopt;
}

/// The field that holds the subcase number on `line`, for messages.
std::string_view subcase_field(std::string_view line) {
  const std::size_t at = line.find("SUBCASE");
  const std::vector<std::string_view> f = text::fields(line.substr(at + 7));
  std::size_t i = 0;
  if (i < f.size() && f[i] == "=") ++i;
  if (i < f.size() && f[i].starts_with('=')) return f[i].substr(1);
  return i < f.size() ? f[i] : std::string_view();
}

bool same_factor(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  // The tolerance is relative because listings print rounded factors: 0.3333333 matches 1/3, off
  // by about 3e-8 with 3e-7 allowed, while 0.333 does not. Zero matches nothing but zero.
  return std::fabs(*a - *b) <= 1e-6 * std::max(std::fabs(*a), std::fabs(*b));
}

[[noreturn]] void malformed(const std::string& name, std::size_t line_number,
                            std::string_view line) {
  ORVO_RUNTIME_ERROR("Malformed displacement line " + std::to_string(line_number) + " in " +
                     name + ": \"" + std::string(line) + "\"");
}

}  // namespace

void F06Parser::operator()(const boost::filesystem::path& path, ResultContainer& container,
                           bool subcase_given, unsigned subcase, bool load_factor_given,
                           double load_factor) const {
  // Emptied before the file is read, so an unreadable file leaves no old entries behind.
  container.clear();
  const std::string text = text::read_file(path);
  parse(text, path.string(), container, subcase_given, subcase, load_factor_given, load_factor);
}

void F06Parser::parse(std::string_view text, const std::string& name,
                      ResultContainer& container, bool subcase_given, unsigned subcase,
                      bool load_factor_given, double load_factor) const {
  container.clear();
  std::vector<Block> blocks;
  std::optional<unsigned> page_subcase;
  std::optional<double> page_factor;
  bool in_rows = false;
  std::size_t line_number = 0;
  for (const std::string_view raw : text::lines(text)) {
    ++line_number;
    // Column 1 is the printer's carriage control: "1" starts a page.
    if (!raw.empty() && raw.front() == '1') {
      // Each page has to state its own subcase and factor; values kept from the page before could
      // label a block wrongly.
      page_subcase.reset();
      page_factor.reset();
      in_rows = false;
    }
    // The control character is cut off before splitting, as a "0" there would otherwise become the
    // first field or part of it.
    const std::string_view line = raw.empty() ? raw : raw.substr(1);
    const std::vector<std::string_view> f = text::fields(line);
    if (f.empty()) continue;
    if (line.find(displacement_title) != std::string_view::npos) {
      // A title repeated with the same subcase and factor as the latest block continues it, which
      // joins tables split by page breaks. Any change starts a new block.
      if (blocks.empty() || blocks.back().subcase != page_subcase ||
          !same_factor(blocks.back().factor, page_factor))
        blocks.push_back(Block{page_subcase, page_factor, {}});
      in_rows = false;
      continue;
    }
    if (!in_rows) {
      if (const std::optional<double> n = number_after(line, "SUBCASE"); n) {
        // Fractions and negative numbers are refused before the conversion to unsigned.
        if (*n < 0 || *n != std::floor(*n)) malformed(name, line_number, raw);
        // Converted unchecked, 4294967297 would become subcase 1 and the
        // values of another subcase would be loaded.
        if (*n > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
          text::refuse_oversized(name, line_number, "Subcase number", subcase_field(line));
        page_subcase = static_cast<unsigned>(*n);
      }
      // The step value stands in where a line has no readable load factor; a line with neither
      // keeps the page's value.
      if (auto factor = number_after(line, "LOAD FACTOR")) page_factor = factor;
      else if (auto step = number_after(line, "LOAD STEP")) page_factor = step;
      // The test for a block guarantees that blocks.back() exists once rows are read.
      if (!blocks.empty() && f.size() >= 3 && f[0] == "POINT" && f[1] == "ID.") in_rows = true;
      continue;
    }
    const std::optional<std::uint32_t> label = text::parse_label(f[0]);
    // Must come before the test that ends the table, or an id such as 4294967296 would silently
    // cut the block short.
    if (!label && text::is_oversized_label(f[0])) text::refuse_oversized(name, line_number, "Point id", f[0]);
    if (!label) {
      in_rows = false;  // the block ends; headers of the next output follow
      continue;
    }
    if (f.size() < 2) malformed(name, line_number, raw);
    if (f[1] == "S" || f[1] == "E") continue;  // scalar and extra points carry one value
    // A grid row has exactly eight fields: the id, "G" and six components.
    if (f[1] != "G" || f.size() != 8) malformed(name, line_number, raw);
    double values[6];
    for (std::size_t c = 0; c < 6; ++c) {
      const std::optional<double> v = text::parse_number(f[2 + c]);
      if (!v) malformed(name, line_number, raw);
      values[c] = *v;
    }
    blocks.back().entries.append(*label, values);
  }

  const std::optional<unsigned> first_subcase =
      blocks.empty() ? std::nullopt : blocks.front().subcase;
  const Block* selected = nullptr;
  // The loop runs on after a match, so the last matching block wins. With neither value given,
  // blocks (1, 0.5), (1, 1.0) and (2, 1.0) as subcase and factor yield the second: the last one of
  // the first subcase.
  for (const Block& block : blocks) {
    if (subcase_given && block.subcase != subcase) continue;
    // A factor without a subcase is searched for across all subcases.
    if (load_factor_given && !same_factor(block.factor, load_factor)) continue;
    if (!subcase_given && !load_factor_given && block.subcase != first_subcase) continue;
    selected = &block;
  }
  // A chosen block without grid rows counts as not found, so success always delivers entries.
  if (selected == nullptr || selected->entries.empty()) {
    std::ostringstream what;
    // 17 digits show the requested factor exactly enough to tell it from a close printed one.
    what.precision(17);
    what << "No displacement vector in " << name << " for subcase ";
    if (subcase_given) what << subcase;
    else what << (load_factor_given ? "(any)" : "(first)");
    what << " and load factor ";
    if (load_factor_given) what << load_factor;
    else what << "(any)";
    ORVO_RUNTIME_ERROR(what.str());
  }
  container = selected->entries;
}

}  // namespace quobin::nastran
