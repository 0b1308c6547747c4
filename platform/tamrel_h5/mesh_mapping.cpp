/*
 * Carries two label maps between memory and an HDF5 file, each as a dataset of two columns, model
 * label then assembly label. Loading opens the file, reads both datasets into temporary maps and
 * merges these into the caller's maps last. Writing flattens each map into sorted rows, then hands
 * both to one atomic write.
 */
#include "tamrel/io/h5/mesh_mapping.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "h5_file.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io::h5 {

namespace {

LabelMap read_map(const H5::H5File& file, const std::string& file_name, const std::string& name) {
  const std::vector<std::uint32_t> values = detail::read_dataset<std::uint32_t>(
      file, file_name, name, orvo::io::h5::ElementKind::integer, 2);
  const std::size_t rows = values.size() / 2;
  LabelMap map;
  map.reserve(rows);
  // Row r lies flat at 2r and 2r + 1, so six values are three rows. A repeated model label is an
  // error even when both rows agree, since emplace refuses the key.
  for (std::size_t r = 0; r < rows; ++r)
    if (!map.emplace(values[2 * r], values[2 * r + 1]).second)
      ORVO_RUNTIME_ERROR("\"" + file_name + "\": dataset \"" + name + "\" maps label " +
                         std::to_string(values[2 * r]) + " twice");
  return map;
}

// The hash map iterates in no fixed order; sorting makes equal maps give equal rows. {7: 2, 3: 9}
// becomes 3, 9, 7, 2.
std::vector<std::uint32_t> sorted_rows(const LabelMap& map) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(map.begin(), map.end());
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::uint32_t> rows;
  rows.reserve(2 * pairs.size());
  for (const auto& [model, assembly] : pairs) {
    rows.push_back(model);
    rows.push_back(assembly);
  }
  return rows;
}

}  // namespace

bool load_mesh_mapping(const boost::filesystem::path& path, LabelMap& element_map,
                       LabelMap& node_map) {
  const std::optional<H5::H5File> file = detail::open_read(path, "mapping file");
  if (!file) return false;
  load_mesh_mapping_opened(*file, path.string(), element_map, node_map);
  return true;
}

void load_mesh_mapping_opened(const H5::H5File& file, const std::string& file_name,
                              LabelMap& element_map, LabelMap& node_map) {
  // Both datasets are read before either map changes, so a throw from the second read leaves both
  // as they were.
  const LabelMap elements = read_map(file, file_name, "element_map");
  const LabelMap nodes = read_map(file, file_name, "node_map");
  // Several files add to one pair of maps; where two of them map the same
  // model label, the later file's entry stands.
  for (const auto& [model, assembly] : elements) element_map.insert_or_assign(model, assembly);
  for (const auto& [model, assembly] : nodes) node_map.insert_or_assign(model, assembly);
}

void write_mesh_mapping(const boost::filesystem::path& path, const LabelMap& element_map,
                        const LabelMap& node_map) {
  const std::vector<std::uint32_t> elements = sorted_rows(element_map);
  const std::vector<std::uint32_t> nodes = sorted_rows(node_map);
  detail::write_atomically(path, [&](H5::H5File& file) {
    detail::write_dataset(file, "element_map", elements, 2);
    detail::write_dataset(file, "node_map", nodes, 2);
  });
}

}  // namespace tamrel::io::h5
