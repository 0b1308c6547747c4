// The framework's request road without sockets: inputs, error sorting,
// callbacks and cancellation through LocalRunner.

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/testing/echo_transforms.hpp"
#include "vexa/common/testing/local_runner.hpp"
#include "vexa/common/worker/file_uri.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using namespace std::chrono_literals;

// Makes as many scopes as there are URIs, so that the URI at position i serves scope i.
Json::Value sum_with_inputs(const std::string& id, const std::vector<std::string>& uris,
                            const std::string& input = "rst_x") {
  Json::Value request = make_request(id, "sum", Json::Value(Json::objectValue),
                                     static_cast<int>(uris.size()));
  for (const auto& uri : uris) request["inputs"][input].append(uri);
  return request;
}

TEST(LocalRunner, SumReadsEveryScopeInputWhileTheRunWaits) {
  // Two scheduler threads and four inputs: the unpacks must finish while the
  // run blocks in get.
  TempDir dir;
  LocalRunner runner(echo_factory(), 2);
  std::vector<std::string> uris;
  // Archive i holds the values i and 0.5, so each input adds a different amount and a missing or
  // repeated one changes the sum.
  for (int i = 0; i < 4; ++i) uris.push_back(dir.input_archive("in" + std::to_string(i) + ".h5", {1.0 * i, 0.5}));
  auto request = sum_with_inputs("four", uris);
  request["params"]["values"].append(100);
  const auto result = runner.run(request, 30s);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->ok) << result->message;
  EXPECT_TRUE(result->callback_fired);
  EXPECT_EQ(result->bytes, result->image.size());
  // 100 comes from the params, 0 + 1 + 2 + 3 from the first values and 2.0 from the four halves,
  // 108 in all.
  EXPECT_EQ(read_doubles(result->archive(), "sum"), std::vector<double>{100 + 0 + 1 + 2 + 3 + 2.0});
}

TEST(LocalRunner, InputFailuresAreSortedByKind) {
  TempDir dir;
  // One runner serves all rows, so a failed request must leave it able to run the next.
  LocalRunner runner(echo_factory());
  // The file exists and can be read but holds seven bytes of plain text, so the failure comes from
  // its content and not from opening it.
  write_file(dir.file("noise.h5"), {'n', 'o', 't', ' ', 'h', 'd', 'f'});
  // The space has to be escaped in the URI and restored when the file is opened; the successful
  // run at the end depends on that.
  const std::string spaced = dir.input_archive("with space.h5", {4});
  struct Row {
    const char* label;
    Json::Value request;
    const char* kind;
    std::string text;
  };
  // Two scopes but one URI, so the lookup for scope 1 goes past the end of the list.
  Json::Value second_scope_missing = sum_with_inputs("r", {spaced});
  second_scope_missing["scopes"].append(Json::Value(Json::objectValue));
  const std::vector<Row> rows{
      {"missing file", sum_with_inputs("r", {worker::path_to_file_uri(dir.file("absent.h5"))}), "io",
       "absent.h5"},
      {"folder", sum_with_inputs("r", {worker::path_to_file_uri(dir.file(""))}), "runtime",
       "is not a regular file"},
      {"not hdf5", sum_with_inputs("r", {worker::path_to_file_uri(dir.file("noise.h5"))}), "archive",
       "not an HDF5 image"},
      {"null entry", sum_with_inputs("r", {""}), "runtime", "input not provided: rst_x for scope 0"},
      {"short list", second_scope_missing, "runtime", "input not provided: rst_x for scope 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Json::Value request = row.request;
    // The helper takes strings and cannot express a JSON null, so the empty string is replaced
    // here.
    if (std::string(row.label) == "null entry") request["inputs"]["rst_x"][0] = Json::Value();
    const auto result = runner.run(request, 30s);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->stage, "run");
    EXPECT_EQ(result->kind, row.kind);
    EXPECT_NE(result->message.find(row.text), std::string::npos) << result->message;
  }
  // Runs after the failing rows on the same runner and must still give the right sum.
  const auto encoded = runner.run(sum_with_inputs("r", {spaced}), 30s);
  ASSERT_TRUE(encoded && encoded->ok) << encoded->message;
  EXPECT_EQ(read_doubles(encoded->archive(), "sum"), std::vector<double>{4});
}

