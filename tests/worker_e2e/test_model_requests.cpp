// Requests over model files the project wrote, served by the worker program
// in a child process: exact values of one-ply plates, errors that leave the
// worker serving, one model load for many requests, pipelined fetches, and
// the bundled sample against a freshly written one.

#include <gtest/gtest.h>
#include <json/value.h>

#include <json/reader.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tamrel/csm/postproc_types.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/plate_model_file.hpp"
#include "tests/worker/worker_test_support.hpp"
#include "tests/worker_tasks/compressed_archive.hpp"
#include "tests/worker_tasks/task_test_support.hpp"
#include "vexa/common/testing/child_process.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "vexa/common/worker/file_uri.hpp"

namespace {
using namespace vexa::common::testing;
using namespace std::chrono_literals;
namespace fx = kest::fixtures;
using kest::vexa::Vec6;
using kest::worker_tasks_test::ElementRecords;
using kest::worker_tasks_test::v6;
using kest::worker_tasks_test::write_input;

// Feeds the worker program with plate models and input archives written to a temporary folder, and
// checks the numbers and errors it sends back. write_model saves a plate and keeps its labels and
// point counts, from which textbook_inputs and model_request build the archives and the JSON
// request. WorkerProcess sends the request, waits for the reply and fetches the output, and
// read_datasets turns that into a value that can be compared. Where a test counts log lines, it
// first shuts the worker down and waits for its exit, so the log is final.
constexpr Timeout wait_bound = 60s;
const std::string worker_program = VEXA_KEST_WORKER;
const std::string sample_program = KEST_SAMPLE;
// Written into the textbook input archives and expected back as the "unit_system" of stress
// results.
constexpr std::uint32_t mpa_code = 6;

// The 60 degree T300/5208 ply of the textbook example under S = 10, in ply
// axes: max stress gives the shear term 41.651 / 68.
const Vec6 textbook = v6(17.141, -27.141, 0.0, -41.651);

/// A model folder of an nx x 1 plate with one T300/5208 ply at `angle`, in MPA.
struct ModelFolder {
  std::string dir, model_uri;
  // Runs parallel to `points`: entry i of both describes the same element. The tests also expect
  // results in this order.
  std::vector<std::uint32_t> labels;
  std::vector<std::size_t> points;  ///< integration points per element

