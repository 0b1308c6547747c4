/*
 * Checks how an evaluation task is built from a request, how it reports its outcome in the log,
 * and how the factory picks a task by method name. The tests build requests in memory with
 * proxy(), construct ModelSizeTask or call the factory, and compare recorded URIs, thrown texts or
 * captured log records. Tests that need a model put a graph into the model cache before asking for
 * it. The last test sends JSON requests through a local runner, from task creation to reading back
 * the archive the task wrote.
 */
#include <gtest/gtest.h>
#include <json/value.h>

#include <boost/system/system_error.hpp>
#include <stdexcept>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/model_test_support.hpp"
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/testing/local_runner.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"
#include "vexa/cpp/kest/vexa/eval_base_task.hpp"
#include "vexa/cpp/kest/vexa/failure_task.hpp"
#include "vexa/cpp/kest/vexa/stress_task.hpp"
#include "vexa/cpp/kest/vexa/task_factory.hpp"

namespace {

using kest::test_support::thrown_text;
using kest::vexa::EvalBaseTask;
using kest::vexa::Uri;
using orvo::log::CaptureSink;
using vexa::common::jsonrpc::IOServiceTaskScheduler;
using vexa::common::jsonrpc::interfaces::Scope;
using vexa::common::worker::TaskProxy;
using Sources = std::map<std::string, std::vector<std::string>>;

/// A task that writes the vertex count of each scope's model, so a request
/// shows which model the base handed out.
class ModelSizeTask : public EvalBaseTask {
public:
  using EvalBaseTask::EvalBaseTask;
  using EvalBaseTask::get_model;
  using EvalBaseTask::run;
  // Writes one count per scope, in the order of model_uris, and takes only the first URI of a
  // scope that lists several.
  void run(vexa::common::bulkdata::Hdf5OArchive& oa) override {
    std::vector<std::uint32_t> sizes;
    // front() needs a non-empty list. The constructor guarantees that by throwing for a scope
    // whose model list is missing or empty.
    for (const auto& [scope, uris] : model_uris)
      sizes.push_back(static_cast<std::uint32_t>(num_vertices(*get_model(uris.front()))));
    kest::vexa::write_unsigned_dataset(oa, "sizes", sizes);
  }
};

// The static is created on the first call and then shared by the tests, so every task here gets
// the same scheduler.
std::shared_ptr<IOServiceTaskScheduler> scheduler() {
  static auto s = std::make_shared<IOServiceTaskScheduler>(2);
  return s;
}

// Builds a request with one scope per entry of scopes. The fixed id "req-1" is the prefix the log
// tests expect, so changing it breaks their texts.
std::shared_ptr<TaskProxy> proxy(const std::vector<Sources>& scopes, std::string method = "") {
  auto p = std::make_shared<TaskProxy>();
  p->id = "req-1";
  p->method = std::move(method);
  // Parameters every evaluation task accepts.
  p->params["failure_criteria_definition"] = Json::objectValue;
  // A stress request without this property is refused while it is created, as the last test shows,
  // so it is set here for the factory tests.
  p->params["stress_strain_eval_mode"] = "rst_file";
  p->params["measure"] = "safety_factor";
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    Scope scope;
    // The index is the position in the vector, and it becomes the key under which the task files
    // the URIs of the scope.
    scope.index = i;
    scope.data_sources = scopes[i];
    p->scopes.push_back(scope);
  }
  return p;
}

const std::string missing_model = "Failed to load KEST model, missing datasource: 'kesth5_file'";

// The second scope has no mapping file, so the mapping container gets an entry for scope 0 only,
// while the model container gets one for both scopes.
TEST(EvalBaseTask, RecordsTheUrisOfEveryScope) {
  const auto task = std::make_shared<ModelSizeTask>(
      scheduler(),
      proxy({{{"kesth5_file", {"file:///m/a.kesth5", "file:///m/b.kesth5"}},
              {"assembly_mapping_file", {"file:///m/x.h5", "not a uri"}}},
             {{"kesth5_file", {"file:///m/c.kesth5"}}, {"other", {"file:///o"}}}}),
      true);
  ASSERT_EQ(task->model_uris.size(), 2u);
  const auto& first = task->model_uris.begin()->second;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].text(), "file:///m/a.kesth5");
  EXPECT_EQ(first[1].text(), "file:///m/b.kesth5");
  // These size checks abort the test on failure, which keeps the begin() and index accesses after
  // them within bounds.
  ASSERT_EQ(task->assembly_mapping_uris.size(), 1u);
  const auto& mappings = task->assembly_mapping_uris.begin()->second;
  ASSERT_EQ(mappings.size(), 2u);
  // A text that is no URI stays in the list as an invalid entry, so the positions still match the
  // request.
  EXPECT_FALSE(mappings[1].valid());
  EXPECT_EQ(task->assembly_mapping_uris.begin()->first, 0u);
  EXPECT_TRUE(task->dump_bulk_data);

  // A request with no scopes at all is accepted and leaves both containers empty. Only a scope
  // that exists must name a model.
  const auto empty = std::make_shared<ModelSizeTask>(scheduler(), proxy({}), false);
  EXPECT_TRUE(empty->model_uris.empty());
  EXPECT_TRUE(empty->assembly_mapping_uris.empty());
}