TEST(LocalRunner, ExceptionsAreSortedLikeTheTaskCallbacks) {
  LocalRunner runner(echo_factory());
  struct Row {
    const char* thrown;
    const char* kind;
    const char* text;
  };
  // Different exceptions may share a kind: "runtime" and "orvo" both end as runtime, "archive" and
  // "write" as archive, "other" and "unknown" as other. The message text tells them apart.
  for (const Row row : {Row{"runtime", "runtime", "requested runtime failure"},
                        Row{"orvo", "runtime", "requested orvo failure"},
                        Row{"io", "io", "requested io failure"},
                        Row{"cancelled", "cancelled", "task cancelled"},
                        Row{"archive", "archive", "dataset 'values'"},
                        Row{"write", "archive", "dataset 'twice'"},
                        Row{"other", "other", "requested logic failure"},
                        Row{"unknown", "other", "unknown exception"}}) {
    SCOPED_TRACE(row.thrown);
    const auto result = runner.run(make_request("t", "throw", params_of("kind", row.thrown)), 30s);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    // A failed run hands back no output image, but its callback still fires.
    EXPECT_TRUE(result->image.empty());
    EXPECT_TRUE(result->callback_fired);
    EXPECT_EQ(result->stage, "run");
    EXPECT_EQ(result->kind, row.kind);
    EXPECT_NE(result->message.find(row.text), std::string::npos) << result->message;
  }
}

TEST(LocalRunner, FactoryAndAdmissionFailuresNeverReachTheTask) {
  LocalRunner runner(echo_factory());
  // No transform is made for an unknown method, so the failure has stage "create" and there is no
  // object whose callback could fire.
  const auto unknown = runner.run(make_request("u", "kest_nothing"), 30s);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->stage, "create");
  EXPECT_EQ(unknown->kind, "runtime");
  EXPECT_EQ(unknown->message, "Unknown transformkest_nothing");
  EXPECT_FALSE(unknown->callback_fired);

  Json::Value bad = make_request("b", "sum");
  // A number where the params object belongs is refused at admission, before the factory's result
  // matters.
  bad["params"] = 3;
  const auto rejected = runner.run(bad, 30s);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->stage, "admit");
  EXPECT_EQ(rejected->kind, "bad_message");

  // A factory that returns null instead of throwing is reported at the same stage as one that
  // fails.
  LocalRunner nothing([](auto, auto) { return std::shared_ptr<worker::Transform>(); });
  const auto empty = nothing.run(make_request("n", "sum"), 30s);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->stage, "create");
}

TEST(LocalRunner, ThrowingCallbacksAreLoggedAndTheOutcomeStands) {
  orvo::log::CaptureSink sink;
  LocalRunner runner(echo_factory());
  Json::Value ok = make_request("cb-ok", "sum", params_of("callback_throws", true));
  const auto result = runner.run(ok, 30s);
  ASSERT_TRUE(result);
  // The callback is told about an outcome that is already settled: its exception is logged and the
  // result stays a success.
  EXPECT_TRUE(result->ok);
  EXPECT_TRUE(result->callback_fired);
  Json::Value failing = make_request("cb-err", "throw", params_of("callback_throws", true));
  const auto failed = runner.run(failing, 30s);
  ASSERT_TRUE(failed);
  // The kind is that of the exception from the run, not of the one thrown by on_error afterwards.
  EXPECT_EQ(failed->kind, "runtime");
  EXPECT_TRUE(sink.contains(orvo::log::error, "cb-ok on_success threw: on_success failed"));
  EXPECT_TRUE(sink.contains(orvo::log::error, "cb-err on_error threw an unknown exception"));
}

TEST(LocalRunner, CancelStopsARunningTaskAndAQueuedOneNeverStarts) {
  // Two scheduler threads but a single runner, so the second task has to queue behind the first.
  LocalRunner runner(echo_factory(), 2, 1);
  auto running = runner.start(make_request("long", "sleep", params_of("ms", 60000)));
  auto queued = runner.start(make_request("next", "sleep", params_of("ms", 60000)));
  // The queued task is cancelled first. The other way round, the end of the running task would
  // free the runner and the second could start before its own cancellation.
  queued.cancel();
  running.cancel();
  // Both tasks would sleep for 60 s, twice as long as this wait, so a result in time shows that
  // the cancellation worked.
  const auto first = running.wait(30s);
  const auto second = queued.wait(30s);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->kind, "cancelled");
  EXPECT_EQ(second->kind, "cancelled");
  EXPECT_EQ(second->stage, "queue");
}

