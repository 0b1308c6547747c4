#include "tamrel/src/io/load_nodal_results.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io {

void load_abaqus_nodal_results(const boost::filesystem::path&, const csm::ModelGraph&,
                               csm::NodalSolution&) {
  ORVO_RUNTIME_ERROR("load_abaqus_nodal_results: not available yet");
}

void load_kelvo_nodal_results(const boost::filesystem::path&, const csm::ModelGraph&,
                              csm::NodalSolution&) {
  ORVO_RUNTIME_ERROR("load_kelvo_nodal_results: not available yet");
}

void load_kelvo_nodal_results(const boost::filesystem::path&, const boost::filesystem::path&,
                              const csm::ModelGraph&, csm::NodalSolution&) {
  ORVO_RUNTIME_ERROR("load_kelvo_nodal_results: not available yet");
}

void load_nastran_nodal_results(const boost::filesystem::path&, const csm::ModelGraph&,
                                csm::NodalSolution&, bool, std::uint32_t, bool, double) {
  ORVO_RUNTIME_ERROR("load_nastran_nodal_results: not available yet");
}

void process_nodal_rotations(const quobin::ResultContainer&, const csm::ModelGraph&,
                             csm::NodalSolution&) {
  ORVO_RUNTIME_ERROR("process_nodal_rotations: not available yet");
}

namespace load_results_helper {

void fill_nodal_pp_pmap(const quobin::ResultContainer&, const csm::ModelGraph&,
                        csm::NodalSolution&) {
  ORVO_RUNTIME_ERROR("fill_nodal_pp_pmap: not available yet");
}

}  // namespace load_results_helper

}  // namespace tamrel::io
