// Cost of numbering a solid model's generated elements and nodes: a
// side x side plate of four plies, one layered solid per shell and ply
// (side 500: 10^6 solids), in a model loaded with largest numbers near
// 2 10^6, against sorting the same (element, ply key, shell number)
// triples and writing consecutive labels into a flat array, in the same
// run (expected at most 4).
//
// Run: build/bin/bench_solid_model_numbering [side, default 500]

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/src/csm/solid_model/numbering.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;

namespace {

struct Triple {
  std::uint64_t element, key;
  std::uint32_t shell, label;
};

int run(const boost::program_options::variables_map& vm) {
  const auto side = static_cast<std::size_t>(orvo::cli::bounded(vm, "side", 1, 1000));
  fx::PlateOptions options;
  options.nx = options.ny = side;
  options.plies.assign(4, fx::PlyLayout{});
  options.solid = fx::SolidLayout{};
  auto plate = fx::make_plate(options);
  auto& g = plate.graph;
  auto& record = orvo::graph::graph_property_traits<csm::ModelGraph>::get(g);
  record.loaded_max_element_label = 2000000;
  record.loaded_max_node_label = 1999999;

  // The triples as the numbering sees them, gathered once outside the timing.
  std::vector<Triple> triples;
  for (const auto el : plate.solids) {
    if (el == csm::null_vertex) continue;
    const auto plies = csm::layered_element::analysis_plies_in_sequence(g, el);
    triples.push_back({el, csm::sequence_entity::ap_ply_nr(g, plies.front()),
                       g[csm::solid_model::shell_element(g, el)].get_raw<csm::Element>()->label(),
                       g[el].get_raw<csm::Element>()->label()});
  }
  std::vector<std::uint32_t> labels(num_vertices(g));
  const double baseline = bench::best_of(3, [&] {
    auto work = triples;
    std::sort(work.begin(), work.end(), [](const Triple& a, const Triple& b) {
      return std::tie(a.key, a.shell, a.label) < std::tie(b.key, b.shell, b.label);
    });
    std::uint32_t next = 2000001;
    for (const auto& t : work) labels[t.element] = next++;
  });
  const double numbering =
      bench::best_of(3, [&] { csm::solid_model::detail::update_numbering(g, plate.solid_model); });
  const auto* model = g[plate.solid_model].get_raw<csm::solid_model::SolidModelBase>();
  const bool started = model->element_index() == 2000001 && model->node_index() == 2000000;

  std::printf("plate %zu x %zu, 4 plies: %zu layered solids\n", side, side, triples.size());
  std::printf("update_numbering           %10.4f s\n", numbering);
  std::printf("sort and label baseline    %10.4f s\n", baseline);
  std::printf("ratio numbering/baseline %.3f (goal at most 4)\n", baseline > 0.0 ? numbering / baseline : 0.0);
  std::printf("start numbers %s\n", started ? "as expected" : "WRONG");
  return started ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_solid_model_numbering", "[side]",
       "Times the numbering of a side x side plate's layered solids (four plies)\n"
       "against sorting the same triples and writing labels into a flat array;\n"
       "prints both and their ratio. Default: 10^6 solids, several GB."});
  program.options().add_options()(
      "side", boost::program_options::value<long long>()->default_value(500), "shells along each side, 1 to 1000");
  program.positional("side");
  return program.run(argc, argv, run);
}
