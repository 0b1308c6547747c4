#pragma once
/// Runs requests through the framework's request road without sockets: the
/// same validation, factory call and framework `run` as the worker, on a
/// runner thread. For task tests.

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/worker/request.hpp"

namespace vexa::common::testing {

struct LocalResult {
  bool ok = false;
  std::vector<char> image;      ///< the output image when ok
  std::uint64_t bytes = 0;
  bool callback_fired = false;  ///< the framework called on_success or on_error
  std::string stage;            ///< on failure: admit, create, run, queue
  std::string kind;
  std::string message;

  /// The output as an archive; throws when there is none.
  bulkdata::Hdf5IArchive archive() const { return bulkdata::Hdf5IArchive(image); }
};

class LocalRunner {
public:
  struct State;

  class Handle {
  public:
    /// Sets the request's cancellation flag (before it starts: it never starts).
    void cancel();
    /// The result, or empty when `timeout` passes first.
    std::optional<LocalResult> wait(std::chrono::milliseconds timeout) const;

  private:
    friend class LocalRunner;
    std::shared_ptr<State> state_;
  };

  explicit LocalRunner(worker::TaskFactory factory, std::size_t scheduler_threads = 2,
                       std::size_t runner_threads = 1);
  /// Lets started requests end (cancel them first to hurry), then stops.
  ~LocalRunner();
  LocalRunner(const LocalRunner&) = delete;
  LocalRunner& operator=(const LocalRunner&) = delete;

  /// `request` has the wire form: {id, method, params, scopes, inputs}.
  Handle start(const Json::Value& request);
  /// start + wait.
  std::optional<LocalResult> run(const Json::Value& request,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

  const std::shared_ptr<jsonrpc::IOServiceTaskScheduler>& scheduler() const { return scheduler_; }

  /// What each request started from now on may decompress, as the worker's
  /// `max_decompressed_bytes`.
  void set_decompression_limit(std::uint64_t bytes) { decompression_limit_ = bytes; }

private:
  void runner_loop();

  worker::TaskFactory factory_;
  std::shared_ptr<jsonrpc::IOServiceTaskScheduler> scheduler_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<State>> queue_;
  bool stopping_ = false;
  std::uint64_t decompression_limit_ = bulkdata::DecompressionBudget::default_limit;
  std::vector<std::thread> runners_;
};

}  // namespace vexa::common::testing
