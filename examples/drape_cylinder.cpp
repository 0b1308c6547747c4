// Draping a modeling ply over a cylinder patch, end to end: the plate
// fixture wraps a 20 x 20 grid of 4-node shells around an axis parallel to
// y; a modeling ply at 45 degrees is draped by the draping solver; the
// draped fibre data of every element are compared with the design fibre.
//
// A cylinder is developable: laid flat it is a plane, and a fabric draped
// on it without shear keeps its fibres at the design angle everywhere. So
// every draped angle must come out 0 (fibre) and 90 (transverse) up to
// rounding; the largest deviation is printed, with the largest shear and
// change of thickness, both 0 too.
//
// Run: build/bin/drape_cylinder

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orvo/command_line.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/direction_map_instances.hpp"
#include "vexa/cpp/kest/vexa/draping_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

namespace csm = tamrel::csm;

namespace {

int run(const boost::program_options::variables_map&) {
  // The model: a 20 x 20 patch of radius 8 (a quarter turn and a bit), one
  // modeling ply at 45 degrees draped by the solver, seeded near the middle.
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = 20;
  options.dx = options.dy = 0.75;
  options.surface = kest::fixtures::Surface::cylinder;
  options.radius = 8.0;
  options.plies = {kest::fixtures::PlyLayout{45.0, 0, csm::entity_base::DRAPED}};
  options.derived_plies = true;
  options.seed_point = orvo::linalg::Vector3(7.6, 7.6, 0.0);
  options.draping_mesh_size = 0.75;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  g[plate.fabric].get_raw<csm::Fabric>()->draping0(1.0);  // the recommended coefficients (1, 0, 0)

  // The modeling-ply update's share: a draping linked to the fabric, set up
  // from the modeling ply, linked to the production ply and calculated.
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
  std::printf("draping %s: %zu elements draped, flat wrap of %zu nodes\n", d->id().c_str(),
              d->number_of_draping_elements(), d->flatwrap_nodes().size());

  // The seed angle turns the draped fibre at the seed element onto the design
  // fibre; the fibre data map adds it to every element's draped data.
  std::printf("seed draping angle: %.3g degrees\n", csm::modeling_ply::seed_draping_angle(g, mp, draping, 0.0));
  double largest = 0.0, shear = 0.0, thickness = 0.0;
  for (const auto& [el, data] : csm::ply::element_fiber_data_map(g, mp)) {
    largest = std::max({largest, std::abs(data[0].second), std::abs(data[1].second - 90.0)});
    shear = std::max(shear, std::abs(data[1].second - data[0].second - 90.0));
    thickness = std::max(thickness, std::abs(d->local_rel_thickness(csm::element::center(g, el), 3) - 1.0));
  }
  std::printf("largest |draped angle| over %zu elements: %.3g degrees\n", plate.elements.size(), largest);
  // Without shear the fabric keeps its thickness.
  std::printf("largest |shear|: %.3g degrees, largest |relative thickness - 1|: %.3g\n", shear, thickness);
  std::printf("within 1e-9: %s\n", largest < 1e-9 ? "yes" : "no");
  return largest < 1e-9 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"drape_cylinder", "",
       "Drapes a modeling ply at 45 degrees over a 20 x 20 cylinder patch with the\n"
       "draping solver and prints the draping, the seed angle and the largest draped\n"
       "angle over all elements, which must be 0 within 1e-9 on a developable surface.\n"
       "Exit 1 when it is not. Runs in under a second."});
  return program.run(argc, argv, run);
}
