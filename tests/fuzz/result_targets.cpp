// Solver results as the solution import reads them: the binary result file
// from an image in memory, through renumbering and every transfer into a
// model with one element of each kind; the printed nodal listings, alone and
// as a pair of translations and rotations joined by node label; and the
// mapping files of renumbered assemblies with the renumbering they drive.

#include <H5Cpp.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "orvo/io/h5/library.hpp"
#include "quobin/abaqus/deformation_parser.hpp"
#include "quobin/kelvo/nodal_result_parser.hpp"
#include "quobin/nastran/f06_parser.hpp"
#include "tamrel/io/h5/mesh_mapping.hpp"
#include "tamrel/src/io/assembly_renumbering.hpp"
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

/// The containers of the first set of the renumbered solver file, as the
/// result parser hands them to the renumbering.
std::array<quobin::ResultContainer, quobin::kelvo::num_rst_containers> mapped_result_containers() {
  static const auto containers = [] {
    const ResultImportModel model = kest::fixtures::make_result_import_model();
    return kest::fixtures::make_result_import_rst(model, result_label_offset).sets.front().containers;
  }();
  return containers;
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

void nodal_listing_pair(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  // The first NUL byte ends the translation listing; the rotations follow.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(text.find('\0'), text.size());
  const std::string_view translation_text = text.substr(0, split);
  const std::string_view rotation_text = text.substr(std::min(split + 1, text.size()));
  const ResultImportModel model = kest::fixtures::make_result_import_model();
  tamrel::csm::NodalSolution nodal;
  read_against(model.graph, "join_kelvo_nodal_results", [&] {
    quobin::ResultContainer translations, rotations;
    quobin::kelvo::NodalResultParser parser;
    parser.parse(translation_text, "fuzz translations", translations, 3);
    parser.parse(rotation_text, "fuzz rotations", rotations, 3);
    tamrel::io::join_kelvo_nodal_results(translations, rotations, model.graph, nodal);
  });
}

void mesh_mapping(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& templates = mesh_mapping_templates();
  const std::vector<char>& start =
      templates[input.ConsumeIntegralInRange<std::size_t>(0, templates.size() - 1)].second;
  std::vector<char> image;
  {
    orvo::io::h5::prepare_library();
    const H5Id file(open_image_writable(start));
    edit_file(input, file.get(), 12);
    image = image_of(file.get());
  }
  silence_logs();
  // An entry of an earlier file, which a refused file must leave alone.
  tamrel::io::h5::LabelMap elements{{7, 70}}, nodes{{9, 90}};
  const auto elements_before = elements;
  const auto nodes_before = nodes;
  try {
    const H5Id id(open_image(image));
    const H5::H5File file(id.get());
    tamrel::io::h5::load_mesh_mapping_opened(file, "fuzz input", elements, nodes);
  } catch (const std::exception& error) {
    if (elements != elements_before || nodes != nodes_before)
      throw ContractViolation{std::string("load_mesh_mapping_opened failed (") + error.what() +
                              ") and left the maps changed"};
    throw;
  }
  // The maps read drive the renumbering of the solver's first set.
  const ResultImportModel model = kest::fixtures::make_result_import_model();
  auto containers = mapped_result_containers();
  read_against(model.graph, "apply_assembly_renumbering", [&] {
    tamrel::io::apply_assembly_renumbering(model.graph, elements, nodes, containers[0],
                                           containers[1], containers[2], containers[3],
                                           containers[4], containers[5], containers[6],
                                           containers[7]);
  });
}

}  // namespace kest_fuzz
