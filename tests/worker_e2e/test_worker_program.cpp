// The worker program as a separate process: its command line, exit codes,
// log file and signals, against a controller on loopback.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/worker/worker_test_support.hpp"
#include "vexa/cpp/worker/heap_settings.hpp"
#include "vexa/common/testing/child_process.hpp"
#include "vexa/common/testing/test_controller.hpp"

namespace {
using namespace vexa::common::testing;
using namespace std::chrono_literals;

// Starts the worker program with different command lines, environments and signals, and checks its
// exit code, output, log and process state. Command lines that end by themselves are spawned
// directly and waited for; the other runs go through a TestController, which must receive the
// worker's hello before a test sends requests or signals. For the heap, one test checks the
// settings text in this process. Another changes the environment with ScopedVariable, starts the
// worker and reads its /proc entries while it is still running.
constexpr Timeout wait_bound = 30s;
const std::string worker_program = VEXA_KEST_WORKER;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string port_of(const std::string& endpoint) { return endpoint.substr(endpoint.rfind(':') + 1); }

TEST(WorkerProgram, CommandLinesEndWithTheirExitCodes) {
  // Holds a port, so a worker asked to serve bulk data there cannot bind it.
  TestController taken;
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "{log}" and "{port}" are filled in
    int code;
    std::vector<std::string> printed;  // on standard output
    std::vector<std::string> logged;   // on the console
    // Whether the file given with --log-file must exist afterwards. The cases that fail on their
    // options, and the help, end before it is created.
    bool log_file;
  };
  // A well-formed address is enough, since no case gets as far as needing an answer from a
  // controller.
  const std::string uri = "tcp://127.0.0.1:1";
  // The second entry, the closing line, is reused as failed[1] by the cases that also expect a
  // more specific text.
  const std::vector<std::string> failed{"Error: ", "=== End KEST VEXA Worker"};
  // The first eight cases are decided by the options alone. The last two have valid options and
  // fail later, so "=== Start" is logged and the log file exists.
  const std::vector<Case> cases{
      {"help with a controller",
       {"--help", uri, "--log-file", "{log}"},
       0,
       {"Allowed options for KEST-based VEXA worker", "-h [ --help ]", "Produce help message",
        "--controller-uri arg", "Controller to connect to.", "--uid arg (=kest)", "Worker uid.",
        "--data-host arg (=127.0.0.1)", "--data-port arg (=0)", "Path to log file.",
        "--log-file arg (=vexa_kest_worker.log)", "--debug-cmd", "Log Task parameters.",
        "--debug-bulkdata", "Dump result data to file."},
       {},
       false},
      {"help alone", {"-h", "--log-file", "{log}"}, 1, {}, {"Error: ", "controller-uri", failed[1]}, false},
      {"controller named and positional",
       {uri, "--controller-uri", uri, "--log-file", "{log}"}, 1, {}, {"Error: ", "controller-uri", failed[1]}, false},
      {"two positional arguments", {uri, uri, "--log-file", "{log}"}, 1, {}, failed, false},
      {"port beyond 16 bits", {uri, "--data-port", "70000", "--log-file", "{log}"}, 1, {}, {"Error: ", "70000", failed[1]}, false},
      {"port not a number", {uri, "--data-port", "http", "--log-file", "{log}"}, 1, {}, {"Error: ", "http", failed[1]}, false},
      {"negative port", {uri, "--data-port=-1", "--log-file", "{log}"}, 1, {}, {"Error: ", "-1", failed[1]}, false},
      {"undeclared option", {uri, "--bogus", "--log-file", "{log}"}, 1, {}, {"Error: ", "bogus", failed[1]}, false},
      {"controller endpoint refused by the worker",
       {"nonsense", "--log-file", "{log}"}, 1, {},
       {"=== Start KEST VEXA Worker", "Error: Invalid controller endpoint 'nonsense'", failed[1]}, true},
      {"bulk-data port in use",
       {uri, "--data-port", "{port}", "--log-file", "{log}"}, 1, {},
       {"=== Start KEST VEXA Worker", "Error: Cannot bind the bulk-data endpoint tcp://127.0.0.1:", failed[1]},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the checks for existing files independent of earlier runs.
    TempDir dir;
    const std::string log = dir.file("worker.log");
    std::vector<std::string> args = c.args;
    // The log path and the port are known only at run time, so the placeholders are replaced in a
    // copy. An argument must equal the placeholder as a whole to be replaced.
    for (auto& arg : args) {
      if (arg == "{log}") arg = log;
      if (arg == "{port}") arg = port_of(taken.endpoint());
    }
    const pid_t pid = spawn_process(worker_program, args, dir.file("out"), dir.file("err"), dir.file(""));
    // The result is an optional, and an empty one equals no exit code, so a worker that does not
    // end in time fails here.
    ASSERT_EQ(wait_process(pid, wait_bound), c.code);
    const std::string out = read_text(dir.file("out"));
    const std::string err = read_text(dir.file("err"));
    for (const auto& part : c.printed) EXPECT_TRUE(contains(out, part)) << part << " in\n" << out;
    // A case that expects nothing on standard output must not fall back to printing the help text.
    if (c.printed.empty()) {
      EXPECT_FALSE(contains(out, "Allowed options"));
    }
    // Before its sinks exist the logging library writes where it likes.
    for (const auto& part : c.logged)
      EXPECT_TRUE(contains(out + err, part)) << part << " in\n" << out << err;
    EXPECT_EQ(std::filesystem::exists(log), c.log_file);
    if (c.log_file) {
      for (const auto& part : c.logged) EXPECT_TRUE(contains(read_text(log), part)) << part;
    }
    // Nothing else lands in the working folder, the default log file included.
    EXPECT_FALSE(std::filesystem::exists(dir.file("vexa_kest_worker.log")));
  }
}

TEST(WorkerProgram, DefaultsServeRequestsAndEitherSignalEndsWithZero) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TempDir dir;
    TestController controller;
    // No log file is named, so the worker writes the default one into its working folder, where
    // the test reads it below.
    controller.spawn(worker_program, {controller.endpoint()}, dir.file(""));
    const auto hello = controller.wait_hello(wait_bound);
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["uid"], "kest");
    EXPECT_EQ((*hello)["setting"], 5000);
    // rfind with position 0 tests for a prefix only. The port is left open because the default of
    // 0 does not fix one.
    EXPECT_EQ((*hello)["data_endpoint"].asString().rfind("tcp://127.0.0.1:", 0), 0u);

    // An unknown method creates no task; the worker goes on serving.
    for (const std::string id : {"u1", "u2"}) {
      // The second request shows that the first error did not end the serving loop.
      ASSERT_TRUE(controller.send_request(make_request(id, "kest_foo")));
      const auto reply = controller.wait_reply(id, wait_bound);
      ASSERT_TRUE(reply);
      EXPECT_EQ((*reply)["type"], "error");
      EXPECT_EQ((*reply)["stage"], "create");
      EXPECT_EQ((*reply)["message"], "Unknown transformkest_foo");
    }
    signal_process(controller.child_pid(), signal);
    // Zero means that the worker handled the signal and left normally; being killed by it would
    // not give this result.
    EXPECT_EQ(controller.wait_exit(wait_bound), 0);

    const std::string log = read_text(dir.file("vexa_kest_worker.log"));
    // The pattern is anchored at the beginning, so the start line, with its bracketed time stamp,
    // must be the first thing in the log.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\[\d{4}-[^\]]+\]: === Start KEST VEXA Worker\n)")))
        << log;
    // Ending by signal leaves out the closing line that the failing command lines above do log.
    EXPECT_FALSE(contains(log, "=== End KEST VEXA Worker")) << log;
  }
}

