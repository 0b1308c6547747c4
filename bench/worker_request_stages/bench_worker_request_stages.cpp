// One failure request over a large model through the real worker program:
// cold (the model is loaded first) and warm (the model is cached), measured
// at the controller from sending to the fetched output, against the
// evaluation's own time in the worker's log (its "t=" line).
//   build/bin/bench_worker_request_stages [elements, default 200000]
// Prints the cold and warm times, the ratio warm request / evaluation (goal
// <= 3), the ratio warm request / (bare read of the input datasets +
// evaluation) (goal <= 2), the archive's read and unpacking against that
// bare read (goal <= 2), the cold request against a bare read of every
// dataset of the model file and its mesh file plus the warm request (goal
// <= 2), the worker's peak resident memory and its minor page faults in
// the cold request and per warm request (fresh pages), a checksum of the result
// datasets, what writing and reading the request's text cost against the
// JSON library's writer and reader (and writing it from the scope's labels
// held beside the tree, as the requests are sent) and, from the log's time
// stamps, where each request spent its time.

#include <hdf5.h>
#include <json/value.h>
#include <json/writer.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/load_average.hpp"
#include "bench/common/scratch_dir.hpp"
#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/csm/element.hpp"
#include "tests/fixtures/plate_model_file.hpp"
#include "vexa/common/testing/archive_reading.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "vexa/common/worker/file_uri.hpp"
#include "vexa/common/worker/request.hpp"

