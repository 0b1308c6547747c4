/*
 * Offers a result set as eight separate containers, and a summary table of the sets in a file. The
 * path overload opens the file and passes it to the overload for an open file, which reads the
 * header, settles the set number, reads the set and moves its containers to the outputs. The
 * summary goes through the same header and set readers but asks for no containers, and it reports
 * failure by its return value where the other two throw.
 */
#include "quobin/kelvo/rst_parser.hpp"

#include "orvo_utils/src/assertion.hpp"
#include "rst_file_access.hpp"

namespace quobin::kelvo {

void RSTParser::operator()(const boost::filesystem::path& path,
                           ResultContainer& nodal_coordinates, ResultContainer& nodal_rotations,
                           ResultContainer& deformation_data, ResultContainer& stress_data,
                           ResultContainer& strain_data, ResultContainer& nodal_temperatures,
                           ResultContainer& shear_forces, ResultContainer& material_records,
                           bool& has_principal_stresses, int result_set,
                           bool read_stresses_strains) const {
  // The outputs are emptied before the file is opened, as they are for a
  // file that opens but holds no such set.
  for (ResultContainer* c : {&nodal_coordinates, &nodal_rotations, &deformation_data, &stress_data,
                             &strain_data, &nodal_temperatures, &shear_forces, &material_records})
    c->clear();
  has_principal_stresses = false;
  const H5::H5File file = detail::open_rst_file(path);
  (*this)(file, path.string(), nodal_coordinates, nodal_rotations, deformation_data, stress_data,
          strain_data, nodal_temperatures, shear_forces, material_records, has_principal_stresses,
          result_set, read_stresses_strains);
}

void RSTParser::operator()(const H5::H5File& file, const std::string& file_name,
                           ResultContainer& nodal_coordinates, ResultContainer& nodal_rotations,
                           ResultContainer& deformation_data, ResultContainer& stress_data,
                           ResultContainer& strain_data, ResultContainer& nodal_temperatures,
                           ResultContainer& shear_forces, ResultContainer& material_records,
                           bool& has_principal_stresses, int result_set,
                           bool read_stresses_strains) const {
  // The order must be that of the containers in RstSet, because out[i] receives container i below.
  const std::array<ResultContainer*, num_rst_containers> out = {
      &nodal_coordinates, &nodal_rotations,    &deformation_data, &stress_data,
      &strain_data,       &nodal_temperatures, &shear_forces,     &material_records};
  // Repeated here because this overload can also be called directly with an open file.
  for (ResultContainer* c : out) c->clear();
  has_principal_stresses = false;

  const detail::RstHeader header = detail::read_header(file, file_name);
  if (header.n_sets == 0)
    ORVO_RUNTIME_ERROR("Result set " + std::to_string(result_set) + " not found in " + file_name +
                       " (no sets)");
  // Zero or a negative number takes the last set and is sorted out before the cast, which would
  // turn -1 into a huge number. With 3 sets, 0 gives 3, 2 gives 2 and 4 is refused.
  const std::uint64_t number =
      result_set <= 0 ? header.n_sets : static_cast<std::uint64_t>(result_set);
  if (number > header.n_sets)
    ORVO_RUNTIME_ERROR("Result set " + std::to_string(result_set) + " not found in " + file_name +
                       " (sets 1.." + std::to_string(header.n_sets) + ")");

  std::array<bool, num_rst_containers> wanted;
  wanted.fill(true);
  if (!read_stresses_strains)
    for (const std::size_t i : rst_stress_strain_containers) wanted[i] = false;
  // The set is complete before the first output is filled, so an error while reading leaves the
  // outputs empty rather than partly filled.
  RstSet set = detail::read_set(file, file_name, number, wanted);
  for (std::size_t i = 0; i < num_rst_containers; ++i) *out[i] = std::move(set.containers[i]);
  has_principal_stresses = set.has_principal_stresses;
}

bool RSTParser::info(const boost::filesystem::path& path, std::vector<SetInfo>& sets,
                     int& n_sets, int& unit_system, std::string& title) const {
  sets.clear();
  n_sets = 0;
  unit_system = 0;
  title.clear();
  try {
    const std::string file_name = path.string();
    const H5::H5File file = detail::open_rst_file(path);
    const detail::RstHeader header = detail::read_header(file, file_name);
    std::vector<SetInfo> table;
    table.reserve(header.n_sets);
    std::array<bool, num_rst_containers> none;
    // With nothing wanted, read_set reads the attributes alone. This keeps the table cheap for
    // large files, but a true result says nothing about the containers.
    none.fill(false);
    for (std::uint64_t n = 1; n <= header.n_sets; ++n) {
      const RstSet set = detail::read_set(file, file_name, n, none);
      table.emplace_back(n, set.time, set.load_step, set.substep, set.cumulative_iteration);
    }
    // The outputs are filled after the last set has been read, so a damaged set leaves them in the
    // reset state from above.
    sets = std::move(table);
    n_sets = static_cast<int>(header.n_sets);
    unit_system = header.unit_system;
    title = header.title;
    return true;
  } catch (...) {
    // The library's own exceptions do not derive from std::exception.
    return false;
  }
}

}  // namespace quobin::kelvo
