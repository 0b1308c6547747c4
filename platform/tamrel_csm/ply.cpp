#include "tamrel/csm/ply.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

void ProductionPly::pp_ply_nr(std::uint32_t ply_nr, std::uint32_t k) {
  ORVO_ASSERT(k < ply_number_block, "ProductionPly::pp_ply_nr: layer index " + std::to_string(k) +
                                        " of production ply " + id() + " does not fit.");
  pp_ply_nr(std::uint64_t(ply_nr) * ply_number_block + k);
}

void AnalysisPly::ap_ply_nr(std::uint64_t pp_ply_nr, std::uint32_t d) {
  ORVO_ASSERT(d >= 1 && d < ply_number_block,
              "AnalysisPly::ap_ply_nr: layer number " + std::to_string(d) + " of analysis ply " +
                  id() + " is outside 1 to 999999.");
  ap_ply_nr(pp_ply_nr * ply_number_block + d);
}

}  // namespace tamrel::csm
