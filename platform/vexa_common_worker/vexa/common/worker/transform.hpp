#pragma once
/// Base of every task the worker runs.

#include <json/value.h>

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/bulkdata/hdf5_oarchive.hpp"
#include "vexa/common/jsonrpc/interfaces/scope.hpp"
#include "vexa/common/jsonrpc/io_service_task_scheduler.hpp"
#include "vexa/common/jsonrpc/task.hpp"
#include "vexa/common/worker/task_proxy.hpp"

namespace vexa::common::worker {

/// A task built by the factory for one request. The framework calls the
/// request entry `run(request_id, result)` once, on a runner thread (never on
/// the scheduler's threads, so `get` on input tasks may block there), and then
/// exactly one of `on_success` and `on_error`.
class Transform : public std::enable_shared_from_this<Transform> {
public:
  using Result = std::pair<std::string, std::promise<std::uint64_t>>;

  Transform(std::shared_ptr<jsonrpc::IOServiceTaskScheduler> scheduler,
            std::shared_ptr<TaskProxy> proxy);
  virtual ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  /// The task's work: writes its results into `oa`.
  virtual void run(bulkdata::Hdf5OArchive& oa) = 0;

  /// The framework's entry: makes the output archive, calls `run(oa)`,
  /// finishes the archive and stores its image under `request_id`, then sets
  /// `result->first` to the archive's key (the request id) and the promise to
  /// the image's size and calls `on_success`. On any exception it sets the
  /// promise's exception and calls `on_error`. Exceptions from either callback
  /// are logged and go no further. Never throws.
  virtual void run(const std::string& request_id, std::shared_ptr<Result> result);

  /// Called with the size of the stored output image.
  virtual void on_success(std::uint64_t bytes) const;
  /// Called with the exception that ended the run.
  virtual void on_error(std::exception_ptr error) const;

  const std::string id;
  const Json::Value params;

  const std::vector<jsonrpc::interfaces::Scope>& scopes() const { return proxy_->scopes; }
  /// Names of the inputs the request provides.
  std::vector<std::string> inputs() const;
  /// True once the request is cancelled; an atomic load, safe from any thread.
  bool cancelled() const noexcept {
    return proxy_->cancel_requested.load(std::memory_order_relaxed);
  }

  /// Opens input `name` of `scope` on the scheduler, where the file lies
  /// (`open_file_uri`). The task fails with an
  /// `orvo::runtime_error` "input not provided: <name> for scope <index>"
  /// when the request names no such input for the scope, with an I/O error
  /// when the file cannot be opened, and with `Hdf5ArchiveException` code 3
  /// when it is no HDF5 file; a dataset that cannot be read later fails its
  /// reader.
  jsonrpc::Task<bulkdata::Hdf5IArchive> get_input(const std::string& name,
                                                  const jsonrpc::interfaces::Scope& scope);

protected:
  const std::shared_ptr<jsonrpc::IOServiceTaskScheduler>& scheduler() const { return scheduler_; }
  const std::shared_ptr<TaskProxy>& proxy() const { return proxy_; }

private:
  std::shared_ptr<jsonrpc::IOServiceTaskScheduler> scheduler_;
  std::shared_ptr<TaskProxy> proxy_;
};

/// Reads a regular file named by a `file` URI. Throws `orvo::runtime_error`
/// for a bad URI or a path that is no regular file, and
/// `boost::system::system_error` when the file cannot be opened or read.
std::vector<char> read_file_uri(const std::string& uri);

/// Opens the HDF5 file named by a `file` URI where it lies (see
/// `Hdf5IArchive::open_file`), drawing on `budget`. Throws as
/// `read_file_uri` for a bad URI or a file that cannot be opened, and
/// `Hdf5ArchiveException` code 3 for one that is no HDF5 file.
bulkdata::Hdf5IArchive open_file_uri(const std::string& uri,
                                     std::shared_ptr<bulkdata::DecompressionBudget> budget);

}  // namespace vexa::common::worker
