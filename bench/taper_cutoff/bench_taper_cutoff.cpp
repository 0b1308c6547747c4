// The taper cut-off rule over an n x n ply of shells with a 50-segment edge
// set along its bottom edge, against a baseline measured in the same run
// that tests every element centre (precomputed) against every segment with
// the same per-point taper test. Both cut-off vectors must be identical.
//
// Run: build/bin/bench_taper_cutoff [cells]   (default 200: 200 x 200 shells)

#include <boost/unordered_map.hpp>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/checksum.hpp"
#include "bench/common/load_average.hpp"
#include "orvo/command_line.hpp"
#include "orvo/linalg/straight3d.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/src/csm/cutoff_rules.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "vexa/cpp/kest/vexa/oss_update_instances.hpp"

namespace csm = tamrel::csm;
namespace rule = csm::element_selection_rule_filter::cutoff_selection_rule;
namespace fx = kest::fixtures;
using orvo::linalg::Vector3;

namespace {

constexpr std::size_t segment_count = 50;

struct Model {
  fx::Plate plate;
  fx::Vd rule = csm::null_vertex;
  std::vector<Vector3> chain;  ///< the edge set's node positions
};

Model make_model(std::size_t cells) {
  fx::PlateOptions options;
  options.nx = options.ny = cells;
  Model m{fx::make_plate(options)};
  auto& g = m.plate.graph;
  auto r = boost::make_shared<csm::CutoffSelectionRule>("Taper");
  r->cutoff_rule_type(csm::entity_base::TAPER);
  r->angle(30.0);
  r->offset(0.25);
  r->offset_method(csm::CutoffSelectionRule::laminate_stack);
  r->offset_type(csm::CutoffSelectionRule::out_of_plane);
  m.rule = fx::add_entity(g, r);
  fx::link_rule(g, m.plate.modeling_plies[0], m.rule);
  // 50 segments spread along the bottom edge.
  std::vector<fx::Vd> nodes;
  for (std::size_t k = 0; k <= segment_count; ++k) {
    const std::size_t i = k * cells / segment_count;
    nodes.push_back(m.plate.nodes[i]);
    m.chain.push_back(g[m.plate.nodes[i]].get_raw<csm::Node>()->coordinates());
  }
  fx::link_edge_set(g, m.rule, fx::add_edge_set(g, nodes));
  return m;
}

/// Every centre against every segment, in segment order, as the fronts
/// would do it if each reached the whole ply; each candidate is merged as
/// it comes (the merge runs through a list in order, so that is the same).
void baseline(const std::vector<Vector3>& centres, const std::vector<Vector3>& chain, double t, double o,
              std::vector<double>& values, std::vector<double>& w) {
  const std::size_t n = centres.size();
  std::vector<unsigned char> reached(n, 0);
  for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
    const Vector3& a = chain[k];
    const Vector3& b = chain[k + 1];
    for (std::size_t i = 0; i < n; ++i) {
      double v = values[i];
      if (!rule::segment_taper_value(centres[i], b - a, a - b, a, b, true, true, t, o, 0.0, false, true, v)) continue;
      values[i] = v;
      reached[i] = 1;
      rule::detail::merge_taper_candidate(v, w[i]);
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!reached[i]) rule::detail::merge_taper_candidate(values[i], w[i]);
}

int run(const boost::program_options::variables_map& vm) {
  const auto cells = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 10, 1000));
  Model m = make_model(cells);
  const auto& g = m.plate.graph;
  const std::vector<std::uint64_t> elements(m.plate.elements.begin(), m.plate.elements.end());
  const std::size_t n = elements.size();
  const std::vector<double> thickness(n, 10.0);
  const std::vector<orvo::straight3D> straights(n);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Vector3> centres;
  centres.reserve(n);
  for (const auto el : elements) centres.push_back(csm::element::center_raw(g, el));
  const double t = rule::taper_tangent(30.0, 1e-12);

  std::vector<double> base_w, rule_w;
  const double base = bench::best_of(3, [&] {
    std::vector<double> values = thickness;
    base_w.assign(n, inf);
    baseline(centres, m.chain, t, 0.25, values, base_w);
  });
  const double taper = bench::best_of(3, [&] {
    rule_w.assign(n, inf);
    rule::calculate_cut_off_rule(g, m.rule, m.plate.modeling_plies[0], elements, thickness, straights,
                                 boost::unordered_map<std::size_t, bool>{},
                                 boost::unordered_map<std::size_t, Vector3>{}, false, rule_w);
  });
  // The segment fronts alone, for the share of the rule's time they take.
  const double fronts = bench::best_of(3, [&] {
    boost::unordered_map<std::uint64_t, double> values;
    for (std::size_t i = 0; i < n; ++i) values[elements[i]] = thickness[i];
    const auto& plate = m.plate;
    rule::FrontScratch scratch;
    for (std::size_t k = 0; k < segment_count; ++k) {
      const auto i0 = k * cells / segment_count, i1 = (k + 1) * cells / segment_count;
      rule::calculate_segment_element_distances(g, plate.nodes[i0], true, plate.nodes[i1], true, values, t, 0.25, 0.0,
                                                false, true, scratch);
    }
  });
  const bool same = base_w == rule_w;
  std::printf("taper cut-off rule over %zu shells, %zu segments (%u cores, load %s)\n", n, segment_count,
              std::thread::hardware_concurrency(), bench::load_average().c_str());
  std::printf("  baseline, every centre x every segment: %.4f s\n", base);
  std::printf("  calculate_taper_cutoff_rule:            %.4f s\n", taper);
  std::printf("  ratio rule / baseline:                  %.1f (target <= 20)\n", taper / base);
  std::printf("  of which the segment fronts:            %.4f s\n", fronts);
  std::printf("  cut-off vectors identical:              %s\n", same ? "yes" : "NO");
  bench::Checksum checksum;
  checksum.add(rule_w);
  std::printf("  checksum of the rule's cut-off vector:  %016llx\n", static_cast<unsigned long long>(checksum.value()));
  if (!same) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i < n; ++i) differing += base_w[i] != rule_w[i];
    std::printf("  differing entries: %zu\n", differing);
  }
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_taper_cutoff", "[cells]",
       "Runs the taper cut-off rule over a `cells` x `cells` ply of shells with a\n"
       "50-segment edge set, best of 3, against a baseline testing every element\n"
       "centre against every segment; prints the ratio with the core count and\n"
       "load average. Fails when the cut-off vectors differ."});
  program.options().add_options()("cells", boost::program_options::value<long long>()->default_value(200),
                                   "cells per side, 10 to 1,000");
  program.positional("cells");
  return program.run(argc, argv, run);
}
