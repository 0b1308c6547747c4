// The model's mesh query against hand-written loops over flat arrays taken
// from the same model before any timing, each baseline measured in the
// same run:
// - "coordinates"@"centroid" against the mean of four corners read from a
//   coordinate array through four node numbers per element;
// - "indices"@"vtk_element_data" against writing 4 and those node numbers;
// - "thickness" and "fiber_directions" of one analysis ply against loops
//   over its ply-edge data (thickness and factor; angle and the element's
//   in-plane frame).
// The model: a side x side plate of `LayeredShell4N` elements carrying 4
// analysis plies. Prints the times (best of 5), the ratios and the largest
// difference between query and loop, what the bare walk over the graph and
// the element frames cost alone, and a bit-exact checksum of the query
// arrays.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/checksum.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_query_instances.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

using namespace tamrel::csm;
using orvo::linalg::Vector3;
template <typename T>
using Field = orvo::graph::Field<T, std::uint64_t>;

namespace {

template <typename T>
double largest_difference(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) throw std::runtime_error("the query and the loop give different sizes");
  double largest = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if constexpr (std::is_same_v<T, Vector3>)
      largest = std::max(largest, (a[i] - b[i]).norm());
    else
      largest = std::max(largest, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
  }
  return largest;
}

void report(const char* what, double query, double loop, double difference) {
  std::printf("%s\n  query %.3f ms, loop %.3f ms, ratio %.2f (expected <= 4), largest difference %.3g\n", what,
              query * 1e3, loop * 1e3, query / loop, difference);
}

/// What the loops read, taken from the model before timing.
struct FlatModel {
  std::vector<Vector3> coordinates;       ///< by node number
  std::vector<int> corners;               ///< 4 node numbers per element
  std::vector<double> thickness, factor;  ///< the analysis ply's edge per element
  std::vector<double> angle;
  std::vector<std::pair<Vector3, Vector3>> frames;  ///< in-plane frame per element
};

FlatModel flatten(const ModelGraph& g, const kest::fixtures::Plate& plate, std::uint64_t ply) {
  FlatModel flat;
  const auto numbers = orvo::graph::detail::number_nodes(g);
  for (std::size_t vd = 0; vd < numbers.size(); ++vd)
    if (numbers[vd] >= 0) flat.coordinates.push_back(g[vd].get_raw<Node>()->coordinates());
  for (const auto el : plate.elements) {
    for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
      if (g[*it].type() == entity_base::NODE) flat.corners.push_back(numbers[*it]);
    for (auto [it, end] = out_edges(el, g); it != end; ++it) {
      if (target(*it, g) != ply) continue;
      const auto* p = g[*it].get_raw<ElemWisePlyProperty>();
      flat.thickness.push_back(p->thickness());
      flat.factor.push_back(p->thickness_factor());
      flat.angle.push_back(p->angle());
    }
    flat.frames.push_back(element::in_plane_frame(g, el));
  }
  if (flat.corners.size() != 4 * plate.elements.size() || flat.angle.size() != plate.elements.size())
    throw std::runtime_error("the plate is not one ply edge and four nodes per element");
  return flat;
}

