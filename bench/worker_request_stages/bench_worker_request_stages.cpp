// One failure request over a large model through the real worker program:
// cold (the model is loaded first) and warm (the model is cached), measured
// at the controller from sending to the fetched output, against the
// evaluation's own time in the worker's log (its "t=" line).
//   build/bin/bench_worker_request_stages [elements, default 200000]
// Prints the cold and warm times, the ratio warm request / evaluation (goal
// <= 3) and, from the log's time stamps, where each request spent its time.

#include <json/value.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/csm/element.hpp"
#include "tests/fixtures/plate_model_file.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "vexa/common/worker/file_uri.hpp"

namespace {
namespace fs = boost::filesystem;
namespace fx = kest::fixtures;
using vexa::common::testing::TestController;
using namespace std::chrono_literals;

constexpr auto wait_bound = 600s;
constexpr std::uint32_t mpa_code = 6;

/// A folder removed at the end.
struct ScratchDir {
  fs::path path = fs::temp_directory_path() / fs::unique_path("kest-request-stages-%%%%-%%%%");
  ScratchDir() { fs::create_directories(path); }
  ~ScratchDir() {
    boost::system::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

/// Writes the model folder of a plate of about `elements` shells with one
/// 60 degree T300/5208 ply and its stress and strain archives; returns the
/// request.
Json::Value write_inputs(const fs::path& dir, std::size_t elements) {
  const std::size_t nx = std::min<std::size_t>(elements, 500);
  const fx::Plate plate = fx::save_one_ply_plate(dir, nx, std::max<std::size_t>(1, elements / nx), 60.0);
  std::vector<std::uint32_t> labels;
  std::vector<fx::LayerRecords> stress, strain;
  kest::vexa::Vec6 textbook, zero = kest::vexa::Vec6::Zero();
  textbook << 17.141, -27.141, 0.0, -41.651, 0.0, 0.0;
  for (const auto vd : plate.elements) {
    const auto element = plate.graph[vd].get_raw<tamrel::csm::Element>();
    labels.push_back(element->label());
    stress.push_back(fx::LayerRecords(1, std::vector<kest::vexa::Vec6>(element->num_gauss_points(), textbook)));
    strain.push_back(fx::LayerRecords(1, std::vector<kest::vexa::Vec6>(element->num_gauss_points(), zero)));
  }
  fx::write_solver_archive(dir / "stress.h5", "stress", labels, stress, mpa_code);
  fx::write_solver_archive(dir / "strain.h5", "strain", labels, strain, mpa_code);

  const auto uri = [&](const char* name) { return vexa::common::worker::path_to_file_uri((dir / name).string()); };
  Json::Value r(Json::objectValue);
  r["method"] = "kest_composite_failure";
  r["params"]["failure_criteria_definition"]["criteria"]["max_stress"]["active"] = true;
  r["params"]["stress_strain_eval_mode"] = "rst_file";
  r["params"]["measure"] = "inverse_reserve_factor";
  Json::Value scope(Json::objectValue);
  for (const auto label : labels) scope["elements"].append(label);
  scope["data_sources"]["kesth5_file"].append(uri("plate.kesth5"));
  r["scopes"].append(scope);
  r["inputs"]["rst_stress"].append(uri("stress.h5"));
  r["inputs"]["rst_strain"].append(uri("strain.h5"));
  std::printf("model of %zu elements written\n", labels.size());
  return r;
}

/// Seconds from sending the request to holding its fetched output.
double timed_request(TestController& controller, Json::Value request, const std::string& id) {
  request["id"] = id;
  const auto start = std::chrono::steady_clock::now();
  if (!controller.send_request(request)) throw std::runtime_error("no worker to send " + id + " to");
  const auto reply = controller.wait_reply(id, wait_bound);
  if (!reply || (*reply)["type"] != "result")
    throw std::runtime_error(id + ": " + (reply ? reply->toStyledString() : std::string("no reply")));
  const auto fetched = controller.fetch((*reply)["archive"].asString(), wait_bound);
  if (!fetched.ok) throw std::runtime_error(id + ": fetch failed: " + fetched.error);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct LogLine {
  double at;  ///< seconds since midnight
  std::string text;
};

/// The log lines of request `id`: from the creation of its task up to its
/// completion line.
std::vector<LogLine> request_lines(const std::string& log_file, const std::string& id) {
  static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d(?:\.\d+)?)\]: (.*)$)");
  std::ifstream in(log_file);
  std::vector<LogLine> lines;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, stamp)) continue;
    const double at = 3600.0 * std::stod(m[1]) + 60.0 * std::stod(m[2]) + std::stod(m[3]);
    const std::string text = m[4];
    if (text.find("Create task in task factory") != std::string::npos) lines.clear();
    if (text.find("=== Completed task evaluation") != std::string::npos) {
      if (text.rfind(id + " ", 0) == 0) {
        lines.push_back({at, text});
        return lines;
      }
      lines.clear();
      continue;
    }
    lines.push_back({at, text});
  }
  throw std::runtime_error("no completion line of " + id + " in " + log_file);
}

