// Cost of the renumbering of the sequence step (every sequence entity takes
// its own ply number again, shifting the holders above it) with the ply-number
// index against the plain form that scans the graph for every shift, on the
// same stack built twice: sequence entities added after a large mesh, some
// sharing a number with another. Both run in the same process; the ratio is
// the indexed time over the plain time.
//
// Run: build/bin/bench_renumber [mesh vertices, default 200000]

#include <chrono>
#include <cstdio>

#include "orvo/command_line.hpp"
#include "tests/fixtures/sequence_stacks.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

using Clock = std::chrono::steady_clock;
namespace csm = tamrel::csm;
namespace fx = kest::fixtures;

namespace {

int run(const boost::program_options::variables_map& vm) {
  fx::SequenceStackOptions options;
  options.mesh_vertices = static_cast<std::size_t>(orvo::cli::bounded(vm, "vertices", 1, 5000000));
  options.entities = 300;
  options.shared = 30;
  options.unnumbered = 0;
  options.interleaved = 0;
  fx::SequenceStack indexed = fx::make_sequence_stack(options);
  fx::SequenceStack plain = fx::make_sequence_stack(options);

  auto t0 = Clock::now();
  csm::sequence_entity::detail::renumber(indexed.graph, indexed.entities);
  const double t_indexed = std::chrono::duration<double>(Clock::now() - t0).count();

  t0 = Clock::now();
  for (const auto vd : plain.entities)
    fx::set_ply_nr_by_scan(plain.graph, vd, plain.graph[vd].get_raw<csm::SequenceEntity>()->ply_nr());
  const double t_plain = std::chrono::duration<double>(Clock::now() - t0).count();

  const bool agree = fx::numbers_and_flags(indexed.graph, indexed.entities) ==
                     fx::numbers_and_flags(plain.graph, plain.entities);
  std::printf("mesh vertices %zu, sequence entities %zu (%zu sharing a number)\n", options.mesh_vertices,
              options.entities, options.shared);
  std::printf("plain scan  %10.4f s\n", t_plain);
  std::printf("indexed     %10.4f s\n", t_indexed);
  std::printf("ratio indexed/plain %.5f (goal below 0.01)\n", t_plain > 0.0 ? t_indexed / t_plain : 0.0);
  std::printf("numbers and flags %s\n", agree ? "agree" : "DIFFER");
  return agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_renumber", "[vertices]",
       "Times the renumbering of 300 sequence entities, 30 of them sharing a number,\n"
       "added after a mesh of the given number of vertices: with the ply-number index\n"
       "and with one scan of the graph per shift. Prints both times, their ratio and\n"
       "whether numbers and flags agree. Default: a few seconds and 0.1 GB."});
  program.options().add_options()(
      "vertices", boost::program_options::value<long long>()->default_value(200000),
      "mesh vertices before the sequence entities, 1 to 5000000");
  program.positional("vertices");
  return program.run(argc, argv, run);
}