  /// One layer per element holding `value` at each point.
  std::vector<ElementRecords> uniform(const Vec6& value) const {
    std::vector<ElementRecords> records;
    // The outer list has one entry per element, each with a single layer. An element with 4 points
    // gets one layer of 4 copies of `value`.
    for (const auto n : points) records.push_back(ElementRecords(1, std::vector<Vec6>(n, value)));
    return records;
  }
};

ModelFolder write_model(const std::string& dir, std::size_t nx, double angle) {
  // The third argument fixes one row of elements, so nx is also the number of elements.
  const fx::Plate plate = fx::save_one_ply_plate(dir, nx, 1, angle);
  ModelFolder folder;
  folder.dir = dir;
  // This loop's order becomes the order of labels in the request scope and of records in the input
  // archives, so both vectors must be filled together.
  for (const auto vd : plate.elements) {
    const auto element = plate.graph[vd].get_raw<tamrel::csm::Element>();
    folder.labels.push_back(element->label());
    folder.points.push_back(element->num_gauss_points());
  }
  // The name has to match the file that save_one_ply_plate leaves in `dir`.
  folder.model_uri = vexa::common::worker::path_to_file_uri(dir + "/plate.kesth5");
  return folder;
}

/// Inputs of a failure request: the textbook stresses at every point, no strain.
std::map<std::string, std::string> textbook_inputs(const TempDir& tmp, const ModelFolder& model) {
  // The strain archive is written although its values are zero, because the request names both
  // inputs. Both archives cover the same labels with the same number of points.
  return {
      {"rst_stress", write_input(tmp.file("stress.h5"), "stress", model.labels, model.uniform(textbook), mpa_code)},
      {"rst_strain", write_input(tmp.file("strain.h5"), "strain", model.labels, model.uniform(v6(0)), mpa_code)}};
}

// Unlike make_request, this fills the scope with real element labels and the model file. Model and
// input URIs sit in arrays of one entry; append() on a member that does not exist yet creates that
// array.
Json::Value model_request(const std::string& id, const std::string& method, const Json::Value& params,
                          const std::string& model_uri, const std::vector<std::uint32_t>& labels,
                          const std::map<std::string, std::string>& inputs) {
  Json::Value r(Json::objectValue);
  r["id"] = id;
  r["method"] = method;
  r["params"] = params;
  Json::Value scope(Json::objectValue);
  scope["elements"] = Json::Value(Json::arrayValue);
  for (const auto label : labels) scope["elements"].append(label);
  scope["data_sources"]["kesth5_file"].append(model_uri);
  r["scopes"].append(scope);
  r["inputs"] = Json::Value(Json::objectValue);
  for (const auto& [name, uri] : inputs) r["inputs"][name].append(uri);
  return r;
}

// Only max_stress is switched on, so the expected value follows from one criterion. The chained
// operator[] calls create the nested objects on the way.
Json::Value failure_params(const std::string& measure) {
  Json::Value p(Json::objectValue);
  p["failure_criteria_definition"]["criteria"]["max_stress"]["active"] = true;
  p["stress_strain_eval_mode"] = "rst_file";
  p["measure"] = measure;
  return p;
}

Json::Value file_mode_params() {
  Json::Value p(Json::objectValue);
  p["stress_strain_eval_mode"] = "rst_file";
  return p;
}

/// Every dataset a failure or a stress result holds.
struct Datasets {
  // A failure result fills scope, values, modes and layers; a stress result fills scope, rows,
  // pointers, num_layers and unit_system. The members of the other kind stay empty.
  std::vector<std::uint32_t> scope, modes, layers, pointers, num_layers, unit_system;
  std::vector<double> values;
  std::vector<Vec6> rows;

  // Compares member by member without a tolerance, so equal results mean equal doubles. A NaN
  // would make a result unequal even to itself.
  bool operator==(const Datasets&) const = default;
};

Datasets read_datasets(const std::vector<char>& image) {
  const vexa::common::bulkdata::Hdf5IArchive ia(image);
  Datasets d;
  kest::vexa::read_unsigned_dataset(ia, "element_scope", d.scope);
  // The kind of result is found by trying: an archive without "element_max_failure" throws, and
  // the handler reads it as a stress result. If the stress datasets are missing too, that second
  // exception reaches the test.
  try {
    kest::vexa::read_double_dataset(ia, "element_max_failure", d.values);
    kest::vexa::read_unsigned_dataset(ia, "element_max_failure_mode", d.modes);
    kest::vexa::read_unsigned_dataset(ia, "element_max_failure_layer", d.layers);
  } catch (const std::exception&) {
    kest::vexa::read_double_dataset(ia, "stress", d.rows);
    kest::vexa::read_unsigned_dataset(ia, "element_data_pointer", d.pointers);
    kest::vexa::read_unsigned_dataset(ia, "element_num_layers", d.num_layers);
    kest::vexa::read_unsigned_dataset(ia, "unit_system", d.unit_system);
  }
  return d;
}

/// `vexa_kest_worker` in a child process, its log in its own folder.
class WorkerProcess {
public:
  WorkerProcess() {
    controller.spawn(worker_program, {controller.endpoint(), "--log-file", dir.file("worker.log")}, dir.file(""));
    // The outcome is stored because GoogleTest's ASSERT macros cannot be used in a constructor.
    // Tests must assert `started` before they send anything.
    started = controller.wait_hello(wait_bound).has_value();
  }

  /// The reply to `request` ("result" or "error").
  Json::Value reply(const Json::Value& request) {
    if (!controller.send_request(request)) return Json::Value("not sent");
    // The reply is looked up by the request's id, so requests to one worker need ids of their own.
    return controller.wait_reply(request["id"].asString(), wait_bound).value_or(Json::Value("no reply"));
  }

