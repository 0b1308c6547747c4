// Sends one request to a worker and prints its output datasets:
//   vexa_test_client --request req.json [--spawn program [--spawn-arg arg]...]
//                    [--bind tcp://127.0.0.1:0] [--out result.h5] [--timeout 60]
// Exit codes: 0 result, 2 error ("error <stage> <kind>: <message>"), 3 timeout, 1 usage.
// Input entries that are plain paths become file URIs. A spawned worker is
// ended before the client exits, also after a time-out or SIGINT/SIGTERM.

#include <signal.h>
#include <unistd.h>

#include <boost/log/utility/setup/console.hpp>
#include <algorithm>
#include <atomic>
#include <boost/program_options.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "orvo/command_line.hpp"
#include "vexa/common/testing/archive_reading.hpp"
#include "vexa/common/testing/child_process.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "vexa/common/worker/file_uri.hpp"

namespace po = boost::program_options;
namespace testing = vexa::common::testing;
namespace fs = std::filesystem;

namespace {
constexpr int exit_result = 0, exit_usage = 1, exit_error = 2, exit_timeout = 3;
constexpr auto hello_poll = std::chrono::milliseconds(100);
// How long a spawned worker gets to end after the shutdown message, and
// then after SIGTERM, before it is killed.
constexpr auto shutdown_wait = std::chrono::seconds(10);
constexpr auto terminate_wait = std::chrono::seconds(10);

// The spawned worker, for the signal handler: a client stopped by a signal
// must not leave its worker behind.
std::atomic<pid_t> spawned_worker{0};

extern "C" void stop_worker_and_exit(int signal) {
  const pid_t worker = spawned_worker.load();
  if (worker > 0) ::kill(worker, SIGTERM);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void end_worker_with_client() {
  struct sigaction action {};
  action.sa_handler = &stop_worker_and_exit;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

Json::Value read_request(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read \"" + path + "\"");
  std::stringstream text;
  text << in.rdbuf();
  const std::string body = text.str();
  Json::Value request = vexa::common::worker::parse_json_object(body.data(), body.size());
  if (!request.isMember("id")) request["id"] = "client-1";
  const fs::path base = fs::absolute(path).parent_path();
  Json::Value& inputs = request["inputs"];
  for (const auto& name : inputs.isObject() ? inputs.getMemberNames() : std::vector<std::string>{})
    for (auto& entry : inputs[name])
      if (entry.isString() && entry.asString().find("://") == std::string::npos &&
          !entry.asString().empty())
        entry = vexa::common::worker::path_to_file_uri(
            (base / entry.asString()).lexically_normal().string());
  return request;
}

std::string bind_endpoint(std::string endpoint) {
  // Port 0 means "any free port", which ZeroMQ spells '*'.
  if (endpoint.size() >= 2 && endpoint.compare(endpoint.size() - 2, 2, ":0") == 0)
    endpoint.replace(endpoint.size() - 1, 1, "*");
  return endpoint;
}

/// Waits for the hello of a worker; a spawned worker that ends first is
/// reported with its exit status at once instead of at the time-out.
int wait_for_worker(testing::TestController& controller, const testing::Timeout timeout,
                    const std::string& program) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<testing::Timeout>(end - Clock::now());
    const auto step = std::clamp(left, testing::Timeout(0), testing::Timeout(hello_poll));
    if (controller.wait_hello(step)) return exit_result;
    if (controller.child_pid() > 0)
      if (const auto status = controller.wait_exit(testing::Timeout(0))) {
        std::cerr << "vexa_test_client: error: the worker " << program << " exited with status "
                  << *status << " before saying hello\n";
        return exit_error;
      }
    if (Clock::now() >= end) {
      std::cerr << "timeout: no worker said hello\n";
      return exit_timeout;
    }
  }
}

