// The model file read from an image in memory: the image seam, the
// structured target that edits files the saver wrote, and the saver writing
// whole files into memory from whatever model such a file loads into.

#include <H5Cpp.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>

#include "orvo/io/h5/library.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/io/kesth5/load_kest_graph.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph.hpp"
#include "tests/fixtures/registry_model_builder.hpp"
#include "tests/fuzz/graph_state.hpp"
#include "tests/fuzz/h5_image.hpp"
#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest_fuzz {

namespace {

using tamrel::csm::ModelGraph;

/// A graph that already holds two materials, an edge and a free slot, so a
/// half-applied load would show in each of them.
void fill_before_load(ModelGraph& g) {
  using tamrel::csm::OrthotropicMaterial;
  const auto a = orvo::graph::add_vertex(g, boost::make_shared<OrthotropicMaterial>("A"), true);
  orvo::graph::add_vertex(g, boost::make_shared<OrthotropicMaterial>("gone"), true);
  const auto b = orvo::graph::add_vertex(g, boost::make_shared<OrthotropicMaterial>("B"), true);
  tamrel::csm::ModelEdgeWrapper plain;
  plain.reset_type(static_cast<tamrel::csm::edge_base::id_type>(40), true);
  boost::add_edge(a, b, plain, g);
  g[1].clear();
  orvo::graph::graph_property_traits<ModelGraph>::get(g).free_vertex_slots.insert(1);
}

void load_image(const std::vector<char>& image) {
  orvo::io::h5::prepare_library();
  silence_logs();
  ModelGraph graph;
  fill_before_load(graph);
  const H5Id id(open_image(image));
  // The C++ file object takes a reference of its own.
  const H5::H5File file(id.get());
  std::string name, matfile;
  read_all_or_nothing(graph, "load_graph_kesth5_opened", [&] {
    // Stored relative paths resolve below a folder that is never opened.
    tamrel::io::kesth5::load_graph_kesth5_opened(graph, file, "/kest-fuzz-model", name, matfile);
  });
}

/// `start` with the edits the input picks.
std::vector<char> edited(const std::vector<char>& start, FuzzedDataProvider& input) {
  orvo::io::h5::prepare_library();
  const H5Id file(open_image_writable(start));
  edit_file(input, file.get(), 12);
  return image_of(file.get());
}

/// Stored relative paths resolve below a folder that is never opened.
const char* const model_folder = "/kest-fuzz-model";

/// Loads `image` into `graph`; the loader's refusal passes through.
void load_into(ModelGraph& graph, const std::vector<char>& image, std::string& name,
               std::string& matfile) {
  const H5Id id(open_image(image));
  const H5::H5File file(id.get());
  tamrel::io::kesth5::load_graph_kesth5_opened(graph, file, model_folder, name, matfile);
}

/// The file the saver writes of `graph`, in memory.
std::vector<char> saved_image(ModelGraph& graph, const std::string& name, bool cache,
                              const std::string& matfile) {
  // The loader names the material document as stored, relative or not.
  boost::filesystem::path material(matfile);
  if (!material.empty() && material.is_relative()) material = model_folder / material;
  const H5Id id(new_memory_file());
  {
    H5::H5File file(id.get());
    tamrel::io::kesth5::save_kest_graph_opened(graph, file, model_folder, name, cache, material);
  }
  return image_of(id.get());
}

/// A model file of the few stored types `input` picks (see
/// `resave_choices`), each with one object of generated values: a round of
/// loads and saves of the whole registry model takes seconds, of a few
/// types milliseconds, and the inputs bring every type in turn.
std::vector<char> small_model_image(FuzzedDataProvider& input, bool cache) {
  const ResaveChoices choices = resave_choices(input);
  orvo::io::h5::prepare_library();
  kest::fixtures::RegistryModel model;
  kest::fixtures::build_registry_model(model, boost::filesystem::path(model_folder) / "files",
                                       choices.run, [&](std::size_t row) {
                                         return choices.rows.count(row) > 0;
                                       });
  return saved_image(model.graph, "small", cache, choices.material_document ? "m.xml" : "");
}

}  // namespace

void model_file_bytes(const std::uint8_t* data, std::size_t size) {
  load_image(std::vector<char>(data, data + size));
}

void model_file(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& templates = model_file_seeds();
  const std::vector<char>& start =
      templates[input.ConsumeIntegralInRange<std::size_t>(0, templates.size() - 1)].second;
  std::vector<char> image;
  {
    orvo::io::h5::prepare_library();
    const H5Id file(open_image_writable(start));
    edit_file(input, file.get(), 12);
    image = image_of(file.get());
  }
  load_image(image);
}

void model_file_resave(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  FuzzedDataProvider input(data, size);
  const bool cache = input.ConsumeBool();
  const std::vector<char> image = edited(small_model_image(input, cache), input);
  ModelGraph loaded;
  std::string name, matfile;
  // A file the loader refuses is the other targets' concern.
  load_into(loaded, image, name, matfile);
  // Whatever loaded, the saver writes, or refuses with its own error.
  const std::vector<char> first = saved_image(loaded, name, cache, matfile);
  // What the saver wrote, the loader reads; and saving that again writes
  // the same model.
  ModelGraph reloaded, again;
  std::string name2, matfile2, name3, matfile3;
  try {
    load_into(reloaded, first, name2, matfile2);
    const std::vector<char> second = saved_image(reloaded, name2, cache, matfile2);
    load_into(again, second, name3, matfile3);
  } catch (const std::exception& error) {
    throw ContractViolation{std::string("a file the saver wrote was refused: ") + error.what()};
  }
  if (graph_state(again) != graph_state(reloaded) || name3 != name2 || matfile3 != matfile2)
    throw ContractViolation{"saving a model read from a saved file wrote another model"};
}

}  // namespace kest_fuzz
