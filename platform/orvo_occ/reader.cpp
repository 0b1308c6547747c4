/*
 * Reads a CAD file by way of a child process and turns its answer into a `CadDocument`.
 * `CadDocument::read` checks the file, starts the program with the path, a temporary output file
 * and the memory limit, and takes back one line on descriptor 3 plus the exit status. Only when
 * both report success does it open the saved binary document, under the exchange mutex, and map it
 * to the shared state. Program path and limits are process-wide settings behind their own mutex,
 * copied out at the start of each read.
 */
#include "orvo_occ/reader.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "occ.hpp"
#include "orvo/log/logger.hpp"

extern char** environ;

namespace orvo_occ {

namespace {

std::mutex settings_mutex;
std::string program_override;
ReadLimits limits;

std::string default_program() {
  Dl_info info{};
  // Looking up the address of a function in this code gives the file of the library that contains
  // it, even when the host executable lives elsewhere.
  if (dladdr(reinterpret_cast<void*>(&default_program), &info) == 0 || info.dli_fname == nullptr)
    return "orvo_occ_read";
  return (std::filesystem::path(info.dli_fname).parent_path() / "orvo_occ_read").string();
}

/// A temporary file of this process only, removed when this goes.
class TemporaryFile {
public:
  TemporaryFile() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    // The document framework chooses its storage by the extension.
    std::string pattern = (dir / "orvo_occ_read_XXXXXX.xbf").string();
    // The 4 is the length of ".xbf", which stays while the six X are replaced. The call also
    // creates the file, so the name is reserved before the child writes to it.
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) throw document_error(std::string("cannot make a temporary file: ") + std::strerror(errno));
    close(fd);
    path_ = pattern;
  }
  ~TemporaryFile() { std::remove(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

class Pipe {
public:
  Pipe() {
    // Close-on-exec keeps both ends out of children that other threads start meanwhile; a stray
    // copy of the write end would delay the end of file that `run_reader` waits for.
    if (pipe2(fds_, O_CLOEXEC) != 0) throw document_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) close(fds_[0]);
    // The -1 marks the end as closed, so the destructor cannot close a number the process has
    // since reused.
    fds_[0] = -1;
  }
  void close_write() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

private:
  int fds_[2] = {-1, -1};
};

struct Finished {
  std::string line;
  int status = 0;
  bool timed_out = false;
};

/// Runs the program on `path`, writing `out`; its one line and exit status.
Finished run_reader(const std::string& program, const std::string& path, const std::string& out,
                    const ReadLimits& lim) {
  Pipe channel;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The standard streams go to /dev/null, so whatever the kernel prints cannot mix with the
  // answer, which has descriptor 3 to itself.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, channel.write_end(), 3);
  const std::string memory = std::to_string(lim.memory);
  // The argument order is the contract with the program: input, output, memory limit in bytes. The
  // strings must live until the spawn returns.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                             const_cast<char*>(out.c_str()), const_cast<char*>(memory.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0)
    throw document_error("cannot start the reader program " + program + ": " + std::strerror(spawned));
  // While the parent holds a write end, the pipe never reports end of file, and every read would
  // last until the deadline.
  channel.close_write();

  Finished done;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(lim.seconds);
  const auto left_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped to 0..1000 ms: 600 s left gives 1000, a deadline 5 ms past gives 0. A negative
    // timeout would make poll wait without limit.
    return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 1000)));
  };
  bool open = true;
  while (open && std::chrono::steady_clock::now() < deadline) {
    pollfd p{channel.read_end(), POLLIN, 0};
    const int ready = poll(&p, 1, left_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = read(channel.read_end(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = false;
      break;
    }
    // Text is kept only up to a little over 4096 bytes, but reading goes on, so a talkative child
    // does not block on a full pipe.
    if (done.line.size() < 4096) done.line.append(buffer, static_cast<std::size_t>(n));
  }
  // The channel closes as the program ends; wait for its status until the deadline.
  for (;;) {
    int status = 0;
    // Polling without blocking keeps the deadline in force for a child that closed the channel but
    // has not ended.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      done.status = status;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The killed child is still waited for, so that no zombie stays behind.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      done.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (const auto nl = done.line.find('\n'); nl != std::string::npos) done.line.resize(nl);
  return done;
}

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

void set_reader_program(const std::string& path) {
  const std::lock_guard<std::mutex> lock(settings_mutex);
  program_override = path;
}

std::string reader_program() {
  {
    const std::lock_guard<std::mutex> lock(settings_mutex);
    if (!program_override.empty()) return program_override;
  }
  // Worked out at the first call without an override, then reused; clearing the override returns
  // to this value.
  static const std::string fallback = default_program();
  return fallback;
}

void set_read_limits(const ReadLimits& l) {
  const std::lock_guard<std::mutex> lock(settings_mutex);
  limits = l;
}

ReadLimits read_limits() {
  const std::lock_guard<std::mutex> lock(settings_mutex);
  return limits;
}

const std::vector<std::string>& CadDocument::extensions() {
  static const std::vector<std::string> known = {".step", ".stp", ".iges", ".igs", ".brep", ".brp"};
  return known;
}

CadDocument CadDocument::read(const std::string& path, double scale) {
  // A scale of 0 would collapse every shape; checked before any reading.
  if (!std::isfinite(scale) || !(scale > 0.0))
    throw document_error("the scale factor " + number(scale) + " is not a finite positive number");
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw document_error("no such file");
    throw document_error(std::string("cannot open the file: ") + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) throw document_error("is a folder");
  const std::string ext = detail::lower_extension(path);
  bool known = false;
  std::string list;
  for (const auto& e : extensions()) {
    known = known || e == ext;
    list += (list.empty() ? "" : " ") + e;
  }
  if (!known) throw document_error("unknown extension \"" + ext + "\" (known: " + list + ")");
  // Tested before the open below, which would block on a FIFO without a writer.
  if (!S_ISREG(st.st_mode)) throw document_error("is not a regular file");
  {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw document_error(std::string("cannot open the file: ") + std::strerror(errno));
    char byte = 0;
    // One byte tells an unreadable or empty file apart before a process is spent on it. The `::`
    // is needed because plain `read` names this member function here.
    const ssize_t n = ::read(fd, &byte, 1);
    // Saved at once, since close may overwrite errno.
    const int error = errno;
    close(fd);
    if (n < 0) throw document_error(std::string("cannot read the file: ") + std::strerror(error));
    if (n == 0) throw document_error("the file is empty");
  }

  // Declared before the child starts and alive until the return, so the file is there for the
  // opening below and goes on every exit, exceptions included.
  const TemporaryFile saved;
  const ReadLimits lim = read_limits();
  const Finished done = run_reader(reader_program(), path, saved.path(), lim);
  // This test comes first because a timed-out run leaves `status` at 0, which would pass for a
  // normal exit.
  if (done.timed_out) throw document_error("the reader did not finish within " + number(lim.seconds) + " s");
  if (WIFSIGNALED(done.status)) {
    const int sig = WTERMSIG(done.status);
    const char* name = strsignal(sig);
    throw document_error("the reader stopped on signal " + std::to_string(sig) + " (" + (name ? name : "unknown") +
                         ")");
  }
  const int code = WIFEXITED(done.status) ? WEXITSTATUS(done.status) : -1;
  if (code == 3) throw document_error("the reader ran out of memory");
  // Success needs both exit code 0 and the "ok " prefix; any other line is itself the reason shown
  // to the user.
  if (code != 0 || done.line.rfind("ok ", 0) != 0)
    throw document_error(done.line.empty() ? "the reader ended with code " + std::to_string(code) : done.line);

  std::istringstream fields(done.line.substr(3));
  std::string unit;
  double file_metres = 0.0, document_metres = 0.0;
  int transferred = 0, roots = 0;
  // For example "ok INCH 0.0254 0.001 2 3" means inches in the file, millimetres in the document,
  // and 2 of 3 roots transferred. A "-" stands for no unit, since `>>` cannot read an empty field.
  fields >> unit >> file_metres >> document_metres >> transferred >> roots;
  if (unit == "-") unit.clear();
  // Lengths stay in the file's unit: the readers converted them to the
  // document's.
  double factor = scale;
  // With those numbers and scale 1 the factor is 0.001 / 0.0254, about 0.03937, so 25.4 mm in the
  // document becomes 1 again. If either unit is unknown, the scale alone applies.
  if (file_metres > 0.0 && document_metres > 0.0 && std::isfinite(file_metres / document_metres))
    factor = scale * document_metres / file_metres;

  // Held until the function returns, as all the kernel work in this process happens below.
  const std::lock_guard<std::mutex> lock(detail::exchange_mutex());
  detail::route_kernel_messages();
  std::string reason;
  Handle(TDocStd_Document) doc = detail::open_binary_xcaf(saved.path(), reason);
  if (doc.IsNull()) throw document_error(reason);
  std::shared_ptr<detail::DocumentData> data;
  try {
    data = std::const_pointer_cast<detail::DocumentData>(detail::DocumentData::map(doc, factor));
  } catch (...) {
    // No holder owns the document yet, so a failure has to close it here.
    detail::close_document(doc);
    throw;
  }
  bool empty = true;
  // Kinds 2 to 7 are tested, so a file holding nothing but an empty compound counts as empty.
  for (int kind = SOLID; kind <= VERTEX; ++kind) empty = empty && data->maps[kind].IsEmpty();
  if (empty) {
    detail::close_document(doc);
    throw document_error("the file holds no shapes");
  }
  data->length_unit = unit;
  if (transferred < roots) {
    const std::string warning = std::to_string(roots - transferred) + " of " + std::to_string(roots) +
                                " roots not transferred";
    ORVO_LOG(warning) << "CAD document " << path << ": " << warning;
    data->warnings.push_back(warning);
  }
  return detail::make_document(std::move(data), doc);
}

}  // namespace orvo_occ
