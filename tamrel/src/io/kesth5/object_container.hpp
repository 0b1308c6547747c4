#pragma once
/// The in-memory image of one section of the model file ("Definition" or
/// "Cache"): the vertices as entity type ids, the edges as three arrays, and
/// one accessor per stored type holding the property rows.
///
/// Vertex positions are shared by both sections: vertex i of a section has
/// position index_offset + i. Edges are numbered per section. Accessors are
/// visited in byte-wise name order. A container serves one load or one save
/// on one thread.
///
/// Loading validates the whole section (edge arrays, edge ends, index rows
/// and their types, the offset against the positions already placed) before
/// the graph is changed, so a refused section leaves vertices, edges and
/// free slots as they were.

#include <H5Cpp.h>
#include <boost/filesystem/path.hpp>
#include <boost/graph/adjacency_list.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/nodes.hpp"
#include "orvo/log/logger.hpp"
#include "orvo/relative_path.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/io/h5/hdf5_helpers.hpp"
#include "tamrel/src/io/kesth5/accessors.hpp"

namespace tamrel::io::kesth5 {

template <typename G>
class H5ObjectContainer {
public:
  using vertex_registry = std::map<std::string, std::unique_ptr<VertexObjectAccessorBase<G>>>;
  using edge_registry = std::map<std::string, std::unique_ptr<EdgeObjectAccessorBase<G>>>;

  /// Registers the accessors of every stored type; the cached-only types
  /// only when `defining` is false. `directory` resolves relative paths on read.
  H5ObjectContainer(boost::filesystem::path directory, std::string name, bool defining,
                    std::uint32_t index_offset);
  H5ObjectContainer(const H5ObjectContainer&) = delete;
  H5ObjectContainer& operator=(const H5ObjectContainer&) = delete;

  /// Fills the arrays and the columns from `section`. A missing dataset or
  /// property group raises the assertion error naming it.
  void read(const H5::Group& section);
  /// Adds the section's vertices (free slots first, ascending), edges and
  /// objects to `graph`; `vertex_descriptors` maps positions to vertices and
  /// grows to index_offset + n. Refuses an invalid section before any change.
  void to_graph(G& graph, std::vector<std::uint64_t>& vertex_descriptors);
  /// Writes the arrays, "VertexProperties" and "EdgeProperties" into `section`.
  void save(const H5::Group& section);

  /// The registered vertex accessor `type_name` as AccessorT; an unknown
  /// name raises the assertion error, another class `std::bad_cast`.
  template <typename AccessorT>
  AccessorT& vertex_object_accessor(const std::string& type_name);

  /// Rewrites the collected values of the five path columns relative to `directory`.
  void path_to_relative(const boost::filesystem::path& directory);

  /// Registers one row of `object` in the accessor `type_name`. With
  /// `register_vertex` the vertex is appended and `index` set to its
  /// position; otherwise `index` names a vertex registered before. An
  /// unregistered name logs at debug level and returns false, changing nothing.
  template <typename T>
  bool add_vertex_object(const std::string& type_name, std::uint16_t type_id, const T& object,
                         std::uint32_t& index, bool register_vertex);
  /// Appends the edge and one row of `object` under the edge's number.
  template <typename T>
  bool add_edge_object(std::uint32_t source, std::uint32_t target, const std::string& type_name,
                       std::uint16_t edge_type_id, const T& object);
  /// Appends an edge without object; returns its number in the section.
  std::uint32_t add_edge(std::uint32_t source, std::uint32_t target, std::uint16_t edge_type_id);

  /// Sets the position of the first vertex; only before any vertex is registered.
  void set_index_offset(std::uint32_t index_offset);

  const std::string& name() const { return name_; }
  bool defining() const { return defining_; }
  std::uint32_t index_offset() const { return index_offset_; }
  const std::vector<std::uint16_t>& vertices() const { return vertices_; }
  const std::vector<std::uint32_t>& edge_sources() const { return edge_sources_; }
  const std::vector<std::uint32_t>& edge_targets() const { return edge_targets_; }
  const std::vector<std::uint16_t>& edge_types() const { return edge_types_; }
  const vertex_registry& vertex_objects() const { return vertex_objects_; }
  const edge_registry& edge_objects() const { return edge_objects_; }

private:
  /// Raises before the graph changes when the section cannot be placed.
  void validate(const G& graph, const std::vector<std::uint64_t>& vertex_descriptors) const;
  void check_edge_end(int position_type, std::uint32_t position, const char* array,
                      std::size_t row) const;
  void warn_unknown_groups(const H5::Group& group, bool vertex) const;

  std::string name_;
  bool defining_;
  std::uint32_t index_offset_;
  std::vector<std::uint16_t> vertices_;
  vertex_registry vertex_objects_;
  edge_registry edge_objects_;
  std::vector<std::uint32_t> edge_sources_;
  std::vector<std::uint32_t> edge_targets_;
  std::vector<std::uint16_t> edge_types_;
};

}  // namespace tamrel::io::kesth5

#include "tamrel/src/io/kesth5/object_container_impl.hpp"