/// Records where and how often the framework drives it.
class Probe : public worker::Transform {
public:
  // Lives outside the Probe and is shared with it, because the runner creates and drops the
  // transforms while the test reads the counts afterwards. Atomic, as different threads write and
  // read it.
  struct Seen {
    // Starts as true so that the test's expectation of false is met only if `run` has actually
    // stored its answer.
    std::atomic<bool> on_scheduler{true};
    std::atomic<int> successes{0};
    std::atomic<int> errors{0};
  };
  Probe(std::shared_ptr<jsonrpc::IOServiceTaskScheduler> s, std::shared_ptr<worker::TaskProxy> p,
        std::shared_ptr<Seen> seen)
      : Transform(std::move(s), std::move(p)), seen_(std::move(seen)) {}
  // The expected values mirror the request built in the test below. They are checked before the
  // "fail" member is looked at, so the failing run checks them too.
  void run(bulkdata::Hdf5OArchive&) override {
    seen_->on_scheduler = scheduler()->in_scheduler_thread();
    EXPECT_EQ(scopes().size(), 2u);
    EXPECT_EQ(inputs(), std::vector<std::string>{"rst_x"});
    EXPECT_EQ(params["k"].asInt(), 1);
    if (params.isMember("fail")) throw std::runtime_error("probe failed");
  }
  // The callbacks are const, yet they can count, because the counters sit behind the pointer and
  // are not part of the object.
  void on_success(std::uint64_t) const override { ++seen_->successes; }
  void on_error(std::exception_ptr) const override { ++seen_->errors; }

private:
  std::shared_ptr<Seen> seen_;
};

TEST(Transform, RunsOnARunnerThreadWithExactlyOneCallback) {
  TempDir dir;
  auto seen = std::make_shared<Probe::Seen>();
  // The factory makes a new Probe for each request, and all of them write to the same Seen.
  LocalRunner runner([seen](auto s, auto p) { return std::make_shared<Probe>(s, p, seen); });
  // Two scopes but a single input file; the probe looks at the input names and never reads a file,
  // so the missing second entry causes no failure.
  Json::Value request = make_request("p", "probe", params_of("k", 1), 2);
  request["inputs"]["rst_x"].append(dir.input_archive("a.h5", {1}));
  ASSERT_TRUE(runner.run(request, 30s)->ok);
  request["params"]["fail"] = true;
  EXPECT_EQ(runner.run(request, 30s)->kind, "runtime");
  EXPECT_FALSE(seen->on_scheduler);
  // After one good and one failing run, each counter stands at 1: neither run fired twice, nor
  // fired the callback of the other outcome.
  EXPECT_EQ(seen->successes, 1);
  EXPECT_EQ(seen->errors, 1);
}

TEST(Scope, TwoEqualScopesStayApartAsMapKeys) {
  jsonrpc::interfaces::Scope first;
  first.elements = {1, 2};
  jsonrpc::interfaces::Scope second = first;
  // The index is the sole difference. If the ordering compared just the elements, the map would
  // keep one entry and "b" would be lost.
  second.index = 1;
  std::map<jsonrpc::interfaces::Scope, std::string> models{{first, "a"}, {second, "b"}};
  EXPECT_EQ(models.size(), 2u);
  EXPECT_EQ(models.at(second), "b");
}

TEST(FileUri, AcceptsLocalFileUrisOnly) {
  struct Row {
    const char* uri;
    const char* path;  // nullptr: rejected
  };
  // Accepted are an absent or "localhost" host, a scheme in capitals and escapes in either case:
  // %41%4a becomes "AJ". Refused are other hosts and schemes, relative paths, cut-off or non-hex
  // escapes, an encoded NUL and a bare root.
  for (const Row row : {Row{"file:///tmp/a.h5", "/tmp/a.h5"},
                        Row{"file://localhost/tmp/a.h5", "/tmp/a.h5"},
                        Row{"FILE:///tmp/a%20b.h5", "/tmp/a b.h5"},
                        Row{"file:/tmp/x.h5", "/tmp/x.h5"},
                        Row{"file:///tmp/%41%4a", "/tmp/AJ"},
                        Row{"file://server/tmp/a.h5", nullptr},
                        Row{"http://localhost/a.h5", nullptr},
                        Row{"/tmp/a.h5", nullptr},
                        Row{"file:relative.h5", nullptr},
                        Row{"file:///tmp/a%2", nullptr},
                        Row{"file:///tmp/a%", nullptr},
                        Row{"file:///tmp/a%zz", nullptr},
                        Row{"file:///tmp/a%00b", nullptr},
                        Row{"file:///", nullptr},
                        Row{"file://user@localhost/a", nullptr},
                        Row{"not a uri", nullptr}}) {
    SCOPED_TRACE(row.uri);
    if (row.path) {
      EXPECT_EQ(worker::file_uri_to_path(row.uri), row.path);
    } else {
      try {
        worker::file_uri_to_path(row.uri);
        ADD_FAILURE() << "accepted";
      } catch (const orvo::runtime_error& e) {
        // The message must quote the URI as it was given, so that a log shows which input was
        // refused.
        EXPECT_NE(std::string(e.what()).find(row.uri), std::string::npos);
      }
    }
  }
  // Round trip of a path with a space, a percent sign and a hash. The percent sign itself needs
  // escaping, or "%c#" would be read as a broken escape on the way back.
  EXPECT_EQ(worker::file_uri_to_path(worker::path_to_file_uri("/tmp/a b%c#d.h5")), "/tmp/a b%c#d.h5");
}

}  // namespace
