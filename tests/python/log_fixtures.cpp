// Test-only functions that write log records the way library code does: on
// the calling thread, on threads of their own and inside an OpenMP loop,
// all while the calling script's thread keeps the GIL.

#include <boost/python.hpp>
#include <string>
#include <thread>
#include <vector>

#include "orvo/log/logger.hpp"

namespace kest::python_fixtures {

namespace bp = boost::python;

namespace {

/// One record of `text` per level, trace to fatal, each prefixed by its level.
void log_at_every_level(const std::string& text) {
  ORVO_LOG(trace) << "trace " << text;
  ORVO_LOG(debug) << "debug " << text;
  ORVO_LOG(info) << "info " << text;
  ORVO_LOG(warning) << "warning " << text;
  ORVO_LOG(error) << "error " << text;
  ORVO_LOG(fatal) << "fatal " << text;
}

/// A warning "<text> <k>" from each of `n` threads of their own, joined
/// before the call returns.
void log_from_threads(const std::string& text, int n) {
  std::vector<std::thread> threads;
  for (int k = 0; k < n; ++k)
    threads.emplace_back([&text, k] { ORVO_LOG(warning) << text << " " << k; });
  for (auto& thread : threads) thread.join();
}

/// A warning "<text> <k>" from every iteration k of an OpenMP loop.
void log_in_parallel_loop(const std::string& text, int n) {
#pragma omp parallel for schedule(dynamic)
  for (int k = 0; k < n; ++k) ORVO_LOG(warning) << text << " " << k;
}

}  // namespace

void register_log_fixtures() {
  bp::def("log_at_every_level", &log_at_every_level, (bp::arg("text")));
  bp::def("log_from_threads", &log_from_threads, (bp::arg("text"), bp::arg("n")));
  bp::def("log_in_parallel_loop", &log_in_parallel_loop, (bp::arg("text"), bp::arg("n")));
}

}  // namespace kest::python_fixtures
