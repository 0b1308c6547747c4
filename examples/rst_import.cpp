// Loading a solver's binary result file into a solution, end to end: the
// result-import model (one element of every kind the import treats apart)
// is exported as a renumbered assembly would be, every label plus 50000; a
// two-set result file and the mapping file back to model labels are
// written to a temporary folder; set 2 is imported and every result vector
// of the solution is summarised.
//
// Run: build/bin/rst_import

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdio>

#include "orvo/command_line.hpp"
#include "quobin/kelvo/rst_file.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/io/load_kelvo_rst_results.hpp"
#include "tests/fixtures/result_import_model.hpp"

namespace csm = tamrel::csm;
namespace fs = boost::filesystem;
using E = csm::entity_base;

namespace {

/// A folder removed with its files when the example ends, however it ends.
struct ScratchFolder {
  fs::path path = fs::temp_directory_path() / fs::unique_path("rst-import-%%%%-%%%%");
  ScratchFolder() { fs::create_directories(path); }
  ~ScratchFolder() {
    boost::system::error_code ec;
    fs::remove_all(path, ec);
  }
};

int run(const boost::program_options::variables_map&) {
  kest::fixtures::ResultImportModel m = kest::fixtures::make_result_import_model();
  kest::fixtures::add_temperature_dependent_material(m);
  constexpr std::uint32_t offset = 50000;
  ScratchFolder folder;
  quobin::kelvo::write_rst_file(folder.path / "job.rst",
                                kest::fixtures::make_result_import_rst(m, offset));
  kest::fixtures::write_result_import_mapping(m, folder.path / "map.h5", offset);

  csm::Solution s;
  s.set(2);
  s.read_stresses_strains(true);
  const bool solid = tamrel::io::load_kelvo_rst_results(
      folder.path / "job.rst", m.graph, s.nodal_solution_vec, s.postproc_vec,
      s.element_temperatures, s.pdmg, s.element_forces, s.set(), s.read_stresses_strains(),
      {folder.path / "map.h5"});

  // The first node turned a quarter about z; rounding leaves 1e-16 where
  // zeros belong, printed as zeros.
  const auto first = s.nodal_solution_vec.at(0).unaryExpr(
      [](double x) { return std::abs(x) < 1e-12 ? 0.0 : x; });
  std::printf("nodal values: %zu nodes; node 1001 (%g, %g, %g, %g, %g, %g)\n",
              s.nodal_solution_vec.size(), first[0], first[1], first[2], first[3], first[4],
              first[5]);
  std::size_t with_stresses = 0;
  for (const auto& r : s.postproc_vec) with_stresses += r.stresses.empty() ? 0 : 1;
  std::printf("post-processing records: %zu, %zu with stresses; layered solid results: %s\n",
              s.postproc_vec.size(), with_stresses, solid ? "yes" : "no");
  const auto& shell = s.element_temperatures.at(m.obj_index(E::LAYERED_SHELL4N));
  std::printf("temperatures: %zu elements; LayeredShell4N %zu layers, layer 1 bottom %g middle %g top %g\n",
              s.element_temperatures.size(), shell.size(), shell.at(1).at(0), shell.at(1).at(4),
              shell.at(1).at(8));
  const auto& damage = s.pdmg.at(m.obj_index(E::HEXA8N));
  std::printf("progressive damage: %zu elements; Hexa8N %zu points of %g\n", s.pdmg.size(),
              damage.at(0).size(), damage.at(0).at(0)[0]);
  const auto& forces = s.element_forces.at(m.obj_index(E::HEXA8N));
  std::printf("shear forces: %zu elements; Hexa8N (%g, %g)\n", s.element_forces.size(),
              forces.at(0), forces.at(1));
  return solid ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"rst_import", "",
       "Writes a two-set solver result file and an assembly mapping file for the\n"
       "result-import model, imports set 2 into a solution and prints a summary of\n"
       "each result vector. Exit 1 when no layered solid received results."});
  return program.run(argc, argv, run);
}