TEST(WorkerProgram, EachDebugSwitchSetsItsOwnFlag) {
  struct Case {
    std::vector<std::string> switches;
    bool parameters_logged;
  };
  // All four combinations are tried, so a switch that also set the other one's flag would be seen:
  // --debug-bulkdata alone must not log parameters.
  for (const Case& c : {Case{{}, false}, Case{{"--debug-cmd"}, true}, Case{{"--debug-bulkdata"}, false},
                        Case{{"--debug-cmd", "--debug-bulkdata"}, true}}) {
    SCOPED_TRACE(::testing::PrintToString(c.switches));
    TempDir dir;
    TestController controller;
    std::vector<std::string> args{controller.endpoint(), "--log-file", dir.file("w.log")};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    controller.spawn(worker_program, args, dir.file(""));
    ASSERT_TRUE(controller.wait_hello(wait_bound));
    // The method is unknown on purpose: parameters are logged even when no task can be created.
    // The marker value is there to be found in the log.
    ASSERT_TRUE(controller.send_request(make_request("d1", "kest_foo", params_of("marker", "p-42"))));
    ASSERT_TRUE(controller.wait_reply("d1", wait_bound));
    ASSERT_TRUE(controller.shutdown());
    EXPECT_EQ(controller.wait_exit(wait_bound), 0);
    const std::string log = read_text(dir.file("w.log"));
    EXPECT_EQ(contains(log, "Parameter list:"), c.parameters_logged) << log;
    // Finding the marker shows that the values are logged and not just the heading.
    EXPECT_EQ(contains(log, "p-42"), c.parameters_logged);
  }
}

/// The environment process `pid` was started with, as the kernel holds it
/// (the C library may since have written into the tunables' text).
std::vector<std::string> environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> variables;
  // Entries in this file are separated by NUL characters, not line ends. A file that cannot be
  // opened gives an empty list.
  for (std::string variable; std::getline(in, variable, '\0');) variables.push_back(variable);
  return variables;
}

std::string variable_of(const std::vector<std::string>& environment, const std::string& name) {
  // The "=" is part of the comparison, so a longer name with the same beginning does not match. A
  // variable set to nothing gives an empty text, distinct from "(unset)".
  for (const std::string& variable : environment)
    if (variable.rfind(name + "=", 0) == 0) return variable.substr(name.size() + 1);
  return "(unset)";
}

