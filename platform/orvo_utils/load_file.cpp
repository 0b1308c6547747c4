/*
 * Reads a whole file into a string byte for byte, reporting failure by its return value or through
 * ORVO_RUNTIME_ERROR.
 */
#include "orvo/load_file.hpp"

#include <fstream>
#include <iterator>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace orvo {

bool load(const boost::filesystem::path& path, std::string& text, bool raise, int log_level) {
  text.clear();
  std::ifstream in(path.string(), std::ios::binary);
  std::string content;
  if (in) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || in.bad() || (!in.eof() && in.fail())) {
    if (raise) ORVO_RUNTIME_ERROR("Unable to read file " + path.string() + ".");
    return false;
  }
  // Swapped in only after the stream checks, so a failed read leaves text empty rather than partly
  // filled.
  text.swap(content);
  if (log_level >= 1) ORVO_LOG(debug) << "Loaded " << text.size() << " bytes from " << path.string();
  return true;
}

}  // namespace orvo
