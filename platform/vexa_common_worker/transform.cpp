/*
 * Carries a request's task from its inputs to a stored output image. The framework's run creates
 * the archive, lets the derived task fill it, stores the image through the proxy, completes the
 * promise and then calls one callback. During that work a task asks get_input for archives, which
 * open_file_uri opens in scheduler jobs and which come back as tasks to wait on. The input table,
 * the decompression budget and the output hook all live in the shared proxy. read_file_uri applies
 * the same file checks but loads the bytes into memory.
 */
#include "vexa/common/worker/transform.hpp"

#include <boost/system/system_error.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/bulkdata/positioned_read.hpp"
#include "vexa/common/bulkdata/recycled_buffers.hpp"
#include "vexa/common/worker/file_uri.hpp"
#include "vexa/common/worker/huge_pages.hpp"
#include "vexa/common/worker/supervisor.hpp"

namespace vexa::common::worker {

namespace {
// Logs and swallows whatever the callback throws, so run still reaches its callback count and ends
// normally.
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

// Owns fd until scope exit, thrown errors included. Keep one per descriptor, since a copy would
// close it again.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// Takes the cause from errno, so nothing that may change errno can come between the failure and
// this call. A value of 0 becomes EIO, so the error never carries the code for success.
[[noreturn]] void throw_io(const std::string& path, const char* what) {
  if (errno == 0) errno = EIO;
  throw boost::system::system_error(errno, boost::system::generic_category(),
                                    std::string(what) + " \"" + path + "\"");
}
}  // namespace

// Initialisers run before the body, so id and params test proxy for null themselves and leave the
// report to the assertions. Both read the parameter before proxy_ is moved from it.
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

// Names come in the map's sorted order, including those whose URI list is empty.
std::vector<std::string> Transform::inputs() const {
  std::vector<std::string> names;
  names.reserve(proxy_->inputs.size());
  for (const auto& [name, uris] : proxy_->inputs) names.push_back(name);
  return names;
}

void Transform::run(const std::string& request_id, std::shared_ptr<Result> result) {
  // The callback is chosen after the try block, so an exception from on_success cannot lead to
  // on_error as well.
  bool succeeded = false;
  std::uint64_t bytes = 0;
  std::exception_ptr failure;
  try {
    bulkdata::Hdf5OArchive oa;
    run(oa);
    std::vector<char> image = oa.finish();
    // The size is taken first because the move below gives the image away.
    bytes = image.size();
    if (proxy_->store_output) proxy_->store_output(request_id, std::move(image));
    // Set before the promise, so a thread woken by the future finds the key written and the image
    // already stored.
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
    // With three scopes and two URIs, index 2 fails this test and uri stays empty, which is
    // handled like an unknown name.
    if (found != proxy_->inputs.end() && scope.index < found->second.size())
      uri = found->second[scope.index];
  }
  if (uri.empty()) {
    state->set_exception(std::make_exception_ptr(orvo::runtime_error(
        "input not provided: " + name + " for scope " + std::to_string(scope.index))));
    return jsonrpc::Task<bulkdata::Hdf5IArchive>(state);
  }
  // The job captures the budget and state but not this, so it does not depend on the transform
  // staying alive.
  scheduler_->post(
      [state, uri, budget = proxy_->decompression_budget] {
        // Declared outside the try so that set_value can run after it; a throw from set_value
        // inside could make the handler complete the task twice.
        std::optional<bulkdata::Hdf5IArchive> archive;
        try {
          // A damaged archive can crash or hang the library while it opens;
          // the supervisor then names the file. The continuations run after.
          const OpeningInput opening(uri);
          archive.emplace(open_file_uri(uri, budget));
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

namespace {

/// Opens the regular file of `path` for reading, or throws as `read_file_uri`.
int open_input(const std::string& path, struct stat& info) {
  // The type is checked before opening because a read-only open of a FIFO would block until a
  // writer appears.
  if (::stat(path.c_str(), &info) != 0) throw_io(path, "cannot open input");
  if (!S_ISREG(info.st_mode)) ORVO_RUNTIME_ERROR("input \"" + path + "\" is not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_io(path, "cannot open input");
  return fd;
}

}  // namespace

bulkdata::Hdf5IArchive open_file_uri(const std::string& uri,
                                     std::shared_ptr<bulkdata::DecompressionBudget> budget) {
  const std::string path = file_uri_to_path(uri);
  struct stat info {};
  {
    // The same checks and errors as reading the file whole.
    const FileCloser closer{open_input(path, info)};
  }
  // The library opens the path itself; the descriptor used for the check is already closed.
  return bulkdata::Hdf5IArchive::open_file(path, std::move(budget));
}

std::vector<char> read_file_uri(const std::string& uri) {
  const std::string path = file_uri_to_path(uri);
  struct stat info {};
  const int fd = open_input(path, info);
  const FileCloser closer{fd};
  const auto size = static_cast<std::size_t>(info.st_size);
  std::vector<char> bytes;
  std::optional<std::vector<char>> kept;
  if (size >= bulkdata::recycled_image_min_bytes) kept = bulkdata::recycled_images().take(size);
  if (kept) {
    // Every byte is read over below.
    bytes = std::move(*kept);
  } else {
    // Order matters: reserve allocates without filling, the advice follows, and only resize
    // touches the pages by zeroing them.
    bytes.reserve(size);
    advise_huge_pages(bytes.data(), size);
    bytes.resize(size);
  }
  if (const int error = bulkdata::read_range(fd, bytes.data(), bytes.size(), 0); error >= 0) {
    errno = error;
    throw_io(path, "cannot read input");
  }
  return bytes;
}

}  // namespace vexa::common::worker