  /// The output of a request answered with a result; empty on failure.
  std::vector<char> result(const Json::Value& request) {
    const Json::Value r = reply(request);
    EXPECT_EQ(r["type"], "result") << r.toStyledString();
    // An ASSERT cannot return a value from here, so an empty image signals the failure. Callers
    // assert that it is not empty before they parse it.
    if (r["type"] != "result") return {};
    // The reply carries only the archive's name; the bytes come with a second exchange.
    const auto fetched = controller.fetch(r["archive"].asString(), wait_bound);
    EXPECT_TRUE(fetched.ok) << fetched.error;
    return fetched.image;
  }

  std::string log() const { return read_text(dir.file("worker.log")); }

  // Members are destroyed in reverse order, so the controller goes first and the folder with the
  // worker's log outlives it.
  TempDir dir;
  TestController controller;
  bool started = false;
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one character after the last match, so overlapping matches count: "aa"
  // occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ModelRequests, TextbookShearTermOfASixtyDegreePlyAsInProcess) {
  TempDir tmp;
  const ModelFolder model = write_model(tmp.file("model"), 3, 60.0);
  const auto inputs = textbook_inputs(tmp, model);
  WorkerProcess worker;
  ASSERT_TRUE(worker.started);
  struct Row {
    const char* measure;
    double expected;
  };
  // The two measures are reciprocals of each other: 41.651 / 68 is about 0.6125 and 68 / 41.651
  // about 1.6326.
  for (const Row& row : {Row{"inverse_reserve_factor", 41.651 / 68.0}, Row{"safety_factor", 68.0 / 41.651}}) {
    SCOPED_TRACE(row.measure);
    // The id contains the measure, so the log check at the end can find the completion line of
    // each request.
    const Json::Value request = model_request(std::string("t-") + row.measure, "kest_composite_failure",
                                              failure_params(row.measure), model.model_uri, model.labels, inputs);
    const auto image = worker.result(request);
    ASSERT_FALSE(image.empty());
    const Datasets d = read_datasets(image);
    EXPECT_EQ(d.scope, model.labels);
    ASSERT_EQ(d.values.size(), model.labels.size());
    // The tolerance scales with the expected value, which makes it a relative error of 1e-12 for
    // both measures.
    for (const double v : d.values) EXPECT_NEAR(v, row.expected, 1e-12 * row.expected);
    // The shear term decides in each element, and layers count from 1, so the single ply is
    // reported as layer 1.
    EXPECT_EQ(d.modes, std::vector<std::uint32_t>(model.labels.size(), tamrel::csm::PostprocTypes::MAX_STRESS_S12));
    EXPECT_EQ(d.layers, std::vector<std::uint32_t>(model.labels.size(), 1u));
    // The same request in this process gives the same numbers to the bit.
    const auto local = kest::worker_tasks_test::run_request(request);
    ASSERT_TRUE(local.ok) << local.message;
    EXPECT_EQ(read_datasets(local.image), d);
  }
  // Both requests used the one model loaded for the first.
  ASSERT_TRUE(worker.controller.shutdown());
  // The exit is awaited before the log is read, so late lines are included in the counts.
  EXPECT_EQ(worker.controller.wait_exit(wait_bound), 0);
  const std::string log = worker.log();
  EXPECT_EQ(count(log, "model::update() starts"), 1u) << log;
  EXPECT_EQ(count(log, "=== Start KEST VEXA Worker"), 1u) << log;
  for (const char* id : {"t-inverse_reserve_factor", "t-safety_factor"})
    EXPECT_EQ(count(log, std::string(id) + " === Completed task evaluation"), 1u) << id << "\n" << log;
}

// A 0 degree ply strained along the fibres alone: s1 = E1 e1 / (1 - nu12 nu21).
TEST(ModelRequests, FibreStrainOfAZeroDegreePlyForStressAndStrainRequests) {
  TempDir tmp;
  const ModelFolder model = write_model(tmp.file("model"), 2, 0.0);
  const double e1 = 1e-3;
  const auto data = fx::t300_5208_data();
  // nu21 is not in the data; it follows from nu12 * e2 / e1, which turns nu12 * nu21 into nu12 *
  // nu12 * e2 / e1.
  const double s1 = data.e1 * e1 / (1.0 - data.nu12 * data.nu12 * data.e2 / data.e1);
  // Strains carry no unit; the archive says SI, the stresses come in the model's MPa.
  const std::map<std::string, std::string> inputs{
      {"rst_strain", write_input(tmp.file("strain.h5"), "strain", model.labels, model.uniform(v6(e1)), 0)}};
  WorkerProcess worker;
  ASSERT_TRUE(worker.started);
  std::vector<Datasets> results;
  // The method name doubles as the request id, which keeps the two ids distinct.
  for (const char* method : {"kest_stress", "kest_strain"}) {
    SCOPED_TRACE(method);
    const auto image =
        worker.result(model_request(method, method, file_mode_params(), model.model_uri, model.labels, inputs));
    ASSERT_FALSE(image.empty());
    results.push_back(read_datasets(image));
    const Datasets& d = results.back();
    EXPECT_EQ(d.scope, model.labels);
    EXPECT_EQ(d.num_layers, (std::vector<std::uint32_t>{1, 1}));
    // The second element's rows start right after the first one's. With one layer and, say, 4
    // points per element the pointers are 0 and 4.
    EXPECT_EQ(d.pointers, (std::vector<std::uint32_t>{0, std::uint32_t(model.points[0])}));
    EXPECT_EQ(d.unit_system, std::vector<std::uint32_t>{mpa_code});
    ASSERT_EQ(d.rows.size(), model.points[0] + model.points[1]);
    for (const Vec6& s : d.rows) {
      // The fibre stress is checked relative to its size; the shear is expected to be zero, so its
      // bound has to be absolute.
      EXPECT_NEAR(s[0], s1, 1e-9 * s1);
      EXPECT_NEAR(s[3], 0.0, 1e-9);
    }
  }
  // The stress task answers "kest_strain".
  ASSERT_EQ(results.size(), 2u);
  // The comparison is exact, so both methods must return identical rows, not merely close ones.
  EXPECT_EQ(results[0], results[1]);
}

TEST(ModelRequests, EachFailedRequestIsFollowedByAServedOne) {
  TempDir tmp;
  const ModelFolder model = write_model(tmp.file("model"), 2, 60.0);
  const auto inputs = textbook_inputs(tmp, model);
  // The strain archive also serves as a wrong stress input below: it is readable but holds no
  // "stress" dataset.
  const std::string stress_uri = inputs.at("rst_stress"), strain_uri = inputs.at("rst_strain");
  // A FIFO as the model file would block the runner in its open for good.
  const std::string fifo = tmp.file("fifo.kesth5");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A compressed stress archive declaring far more rows than its index,
  // one record per element but the last, asks for.
  std::vector<double> labels(model.labels.begin(), model.labels.end()), pointers;
  // Elements start three rows apart, so two elements have the pointers 0 and 3.
  for (std::size_t i = 0; i < labels.size(); ++i) pointers.push_back(3.0 * i);
  const hsize_t n = labels.size();
  write_file(tmp.file("bomb.h5"), kest::worker_tasks_test::compressed_archive({
                                      {"element_scope", n, 0, labels, true},
                                      {"element_data_pointer", n, 0, pointers, true},
                                      {"element_num_layers", n, 0, {1}, true},
                                      {"stress", 100000, 6, {0.0}},
                                      {"unit_system", 1, 0, {0}, true},
                                  }));
  // With two elements the bound is 3 * 1 + 256 = 259, far below the 100000 rows declared. The
  // message must quote this number exactly.
  const std::string needed = std::to_string(3 * (n - 1) + 256);
  // Builds a request in which one part at a time can be broken. Strain input, labels and
  // parameters stay valid, so an error comes from the argument that was replaced.
  const auto request = [&](const std::string& id, const std::string& method, const std::string& model_uri,
                           const std::string& stress) {
    return model_request(id, method, failure_params("inverse_reserve_factor"), model_uri, model.labels,
                         {{"rst_stress", stress}, {"rst_strain", strain_uri}});
  };
  struct Row {
    const char* what;
    Json::Value request;
    const char* stage;
    std::vector<std::string> message_parts;
  };
  // The stage tells how far a request got: an unknown method fails in "create", before there is a
  // task, while the other four fail in "run".
  const std::vector<Row> rows{
      {"unknown method", request("e1", "kest_foo", model.model_uri, stress_uri), "create",
       {"Unknown transformkest_foo"}},
      {"missing model file",
       request("e2", "kest_composite_failure", vexa::common::worker::path_to_file_uri(tmp.file("none.kesth5")),
               stress_uri),
       "run", {"Failed to load KEST model from kesth5 file"}},
      {"stress input without \"stress\"", request("e3", "kest_composite_failure", model.model_uri, strain_uri),
       "run", {"dataset 'stress'"}},
      {"FIFO as the model file",
       request("e4", "kest_composite_failure", vexa::common::worker::path_to_file_uri(fifo), stress_uri),
       "run", {"model file \"" + fifo + "\" is not a regular file"}},
      {"compressed stress archive declaring far more than its index asks for",
       request("e5", "kest_composite_failure", model.model_uri,
               vexa::common::worker::path_to_file_uri(tmp.file("bomb.h5"))),
       "run", {"DataSet stress declares 100000 rows but the element index needs at most " + needed}},
  };
  WorkerProcess worker;
  ASSERT_TRUE(worker.started);
  int served = 0;
  // One worker handles all rows in turn, so damage left by one error would show in the good
  // request after it. That request uses the valid model and stresses and must give the textbook
  // value.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Json::Value error = worker.reply(row.request);
    EXPECT_EQ(error["type"], "error") << error.toStyledString();
    EXPECT_EQ(error["stage"], row.stage);
    for (const auto& part : row.message_parts)
      EXPECT_NE(error["message"].asString().find(part), std::string::npos) << part << " in " << error["message"];
    const auto image =
        worker.result(request("ok-" + std::to_string(++served), "kest_composite_failure", model.model_uri, stress_uri));
    ASSERT_FALSE(image.empty());
    for (const double v : read_datasets(image).values) EXPECT_NEAR(v, 41.651 / 68.0, 1e-12);
  }
  ASSERT_TRUE(worker.controller.shutdown());
  EXPECT_EQ(worker.controller.wait_exit(wait_bound), 0);
}

