#pragma once
/// How file paths appear in log lines and messages: in double quotes, with
/// an ampersand before every double quote or ampersand inside the path, the
/// form a streamed `boost::filesystem::path` takes.

#include <boost/filesystem/path.hpp>

#include <iomanip>
#include <sstream>
#include <string>

namespace orvo::io {

inline std::string quoted_path(const boost::filesystem::path& path) {
  std::ostringstream text;
  text << std::quoted(path.string(), '"', '&');
  return text.str();
}

}  // namespace orvo::io
