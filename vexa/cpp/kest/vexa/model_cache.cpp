#include "vexa/cpp/kest/vexa/model_cache.hpp"

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <mutex>
#include <optional>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/quoted_path.hpp"
#include "orvo_utils/src/io/regular_file.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/io/h5/mesh_file.hpp"
#include "tamrel/io/h5/mesh_mapping.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/io/kesth5/load_kest_graph.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "vexa/common/worker/supervisor.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace kest::vexa {

namespace {

std::mutex loader_mutex;
// The model-file reader; tests put in readers that build models in code.
const detail::ModelFileLoader model_file_reader = tamrel::io::kesth5::load_graph_kesth5<ModelGraph>;
detail::ModelFileLoader model_file_loader = model_file_reader;

detail::ModelFileLoader current_model_file_loader() {
  std::lock_guard<std::mutex> lock(loader_mutex);
  return model_file_loader;
}

void require_file_scheme(const Uri& uri, const char* what) {
  if (uri.scheme() != "file")
    ORVO_RUNTIME_ERROR(uri.scheme() + " protocol not supported to retrieve " + what);
}

}  // namespace

std::shared_ptr<ModelGraph> load_model(const Uri& uri) {
  require_file_scheme(uri, "KEST model");
  const boost::filesystem::path path(uri.local_path());
  // Whatever reader is plugged in: a FIFO would block it in its open.
  orvo::io::require_regular_file(path, "model file");
  auto graph = std::make_shared<ModelGraph>();
  std::string name;
  std::string material_file;
  {
    // A damaged model file can crash or hang the HDF5 library; the
    // supervisor then names the file.
    const ::vexa::common::worker::OpeningInput opening(path.string());
    current_model_file_loader()(*graph, path, name, material_file);
  }
  const boost::filesystem::path folder = path.parent_path();

  const std::size_t n = num_vertices(*graph);
  std::optional<tamrel::io::h5::MeshLabelMaxima> mesh_labels;
  for (std::size_t vd = 0; vd < n; ++vd) {
    if ((*graph)[vd].type() != tamrel::csm::entity_base::REFERENCE_SURFACE) continue;
    ORVO_LOG(debug) << "Update reference Surface";
    const auto surface = (*graph)[vd].get<tamrel::csm::ReferenceSurface>();
    const ::vexa::common::worker::OpeningInput opening(surface->path().string());
    mesh_labels = tamrel::io::h5::reload_mesh(surface->path(), *graph, vd);
    break;
  }

  // The material name counts from the model's folder only when relative.
  const boost::filesystem::path material(material_file);
  const boost::filesystem::path material_path =
      material.is_absolute() ? material : folder / material;
  // A missing document or a folder leaves the model without materials; a
  // FIFO, socket or device is refused by the loader before it opens it.
  boost::system::error_code ec;
  if (!material_file.empty() && boost::filesystem::exists(material_path, ec) &&
      !boost::filesystem::is_directory(material_path, ec))
    tamrel::io::mat_ledger::load_materials(material_path, *graph);

  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(*graph);
  if (mesh_labels) {
    // The reload refuses a model holding nodes or elements, so the model's
    // are the mesh's: its largest labels are what a walk over a few hundred
    // thousand entities would find.
    record.max_node_label = std::max(record.max_node_label, mesh_labels->node);
    record.max_element_label = std::max(record.max_element_label, mesh_labels->element);
  } else {
    tamrel::csm::GraphPropertyFunc<ModelGraph> properties(*graph);
    properties.update_max_global_labels();
  }
  record.loaded_max_node_label = record.max_node_label;
  record.loaded_max_element_label = record.max_element_label;
  tamrel::csm::graph::update_average_element_size(*graph);

  tamrel::csm::model::update(*graph);
  // A cancelled update returns normally with the model half done; such a
  // model must not be cached as if it were whole.
  if (orvo::Application<tamrel::Application>::instance().cancel())
    ORVO_RUNTIME_ERROR("Model update cancelled for " + orvo::io::quoted_path(path));
  return graph;
}

std::shared_ptr<AssemblyMapping> load_assembly_mapping(const Uri& uri) {
  require_file_scheme(uri, "assembly file");
  const boost::filesystem::path path(uri.local_path());
  auto mapping = std::make_shared<AssemblyMapping>();
  // Empty maps would report every result "not found" and pass as success.
  if (!tamrel::io::h5::load_mesh_mapping(path, mapping->element, mapping->node))
    ORVO_RUNTIME_ERROR("Failed to load assembly mapping file " + orvo::io::quoted_path(path));
  return mapping;
}

namespace detail {

UriCache<ModelGraph>& model_cache() {
  static UriCache<ModelGraph> cache(load_model, 1);
  return cache;
}

UriCache<AssemblyMapping>& mapping_cache() {
  static UriCache<AssemblyMapping> cache(load_assembly_mapping, 10);
  return cache;
}

ModelFileLoader set_model_file_loader(ModelFileLoader loader) {
  std::lock_guard<std::mutex> lock(loader_mutex);
  ModelFileLoader previous = std::move(model_file_loader);
  model_file_loader = loader ? std::move(loader) : model_file_reader;
  return previous;
}

}  // namespace detail

namespace testing {
void seed_model_cache(const Uri& uri, std::shared_ptr<ModelGraph> graph) {
  detail::model_cache().insert(uri, std::move(graph));
}
}  // namespace testing

}  // namespace kest::vexa
