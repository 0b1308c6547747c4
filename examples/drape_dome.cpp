// Draping a modeling ply over a spherical dome, end to end: the plate
// fixture projects a 21 x 21 grid of 4-node shells onto a sphere (the pole
// at the centre of the middle element); a modeling ply at 0 degrees is
// draped from the pole by the draping solver.
//
// A sphere is not developable: the fabric shears, most towards the rim
// between the two fibre directions (the 45 degree meridians), and gets
// thicker by 1 / cos(shear). The grid and the seed are symmetric under
// quarter turns and the mirrors through the pole, so the shear and the
// thickness change must be too; the example prints the largest shear and
// where, the range of the relative thickness, and whether they are.
//
// Run: build/bin/drape_dome

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "orvo/command_line.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/direction_map_instances.hpp"
#include "vexa/cpp/kest/vexa/draping_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

namespace csm = tamrel::csm;
using orvo::linalg::Vector3;

namespace {

int run(const boost::program_options::variables_map&) {
  constexpr std::size_t n = 21;
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = n;
  options.dx = options.dy = 0.5;
  options.surface = kest::fixtures::Surface::sphere;
  options.radius = 6.0;
  options.plies = {kest::fixtures::PlyLayout{0.0, 0, csm::entity_base::DRAPED}};
  options.derived_plies = true;
  const double c = 0.5 * n * options.dx;
  options.seed_point = Vector3(c, c, 0.0);  // the pole
  options.draping_mesh_size = 0.25;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  g[plate.fabric].get_raw<csm::Fabric>()->draping0(1.0);

  const auto mp = plate.modeling_plies[0];
  const auto draping = csm::graph::add_new_draping(g, false);
  csm::draping::add_draping_material(g, draping, plate.fabric);
  csm::modeling_ply::initialize_draping(g, mp, draping);
  csm::production_ply::add_draping(g, plate.production_plies[0], draping);
  if (!csm::draping::calculate_draping(g, draping)) {
    std::printf("draping failed\n");
    return 1;
  }
  const auto* d = g[draping].get_raw<csm::Draping>();
  std::printf("draping %s: %zu elements draped, mesh size %.3g\n", d->id().c_str(), d->number_of_draping_elements(),
              options.draping_mesh_size);

  // Per element: the shear (the transverse's angle off 90 degrees from the
  // fibre's) and the relative thickness, by element centre.
  const auto map = csm::ply::element_fiber_data_map(g, mp);
  std::vector<Vector3> centres;
  std::vector<double> shear, thickness;
  std::vector<unsigned> labels;
  for (const auto el : plate.elements) {
    const auto& data = map.at(el);
    const Vector3 centre = csm::element::center(g, el);
    centres.push_back(centre);
    shear.push_back(data[1].second - data[0].second - 90.0);
    thickness.push_back(d->local_rel_thickness(centre, 3));
    labels.push_back(g[el].get<csm::Element>()->label());
  }
  // The symmetric elements share the largest shear up to rounding: the
  // lowest label among them is named, whatever the last bits say.
  double largest = 0.0;
  for (const double s : shear) largest = std::max(largest, std::abs(s));
  std::size_t at = shear.size();
  for (std::size_t e = 0; e < shear.size(); ++e)
    if (std::abs(shear[e]) >= largest - 1e-9 && (at == shear.size() || labels[e] < labels[at])) at = e;
  const Vector3 where = centres[at] - Vector3(c, c, 0.0);
  std::printf("largest |shear|: %.3f degrees on element %u, %.1f degrees round from the fibre, %.2f from the pole\n",
              std::abs(shear[at]), labels[at], std::atan2(std::abs(where.y()), std::abs(where.x())) * 180.0 / M_PI,
              std::hypot(where.x(), where.y()));
  std::printf("relative thickness: %.6f to %.6f\n", *std::min_element(thickness.begin(), thickness.end()),
              *std::max_element(thickness.begin(), thickness.end()));

  // Symmetry: the element at the image of each centre carries the same |shear| and thickness.
  const std::vector<std::function<Vector3(const Vector3&)>> images = {
      [&](const Vector3& p) { return Vector3(2 * c - p.y(), p.x(), p.z()); },  // a quarter turn about the pole
      [&](const Vector3& p) { return Vector3(2 * c - p.x(), p.y(), p.z()); },
      [&](const Vector3& p) { return Vector3(p.x(), 2 * c - p.y(), p.z()); }};
  double worst = 0.0;
  bool complete = true;
  for (const auto& image : images)
    for (std::size_t e = 0; e < centres.size(); ++e) {
      Vector3 target = image(centres[e]);
      std::size_t match = centres.size();
      for (std::size_t o = 0; o < centres.size(); ++o)
        if ((centres[o] - target).norm() < 1e-9) match = o;
      if (match == centres.size()) {
        complete = false;
        continue;
      }
      worst = std::max({worst, std::abs(std::abs(shear[e]) - std::abs(shear[match])),
                        std::abs(thickness[e] - thickness[match])});
    }
  const bool symmetric = complete && worst < 1e-9;
  std::printf("largest asymmetry: %.3g\n", worst);
  std::printf("symmetric: %s\n", symmetric ? "yes" : "no");
  return symmetric ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"drape_dome", "",
       "Drapes a modeling ply at 0 degrees over a 21 x 21 spherical dome from its pole\n"
       "with the draping solver and prints the largest shear and where, the range of\n"
       "the relative thickness and whether both are symmetric under the dome's quarter\n"
       "turns and mirrors. Exit 1 when they are not. Runs in under a second."});
  return program.run(argc, argv, run);
}