/// The evaluator's own time ("t=" of its summary line), 0 when absent.
double evaluation_seconds(const std::vector<LogLine>& lines) {
  static const std::regex t(R"(FailureEvaluator: Evaluated .* t=([0-9.eE+-]+))");
  std::smatch m;
  for (const auto& line : lines)
    if (std::regex_search(line.text, m, t)) return std::stod(m[1]);
  return 0.0;
}

/// Prints the stages that took at least 2 % of the request: the time from
/// each log line to the next belongs to the stage that line opened.
void print_stages(const char* what, const std::vector<LogLine>& lines) {
  if (lines.size() < 2) return;
  const double total = lines.back().at - lines.front().at;
  std::printf("%s: %.3f s from the first log line to the completion line; stages of 2 %% or more:\n", what, total);
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    const double spent = lines[k + 1].at - lines[k].at;
    if (spent >= 0.02 * total)
      std::printf("  %8.3f s  %s\n", spent, lines[k].text.substr(0, 100).c_str());
  }
}

int run(const boost::program_options::variables_map& vm) {
  const auto elements = static_cast<std::size_t>(orvo::cli::bounded(vm, "elements", 1, 2000000));
  ScratchDir dir;
  const Json::Value request = write_inputs(dir.path, elements);
  const std::string log_file = (dir.path / "worker.log").string();

  TestController controller;
  {
    // The worker logs to its console as well; only its log file counts here.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = ::dup(1), saved_err = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    controller.spawn(VEXA_KEST_WORKER, {controller.endpoint(), "--log-file", log_file}, dir.path.string());
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    for (const int fd : {null, saved_out, saved_err}) ::close(fd);
  }
  if (!controller.wait_hello(60s)) throw std::runtime_error("the worker sent no hello");
  const double cold = timed_request(controller, request, "cold");
  std::vector<double> warm;
  for (int i = 0; i < 3; ++i) warm.push_back(timed_request(controller, request, "warm" + std::to_string(i)));
  controller.shutdown();
  controller.wait_exit(60s);

  const auto cold_lines = request_lines(log_file, "cold");
  const auto warm_lines = request_lines(log_file, "warm0");
  const double evaluation = evaluation_seconds(warm_lines);
  const double warm_median = bench::median(warm);
  std::printf("cold request (model load) %.3f s; warm request median of 3 %.3f s\n", cold, warm_median);
  std::printf("evaluation of the warm request (its t=) %.3f s; warm request / evaluation %.2f (goal <= 3)\n",
              evaluation, evaluation > 0.0 ? warm_median / evaluation : 0.0);
  print_stages("cold", cold_lines);
  print_stages("warm", warm_lines);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_worker_request_stages", "[elements]",
       "Writes a model of a plate of about `elements` shells with one ply and its solver\n"
       "archives, starts vexa_kest_worker and sends one failure request over every\n"
       "element, cold (the model is loaded) and then warm three times. Prints both\n"
       "times, the ratio warm request / evaluation and where each request spent its\n"
       "time, from the worker's log. Default: about a minute and 1 GB of disk and memory."});
  program.options().add_options()(
      "elements", boost::program_options::value<long long>()->default_value(200000),
      "shells of the plate, 1 to 2,000,000");
  program.positional("elements");
  return program.run(argc, argv, run);
}
