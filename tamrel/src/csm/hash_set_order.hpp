#pragma once
/// The iteration order of a `boost::unordered_set<std::size_t>` filled by
/// inserts alone (one by one or of a range, cleared between fills), kept in
/// flat arrays. A `boost::unordered_map` keyed by `std::uint64_t` and filled
/// by `operator[]` orders its keys the same way.
///
/// Some results list a ply's elements in the order such a set gives them,
/// so that order is part of the output. Building the set to read it costs a
/// node per element and a fresh bucket array per growth; this keeps the same
/// linked list as indices into a few vectors and replays the container's
/// growth and relinking step for step, so it lists the same keys in the same
/// order.

#include <algorithm>
#include <boost/unordered/detail/implementation.hpp>
#include <boost/version.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tamrel/src/csm/element_value_map.hpp"

namespace tamrel::csm {

// The bucket policy, growth rule and relinking replayed below are those of
// this Boost release; another one must be checked against the container
// again (the tests compare the two on many key sequences).
static_assert(BOOST_VERSION == 107400, "HashSetOrder replays Boost 1.74's unordered containers");

class HashSetOrder {
public:
  static constexpr std::uint32_t npos = 0xffffffffu;

  /// Every key inserted must be below `bound`; membership is a bit per key.
  explicit HashSetOrder(std::size_t bound) : seen_((bound + 63) / 64, 0) {}

  /// Room for about `entries` keys below `bound`: membership a bit per key
  /// where `table_by_key` says so, else looked up along the key's bucket,
  /// as the container does. The keys and their order are the same either way.
  HashSetOrder(std::size_t bound, std::size_t entries) {
    if (table_by_key(entries, bound)) seen_.assign((bound + 63) / 64, 0);
  }

  /// Whether membership is a bit per key.
  bool by_key() const { return !seen_.empty(); }

  /// Room for `n` keys, and for the buckets that inserting them one by one
  /// ends with: the arrays are asked for once, not regrown (each growth
  /// writing a larger array into fresh memory). The buckets and the order
  /// are as without it.
  void reserve(std::size_t n) {
    keys_.reserve(n);
    next_.reserve(n);
    before_.reserve(buckets_after(n));
  }

  /// Adds `key` unless present (the container's insert).
  void insert(std::uint64_t key) { insert(key, 1); }

  /// Adds `key` unless present as the container's insert of a range does
  /// when `remaining` keys of the range, this one included, are left: a
  /// growth then makes room for all of them at once.
  void insert(std::uint64_t key, std::size_t remaining) {
    if (by_key()) {
      std::uint64_t& word = seen_[key >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (key & 63);
      if (word & bit) return;
      word |= bit;
    } else if (index_of(key) != npos) {
      return;
    }
    append(key, remaining);
  }

  /// Adds `key`, which must be absent, as `insert(key)` would: for a caller
  /// that has just looked the key up itself.
  void insert_absent(std::uint64_t key) {
    if (by_key()) seen_[key >> 6] |= std::uint64_t{1} << (key & 63);
    append(key, 1);
  }

  /// Adds `keys[0..n)`, each absent and none twice, one by one in order,
  /// as as many `insert(key)` calls would: for a caller that knows so, with
  /// no look-up and no call per key.
  void insert_absent(const std::uint64_t* keys, std::size_t n) {
    const std::size_t first = keys_.size();
    keys_.insert(keys_.end(), keys, keys + n);
    next_.resize(first + n, none);
    if (by_key())
      for (std::size_t i = 0; i < n; ++i) seen_[keys[i] >> 6] |= std::uint64_t{1} << (keys[i] & 63);
    // A growth walks the linked keys only: those appended and not yet
    // linked are as if not inserted yet.
    for (std::size_t k = first; k < first + n; ++k) {
      if (k + 1 > max_load_) [[unlikely]]
        grow_for(k, k + 1);
      link_new(static_cast<std::uint32_t>(k), keys_[k] % bucket_count_);
    }
  }

  /// Empties the set as the container's `clear` does: the buckets stay, so
  /// keys inserted afterwards are ordered as in the larger table.
  void clear() {
    if (by_key())
      for (const auto key : keys_) seen_[key >> 6] &= ~(std::uint64_t{1} << (key & 63));
    keys_.clear();
    next_.clear();
    std::fill(before_.begin(), before_.end(), none);
    head_ = none;
  }

  /// Leaves an empty set with the buckets it would have after `count`
  /// distinct keys were inserted one by one and cleared again: the growth
  /// depends on the number of keys alone.
  void grow_as_if_filled(std::size_t count) {
    for (std::size_t held = 0; held < count;) {
      if (held + 1 > max_load_) grow_for(held, held + 1);
      held = std::max(held + 1, std::min(count, max_load_));
    }
  }

  std::size_t size() const { return keys_.size(); }

  /// Whether `key` (below the bound) has been inserted.
  bool contains(std::uint64_t key) const {
    if (by_key()) return ((seen_[key >> 6] >> (key & 63)) & 1u) != 0;
    return index_of(key) != npos;
  }

  /// The place of `key` among the keys in insertion order (0 for the first
  /// key inserted), `npos` when absent. Looked up along its bucket in either
  /// form, so a table by key answers it too.
  std::uint32_t index_of(std::uint64_t key) const {
    if (before_.empty()) return npos;
    const std::size_t bucket = key % bucket_count_;
    const std::uint32_t b = before_[bucket];
    if (b == none) return npos;
    // A bucket's keys follow each other in the list.
    for (std::uint32_t n = b == start ? head_ : next_[b]; n != none; n = next_[n]) {
      if (keys_[n] == key) return n;
      if (keys_[n] % bucket_count_ != bucket) break;
    }
    return npos;
  }

  /// The keys in the container's iteration order; inserting a key may
  /// reorder those not yet reached, as in the container.
  class const_iterator {
  public:
    std::uint64_t operator*() const { return order_->keys_[node_]; }
    /// The key's place in insertion order, as `index_of` gives it.
    std::uint32_t index() const { return node_; }
    const_iterator& operator++() {
      node_ = order_->next_[node_];
      return *this;
    }
    bool operator==(const const_iterator& other) const { return node_ == other.node_; }
    bool operator!=(const const_iterator& other) const { return node_ != other.node_; }

  private:
    friend class HashSetOrder;
    const_iterator(const HashSetOrder* order, std::uint32_t node) : order_(order), node_(node) {}
    const HashSetOrder* order_;
    std::uint32_t node_;
  };
  const_iterator begin() const { return {this, head_}; }
  const_iterator end() const { return {this, none}; }

  /// Calls `visit(key)` in the container's iteration order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (std::uint32_t n = head_; n != none; n = next_[n]) visit(keys_[n]);
  }

private:
  // A link is a node's index or `start`, the list's head before any node;
  // a bucket holds the link before its first node, or `none`.
  static constexpr std::uint32_t none = 0xffffffffu;
  static constexpr std::uint32_t start = 0xfffffffeu;

