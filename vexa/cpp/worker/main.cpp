// The worker process: joins a controller and answers its composite failure,
// stress and strain requests with the worker tasks.
//   vexa_kest_worker tcp://127.0.0.1:5555 [--uid kest] [--data-host 127.0.0.1]
//                    [--data-port 0] [--log-file vexa_kest_worker.log]
//                    [--request-timeout 3600] [--stop-timeout 30]
//                    [--max-decompressed-mb 4096] [--debug-cmd] [--debug-bulkdata]
// SIGTERM and SIGINT end it cleanly (exit code 0) once the requests in
// progress are answered; a serving process that has not ended --stop-timeout
// seconds later is killed. Requests are served by a child process that is
// restarted after a crash or a hung request and ends with its supervisor.

#include <algorithm>
#include <chrono>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/program_options.hpp>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "heap_settings.hpp"
#include "orvo/log/logger_source.hpp"
#include "vexa/common/worker/stop_on_signal.hpp"
#include "vexa/common/worker/supervisor.hpp"
#include "vexa/common/worker/worker.hpp"
#include "vexa/cpp/kest/vexa/task_factory.hpp"

namespace po = boost::program_options;
namespace keywords = boost::log::keywords;

namespace {

// The framework's fixed setting: the heartbeat interval in milliseconds.
constexpr std::uint32_t worker_setting = 5000;
// Far beyond any evaluation of a real model; only a hang takes this long.
constexpr unsigned default_request_timeout_s = 3600;
// The drain itself takes a few seconds; more means something is stuck.
constexpr unsigned default_stop_timeout_s = 30;
// An orphaned serving process ends on its own this long after the stop
// timeout, which its supervisor would otherwise have enforced.
constexpr unsigned orphan_margin_s = 5;
constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

/// A port number as the options library reads it, except that a negative
/// number is refused: read as unsigned, "-1" would quietly become 65535.
struct DataPort {
  std::uint16_t value = 0;
};

std::ostream& operator<<(std::ostream& out, const DataPort& port) { return out << port.value; }

void validate(boost::any& target, const std::vector<std::string>& values, DataPort*, int) {
  po::validators::check_first_occurrence(target);
  const std::string& text = po::validators::get_single_string(values);
  const bool digits = !text.empty() && text.size() <= 5 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stoul(text) > 65535) throw po::invalid_option_value(text);
  target = DataPort{static_cast<std::uint16_t>(std::stoul(text))};
}

void set_up_logging(const std::string& log_file) {
  boost::log::add_common_attributes();
  boost::log::add_console_log(std::clog);
  boost::log::add_file_log(keywords::file_name = log_file,
                           keywords::format = "[%TimeStamp%]: %Message%",
                           keywords::auto_flush = true);
}

}  // namespace

int main(int argc, char** argv) {
  kest::vexa::worker::restart_with_heap_settings(argv);
  auto& log = orvo::log::detail::logger::get();
  try {
    po::options_description options("Allowed options for KEST-based VEXA worker");
    options.add_options()("help,h", "Produce help message")(
        "controller-uri", po::value<std::string>()->required(), "Controller to connect to.")(
        "uid", po::value<std::string>()->default_value("kest"), "Worker uid.")(
        "data-host", po::value<std::string>()->default_value("127.0.0.1"),
        "Hostname to use for bulkdata result server.")(
        "data-port", po::value<DataPort>()->default_value(DataPort{}),
        "Port to use for bulkdata result server.")(
        "log-file", po::value<std::string>()->default_value("vexa_kest_worker.log"),
        "Path to log file.")(
        "request-timeout", po::value<unsigned>()->default_value(default_request_timeout_s),
        "Seconds one request may run before the serving process is taken for hung and "
        "restarted (0: no limit).")(
        "stop-timeout", po::value<unsigned>()->default_value(default_stop_timeout_s),
        "Seconds the serving process may take to end after SIGTERM or SIGINT before it is "
        "killed (0: no limit).")(
        "max-decompressed-mb",
        po::value<std::uint64_t>()->default_value(
            vexa::common::bulkdata::DecompressionBudget::default_limit / mebibyte),
        "MiB the compressed datasets of one request's input archives may expand to, all "
        "together.")("debug-cmd", "Log Task parameters.")(
        "debug-bulkdata", "Dump result data to file.");
    po::positional_options_description positional;
    positional.add("controller-uri", 1);

    po::variables_map vm;
    po::store(po::command_line_parser(argc, argv).options(options).positional(positional).run(), vm);
    // The required controller URI is enforced before help is considered.
    po::notify(vm);
    if (vm.count("help")) {
      std::cout << options << "\n";
      return 0;
    }

    set_up_logging(vm["log-file"].as<std::string>());

    const std::string controller_uri = vm["controller-uri"].as<std::string>();
    const std::string data_host = vm["data-host"].as<std::string>();
    const std::string uid = vm["uid"].as<std::string>();
    const std::uint16_t data_port = vm["data-port"].as<DataPort>().value;
    const bool debug_cmd = vm.count("debug-cmd") != 0;
    const bool debug_bulkdata = vm.count("debug-bulkdata") != 0;

    BOOST_LOG_SEV(log, orvo::log::info) << "=== Start KEST VEXA Worker";

    const kest::vexa::TaskFactory factory(debug_cmd, debug_bulkdata);
    vexa::common::worker::TaskFactory make_task =
        [factory](std::shared_ptr<vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
                  std::shared_ptr<vexa::common::worker::TaskProxy> proxy) {
          return factory(std::move(scheduler), std::move(proxy));
        };

    // A damaged HDF5 input can crash or hang the library inside the process
    // that reads it: the requests are served by a child process, which the
    // supervisor restarts when that happens.
    vexa::common::worker::SupervisorOptions supervision;
    supervision.request_timeout = std::chrono::seconds(vm["request-timeout"].as<unsigned>());
    const unsigned stop_timeout_s = vm["stop-timeout"].as<unsigned>();
    supervision.stop_timeout = std::chrono::seconds(stop_timeout_s);
    vexa::common::worker::WorkerOptions worker_options;
    worker_options.heartbeat_ms = worker_setting;
    const std::uint64_t max_decompressed_mb = vm["max-decompressed-mb"].as<std::uint64_t>();
    if (max_decompressed_mb == 0 || max_decompressed_mb > UINT64_MAX / mebibyte)
      throw po::invalid_option_value(std::to_string(max_decompressed_mb));
    worker_options.max_decompressed_bytes = max_decompressed_mb * mebibyte;
    return vexa::common::worker::supervise(
        [&] {
          // The serving process logs its own failure: it ends without
          // returning through this function's handler.
          try {
            vexa::common::worker::Worker worker(make_task, uid, controller_uri, data_host,
                                                data_port, worker_options);
            const vexa::common::worker::StopOnSignal stop_on_signal(
                worker, stop_timeout_s == 0 ? 0 : stop_timeout_s + orphan_margin_s);
            worker.run();
            return 0;
          } catch (const std::exception& e) {
            BOOST_LOG_SEV(log, orvo::log::error) << "Error: " << e.what();
            BOOST_LOG_SEV(log, orvo::log::info) << "=== End KEST VEXA Worker";
            return 1;
          }
        },
        supervision);
  } catch (const std::exception& e) {
    BOOST_LOG_SEV(log, orvo::log::error) << "Error: " << e.what();
    BOOST_LOG_SEV(log, orvo::log::info) << "=== End KEST VEXA Worker";
    return 1;
  }
}
