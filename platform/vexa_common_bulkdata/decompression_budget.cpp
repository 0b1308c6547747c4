/*
 * Charges decompressed bytes to an atomic total, without a lock, and throws when a limit would be
 * passed.
 */
#include "vexa/common/bulkdata/decompression_budget.hpp"

#include <stdexcept>

namespace vexa::common::bulkdata {

void DecompressionBudget::take(const std::string& dataset, std::uint64_t bytes) {
  std::uint64_t taken = taken_.load();
  do {
    // Subtracting avoids overflow in taken + bytes: with limit 100 and 90 taken, 20 > 10 throws. A
    // failed exchange reloads taken, so this runs again.
    if (bytes > limit_ - taken)
      throw std::runtime_error("DataSet " + dataset + " would decompress to " +
                               std::to_string(bytes) + " bytes; one request may decompress " +
                               std::to_string(limit_) + " bytes and has taken " +
                               std::to_string(taken));
  } while (!taken_.compare_exchange_weak(taken, taken + bytes));
}

}  // namespace vexa::common::bulkdata
