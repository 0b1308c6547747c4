// Cost of deriving the plies of a plate (`modeling_ply::update` per ply from
// cleared flags: production ply, analysis ply, one element-ply edge per
// shell) against a baseline measured in the same run that removes the same
// derived plies and adds them and their element-ply edges directly, as the
// plate fixture does. The ratio shows what the update adds to the bare
// graph work: checks, look-ups, thickness data and the per-element tests.
//
// Run: build/bin/bench_ply_derivation [cells]   (cells per side, default 300)

#include <boost/make_shared.hpp>
#include <cstdio>
#include <string>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/ply_derivation_instances.hpp"

namespace csm = tamrel::csm;

namespace {

constexpr int plies = 8;

int run(const boost::program_options::variables_map& vm) {
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 1, 1500));
  options.plies.clear();
  for (int k = 0; k < plies; ++k) options.plies.push_back(kest::fixtures::PlyLayout{15.0 * k});
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  using E = csm::edge_base;

  auto direct = [&] {
    for (const auto mp_vd : plate.modeling_plies) {
      csm::modeling_ply::remove_production_plies(g, mp_vd);
      const auto* mp = g[mp_vd].get_raw<csm::ModelingPly>();
      auto pp = boost::make_shared<csm::ProductionPly>("P1__" + mp->name());
      pp->pp_ply_nr(mp->ply_nr(), 0);
      pp->angle(mp->ply_angle());
      pp->thickness(0.2);
      const auto pp_vd = orvo::graph::add_vertex(g, pp, false);
      orvo::graph::add_edge(g, mp_vd, pp_vd, E::MODELING_PLY_PRODUCTION_PLY, false, false);
      orvo::graph::add_edge(g, pp_vd, plate.fabric, E::PRODUCTION_PLY_MATERIAL, false, false);
      auto ap = boost::make_shared<csm::AnalysisPly>("P1L1__" + mp->name());
      ap->ap_ply_nr(pp->pp_ply_nr(), 1);
      ap->angle(mp->ply_angle());
      ap->thickness(0.2);
      const auto ap_vd = orvo::graph::add_vertex(g, ap, false);
      orvo::graph::add_edge(g, pp_vd, ap_vd, E::PRODUCTION_PLY_ANALYSIS_PLY, false, false);
      orvo::graph::add_edge(g, ap_vd, plate.fabric, E::ANALYSIS_PLY_FABRIC, false, false);
      for (const auto el : plate.elements)
        orvo::graph::add_edge(g, ap_vd, el, new csm::ElemWisePlyProperty(mp->ply_angle(), 0.0, 90.0, 0.2, 1.0, true, 0),
                              false, false);
    }
  };
  auto derived = [&] {
    for (const auto mp_vd : plate.modeling_plies) {
      g[mp_vd].get_raw<csm::ModelingPly>()->modeling_ply_uptodate(false);
      csm::modeling_ply::update(g, mp_vd);
    }
  };

  derived();  // first run outside the timing: the average element size and the vertex slots
  const double baseline = bench::best_of(5, direct);
  const double update = bench::best_of(5, derived);
  std::size_t edges = 0;
  for (const auto el : plate.elements) edges += out_degree(el, g);

  std::printf("elements: %zu, plies: %d\n", plate.elements.size(), plies);
  std::printf("baseline (direct insertion) %.1f ms, modeling_ply::update %.1f ms, ratio %.2f\n", 1e3 * baseline,
              1e3 * update, update / baseline);
  std::printf("(checksum %zu)\n", edges);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_ply_derivation", "[cells]",
       "Derives eight constant-thickness fabric plies on a square plate of cells x cells\n"
       "shells with modeling_ply::update, against removing and adding the same plies and\n"
       "element-ply edges directly. Prints both times, their ratio and a checksum.\n"
       "Default: about a minute and 1 GB."});
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(300),
      "cells per side of the plate, 1 to 1,500");
  program.positional("cells");
  return program.run(argc, argv, run);
}
