#pragma once
/// The check every reader of a named file makes before it opens it: only a
/// regular file is read. Opening a FIFO blocks until a writer comes, a
/// device may never end, a folder or socket is no data; none of them may
/// reach a reader, least of all one that holds a library-wide lock while
/// it opens.

#include <sys/stat.h>

#include <boost/filesystem/path.hpp>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/quoted_path.hpp"

namespace orvo::io {

/// Throws `orvo::runtime_error` "<what> "<path>" is not a regular file"
/// when `path` (followed through symbolic links) exists and is a folder,
/// FIFO, socket or device. A path that cannot be examined (missing, no
/// permission) passes: the reader's own open then reports it.
inline void require_regular_file(const boost::filesystem::path& path, const std::string& what) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  if (!S_ISREG(info.st_mode))
    ORVO_RUNTIME_ERROR(what + " " + quoted_path(path) + " is not a regular file");
}

}  // namespace orvo::io
