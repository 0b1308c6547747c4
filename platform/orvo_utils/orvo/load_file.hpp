#pragma once
/// Reading a whole file into a text.

#include <boost/filesystem/path.hpp>
#include <string>

namespace orvo {

/// Replaces `text` by the bytes of the file at `path`, unchanged. With
/// `raise` a file that cannot be read throws `orvo::runtime_error` naming
/// the path; without, false is returned and `text` is left empty. A
/// `log_level` of 1 or more logs the number of bytes read at debug level.
bool load(const boost::filesystem::path& path, std::string& text, bool raise, int log_level);

}  // namespace orvo
