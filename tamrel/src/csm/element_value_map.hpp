#pragma once
/// A value per vertex in flat tables (by vertex, or open-addressed), for
/// what a ply update works out per element once and then only looks up.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tamrel::csm {

/// Whether a table of `entries` keys below `bound` is kept by key (a slot
/// for every possible key) rather than hashed: only where the keys are at
/// least an eighth of the bound. A table by key costs work in the bound
/// however few keys it holds, and a model of many small sets fills one per
/// set.
inline bool table_by_key(std::size_t entries, std::size_t bound) { return 8 * entries >= bound; }

/// Vertex descriptor -> T without a heap node per entry: a ply covering
/// every shell of a large model fills one of these per update, and a node
/// per entry cost more than the work done with it. Lookup only; it offers
/// no iteration, so no result can come to depend on an order of entries.
/// The all-ones descriptor (the null vertex) cannot be a key.
template <typename T>
class ElementValueMap {
public:
  ElementValueMap() = default;
  // A map moved from is left empty, as its vectors are.
  ElementValueMap(ElementValueMap&& other) noexcept
      : slots_(std::move(other.slots_)), values_(std::move(other.values_)), covered_(other.covered_),
        present_(std::move(other.present_)), mask_(other.mask_), size_(other.size_), hashed_(other.hashed_) {
    other.clear();
  }
  ElementValueMap& operator=(ElementValueMap&& other) noexcept {
    if (this != &other) {
      slots_ = std::move(other.slots_);
      values_ = std::move(other.values_);
      covered_ = other.covered_;
      present_ = std::move(other.present_);
      mask_ = other.mask_;
      size_ = other.size_;
      hashed_ = other.hashed_;
      other.clear();
    }
    return *this;
  }
  ElementValueMap(const ElementValueMap& other)
      : slots_(other.slots_), covered_(other.covered_), present_(other.present_), mask_(other.mask_),
        size_(other.size_), hashed_(other.hashed_) {
    if (covered_ == 0) return;
    values_.reset(new Cell[covered_]);
    // Bytes, as they are: cells never written hold no value to copy.
    std::memcpy(static_cast<void*>(values_.get()), static_cast<const void*>(other.values_.get()),
                covered_ * sizeof(Cell));
  }
  ElementValueMap& operator=(const ElementValueMap& other) {
    if (this != &other) *this = ElementValueMap(other);
    return *this;
  }

  /// Keys below `bound` are kept in a table indexed by the key itself: a
  /// ply's elements are most of a model's vertices, and a hashed slot per
  /// entry takes more memory to fill than a value per vertex. Keys from
  /// `bound` up are hashed as before. Only on an empty map (else
  /// `std::logic_error`); `clear` drops it.
  void cover(std::size_t bound) {
    if (size_ != 0) throw std::logic_error("ElementValueMap::cover: the map is not empty.");
    // A cell is written when its key comes and read only once its bit is
    // set, so the table is left unfilled: a ply on half a model's vertices
    // then touches only the pages of its own keys, not fresh memory for
    // every vertex.
    values_.reset(new Cell[bound]);
    covered_ = bound;
    present_.assign((bound + 63) / 64, 0);
  }

  /// Room for `entries` keys, most below `bound`: by vertex (`cover`) where
  /// they are a sizeable share of the bound, else hashed (`reserve`), so
  /// that a ply on a small patch of a large model does not fill a value for
  /// every vertex of the model.
  void prepare(std::size_t entries, std::size_t bound) {
    if (table_by_key(entries, bound))
      cover(bound);
    else
      reserve(entries);
  }

  /// Room for `n` hashed entries without growing.
  void reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  /// The value of `vd`, value-initialised when `vd` is new (as a map's
  /// `operator[]`). Throws `std::invalid_argument` for the null vertex.
  T& operator[](std::uint64_t vd) {
    if (vd < covered_) {
      std::uint64_t& word = present_[vd >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (vd & 63);
      if (!(word & bit)) {
        word |= bit;
        values_[vd].value = T{};
        ++size_;
      }
      return values_[vd].value;
    }
    if (vd == free_key) throw std::invalid_argument("ElementValueMap: the null vertex cannot be a key.");
    if (2 * (hashed_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    std::size_t i = home(vd);
    while (slots_[i].key != free_key) {
      if (slots_[i].key == vd) return slots_[i].value;
      i = (i + 1) & mask_;
    }
    slots_[i].key = vd;
    slots_[i].value = T{};
    ++size_;
    ++hashed_;
    return slots_[i].value;
  }

  /// The value of `vd`; throws `std::out_of_range` when it has none.
  const T& at(std::uint64_t vd) const {
    if (vd < covered_) {
      if (!is_present(vd)) throw absent(vd);
      return values_[vd].value;
    }
    const Slot* slot = find(vd);
    if (slot == nullptr) throw absent(vd);
    return slot->value;
  }

  /// The value of `vd`, or null when it has none: one look-up where
  /// `count` and `at` would take two.
  const T* get(std::uint64_t vd) const {
    if (vd < covered_) return is_present(vd) ? &values_[vd].value : nullptr;
    const Slot* slot = find(vd);
    return slot == nullptr ? nullptr : &slot->value;
  }

  std::size_t count(std::uint64_t vd) const {
    if (vd < covered_) return is_present(vd) ? 1 : 0;
    return find(vd) == nullptr ? 0 : 1;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    slots_.clear();
    values_.reset();
    covered_ = 0;
    present_.clear();
    mask_ = 0;
    size_ = 0;
    hashed_ = 0;
  }

private:
  static constexpr std::uint64_t free_key = std::numeric_limits<std::uint64_t>::max();
  struct Slot {
    std::uint64_t key = free_key;
    T value{};
  };

  bool is_present(std::uint64_t vd) const { return (present_[vd >> 6] >> (vd & 63)) & 1u; }

  static std::out_of_range absent(std::uint64_t vd) {
    return std::out_of_range("ElementValueMap::at: vertex " + std::to_string(vd) + " has no value.");
  }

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
  // A struct, so that a table of bools is one of bytes with references;
  // without an initialiser, so that making the table writes nothing.
  struct Cell {
    T value;
  };
  static_assert(std::is_trivially_copyable_v<Cell>, "a table by key is copied as bytes");
  std::unique_ptr<Cell[]> values_;
  std::size_t covered_ = 0;
  std::vector<std::uint64_t> present_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::size_t hashed_ = 0;
};

}  // namespace tamrel::csm
