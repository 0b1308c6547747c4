// The selection rules filter over a plate of shells with a parallel, a
// cylindrical, a spherical, a tube (100 segments) and a variable offset
// record, from all bits set, against a baseline of the same five tests on
// centres precomputed into a flat array, measured in the same run. Also the
// tube procedure against brute force over all candidates per segment, and
// the filter on all threads (at most 8) against one.
//
// Run: build/bin/bench_selection_rules_filter [elements]   (default 100000)

#include <omp.h>

#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/load_average.hpp"
#include "orvo/command_line.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "vexa/cpp/kest/vexa/selection_rules_instances.hpp"

namespace csm = tamrel::csm;
namespace filter = csm::element_selection_rule_filter;
namespace fx = kest::fixtures;
using orvo::linalg::Vector3;

namespace {


// Test plate, rules and derived data shared by all the timings. The rule objects are kept here as
// typed pointers besides being entities of the graph: the filter reaches them through `records`,
// while baseline() reads their radii, points and planes directly, so both sides work from one set
// of parameters.
struct Model {
  fx::Grid grid;
  std::size_t nx = 0, ny = 0;
  boost::shared_ptr<csm::ParallelSelectionRule> parallel = boost::make_shared<csm::ParallelSelectionRule>();
  boost::shared_ptr<csm::CylindricalSelectionRule> cylinder = boost::make_shared<csm::CylindricalSelectionRule>();
  boost::shared_ptr<csm::SphericalSelectionRule> sphere = boost::make_shared<csm::SphericalSelectionRule>();
  boost::shared_ptr<csm::TubeSelectionRule> tube = boost::make_shared<csm::TubeSelectionRule>();
  boost::shared_ptr<csm::VariableOffsetSelectionRule> offset = boost::make_shared<csm::VariableOffsetSelectionRule>();
  filter::SelectionRuleRecords records;
  std::vector<Vector3> chain;  // the tube's node positions
};

// Builds a plate of unit cells with sides of about 1.6 to 1, links the five rules into its graph
// and lists them as records. For 100000 elements, ny = sqrt(62500) = 250 and nx = 400.
Model make_model(std::size_t elements) {
  const std::size_t ny = std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(elements / 1.6)));
  // At least 100 cells along x, since the tube needs 101 nodes in a row and i0 = nx / 2 - 50 is
  // unsigned. Small requests therefore give more shells than asked: 1000 yields ny = 25 and nx =
  // 100, that is 2500 shells.
  const std::size_t nx = std::max<std::size_t>(100, elements / ny);
  Model m;
  m.grid = fx::shell_grid(nx, ny);
  m.nx = nx;
  m.ny = ny;
  auto& g = m.grid.mesh.graph;
  const double cx = 0.5 * nx, cy = 0.5 * ny;

  m.parallel->filter_point({cx, 0, 0});
  m.parallel->neg_distance(-0.45 * nx);
  m.parallel->pos_distance(0.45 * nx);
  m.parallel->update();
  m.cylinder->filter_point({cx, cy, 0});
  // The radius exceeds half the plate's diagonal (400 against about 236 on a 400 x 250 plate), so
  // this rule drops no shell whichever way its axis points, and the later tests still see a full
  // load.
  m.cylinder->radius(static_cast<double>(nx));
  m.sphere->filter_point({cx, cy, 0});
  m.sphere->radius(0.1 * ny);
  // With inclusion off, the shells inside the sphere are the ones that lose their bit; baseline()
  // mirrors this with a negated test.
  m.sphere->include_rule_type(false);

  // The tube: 100 unit segments along the middle row of nodes.
  std::vector<fx::Vd> tube_nodes;
  // Centres the tube on the plate: nx = 400 gives nodes 150 to 250 of the middle row. `chain` must
  // list the same nodes in the same order as the edge set, because baseline() and
  // tube_brute_force() rebuild the segments from it.
  const std::size_t j = ny / 2, i0 = nx / 2 - 50;
  for (std::size_t i = i0; i <= i0 + 100; ++i) {
    tube_nodes.push_back(m.grid.node(i, j));
    m.chain.emplace_back(static_cast<double>(i), static_cast<double>(j), 0.0);
  }
  // Shell centres lie 0.5, 1.5, 2.5, ... cells off the node row. Along the tube, the row at 0.5 is
  // spared by the inner radius, those at 1.5 and 2.5 are dropped, and 3.5 is out of reach.
  m.tube->outer_radius(3.0);
  m.tube->inner_radius(1.0);
  m.tube->include_rule_type(false);

  // The variable offset rule along the bottom edge, every fourth node.
  std::vector<fx::Vd> edge_nodes;
  for (std::size_t i = 0; i <= nx; i += 4) edge_nodes.push_back(m.grid.node(i, 0));
  m.offset->distance_along_edge(true);
  const fx::Vd vo = fx::add_entity(g, m.offset);
  fx::link_edge_set(g, vo, fx::add_edge_set(g, edge_nodes));
  // The offset is tabulated against the distance along the edge, from 0.8 ny at its start to 0.6
  // ny at x = nx: 200 and 150 for ny = 250.
  fx::link_column(g, vo, fx::add_line_table(g, {0.0, static_cast<double>(nx)}, {{"R", {0.8 * ny, 0.6 * ny}}}), "R",
                  csm::LookUpTableColumnProperty::OFFSET);
  // Needs the edge set and the offset column linked to `vo` first. baseline() later reads the
  // planes, mid points and offsets from `m.offset`.
  filter::prepare_variable_offset_selection_rule(g, vo, 0.0);

  const fx::Vd tv = fx::add_entity(g, m.tube);
  fx::link_edge_set(g, tv, fx::add_edge_set(g, tube_nodes));
  // The order matters twice: baseline() applies its tests in this sequence, and the tube is picked
  // out as records[3] by tube_brute_force() and by the tube timing in run().
  m.records = {{fx::add_entity(g, m.parallel), false, {{0, 0}}, 1.0},
               {fx::add_entity(g, m.cylinder), false, {{0, 0}}, 1.0},
               {fx::add_entity(g, m.sphere), false, {{0, 0}}, 1.0},
               {tv, false, {{0, 0}}, 1.0},
               {vo, false, {{0, 0}}, 1.0}};
  return m;
}

