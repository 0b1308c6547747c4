#include "tamrel/io/h5/mesh_file.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "h5_file.hpp"
#include "tamrel/csm/element_kind.hpp"
#include "orvo/fresh_memory.hpp"

namespace tamrel::io::h5 {

namespace {
[[noreturn]] void fail(const std::string& file, const std::string& why) {
  ORVO_RUNTIME_ERROR("\"" + file + "\": " + why);
}

/// Reads the mesh file's datasets in order into a `Mesh`'s members, each
/// through `read(member, file, file_name, dataset, kind, columns)`.
template <typename Mesh, typename Read>
Mesh read_mesh_with(const boost::filesystem::path& path, Read&& read) {
  using orvo::io::h5::ElementKind;
  const std::string name = path.string();
  const std::optional<H5::H5File> file = detail::open_read(path, "mesh file");
  if (!file) fail(name, "cannot open the mesh file");
  Mesh mesh;
  const auto get = [&](auto& into, const char* dataset, ElementKind kind, hsize_t columns) {
    into = read(into, *file, name, std::string(dataset), kind, columns);
  };
  get(mesh.node_labels, "node_labels", ElementKind::integer, 1);
  get(mesh.node_coords, "node_coords", ElementKind::number, 3);
  get(mesh.element_labels, "element_labels", ElementKind::integer, 1);
  get(mesh.element_types, "element_types", ElementKind::integer, 1);
  get(mesh.element_node_offsets, "element_node_offsets", ElementKind::integer, 1);
  get(mesh.element_nodes, "element_nodes", ElementKind::integer, 1);
  return mesh;
}
}  // namespace

MeshData read_mesh(const boost::filesystem::path& path) {
  return read_mesh_with<MeshData>(path, []<typename T>(const std::vector<T>&, auto&&... args) {
    return detail::read_dataset<T>(args...);
  });
}

MeshBuffers read_mesh_buffers(const boost::filesystem::path& path) {
  return read_mesh_with<MeshBuffers>(path, []<typename T>(const ReadValues<T>&, auto&&... args) {
    return detail::read_dataset_values<T>(args...);
  });
}

namespace {

constexpr std::uint32_t no_row = 0xFFFFFFFFu;

std::uint32_t largest_of(std::span<const std::uint32_t> labels) {
  std::uint32_t largest = 0;
  for (const std::uint32_t label : labels) largest = std::max(largest, label);
  return largest;
}

/// Whether labels are about as dense as their rows (as meshes number them):
/// then a table indexed by label beats hashing.
bool dense(std::uint32_t largest, std::size_t count) {
  return largest < 4 * std::uint64_t{count} + 1024;
}

/// Rows of unique labels: a table indexed by label where the labels are
/// dense, a hash map where they are sparse.
class LabelRows {
 public:
  explicit LabelRows(std::span<const std::uint32_t> labels) {
    const std::uint32_t largest = largest_of(labels);
    if (dense(largest, labels.size())) {
      orvo::reserve_mapped(dense_, static_cast<std::size_t>(largest) + 1);
      dense_.assign(static_cast<std::size_t>(largest) + 1, no_row);
    } else
      sparse_.reserve(labels.size());
    largest_ = largest;
  }
  /// The largest label, 0 for none.
  std::uint32_t largest() const { return largest_; }
  /// False when `label` has a row already.
  bool insert(std::uint32_t label, std::uint32_t row) {
    if (!dense_.empty()) {
      std::uint32_t& slot = dense_[label];
      if (slot != no_row) return false;
      slot = row;
      return true;
    }
    return sparse_.emplace(label, row).second;
  }
  /// The row of `label`, `no_row` when it has none.
  std::uint32_t find(std::uint32_t label) const {
    if (!dense_.empty()) return label < dense_.size() ? dense_[label] : no_row;
    const auto it = sparse_.find(label);
    return it == sparse_.end() ? no_row : it->second;
  }

