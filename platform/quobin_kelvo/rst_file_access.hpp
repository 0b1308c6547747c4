#pragma once
/// Reading the result file once it is open (private to the library).

#include <H5Cpp.h>

#include <array>
#include <cstdint>
#include <string>

#include "quobin/kelvo/rst_file.hpp"

namespace quobin::kelvo::detail {

/// What the root group says about the file.
struct RstHeader {
  std::int32_t unit_system = 0;
  std::string title;
  /// Sets are "1" .. "n_sets".
  std::uint64_t n_sets = 0;
};

/// Checks the root attributes and the numbering of the sets.
RstHeader read_header(const H5::H5File& file, const std::string& file_name);

/// Reads set `number` whole: its attributes and, where `wanted[i]` holds,
/// container i. Every dataset is checked before the set is returned.
RstSet read_set(const H5::H5File& file, const std::string& file_name, std::uint64_t number,
                const std::array<bool, num_rst_containers>& wanted);

/// Opens `path` read-only; throws `orvo::runtime_error` for a missing file
/// or one that is no HDF5 file.
H5::H5File open_rst_file(const boost::filesystem::path& path);

}  // namespace quobin::kelvo::detail
