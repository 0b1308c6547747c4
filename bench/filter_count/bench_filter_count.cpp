// Counting vertices through an entity filter and a selection-state filter,
// against a plain loop over (type id, state word) pairs built in the same run.
// Prints the ratio graph-walk time / plain-loop time.

#include <algorithm>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"

#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/solution.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"

using namespace tamrel::csm;

namespace {

// The set is a run-time value for both loops, as it is for a filter.
volatile unsigned selection_set = 5;

// Builds the graph, counts the same vertices once through the graph's filters and once over a
// plain array, then prints both times. The two counts have to agree, because the ratio means
// nothing if the loops did different work.
int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "vertices", 1, 50'000'000));
  const unsigned set = selection_set;
  ModelGraph g;
  const auto shell = boost::make_shared<LayeredShell4N>();
  const auto hexa = boost::make_shared<Hexa8N>();
  const auto node = boost::make_shared<tamrel::node<entity_base, 3>>();
  const auto solution = boost::make_shared<Solution>();
  // Kinds repeat every 4 vertices and selection every 3, so the pattern repeats every 12. Of
  // indices 0 to 11, only 0 (shell) and 9 (hexa) are both an element and selected, so 2,000,000
  // vertices give a count of 333333.
  for (std::size_t i = 0; i < n; ++i) {
    ModelVertexWrapper w;
    switch (i % 4) {
      case 0: w = ModelVertexWrapper(shell, true); break;
      case 1: w = ModelVertexWrapper(hexa, true); break;
      case 2: w = ModelVertexWrapper(node, true); break;
      default: w = ModelVertexWrapper(solution, true); break;
    }
    if (i % 3 == 0) w.selection_state(set, 1);
    boost::add_vertex(w, g);
  }
  std::vector<std::pair<int, std::uint64_t>> plain(n);
  // Taken from the finished graph, so the baseline tests the very type ids and state words the
  // filters see. The copy is made before any timing starts.
  for (std::size_t i = 0; i < n; ++i) plain[i] = {static_cast<int>(g[i].type()), g[i].state_word};

  const ModelGraph& cg = g;
  using Wrapper = ModelVertexWrapper;
  // A vertex must pass both parts: be an Element and be selected in set 5. The constant sel5 has
  // to name the same set as the run-time value above, or the counts diverge.
  const orvo::AND_filter<orvo::EntityFilter<const ModelGraph, Element>,
                         orvo::property_filter<const ModelGraph,
                                               std::pair<Wrapper::selection_set_enum,
                                                         Wrapper::selection_enum>>>
      filter(orvo::EntityFilter<const ModelGraph, Element>(&cg),
             {&cg, {Wrapper::sel5, Wrapper::selected}});

  std::uint32_t graph_count = 0, plain_count = 0;
  const double graph_time =
      bench::best_of(7, [&] { graph_count = orvo::graph::count_vertices(cg, filter); });
  const double plain_time = bench::best_of(7, [&] {
    std::uint32_t c = 0;
    for (const auto& [type, word] : plain)
      if (Element::is(static_cast<entity_base::id_type>(type)) &&
          orvo::graph::state_word::state(word, set) == 1)
        ++c;
    // Counting in a local that restarts at zero keeps repetitions from adding up; the last one
    // leaves its count for the check below.
    plain_count = c;
  });
  std::printf("count_vertices with AND_filter over %zu vertices: %.3f ms (count %u)\n", n,
              graph_time * 1e3, graph_count);
  std::printf("plain loop over (type id, state word) pairs:      %.3f ms (count %u)\n",
              plain_time * 1e3, plain_count);
  std::printf("ratio graph / plain: %.2f\n", graph_time / plain_time);
  // Thrown after printing, so the times and both counts are still there to diagnose a mismatch.
  if (graph_count != plain_count) throw std::runtime_error("the two counts differ");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_filter_count", "[vertices]",
       "Counts the vertices of a graph of shells, solids, nodes and solutions that are\n"
       "elements selected in set 5, through the graph's filters and by a plain loop\n"
       "over (type id, state word) pairs. Prints both times (best of 7), the counts\n"
       "and their ratio. Default: about 3 seconds and 0.2 GB."});
  program.options().add_options()(
      "vertices", boost::program_options::value<long long>()->default_value(2'000'000),
      "number of vertices, 1 to 50,000,000");
  program.positional("vertices");
  return program.run(argc, argv, run);
}
