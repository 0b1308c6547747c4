#pragma once
/// The reference-surface mesh file: nodes and elements of a model's mesh in
/// an HDF5 file (layout in FORMAT.md beside this library).

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "orvo_utils/src/graph/node_blocks.hpp"
#include "orvo_utils/src/graph/object_slabs.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "orvo/fresh_memory.hpp"
#include "orvo/structure_stamp.hpp"
#include "tamrel/src/csm/element_factory.hpp"

namespace tamrel::io::h5 {

/// A mesh as the file stores it. Element e uses the node labels
/// `element_nodes[element_node_offsets[e] .. element_node_offsets[e+1])`
/// in connectivity order.
struct MeshData {
  std::vector<std::uint32_t> node_labels;
  std::vector<double> node_coords;  ///< x, y, z per node
  std::vector<std::uint32_t> element_labels;
  std::vector<std::uint16_t> element_types;  ///< entity type ids
  std::vector<std::uint32_t> element_node_offsets{0};
  std::vector<std::uint32_t> element_nodes;  ///< node labels
};

/// The datasets of a mesh file without a copy of them, laid out as in
/// `MeshData`.
struct MeshView {
  std::span<const std::uint32_t> node_labels;
  std::span<const double> node_coords;
  std::span<const std::uint32_t> element_labels;
  std::span<const std::uint16_t> element_types;
  std::span<const std::uint32_t> element_node_offsets;
  std::span<const std::uint32_t> element_nodes;
};

/// A dataset's values in storage of exactly their count that the read
/// fills whole, never cleared before it.
template <typename T>
struct ReadValues {
  std::unique_ptr<T[]> data;
  std::size_t size = 0;
  std::span<const T> view() const noexcept { return {data.get(), size}; }
};

/// A mesh file's datasets as read, for a caller that passes over them once
/// and drops them (`reload_mesh`): megabytes a `MeshData` would clear
/// before the read overwrites them.
struct MeshBuffers {
  ReadValues<std::uint32_t> node_labels;
  ReadValues<double> node_coords;
  ReadValues<std::uint32_t> element_labels;
  ReadValues<std::uint16_t> element_types;
  ReadValues<std::uint32_t> element_node_offsets;
  ReadValues<std::uint32_t> element_nodes;
  MeshView view() const noexcept {
    return {node_labels.view(),    node_coords.view(),          element_labels.view(),
            element_types.view(),  element_node_offsets.view(), element_nodes.view()};
  }
};

inline MeshView view_of(const MeshData& mesh) noexcept {
  return {mesh.node_labels,   mesh.node_coords,          mesh.element_labels,
          mesh.element_types, mesh.element_node_offsets, mesh.element_nodes};
}

/// Reads the mesh file at `path`. Throws `orvo::runtime_error` naming the
/// file and the dataset when the file is missing or unreadable or a dataset
/// is missing or has another type class or shape; "mesh file "<path>" is
/// not a regular file" for a folder, FIFO, socket or device, never opened.
MeshData read_mesh(const boost::filesystem::path& path);

/// `read_mesh` into storage the read fills without clearing it first: the
/// same datasets read in the same order, the same errors.
MeshBuffers read_mesh_buffers(const boost::filesystem::path& path);

/// Checks `mesh` as a whole: offsets start at 0, rise and end at the node
/// list's length; every element type is an element kind with a fixed node
/// count and gets that many nodes; node and element labels are unique and
/// every element node is a known node label. Throws `orvo::runtime_error`
/// naming `file` and the first fault.
void validate_mesh(const MeshData& mesh, const std::string& file);

/// Where the element node lists of a checked mesh point: the node row of
/// every entry of `element_nodes`, and how many entries name each node row.
struct MeshIndex {
  std::vector<std::uint32_t> element_node_rows;
  std::vector<std::uint32_t> node_uses;
  /// The largest node and element labels, 0 where there are none.
  std::uint32_t largest_node_label = 0;
  std::uint32_t largest_element_label = 0;
};

/// The largest node and element labels of a loaded mesh, 0 where it has none.
struct MeshLabelMaxima {
  std::uint32_t node = 0;
  std::uint32_t element = 0;
};

/// `validate_mesh`, keeping what the check looks up: the same checks in the
/// same order, the same errors.
MeshIndex index_mesh(const MeshView& mesh, const std::string& file);
inline MeshIndex index_mesh(const MeshData& mesh, const std::string& file) {
  return index_mesh(view_of(mesh), file);
}

/// `index_mesh` for buffers that are dropped after the load: the node row
/// of each element node is written over its label in
/// `buffers.element_nodes`, not into a list of its own (megabytes of fresh
/// memory for a large mesh), and `element_node_rows` stays empty. The same
/// checks in the same order, the same errors; after one, some labels may
/// already be rows.
MeshIndex index_mesh_in_place(MeshBuffers& buffers, const std::string& file);

/// Writes `mesh` to `path` through a temporary file beside it and a rename,
/// so an existing file stays whole until the new one is complete. Throws
/// `orvo::runtime_error` naming the file on failure.
void write_mesh(const boost::filesystem::path& path, const MeshData& mesh);

/// Loads the mesh file at `path` into `graph`: one node per node row, then
/// one element per element row, linked to its nodes by plain edges in
/// connectivity order; all of them derived (defining flag clear), so the
/// model file never saves them. `refsurf_vd` must be the reference surface
/// the mesh belongs to. The file is read and checked completely before the
/// graph changes; a graph that already holds nodes or elements is refused.
/// Returns the mesh's largest labels: the graph's nodes and elements are
/// then exactly the mesh's, and a caller needs no walk over them to know.
template <typename Graph>
MeshLabelMaxima reload_mesh(const boost::filesystem::path& path, Graph& graph, std::uint64_t refsurf_vd) {
  const std::string file = path.string();
  ORVO_ASSERT(refsurf_vd < num_vertices(graph) &&
                  graph[refsurf_vd].template is<tamrel::csm::ReferenceSurface>(),
              "reload_mesh: vertex " + std::to_string(refsurf_vd) +
                  " is not a reference surface.");
  const std::size_t n_vertices = num_vertices(graph);
  for (std::size_t vd = 0; vd < n_vertices; ++vd) {
    const auto type = graph[vd].type();
    if (type == tamrel::csm::entity_base::NODE || tamrel::csm::Element::is(type))
      ORVO_RUNTIME_ERROR("reload_mesh: the model already holds a mesh; \"" + file +
                         "\" is not loaded.");
  }
  MeshBuffers buffers = read_mesh_buffers(path);
  const MeshIndex index = index_mesh_in_place(buffers, file);
  const MeshView mesh = buffers.view();
  // Where the element node labels were: their node rows.
  const std::span<const std::uint32_t> element_node_rows = mesh.element_nodes;

  // The vertex list grows once for the whole mesh and for what the model
  // update derives from the model's own entities (production and analysis
  // plies, drapings: a few per entity), not by doubling: the first vertex
  // past a full list would copy every node and element once more. A node's
  // edge list holds an edge per element use; an element's its nodes and
  // room for the links the update adds (its sets, oriented set and plies),
  // which would otherwise regrow every element's list.
  constexpr std::size_t derived_per_entity = 4, element_links = 4;
  // Nothing below derives a stamped value: the mesh's wrappers count as one
  // change of structure, not one each.
  const orvo::graph::StructureChangeBatch batch;
  // A node or edge list of each vertex and a list node of each edge.
  const orvo::graph::NodeCarving carving;
  const std::size_t mesh_vertices = mesh.node_labels.size() + mesh.element_labels.size();
  orvo::graph::reserve_vertices(graph, n_vertices + mesh_vertices + derived_per_entity * n_vertices + 16);
  // Only the mesh's share of that room is written now.
  if constexpr (requires { graph.m_vertices.data(); }) {
    if (graph.m_vertices.capacity() >= graph.m_vertices.size() + mesh_vertices)
      orvo::map_for_writing(graph.m_vertices.data() + graph.m_vertices.size(),
                            mesh_vertices * sizeof(*graph.m_vertices.data()));
  }
  // With no free slot to refill, the mesh's vertices are the next ones in
  // turn: the list grows once for all of them, and each is filled in place.
  bool in_turn = false;
  std::uint64_t next = n_vertices;
  if constexpr (requires { graph.m_vertices.resize(0); }) {
    if (orvo::graph::graph_property_traits<Graph>::get(graph).free_vertex_slots.empty()) {
      graph.m_vertices.resize(n_vertices + mesh_vertices);
      in_turn = true;
    }
  }
  const auto place = [&]<typename T>(boost::shared_ptr<T>&& entity) -> std::uint64_t {
    if (!in_turn) return orvo::graph::add_vertex(graph, std::move(entity), false);
    graph[next].reset(std::move(entity), false);
    return next++;
  };
  // A plain edge's wrapper is made once, in its list node.
  const auto link = [&](std::uint64_t el, std::uint64_t node) {
    orvo::graph::place_edge(graph, el, node, [](auto&) {});
  };

  orvo::graph::ObjectSlabs slabs;
  // Placed in turn, node row i is vertex n_vertices + i: no table of the
  // nodes' vertices is written (megabytes of fresh memory for a large mesh).
  std::vector<std::uint64_t> node_vd;
  if (!in_turn) {
    orvo::reserve_mapped(node_vd, mesh.node_labels.size());
    node_vd.resize(mesh.node_labels.size());
  }
  for (std::size_t i = 0; i < mesh.node_labels.size(); ++i) {
    const tamrel::csm::Node::point_type x(mesh.node_coords[3 * i], mesh.node_coords[3 * i + 1],
                                          mesh.node_coords[3 * i + 2]);
    const std::uint64_t vd = place(slabs.make<tamrel::csm::Node>(mesh.node_labels[i], x));
    if (!in_turn) node_vd[i] = vd;
    orvo::graph::reserve_out_edges(graph, vd, index.node_uses[i]);
  }
  const auto node_vertex = [&](std::uint32_t row) -> std::uint64_t {
    return in_turn ? n_vertices + row : node_vd[row];
  };
  for (std::size_t e = 0; e < mesh.element_labels.size(); ++e) {
    const std::uint32_t label = mesh.element_labels[e];
    const std::uint64_t el = tamrel::csm::with_element_class(
        static_cast<tamrel::csm::entity_base::id_type>(mesh.element_types[e]),
        [&]<typename T>() { return place(slabs.make<T>(label)); });
    const std::uint32_t first = mesh.element_node_offsets[e], last = mesh.element_node_offsets[e + 1];
    orvo::graph::reserve_out_edges(graph, el, last - first + element_links);
    for (std::uint32_t k = first; k < last; ++k) link(el, node_vertex(element_node_rows[k]));
  }
  return {index.largest_node_label, index.largest_element_label};
}

}  // namespace tamrel::io::h5
