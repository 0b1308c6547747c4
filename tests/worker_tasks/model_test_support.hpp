#pragma once
// Models built in code for the cache and task tests: a 2 x 2 plate of
// squares of side 2 written as a mesh file, and a model-file reader that
// gives a graph referring to it.

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <string>

#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/io/h5/mesh_file.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/model_cache.hpp"

namespace kest::worker_tasks_test {

namespace fs = boost::filesystem;

/// A folder removed with the object.
class TempDir {
public:
  TempDir() : path_(fs::temp_directory_path() / fs::unique_path("kest-tasks-%%%%-%%%%-%%%%")) {
    fs::create_directories(path_);
  }
  ~TempDir() {
    boost::system::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

private:
  fs::path path_;
};

/// Nodes 11..19 on a 3 x 3 grid of spacing 2 (x fastest), elements 201..204.
inline tamrel::io::h5::MeshData plate_mesh() {
  tamrel::io::h5::MeshData mesh;
  for (std::uint32_t j = 0; j < 3; ++j)
    for (std::uint32_t i = 0; i < 3; ++i) {
      mesh.node_labels.push_back(11 + 3 * j + i);
      mesh.node_coords.insert(mesh.node_coords.end(), {2.0 * i, 2.0 * j, 0.0});
    }
  for (std::uint32_t j = 0; j < 2; ++j)
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::uint32_t corner = 11 + 3 * j + i;
      mesh.element_labels.push_back(201 + 2 * j + i);
      mesh.element_types.push_back(tamrel::csm::entity_base::LAYERED_SHELL4N);
      mesh.element_nodes.insert(mesh.element_nodes.end(),
                                {corner, corner + 1, corner + 4, corner + 3});
      mesh.element_node_offsets.push_back(static_cast<std::uint32_t>(mesh.element_nodes.size()));
    }
  return mesh;
}

/// A reference surface whose mesh file is `mesh`.
inline std::uint64_t add_reference_surface(tamrel::csm::ModelGraph& graph, const fs::path& mesh) {
  auto surface = boost::make_shared<tamrel::csm::ReferenceSurface>();
  surface->path(mesh);
  return orvo::graph::add_vertex(graph, surface, true);
}

/// A model-file reader standing for the model file: two reference surfaces
/// (the first on `mesh`, the second on `second_mesh`), SI units and the
/// material document name `material`.
inline kest::vexa::detail::ModelFileLoader model_reader(const fs::path& mesh,
                                                        const fs::path& second_mesh,
                                                        const std::string& material) {
  return [=](tamrel::csm::ModelGraph& graph, const fs::path&, std::string& name,
             std::string& material_file) {
    add_reference_surface(graph, mesh);
    add_reference_surface(graph, second_mesh);
    orvo::graph::graph_property_traits<tamrel::csm::ModelGraph>::get(graph).unit_system =
        boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::make_unit_system("SI"));
    name = "plate";
    material_file = material;
    return true;
  };
}

/// Installs a model-file reader for the object's lifetime and empties the
/// process-wide caches before and after.
class ReaderScope {
public:
  explicit ReaderScope(kest::vexa::detail::ModelFileLoader reader)
      : previous_(kest::vexa::detail::set_model_file_loader(std::move(reader))) {
    clear();
  }
  ~ReaderScope() {
    kest::vexa::detail::set_model_file_loader(previous_);
    clear();
  }

private:
  static void clear() {
    kest::vexa::detail::model_cache().clear();
    kest::vexa::detail::mapping_cache().clear();
  }
  kest::vexa::detail::ModelFileLoader previous_;
};

}  // namespace kest::worker_tasks_test
