#include "tamrel/src/io/element_result_transfers.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io::load_results_helper {

std::uint32_t fill_progressive_damage_results(const quobin::ResultContainer&, const csm::ModelGraph&,
                                              csm::ProgressiveDamage&) {
  ORVO_RUNTIME_ERROR("fill_progressive_damage_results: not available yet");
}

void fill_shear_forces(const quobin::ResultContainer&, const csm::ModelGraph&,
                       csm::ElementForces&) {
  ORVO_RUNTIME_ERROR("fill_shear_forces: not available yet");
}

std::pair<bool, double> element_reference_angle(const csm::ModelGraph&, std::uint64_t, bool) {
  ORVO_RUNTIME_ERROR("element_reference_angle: not available yet");
}

std::uint32_t fill_temperature_pp_pmap_from_kelvo_data(const quobin::ResultContainer&,
                                                       const csm::ModelGraph&,
                                                       csm::ElementTemperatures&) {
  ORVO_RUNTIME_ERROR("fill_temperature_pp_pmap_from_kelvo_data: not available yet");
}

std::size_t next_temperature_index(std::uint32_t, std::size_t, std::size_t index, std::size_t) {
  return index + 1;
}

}  // namespace tamrel::io::load_results_helper
