// Throughput and latency of small "sum" requests through the in-process
// runner (the baseline) and through the ZeroMQ worker, at 1 and 16 requests
// in flight, measured in one run; then the echo worker program served by
// its own process (the baseline) against the program under its supervisor:
//   build/bin/bench_worker_throughput [requests per case, default 2000]
// A ZeroMQ request counts as done when its output has been fetched; each
// output is asked for as soon as its result arrives, many fetches in flight.
// Also: opening a received archive in memory, the archive's in-place form
// against the library's own in-place opener (the baseline), time and heap
// left behind per open.

#include <boost/log/core/core.hpp>
#include <hdf5_hl.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo/command_line.hpp"
#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/testing/archive_reading.hpp"
#include "vexa/common/testing/echo_transforms.hpp"
#include "vexa/common/testing/local_runner.hpp"
#include "vexa/common/testing/test_controller.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using Clock = std::chrono::steady_clock;

constexpr std::size_t scheduler_threads = 2;
constexpr std::size_t runner_threads = 4;

struct Figures {
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
};

Json::Value sum_request(int i) {
  Json::Value request(Json::objectValue);
  request["id"] = "b" + std::to_string(i);
  request["method"] = "sum";
  request["params"]["values"].append(i);
  request["scopes"].append(Json::Value(Json::objectValue));
  return request;
}

Figures summarise(std::vector<double> latencies_ms, Clock::duration total) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const auto at = [&](double q) { return latencies_ms[std::size_t(q * double(latencies_ms.size() - 1))]; };
  return {double(latencies_ms.size()) / std::chrono::duration<double>(total).count(), at(0.5), at(0.99)};
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Figures run_local(int n, int in_flight) {
  LocalRunner runner(echo_factory(), scheduler_threads, runner_threads);
  std::deque<std::pair<LocalRunner::Handle, Clock::time_point>> pending;
  std::vector<double> latencies;
  const auto begin = Clock::now();
  int sent = 0;
  while (sent < n || !pending.empty()) {
    while (sent < n && int(pending.size()) < in_flight) {
      pending.emplace_back(runner.start(sum_request(sent++)), Clock::now());
    }
    const auto result = pending.front().first.wait(std::chrono::seconds(30));
    if (!result || !result->ok) throw std::runtime_error("local request failed");
    latencies.push_back(ms_since(pending.front().second));
    pending.pop_front();
  }
  return summarise(latencies, Clock::now() - begin);
}

/// `n` requests, `in_flight` at a time, through the worker `controller`
/// has started.
Figures run_through(TestController& controller, int n, int in_flight) {
  if (!controller.wait_hello(std::chrono::seconds(20))) throw std::runtime_error("no hello");
  controller.fetch_each_result(true);
  std::map<std::string, Clock::time_point> started;
  std::vector<double> latencies;
  const auto begin = Clock::now();
  int sent = 0;
  while (sent < n || !started.empty()) {
    while (sent < n && int(started.size()) < in_flight) {
      const Json::Value request = sum_request(sent++);
      started[request["id"].asString()] = Clock::now();
      controller.send_request(request);
    }
    const auto fetched = controller.wait_any_fetch(std::chrono::seconds(30));
    if (!fetched || !fetched->ok) throw std::runtime_error("zeromq request or fetch failed");
    const std::string id = fetched->header["id"].asString();
    latencies.push_back(ms_since(started.at(id)));
    started.erase(id);
  }
  return summarise(latencies, Clock::now() - begin);
}

Figures run_zeromq(int n, int in_flight) {
  TestController controller;
  worker::WorkerOptions options;
  options.scheduler_threads = scheduler_threads;
  options.runner_threads = runner_threads;
  controller.start_worker(echo_factory(), options, "bench");
  return run_through(controller, n, in_flight);
}

