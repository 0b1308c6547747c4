#include "tamrel/src/io/assembly_renumbering.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io {

void apply_assembly_renumbering(const csm::ModelGraph&, const std::vector<boost::filesystem::path>&,
                                quobin::ResultContainer&, quobin::ResultContainer&,
                                quobin::ResultContainer&, quobin::ResultContainer&,
                                quobin::ResultContainer&, quobin::ResultContainer&,
                                quobin::ResultContainer&, quobin::ResultContainer&) {
  ORVO_RUNTIME_ERROR("apply_assembly_renumbering: not available yet");
}

}  // namespace tamrel::io
