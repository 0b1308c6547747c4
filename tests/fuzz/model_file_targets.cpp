// The model file read from an image in memory: the image seam, and the
// structured target that edits files the saver wrote.

#include <H5Cpp.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/make_shared.hpp>

#include "orvo/io/h5/library.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/io/kesth5/load_kest_graph.hpp"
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

}  // namespace kest_fuzz