TEST(ModelRequests, ACancelDuringALargeScopeLeavesTheWorkerServing) {
  TempDir tmp;
  // Large enough that loading and evaluating take far longer than a cancel
  // takes to arrive.
  const ModelFolder model = write_model(tmp.file("model"), 1000, 60.0);
  const auto inputs = textbook_inputs(tmp, model);
  const auto request = [&](const std::string& id) {
    return model_request(id, "kest_composite_failure", failure_params("inverse_reserve_factor"), model.model_uri,
                         model.labels, inputs);
  };
  WorkerProcess worker;
  ASSERT_TRUE(worker.started);
  ASSERT_TRUE(worker.controller.send_request(request("large")));
  // Waiting for "accepted" makes sure that the worker has taken the request before the cancel is
  // sent; otherwise the cancel could name an id it does not know yet.
  ASSERT_TRUE(worker.controller.wait_message(
      [](const Json::Value& m) { return m["type"] == "accepted" && m["id"] == "large"; }, wait_bound));
  ASSERT_TRUE(worker.controller.cancel("large"));
  const auto cancelled = worker.controller.wait_reply("large", wait_bound);
  ASSERT_TRUE(cancelled);
  // A cancelled request still gets its one reply. It is an error of stage "run", and "kind" sets
  // it apart from a failure.
  EXPECT_EQ((*cancelled)["type"], "error");
  EXPECT_EQ((*cancelled)["stage"], "run");
  EXPECT_EQ((*cancelled)["kind"], "cancelled") << cancelled->toStyledString();
  // The same scope is requested again under a new id and must now run to its end, which shows that
  // the cancel left nothing behind that stops later work.
  const auto image = worker.result(request("after"));
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(read_datasets(image).scope, model.labels);
}

