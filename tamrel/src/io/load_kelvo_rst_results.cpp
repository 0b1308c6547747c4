#include "tamrel/src/io/load_kelvo_rst_results.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io {

bool load_kelvo_rst_results(const boost::filesystem::path&, const csm::ModelGraph&,
                            csm::NodalSolution&, csm::PostProcRecords&, csm::ElementTemperatures&,
                            csm::ProgressiveDamage&, csm::ElementForces&, int, bool,
                            const std::vector<boost::filesystem::path>&) {
  ORVO_RUNTIME_ERROR("load_kelvo_rst_results: reading binary result files is not available yet.");
}

}  // namespace tamrel::io
