#pragma once
/// Replacing a file so that a failure never costs the previous one: the new
/// content goes to a temporary file beside the target (same file system, so
/// the rename is atomic), is flushed to disk, and only then renamed over the
/// target; the directory entry is flushed last. Both the model file and the
/// material document are saved through `save_replacing`.

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace orvo::io {

/// The file a save of `target` replaces: `target` itself, or, when it is a
/// symbolic link, the file at the end of its chain of links (which need not
/// exist yet). Replacing the link instead would turn it into a regular file
/// and leave the linked file with its old content.
inline boost::filesystem::path save_destination(const boost::filesystem::path& target) {
  constexpr int max_links = 40;  // the kernel's own bound on a chain of links
  boost::filesystem::path path = target;
  for (int hops = 0;; ++hops) {
    boost::system::error_code error;
    const auto status = boost::filesystem::symlink_status(path, error);
    if (error || !boost::filesystem::is_symlink(status)) return path;
    if (hops == max_links)
      throw std::system_error(ELOOP, std::generic_category(), "cannot resolve " + target.string());
    const boost::filesystem::path link = boost::filesystem::read_symlink(path);
    path = link.is_absolute() || !path.has_parent_path() ? link : path.parent_path() / link;
  }
}

/// The temporary file of a save of `destination`: hidden, beside it (same
/// file system, so the rename is atomic) and always the same name, so that
/// a save killed part way leaves at most one stale temporary, which the next
/// save of the same file replaces.
inline boost::filesystem::path temporary_path_beside(const boost::filesystem::path& destination) {
  const boost::filesystem::path folder =
      destination.has_parent_path() ? destination.parent_path() : boost::filesystem::path(".");
  return folder / ("." + destination.filename().string() + ".saving");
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
    // The new file keeps the permission bits of the one it replaces (a
    // private file stays private); a first save gets the creation mode.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 &&
        ::chmod(temporary.c_str(), existing.st_mode & 07777) != 0)
      detail::throw_errno("cannot set the permissions of " + temporary.string());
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

/// Saves `target` all or nothing: `write(temporary)` creates and fills the
/// temporary file (exclusively; a stale one from a killed save is removed
/// first), which then replaces the save's destination (`save_destination`)
/// by `replace_with`. When `write` or the replacement fails, the temporary
/// is gone and the destination is as it was; the exception passes on.
template <typename Write>
void save_replacing(const boost::filesystem::path& target, Write&& write) {
  const boost::filesystem::path destination = save_destination(target);
  const boost::filesystem::path temporary = temporary_path_beside(destination);
  remove_quietly(temporary);
  try {
    write(temporary);
  } catch (...) {
    remove_quietly(temporary);
    throw;
  }
  replace_with(temporary, destination);
}

}  // namespace orvo::io
