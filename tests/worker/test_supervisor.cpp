// The supervisor's account of a serving process that died or hung: which
// request was running with which inputs, and which input file was being
// opened at that moment.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "orvo/log/capture_sink.hpp"
#include "vexa/common/worker/supervisor.hpp"
#include "vexa/common/worker/task_proxy.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using vexa::common::testing::TempDir;
using namespace std::chrono_literals;

enum class End { crash, hang };

/// A quick watchdog and restart, so that each case takes a fraction of a second.
worker::SupervisorOptions quick_options() {
  worker::SupervisorOptions options;
  options.request_timeout = 200ms;
  options.restart_delay = 10ms;
  return options;
}

TEST(Supervisor, LogsTheRequestAndTheInputBeingOpenedWhenTheServingProcessIsLost) {
  struct Case {
    const char* what;
    End end;
    bool still_opening;
    std::string logged;
  };
  const std::string inputs = "request r1 (inputs file:///m/mesh.h5, file:///m/model.kesth5)";
  const Case cases[] = {
      {"crash while opening", End::crash, true,
       " during " + inputs + "; opening file:///m/damaged.h5; starting a new one"},
      {"crash after opening", End::crash, false, " during " + inputs + "; starting a new one"},
      {"hang while opening", End::hang, true,
       "Supervisor: " + inputs.substr(0, 10) + " ran longer than 200 ms" + inputs.substr(10) +
           "; opening file:///m/damaged.h5; stopping serving process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The first serving process is lost; the one started after it ends
    // normally with its own code, which ends supervision.
    const std::string restarted = dir.file("restarted");
    orvo::log::CaptureSink sink;
    const int code = worker::supervise(
        [&] {
          if (std::filesystem::exists(restarted)) return 3;
          std::ofstream(restarted) << "";
          worker::TaskProxy proxy;
          proxy.id = "r1";
          proxy.inputs["mesh"] = {"file:///m/mesh.h5"};
          proxy.inputs["model"] = {"file:///m/model.kesth5"};
          worker::note_request_started(proxy);
          std::optional<worker::OpeningInput> opening;
          opening.emplace("file:///m/damaged.h5");
          if (!c.still_opening) opening.reset();
          if (c.end == End::crash) ::kill(::getpid(), SIGKILL);
          for (;;) std::this_thread::sleep_for(1s);
          return 0;
        },
        quick_options());
    EXPECT_EQ(code, 3);
    int found = 0;
    for (const std::string& message : sink.messages())
      if (message.find(c.logged) != std::string::npos) ++found;
    EXPECT_EQ(found, 1) << c.logged;
  }
}

// Notes come faster than the supervisor reads them: none may be lost, or a
// request answered long ago would count as running until the watchdog
// killed a healthy serving process.
TEST(Supervisor, AFloodOfAnsweredRequestsLeavesNothingForTheWatchdog) {
  TempDir dir;
  const std::string starts = dir.file("starts");
  orvo::log::CaptureSink sink;
  const int code = worker::supervise(
      [&] {
        std::ofstream(starts, std::ios::app) << "started\n";
        worker::TaskProxy proxy;
        proxy.inputs["model"] = {"file:///" + std::string(200, 'm') + ".kesth5"};
        for (int i = 0; i < 20000; ++i) {
          proxy.id = "q" + std::to_string(i);
          worker::note_request_started(proxy);
          worker::note_request_finished(proxy.id);
        }
        std::this_thread::sleep_for(600ms);  // idle well past the watchdog time
        return 3;
      },
      quick_options());
  EXPECT_EQ(code, 3);
  std::ifstream in(starts);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "started\n");
  for (const std::string& message : sink.messages())
    EXPECT_EQ(message.find("ran longer"), std::string::npos) << message;
}

}  // namespace
