#include "tamrel/io/h5/mesh_file.hpp"

#include <stdexcept>
#include <unordered_set>

#include "h5_file.hpp"
#include "tamrel/csm/element_kind.hpp"

namespace tamrel::io::h5 {

namespace {
[[noreturn]] void fail(const std::string& file, const std::string& why) {
  ORVO_RUNTIME_ERROR("\"" + file + "\": " + why);
}
}  // namespace

MeshData read_mesh(const boost::filesystem::path& path) {
  using detail::Kind;
  const std::string file_name = path.string();
  const detail::Handle file = detail::open_read(path);
  if (!file.ok()) fail(file_name, "cannot open the mesh file");
  MeshData mesh;
  hsize_t n_nodes = 0, n_coords = 0, n_elements = 0, n_types = 0, n_offsets = 0, n_list = 0;
  mesh.node_labels = detail::read_dataset<std::uint32_t>(file.get(), file_name, "node_labels",
                                                         Kind::integer, 1, n_nodes);
  mesh.node_coords = detail::read_dataset<double>(file.get(), file_name, "node_coords",
                                                  Kind::floating, 3, n_coords);
  mesh.element_labels = detail::read_dataset<std::uint32_t>(
      file.get(), file_name, "element_labels", Kind::integer, 1, n_elements);
  mesh.element_types = detail::read_dataset<std::uint16_t>(file.get(), file_name, "element_types",
                                                           Kind::integer, 1, n_types);
  mesh.element_node_offsets = detail::read_dataset<std::uint32_t>(
      file.get(), file_name, "element_node_offsets", Kind::integer, 1, n_offsets);
  mesh.element_nodes = detail::read_dataset<std::uint32_t>(file.get(), file_name, "element_nodes",
                                                           Kind::integer, 1, n_list);
  return mesh;
}

void validate_mesh(const MeshData& mesh, const std::string& file) {
  const std::size_t n_nodes = mesh.node_labels.size();
  const std::size_t n_elements = mesh.element_labels.size();
  if (mesh.node_coords.size() != 3 * n_nodes)
    fail(file, "\"node_coords\" has " + std::to_string(mesh.node_coords.size() / 3) +
                   " rows for " + std::to_string(n_nodes) + " nodes");
  if (mesh.element_types.size() != n_elements)
    fail(file, "\"element_types\" has " + std::to_string(mesh.element_types.size()) +
                   " rows for " + std::to_string(n_elements) + " elements");
  const auto& offsets = mesh.element_node_offsets;
  if (offsets.size() != n_elements + 1)
    fail(file, "\"element_node_offsets\" has " + std::to_string(offsets.size()) +
                   " rows, expected " + std::to_string(n_elements + 1));
  if (offsets.front() != 0) fail(file, "\"element_node_offsets\" does not start at 0");
  if (offsets.back() != mesh.element_nodes.size())
    fail(file, "\"element_node_offsets\" ends at " + std::to_string(offsets.back()) +
                   ", but \"element_nodes\" holds " + std::to_string(mesh.element_nodes.size()));

  std::unordered_set<std::uint32_t> nodes;
  nodes.reserve(n_nodes);
  for (const std::uint32_t label : mesh.node_labels)
    if (!nodes.insert(label).second) fail(file, "node label " + std::to_string(label) + " is used twice");

  std::unordered_set<std::uint32_t> elements;
  elements.reserve(n_elements);
  for (std::size_t e = 0; e < n_elements; ++e) {
    const std::uint32_t label = mesh.element_labels[e];
    const std::string which = "element " + std::to_string(label);
    if (!elements.insert(label).second) fail(file, "element label " + std::to_string(label) + " is used twice");
    if (offsets[e + 1] < offsets[e]) fail(file, "\"element_node_offsets\" falls at " + which);
    const auto type = static_cast<tamrel::csm::entity_base::id_type>(mesh.element_types[e]);
    unsigned needed = 0;
    try {
      needed = tamrel::csm::element_kind(type).num_nodes;
    } catch (const std::out_of_range&) {
      fail(file, which + " has type " + std::to_string(mesh.element_types[e]) +
                     ", which is no element kind with a fixed node list");
    }
    if (offsets[e + 1] - offsets[e] != needed)
      fail(file, which + " lists " + std::to_string(offsets[e + 1] - offsets[e]) +
                     " nodes, its kind has " + std::to_string(needed));
    for (std::uint32_t k = offsets[e]; k < offsets[e + 1]; ++k)
      if (nodes.count(mesh.element_nodes[k]) == 0)
        fail(file, which + " uses node " + std::to_string(mesh.element_nodes[k]) +
                       ", which the file does not hold");
  }
}

void write_mesh(const boost::filesystem::path& path, const MeshData& mesh) {
  const std::string file_name = path.string();
  validate_mesh(mesh, file_name);
  detail::write_atomically(path, [&](hid_t file) {
    detail::write_dataset(file, file_name, "node_labels", H5T_NATIVE_UINT32,
                          mesh.node_labels.size(), 1, mesh.node_labels.data());
    detail::write_dataset(file, file_name, "node_coords", H5T_NATIVE_DOUBLE,
                          mesh.node_labels.size(), 3, mesh.node_coords.data());
    detail::write_dataset(file, file_name, "element_labels", H5T_NATIVE_UINT32,
                          mesh.element_labels.size(), 1, mesh.element_labels.data());
    detail::write_dataset(file, file_name, "element_types", H5T_NATIVE_UINT16,
                          mesh.element_types.size(), 1, mesh.element_types.data());
    detail::write_dataset(file, file_name, "element_node_offsets", H5T_NATIVE_UINT32,
                          mesh.element_node_offsets.size(), 1, mesh.element_node_offsets.data());
    detail::write_dataset(file, file_name, "element_nodes", H5T_NATIVE_UINT32,
                          mesh.element_nodes.size(), 1, mesh.element_nodes.data());
  });
}

}  // namespace tamrel::io::h5
