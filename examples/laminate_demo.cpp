// From a material document to ply failure values.
//
// A 2 x 2 plate of layered shells carries a [0/45/90] laminate of one
// carbon/epoxy fabric. The ply material's constants and strengths are loaded
// from a material document (by default the bundled t300_bsl914c.xml,
// installed with the program) into the model's unit system (mm, tonne, s,
// MPa), and its strength constants are checked. The plate takes a membrane
// load Nx per unit width; the laminate stiffness (A, B and D matrices of the
// plies) gives the mid-plane strains and curvatures, and from them the
// stresses at the mid-plane of every ply in its own axes. The failure
// evaluator reports per ply the inverse reserve factor and the failure mode
// of four criteria.
//
// Run: build/bin/laminate_demo [--material NAME] [--nx N_PER_MM] [document]

#include <Eigen/Dense>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo/command_line.hpp"
#include "orvo/log/logger.hpp"
#include "examples/example_data.hpp"
#include "tamrel/csm/classical_laminate_theory.hpp"
#include "tamrel/csm/failure_mode_names.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/interaction_criteria.hpp"
#include "tamrel/src/csm/postproc_consistency_check.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

using namespace tamrel::csm;
namespace po = boost::program_options;
using Kind = OrthotropicMaterial::PropertyType;

namespace {

constexpr double deg = M_PI / 180.0;

/// Ply stresses (11, 22, 33, 12, 23, 13) in the ply axes at the mid-plane of
/// every ply, under the membrane load `nx` (force per width) and no moments.
std::vector<orvo::linalg::Vector6> ply_stresses(
    const std::vector<boost::shared_ptr<AnalysisPly>>& plies, const std::vector<double>& angles,
    const std::vector<double>& thicknesses, double nx) {
  double total = 0.0;
  for (double t : thicknesses) total += t;
  // The laminate theory of the library: plies bottom to top from the
  // laminate bottom at -t/2, so that z counts from the mid-plane.
  ClassicalLaminateTheory laminate;
  laminate.offset(-total / 2.0);
  std::vector<double> z_bottom(plies.size());
  for (std::size_t j = 0; j < plies.size(); ++j) {
    z_bottom[j] = j == 0 ? -total / 2.0 : z_bottom[j - 1] + thicknesses[j - 1];
    laminate.add_material(plies[j]->material());
    laminate.add_ap_thickness(thicknesses[j]);
    laminate.add_ap_scaled_thickness(thicknesses[j]);
    laminate.add_ap_angle(angles[j]);
  }
  Eigen::Matrix<double, 8, 1> load = Eigen::Matrix<double, 8, 1>::Zero();
  load[0] = nx;
  // Mid-plane strains (ex, ey, gxy) and curvatures (kx, ky, kxy).
  const Eigen::Matrix<double, 8, 1> deformation = laminate.eval_compliance_matrix() * load;
  const Eigen::Matrix<double, 6, 1> strains = deformation.head<6>();

  std::vector<orvo::linalg::Vector6> result;
  for (std::size_t j = 0; j < plies.size(); ++j) {
    const double z = z_bottom[j] + thicknesses[j] / 2.0;
    const Eigen::Vector3d eps = strains.head<3>() + z * strains.tail<3>();
    const Eigen::Vector3d s = plies[j]->eval_material_stiffness_matrix(angles[j] * deg) * eps;
    const double c = std::cos(angles[j] * deg), n = std::sin(angles[j] * deg);
    orvo::linalg::Vector6 v = orvo::linalg::Vector6::Zero();
    v[0] = c * c * s[0] + n * n * s[1] + 2 * c * n * s[2];
    v[1] = n * n * s[0] + c * c * s[1] - 2 * c * n * s[2];
    v[3] = -c * n * s[0] + c * n * s[1] + (c * c - n * n) * s[2];
    result.push_back(v);
  }
  return result;
}

template <typename Criterion>
void report(const char* name, Criterion& criterion, FailureCriteriaEvaluator<ModelGraph>& fce,
            ply_irf_table& table, const std::vector<double>& angles) {
  table.clear();
  fce.non_isotropic_ply_failure_criteria(criterion);
  std::printf("  %s\n", name);
  for (std::size_t p = 0; p < table.size(); ++p)
    std::printf("    ply %zu (%3.0f deg): IRF %.4f  mode %d %s\n", p + 1, angles[p],
                table[p][0].first, static_cast<int>(table[p][0].second),
                failure_mode_name(table[p][0].second));
}

int run(const po::variables_map& vm) {
  const std::string document =
      vm.count("document")
          ? vm["document"].as<std::string>()
          : kest::examples::example_data_file("t300_bsl914c.xml", "name a material document: laminate_demo DOCUMENT");
  const std::string name = vm["material"].as<std::string>();
  const double nx = vm["nx"].as<double>();
  if (!std::isfinite(nx)) throw orvo::cli::UsageError("--nx must be a finite number");
  orvo::cli::require_input_file(document, "material document");

  std::vector<std::string> names;
  try {
    names = tamrel::io::mat_ledger::material_names(document);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read material document \"" + document + "\": " + e.what());
  }
  bool found = false;
  std::string held;
  for (const auto& n : names) {
    found = found || n == name;
    held += (held.empty() ? "" : ", ") + ("\"" + n + "\"");
  }
  if (!found)
    throw std::runtime_error("material document \"" + document + "\" has no material named \"" +
                             name + "\" (it holds " + (held.empty() ? "none" : held) +
                             "); choose one with --material");