  std::uint32_t& next_of(std::uint32_t link) { return link == start ? head_ : next_[link]; }

  /// Links the new key `key` as the container's insert does. Kept out of
  /// line: the callers' loops stay small, and this one's appends stay inline.
  [[gnu::noinline]] void append(std::uint64_t key, std::size_t remaining) {
    const auto n = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    next_.push_back(none);
    if (keys_.size() > max_load_) [[unlikely]]
      grow_for(n, n + remaining);
    link_new(n, key % bucket_count_);
  }

  static std::size_t buckets_for(std::size_t size) {
    // The container's rule at its default maximum load factor of 1.
    const double wanted = std::floor(static_cast<double>(size) / static_cast<double>(1.0f)) + 1;
    return boost::unordered::detail::next_prime(boost::unordered::detail::double_to_size(wanted));
  }

  /// The bucket count after inserting keys one by one until `n` are held,
  /// by the growth rule of `insert` and `grow_for`.
  std::size_t buckets_after(std::size_t n) const {
    std::size_t count = bucket_count_, max_load = max_load_;
    bool made = !before_.empty();
    for (std::size_t held = keys_.size(); held < n; held = std::max(held + 1, std::min(n, max_load))) {
      if (held + 1 <= max_load) continue;
      count = std::max(count, buckets_for(made ? std::max(held + 1, held + (held >> 1)) : held + 1));
      made = true;
      max_load = boost::unordered::detail::double_to_size(std::ceil(static_cast<double>(count)));
    }
    return made ? count : 0;
  }

  void make_buckets(std::size_t count) {
    bucket_count_ = count;
    before_.assign(count, none);
    max_load_ = boost::unordered::detail::double_to_size(
        std::ceil(static_cast<double>(1.0f) * static_cast<double>(count)));
  }

  /// Before a key is linked to the `held` ones, `held + 1` past the load
  /// limit (0 without buckets), with room asked for `wanted` keys: the first
  /// bucket array, or a larger one with the list relinked into it.
  void grow_for(std::size_t held, std::size_t wanted) {
    if (before_.empty()) {
      make_buckets(std::max(bucket_count_, buckets_for(wanted)));
      return;
    }
    const std::size_t count = buckets_for(std::max(wanted, held + (held >> 1)));
    if (count == bucket_count_) return;
    make_buckets(count);
    // Walks the list once: a node whose bucket is still empty stays where it
    // is; any other moves to the front of its bucket's run.
    std::uint32_t prev = start;
    for (std::uint32_t n = next_of(prev); n != none; n = next_of(prev)) {
      std::uint32_t& b = before_[keys_[n] % bucket_count_];
      if (b == none) {
        b = prev;
        prev = n;
      } else {
        const std::uint32_t after = next_[n];
        next_[n] = next_of(b);
        next_of(b) = n;
        next_of(prev) = after;
      }
    }
    if (head_ != none) head_bucket_ = keys_[head_] % bucket_count_;
  }

  /// Links node `n` into bucket `bucket`: at the front of the list when the
  /// bucket is empty, else at the front of the bucket's run.
  void link_new(std::uint32_t n, std::size_t bucket) {
    std::uint32_t& b = before_[bucket];
    if (b == none) {
      if (head_ != none) before_[head_bucket_] = n;
      b = start;
      next_[n] = head_;
      head_ = n;
      head_bucket_ = bucket;
    } else {
      next_[n] = next_of(b);
      next_of(b) = n;
    }
  }

  std::vector<std::uint64_t> seen_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> before_;
  std::uint32_t head_ = none;
  // The bucket of the key at the head, while there is one.
  std::size_t head_bucket_ = 0;
  std::size_t bucket_count_ = boost::unordered::detail::next_prime(boost::unordered::detail::default_bucket_count);
  std::size_t max_load_ = 0;
};

}  // namespace tamrel::csm