TEST(ModelRequests, SixteenPipelinedFetchesArriveIntact) {
  TempDir tmp;
  const ModelFolder model = write_model(tmp.file("model"), 4, 60.0);
  const auto inputs = textbook_inputs(tmp, model);
  WorkerProcess worker;
  ASSERT_TRUE(worker.started);
  // Has to be switched on before the first request goes out, so that no result arrives without
  // being fetched.
  worker.controller.fetch_each_result(true);
  constexpr int n = 16;
  // All sixteen requests are sent before any result is awaited, which is what lets the fetches
  // overlap.
  for (int i = 0; i < n; ++i)
    ASSERT_TRUE(worker.controller.send_request(model_request("p" + std::to_string(i), "kest_composite_failure",
                                                             failure_params("inverse_reserve_factor"),
                                                             model.model_uri, model.labels, inputs)));
  std::map<std::string, Datasets> arrived;
  for (int i = 0; i < n; ++i) {
    // No order of arrival is assumed; the id in the header says which request an image belongs to.
    const auto fetched = worker.controller.wait_any_fetch(wait_bound);
    ASSERT_TRUE(fetched) << "after " << i << " fetches";
    ASSERT_TRUE(fetched->ok) << fetched->error;
    // The announced size must match what was received, so a truncated image fails before it is
    // parsed.
    EXPECT_EQ(fetched->header["bytes"].asUInt64(), fetched->image.size());
    arrived[fetched->header["id"].asString()] = read_datasets(fetched->image);
  }
  // A repeated id would overwrite its map entry, so sixteen entries mean that each request was
  // answered under its own id.
  ASSERT_EQ(arrived.size(), std::size_t(n));
  const Datasets& first = arrived.begin()->second;
  EXPECT_EQ(first.scope, model.labels);
  for (const double v : first.values) EXPECT_NEAR(v, 41.651 / 68.0, 1e-12);
  // The requests differ only in their ids, so the outputs must agree exactly.
  for (const auto& [id, d] : arrived) EXPECT_EQ(d, first) << id;
  ASSERT_TRUE(worker.controller.shutdown());
  EXPECT_EQ(worker.controller.wait_exit(wait_bound), 0);
  EXPECT_EQ(count(worker.log(), "model::update() starts"), 1u);
}

