// A worker serving the echo transforms, for end-to-end tests:
//   vexa_echo_worker tcp://127.0.0.1:5555 --uid echo --data-host 127.0.0.1 --data-port 0
// SIGTERM and SIGINT end it cleanly (exit code 0); a bad command line exits
// 2, a failure 1.

#include <boost/log/utility/setup/console.hpp>
#include <boost/program_options.hpp>
#include <chrono>
#include <cstdint>
#include <iostream>

#include "orvo/command_line.hpp"
#include "orvo/log/logger.hpp"
#include "vexa/common/testing/echo_transforms.hpp"
#include "vexa/common/worker/end_process.hpp"
#include "vexa/common/worker/stop_on_signal.hpp"
#include "vexa/common/worker/supervisor.hpp"
#include "vexa/common/worker/worker.hpp"

namespace po = boost::program_options;

namespace {

int serve(const po::variables_map& vm) {
  vexa::common::worker::Worker worker(
      vexa::common::testing::echo_factory(), vm["uid"].as<std::string>(),
      vm["controller-uri"].as<std::string>(), vm["data-host"].as<std::string>(),
      vm["data-port"].as<std::uint16_t>(), 5000u);
  const vexa::common::worker::StopOnSignal stop_on_signal(worker);
  return worker.run();
}

int run(const po::variables_map& vm) {
  // Log records go to standard error; standard output carries results only.
  boost::log::add_console_log(std::clog);
  // Like the worker program, the serving process skips library destructors,
  // which a runner stuck inside HDF5 would keep waiting.
  if (vm.count("supervised") == 0) vexa::common::worker::end_process(serve(vm));
  vexa::common::worker::SupervisorOptions options;
  options.request_timeout = std::chrono::milliseconds(vm["request-timeout-ms"].as<unsigned>());
  options.stop_timeout = std::chrono::milliseconds(vm["stop-timeout-ms"].as<unsigned>());
  return vexa::common::worker::supervise([&] { return serve(vm); }, options);
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"vexa_echo_worker", "[options] controller-uri",
       "A worker serving the echo transforms (\"sum\" and friends) for end-to-end tests:\n"
       "connects to the controller, announces itself and answers requests until\n"
       "SIGTERM or SIGINT (exit 0). Logs to standard error."});
  program.options().add_options()(
      "controller-uri", po::value<std::string>()->required(), "Controller to connect to.")(
      "uid", po::value<std::string>()->default_value("echo"), "Worker uid.")(
      "data-host", po::value<std::string>()->default_value("127.0.0.1"),
      "Hostname to use for bulkdata result server.")(
      "data-port", po::value<std::uint16_t>()->default_value(0),
      "Port to use for bulkdata result server.")(
      "supervised", "Serve from a child process that is restarted after a crash.")(
      "request-timeout-ms", po::value<unsigned>()->default_value(0),
      "With --supervised: restart the serving process when one request runs longer (0: never).")(
      "stop-timeout-ms", po::value<unsigned>()->default_value(30000),
      "With --supervised: kill a serving process that has not ended this long after SIGTERM "
      "or SIGINT (0: never).");
  program.positional("controller-uri").log_level(std::nullopt);
  return program.run(argc, argv, run);
}