namespace {
namespace fs = boost::filesystem;
namespace fx = kest::fixtures;
using vexa::common::testing::TestController;
using namespace std::chrono_literals;

constexpr auto wait_bound = 600s;
constexpr std::uint32_t mpa_code = 6;

/// Writes the model folder of a plate of about `elements` shells with one
/// 60 degree T300/5208 ply and its stress and strain archives; returns the
/// request, whose scope's labels also go to `scope_labels`.
Json::Value write_inputs(const fs::path& dir, std::size_t elements,
                         std::vector<std::uint32_t>& scope_labels) {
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
  scope_labels = labels;
  return r;
}

/// The datasets the failure request reads from its stress archive.
const char* const stress_datasets[] = {"element_scope", "element_data_pointer",
                                       "element_num_layers", "stress", "unit_system"};

/// Seconds of the bare reads of `datasets` of the archive `file` into
/// buffers allocated and touched beforehand, in the types the worker reads
/// them as: the floor of what the request's input stage can cost.
double bare_read_seconds(const fs::path& file) {
  struct Buffer {
    const char* name;
    hid_t type;
    std::vector<char> bytes;
  };
  std::vector<Buffer> buffers;
  const hid_t probe = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (probe < 0) throw std::runtime_error("cannot open " + file.string());
  for (const char* name : stress_datasets) {
    const hid_t set = H5Dopen2(probe, name, H5P_DEFAULT);
    const hid_t space = H5Dget_space(set);
    const auto n = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    const bool doubles = std::strcmp(name, "stress") == 0;
    buffers.push_back({name, doubles ? H5T_NATIVE_DOUBLE : H5T_NATIVE_UINT32,
                       std::vector<char>(n * (doubles ? sizeof(double) : sizeof(std::uint32_t)), 1)});
    H5Sclose(space);
    H5Dclose(set);
  }
  H5Fclose(probe);
  return bench::seconds([&] {
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    for (Buffer& b : buffers) {
      const hid_t set = H5Dopen2(f, b.name, H5P_DEFAULT);
      if (H5Dread(set, b.type, H5S_ALL, H5S_ALL, H5P_DEFAULT, b.bytes.data()) < 0)
        throw std::runtime_error(std::string("bare read of ") + b.name + " failed");
      H5Dclose(set);
    }
    H5Fclose(f);
  });
}

herr_t collect_dataset(hid_t, const char* name, const H5O_info_t* info, void* out) {
  if (info->type == H5O_TYPE_DATASET) static_cast<std::vector<std::string>*>(out)->push_back(name);
  return 0;
}

/// Seconds of the bare reads of every dataset of the HDF5 files `files`
/// into buffers of their native types allocated and touched beforehand
/// (strings as variable-length ones, freed after the clock stops): the
/// floor of what loading the model can cost.
/// `datasets` and `bytes` get what the read holds.
double bare_model_read_seconds(const std::vector<fs::path>& files, std::size_t& datasets,
                               std::size_t& bytes) {
  datasets = 0;
  bytes = 0;
  struct Buffer {
    std::string name;
    hid_t memory_type;
    hid_t space;
    bool strings;
    std::vector<char> bytes;
  };
  std::vector<std::vector<Buffer>> per_file;
  for (const fs::path& file : files) {
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0) throw std::runtime_error("cannot open " + file.string());
    std::vector<std::string> names;
    H5Ovisit(f, H5_INDEX_NAME, H5_ITER_NATIVE, collect_dataset, &names);
    auto& buffers = per_file.emplace_back();
    for (const std::string& name : names) {
      const hid_t set = H5Dopen2(f, name.c_str(), H5P_DEFAULT);
      const hid_t type = H5Dget_type(set);
      const hid_t space = H5Dget_space(set);
      const auto n = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
      const bool strings = H5Tget_class(type) == H5T_STRING;
      hid_t memory = -1;
      if (strings) {
        memory = H5Tcopy(H5T_C_S1);
        H5Tset_size(memory, H5T_VARIABLE);
        H5Tset_cset(memory, H5T_CSET_UTF8);
      } else {
        memory = H5Tget_native_type(type, H5T_DIR_ASCEND);
      }
      const std::size_t size = strings ? sizeof(char*) : H5Tget_size(memory);
      ++datasets;
      bytes += n * size;
      if (n > 0) {
        buffers.push_back({name, memory, space, strings, std::vector<char>(n * size, 1)});
      } else {
        H5Tclose(memory);
        H5Sclose(space);
      }
      H5Tclose(type);
      H5Dclose(set);
    }
    H5Fclose(f);
  }
  const double spent = bench::seconds([&] {
    for (std::size_t k = 0; k < files.size(); ++k) {
      const hid_t f = H5Fopen(files[k].c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
      for (Buffer& b : per_file[k]) {
        const hid_t set = H5Dopen2(f, b.name.c_str(), H5P_DEFAULT);
        if (H5Dread(set, b.memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, b.bytes.data()) < 0)
          throw std::runtime_error("bare read of " + b.name + " failed");
        H5Dclose(set);
      }
      H5Fclose(f);
    }
  });
  for (auto& buffers : per_file)
    for (Buffer& b : buffers) {
      if (b.strings) H5Dvlen_reclaim(b.memory_type, b.space, H5P_DEFAULT, b.bytes.data());
      H5Tclose(b.memory_type);
      H5Sclose(b.space);
    }
  return spent;
}

/// The largest resident memory so far ("VmHWM") of process `pid` and of
/// any of its descendants, in MB: the worker program serves its requests
/// from a child process. 0 where unknown.
double peak_resident_mb(pid_t pid) {
  double peak = 0.0;
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmHWM:", 0) == 0) peak = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (long child = 0; children >> child;) peak = std::max(peak, peak_resident_mb(static_cast<pid_t>(child)));
  return peak;
}

/// The minor page faults so far of process `pid` and of its descendants
/// (field 10 of /proc/PID/stat): first writes to fresh pages, which cost
/// far more here than the work done on them. 0 where unknown.
long long minor_faults(pid_t pid) {
  long long faults = 0;
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: the fields are counted after its ')'.
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 1));
      std::string field;
      for (int k = 3; k <= 10 && fields >> field; ++k)
        if (k == 10) faults = std::atoll(field.c_str());
    }
  }
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (long child = 0; children >> child;) faults += minor_faults(static_cast<pid_t>(child));
  return faults;
}

