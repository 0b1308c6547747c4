// The result getters against hand-written loops over the same records,
// each baseline measured in the same run:
// - "strain"/"e12" at "centroid" and "failure_criteria"/"irf" at
//   "integration_point" for the third ply through the post-processing query,
//   against loops that read the records through pre-extracted object
//   indices into a preallocated vector;
// - the all-ply "irf" columns over 8 plies, against the same walk writing
//   to vectors indexed by a dense ply number.
// The model: `LayeredShell4N` elements, all in selection set 0, 3 stations
// of 4 points per layer. Prints the times (best of 5), the ratios and the
// largest difference between getter and loop, and what finding the ply in
// each element's stack costs alone.

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/postproc_query_instances.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

using namespace tamrel::csm;
using orvo::linalg::Vector6;
template <typename T>
using Field = orvo::graph::Field<T, std::uint64_t>;

namespace {

// A layer's strains lie station by station in one vector of 12, so point p of station s is at 4 *
// s + p.
constexpr std::size_t stations = 3, points = 4;

// Owns what the getters and the loops read. obj runs parallel to elements, while records is
// addressed by the values in obj and not by position in elements.
struct Model {
  ModelGraph graph;
  std::vector<std::uint64_t> plies;
  std::vector<std::uint64_t> elements;
  /// Object indices of the elements, in vertex order.
  std::vector<std::uint32_t> obj;
  PostProcRecords records;
};

/// `n` shells (rounded up to whole rows) carrying `plies` plies, every
/// element in set 0; seeded strains only when `with_strains`, seeded layer
/// failure maxima always.
void build(Model& m, std::size_t n, std::size_t plies, bool with_strains) {
  // The row count is rounded up: 1000 shells give 250 x 4, 1001 give 250 x 5 and so 1250 elements,
  // and 100 give a single row of 100. n must be at least 1, or nx would be zero in the division;
  // the bounds on the command line see to that.
  const std::size_t nx = std::min<std::size_t>(n, 250), ny = (n + nx - 1) / nx;
  auto grid = kest::fixtures::shell_grid(nx, ny);
  // The vertex ids in elements are plain integers, so they stay valid when the graph is moved.
  m.graph = std::move(grid.mesh.graph);
  m.elements = std::move(grid.mesh.elements);
  ModelGraph& g = m.graph;
  for (std::size_t k = 0; k < plies; ++k) {
    auto ply = boost::make_shared<AnalysisPly>("P" + std::to_string(k + 1));
    ply->ap_ply_nr(k + 1);
    ply->thickness(0.125);
    m.plies.push_back(orvo::graph::add_vertex(g, ply, true));
  }
  // The edges are added in ply order, which makes ply k layer k of the records; the loops below
  // rely on this when they read layer 2 for the third ply. State 1 in set 0 is what the "sel0"
  // queries and the hand-written walk select.
  for (const auto el : m.elements) {
    for (std::size_t k = 0; k < plies; ++k)
      orvo::graph::add_edge(g, el, m.plies[k],
                            new ElemWisePlyProperty(0.0, 0.0, 90.0, 0.125, 1.0, true,
                                                    static_cast<std::uint32_t>(k)),
                            false, false);
    g[el].selection_state(0, 1);
  }
  kest::fixtures::number_objects(g);
  // Read after number_objects, which assigns the indices.
  for (const auto el : m.elements) m.obj.push_back(g[el].get_raw<Element>()->obj_index());

  std::mt19937_64 random(34);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // One record per shell, so the object indices must lie below the number of elements. This holds
  // while the shells are the only elements in the graph.
  m.records.assign(m.elements.size(), {});
  for (auto& r : m.records) {
    // Strains are optional because they dominate the memory: with 4 plies, 48 tensors of 48 bytes
    // make 2,304 bytes per element before vector overhead. The all-ply case does not read them and
    // leaves them empty.
    if (with_strains) r.strains.assign(plies, std::vector<Vector6>(stations * points));
    r.max_failure_criteria_in_layers.assign(plies, {});
    for (std::size_t k = 0; k < plies; ++k) {
      if (with_strains)
        for (auto& t : r.strains[k])
          for (int c = 0; c < 6; ++c) t[c] = 1e-3 * unit(random);
      // The failure maxima have four points per layer and not twelve, with values from 0 to 1.
      for (std::size_t p = 0; p < points; ++p)
        r.max_failure_criteria_in_layers[k].emplace_back(std::abs(unit(random)),
                                                         PostprocTypes::MAX_STRESS_S1);
    }
  }
}

// Different sizes throw, because comparing just the common part could hide missing or surplus
// values. Two empty vectors give 0.
double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) throw std::runtime_error("the getter and the loop give different sizes");
  double largest = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// Takes the times in seconds and prints milliseconds. The expected ratio is printed for the reader