  kest::fixtures::PlateOptions options;
  options.plies = {{0.0}, {45.0}, {90.0}};
  options.derived_plies = true;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  ModelGraph& g = plate.graph;
  const UnitSystem mpa = make_unit_system("MPA");
  orvo::graph::graph_property_traits<ModelGraph>::get(g).unit_system =
      boost::make_shared<UnitSystem>(mpa);
  const auto material = g[plate.material].get<OrthotropicMaterial>();
  // The plate's material takes the document's data by name. Its constants
  // and strengths start unset, so none of the plate's own survive a
  // document that lacks them.
  material->name(name);
  material->id(name);
  material->create_property_set(Kind::ENGINEERING_CONSTANTS);
  material->create_property_set(Kind::STRESS_LIMITS);

  unsigned read = 0;
  try {
    read = tamrel::io::mat_ledger::load_materials(document, g);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot load material document \"" + document + "\": " + e.what());
  }
  const struct {
    Kind::type kind;
    const char* what;
  } required[] = {{Kind::ENGINEERING_CONSTANTS, "elastic constants (\"Elasticity\")"},
                  {Kind::STRESS_LIMITS, "strengths (\"Stress Limits\")"}};
  for (const auto& r : required)
    if (!material->at(r.kind).is_set())
      throw std::runtime_error("material \"" + name + "\" in \"" + document + "\" has no " +
                               r.what);

  const auto& ec = material->at(Kind::ENGINEERING_CONSTANTS);
  const auto& sl = material->at(Kind::STRESS_LIMITS);
  std::printf("Read %u material(s) from %s into the unit system %s\n", read, document.c_str(),
              "MPA (lengths in mm, masses in tonne, times in s, stresses in MPa)");
  std::printf("  %s: E1 %g MPa, E2 %g MPa, G12 %g MPa, nu12 %g\n", name.c_str(), ec.query("E1"),
              ec.query("E2"), ec.query("G12"), ec.query("nu12"));
  std::printf("  strengths: Xt %g MPa, Xc %g MPa, Yt %g MPa, Yc %g MPa, S12 %g MPa\n",
              sl.query("Xt"), sl.query("Xc"), sl.query("Yt"), sl.query("Yc"), sl.query("Sxy"));

  max_stress_criteria max_stress(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  try {
    const max_strain_criteria no_strain(false, false, false, false, false, false, 1, 1, 1, 1, 1,
                                        1, false);
    const VonMisesCriteria no_von_mises(false, false, 1.0, 1.0);
    PostprocConsistencyCheck().check_strength_constants(material, false, no_strain, true,
                                                        max_stress, true, false, false, false,
                                                        false, false, no_von_mises, false);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    const auto at = text.find("failed. ");
    std::fprintf(stderr, "laminate_demo: warning: %s The results below are not sound.\n",
                 (at == std::string::npos ? text : text.substr(at + 8)).c_str());
  }

  const std::uint64_t el = plate.element(0, 0);
  const auto element = g[el].get<LayeredElement>();
  const auto plies = layered_element::analysis_plies(g, el);
  const auto properties = layered_element::ply_properties(g, el);
  std::vector<double> angles, thicknesses;
  for (const auto& property : properties) {
    angles.push_back(property->angle());
    thicknesses.push_back(property->thickness());
  }
  double total = 0.0;
  for (double t : thicknesses) total += t;
  const auto stress = ply_stresses(plies, angles, thicknesses, nx);
  ply_point_vectors stresses;
  const std::size_t points = element->num_int_points() * 3;  // bottom, middle, top
  for (const auto& s : stress) stresses.emplace_back(points, s);

  std::printf("\nShell %u, %zu plies, %g mm thick, membrane load Nx = %g N/mm (mean stress %g MPa)\n",
              element->label(), plies.size(), total, nx, nx / total);
  std::printf("Ply stresses at each ply's mid-plane, in its fibre axes (MPa):\n");
  for (std::size_t p = 0; p < stress.size(); ++p)
    std::printf("  ply %zu (%3.0f deg): s11 %9.2f  s22 %8.2f  s12 %8.2f\n", p + 1, angles[p],
                stress[p][0], stress[p][1], stress[p][3]);
  std::printf("\nInverse reserve factor (IRF) and failure mode per ply. IRF = applied load /\n"
              "load at failure = 1 / reserve factor: above 1.0 the ply fails.\n");
  const std::vector<std::vector<double>> temperatures;
  const woven_material_map woven;
  ply_irf_table table;
  FailureCriteriaEvaluator<ModelGraph> fce(&g, *element, stresses, stresses, temperatures, plies,
                                           properties, woven, table);
  tsai_wu_criteria<2> tsai_wu(1.0);
  tsai_hill_criteria<2> tsai_hill(1.0);
  HoffmanCriteria<2> hoffman(1.0);
  report("max stress", max_stress, fce, table, angles);
  report("Tsai-Wu", tsai_wu, fce, table, angles);
  report("Tsai-Hill", tsai_hill, fce, table, angles);
  report("Hoffman", hoffman, fce, table, angles);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"laminate_demo", "[options] [document]",
       "Loads one material of a material exchange document into a [0/45/90] plate\n"
       "(unit system MPA: mm, tonne, s, MPa), checks its strengths, applies a membrane\n"
       "load Nx and prints per ply the mid-plane stresses and, for the max stress,\n"
       "Tsai-Wu, Tsai-Hill and Hoffman criteria, the inverse reserve factor (above 1.0:\n"
       "failure) and the failure mode. Runs in well under a second."});
  program.options().add_options()(
      "document", po::value<std::string>(),
      "material exchange document to read (default: the bundled t300_bsl914c.xml, installed "
      "with the program)")(
      "material", po::value<std::string>()->default_value("T300/BSL914C"),
      "name of the material in the document")(
      "nx", po::value<double>()->default_value(60.0),
      "membrane load in x per unit width, N/mm (60 N/mm on the 0.6 mm laminate: a mean "
      "stress of 100 MPa)");
  program.positional("document");
  return program.run(argc, argv, run);
}