TEST(EvalBaseTask, RefusesAScopeWithoutModel) {
  struct Row {
    const char* what;
    std::vector<Sources> scopes;
  };
  // Covers a missing key, a key with an empty list, and a bad scope after a good one. The last row
  // shows that the check covers more than the first scope.
  const Row rows[] = {
      {"no source", {{{"assembly_mapping_file", {"file:///m/x.h5"}}}}},
      {"empty list", {{{"kesth5_file", {}}}}},
      {"second scope", {{{"kesth5_file", {"file:///m/a.kesth5"}}}, {}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(thrown_text<orvo::runtime_error>(
                  [&] { ModelSizeTask(scheduler(), proxy(r.scopes), false); }),
              missing_model);
  }
}

// on_error receives an exception_ptr and chooses wording and level by the type of the exception
// inside. The system error prints the text of its error code and leaves out the "opening" prefix.
// Cancellation is the one row logged as info, and a thrown int, which has no what(), gets the
// fixed unknown text.
TEST(EvalBaseTask, OnErrorLogsOneLineByKind) {
  const ModelSizeTask task(scheduler(), proxy({}), false);
  struct Row {
    const char* what;
    std::exception_ptr error;
    orvo::log::severity_level level;
    std::string line;
  };
  const Row rows[] = {
      {"system error",
       std::make_exception_ptr(boost::system::system_error(
           boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory),
           "opening")),
       orvo::log::error, "req-1 === Evaluation failed with I/O error: No such file or directory"},
      {"runtime error", std::make_exception_ptr(orvo::runtime_error("bad value")),
       orvo::log::error, "req-1 === Evaluation failed with runtime error: bad value"},
      {"assertion", std::make_exception_ptr(orvo::assertion_error("Assertion 'x' failed. y")),
       orvo::log::error, "req-1 === Evaluation failed with runtime error: Assertion 'x' failed. y"},
      {"cancel", std::make_exception_ptr(vexa::common::worker::CancellationException()),
       orvo::log::info, "req-1 ===== Evaluation cancelled"},
      {"archive", std::make_exception_ptr(vexa::common::bulkdata::Hdf5ArchiveException(1, "rst")),
       orvo::log::error,
       "req-1 === Evaluation failed with error: " +
           std::string(vexa::common::bulkdata::Hdf5ArchiveException(1, "rst").what())},
      {"logic error", std::make_exception_ptr(std::logic_error("oops")), orvo::log::error,
       "req-1 === Evaluation failed with error: oops"},
      {"int", std::make_exception_ptr(42), orvo::log::error,
       "req-1 === Evaluation failed with unknown error"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new sink for each row keeps the record count at one. A shared sink would still hold the
    // lines of earlier rows.
    CaptureSink sink;
    // The callback must swallow the exception it inspects and not pass it on to its caller.
    EXPECT_NO_THROW(task.on_error(r.error));
    const auto records = sink.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, r.level);
    EXPECT_EQ(records[0].second, r.line);
  }
}

TEST(EvalBaseTask, OnSuccessLogsBytesAndCompletion) {
  const ModelSizeTask task(scheduler(), proxy({}), false);
  CaptureSink sink;
  // Zero bytes still produce the byte line, and it comes before the completion line.
  task.on_success(0);
  const std::vector<CaptureSink::Record> expected = {
      {orvo::log::info, "req-1 0 bytes sent"},
      {orvo::log::info, "req-1 === Completed task evaluation"}};
  EXPECT_EQ(sink.records(), expected);
}

TEST(EvalBaseTask, GetsTheSeededModel) {
  kest::worker_tasks_test::ReaderScope no_files(nullptr);
  auto graph = std::make_shared<tamrel::csm::ModelGraph>();
  kest::vexa::testing::seed_model_cache(Uri("file:///models/seeded.kesth5"), graph);
  const ModelSizeTask task(scheduler(), proxy({}), false);
  // The model was seeded without a query, yet the URI with "?v=2" finds it. Comparing shared
  // pointers proves it is the same graph object and not an equal copy.
  EXPECT_EQ(task.get_model(Uri("file:///models/seeded.kesth5?v=2")), graph);
}

// --- factory ---------------------------------------------------------------

TEST(TaskFactory, PicksTheTaskByExactMethodName) {
  const Sources model = {{"kesth5_file", {"file:///m/a.kesth5"}}};
  // The second argument ends up in dump_bulk_data of the created task. A default-constructed
  // factory, checked further down, leaves it false.
  const kest::vexa::TaskFactory factory(false, true);
  auto failure = factory(scheduler(), proxy({model}, "kest_composite_failure"));
  EXPECT_NE(std::dynamic_pointer_cast<kest::vexa::FailureTask>(failure), nullptr);
  for (const char* name : {"kest_stress", "kest_strain"}) {
    SCOPED_TRACE(name);
    auto task = factory(scheduler(), proxy({model}, name));
    auto stress = std::dynamic_pointer_cast<kest::vexa::StressTask>(task);
    ASSERT_NE(stress, nullptr);
    EXPECT_TRUE(stress->dump_bulk_data);
    // The framework hands out shared references to a running task.
    EXPECT_EQ(stress->shared_from_this(), task);
    // The inner braces make one scope without sources, so the error of the base constructor must
    // come through the factory unchanged.
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { factory(scheduler(), proxy({{}}, name)); }),
              missing_model);
  }
  EXPECT_FALSE(std::dynamic_pointer_cast<EvalBaseTask>(
                   kest::vexa::TaskFactory()(scheduler(), proxy({model}, "kest_stress")))
                   ->dump_bulk_data);

  // Near misses in case, trailing blank and length must fail, so the lookup neither trims nor
  // matches prefixes. The name follows the message without a separator, giving for example
  // "Unknown transformKEST_STRESS".
  for (const char* name : {"KEST_STRESS", "kest_stress ", "kest_", "", "kest_composite"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { factory(scheduler(), proxy({model}, name)); }),
              std::string("Unknown transform") + name);
  }
}

