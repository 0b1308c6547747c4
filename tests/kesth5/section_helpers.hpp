#pragma once
// Test support for the section container: files held in memory, a small
// saver that registers a graph's objects the way the model file's saver
// does, and a loader of both sections.

#include <H5Cpp.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvo/io/h5/datasets.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace kesth5_test {

namespace csm = tamrel::csm;
namespace kesth5 = tamrel::io::kesth5;
using G = csm::ModelGraph;
using Container = kesth5::H5ObjectContainer<G>;

/// A file in memory (the core driver without backing store).
inline H5::H5File memory_file() {
  static int counter = 0;
  orvo::io::h5::prepare_library();
  H5::FileAccPropList access;
  access.setCore(std::size_t{1} << 20, false);
  return H5::H5File("section-test-" + std::to_string(counter++) + ".h5", H5F_ACC_TRUNC,
                    H5::FileCreatPropList::DEFAULT, access);
}

/// A fresh directory below the system's temporary directory.
inline boost::filesystem::path temp_dir() {
  const auto dir = boost::filesystem::temp_directory_path() /
                   boost::filesystem::unique_path("kesth5-section-%%%%-%%%%-%%%%");
  boost::filesystem::create_directories(dir);
  return dir;
}

/// Registers every vertex and edge of `graph` in the two containers: defining
/// vertices and all object edges in `definition`, the modeling plies' flags
/// and the plain cached edges in `cache`. Look-up-table bodies go to the
/// defining section's table accessors.
inline void register_graph(const G& graph, Container& definition, Container& cache) {
  std::vector<std::uint32_t> positions(num_vertices(graph), 0);
  std::uint32_t n_defining = 0;
  for (std::size_t v = 0; v < num_vertices(graph); ++v)
    if (graph[v].defining && graph[v].has_object()) ++n_defining;
  cache.set_index_offset(n_defining);

  for (std::size_t v = 0; v < num_vertices(graph); ++v) {
    const auto& w = graph[v];
    if (!w.has_object()) continue;
    std::uint32_t& p = positions[v];
    const auto id = static_cast<std::uint16_t>(w.type());
    if (w.is<csm::OrthotropicMaterial>()) {
      definition.add_vertex_object("Material", id, *w.get<csm::OrthotropicMaterial>(), p, true);
    } else if (w.is<csm::LookUpTable1D>()) {
      const auto table = w.get<csm::LookUpTable1D>();
      definition.add_vertex_object("LookUpTable1D", id, *table, p, true);
      auto data = std::make_shared<kesth5::LookUpTable1DData<G>>(table->id());
      data->data_from_object(*table);
      definition.vertex_object_accessor<kesth5::LookUpTable1DAccessor<G>>("LookUpTable1D")
          .append_table_data(data);
    } else if (w.is<csm::LookUpTable3D>()) {
      const auto table = w.get<csm::LookUpTable3D>();
      definition.add_vertex_object("LookUpTable3D", id, *table, p, true);
      auto data = std::make_shared<kesth5::LookUpTable3DData<G>>(table->id());
      data->data_from_object(*table);
      definition.vertex_object_accessor<kesth5::LookUpTable3DAccessor<G>>("LookUpTable3D")
          .append_table_data(data);
    } else if (w.is<csm::ModelingPly>()) {
      const auto ply = w.get<csm::ModelingPly>();
      definition.add_vertex_object("ModelingPly", id, *ply, p, true);
      cache.add_vertex_object("ModelingPly", id, *ply, p, false);
    } else if (w.is<csm::ReferenceSurface>()) {
      definition.add_vertex_object("ReferenceSurface", id, *w.get<csm::ReferenceSurface>(), p,
                                   true);
    } else if (w.is<csm::CADGeometry>()) {
      definition.add_vertex_object("CADGeometry", id, *w.get<csm::CADGeometry>(), p, true);
    } else if (w.is<csm::Solution>()) {
      definition.add_vertex_object("Solution", id, *w.get<csm::Solution>(), p, true);
    }
  }
  for (auto [it, end] = edges(graph); it != end; ++it) {
    const auto& w = graph[*it];
    const auto s = positions[source(*it, graph)];
    const auto t = positions[target(*it, graph)];
    const auto id = static_cast<std::uint16_t>(w.type());
    if (w.is<csm::MaterialFieldProperty>())
      definition.add_edge_object(s, t, "MaterialFieldProperty", id,
                                 *w.get<csm::MaterialFieldProperty>());
    else if (w.defining)
      definition.add_edge(s, t, id);
    else
      cache.add_edge(s, t, id);
  }
}

/// Writes both sections into `file` ("Definition", "Cache").
inline void save_graph(const G& graph, const H5::Group& file,
                       const boost::filesystem::path& relative_to = {}) {
  Container definition(relative_to, "Definition", true, 0);
  Container cache(relative_to, "Cache", false, 0);
  register_graph(graph, definition, cache);
  if (!relative_to.empty()) definition.path_to_relative(relative_to);
  definition.save(file.createGroup("Definition"));
  cache.save(file.createGroup("Cache"));
}

/// Reads both sections of `file` into `graph`; returns the position map.
inline std::vector<std::uint64_t> load_graph(G& graph, const H5::Group& file,
                                             const boost::filesystem::path& directory = {}) {
  std::vector<std::uint64_t> descriptors;
  Container definition(directory, "Definition", true, 0);
  definition.read(file.openGroup("Definition"));
  definition.to_graph(graph, descriptors);
  Container cache(directory, "Cache", false, 0);
  cache.read(file.openGroup("Cache"));
  cache.to_graph(graph, descriptors);
  return descriptors;
}

}  // namespace kesth5_test
