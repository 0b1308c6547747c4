#pragma once
/// The solver's binary result file: an HDF5 file of numbered result sets,
/// each holding up to eight result containers (FORMAT.md beside the
/// library). This header describes a whole file in memory and writes one.

#include <boost/filesystem/path.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quobin/result_container.hpp"

namespace quobin::kelvo {

/// The containers of a result set, in the order the parser fills them; the
/// names are the group names in the file.
inline constexpr std::size_t num_rst_containers = 8;
inline constexpr std::array<const char*, num_rst_containers> rst_container_names = {
    "nodal_coordinates", "nodal_rotations", "deformation_data", "stress_data",
    "strain_data",       "nodal_temperatures", "shear_forces", "material_records"};
/// Positions of the containers that the parser skips when stresses and
/// strains are not to be read.
inline constexpr std::array<std::size_t, 3> rst_stress_strain_containers = {3, 4, 6};

/// The format written into the root attribute "format" and its version.
inline constexpr const char* rst_format_name = "kest-rst";
inline constexpr std::uint32_t rst_format_version = 1;

struct RstSet {
  double time = 0.0;
  std::uint64_t load_step = 1;
  std::uint64_t substep = 1;
  std::uint64_t cumulative_iteration = 1;
  /// Every stress point carries 11 values instead of 6.
  bool has_principal_stresses = false;
  std::array<ResultContainer, num_rst_containers> containers;
};

struct RstFileContent {
  /// The solver's unit-system number, 0 to 7; 0 when unknown.
  std::int32_t unit_system = 0;
  std::string title;
  /// Written as sets "1", "2", ... in this order.
  std::vector<RstSet> sets;
};

/// Writes `content` to `path`: into a temporary file beside it, renamed over
/// `path` once complete, so a failed write leaves an earlier file intact.
/// Content the format cannot hold (a unit system outside 0 to 7, a title
/// with a NUL character) is refused before any file is touched. Throws
/// `orvo::runtime_error` naming `path`.
void write_rst_file(const boost::filesystem::path& path, const RstFileContent& content);

}  // namespace quobin::kelvo
