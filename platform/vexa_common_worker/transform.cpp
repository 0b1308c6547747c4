#include "vexa/common/worker/transform.hpp"
#include "usable_cpus.hpp"

#include <boost/system/system_error.hpp>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/bulkdata/recycled_buffers.hpp"
#include "vexa/common/worker/file_uri.hpp"
#include "vexa/common/worker/huge_pages.hpp"
#include "vexa/common/worker/supervisor.hpp"

namespace vexa::common::worker {

namespace {
template <class Callback>
void call_guarded(const std::string& id, const char* name, Callback callback) {
  try {
    callback();
  } catch (const std::exception& e) {
    ORVO_LOG(error) << id << " " << name << " threw: " << e.what();
  } catch (...) {
    ORVO_LOG(error) << id << " " << name << " threw an unknown exception";
  }
}

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

/// Reads `bytes` bytes of `fd` from `offset` on into `data`; returns -1
/// when all arrived, else the errno of the failure (0 for a file that
/// ended early).
int read_part(int fd, char* data, std::size_t bytes, std::size_t offset) {
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, data, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0 ? 0 : errno;
    data += got;
    offset += static_cast<std::size_t>(got);
    bytes -= static_cast<std::size_t>(got);
  }
  return -1;
}

/// Reads the first `bytes` bytes of `fd` into `data`, as `read_part`. A
/// large input is read in parts on several threads at once: a single
/// reader copies out of the page cache at a fraction of the memory's speed,
/// and a request's input is a hundred megabytes and more.
int read_whole(int fd, char* data, std::size_t bytes) {
  constexpr std::size_t min_part = std::size_t{8} << 20;
  constexpr std::size_t max_parts = 8;
  const std::size_t parts = std::min({max_parts, usable_cpus(), std::max<std::size_t>(1, bytes / min_part)});
  if (parts <= 1) return read_part(fd, data, bytes, 0);
  // Parts start on 64 KiB boundaries so that no two share a page.
  const auto start = [&](std::size_t k) { return k == parts ? bytes : bytes / parts * k / 65536 * 65536; };
  std::vector<int> errors(parts, -1);
  std::vector<std::thread> readers;
  readers.reserve(parts - 1);
  try {
    for (std::size_t k = 1; k < parts; ++k)
      readers.emplace_back([&, k] {
        errors[k] = read_part(fd, data + start(k), start(k + 1) - start(k), start(k));
      });
  } catch (...) {
    // No thread to be had: what the started ones leave is read here.
    for (auto& reader : readers) reader.join();
    for (std::size_t k = readers.size() + 1; k < parts; ++k)
      errors[k] = read_part(fd, data + start(k), start(k + 1) - start(k), start(k));
    readers.clear();
  }
  errors[0] = read_part(fd, data, start(1), 0);
  for (auto& reader : readers) reader.join();
  for (const int error : errors)
    if (error >= 0) return error;
  return -1;
}

[[noreturn]] void throw_io(const std::string& path, const char* what) {
  if (errno == 0) errno = EIO;
  throw boost::system::system_error(errno, boost::system::generic_category(),
                                    std::string(what) + " \"" + path + "\"");
}
}  // namespace

Transform::Transform(std::shared_ptr<jsonrpc::IOServiceTaskScheduler> scheduler,
                     std::shared_ptr<TaskProxy> proxy)
    : id(proxy ? proxy->id : std::string()),
      params(proxy ? proxy->params : Json::Value(Json::objectValue)),
      scheduler_(std::move(scheduler)),
      proxy_(std::move(proxy)) {
  ORVO_ASSERT(scheduler_ != nullptr, "Transform needs a scheduler");
  ORVO_ASSERT(proxy_ != nullptr, "Transform needs a request");
}

Transform::~Transform() = default;

std::vector<std::string> Transform::inputs() const {
  std::vector<std::string> names;
  names.reserve(proxy_->inputs.size());
  for (const auto& [name, uris] : proxy_->inputs) names.push_back(name);
  return names;
}

void Transform::run(const std::string& request_id, std::shared_ptr<Result> result) {
  bool succeeded = false;
  std::uint64_t bytes = 0;
  std::exception_ptr failure;
  try {
    bulkdata::Hdf5OArchive oa;
    run(oa);
    std::vector<char> image = oa.finish();
    bytes = image.size();
    if (proxy_->store_output) proxy_->store_output(request_id, std::move(image));
    result->first = request_id;
    result->second.set_value(bytes);
    succeeded = true;
  } catch (...) {
    failure = std::current_exception();
    try {
      result->second.set_exception(failure);
    } catch (const std::future_error&) {
      // the promise already holds the first outcome
    }
  }
  if (succeeded)
    call_guarded(request_id, "on_success", [&] { on_success(bytes); });
  else
    call_guarded(request_id, "on_error", [&] { on_error(failure); });
  ++proxy_->callbacks_fired;
}

void Transform::on_success(std::uint64_t bytes) const {
  ORVO_LOG(debug) << id << " " << bytes << " bytes stored";
}

void Transform::on_error(std::exception_ptr) const { ORVO_LOG(debug) << id << " failed"; }

jsonrpc::Task<bulkdata::Hdf5IArchive> Transform::get_input(const std::string& name,
                                                           const jsonrpc::interfaces::Scope& scope) {
  auto state = std::make_shared<jsonrpc::TaskImpl<bulkdata::Hdf5IArchive>>(scheduler_);
  std::string uri;
  if (scope.index < proxy_->scopes.size()) {
    const auto found = proxy_->inputs.find(name);
    if (found != proxy_->inputs.end() && scope.index < found->second.size())
      uri = found->second[scope.index];
  }
  if (uri.empty()) {
    state->set_exception(std::make_exception_ptr(orvo::runtime_error(
        "input not provided: " + name + " for scope " + std::to_string(scope.index))));
    return jsonrpc::Task<bulkdata::Hdf5IArchive>(state);
  }
  scheduler_->post(
      [state, uri, budget = proxy_->decompression_budget] {
        std::optional<bulkdata::Hdf5IArchive> archive;
        try {
          // A damaged archive can crash or hang the library while it opens;
          // the supervisor then names the file. The continuations run after.
          const OpeningInput opening(uri);
          archive.emplace(read_file_uri(uri), budget);
        } catch (...) {
          state->set_exception(std::current_exception());
          return;
        }
        state->set_value(std::move(*archive));
      },
      [state] {
        try {
          state->set_exception(std::make_exception_ptr(std::runtime_error("scheduler stopped")));
        } catch (const std::future_error&) {
        }
      });
  return jsonrpc::Task<bulkdata::Hdf5IArchive>(state);
}

std::vector<char> read_file_uri(const std::string& uri) {
  const std::string path = file_uri_to_path(uri);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw_io(path, "cannot open input");
  if (!S_ISREG(info.st_mode)) ORVO_RUNTIME_ERROR("input \"" + path + "\" is not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_io(path, "cannot open input");
  const FileCloser closer{fd};
  const auto size = static_cast<std::size_t>(info.st_size);
  std::vector<char> bytes;
  std::optional<std::vector<char>> kept;
  if (size >= bulkdata::recycled_image_min_bytes) kept = bulkdata::recycled_images().take(size);
  if (kept) {
    // Every byte is read over below.
    bytes = std::move(*kept);
  } else {
    bytes.reserve(size);
    advise_huge_pages(bytes.data(), size);
    bytes.resize(size);
  }
  if (const int error = read_whole(fd, bytes.data(), bytes.size()); error >= 0) {
    errno = error;
    throw_io(path, "cannot read input");
  }
  return bytes;
}

std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace vexa::common::worker