// and not enforced.
void report(const char* what, double getter, double loop, double difference, double expected) {
  std::printf("%s\n  getter %.3f ms, loop %.3f ms, ratio %.2f (expected <= %.0f), largest difference %.3g\n",
              what, getter * 1e3, loop * 1e3, getter / loop, expected, difference);
}

void layer_queries(std::size_t n) {
  Model m;
  build(m, n, 4, true);
  // These stay empty; the two quantities queried below have their data in m.records.
  NodalSolution nodal;
  ElementTemperatures temperatures;
  ProgressiveDamage pdmg;
  kest::vexa::instances::ModelPostprocQuery query(&m.graph, &nodal, &m.records, &temperatures, &pdmg);
  const std::size_t elements = m.obj.size();
  std::printf("%zu LayeredShell4N elements, 4 plies, %zu stations of %zu points, all in sel0\n", elements,
              stations, points);

  // The third ply's middle station at the centroid: the mean of its points.
  Field<double> e12("strain", "centroid", "sel0", "e12", "mid");
  // Restricts the result to the third ply, which is layer index 2 in the loop below.
  e12.entity(m.plies[2]);
  std::vector<double> loop(elements);
  // The same field is filled five times, and the values of the last run are compared. Had the runs
  // piled up, the size check in largest_difference would throw.
  const double getter_time = bench::best_of(5, [&] { query.query(e12); });
  const double loop_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < elements; ++i) {
      // Skips the four points of the bottom station, so station covers entries 4 to 7 of 12.
      // Component 3 is the one compared with "e12".
      const Vector6* station = m.records[m.obj[i]].strains[2].data() + points;
      loop[i] = 0.25 * (station[0][3] + station[1][3] + station[2][3] + station[3][3]);
    }
  });
  report("\"strain\"/\"e12\"@\"centroid\", third ply, \"mid\"", getter_time, loop_time,
         largest_difference(e12.values, loop), 4);

  // What the getters pay per element before reading a record: finding the
  // ply in the element's stack.
  std::vector<std::uint64_t> stack;
  // Reset in every run, so the printed number is that of one pass. Printing it also keeps the
  // compiler from dropping the search as unused work.
  std::size_t found = 0;
  const double lookup_time = bench::best_of(5, [&] {
    found = 0;
    for (const auto el : m.elements) {
      // Clearing keeps the capacity, so after the first elements the look-up is timed without
      // allocations.
      stack.clear();
      layered_element::analysis_ply_vertices(m.graph, el, stack);
      found += std::find(stack.begin(), stack.end(), m.plies[2]) != stack.end();
    }
  });
  std::printf("  of which the ply's place in each element's stack: %.3f ms (%zu found)\n", lookup_time * 1e3,
              found);

  Field<double> irf("failure_criteria", "integration_point", "sel0", "irf", "bot");
  irf.entity(m.plies[2]);
  // The result now has four values per element, so the vector is resized here, outside the timing.
  // Point p of element i goes to 4 * i + p: point 1 of element 2 is value 9.
  loop.assign(points * elements, 0.0);
  const double irf_time = bench::best_of(5, [&] { query.query(irf); });
  const double irf_loop_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < elements; ++i) {
      const auto& layer = m.records[m.obj[i]].max_failure_criteria_in_layers[2];
      for (std::size_t p = 0; p < points; ++p) loop[points * i + p] = layer[p].first;
    }
  });
  report("\"failure_criteria\"/\"irf\"@\"integration_point\", third ply", irf_time, irf_loop_time,
         largest_difference(irf.values, loop), 4);
}