TEST(TaskFactory, LogsParametersOnlyWhenAsked) {
  auto request = proxy({}, "kest_foo");
  for (const bool log_parameters : {false, true}) {
    SCOPED_TRACE(log_parameters);
    CaptureSink sink;
    const kest::vexa::TaskFactory factory(log_parameters);
    // The method is unknown on purpose. The expected records are there although the call throws,
    // so logging happens before the name is refused.
    EXPECT_THROW(factory(scheduler(), request), orvo::runtime_error);
    std::vector<CaptureSink::Record> expected = {{orvo::log::debug, "Create task in task factory"}};
    if (log_parameters)
      expected.push_back({orvo::log::debug, "Parameter list:\n" + request->params.toStyledString()});
    EXPECT_EQ(sink.records(), expected);
  }
}

TEST(TaskFactory, RequestsRunThroughTheFramework) {
  kest::worker_tasks_test::ReaderScope no_files(nullptr);
  auto graph = std::make_shared<tamrel::csm::ModelGraph>();
  // One vertex makes the expected dataset {1}, which an empty graph could not produce.
  boost::add_vertex(*graph);
  kest::vexa::testing::seed_model_cache(Uri("file:///models/seeded.kesth5"), graph);

  const kest::vexa::TaskFactory kest_factory;
  // Sends "model_size" to the test task and leaves other methods to the real factory. The lambda
  // captures kest_factory by reference, so the factory is declared before the runner and outlives
  // it.
  vexa::common::testing::LocalRunner runner(
      [&](std::shared_ptr<IOServiceTaskScheduler> s, std::shared_ptr<TaskProxy> p)
          -> std::shared_ptr<vexa::common::worker::Transform> {
        if (p->method == "model_size") return std::make_shared<ModelSizeTask>(s, p, false);
        return kest_factory(s, p);
      });
  // The request carries a model but no parameters, which is what makes the stress request below
  // fail on its missing mode and not on its model.
  auto request = [](const std::string& id, const std::string& method) {
    Json::Value r(Json::objectValue);
    r["id"] = id;
    r["method"] = method;
    Json::Value scope(Json::objectValue);
    scope["elements"].append(1);
    scope["data_sources"]["kesth5_file"].append("file:///models/seeded.kesth5");
    r["scopes"].append(scope);
    return r;
  };

  CaptureSink sink;
  // The factory itself is the framework's factory function.
  vexa::common::testing::LocalRunner direct(kest::vexa::TaskFactory(false, true));
  const auto unknown = direct.run(request("r1", "kest_foo"));
  ASSERT_TRUE(unknown);
  // A throw during creation comes back as a result with ok false and the stage "create", and does
  // not escape from run().
  EXPECT_FALSE(unknown->ok);
  EXPECT_EQ(unknown->stage, "create");
  EXPECT_EQ(unknown->message, "Unknown transformkest_foo");

  const auto sized = runner.run(request("r2", "model_size"));
  ASSERT_TRUE(sized);
  ASSERT_TRUE(sized->ok) << sized->message;
  std::vector<std::uint32_t> sizes;
  kest::vexa::read_unsigned_dataset(sized->archive(), "sizes", sizes);
  EXPECT_EQ(sizes, std::vector<std::uint32_t>{1});
  // The prefix is the id of the JSON request, so the id travels from the request to the log of the
  // task.
  EXPECT_TRUE(sink.contains(orvo::log::info, "r2 === Completed task evaluation"));

  // A stress request without its mode is refused before it runs.
  const auto stress = runner.run(request("r3", "kest_stress"));
  ASSERT_TRUE(stress);
  EXPECT_FALSE(stress->ok);
  EXPECT_EQ(stress->stage, "create");
  EXPECT_EQ(stress->message,
            "Failed to evaluate composite failure values, missing property: "
            "'stress_strain_eval_mode'");
}

}  // namespace
