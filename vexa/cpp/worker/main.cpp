// The worker process: joins a controller and answers its composite failure,
// stress and strain requests with the worker tasks.
//   vexa_kest_worker tcp://127.0.0.1:5555 [--uid kest] [--data-host 127.0.0.1]
//                    [--data-port 0] [--log-file vexa_kest_worker.log]
//                    [--request-timeout 3600] [--debug-cmd] [--debug-bulkdata]
// SIGTERM and SIGINT end it cleanly (exit code 0). Requests are served by a
// child process that is restarted after a crash or a hung request.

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

#include "orvo/log/logger.hpp"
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
        "restarted (0: no limit).")("debug-cmd", "Log Task parameters.")(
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
    return vexa::common::worker::supervise(
        [&] {
          vexa::common::worker::Worker worker(make_task, uid, controller_uri, data_host,
                                              data_port, worker_setting);
          const vexa::common::worker::StopOnSignal stop_on_signal(worker);
          worker.run();
          return 0;
        },
        supervision);
  } catch (const std::exception& e) {
    BOOST_LOG_SEV(log, orvo::log::error) << "Error: " << e.what();
    BOOST_LOG_SEV(log, orvo::log::info) << "=== End KEST VEXA Worker";
    return 1;
  }
}
