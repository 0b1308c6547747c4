/*
 * Turns a draping input text into a result text: it parses the input, has the net computed, and
 * writes the mesh back followed by the element results and the flat wrap. Failures inside travel
 * as exceptions and end at the public function, which logs them and reports them through its flag.
 */
#include "tamrel/draping/drape.hpp"

#include <sstream>

#include "net.hpp"
#include "orvo/log/logger.hpp"
#include "tamrel/io/draping_input.hpp"

namespace tamrel::draping {

namespace {

// Negative zero compares equal to zero, so it is written as plain zero.
std::string real(double value) { return io::draping_real(value == 0.0 ? 0.0 : value); }

std::string drape_text(const std::string& text, std::vector<std::string>& warnings) {
  io::DrapingInputData input;
  try {
    input = io::read_draping_input_data(text);
  } catch (const std::exception& error) {
    // Reading errors take the same type as failures of the net.
    throw detail::DrapingFailure(error.what());
  }
  const detail::NetResult net = detail::drape_net(input);
  warnings = net.warnings;

  // The header and the mesh as they came, then the results and the flat wrap.
  std::ostringstream out;
  out << io::draping_header_text(input) << '\n' << io::draping_mesh_text(input.nodes, input.elements);
  out << "ResultBlock\n";
  for (const auto& e : net.elements) {
    const auto& f = e.fibre;
    const auto& t = e.transverse;
    out << e.label << ", " << real(f.x()) << ", " << real(f.y()) << ", " << real(f.z()) << ", " << real(t.x())
        << ", " << real(t.y()) << ", " << real(t.z()) << ", " << real(e.rel_thickness) << '\n';
  }
  // A surface without a boundary loop has no flat wrap, and both blocks are left out.
  if (!net.flat_wrap.empty()) {
    out << "\nFlatWrapNodeBlock\n";
    for (std::size_t k = 0; k < net.flat_wrap.size(); ++k)
      out << k + 1 << ", " << real(net.flat_wrap[k].u) << ", " << real(net.flat_wrap[k].v) << '\n';
    out << "\nFlatWrapElementBlock\n";
    const std::size_t m = net.flat_wrap.size();
    // Segments join consecutive points and the last returns to the first: four points give 1-2,
    // 2-3, 3-4, 4-1.
    for (std::size_t k = 1; k <= m; ++k) out << k << ", 2, " << k << ", " << (k == m ? 1 : k + 1) << '\n';
  }
  return out.str();
}

}  // namespace

// On failure the text is empty and the reason appears only in the log.
std::pair<bool, std::string> drape(std::string& input) {
  try {
    std::vector<std::string> warnings;
    std::string result = drape_text(input, warnings);
    for (const std::string& warning : warnings) ORVO_LOG(warning) << warning;
    return {true, std::move(result)};
  } catch (const detail::DrapingFailure& failure) {
    ORVO_LOG(warning) << "Draping failed: " << failure.what() << ".";
  } catch (const std::exception& error) {
    ORVO_LOG(warning) << "Draping failed: " << error.what() << ".";
  }
  return {false, std::string()};
}

}  // namespace tamrel::draping