/// FNV-1a over every dataset of the output (name, shape and values), so
/// that two builds can be compared bit for bit.
std::uint64_t output_checksum(const std::vector<char>& image) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (const auto& set : vexa::common::testing::read_datasets(vexa::common::bulkdata::Hdf5IArchive(image))) {
    mix(set.name.data(), set.name.size());
    mix(set.shape.data(), set.shape.size() * sizeof(hsize_t));
    mix(set.values.data(), set.values.size() * sizeof(double));
  }
  return h;
}

/// Where a request's time went at the controller, in seconds.
struct RequestSplit {
  double send = 0;   ///< writing the request's text and handing it over
  double reply = 0;  ///< from then to its result message
  double fetch = 0;  ///< from then to holding the output
};

/// Seconds from sending the request to holding its fetched output; its
/// checksum goes to `checksum`, its split to `split`. The request holds its
/// scope's labels beside the tree, as a controller keeps them: hundreds of
/// thousands of tree nodes scattered over the heap cost far more to walk
/// than the labels' digits cost to write. The text is the same.
double timed_request(TestController& controller, Json::Value& request,
                     const std::vector<std::uint32_t>& labels, const std::string& id,
                     std::uint64_t& checksum, RequestSplit& split) {
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  request["id"] = id;
  const auto start = Clock::now();
  if (!controller.send_request(request, {labels}))
    throw std::runtime_error("no worker to send " + id + " to");
  split.send = since(start);
  const auto reply = controller.wait_reply(id, wait_bound);
  if (!reply || (*reply)["type"] != "result")
    throw std::runtime_error(id + ": " + (reply ? reply->toStyledString() : std::string("no reply")));
  split.reply = since(start) - split.send;
  const auto fetched = controller.fetch((*reply)["archive"].asString(), wait_bound);
  if (!fetched.ok) throw std::runtime_error(id + ": fetch failed: " + fetched.error);
  const double spent = since(start);
  split.fetch = spent - split.send - split.reply;
  checksum = output_checksum(fetched.image);
  return spent;
}

/// Median milliseconds of writing the request's text and of reading it the
/// worker's way, against the JSON library's own writer and reader of the
/// same text: the controller and the worker pay these on every request.
void print_request_text_costs(Json::Value request, Json::Value light,
                              const std::vector<std::uint32_t>& labels) {
  namespace worker = vexa::common::worker;
  light["id"] = "text";
  std::vector<double> beside;
  for (int i = 0; i < 5; ++i)
    beside.push_back(bench::seconds([&] { TestController::request_text(light, {labels}); }));
  request["id"] = "text";
  request["type"] = "request";
  Json::StreamWriterBuilder library;
  library["indentation"] = "";
  library["emitUTF8"] = true;
  std::string text;
  std::vector<double> write, library_write, read, library_read;
  for (int i = 0; i < 5; ++i) {
    write.push_back(bench::seconds([&] { text = worker::to_compact_json(request); }));
    library_write.push_back(bench::seconds([&] {
      if (Json::writeString(library, request) != text) throw std::runtime_error("the request texts differ");
    }));
    read.push_back(bench::seconds([&] {
      auto message = worker::parse_control_message(text.data(), text.size());
      worker::parse_request(message);
    }));
    library_read.push_back(
        bench::seconds([&] { worker::parse_request(worker::parse_json_object(text.data(), text.size())); }));
  }
  const auto ms = [](const std::vector<double>& samples) { return 1e3 * bench::median(samples); };
  std::printf("request text of %zu bytes, median of 5: written in %.1f ms (library writer %.1f ms, %.2f; "
              "from labels held beside the tree, as sent, %.1f ms), "
              "read in %.1f ms (library reader %.1f ms, %.2f)\n",
              text.size(), ms(write), ms(library_write), ms(write) / ms(library_write), ms(beside),
              ms(read), ms(library_read), ms(read) / ms(library_read));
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

/// Seconds from the first line that holds `from` to the first line after it
/// that holds `to`; 0 when either is missing.
double span_seconds(const std::vector<LogLine>& lines, const char* from, const char* to) {
  const auto begin = std::find_if(lines.begin(), lines.end(), [&](const LogLine& line) {
    return line.text.find(from) != std::string::npos;
  });
  if (begin == lines.end()) return 0.0;
  const auto end = std::find_if(begin, lines.end(), [&](const LogLine& line) {
    return line.text.find(to) != std::string::npos;
  });
  return end == lines.end() ? 0.0 : end->at - begin->at;
}

/// Prints the stages that took at least 2 % of the request: the time from
/// each log line to the next belongs to the stage that line opened.
void print_stages(const char* what, const std::vector<LogLine>& lines, bool all_stages) {
  if (lines.size() < 2) return;
  const double total = lines.back().at - lines.front().at;
  std::printf("%s: %.3f s from the first log line to the completion line; stages%s:\n", what, total,
              all_stages ? "" : " of 2 % or more");
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    const double spent = lines[k + 1].at - lines[k].at;
    if (spent >= (all_stages ? 0.0 : 0.02) * total)
      std::printf("  %8.3f s  %s\n", spent, lines[k].text.substr(0, 100).c_str());
  }
}

