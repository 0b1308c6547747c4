#pragma once
/// Reader of the solver's binary result file (FORMAT.md beside the library).

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "quobin/result_container.hpp"

namespace H5 {
class H5File;
}

namespace quobin::kelvo {

class RSTParser {
public:
  /// (set number, time, load step, substep, cumulative iteration).
  using SetInfo = std::tuple<std::uint64_t, double, std::uint64_t, std::uint64_t, std::uint64_t>;

  /// Fills the eight containers from one result set of `path`: `result_set`
  /// n >= 1 takes set n, n <= 0 the last set. Without
  /// `read_stresses_strains` the stress, strain and shear-force containers
  /// stay empty. The containers are emptied first; the whole set is checked
  /// before any of them is filled, so after an error all eight are empty.
  /// Throws `orvo::runtime_error` naming the file and, where it applies, the
  /// set, group and dataset.
  void operator()(const boost::filesystem::path& path, ResultContainer& nodal_coordinates,
                  ResultContainer& nodal_rotations, ResultContainer& deformation_data,
                  ResultContainer& stress_data, ResultContainer& strain_data,
                  ResultContainer& nodal_temperatures, ResultContainer& shear_forces,
                  ResultContainer& material_records, bool& has_principal_stresses,
                  int result_set, bool read_stresses_strains) const;

  /// The same on a file already open, such as one opened from an image in
  /// memory; `file_name` stands for the file in messages.
  void operator()(const H5::H5File& file, const std::string& file_name,
                  ResultContainer& nodal_coordinates, ResultContainer& nodal_rotations,
                  ResultContainer& deformation_data, ResultContainer& stress_data,
                  ResultContainer& strain_data, ResultContainer& nodal_temperatures,
                  ResultContainer& shear_forces, ResultContainer& material_records,
                  bool& has_principal_stresses, int result_set, bool read_stresses_strains) const;

  /// The file's table of sets, its number of sets, unit-system number and
  /// title. A file that cannot be read as a result file gives false with
  /// the outputs reset (no sets, 0, 0, ""); never throws.
  bool info(const boost::filesystem::path& path, std::vector<SetInfo>& sets, int& n_sets,
            int& unit_system, std::string& title) const;
};

}  // namespace quobin::kelvo
