/*
 * Picks the data lines out of a printed listing: a node label followed by nothing but numbers.
 * Other lines, such as headings, are passed over without an error. Entries gather in a local
 * container that replaces the caller's after the last line, so a failure leaves the caller's
 * empty.
 */
#include "quobin/kelvo/nodal_result_parser.hpp"

#include <algorithm>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "quobin/text_listing.hpp"

namespace quobin::kelvo {

void NodalResultParser::operator()(const boost::filesystem::path& path,
                                   ResultContainer& container, unsigned n) const {
  container.clear();
  const std::string text = text::read_file(path);
  parse(text, path.string(), container, n);
}

void NodalResultParser::parse(std::string_view text, const std::string& name,
                              ResultContainer& container, unsigned n) const {
  container.clear();
  ResultContainer out;
  std::vector<double> values;
  std::size_t line_number = 0;
  for (const std::string_view line : text::lines(text)) {
    ++line_number;
    const std::vector<std::string_view> f = text::fields(line);
    if (f.size() < 2) continue;
    const std::optional<std::uint32_t> label = text::parse_label(f[0]);
    // An oversized label stays in play until the other fields are known to be numbers; only then
    // is it an error.
    if (!label && !text::is_oversized_label(f[0])) continue;
    values.clear();
    bool numbers_only = true;
    for (std::size_t i = 1; i < f.size() && numbers_only; ++i) {
      const std::optional<double> v = text::parse_number(f[i]);
      if (v) values.push_back(*v);
      else numbers_only = false;
    }
    if (!numbers_only) continue;
    // A data line whose node number does not fit: skipping it would leave
    // that node's results silently at zero.
    if (!label) text::refuse_oversized(name, line_number, "Node number", f[0]);
    // Cut only after every field was tested: with n = 3, six numbers keep the first three, but a
    // word in sixth place drops the line.
    values.resize(std::min<std::size_t>(values.size(), n));
    out.append(*label, values);
  }
  if (out.empty()) ORVO_RUNTIME_ERROR("Nodal result listing " + name + " holds no node data");
  container = std::move(out);
}

}  // namespace quobin::kelvo
