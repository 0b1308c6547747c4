#include "tamrel/src/io/load_nodal_results.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io {

void load_abaqus_nodal_results(const boost::filesystem::path&, const csm::ModelGraph&,
                               csm::NodalSolution&) {
  ORVO_RUNTIME_ERROR("load_abaqus_nodal_results: reading field reports is not available yet.");
}

void load_kelvo_nodal_results(const boost::filesystem::path&, const csm::ModelGraph&,
                              csm::NodalSolution&) {
  ORVO_RUNTIME_ERROR("load_kelvo_nodal_results: reading nodal listings is not available yet.");
}

void load_kelvo_nodal_results(const boost::filesystem::path&, const boost::filesystem::path&,
                              const csm::ModelGraph&, csm::NodalSolution&) {
  ORVO_RUNTIME_ERROR("load_kelvo_nodal_results: reading nodal listings is not available yet.");
}

void load_nastran_nodal_results(const boost::filesystem::path&, const csm::ModelGraph&,
                                csm::NodalSolution&, bool, std::uint32_t, bool, double) {
  ORVO_RUNTIME_ERROR("load_nastran_nodal_results: reading printed listings is not available yet.");
}

}  // namespace tamrel::io
