#pragma once
/// Labels to vertex indices, as the tasks look up their scopes.
///
/// A model's own element or node labels mostly run from 1 to a little above
/// their count. Hashing a few hundred thousand of them costs a node
/// allocation and a cache miss per label, and the first request over a model
/// pays it all; a table indexed by label costs one write per label. So a
/// table built from dense labels holds them by label, anything else in a
/// hash map. Either way it answers the same look-ups: one vertex per label,
/// the last one set winning.
///
/// Iteration visits every label once: in label order for a table by label,
/// in the hash map's order otherwise. Nothing may depend on the order.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvo/fresh_memory.hpp"

namespace kest::vexa {

class LabelMap {
  using Hashed = std::unordered_map<std::uint32_t, std::uint64_t>;
  /// A label the table by label does not hold. Vertex indices stay below
  /// the model's vertex count, far from it.
  static constexpr std::uint64_t absent = ~std::uint64_t{0};

 public:
  using key_type = std::uint32_t;
  using mapped_type = std::uint64_t;
  using value_type = std::pair<const std::uint32_t, std::uint64_t>;
  using size_type = std::size_t;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = LabelMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    const_iterator(const const_iterator&) = default;
    // The entry's label is const, as a map's is: the entry is made anew.
    const_iterator& operator=(const const_iterator& other) {
      map_ = other.map_;
      hashed_ = other.hashed_;
      label_ = other.label_;
      current_.reset();
      if (other.current_) current_.emplace(*other.current_);
      return *this;
    }
    reference operator*() const { return *current_; }
    pointer operator->() const { return &*current_; }
    const_iterator& operator++() {
      if (map_->by_label_.empty()) {
        ++hashed_;
      } else {
        ++label_;
      }
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.current_.has_value() == b.current_.has_value() &&
             (!a.current_ || a.current_->first == b.current_->first);
    }

   private:
    friend class LabelMap;
    const_iterator(const LabelMap* map, Hashed::const_iterator hashed) : map_(map), hashed_(hashed) {
      settle();
    }
    const_iterator(const LabelMap* map, std::size_t label) : map_(map), label_(label) { settle(); }
    /// Points at the entry the position names, or at the end.
    void settle() {
      current_.reset();
      if (map_->by_label_.empty()) {
        if (hashed_ != map_->hashed_.end()) current_.emplace(hashed_->first, hashed_->second);
        return;
      }
      while (label_ < map_->by_label_.size() && map_->by_label_[label_] == absent) ++label_;
      if (label_ < map_->by_label_.size())
        current_.emplace(static_cast<std::uint32_t>(label_), map_->by_label_[label_]);
    }

    const LabelMap* map_ = nullptr;
    Hashed::const_iterator hashed_{};
    std::size_t label_ = 0;
    std::optional<value_type> current_;
  };
  using iterator = const_iterator;

  LabelMap() = default;
  LabelMap(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries) (*this)[entry.first] = entry.second;
  }

  /// The rule the mesh file's label index follows: dense labels when the
  /// largest is below four times their count plus 1,024.
  static bool dense(std::uint64_t largest, std::size_t count) {
    return largest < 4 * static_cast<std::uint64_t>(count) + 1024;
  }

  /// An empty table by label for labels up to `largest`; `set` fills it.
  static LabelMap by_label(std::uint32_t largest) {
    LabelMap map;
    const std::size_t slots = std::size_t{largest} + 1;
    // Written whole at once, and the first request over a model builds it.
    orvo::reserve_mapped(map.by_label_, slots);
    map.by_label_.resize(slots, absent);
    return map;
  }

  /// Gives `label` the vertex `vertex`, replacing what it had.
  void set(std::uint32_t label, std::uint64_t vertex) {
    if (!by_label_.empty() && label < by_label_.size() && vertex != absent) {
      std::uint64_t& slot = by_label_[label];
      if (slot == absent) ++size_;
      slot = vertex;
      return;
    }
    (*this)[label] = vertex;
  }

  /// The vertex of `label`, made 0 where it had none. A table by label
  /// becomes a hash map first: what a caller may set is not known.
  std::uint64_t& operator[](std::uint32_t label) {
    to_hashed();
    return hashed_[label];
  }

  void reserve(std::size_t count) {
    if (by_label_.empty()) hashed_.reserve(count);
  }

  /// The vertex of `label`, or `missing` where the table has none.
  std::uint64_t get(std::uint32_t label, std::uint64_t missing) const {
    if (!by_label_.empty()) {
      if (label >= by_label_.size()) return missing;
      const std::uint64_t vertex = by_label_[label];
      return vertex == absent ? missing : vertex;
    }
    const auto it = hashed_.find(label);
    return it == hashed_.end() ? missing : it->second;
  }

  const_iterator find(std::uint32_t label) const {
    if (by_label_.empty()) return {this, hashed_.find(label)};
    if (label >= by_label_.size() || by_label_[label] == absent) return end();
    return {this, std::size_t{label}};
  }
  std::size_t count(std::uint32_t label) const { return find(label) == end() ? 0 : 1; }
  const std::uint64_t& at(std::uint32_t label) const {
    if (by_label_.empty()) return hashed_.at(label);
    if (label >= by_label_.size() || by_label_[label] == absent)
      throw std::out_of_range("LabelMap: no label " + std::to_string(label));
    return by_label_[label];
  }

  const_iterator begin() const {
    return by_label_.empty() ? const_iterator(this, hashed_.begin()) : const_iterator(this, std::size_t{0});
  }
  const_iterator end() const {
    return by_label_.empty() ? const_iterator(this, hashed_.end())
                             : const_iterator(this, by_label_.size());
  }
  std::size_t size() const { return by_label_.empty() ? hashed_.size() : size_; }
  bool empty() const { return size() == 0; }

  /// The same labels with the same vertices, however each table holds them.
  friend bool operator==(const LabelMap& a, const LabelMap& b) {
    if (a.size() != b.size()) return false;
    for (const value_type& entry : a) {
      const auto it = b.find(entry.first);
      if (it == b.end() || it->second != entry.second) return false;
    }
    return true;
  }

 private:
  void to_hashed() {
    if (by_label_.empty()) return;
    Hashed hashed;
    hashed.reserve(size_);
    for (std::size_t label = 0; label < by_label_.size(); ++label)
      if (by_label_[label] != absent) hashed.emplace(static_cast<std::uint32_t>(label), by_label_[label]);
    hashed_ = std::move(hashed);
    std::vector<std::uint64_t>().swap(by_label_);
    size_ = 0;
  }

  /// By label where the table is dense (not empty), else `hashed_`.
  std::vector<std::uint64_t> by_label_;
  std::size_t size_ = 0;
  Hashed hashed_;
};

}  // namespace kest::vexa
