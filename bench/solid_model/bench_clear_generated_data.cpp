// Cost of clearing what a solid model generated (its layered solids, their
// solver elements and all their nodes) against building the same plate with
// its stacks through the fixture, on a side x side plate with eight plies,
// every solid decomposed, and on the same plate cut to half its rows. Both
// ratios come from one run: clearing/building (expected at most 1) and
// full/half clearing (expected at most 2.5, near-linear).
//
// Run: build/bin/bench_clear_generated_data [side, default 250]

#include <cstdio>

#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;

namespace {

struct Times {
  double building = 0.0, clearing = 0.0;
  std::size_t generated = 0;
  bool cleared = false;
};

Times measure(std::size_t nx, std::size_t ny) {
  fx::PlateOptions options;
  options.nx = nx;
  options.ny = ny;
  options.plies.assign(8, fx::PlyLayout{});
  options.solid = fx::SolidLayout{.decompose = true};
  Times out;
  fx::Plate plate;
  out.building = bench::seconds([&] { plate = fx::make_plate(options); });
  const auto sm = plate.solid_model;
  out.generated = csm::solid_model::base::solid_elements(plate.graph, sm, false, false).size() * 2;
  out.clearing = bench::seconds([&] { csm::solid_model::base::clear_generated_data(plate.graph, sm); });
  out.cleared = csm::solid_model::base::solid_elements(plate.graph, sm, true, true).empty();
  return out;
}

int run(const boost::program_options::variables_map& vm) {
  const auto side = static_cast<std::size_t>(orvo::cli::bounded(vm, "side", 2, 400));
  // The smaller plate first: the larger then runs on memory the process
  // has already touched, as far as it reaches, instead of the first run
  // paying for the page faults alone.
  const Times half = measure(side, side / 2);
  const Times full = measure(side, side);
  std::printf("plate %zu x %zu, 8 plies, decomposed: %zu generated elements\n", side, side, full.generated);
  std::printf("building plate and stacks %10.4f s\n", full.building);
  std::printf("clearing                  %10.4f s\n", full.clearing);
  std::printf("half plate %zu x %zu: %zu generated elements, clearing %10.4f s\n", side, side / 2,
              half.generated, half.clearing);
  std::printf("ratio clearing/building %.3f (expect at most 1)\n",
              full.building > 0.0 ? full.clearing / full.building : 0.0);
  std::printf("ratio full/half clearing %.3f (expect at most 2.5)\n",
              half.clearing > 0.0 ? full.clearing / half.clearing : 0.0);
  const bool ok = full.cleared && half.cleared;
  std::printf("generated data %s\n", ok ? "cleared" : "LEFT BEHIND");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_clear_generated_data", "[side]",
       "Times the clearing of a solid model's generated solids, solver elements and\n"
       "their nodes on a side x side plate of eight plies, every solid decomposed,\n"
       "against building the plate and its stacks, and again on half the rows.\n"
       "Prints the times and both ratios. Default: about a minute and 4 GB."});
  program.options().add_options()(
      "side", boost::program_options::value<long long>()->default_value(250),
      "shells along each side of the plate, 2 to 400");
  program.positional("side");
  return program.run(argc, argv, run);
}