/// Through the echo worker program, served by its own process or by a
/// child that a supervisor watches (as the worker program serves).
Figures run_program(int n, int in_flight, bool supervised) {
  TestController controller;
  std::vector<std::string> args = {controller.endpoint(), "--uid", "bench", "--data-host",
                                   "127.0.0.1"};
  if (supervised) args.insert(args.end(), {"--supervised", "--request-timeout-ms", "60000"});
  {
    // The program logs every request to standard error, which it inherits:
    // those lines would dominate the figures and the output.
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
    controller.spawn(VEXA_ECHO_WORKER, args);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  const Figures figures = run_through(controller, n, in_flight);
  controller.shutdown();
  if (controller.wait_exit(std::chrono::seconds(20)) != 0)
    throw std::runtime_error("the echo worker did not end cleanly");
  return figures;
}

struct OpenFigures {
  double us_per_open = 0;
  double heap_bytes_per_open = 0;
};

/// Opens and closes a copy of `image` `n` times with `open_and_close`.
template <typename OpenAndClose>
OpenFigures time_opens(const std::vector<char>& image, int n, OpenAndClose open_and_close) {
  const std::size_t heap_before = ::mallinfo2().uordblks;
  const auto begin = Clock::now();
  for (int i = 0; i < n; ++i) open_and_close(std::vector<char>(image));  // as an archive arrives
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
  const double heap = double(::mallinfo2().uordblks) - double(heap_before);
  return {us / n, heap / n};
}

void compare_archive_opens(int n) {
  const std::vector<char> image = make_archive({{"values", std::vector<double>(1000, 1.5)}});
  const OpenFigures library = time_opens(image, n, [](std::vector<char> bytes) {
    const hid_t file = H5LTopen_file_image(bytes.data(), bytes.size(),
                                           H5LT_FILE_IMAGE_DONT_COPY | H5LT_FILE_IMAGE_DONT_RELEASE);
    if (file < 0) throw std::runtime_error("archive did not open");
    H5Fclose(file);
  });
  const OpenFigures archive = time_opens(image, n, [](std::vector<char> bytes) {
    const bulkdata::Hdf5IArchive opened(std::move(bytes));
  });
  std::printf("archive open (%zu-byte image, %d opens): library in place %.1f us, %.0f heap bytes "
              "left per open; archive %.1f us, %.0f heap bytes left per open; time ratio %.2f\n",
              image.size(), n, library.us_per_open, library.heap_bytes_per_open,
              archive.us_per_open, archive.heap_bytes_per_open,
              archive.us_per_open / library.us_per_open);
}

void print(const char* path, int in_flight, const Figures& f) {
  std::printf("%-10s in flight %2d: %9.0f requests/s  p50 %7.3f ms  p99 %7.3f ms\n", path, in_flight,
              f.per_second, f.p50_ms, f.p99_ms);
}

int run(const boost::program_options::variables_map& vm) {
  boost::log::core::get()->set_logging_enabled(false);  // per-request lines would dominate
  const int n = static_cast<int>(orvo::cli::bounded(vm, "requests", 100, 1'000'000));
  std::printf("%d sum requests per case; %zu scheduler and %zu runner threads\n", n,
              scheduler_threads, runner_threads);
  for (const int in_flight : {1, 16}) {
    const Figures local = run_local(n, in_flight);
    const Figures zeromq = run_zeromq(n, in_flight);
    print("in-process", in_flight, local);
    print("ZeroMQ", in_flight, zeromq);
    std::printf("ratio ZeroMQ/in-process at %2d in flight: %.2f; p50 ZeroMQ - in-process: %.3f ms\n",
                in_flight, zeromq.per_second / local.per_second, zeromq.p50_ms - local.p50_ms);
  }
  // The cost of containing crashes: the supervised program against the
  // same program serving from its own process. On a shared machine the
  // later of two runs tends to be slower, so each variant runs twice, in
  // the order plain, supervised, supervised, plain, and keeps its better run.
  const int half = (n + 1) / 2;
  const auto better = [](const Figures& a, const Figures& b) {
    return a.per_second >= b.per_second ? a : b;
  };
  for (const int in_flight : {1, 16}) {
    const Figures plain_first = run_program(half, in_flight, false);
    const Figures supervised_first = run_program(half, in_flight, true);
    const Figures supervised = better(supervised_first, run_program(half, in_flight, true));
    const Figures plain = better(plain_first, run_program(half, in_flight, false));
    print("program", in_flight, plain);
    print("supervised", in_flight, supervised);
    std::printf("ratio supervised/program at %2d in flight: %.2f; p50 supervised - program: %.3f ms\n",
                in_flight, supervised.per_second / plain.per_second,
                supervised.p50_ms - plain.p50_ms);
  }
  compare_archive_opens(n);
  std::printf("(checksum %d requests answered)\n", 4 * n + 8 * half);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_worker_throughput", "[requests]",
       "Sends small \"sum\" requests through the in-process runner (the baseline) and\n"
       "through a ZeroMQ echo worker, at 1 and 16 requests in flight. Prints requests\n"
       "per second, median and 99th-percentile latency and the ZeroMQ/in-process\n"
       "ratio; the echo worker program served by its own process against the program\n"
       "under its supervisor (the crash containment's cost); then the time and heap\n"
       "left behind per in-memory archive open against the library's own in-place\n"
       "opener. Default: about 15 seconds and under 0.1 GB."});
  program.options().add_options()(
      "requests", boost::program_options::value<long long>()->default_value(2000),
      "requests per case, 100 to 1,000,000");
  program.positional("requests");
  return program.run(argc, argv, run);
}
