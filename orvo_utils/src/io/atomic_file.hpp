#pragma once
/// Replacing a file so that a failure never costs the previous one: the new
/// content goes to a temporary file beside the target (same file system, so
/// the rename is atomic), is flushed to disk, and only then renamed over the
/// target; the directory entry is flushed last.

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace orvo::io {

/// A fresh name in the target's directory, hidden and unlikely to collide;
/// create the file exclusively so that an existing one is never clobbered.
inline boost::filesystem::path temporary_path_beside(const boost::filesystem::path& target) {
  const boost::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : boost::filesystem::path(".");
  return folder / boost::filesystem::unique_path("." + target.filename().string() +
                                                 ".%%%%-%%%%-%%%%.tmp");
}

/// Removes `path` if it exists; never throws (used on failure paths).
inline void remove_quietly(const boost::filesystem::path& path) noexcept {
  boost::system::error_code ignored;
  boost::filesystem::remove(path, ignored);
}

namespace detail {
[[noreturn]] inline void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

inline void sync_path(const boost::filesystem::path& path, bool directory) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) throw_errno("cannot open " + path.string());
  // Some file systems cannot sync a directory and say so with EINVAL; the
  // rename itself has happened then, which is all they offer.
  if (::fsync(fd) != 0 && !(directory && errno == EINVAL)) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "cannot sync " + path.string());
  }
  ::close(fd);
}
}  // namespace detail

/// Flushes the complete, closed `temporary` to disk, renames it over
/// `target` and flushes the directory. On failure `temporary` is removed,
/// `target` is as it was, and `std::system_error` names the step.
inline void replace_with(const boost::filesystem::path& temporary,
                         const boost::filesystem::path& target) {
  try {
    detail::sync_path(temporary, false);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
      detail::throw_errno("cannot rename " + temporary.string() + " to " + target.string());
  } catch (...) {
    remove_quietly(temporary);
    throw;
  }
  const boost::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : boost::filesystem::path(".");
  detail::sync_path(folder, true);
}

}  // namespace orvo::io
