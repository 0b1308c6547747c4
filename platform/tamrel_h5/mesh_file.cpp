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
  using orvo::io::h5::ElementKind;
  const std::string name = path.string();
  const std::optional<H5::H5File> file = detail::open_read(path, "mesh file");
  if (!file) fail(name, "cannot open the mesh file");
  MeshData mesh;
  const auto labels = [&](const char* dataset) {
    return detail::read_dataset<std::uint32_t>(*file, name, dataset, ElementKind::integer, 1);
  };
  mesh.node_labels = labels("node_labels");
  mesh.node_coords = detail::read_dataset<double>(*file, name, "node_coords", ElementKind::number, 3);
  mesh.element_labels = labels("element_labels");
  mesh.element_types =
      detail::read_dataset<std::uint16_t>(*file, name, "element_types", ElementKind::integer, 1);
  mesh.element_node_offsets = labels("element_node_offsets");
  mesh.element_nodes = labels("element_nodes");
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
  validate_mesh(mesh, path.string());
  detail::write_atomically(path, [&](H5::H5File& file) {
    detail::write_dataset(file, "node_labels", mesh.node_labels, 1);
    detail::write_dataset(file, "node_coords", mesh.node_coords, 3);
    detail::write_dataset(file, "element_labels", mesh.element_labels, 1);
    detail::write_dataset(file, "element_types", mesh.element_types, 1);
    detail::write_dataset(file, "element_node_offsets", mesh.element_node_offsets, 1);
    detail::write_dataset(file, "element_nodes", mesh.element_nodes, 1);
  });
}

}  // namespace tamrel::io::h5
