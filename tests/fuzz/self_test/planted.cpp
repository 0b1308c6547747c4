// A target with a planted fault: reads one byte past its buffer when the
// input starts with "KEST". Built only by `scripts/fuzz.sh --self-test`,
// which must find and triage it within seconds.
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

int read_past(const std::uint8_t* data, std::size_t size) {
  auto copy = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(copy.get(), data, size);
  if (size >= 4 && copy[0] == 'K' && copy[1] == 'E' && copy[2] == 'S' && copy[3] == 'T')
    return copy[size];
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  volatile int sink = read_past(data, size);
  (void)sink;
  return 0;
}
