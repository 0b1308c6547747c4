#pragma once
/// Replacing a file so that a failure never costs the previous one: the new
/// content goes to a temporary file beside the target (same file system, so
/// the rename is atomic), is flushed to disk, and only then renamed over the
/// target; the directory entry is flushed last. Both the model file and the
/// material document are saved through `save_replacing`; each save has a
/// temporary of its own, so concurrent saves of one file never meet.

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <signal.h>
#include <cstdint>
#include <cstdio>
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

namespace detail {

inline boost::filesystem::path folder_of(const boost::filesystem::path& destination) {
  return destination.has_parent_path() ? destination.parent_path() : boost::filesystem::path(".");
}

inline std::string temporary_prefix(const boost::filesystem::path& destination) {
  return "." + destination.filename().string() + ".saving";
}

/// Eight hex digits naming this host, so that a folder shared between hosts
/// never has one host judge another one's saves by its process ids.
inline std::string host_tag() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  char tag[9];
  std::snprintf(tag, sizeof tag, "%08x", hash);
  return tag;
}

/// The process id in `name` when it is the temporary of a save of this
/// host: "<prefix>-<host tag>-<pid>-<8 hex digits>"; 0 otherwise.
inline pid_t saving_process(const std::string& name, const std::string& prefix, const std::string& host) {
  const std::string head = prefix + "-" + host + "-";
  if (name.size() <= head.size() + 9 || name.compare(0, head.size(), head) != 0) return 0;
  const std::string pid = name.substr(head.size(), name.size() - head.size() - 9);
  if (name[name.size() - 9] != '-' || pid.empty() || pid.size() > 9 ||
      pid.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<pid_t>(std::stol(pid));
}

}  // namespace detail

/// Creates, exclusively, the temporary file of one save of `destination`
/// and returns its path: beside the destination (same file system, so the
/// rename is atomic), hidden, named after this host, this process and a
/// random suffix, ".<name>.saving-<host>-<pid>-<8 hex digits>". Two saves
/// of one file, in one process or in two, therefore never share a
/// temporary; the last one to rename wins and the target is always some
/// complete save. Throws `std::system_error` when none can be created.
inline boost::filesystem::path reserve_temporary(const boost::filesystem::path& destination) {
  const std::string stem = detail::temporary_prefix(destination) + "-" + detail::host_tag() + "-" +
                           std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const boost::filesystem::path candidate =
        detail::folder_of(destination) / (stem + boost::filesystem::unique_path("%%%%%%%%").string());
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) detail::throw_errno("cannot create " + candidate.string());
  }
  throw std::system_error(EEXIST, std::generic_category(),
                          "cannot create a temporary file beside " + destination.string());
}

/// Removes what dead saves of `destination` left behind: the temporaries of
/// this host whose process has ended (killed, crashed, power lost), and the
/// one shared temporary name of earlier versions. A running process's
/// temporary is never touched, so concurrent saves never lose theirs.
/// Never throws; a folder that cannot be listed is left alone.
inline void remove_stale_temporaries(const boost::filesystem::path& destination) noexcept {
  try {
    const std::string prefix = detail::temporary_prefix(destination);
    const std::string host = detail::host_tag();
    boost::system::error_code error;
    boost::filesystem::directory_iterator it(detail::folder_of(destination), error), end;
    for (; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      bool stale = name == prefix;
      if (const pid_t pid = detail::saving_process(name, prefix, host); pid > 0)
        stale = ::kill(pid, 0) != 0 && errno == ESRCH;
      if (!stale) continue;
      struct stat info {};
      if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(it->path().c_str());
    }
  } catch (...) {
  }
}

/// Saves `target` all or nothing: `write(temporary)` fills the temporary
/// file, which exists already (empty, created for this save by
/// `reserve_temporary`; open it with truncation, not exclusively), and which
/// then replaces the save's destination (`save_destination`) by
/// `replace_with`. When `write` or the replacement fails, the temporary is
/// gone and the destination is as it was; the exception passes on.
/// Concurrent saves of one file each use their own temporary; the target is
/// always one complete save, the last to finish.
template <typename Write>
void save_replacing(const boost::filesystem::path& target, Write&& write) {
  const boost::filesystem::path destination = save_destination(target);
  remove_stale_temporaries(destination);
  const boost::filesystem::path temporary = reserve_temporary(destination);
  try {
    write(temporary);
  } catch (...) {
    remove_quietly(temporary);
    throw;
  }
  replace_with(temporary, destination);
}

}  // namespace orvo::io