/// Whether the heap of process `pid` is marked for huge pages.
bool heap_takes_huge_pages(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  bool in_heap = false;
  for (std::string line; std::getline(in, line);) {
    // In smaps a header line names the mapping and its fields follow, so the first VmFlags line
    // after "[heap]" belongs to the heap. The added space lets " hg " match when the flag comes
    // last.
    if (line.find("[heap]") != std::string::npos) in_heap = true;
    else if (in_heap && line.rfind("VmFlags:", 0) == 0) return (line + " ").find(" hg ") != std::string::npos;
  }
  return false;
}

// A sanitizer's allocator takes the C library's place in the worker built
// with it, and leaves the heap unmarked whatever the settings.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool c_library_allocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool c_library_allocator = false;
#else
constexpr bool c_library_allocator = true;
#endif
#else
// Reached when the compiler defines neither the sanitizer macros nor __has_feature.
constexpr bool c_library_allocator = true;
#endif

/// Sets or unsets a variable of this process for one scope.
class ScopedVariable {
public:
  // The old value is copied, because the text getenv returns may change with the setenv below. A
  // null `value` removes the variable, so a test can also ask for its absence.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // An empty `old_` means the variable did not exist, so it is removed again and not left behind
  // as an empty one.
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

// The order of the entries matters, since the tests compare the resulting text as a whole.
const std::string heap_settings =
    "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=268435456:"
    "glibc.malloc.arena_max=1";

TEST(WorkerHeapSettings, AreAddedWhereTheUsersTunablesDoNotNameThem) {
  using kest::vexa::worker::tunables_with_heap_settings;
  EXPECT_EQ(tunables_with_heap_settings(nullptr), heap_settings);
  EXPECT_EQ(tunables_with_heap_settings(""), heap_settings);
  // The user's two entries stay in front with their own values, and only the two missing settings
  // are appended, in their usual order.
  EXPECT_EQ(tunables_with_heap_settings("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0"),
            "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=4194304:"
            "glibc.malloc.trim_threshold=268435456");
  // A key is matched whole, not by its beginning.
  EXPECT_EQ(tunables_with_heap_settings("glibc.malloc.hugetlbx=1"), "glibc.malloc.hugetlbx=1:" + heap_settings);
  // With all four named there is nothing to add. An empty optional says so, and the worker then
  // has no reason to restart.
  EXPECT_EQ(tunables_with_heap_settings(heap_settings.c_str()), std::nullopt);
}

TEST(WorkerProgram, RunsWithHugePagesForItsHeapInTheSameProcessUnlessTold) {
  // An LD_PRELOAD that is set but empty does not count as a preloaded library.
  if (const char* preload = std::getenv("LD_PRELOAD"); preload != nullptr && *preload != '\0')
    GTEST_SKIP() << "a preloaded library keeps the allocator as it is";
  // The C library marks its heap only where the system gives huge pages on
  // request; with them always on, or never, the mark tells nothing.
  const bool marked_on_request =
      c_library_allocator &&
      read_text("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") != std::string::npos;
  struct Case {
    const char* what;
    const char* tunables;  // GLIBC_TUNABLES as the worker is started with it
    const char* marker;    // VEXA_KEST_WORKER_HEAP likewise
    // The marker found in the running worker: "tuned" after a restart with the settings, "system"
    // as the user gave it, "(unset)" when no restart was needed.
    const char* marker_run;
    bool huge_pages;
  };
  const std::vector<Case> cases{
      {"nothing set", nullptr, nullptr, "tuned", true},
      {"the user's own setting wins", "glibc.malloc.hugetlb=0", nullptr, "tuned", false},
      {"told to keep the system's allocator", nullptr, "system", "system", false},
      {"every setting named already: no restart", heap_settings.c_str(), nullptr, "(unset)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables must be in place before spawn, since the worker inherits this process's
    // environment. They are restored at the end of each round, so the cases do not affect one
    // another.
    const ScopedVariable tunables("GLIBC_TUNABLES", c.tunables);
    const ScopedVariable marker("VEXA_KEST_WORKER_HEAP", c.marker);
    TempDir dir;
    TestController controller;
    controller.spawn(worker_program, {controller.endpoint(), "--log-file", dir.file("w.log")}, dir.file(""));
    // The hello comes from the program as it finally runs, in the process
    // the controller started: a restart keeps the process.
    ASSERT_TRUE(controller.wait_hello(wait_bound));
    // The process files must be read before the shutdown, while the worker is alive.
    EXPECT_EQ(variable_of(environment_of(controller.child_pid()), "VEXA_KEST_WORKER_HEAP"), c.marker_run);
    // The marker is checked on any system, but the heap flag only where it depends on the
    // settings.
    if (marked_on_request) EXPECT_EQ(heap_takes_huge_pages(controller.child_pid()), c.huge_pages);
    // An answered request shows that the worker also serves after a restart, whatever allocator
    // settings it ended up with.
    ASSERT_TRUE(controller.send_request(make_request("h1", "kest_foo")));
    ASSERT_TRUE(controller.wait_reply("h1", wait_bound));
    ASSERT_TRUE(controller.shutdown());
    EXPECT_EQ(controller.wait_exit(wait_bound), 0);
  }
}

}  // namespace