 private:
  std::vector<std::uint32_t> dense_;
  std::unordered_map<std::uint32_t, std::uint32_t> sparse_;
  std::uint32_t largest_ = 0;
};

/// Labels met so far, for labels that need no row: a bit per label where
/// they are dense (a 32nd of a table of rows), a hash set where sparse.
class LabelSet {
 public:
  explicit LabelSet(std::span<const std::uint32_t> labels) : largest_(largest_of(labels)) {
    if (dense(largest_, labels.size())) {
      const std::size_t words = static_cast<std::size_t>(largest_) / 64 + 1;
      orvo::reserve_mapped(bits_, words);
      bits_.assign(words, 0);
    } else
      sparse_.reserve(labels.size());
  }
  std::uint32_t largest() const { return largest_; }
  /// False when `label` was met already.
  bool insert(std::uint32_t label) {
    if (!bits_.empty()) {
      std::uint64_t& word = bits_[label / 64];
      const std::uint64_t bit = std::uint64_t{1} << (label % 64);
      if (word & bit) return false;
      word |= bit;
      return true;
    }
    return sparse_.insert(label).second;
  }

 private:
  std::uint32_t largest_;
  std::vector<std::uint64_t> bits_;
  std::unordered_set<std::uint32_t> sparse_;
};

}  // namespace

void validate_mesh(const MeshData& mesh, const std::string& file) { (void)index_mesh(mesh, file); }

namespace {

/// The checks of `index_mesh`, handing the node row of element node k to
/// `put_row(k, row)` in list order, after label k was read for the last time.
template <typename PutRow>
MeshIndex index_with(const MeshView& mesh, const std::string& file, PutRow&& put_row) {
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
  // Rows are 32-bit like the offsets, which already bound the node list.
  if (n_nodes >= no_row) fail(file, "holds " + std::to_string(n_nodes) + " nodes, too many to index");

  MeshIndex index;
  LabelRows nodes(mesh.node_labels);
  for (std::size_t i = 0; i < n_nodes; ++i) {
    const std::uint32_t label = mesh.node_labels[i];
    if (!nodes.insert(label, static_cast<std::uint32_t>(i)))
      fail(file, "node label " + std::to_string(label) + " is used twice");
  }

  LabelSet elements(mesh.element_labels);
  orvo::reserve_mapped(index.node_uses, n_nodes);
  index.node_uses.assign(n_nodes, 0);
  const auto which = [&](std::size_t e) { return "element " + std::to_string(mesh.element_labels[e]); };
  // Meshes hold few element kinds, mostly in runs: the last one is kept.
  std::uint16_t last_type = 0;
  unsigned last_needed = 0;
  bool known = false;
  for (std::size_t e = 0; e < n_elements; ++e) {
    const std::uint32_t label = mesh.element_labels[e];
    if (!elements.insert(label))
      fail(file, "element label " + std::to_string(label) + " is used twice");
    if (offsets[e + 1] < offsets[e]) fail(file, "\"element_node_offsets\" falls at " + which(e));
    if (!known || mesh.element_types[e] != last_type) {
      const auto type = static_cast<tamrel::csm::entity_base::id_type>(mesh.element_types[e]);
      try {
        last_needed = tamrel::csm::element_kind(type).num_nodes;
      } catch (const std::out_of_range&) {
        fail(file, which(e) + " has type " + std::to_string(mesh.element_types[e]) +
                       ", which is no element kind with a fixed node list");
      }
      last_type = mesh.element_types[e];
      known = true;
    }
    if (offsets[e + 1] - offsets[e] != last_needed)
      fail(file, which(e) + " lists " + std::to_string(offsets[e + 1] - offsets[e]) +
                     " nodes, its kind has " + std::to_string(last_needed));
    for (std::uint32_t k = offsets[e]; k < offsets[e + 1]; ++k) {
      const std::uint32_t row = nodes.find(mesh.element_nodes[k]);
      if (row == no_row)
        fail(file, which(e) + " uses node " + std::to_string(mesh.element_nodes[k]) +
                       ", which the file does not hold");
      put_row(k, row);
      ++index.node_uses[row];
    }
  }
  index.largest_node_label = nodes.largest();
  index.largest_element_label = elements.largest();
  return index;
}

}  // namespace

MeshIndex index_mesh(const MeshView& mesh, const std::string& file) {
  // Filled in list order (the offsets start at 0 and rise), never cleared
  // first; a check that fails drops it.
  std::vector<std::uint32_t> rows;
  orvo::reserve_mapped(rows, mesh.element_nodes.size());
  MeshIndex index = index_with(mesh, file, [&](std::size_t, std::uint32_t row) { rows.push_back(row); });
  index.element_node_rows = std::move(rows);
  return index;
}

MeshIndex index_mesh_in_place(MeshBuffers& buffers, const std::string& file) {
  std::uint32_t* const rows = buffers.element_nodes.data.get();
  return index_with(buffers.view(), file, [rows](std::size_t k, std::uint32_t row) { rows[k] = row; });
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