int run(const po::variables_map& vm) {
  // Log records go to standard error; standard output carries results only.
  boost::log::add_console_log(std::clog);
  try {
    const Json::Value request = read_request(vm["request"].as<std::string>());
    const std::string id = request["id"].isString() ? request["id"].asString() : "";
    const testing::Timeout timeout = std::chrono::seconds(vm["timeout"].as<unsigned>());
    testing::TestController controller(bind_endpoint(vm["bind"].as<std::string>()));
    const std::string program = vm.count("spawn") ? vm["spawn"].as<std::string>() : "";
    if (!program.empty()) {
      std::vector<std::string> args{controller.endpoint()};
      if (vm.count("spawn-arg")) {
        const auto& extra = vm["spawn-arg"].as<std::vector<std::string>>();
        args.insert(args.end(), extra.begin(), extra.end());
      }
      end_worker_with_client();
      controller.spawn(program, args);
      spawned_worker = controller.child_pid();
    } else {
      std::cerr << "waiting for a worker at " << controller.endpoint() << "\n";
    }

    // The worker is asked to shut down, then told with SIGTERM; one that is
    // still there after both is killed when the controller goes.
    const auto finish = [&](int code) {
      if (controller.child_pid() > 0) {
        controller.shutdown();
        if (!controller.wait_exit(shutdown_wait)) {
          std::cerr << "vexa_test_client: the worker did not shut down; sending SIGTERM\n";
          testing::signal_process(controller.child_pid(), SIGTERM);
          if (!controller.wait_exit(terminate_wait))
            std::cerr << "vexa_test_client: the worker did not end; killing it\n";
        }
      }
      return code;
    };
    const int hello = wait_for_worker(controller, timeout, program);
    if (hello == exit_error) return hello;
    if (hello != exit_result) return finish(hello);
    // The output is asked for the moment its result arrives.
    controller.fetch_each_result(true);
    controller.send_request(request);
    const auto reply = controller.wait_reply(id, timeout);
    if (!reply) {
      std::cerr << "timeout: no reply to " << id << "\n";
      return finish(exit_timeout);
    }
    if ((*reply)["type"] == "error") {
      std::cout << "error " << (*reply)["stage"].asString() << " " << (*reply)["kind"].asString()
                << ": " << (*reply)["message"].asString() << "\n";
      return finish(exit_error);
    }
    const auto fetched = controller.wait_fetch((*reply)["archive"].asString(), timeout);
    if (fetched.timed_out) {
      std::cerr << "timeout: fetching the output of " << id << "\n";
      return finish(exit_timeout);
    }
    if (!fetched.ok) {
      std::cout << "error fetch other: " << fetched.error << "\n";
      return finish(exit_error);
    }
    const vexa::common::bulkdata::Hdf5IArchive archive(fetched.image);
    if (vm.count("out")) archive.dump_to_file(vm["out"].as<std::string>());
    std::cout << testing::describe_datasets(archive);
    return finish(exit_result);
  } catch (const std::exception& e) {
    std::cout << "error client other: " << e.what() << "\n";
    return exit_error;
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"vexa_test_client", "--request FILE [options]",
       "Sends one request to a worker (spawned with --spawn, or one that connects to\n"
       "--bind) and prints its output datasets on standard output.\n"
       "Exit codes: 0 result, 2 error (\"error <stage> <kind>: <message>\"), 3 time-out,\n"
       "1 bad command line. Input entries that are plain paths become file URIs."});
  program.options().add_options()(
      "request", po::value<std::string>()->required(), "Request JSON file.")(
      "spawn", po::value<std::string>(), "Worker program to start, with the endpoint as argument.")(
      "spawn-arg", po::value<std::vector<std::string>>(),
      "Further argument for the spawned worker (repeatable).")(
      "bind", po::value<std::string>()->default_value("tcp://127.0.0.1:0"), "Controller endpoint.")(
      "out", po::value<std::string>(), "Write the output archive to this file.")(
      "timeout", po::value<unsigned>()->default_value(60), "Seconds to wait for each step.");
  program.log_level(std::nullopt).usage_exit_code(exit_usage);
  return program.run(argc, argv, run);
}
