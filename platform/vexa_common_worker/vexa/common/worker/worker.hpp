#pragma once
/// The worker: serves a controller's requests with tasks from a factory.
/// The wire protocol is described in PROTOCOL.md beside this library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vexa/common/bulkdata/decompression_budget.hpp"
#include "vexa/common/worker/request.hpp"

namespace vexa::common::worker {

struct WorkerOptions {
  /// Interval of the worker's heartbeat messages and the base of the
  /// transport's keep-alive; the worker program passes 5000.
  std::uint32_t heartbeat_ms = 5000;
  /// Largest control message accepted; longer ones are answered with an
  /// error, and far longer ones make the transport drop the connection.
  std::size_t message_limit = std::size_t{64} << 20;
  /// Threads that load inputs and run continuations (at least 2); 0 picks
  /// from the hardware.
  std::size_t scheduler_threads = 0;
  /// Threads that run tasks, each one request at a time; 0 picks 4.
  std::size_t runner_threads = 0;
  /// Requests that may wait for a runner; more are answered busy.
  std::size_t queue_cap = 256;
  /// How long shutdown waits for running tasks after cancelling them.
  std::uint32_t drain_timeout_ms = 5000;
  /// Finished outputs kept for fetching; the oldest is dropped beyond this.
  std::size_t unfetched_output_cap = 256;
  /// Bytes the compressed datasets of one request's input archives may
  /// expand to, all together; a dataset beyond it fails its request.
  std::uint64_t max_decompressed_bytes = bulkdata::DecompressionBudget::default_limit;
};

class Worker {
public:
  /// Checks its arguments and throws `orvo::runtime_error` naming the bad one
  /// (uid of 1-255 bytes not starting with a zero byte; a tcp, ipc or inproc
  /// controller endpoint; a data host) before any thread or socket exists.
  /// `setting` becomes the heartbeat interval in milliseconds.
  Worker(TaskFactory factory, const std::string& uid, const std::string& controller_uri,
         const std::string& data_host, std::uint16_t data_port, std::uint32_t setting);
  Worker(TaskFactory factory, const std::string& uid, const std::string& controller_uri,
         const std::string& data_host, std::uint16_t data_port, WorkerOptions options);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  /// Serves until a shutdown message or `request_stop`, then stops admitting,
  /// cancels what is queued or running, waits up to the drain timeout and
  /// returns 0. Throws `orvo::runtime_error` naming the endpoint when the
  /// bulk-data endpoint cannot be bound or the controller endpoint is refused.
  /// Call once.
  int run();

  /// Asks `run` to end; noticed within 100 ms. Only stores an atomic flag, so
  /// it is safe in a signal handler and from any thread.
  void request_stop() noexcept;

  const WorkerOptions& options() const;

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vexa::common::worker
