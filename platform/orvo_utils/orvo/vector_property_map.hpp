#pragma once
/// A property map over non-negative integer keys backed by a growable array
/// that all copies of the map share: reading a key beyond the end grows the
/// array, and every copy sees the new entries.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvo {

template <typename T>
class vector_property_map {
public:
  using key_type = std::uint64_t;
  using value_type = T;

  /// Keys below this bound only: the array is indexed by 32-bit positions.
  static constexpr key_type key_limit = key_type{1} << 32;

  /// An empty map whose new entries are `fill`.
  explicit vector_property_map(const T& fill = T{})
      : store_(boost::make_shared<std::vector<T>>()), fill_(fill) {}

  /// The entry at `key`, after growing the array to cover it. A key at or
  /// above 2^32 raises std::out_of_range and leaves the map unchanged.
  T& operator[](key_type key) const {
    check(key);
    if (key >= store_->size()) store_->resize(static_cast<std::size_t>(key) + 1, fill_);
    return (*store_)[static_cast<std::size_t>(key)];
  }

  /// Entries stored so far.
  std::size_t size() const { return store_->size(); }

private:
  static void check(key_type key) {
    if (key >= key_limit) throw std::out_of_range("property map key " + std::to_string(key) + " is out of range");
  }

  boost::shared_ptr<std::vector<T>> store_;
  T fill_;
};

}  // namespace orvo
