// libFuzzer's entry for one target, chosen at build time.
#include <cstdint>
#include <exception>

#include "tests/fuzz/targets.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kest_fuzz::prepare(KEST_FUZZ_TARGET_NAME);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    KEST_FUZZ_TARGET(data, size);
  } catch (const std::exception&) {
    // A clear refusal of the input is what the contract asks for.
  }
  return 0;
}
