#pragma once
/// Paths stored relative to a directory, so that a file and its companions
/// can move together.

#include <boost/filesystem/path.hpp>

namespace orvo {

/// Sets `result` to `path` expressed relative to `base` and returns true when
/// both are absolute and share one root (root name and root directory); the
/// comparison is lexical, no file is consulted. Otherwise `result` is `path`
/// unchanged (an empty path stays empty) and the return is false. A path
/// equal to `base` gives ".".
bool as_relative_to(const boost::filesystem::path& path, const boost::filesystem::path& base,
                    boost::filesystem::path& result);

}  // namespace orvo
