// The solid-model cache file as the solid model's update restores it: a file
// the application wrote for the target's solid plate, edited, opened from
// its image and restored into a fresh plate whose generated mesh is cleared.

#include <H5Cpp.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <exception>
#include <string>
#include <vector>

#include "orvo/io/h5/library.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/solid_model_cache_writer.hpp"
#include "tests/fuzz/graph_state.hpp"
#include "tests/fuzz/h5_image.hpp"
#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/solid_plate.hpp"
#include "tests/fuzz/targets.hpp"
#include "vexa/cpp/kest/vexa/solid_model_cache_instances.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace kest_fuzz {

namespace fx = kest::fixtures;

// Returns a plate whose solid model has been cleared, along with a snapshot of what it held. The
// template writer and the restore both call this, so the stored file and the plate it is loaded
// into start from the same model; a change here affects both.
SolidPlate make_solid_plate() {
  fx::SolidLayout layout;
  layout.decompose = true;
  layout.interface_after = 0;
  layout.drop_plies = {2};
  layout.drop_column = 2;
  fx::PlateOptions options;
  options.nx = 3;
  options.ny = 2;
  options.second_fabric = true;
  options.plies = {fx::PlyLayout{}, fx::PlyLayout{.angle = 90.0, .fabric = 1}, fx::PlyLayout{}};
  options.solid = layout;
  // The 0 and the empty braces are placeholders: sm is known only once the plate exists, and cache
  // only after the sets below are added.
  SolidPlate result{fx::make_plate(options), 0, {}};
  result.sm = result.plate.solid_model;
  auto& g = result.plate.graph;
  auto model = g[result.sm].get<tamrel::csm::solid_model::SolidModel>();
  const std::vector<std::uint64_t> top = {result.plate.node(0, 0, 3), result.plate.node(1, 0, 3)};
  model->add_to_node_set("TopNodes", top.begin(), top.end());
  const std::vector<std::uint64_t> solids = {result.plate.solid(0, 0, 0),
                                             result.plate.interface_element(1, 1)};
  model->add_to_element_set("Solids", solids.begin(), solids.end());
  model->add_node_set_group("Faces", {"TopNodes"});
  // The snapshot has to be taken after the sets are added and before the clearing, or it would
  // lack the sets or the generated data.
  result.cache = fx::cache_from_solid_model(g, result.sm);
  tamrel::csm::solid_model::base::clear_generated_data(g, result.sm);
  return result;
}

namespace {

void restore_image(const std::vector<char>& image) {
  orvo::io::h5::prepare_library();
  silence_logs();
  SolidPlate plate = make_solid_plate();
  auto& g = plate.plate.graph;
  // Dumped before the read, so that an exception and a false result are both compared with the
  // same starting state.
  const std::string sets_before = fx::dump_solid_model(g, plate.sm);
  read_all_or_nothing(g, "load_solid_model_update_results_opened", [&] {
    bool restored = false;
    try {
      const H5Id id(open_image(image));
      const H5::H5File file(id.get());
      restored = tamrel::io::h5::load_solid_model_update_results_opened(g, plate.sm, file);
    } catch (const std::exception& error) {
      if (fx::dump_solid_model(g, plate.sm) != sets_before)
        throw ContractViolation{std::string("load_solid_model_update_results_opened failed (") +
                                error.what() + ") and left the solid model's sets changed"};
      // The sets are unchanged here, so the original exception passes on to read_all_or_nothing.
      throw;
    }
    // A file the restore cannot use leaves the graph as it was, too.
    if (!restored && fx::dump_solid_model(g, plate.sm) != sets_before)
      throw ContractViolation{"load_solid_model_update_results_opened refused the file and left the "
                              "solid model's sets changed"};
  });
}

}  // namespace

void solid_model_cache(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& templates = solid_model_cache_templates();
  // Refers into the shared templates, so it is const and the edits go to a file opened from it.
  // The bytes left after the index drive those edits.
  const std::vector<char>& start =
      templates[input.ConsumeIntegralInRange<std::size_t>(0, templates.size() - 1)].second;
  std::vector<char> image;
  {
    orvo::io::h5::prepare_library();
    // The handle lives only in this block, so the edited file is closed before restore_image opens
    // the resulting bytes; image is declared outside to outlast it.
    const H5Id file(open_image_writable(start));
    edit_file(input, file.get(), 12);
    image = image_of(file.get());
  }
  restore_image(image);
}

}  // namespace kest_fuzz
