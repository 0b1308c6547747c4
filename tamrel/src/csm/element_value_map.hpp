#pragma once
/// A value per vertex in one flat open-addressed table, for what a ply
/// update works out per element once and then only looks up.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrel::csm {

/// Vertex descriptor -> T without a heap node per entry: a ply covering
/// every shell of a large model fills one of these per update, and a node
/// per entry cost more than the work done with it. Lookup only; it offers
/// no iteration, so no result can come to depend on an order of entries.
/// The all-ones descriptor (the null vertex) cannot be a key.
template <typename T>
class ElementValueMap {
public:
  /// Room for `n` entries without growing.
  void reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  /// The value of `vd`, value-initialised when `vd` is new (as a map's
  /// `operator[]`). Throws `std::invalid_argument` for the null vertex.
  T& operator[](std::uint64_t vd) {
    if (vd == free_key) throw std::invalid_argument("ElementValueMap: the null vertex cannot be a key.");
    if (2 * (size_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    std::size_t i = home(vd);
    while (slots_[i].key != free_key) {
      if (slots_[i].key == vd) return slots_[i].value;
      i = (i + 1) & mask_;
    }
    slots_[i].key = vd;
    slots_[i].value = T{};
    ++size_;
    return slots_[i].value;
  }

  /// The value of `vd`; throws `std::out_of_range` when it has none.
  const T& at(std::uint64_t vd) const {
    const Slot* slot = find(vd);
    if (slot == nullptr) throw std::out_of_range("ElementValueMap::at: vertex " + std::to_string(vd) + " has no value.");
    return slot->value;
  }

  std::size_t count(std::uint64_t vd) const { return find(vd) == nullptr ? 0 : 1; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    slots_.clear();
    mask_ = 0;
    size_ = 0;
  }

private:
  static constexpr std::uint64_t free_key = std::numeric_limits<std::uint64_t>::max();
  struct Slot {
    std::uint64_t key = free_key;
    T value{};
  };

  /// Descriptors come in runs of neighbours; the multiplicative spread keeps
  /// a run from filling one stretch of the table.
  std::size_t home(std::uint64_t vd) const {
    return static_cast<std::size_t>((vd * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }

  const Slot* find(std::uint64_t vd) const {
    if (slots_.empty() || vd == free_key) return nullptr;
    std::size_t i = home(vd);
    while (slots_[i].key != free_key) {
      if (slots_[i].key == vd) return &slots_[i];
      i = (i + 1) & mask_;
    }
    return nullptr;
  }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const Slot& s : old) {
      if (s.key == free_key) continue;
      std::size_t i = home(s.key);
      while (slots_[i].key != free_key) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tamrel::csm
