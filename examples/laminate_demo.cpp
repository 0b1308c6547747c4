// From a material document to ply failure values.
//
// A 2 x 2 plate of layered shells carries a [0/45/90] laminate of one
// carbon/epoxy fabric. The ply material's constants and strengths are loaded
// from the bundled material document (examples/data/t300_bsl914c.xml) into
// the model's unit system (mm, tonne, s, MPa). Every ply of one shell is then
// given the stress state that a uniform membrane stress of the laminate,
// sigma_x = 100 MPa, has in the ply's own axes, and the failure evaluator
// reports per ply the inverse reserve factor and the failure mode of four
// criteria.
//
// Run: build/bin/laminate_demo [path to a material document]

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/interaction_criteria.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

using namespace tamrel::csm;

namespace {

/// The stress (11, 22, 33, 12, 23, 13) of a uniaxial membrane stress `sx`
/// in the axes of a ply turned by `angle` degrees.
orvo::linalg::Vector6 ply_stress(double sx, double angle) {
  const double a = angle * M_PI / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  orvo::linalg::Vector6 v = orvo::linalg::Vector6::Zero();
  v[0] = sx * c * c;
  v[1] = sx * s * s;
  v[3] = -sx * s * c;
  return v;
}

template <typename Criterion>
void report(const char* name, Criterion& criterion, FailureCriteriaEvaluator<ModelGraph>& fce,
            const ply_irf_table& table, const std::vector<double>& angles) {
  fce.non_isotropic_ply_failure_criteria(criterion);
  std::printf("  %-11s", name);
  for (std::size_t p = 0; p < table.size(); ++p)
    std::printf("  ply %zu (%3.0f deg): %.4f mode %d", p + 1, angles[p], table[p][0].first,
                static_cast<int>(table[p][0].second));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  orvo::log::log_to_console(orvo::log::warning);
  const std::string document =
      argc > 1 ? argv[1] : std::string(KEST_EXAMPLE_DATA) + "/t300_bsl914c.xml";

  kest::fixtures::PlateOptions options;
  options.plies = {{0.0}, {45.0}, {90.0}};
  options.derived_plies = true;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  ModelGraph& g = plate.graph;
  orvo::graph::graph_property_traits<ModelGraph>::get(g).unit_system =
      boost::make_shared<UnitSystem>(make_unit_system("MPA"));

  const unsigned read = tamrel::io::mat_ledger::load_materials(document, g);
  const auto material = g[plate.material].get<OrthotropicMaterial>();
  std::printf("Read %u material(s) from %s into the MPA unit system\n", read, document.c_str());
  std::printf("  %s: E1 %.0f MPa, E2 %.0f MPa, G12 %.0f MPa, Xt %.0f MPa, Yt %.0f MPa\n",
              material->name().c_str(),
              material->at(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS).query("E1"),
              material->at(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS).query("E2"),
              material->at(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS).query("G12"),
              material->at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).query("Xt"),
              material->at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).query("Yt"));

  const std::uint64_t el = plate.element(0, 0);
  const auto element = g[el].get<LayeredElement>();
  const auto plies = layered_element::analysis_plies(g, el);
  const auto properties = layered_element::ply_properties(g, el);
  std::vector<double> angles;
  ply_point_vectors stresses;
  const std::size_t points = element->num_int_points() * 3;  // bottom, middle, top
  for (const auto& property : properties) {
    angles.push_back(property->angle());
    stresses.emplace_back(points, ply_stress(100.0, property->angle()));
  }

  std::printf("Shell %u, %zu plies, sigma_x = 100 MPa: inverse reserve factor and mode per ply\n",
              element->label(), plies.size());
  const std::vector<std::vector<double>> temperatures;
  const woven_material_map woven;
  ply_irf_table table;
  FailureCriteriaEvaluator<ModelGraph> fce(&g, *element, stresses, stresses, temperatures, plies,
                                           properties, woven, table);
  max_stress_criteria max_stress(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  tsai_wu_criteria<2> tsai_wu(1.0);
  tsai_hill_criteria<2> tsai_hill(1.0);
  HoffmanCriteria<2> hoffman(1.0);
  report("max stress", max_stress, fce, table, angles);
  table.clear();
  report("Tsai-Wu", tsai_wu, fce, table, angles);
  table.clear();
  report("Tsai-Hill", tsai_hill, fce, table, angles);
  table.clear();
  report("Hoffman", hoffman, fce, table, angles);
  return 0;
}
