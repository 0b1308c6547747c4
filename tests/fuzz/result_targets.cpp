// Solver results as the solution import reads them: the binary result file
// from an image in memory, through renumbering and every transfer into a
// model with one element of each kind; and the printed nodal listings.

#include <H5Cpp.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/filesystem.hpp>

#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

#include "orvo/io/h5/library.hpp"
#include "quobin/abaqus/deformation_parser.hpp"
#include "quobin/kelvo/nodal_result_parser.hpp"
#include "quobin/nastran/f06_parser.hpp"
#include "tamrel/src/io/load_kelvo_rst_results.hpp"
#include "tamrel/src/io/load_nodal_results.hpp"
#include "tests/fixtures/result_import_model.hpp"
#include "tests/fuzz/graph_state.hpp"
#include "tests/fuzz/h5_image.hpp"
#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest_fuzz {

namespace {

namespace fs = boost::filesystem;
using kest::fixtures::ResultImportModel;

/// The mapping file of the renumbered template, written once per process
/// into the temporary folder and removed at exit: the renumbering reads it
/// by path. A process that crashes leaves it there, never in the folder a
/// run was started from.
class MappingFile {
public:
  MappingFile()
      : path_(fs::temp_directory_path() / ("kest-fuzz-mapping-" + std::to_string(::getpid()) + ".h5")) {
    const ResultImportModel model = kest::fixtures::make_result_import_model();
    kest::fixtures::write_result_import_mapping(model, path_, result_label_offset);
  }
  ~MappingFile() {
    boost::system::error_code ignored;
    fs::remove(path_, ignored);
  }
  MappingFile(const MappingFile&) = delete;
  MappingFile& operator=(const MappingFile&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

/// Runs `read` against `graph`, which it may not change, whether it
/// returns or throws.
template <typename Read>
void read_against(const tamrel::csm::ModelGraph& graph, const char* reader, const Read& read) {
  const std::string before = graph_state(graph);
  const auto unchanged = [&] {
    if (graph_state(graph) != before)
      throw ContractViolation{std::string(reader) + " changed the model it read into"};
  };
  try {
    read();
  } catch (const std::exception&) {
    unchanged();
    throw;
  }
  unchanged();
}

const fs::path& mapping_file() {
  static const MappingFile file;
  return file.path();
}

/// Reads `image` as set `result_set` of a result file into a fresh model;
/// the model must be as it was whatever the file holds.
void import_image(const std::vector<char>& image, bool renumbered, int result_set,
                  bool read_stresses_strains) {
  orvo::io::h5::prepare_library();
  silence_logs();
  ResultImportModel model = kest::fixtures::make_result_import_model();
  // Temperatures are read only for a temperature-dependent material.
  kest::fixtures::add_temperature_dependent_material(model);
  tamrel::csm::NodalSolution nodal;
  tamrel::csm::PostProcRecords records;
  tamrel::csm::ElementTemperatures temperatures;
  tamrel::csm::ProgressiveDamage pdmg;
  tamrel::csm::ElementForces forces;
  std::vector<fs::path> mappings;
  if (renumbered) mappings.push_back(mapping_file());
  read_against(model.graph, "load_kelvo_rst_results_opened", [&] {
    const H5Id id(open_image(image));
    const H5::H5File file(id.get());
    tamrel::io::load_kelvo_rst_results_opened(file, "fuzz input", model.graph, nodal, records,
                                              temperatures, pdmg, forces, result_set,
                                              read_stresses_strains, mappings);
  });
}

}  // namespace

void result_file_bytes(const std::uint8_t* data, std::size_t size) {
  // Renumbering follows from the length, so every byte stays file.
  import_image(std::vector<char>(data, data + size), size % 2 == 1, 0, true);
}

void result_file(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& templates = result_file_templates();
  const ResultFileTemplate& start =
      templates[input.ConsumeIntegralInRange<std::size_t>(0, templates.size() - 1)];
  // Set 0 is the last; 3 lies past the two written.
  const int result_set = input.ConsumeIntegralInRange<int>(0, 3);
  const bool read_stresses_strains = input.ConsumeBool();
  std::vector<char> image;
  {
    orvo::io::h5::prepare_library();
    const H5Id file(open_image_writable(start.image));
    edit_file(input, file.get(), 12);
    image = image_of(file.get());
  }
  import_image(image, start.renumbered, result_set, read_stresses_strains);
}

void nodal_listing(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  silence_logs();
  // The first byte picks the format and, for the solver that prints
  // subcases, which block is asked for.
  const std::uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ResultImportModel model = kest::fixtures::make_result_import_model();
  quobin::ResultContainer container;
  tamrel::csm::NodalSolution nodal;
  read_against(model.graph, "a nodal listing", [&] {
    switch (choice % 3) {
      case 0: quobin::abaqus::DeformationParser{}.parse(text, "fuzz input", container); break;
      case 1: quobin::kelvo::NodalResultParser{}.parse(text, "fuzz input", container, 6); break;
      default:
        quobin::nastran::F06Parser{}.parse(text, "fuzz input", container, (choice & 4) != 0,
                                           (choice >> 4) & 3, (choice & 8) != 0,
                                           0.5 * ((choice >> 6) & 3));
    }
    tamrel::io::load_results_helper::fill_nodal_pp_pmap(container, model.graph, nodal);
  });
}

}  // namespace kest_fuzz