void all_ply(std::size_t n) {
  Model m;
  // Eight plies without strains, as only the layer maxima are reduced here.
  build(m, n, 8, false);
  using Irf = detail::GetAllPlyResults<ModelGraph, PostProcRecords, double, detail::MaxFirstElementFilter,
                                       detail::LayeredPostProcEntityMaxFailureCriteriaInLayers,
                                       detail::GetFirstOfPair<double>>;
  Irf::Map columns;
  const double getter_time = bench::best_of(5, [&] {
    // Cleared within the timing, so that each run builds its columns anew, as the loop below also
    // does with its vectors.
    columns.clear();
    Irf(&m.graph, m.records, "sel0", "bot", 0, columns)();
  });

  const ModelGraph& g = m.graph;
  // Maps a ply's vertex id to its column by direct index, with -1 for vertices that are not plies.
  // This replaces the keyed look-up in the getter's map at the cost of one entry per vertex.
  std::vector<long> dense(num_vertices(g), -1);
  for (std::size_t k = 0; k < m.plies.size(); ++k) dense[m.plies[k]] = static_cast<long>(k);
  std::vector<std::vector<double>> loop;
  std::vector<std::uint64_t> plies;
  const double loop_time = bench::best_of(5, [&] {
    // A first pass counts the selected elements, so that the columns can be allocated at their
    // final length. An element that lacks a ply would keep 0.0 in that ply's column.
    std::size_t count = 0;
    for (std::uint64_t v = 0; v < num_vertices(g); ++v)
      if (g[v].is<Element>() && g[v].selection_state(0) == 1) ++count;
    loop.assign(m.plies.size(), std::vector<double>(count, 0.0));
    std::size_t position = 0;
    for (std::uint64_t v = 0; v < num_vertices(g); ++v) {
      // Must be the same test as in the counting pass, or position could run past the end of the
      // columns.
      if (!g[v].is<Element>() || g[v].selection_state(0) != 1) continue;
      const auto& layers = m.records[g[v].get_raw<Element>()->obj_index()].max_failure_criteria_in_layers;
      plies.clear();
      layered_element::analysis_ply_vertices(g, v, plies);
      // Stops at the shorter of stack and record, so a record with fewer layers than the element
      // has plies is not read past its end.
      for (std::size_t t = 0; t < plies.size() && t < layers.size(); ++t) {
        // Starts from the first point, so a layer needs at least one; build gives four. The values
        // 0.2, 0.9, 0.4, 0.1 give 0.9.
        double largest = layers[t][0].first;
        for (std::size_t p = 1; p < layers[t].size(); ++p) largest = std::max(largest, layers[t][p].first);
        loop[static_cast<std::size_t>(dense[plies[t]])][position] = largest;
      }
      // Advances for selected elements only, which keeps the rows dense and in vertex order.
      ++position;
    }
  });
  double difference = 0.0;
  // Compares column by column through the ply's vertex id; at() throws if the getter left out a
  // ply.
  for (std::size_t k = 0; k < m.plies.size(); ++k)
    difference = std::max(difference, largest_difference(columns.at(m.plies[k]), loop[k]));
  std::printf("%zu elements, 8 plies:\n", m.obj.size());
  report("GetAllPlyResults \"irf\" against vectors by dense ply number", getter_time, loop_time, difference, 2);
}

// Each case builds its own model and frees it on return, so the two are not in memory together.
int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "elements", 1, 1'000'000));
  layer_queries(n);
  all_ply(n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_postproc_query", "[elements]",
       "Times the post-processing query for a strain component at the centroid and\n"
       "for the inverse reserve factor at the integration points of one ply, and the\n"
       "all-ply inverse reserve factor columns over 8 plies, on `elements` layered\n"
       "shells, each against a hand-written loop over the same records. Prints the\n"
       "times (best of 5), the ratios and the largest differences. The default model\n"
       "holds about 0.5 GB of records."});
  program.options().add_options()(
      "elements", boost::program_options::value<long long>()->default_value(100'000),
      "number of layered shells, 1 to 1,000,000");
  program.positional("elements");
  return program.run(argc, argv, run);
}