/// Capsule membership of x for segment s-e (caps where asked): (outer, inner).
std::pair<bool, bool> capsule(const Vector3& x, const Vector3& s, const Vector3& e, bool cap_s, bool cap_e, double ro,
                              double ri) {
  const Vector3 se = e - s;
  // Distance of x from the infinite line through s and e. A cap point within ro of an end is also
  // within ro of this line, so the early return below loses no cap. A segment of zero length gives
  // NaN, which the negated comparison turns into a miss.
  const double d = (se / se.norm()).cross(x - s).norm();
  if (!(d < ro)) return {false, false};
  // Both factors are positive between the two end planes, one is negative beyond an end. For s = 0
  // and e = 1 on a line, x = 0.5 gives 0.25 and x = -0.2 gives -0.24, which goes on to the caps. A
  // point on an end plane counts as between.
  if ((x - s).dot(se) * (x - e).dot(-se) >= 0.0) return {true, d < ri};
  std::pair<bool, bool> r{false, false};
  // Beyond s, membership is decided by a ball around s, and the inner flag by the same distance
  // against ri.
  if (cap_s && (x - s).dot(-se) > 0.0 && (x - s).norm() < ro) r = {true, (x - s).norm() < ri};
  if (cap_e && (x - e).dot(se) > 0.0 && (x - e).norm() < ro) r = {true, (x - e).norm() < ri};
  return r;
}

