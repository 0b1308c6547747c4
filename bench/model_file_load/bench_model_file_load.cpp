// The worker's first request for a model, up to the model itself: a model
// file (with its mesh and material document beside it, as the worker's
// request benchmark writes them) loaded `runs` times the way the worker
// loads it, each into a new graph. Prints the median time and a count of
// the loaded graph's vertices and edges. For instruction counts of one
// step, run it under callgrind with --toggle-collect on that step; with
// MODEL_LOAD_LOG set in the environment the load's log lines go to
// standard error.
//   build/bin/bench_model_file_load FILE [--runs 3]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "vexa/cpp/kest/vexa/model_cache.hpp"

namespace {

int run(const boost::program_options::variables_map& vm) {
  const std::string file = vm["file"].as<std::string>();
  const int runs = static_cast<int>(orvo::cli::bounded(vm, "runs", 1, 100));
  std::vector<double> times;
  std::size_t vertices = 0, edges = 0;
  for (int i = 0; i < runs; ++i) {
    std::shared_ptr<kest::vexa::ModelGraph> graph;
    times.push_back(bench::seconds([&] { graph = kest::vexa::load_model(kest::vexa::Uri("file://" + file)); }));
    vertices = num_vertices(*graph);
    edges = num_edges(*graph);
  }
  std::printf("model load, median of %d: %.3f s; %zu vertices, %zu edges\n", runs, bench::median(times),
              vertices, edges);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program({"bench_model_file_load", "FILE",
                              "Loads the model file FILE as the worker does for its first request."});
  program.options().add_options()("file", boost::program_options::value<std::string>()->required(),
                                  "model file")(
      "runs", boost::program_options::value<long long>()->default_value(3), "loads, 1 to 100");
  program.positional("file");
  // The load's own log lines, with their times, tell its steps apart.
  if (std::getenv("MODEL_LOAD_LOG") != nullptr) program.log_level(orvo::log::debug);
  return program.run(argc, argv, run);
}