/// Runs the sample program; its exit code.
int run_sample(const TempDir& dir, const std::vector<std::string>& args) {
  // Calls with the same `dir` share these two file names, so a failure message has to be read
  // before the next run.
  const pid_t pid = spawn_process(sample_program, args, dir.file("sample.out"), dir.file("sample.err"), dir.file(""));
  return wait_process(pid, wait_bound).value_or(-1);
}

TEST(ModelRequests, BundledSampleEqualsAFreshlyWrittenOne) {
  TempDir tmp;
  // The fresh folder must be written before the "requests" run below that describes it.
  ASSERT_EQ(run_sample(tmp, {"write", tmp.file("fresh")}), 0) << read_text(tmp.file("sample.err"));
  ASSERT_EQ(run_sample(tmp, {"requests", KEST_SAMPLE_DATA, tmp.file("bundled_requests")}), 0)
      << read_text(tmp.file("sample.err"));
  ASSERT_EQ(run_sample(tmp, {"requests", tmp.file("fresh"), tmp.file("fresh_requests")}), 0)
      << read_text(tmp.file("sample.err"));
  WorkerProcess worker;
  ASSERT_TRUE(worker.started);
  for (const char* method : {"kest_composite_failure", "kest_stress", "kest_strain"}) {
    SCOPED_TRACE(method);
    std::vector<Datasets> results;
    for (const char* folder : {"bundled_requests", "fresh_requests"}) {
      Json::Value request;
      std::ifstream(tmp.file(std::string(folder) + "/request_" + method + ".json")) >> request;
      // Both request files are for the same method, so the id is replaced by one that includes the
      // folder. This keeps the two replies apart on the shared worker.
      request["id"] = std::string(folder) + "-" + method;
      const auto image = worker.result(request);
      ASSERT_FALSE(image.empty());
      results.push_back(read_datasets(image));
    }
    EXPECT_EQ(results[0].scope.size(), 200u);
    // The requests point to different folders, yet the results must match without tolerance. A
    // change to what "write" produces shows up here when the bundled files are not renewed with
    // it.
    EXPECT_EQ(results[0], results[1]);
  }
}

}  // namespace
