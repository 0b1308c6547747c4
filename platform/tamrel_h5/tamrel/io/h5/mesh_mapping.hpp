#pragma once
/// The assembly mapping file: element and node labels of one model mapped to
/// the labels of an assembly (layout in FORMAT.md beside this library).

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace H5 {
class H5File;
}

namespace tamrel::io::h5 {

using LabelMap = std::unordered_map<std::uint32_t, std::uint32_t>;

/// Adds the entries of the mapping file at `path` to `element_map` and
/// `node_map` (model label → assembly label); a model label already in a
/// map takes the file's assembly label, and two model labels may share one
/// assembly label. Returns false, maps untouched, when the file is missing
/// or no HDF5 file. Throws `orvo::runtime_error` naming the file (and the
/// label) for a missing or misshapen dataset or a model label mapped twice
/// within the file, and "mapping file "<path>" is not a regular file" for a
/// folder, FIFO, socket or device, which is never opened; the maps are then
/// untouched as well.
bool load_mesh_mapping(const boost::filesystem::path& path, LabelMap& element_map,
                       LabelMap& node_map);

/// The body of the load above on a file already open (from memory, say):
/// adds its entries or throws as described there, `file_name` naming it.
void load_mesh_mapping_opened(const H5::H5File& file, const std::string& file_name,
                              LabelMap& element_map, LabelMap& node_map);

/// Writes the two maps, rows sorted by model label, through a temporary
/// file beside `path` and a rename. Throws `orvo::runtime_error` naming the
/// file on failure.
void write_mesh_mapping(const boost::filesystem::path& path, const LabelMap& element_map,
                        const LabelMap& node_map);

}  // namespace tamrel::io::h5
