#pragma once
/// Per-element, per-layer, per-point records held flat: every record in one
/// contiguous buffer, a table of layers (where each starts in the buffer and
/// how many records it holds) and a table of entries (each a run of
/// consecutive layers). A scope of a few hundred thousand elements is then
/// three allocations instead of one per element and one per layer, and
/// reordering the entries moves only the entry table.
///
/// Read access mirrors a vector of vectors of vectors: `table[i]` is an
/// entry with `size()`, `empty()` and `[l]`, a layer with `size()`, `[k]`,
/// `begin()`/`end()`. A mutable layer may shrink in place; one that grows is
/// moved to the end of the buffer, so references into the buffer do not
/// survive a growing layer.
///
/// Not synchronised: concurrent readers are fine, and concurrent writers to
/// records of different entries, as long as no layer grows meanwhile.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/fresh_memory.hpp"

namespace kest::vexa {

namespace bulk_memory {
/// Storage for large record buffers. Blocks of 2 MiB and more are aligned
/// to 2 MiB and advised for transparent huge pages: first touching a few
/// hundred megabytes page by page costs more than the work done on them.
/// Throws `std::bad_alloc` when nothing is left.
void* allocate(std::size_t bytes);
/// Gives back a block of `allocate` of the same size.
void release(void* block, std::size_t bytes) noexcept;
}  // namespace bulk_memory

/// A standard allocator over `bulk_memory`.
template <typename T>
struct BulkAllocator {
  using value_type = T;
  BulkAllocator() = default;
  template <typename U>
  BulkAllocator(const BulkAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(bulk_memory::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { bulk_memory::release(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const BulkAllocator<U>&) const noexcept {
    return true;
  }
};

/// The records of each layer of element `i` of a flat element table of
/// `n_records` records: the element's records run from its pointer to the
/// next one (the last to the end) and split into equal layers. The table
/// must have been checked (pointers from 0, not decreasing, counts that
/// split evenly).
inline std::size_t split_layer_records(const std::vector<std::uint32_t>& pointers,
                                       const std::vector<std::uint32_t>& num_layers,
                                       std::size_t n_records, std::size_t i) {
  if (num_layers[i] == 0) return 0;
  const std::size_t end = i + 1 < pointers.size() ? pointers[i + 1] : n_records;
  return (end - pointers[i]) / num_layers[i];
}

/// `BulkAllocator` whose new elements are default-initialised: a table of
/// plain slots grows without its new slots being written, for code that
/// writes every one of them itself.
template <typename T>
struct UnwrittenAllocator : BulkAllocator<T> {
  UnwrittenAllocator() = default;
  template <typename U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename Record>
class LayeredRecords {
  // No member initialisers: `assign_split` sizes the tables of a large
  // scope and writes every slot once, rather than zeroing megabytes first.
  struct LayerSlot {
    std::size_t begin;
    std::size_t size;
  };
  struct EntrySlot {
    std::size_t first_layer;
    std::size_t n_layers;
  };
  template <typename Slot>
  using Slots = std::vector<Slot, UnwrittenAllocator<Slot>>;

public:
  using Nested = std::vector<std::vector<std::vector<Record>>>;
  using Buffer = std::vector<Record, BulkAllocator<Record>>;

  /// A layer that can be written and resized.
  class LayerRef {
  public:
    LayerRef(LayeredRecords& table, std::size_t layer) : table_(&table), layer_(layer) {}
    std::size_t size() const { return slot().size; }
    bool empty() const { return size() == 0; }
    Record* begin() const { return table_->records_.data() + slot().begin; }
    Record* end() const { return begin() + size(); }
    Record& operator[](std::size_t k) const { return begin()[k]; }
    /// Shrinks in place; growing moves the layer to the end of the buffer,
    /// keeping its records, and leaves the new ones default-constructed.
    void resize(std::size_t n) const {
      if (n <= size()) {
        slot().size = n;
        return;
      }
      const std::size_t old_begin = slot().begin, old_size = size();
      auto& records = table_->records_;
      records.resize(records.size() + n);
      std::copy_n(records.begin() + static_cast<std::ptrdiff_t>(old_begin), old_size,
                  records.end() - static_cast<std::ptrdiff_t>(n));
      slot() = {records.size() - n, n};
    }
    /// The layer becomes a copy of `from`.
    void assign(const std::vector<Record>& from) const {
      if (from.size() > size()) resize(from.size());
      slot().size = from.size();
      std::copy(from.begin(), from.end(), begin());
    }
    std::span<const Record> records() const { return {begin(), size()}; }

  private:
    LayerSlot& slot() const { return table_->layers_[layer_]; }
    LayeredRecords* table_;
    std::size_t layer_;
  };

  /// The layers of one entry, read only.
  class ConstEntry {
  public:
    class iterator {
    public:
      using value_type = std::span<const Record>;
      using difference_type = std::ptrdiff_t;
      iterator(const ConstEntry* entry, std::size_t l) : entry_(entry), l_(l) {}
      value_type operator*() const { return (*entry_)[l_]; }
      iterator& operator++() {
        ++l_;
        return *this;
      }
      bool operator==(const iterator& other) const { return l_ == other.l_; }

    private:
      const ConstEntry* entry_;
      std::size_t l_;
    };

    ConstEntry(const LayeredRecords& table, EntrySlot slot) : table_(&table), slot_(slot) {}
    std::size_t size() const { return slot_.n_layers; }
    bool empty() const { return slot_.n_layers == 0; }
    std::span<const Record> operator[](std::size_t l) const {
      const LayerSlot& layer = table_->layers_[slot_.first_layer + l];
      return {table_->records_.data() + layer.begin, layer.size};
    }
    /// Layer `l`, or `std::out_of_range` beyond the last.
    std::span<const Record> at(std::size_t l) const {
      if (l >= size()) throw std::out_of_range("LayeredRecords: no layer " + std::to_string(l));
      return (*this)[l];
    }
    std::span<const Record> front() const { return (*this)[0]; }
    std::span<const Record> back() const { return (*this)[size() - 1]; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }
    /// The layers as vectors, for code that keeps its own copy.
    std::vector<std::vector<Record>> to_vectors() const {
      std::vector<std::vector<Record>> out;
      out.reserve(size());
      for (const auto layer : *this) out.emplace_back(layer.begin(), layer.end());
      return out;
    }

  private:
    const LayeredRecords* table_;
    EntrySlot slot_;
  };

  /// The layers of one entry, writable.
  class EntryRef {
  public:
    class iterator {
    public:
      using value_type = LayerRef;
      using difference_type = std::ptrdiff_t;
      iterator(const EntryRef* entry, std::size_t l) : entry_(entry), l_(l) {}
      LayerRef operator*() const { return (*entry_)[l_]; }
      iterator& operator++() {
        ++l_;
        return *this;
      }
      bool operator==(const iterator& other) const { return l_ == other.l_; }

    private:
      const EntryRef* entry_;
      std::size_t l_;
    };

    EntryRef(LayeredRecords& table, std::size_t entry) : table_(&table), entry_(entry) {}
    std::size_t size() const { return slot().n_layers; }
    bool empty() const { return size() == 0; }
    LayerRef operator[](std::size_t l) const { return {*table_, slot().first_layer + l}; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }
    /// Leaves the entry without layers (its records stay in the buffer).
    void clear() const { slot().n_layers = 0; }

  private:
    EntrySlot& slot() const { return table_->entries_[entry_]; }
    LayeredRecords* table_;
    std::size_t entry_;
  };

  LayeredRecords() = default;
  /// `n_entries` entries without layers.
  explicit LayeredRecords(std::size_t n_entries) {
    orvo::reserve_mapped(entries_, n_entries);
    entries_.resize(n_entries, EntrySlot{0, 0});
  }
  /// A flat copy of `nested`; implicit, so that callers holding nested
  /// tables (tests, small tools) can hand them to code that takes flat ones.
  LayeredRecords(const Nested& nested) {
    std::size_t n_layers = 0, n_records = 0;
    for (const auto& entry : nested) {
      n_layers += entry.size();
      for (const auto& layer : entry) n_records += layer.size();
    }
    reserve(nested.size(), n_layers, n_records);
    for (const auto& entry : nested) {
      add_entry();
      for (const auto& layer : entry) add_layer(layer.data(), layer.size());
    }
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  ConstEntry operator[](std::size_t i) const { return {*this, entries_[i]}; }
  EntryRef operator[](std::size_t i) { return {*this, i}; }

  void reserve(std::size_t n_entries, std::size_t n_layers, std::size_t n_records) {
    entries_.reserve(n_entries);
    layers_.reserve(n_layers);
    records_.reserve(n_records);
  }
  /// Room for `count` more records at the end of the buffer, where layers
  /// that grow are moved: they then move without the buffer growing.
  void reserve_appended_records(std::size_t count) {
    if (count > 0) records_.reserve(records_.size() + count);
  }
  /// Appends an entry without layers; `add_layer` fills it.
  void add_entry() { entries_.push_back({layers_.size(), 0}); }
  /// Appends a layer of `count` records copied from `first` (not in this
  /// table's buffer, which may move) to the last entry.
  void add_layer(const Record* first, std::size_t count) {
    layers_.push_back({records_.size(), count});
    records_.insert(records_.end(), first, first + count);
    ++entries_.back().n_layers;
  }
  /// Appends the layers of `entry`, of another table, to the last entry.
  void add_layers(const ConstEntry& entry) {
    for (const auto layer : entry) add_layer(layer.data(), layer.size());
  }

  /// Takes `records` as the buffer and splits it by the flat element table
  /// `pointers`, `num_layers`: entry i gets `num_layers[i]` equal layers of
  /// the records from `pointers[i]` to the next pointer (see
  /// `split_layer_records`), in buffer order. The caller checked the table.
  void assign_split(Buffer records, const std::vector<std::uint32_t>& pointers,
                    const std::vector<std::uint32_t>& num_layers) {
    std::size_t n_layers = 0;
    for (const std::uint32_t n : num_layers) n_layers += n;
    // Both tables are written whole by this one thread: their fresh pages
    // are asked for at once rather than trapped one by one.
    entries_.clear();
    layers_.clear();
    orvo::reserve_mapped(entries_, num_layers.size());
    orvo::reserve_mapped(layers_, n_layers);
    // Sized unwritten: the loop below writes entry i for every i, and layer
    // k for every k below n_layers (entry i's num_layers[i] layers follow
    // the layers of the entries before it), before anything reads them.
    entries_.resize(num_layers.size());
    layers_.resize(n_layers);
    std::size_t layer = 0, at = 0;
    for (std::size_t i = 0; i < num_layers.size(); ++i) {
      entries_[i] = {layer, num_layers[i]};
      const std::size_t per_layer = split_layer_records(pointers, num_layers, records.size(), i);
      for (std::uint32_t l = 0; l < num_layers[i]; ++l, ++layer) {
        layers_[layer] = {at, per_layer};
        at += per_layer;
      }
    }
    records_ = std::move(records);
  }

  /// The buffer's records, in buffer order; `assign_split` lays them out.
  Record* record_data() { return records_.data(); }

  /// Puts the entries in the order `source` gives: new entry i is old entry
  /// `source[i]`. Records do not move.
  void reorder(const std::vector<std::size_t>& source) {
    Slots<EntrySlot> ordered;
    ordered.reserve(source.size());
    for (const std::size_t k : source) ordered.push_back(entries_[k]);
    entries_ = std::move(ordered);
  }

  /// Equal when every entry has the same layers of equal records, wherever
  /// they sit in the buffers.
  friend bool operator==(const LayeredRecords& a, const LayeredRecords& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const ConstEntry ea = a[i], eb = b[i];
      if (ea.size() != eb.size()) return false;
      for (std::size_t l = 0; l < ea.size(); ++l)
        if (!std::ranges::equal(ea[l], eb[l])) return false;
    }
    return true;
  }

  /// Every record of a layer, in entry and layer order.
  template <typename F>
  void for_each_record(F&& f) {
    for (const EntrySlot& entry : entries_)
      for (std::size_t l = 0; l < entry.n_layers; ++l) {
        const LayerSlot& layer = layers_[entry.first_layer + l];
        Record* first = records_.data() + layer.begin;
        for (std::size_t k = 0; k < layer.size; ++k) f(first[k]);
      }
  }

private:
  Buffer records_;
  // The slot tables of a large scope run to megabytes as well.
  Slots<LayerSlot> layers_;
  Slots<EntrySlot> entries_;
};

}  // namespace kest::vexa
