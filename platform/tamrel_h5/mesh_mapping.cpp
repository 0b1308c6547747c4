#include "tamrel/io/h5/mesh_mapping.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "h5_file.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io::h5 {

namespace {

LabelMap read_map(hid_t file, const std::string& file_name, const std::string& name) {
  hsize_t rows = 0;
  const std::vector<std::uint32_t> values =
      detail::read_dataset<std::uint32_t>(file, file_name, name, detail::Kind::integer, 2, rows);
  LabelMap map;
  map.reserve(rows);
  for (hsize_t r = 0; r < rows; ++r)
    if (!map.emplace(values[2 * r], values[2 * r + 1]).second)
      ORVO_RUNTIME_ERROR("\"" + file_name + "\": dataset \"" + name + "\" maps label " +
                         std::to_string(values[2 * r]) + " twice");
  return map;
}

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
  const detail::Handle file = detail::open_read(path);
  if (!file.ok()) return false;
  const std::string file_name = path.string();
  LabelMap elements = read_map(file.get(), file_name, "element_map");
  LabelMap nodes = read_map(file.get(), file_name, "node_map");
  element_map = std::move(elements);
  node_map = std::move(nodes);
  return true;
}

void write_mesh_mapping(const boost::filesystem::path& path, const LabelMap& element_map,
                        const LabelMap& node_map) {
  const std::string file_name = path.string();
  const std::vector<std::uint32_t> elements = sorted_rows(element_map);
  const std::vector<std::uint32_t> nodes = sorted_rows(node_map);
  detail::write_atomically(path, [&](hid_t file) {
    detail::write_dataset(file, file_name, "element_map", H5T_NATIVE_UINT32, elements.size() / 2,
                          2, elements.data());
    detail::write_dataset(file, file_name, "node_map", H5T_NATIVE_UINT32, nodes.size() / 2, 2,
                          nodes.data());
  });
}

}  // namespace tamrel::io::h5