int run(const boost::program_options::variables_map& vm) {
  const auto elements = static_cast<std::size_t>(orvo::cli::bounded(vm, "elements", 1, 2000000));
  const bool all_stages = vm.count("all-stages") > 0;
  const int warm_runs = static_cast<int>(orvo::cli::bounded(vm, "warm", 1, 1000));
  const std::string worker = vm["worker"].as<std::string>();
  const bench::ScratchDir dir("kest-request-stages-%%%%-%%%%");
  std::vector<std::uint32_t> labels;
  const Json::Value request = write_inputs(dir.path, elements, labels);
  // The request the controller sends: the scope's labels beside the tree.
  Json::Value light = request;
  light["scopes"][0].removeMember("elements");
  {
    Json::Value full = request, held = light;
    full["id"] = held["id"] = "check";
    if (TestController::request_text(held, {labels}) != TestController::request_text(full, {}))
      throw std::runtime_error("the request texts of the tree and of the labels beside it differ");
  }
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
    controller.spawn(worker, {controller.endpoint(), "--log-file", log_file}, dir.path.string());
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    for (const int fd : {null, saved_out, saved_err}) ::close(fd);
  }
  if (!controller.wait_hello(60s)) throw std::runtime_error("the worker sent no hello");
  std::uint64_t cold_sum = 0, warm_sum = 0;
  RequestSplit split;
  const long long cold_faults_before = minor_faults(controller.child_pid());
  const double cold = timed_request(controller, light, labels, "cold", cold_sum, split);
  const long long cold_faults = minor_faults(controller.child_pid()) - cold_faults_before;
  std::vector<double> warm, sends, replies, fetches, faults;
  for (int i = 0; i < warm_runs; ++i) {
    std::uint64_t sum = 0;
    const long long faults_before = minor_faults(controller.child_pid());
    warm.push_back(timed_request(controller, light, labels, "warm" + std::to_string(i), sum, split));
    faults.push_back(static_cast<double>(minor_faults(controller.child_pid()) - faults_before));
    sends.push_back(split.send);
    replies.push_back(split.reply);
    fetches.push_back(split.fetch);
    if (i > 0 && sum != warm_sum) throw std::runtime_error("the warm requests' outputs differ");
    warm_sum = sum;
  }
  const double peak_mb = peak_resident_mb(controller.child_pid());
  controller.shutdown();
  controller.wait_exit(60s);
  std::vector<double> bare, bare_model;
  std::size_t model_datasets = 0, model_bytes = 0;
  for (int i = 0; i < 3; ++i) {
    bare.push_back(bare_read_seconds(dir.path / "stress.h5"));
    bare_model.push_back(bare_model_read_seconds({dir.path / "plate.kesth5", dir.path / "plate_mesh.h5"},
                                                 model_datasets, model_bytes));
  }
  const double bare_read = bench::median(bare);
  const double bare_model_read = bench::median(bare_model);

  const auto cold_lines = request_lines(log_file, "cold");
  const auto warm_lines = request_lines(log_file, "warm0");
  const double evaluation = evaluation_seconds(warm_lines);
  const double warm_median = bench::median(warm);
  std::printf("cold request (model load) %.3f s; warm request median of %d %.3f s\n", cold, warm_runs,
              warm_median);
  std::printf("evaluation of the warm request (its t=) %.3f s; warm request / evaluation %.2f (goal <= 3)\n",
              evaluation, evaluation > 0.0 ? warm_median / evaluation : 0.0);
  std::printf("bare H5Dread of the stress archive's datasets, median of 3 %.3f s; "
              "warm request / (bare read + evaluation) %.2f (goal <= 2)\n",
              bare_read, warm_median / (bare_read + evaluation));
  std::printf("warm request at the controller, medians: sending %.1f ms, to the result %.1f ms, fetch %.1f ms; "
              "in the worker's log (warm0) %.1f ms\n",
              1e3 * bench::median(sends), 1e3 * bench::median(replies), 1e3 * bench::median(fetches),
              warm_lines.size() < 2 ? 0.0 : 1e3 * (warm_lines.back().at - warm_lines.front().at));
  // From the request's first input started to the records grouped: the
  // archive's read, its index datasets and the view of its records.
  const double unpack =
      span_seconds(warm_lines, "Temperature input data", "Convert stress/strain data from flat to nested");
  std::printf("archive read + unpack of the warm request (log) %.3f s; / bare read %.2f (goal <= 2)\n", unpack,
              unpack / bare_read);
  std::printf("bare H5Dread of the model file's and mesh file's %zu datasets (%.1f MB), median of 3 %.3f s; "
              "cold request / (bare model read + warm request) %.2f (goal <= 2)\n",
              model_datasets, model_bytes / 1e6, bare_model_read, cold / (bare_model_read + warm_median));
  std::printf("worker's peak resident memory %.0f MB; load average %s\n", peak_mb, bench::load_average().c_str());
  std::printf("worker's minor page faults in the cold request %lld, per warm request, median of %d: %.0f\n",
              cold_faults, warm_runs, bench::median(faults));
  std::printf("output checksum cold %016llx warm %016llx%s\n",
              static_cast<unsigned long long>(cold_sum), static_cast<unsigned long long>(warm_sum),
              cold_sum == warm_sum ? "" : " (differ)");
  print_request_text_costs(request, light, labels);
  print_stages("cold", cold_lines, all_stages);
  print_stages("warm", warm_lines, all_stages);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_worker_request_stages", "[elements]",
       "Writes a model of a plate of about `elements` shells with one ply and its solver\n"
       "archives, starts vexa_kest_worker and sends one failure request over every\n"
       "element, cold (the model is loaded) and then warm (three times by default).\n"
       "Prints both times, the ratio warm request / evaluation, the ratio warm request\n"
       "/ (bare read of the input datasets + evaluation), the archive's read and\n"
       "unpacking against that bare read, the cold request against a bare read of the\n"
       "model's files plus the warm request, the worker's peak resident memory, a\n"
       "checksum of the output, what the\n"
       "request's text costs to write and read against the JSON library's writer and\n"
       "reader, and where each request spent its time, from the worker's log. Default: about a minute and 1 GB of disk and memory."});
  program.options().add_options()(
      "elements", boost::program_options::value<long long>()->default_value(200000),
      "shells of the plate, 1 to 2,000,000")(
      "all-stages", "print every stage, not only those of 2 % or more")(
      "warm", boost::program_options::value<long long>()->default_value(3),
      "warm requests after the cold one, 1 to 1,000")(
      "worker", boost::program_options::value<std::string>()->default_value(VEXA_KEST_WORKER),
      "the worker program to start, e.g. an older build's to compare against");
  program.positional("elements");
  return program.run(argc, argv, run);
}
