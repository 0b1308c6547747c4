// A worker serving the echo transforms, for end-to-end tests:
//   vexa_echo_worker tcp://127.0.0.1:5555 --uid echo --data-host 127.0.0.1 --data-port 0
// SIGTERM and SIGINT end it cleanly (exit code 0).

#include <boost/log/utility/setup/console.hpp>
#include <boost/program_options.hpp>
#include <cstdint>
#include <iostream>

#include "orvo/log/logger.hpp"
#include "vexa/common/testing/echo_transforms.hpp"
#include "vexa/common/worker/stop_on_signal.hpp"
#include "vexa/common/worker/worker.hpp"

namespace po = boost::program_options;

int main(int argc, char** argv) {
  try {
    po::options_description options("Allowed options for the echo worker");
    options.add_options()("help,h", "Produce help message")(
        "controller-uri", po::value<std::string>()->required(), "Controller to connect to.")(
        "uid", po::value<std::string>()->default_value("echo"), "Worker uid.")(
        "data-host", po::value<std::string>()->default_value("127.0.0.1"),
        "Hostname to use for bulkdata result server.")(
        "data-port", po::value<std::uint16_t>()->default_value(0),
        "Port to use for bulkdata result server.");
    po::positional_options_description positional;
    positional.add("controller-uri", 1);
    po::variables_map vm;
    po::store(po::command_line_parser(argc, argv).options(options).positional(positional).run(), vm);
    if (vm.count("help")) {
      std::cout << options << "\n";
      return 0;
    }
    po::notify(vm);
    // Log records go to standard error; standard output carries results only.
    boost::log::add_console_log(std::clog);

    vexa::common::worker::Worker worker(
        vexa::common::testing::echo_factory(), vm["uid"].as<std::string>(),
        vm["controller-uri"].as<std::string>(), vm["data-host"].as<std::string>(),
        vm["data-port"].as<std::uint16_t>(), 5000u);
    const vexa::common::worker::StopOnSignal stop_on_signal(worker);
    return worker.run();
  } catch (const std::exception& e) {
    ORVO_LOG(error) << "Error: " << e.what();
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
}
