#pragma once
// A bit-exact checksum of what a query returned: FNV-1a over the bytes of
// the values, so two runs agree only when every value, its order and its
// count agree. Lets a change to the code under test be checked against the
// figure an earlier run printed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace bench {

class Checksum {
public:
  void add_bytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ ^= bytes[i];
      hash_ *= 0x100000001b3ull;
    }
  }

  template <typename T>
  void add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    add_bytes(&value, sizeof(T));
  }

  /// Element by element, so padding inside a value never counts.
  template <typename T>
  void add(const std::vector<T>& values) {
    add(values.size());
    for (const T& v : values) add_value(v);
  }

  std::uint64_t value() const { return hash_; }

private:
  template <typename T>
  void add_value(const T& v) {
    if constexpr (std::is_arithmetic_v<T>)
      add(v);
    else
      for (int k = 0; k < static_cast<int>(v.size()); ++k) add(v[k]);
  }

  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace bench