/// The five tests in record order on precomputed centres, one thread.
void baseline(const Model& m, const std::vector<Vector3>& centres, std::vector<unsigned char>& bits) {
  // Each test skips shells whose bit is already cleared, so the cost of a later test depends on
  // what the earlier ones left.
  const std::size_t n = centres.size();
  const Vector3 axis = m.cylinder->filter_direction().normalized();
  for (std::size_t i = 0; i < n; ++i) {
    if (!bits[i]) continue;
    const double d = m.parallel->plane().signed_distance(centres[i]);
    bits[i] = m.parallel->neg_distance() < d && d < m.parallel->pos_distance();
  }
  for (std::size_t i = 0; i < n; ++i)
    if (bits[i]) bits[i] = axis.cross(centres[i] - m.cylinder->filter_point()).norm() < m.cylinder->radius();
  for (std::size_t i = 0; i < n; ++i)
    if (bits[i]) bits[i] = !((centres[i] - m.sphere->filter_point()).norm() < m.sphere->radius());
  // The tube: capsules at every joint, the free ends of the open chain cut
  // flat (also where a neighbouring capsule reaches past them), less the
  // inner tube; a bounding box first.
  const double ro = m.tube->outer_radius(), ri = m.tube->inner_radius();
  // Bounds of the chain, grown by the outer radius on each side; a point outside cannot be in any
  // capsule and keeps its bit. On the 400 x 250 plate this is x 147 to 253 and y 122 to 128.
  Vector3 lo = m.chain.front(), hi = m.chain.front();
  for (const auto& p : m.chain) {
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  lo.array() -= ro;
  hi.array() += ro;
  // Index of the last segment, not of the last node: 101 nodes give segments 0 to 99.
  const std::size_t last = m.chain.size() - 2;
  for (std::size_t i = 0; i < n; ++i) {
    if (!bits[i]) continue;
    const Vector3& x = centres[i];
    if ((x.array() < lo.array()).any() || (x.array() > hi.array()).any()) continue;
    bool outer = false, inner = false;
    // An inner hit on any segment spares the shell whatever the outer hits are, so the search can
    // stop there.
    for (std::size_t k = 0; k <= last && !inner; ++k) {
      const auto [o, in] = capsule(x, m.chain[k], m.chain[k + 1], true, true, ro, ri);
      outer = outer || o;
      inner = inner || in;
    }
    if (!outer || inner) continue;
    // True when x is in the first capsule solely through its start cap. With the chain starting at
    // x = 150, a centre at 149.5 and 1.5 off the axis is 1.58 from the first node: the capped call
    // hits, the uncapped one misses, and the shell keeps its bit.
    if (capsule(x, m.chain[0], m.chain[1], true, true, ro, ri).first &&
        !capsule(x, m.chain[0], m.chain[1], false, true, ro, ri).first)
      continue;
    // Mirror case at the free end of the last segment.
    if (capsule(x, m.chain[last], m.chain[last + 1], true, true, ro, ri).first &&
        !capsule(x, m.chain[last], m.chain[last + 1], true, false, ro, ri).first)
      continue;
    bits[i] = 0;
  }
  const auto& planes = m.offset->planes();
  const auto& mids = m.offset->mid_points();
  const auto& offsets = m.offset->offsets();
  // Segment k lies between planes k and k + 1, so there must be one plane more than mid points.
  // Signed distances of opposite sign, or a zero, put the centre between them; it must then be no
  // farther from the mid point than that segment's offset. One matching segment is enough to keep
  // the shell.
  for (std::size_t i = 0; i < n; ++i) {
    if (!bits[i]) continue;
    bool inside = false;
    for (std::size_t k = 0; k < mids.size() && !inside; ++k)
      inside = !(planes[k].signed_distance(centres[i]) * planes[k + 1].signed_distance(centres[i]) > 0.0) &&
               offsets[k] >= (centres[i] - mids[k]).norm();
    bits[i] = inside;
  }
}

/// The tube procedure by brute force: every segment tests every selected
/// candidate instead of those in a box around it.
std::vector<bool> tube_brute_force(const Model& m, const std::vector<std::uint64_t>& candidates,
                                   const std::vector<bool>& selected) {
  const auto& g = m.grid.mesh.graph;
  const fx::Vd rule = m.records[3].rule;
  std::vector<std::uint64_t> listed;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (selected[i]) listed.push_back(candidates[i]);
  // Union over all segments of the outer hits (a) and of the inner hits (b).
  boost::unordered_set<std::uint64_t> a, b;
  std::vector<std::uint64_t> outer, inner, first_outer, last_outer;
  const std::size_t segments = m.chain.size() - 1;
  // Every segment is evaluated with both caps, which closes the gaps at the joints. The hits of
  // the two end segments are also kept apart for the flat cuts afterwards.
  for (std::size_t k = 0; k < segments; ++k) {
    outer.clear();
    inner.clear();
    filter::evaluate_tube_rule(g, rule, m.chain[k], true, m.chain[k + 1], true, false, 0, 0, 1.0, listed, outer,
                               inner);
    if (k == 0) first_outer = outer;
    if (k + 1 == segments) last_outer = outer;
    a.insert(outer.begin(), outer.end());
    b.insert(inner.begin(), inner.end());
  }
  // Evaluates an end segment again with its free cap off and erases from `a` whatever it had
  // recorded through that cap alone, even if a neighbouring segment found the element too.
  auto cut_flat = [&](std::size_t k, bool cap_start, bool cap_end, const std::vector<std::uint64_t>& recorded) {
    std::vector<std::uint64_t> flat, unused;
    filter::evaluate_tube_rule(g, rule, m.chain[k], cap_start, m.chain[k + 1], cap_end, false, 0, 0, 1.0, listed, flat,
                               unused);
    const boost::unordered_set<std::uint64_t> keep(flat.begin(), flat.end());
    for (const auto el : recorded)
      if (!keep.count(el)) a.erase(el);
  };
  // Has to follow the whole loop: a segment evaluated later could put an erased element back into
  // `a`.
  cut_flat(0, false, true, first_outer);
  cut_flat(segments - 1, true, false, last_outer);
  std::vector<bool> bits = selected;
  // Drops what is in the outer union but not in the inner one; bits that were clear on entry stay
  // clear.
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (bits[i] && a.count(candidates[i]) && !b.count(candidates[i])) bits[i] = false;
  return bits;
}

int run(const boost::program_options::variables_map& vm) {
  const auto elements = static_cast<std::size_t>(orvo::cli::bounded(vm, "elements", 1000, 2000000));
  Model m = make_model(elements);
  const auto& g = m.grid.mesh.graph;
  const std::vector<std::uint64_t> candidates(m.grid.mesh.elements.begin(), m.grid.mesh.elements.end());
  const std::size_t n = candidates.size();
  std::vector<Vector3> centres;
  centres.reserve(n);
  // Computed ahead of the timing, so the baseline does not pay for deriving centres from the
  // graph.
  for (const auto el : candidates) centres.push_back(csm::element::center(g, el));

  std::vector<unsigned char> base_bits;
  const double base = bench::best_of(5, [&] {
    // The tests can only clear bits, so each repetition starts again from all set; otherwise the
    // runs after the first would have less to do. The filter's timings reset theirs the same way.
    base_bits.assign(n, 1);
    baseline(m, centres, base_bits);
  });
  // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of 1.
  const int threads = std::min<int>(8, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  std::vector<bool> one_bits, all_bits;
  omp_set_num_threads(1);
  const double one = bench::best_of(5, [&] {
    one_bits.assign(n, true);
    filter::selection_rules_filter(g, m.records, candidates, csm::null_vertex, one_bits);
  });
  omp_set_num_threads(threads);
  const double all = bench::best_of(5, [&] {
    all_bits.assign(n, true);
    filter::selection_rules_filter(g, m.records, candidates, csm::null_vertex, all_bits);
  });

  // The tube alone, from all bits set, against brute force.
  omp_set_num_threads(1);
  std::vector<bool> tube_bits, brute_bits;
  const std::vector<bool> all_set(n, true);
  const double tube = bench::best_of(5, [&] {
    tube_bits.assign(n, true);
    // The tube's record alone, from all bits set, so that no earlier rule thins out the candidates
    // and both procedures see the same input.
    filter::selection_rules_filter(g, {m.records[3]}, candidates, csm::null_vertex, tube_bits);
  });
  const double brute = bench::best_of(5, [&] { brute_bits = tube_brute_force(m, candidates, all_set); });
  omp_set_num_threads(threads);

  std::size_t kept = 0;
  // The size check comes before the loop that indexes base_bits by element. Speed has no say in
  // the result: a missed target ratio is printed but does not fail the run.
  bool same = one_bits == all_bits && one_bits.size() == base_bits.size() && tube_bits == brute_bits;
  for (std::size_t i = 0; i < n; ++i) {
    same = same && one_bits[i] == (base_bits[i] != 0);
    kept += one_bits[i] ? 1 : 0;
  }
  std::printf("selection rules filter over %zu shells, 5 records, %zu kept (%u cores, load %s)\n", n, kept,
              std::thread::hardware_concurrency(), bench::load_average().c_str());
  std::printf("  baseline, flat centres:       %.4f s\n", base);
  std::printf("  filter, 1 thread:             %.4f s\n", one);
  // Uses the one-thread time, as the baseline runs on one thread too.
  std::printf("  ratio filter / baseline:      %.2f (target <= 2.5)\n", one / base);
  std::printf("  filter, %d threads:            %.4f s\n", threads, all);
  std::printf("  speed-up 1 / %d threads:       %.2f\n", threads, one / all);
  std::printf("tube rule of %zu segments, 1 thread\n", m.chain.size() - 1);
  std::printf("  box index:                    %.4f s\n", tube);
  std::printf("  brute force:                  %.4f s\n", brute);
  std::printf("  ratio brute / index:          %.2f\n", brute / tube);
  std::printf("  bits equal:                   %s\n", same ? "yes" : "NO");
  if (!same) {
    std::size_t base_diff = 0, tube_diff = 0;
    for (std::size_t i = 0; i < n; ++i) {
      base_diff += one_bits[i] != (base_bits[i] != 0);
      tube_diff += tube_bits[i] != brute_bits[i];
    }
    std::printf("  differing: threads %s, baseline %zu, tube %zu\n", one_bits == all_bits ? "no" : "yes", base_diff,
                tube_diff);
  }
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_selection_rules_filter", "[elements]",
       "Runs the selection rules filter (parallel, cylindrical, spherical, tube\n"
       "and variable offset records) over a plate of about `elements` shells from\n"
       "all bits set, best of 5, against the same five tests on precomputed\n"
       "centres; the tube procedure against brute force; the filter on all\n"
       "threads (at most 8) against one, with the core count and load average.\n"
       "Fails when any two results differ."});
  // The limits in this help text are enforced by the bounded() call in run(); change both
  // together.
  program.options().add_options()("elements", boost::program_options::value<long long>()->default_value(100000),
                                   "number of shells, 1,000 to 2,000,000");
  program.positional("elements");
  return program.run(argc, argv, run);
}
