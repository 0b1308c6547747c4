#pragma once
/// `file` URIs of input archives.

#include <string>

namespace vexa::common::worker {

/// The local path of a `file` URI whose host is empty or "localhost".
/// Throws `orvo::runtime_error` naming the URI for another scheme or host,
/// a relative or empty path, a bad percent escape or an encoded NUL.
std::string file_uri_to_path(const std::string& uri);

/// A `file` URI for an absolute local path, percent-encoding what needs it.
std::string path_to_file_uri(const std::string& absolute_path);

}  // namespace vexa::common::worker
