// The data-scope selection and the displacement fetch of the plot updates
// against plain loops, each baseline measured in the same run:
// - `update_scope_selection` "new" over every element of an n x n grid of
//   shells without plies, element instance against a loop that writes the
//   state words directly, node instance against a loop over a flat node
//   list built beforehand;
// - `fill_displacement_data` against copying the nodal rows by a node list
//   computed beforehand;
// - one element-wise strain plot update over an m x m plate of derived
//   plies (default 300 x 300, 4 plies), with the seconds of each step as
//   the update's own log lines give them.
// Prints the times (best of 5) and the ratios, then the strain plot's log.

#include <boost/make_shared.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/plot_frame.hpp"
#include "tamrel/src/csm/plot_data.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/result_records.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/plot_update_instances.hpp"
#include "vexa/cpp/kest/vexa/postproc_query_instances.hpp"

using namespace tamrel::csm;

namespace {

void report(const char* what, double t, double base, const char* expect) {
  std::printf("%-60s %8.4f s  baseline %8.4f s  ratio %5.2f (expect %s)\n", what, t, base, t / base, expect);
}

/// One element-wise strain plot over every shell of an m x m plate of
/// `plies` derived plies, on a solution filled with encoded records; prints
/// the update's step lines, whose "t=" give the seconds since its start.
void strain_plot(std::size_t m, std::size_t plies) {
  kest::fixtures::PlateOptions o;
  o.nx = o.ny = m;
  o.plies.assign(plies, kest::fixtures::PlyLayout{});
  o.derived_plies = true;
  o.solutions = 1;
  auto plate = kest::fixtures::make_plate(o);
  ModelGraph& g = plate.graph;
  auto solution = g[plate.solutions.at(0)].get<Solution>();
  kest::fixtures::fill_solution(*solution, g, 1);
  kest::fixtures::mark_loaded(*solution);
  const std::uint64_t vd = orvo::graph::add_vertex(g, boost::make_shared<StrainData>(), true);
  boost::add_edge(vd, plate.element_set, g);
  orvo::graph::add_edge(g, vd, plate.solutions.at(0), new SolutionSetEdgeProperty(0), false, false);

  orvo::log::CaptureSink sink;
  const double t = bench::best_of(1, [&] { plot_data_interface::update(g, vd); });
  std::printf("\n%zu x %zu plate with %zu plies, element-wise strain plot (%zu values): %.4f s\n", m, m, plies,
              g[vd].get_raw<ContourData>()->data().size(), t);
  for (const auto& [level, text] : sink.records())
    if (text.find(" t=") != std::string::npos || text.rfind("Update ", 0) == 0) std::printf("  %s\n", text.c_str());
}

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "size", 2, 2000));
  auto grid = kest::fixtures::shell_grid(n, n);
  ModelGraph& g = grid.mesh.graph;
  kest::fixtures::number_objects(g);
  const std::vector<std::uint64_t> elements(grid.mesh.elements.begin(), grid.mesh.elements.end());
  const std::size_t vertices = num_vertices(g);

  const double t_el = bench::best_of(5, [&] {
    plot_data::update_scope_selection(g, plot_data::ElementScopeFilter<ModelGraph>(&g), "new", elements, "sel0");
  });
  const double b_el = bench::best_of(5, [&] {
    for (std::size_t v = 0; v < vertices; ++v) g[v].selection_state(0, 2);
    for (const auto el : elements) g[el].selection_state(0, 1);
  });
  // Corner nodes of each element, repeated as the elements share them.
  std::vector<std::uint64_t> flat;
  for (const auto el : elements)
    for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
      if (g[*it].type() == entity_base::NODE) flat.push_back(*it);
  const double t_node = bench::best_of(5, [&] {
    plot_data::update_scope_selection(g, plot_data::NodeScopeFilter<ModelGraph>(&g), "new", elements, "sel0");
  });
  const double b_node = bench::best_of(5, [&] {
    for (const auto v : grid.mesh.nodes) g[v].selection_state(0, 2);
    for (const auto v : flat) g[v].selection_state(0, 1);
  });

  auto solution = boost::make_shared<Solution>();
  solution->nodal_solution_vec.assign(grid.mesh.nodes.size(), orvo::linalg::Vector6::Ones());
  auto plot = boost::make_shared<StrainData>();
  const double t_disp = bench::best_of(5, [&] { plot_data::fill_displacement_data(g, plot, solution, elements); });
  std::vector<std::uint32_t> rows;
  for (const auto v : grid.mesh.nodes) rows.push_back(g[v].get_raw<Node>()->global_index());
  const double b_disp = bench::best_of(5, [&] {
    std::vector<orvo::linalg::Vector6> copy;
    copy.reserve(rows.size());
    for (const auto r : rows) copy.push_back(solution->nodal_solution_vec[r]);
    plot->displacement_data(copy);
  });

  std::printf("%zu x %zu shells without plies:\n", n, n);
  report("update_scope_selection \"new\", elements / state-word loop", t_el, b_el, "<= 3");
  report("update_scope_selection \"new\", nodes / flat node list", t_node, b_node, "<= 3");
  report("fill_displacement_data / copy by node list", t_disp, b_disp, "<= 4");

  const auto m = static_cast<std::size_t>(orvo::cli::bounded(vm, "plate", 1, 1000));
  const auto plies = static_cast<std::size_t>(orvo::cli::bounded(vm, "plies", 1, 20));
  strain_plot(m, plies);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_plot_update", "[size]",
       "Times the data-scope selection of the plot updates (element and node\n"
       "instances of \"new\") and the displacement fetch on a size x size grid of\n"
       "shells, each against a plain loop, and one strain plot update on a plate\n"
       "of plies. Prints the times (best of 5), the ratios and the plot's step lines."});
  program.options().add_options()("size", boost::program_options::value<long long>()->default_value(1000),
                                  "cells along each side, 2 to 2000")(
      "plate", boost::program_options::value<long long>()->default_value(300),
      "cells along each side of the strain plot's plate, 1 to 1000")(
      "plies", boost::program_options::value<long long>()->default_value(4), "plies of that plate, 1 to 20");
  program.positional("size");
  return program.run(argc, argv, run);
}
