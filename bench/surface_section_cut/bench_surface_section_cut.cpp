// Growth of the surface section cut with the length of the cut: a strip of
// n unit shells with eight plies, cut along its whole length, at n = 2,000
// and 4,000, with the element-based extrusion and with the sweep along the
// direction field (explicit look-up settings: a radius of twice the element
// size and 4 neighbours). The ratio of the two times (goal: at most 2.5)
// shows near-linear growth and would catch a quadratic scan or removal.
// For information it also prints the ratio to the plane cut of the same
// mesh, and the sweep at 2,000 shells with default look-up settings (goal:
// at most 2 x the explicit sweep; the default radius is twice the ply's
// largest shell, so its table never searches the whole ply per query).
// With --butt-joint the last two plies meet in a butt joint at the middle
// of the strip (the seventh ply ends there, the eighth starts there), and
// the cut is taken by analysis plies, so one shared node column is built.
//
// Each cut prints a checksum of its node positions.
//
// Run: build/bin/bench_surface_section_cut [--skip-default] [--butt-joint]

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <boost/make_shared.hpp>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut.hpp"
#include "tests/fixtures/section_cut_builders.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;

namespace {

struct Strip {
  fx::Plate plate;
  fx::Vd cut_vd = 0;
  fx::Vd plane_vd = 0;
};

Strip make_strip(std::size_t n, bool butt_joint) {
  fx::PlateOptions o = fx::section_cut::strip_options(n);
  o.plies.clear();
  for (int k = 0; k < 8; ++k) o.plies.push_back(fx::PlyLayout{45.0 * k, k % 2});
  if (butt_joint) o.butt_joints = {fx::ButtJointLayout{9, {{6, 0, 1}, {7, 1, 0}}, true}};
  Strip s{fx::make_plate(o)};
  s.cut_vd = fx::section_cut::add_surface_cut(s.plate.graph);
  if (butt_joint) {
    // The master ply keeps the first half of the shells, the slave ply the second.
    for (std::size_t e = 0; e < n; ++e)
      boost::remove_edge(s.plate.elements[e], s.plate.analysis_plies[e < n / 2 ? 7 : 6], s.plate.graph);
    s.plate.graph[s.cut_vd].get_raw<csm::SectionCut>()->section_cut_type(csm::entity_base::ANALYSIS_PLIES);
  }
  auto plane = boost::make_shared<csm::SectionCut>(fx::Vector3(0, 0.5, 0), fx::Vector3::UnitX(), fx::Vector3::UnitY());
  plane->update_directions();
  s.plane_vd = orvo::graph::add_vertex(s.plate.graph, plane, true);
  return s;
}

/// Best of `runs` surface cuts by `method`; explicit look-up settings unless `defaults`.
double time_surface(Strip& s, csm::SectionCut::extrusion_method_enum method, bool defaults, int runs) {
  auto* cut = s.plate.graph[s.cut_vd].get_raw<csm::SectionCut>();
  cut->extrusion_method(method);
  cut->use_default_lut_settings(defaults);
  cut->search_radius(2.0);
  cut->number_of_interpolation_points(4);
  return bench::best_of(runs, [&] {
    cut->section_cut_uptodate(false);
    csm::section_cut::update_surface_section_cut(s.plate.graph, s.cut_vd);
  });
}

/// FNV-1a over the bits of the cut's node positions in vertex order: equal
/// checksums mean bit-identical cuts.
std::uint64_t checksum(const Strip& s) {
  const csm::SCGraphT& g = s.plate.graph[s.cut_vd].get_raw<csm::SectionCut>()->graph();
  std::uint64_t h = 1469598103934665603ull;
  for (csm::SCVertex v = 0; v < boost::num_vertices(g); ++v) {
    if (g[v].type != csm::section_cut::TypeEnum::NODE) continue;
    for (int k = 0; k < 3; ++k) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &g[v].vec[k], sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    }
  }
  return h;
}

double time_plane(Strip& s) {
  auto* cut = s.plate.graph[s.plane_vd].get_raw<csm::SectionCut>();
  return bench::best_of(3, [&] {
    cut->section_cut_uptodate(false);
    csm::section_cut::update_section_cut(s.plate.graph, s.plane_vd);
  });
}

int run(const boost::program_options::variables_map& vm) {
  orvo::log::CaptureSink quiet;  // keeps the cuts' debug lines out of the timing
  const bool joint = vm.count("butt-joint") > 0;
  Strip small = make_strip(2000, joint), large = make_strip(4000, joint);
  if (joint) std::printf("with a butt joint at the middle of the strip\n");
  for (const auto method : {csm::SectionCut::surface_normal, csm::SectionCut::surface_sweep_based}) {
    const double t_small = time_surface(small, method, false, 3);
    const double t_large = time_surface(large, method, false, 3);
    const std::uint64_t sum_small = checksum(small), sum_large = checksum(large);
    const double plane = time_plane(small);
    std::printf("%s extrusion, 8 plies:\n", method == csm::SectionCut::surface_normal ? "element-based" : "sweep");
    std::printf("  2000 shells: %.4f s   4000 shells: %.4f s   ratio %.2f (goal <= 2.5)\n", t_small, t_large,
                t_large / t_small);
    std::printf("  ratio to the plane cut of 2000 shells: %.1f\n", t_small / plane);
    std::printf("  (checksums %016llx %016llx)\n", static_cast<unsigned long long>(sum_small),
                static_cast<unsigned long long>(sum_large));
    if (joint) {
      // The joint's column proves the joint was cut: its node gains plies' step edges.
      const csm::SCGraphT& g = large.plate.graph[large.cut_vd].get_raw<csm::SectionCut>()->graph();
      std::size_t columns = 0;
      for (csm::SCVertex v = 0; v < boost::num_vertices(g); ++v)
        if (g[v].type == csm::section_cut::TypeEnum::BUTT_JOINT_SEQUENCE)
          columns += csm::section_cut_graph::adjacent_vertices_of_type(g, v, csm::section_cut::TypeEnum::NODE).size();
      std::printf("  butt-joint nodes in the 4000-shell cut: %zu\n", columns);
    }
  }
  if (vm.count("skip-default") == 0) {
    const double t_default = time_surface(small, csm::SectionCut::surface_sweep_based, true, 1);
    const std::uint64_t sum_default = checksum(small);
    const double t_explicit = time_surface(small, csm::SectionCut::surface_sweep_based, false, 1);
    std::printf("sweep with default look-up settings, 2000 shells: %.3f s (%.1f x the explicit settings)\n",
                t_default, t_default / t_explicit);
    std::printf("  (checksums: default %016llx, explicit %016llx)\n", static_cast<unsigned long long>(sum_default),
                static_cast<unsigned long long>(checksum(small)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_surface_section_cut", "[--skip-default] [--butt-joint]",
       "Times the surface section cut of a strip of 2,000 and 4,000 shells with eight\n"
       "plies, element-based and swept, and prints the growth ratio (goal <= 2.5), the\n"
       "ratio to the plane cut, and the default-settings sweep at 2,000 shells; with\n"
       "--butt-joint the last two plies meet in a butt joint at the strip's middle."});
  program.options().add_options()("skip-default", "skip the default-settings sweep")(
      "butt-joint", "join the last two plies in a butt joint at the middle of the strip");
  return program.run(argc, argv, run);
}