int run(const boost::program_options::variables_map& vm) {
  const auto side = static_cast<std::size_t>(orvo::cli::bounded(vm, "side", 1, 1000));
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = side;
  options.plies = {kest::fixtures::PlyLayout{0.0}, kest::fixtures::PlyLayout{45.0},
                   kest::fixtures::PlyLayout{-45.0}, kest::fixtures::PlyLayout{90.0}};
  options.derived_plies = true;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  ModelGraph& g = plate.graph;
  const std::uint64_t ply = plate.analysis_plies[1];
  const FlatModel flat = flatten(g, plate, ply);
  const std::size_t elements = plate.elements.size();
  std::printf("%zu LayeredShell4N elements, 4 analysis plies, whole model\n", elements);
  mesh_query<ModelGraph> query(&g);

  // The floor of every getter: the walk over the graph alone.
  Field<int> labels("labels", "centroid", "all", "", "");
  const double walk_time = bench::best_of(5, [&] { query.query(labels); });
  std::printf("the walk alone (\"labels\"@\"centroid\"): %.3f ms\n", walk_time * 1e3);

  Field<double> centres("coordinates", "centroid", "all", "", "");
  std::vector<double> centre_loop(3 * elements);
  const double centres_time = bench::best_of(5, [&] { query.query(centres); });
  const double centres_loop_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < elements; ++i) {
      const int* c = flat.corners.data() + 4 * i;
      const Vector3 m = 0.25 * (flat.coordinates[c[0]] + flat.coordinates[c[1]] + flat.coordinates[c[2]] +
                                flat.coordinates[c[3]]);
      for (int k = 0; k < 3; ++k) centre_loop[3 * i + k] = m[k];
    }
  });
  report("\"coordinates\"@\"centroid\"", centres_time, centres_loop_time,
         largest_difference(centres.values, centre_loop));

  Field<int> cells("indices", "vtk_element_data", "all", "", "");
  std::vector<int> cell_loop(5 * elements);
  const double cells_time = bench::best_of(5, [&] { query.query(cells); });
  const double cells_loop_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < elements; ++i) {
      cell_loop[5 * i] = 4;
      std::copy_n(flat.corners.data() + 4 * i, 4, cell_loop.data() + 5 * i + 1);
    }
  });
  report("\"indices\"@\"vtk_element_data\"", cells_time, cells_loop_time, largest_difference(cells.values, cell_loop));

  Field<double> thickness("thickness", "centroid", "all", "", "");
  thickness.entity(ply);
  std::vector<double> thickness_loop(elements);
  const double thickness_time = bench::best_of(5, [&] { query.query(thickness); });
  const double thickness_loop_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < elements; ++i) thickness_loop[i] = flat.thickness[i] * flat.factor[i];
  });
  report("\"thickness\", second analysis ply", thickness_time, thickness_loop_time,
         largest_difference(thickness.values, thickness_loop));

  Field<Vector3> fibres("fiber_directions", "centroid", "all", "", "");
  fibres.entity(ply);
  std::vector<Vector3> fibre_loop(elements);
  const double fibres_time = bench::best_of(5, [&] { query.query(fibres); });
  const double fibres_loop_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < elements; ++i) fibre_loop[i] = element::frame_direction(flat.frames[i], flat.angle[i]);
  });
  report("\"fiber_directions\", second analysis ply", fibres_time, fibres_loop_time,
         largest_difference(fibres.values, fibre_loop));
  element::FrameBuffers buffers;
  double sink = 0.0;
  const double frames_time = bench::best_of(5, [&] {
    for (const auto el : plate.elements) sink += element::in_plane_frame(g, el, buffers).first[0];
  });
  std::printf("  of which the element frames from the node entities: %.3f ms (%g)\n", frames_time * 1e3, sink);
  bench::Checksum checksum;
  checksum.add(labels.values);
  checksum.add(centres.values);
  checksum.add(cells.values);
  checksum.add(thickness.values);
  checksum.add(fibres.values);
  std::printf("checksum of the query arrays %016llx\n", static_cast<unsigned long long>(checksum.value()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_mesh_query", "[side]",
       "Times the model's mesh query for element centres, VTK cells, and one analysis\n"
       "ply's thickness and fibre directions on a side x side plate of layered shells\n"
       "with 4 analysis plies, each against a hand-written loop over flat arrays\n"
       "taken from the model beforehand. Prints the times (best of 5), the ratios and\n"
       "the largest differences, and a checksum of the query arrays."});
  program.options().add_options()("side", boost::program_options::value<long long>()->default_value(500),
                                  "elements along each side of the plate, 1 to 1000");
  program.positional("side");
  return program.run(argc, argv, run);
}
