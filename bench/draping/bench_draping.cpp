// Times the draping solver's pin-jointed net on a side x side spherical cap
// seeded at its pole, mesh size = element size, coefficients (1, 0, 0):
// drape_net per cell against a same-run baseline doing one circle-surface
// intersection per cell of the same net (the two circles of radius h in the
// plane of the facet holding the cell's shared corner, then the facet
// holding the result found by a walk), their ratio, and the whole text call.

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/load_average.hpp"
#include "net.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/draping/drape.hpp"
#include "tamrel/io/draping_input.hpp"

namespace {

using orvo::linalg::Vector3;
namespace dd = tamrel::draping::detail;

int run(const boost::program_options::variables_map& vm) {
  const auto side = static_cast<int>(orvo::cli::bounded(vm, "side", 2, 600));
  // A cap of radius 2 over the square [-1, 1]^2, each grid point projected
  // towards the centre.
  const double radius = 2.0, step = 2.0 / side;
  tamrel::io::DrapingNodeMap nodes;
  tamrel::io::DrapingElementMap elements;
  auto label = [&](int a, int b) { return static_cast<unsigned>(b * (side + 1) + a + 1); };
  for (int b = 0; b <= side; ++b)
    for (int a = 0; a <= side; ++a)
      nodes[label(a, b)] = radius * Vector3(-1.0 + a * step, -1.0 + b * step, radius).normalized();
  for (int b = 0; b < side; ++b)
    for (int a = 0; a < side; ++a)
      elements[static_cast<unsigned>(b * side + a + 1)] = {label(a, b), label(a + 1, b), label(a + 1, b + 1),
                                                           label(a, b + 1)};
  const std::string input = tamrel::io::get_draping_input_data(
      "Dome", "D.1", "Fabric", "F.1", {1.0, 0.0, 0.0}, Vector3(0.0, 0.0, radius), Vector3::UnitX(), Vector3::UnitZ(),
      Vector3::UnitX(), step, nodes, elements, "");
  const auto data = tamrel::io::read_draping_input_data(input);

  // Five runs each: on a shared machine the fastest of three still wanders.
  dd::NetResult result;
  const double net_time = bench::best_of(5, [&] { result = dd::drape_net(data); });
  const std::size_t cells = result.cells.size();
  if (!cells) {
    std::printf("no cells\n");
    return 1;
  }

  // The baseline: per cell, the classic intersection in the plane of the
  // shared corner's facet and a walk to the facet holding it.
  dd::Surface surface(data);
  surface.orient(result.nodes.front().facet, Vector3::UnitZ());
  surface.add_skirt(2.0 * step);
  std::map<std::pair<int, int>, const dd::NetNode*> at;
  for (const auto& n : result.nodes) at[{n.i, n.j}] = &n;
  std::vector<std::array<const dd::NetNode*, 3>> corners;
  for (const auto& [i, j] : result.cells) corners.push_back({at[{i, j}], at[{i + 1, j}], at[{i, j + 1}]});
  double checksum = 0.0;
  const double h = step;
  const double base_time = bench::best_of(5, [&] {
    checksum = 0.0;
    surface.n_walks = surface.n_walk_steps = 0;
    for (const auto& [c, a, b] : corners) {
      const Vector3 n = surface.facets[c->facet].normal;
      const Vector3 pa = a->position - c->position, pb = b->position - c->position;
      const Vector3 P = pa - pa.dot(n) * n, Q = pb - pb.dot(n) * n;
      const Vector3 X = dd::circles_meet(P, Q, n, h, 0.5 * (P + Q)).value_or(0.5 * (P + Q));
      const auto end = surface.walk(c->facet, c->position, X.normalized(), X.norm());
      checksum += end.point.x();
    }
  });
  std::string text = input;
  const double text_time = bench::best_of(3, [&] { tamrel::draping::drape(text); });

  std::printf("cap %d x %d, h = %.4g: %zu cells (%zu locked), %zu nodes\n", side, side, h, cells,
              result.locked_cells, result.nodes.size());
  std::printf("drape_net %.3f us per cell, baseline %.3f us per cell, ratio %.2f (target <= 3)\n",
              1e6 * net_time / cells, 1e6 * base_time / cells, net_time / base_time);
  auto per = [](std::size_t a, std::size_t b) { return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0; };
  std::printf("drape_net %.2f walks per cell, %.2f facet steps per walk; baseline %.2f, %.2f\n",
              per(result.walks, cells), per(result.walk_steps, result.walks), per(surface.n_walks, cells),
              per(surface.n_walk_steps, surface.n_walks));
  std::printf("drape (text in and out) %.3f s\n", text_time);
  std::printf("load average %s (checksum %.6g)\n", bench::load_average().c_str(), checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_draping", "[side]",
       "Times the draping solver's pin-jointed net on a side x side spherical cap\n"
       "seeded at its pole (mesh size = element size, coefficients 1, 0, 0) per cell\n"
       "against a same-run baseline doing one circle-surface intersection per cell of\n"
       "the same net, prints the ratio (target <= 3), the whole text call and the\n"
       "load average."});
  program.options().add_options()("side", boost::program_options::value<long long>()->default_value(300),
                                  "elements along each side of the cap, 2 to 600");
  program.positional("side");
  return program.run(argc, argv, run);
}
