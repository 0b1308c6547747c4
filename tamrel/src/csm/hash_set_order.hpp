#pragma once
/// The iteration order of a `boost::unordered_set<std::size_t>` filled by
/// inserts alone, kept in flat arrays.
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

namespace tamrel::csm {

// The bucket policy, growth rule and relinking replayed below are those of
// this Boost release; another one must be checked against the container
// again (the tests compare the two on many key sequences).
static_assert(BOOST_VERSION == 107400, "HashSetOrder replays Boost 1.74's unordered containers");

class HashSetOrder {
public:
  /// Every key inserted must be below `bound`.
  explicit HashSetOrder(std::size_t bound) : seen_((bound + 63) / 64, 0) {}

  void reserve(std::size_t n) {
    keys_.reserve(n);
    next_.reserve(n);
  }

  /// Adds `key` unless present (the container's insert).
  void insert(std::uint64_t key) {
    std::uint64_t& word = seen_[key >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    if (word & bit) return;
    word |= bit;
    const auto n = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    next_.push_back(none);
    if (keys_.size() > max_load_) grow_for(keys_.size());
    link_new(n, key % bucket_count_);
  }

  std::size_t size() const { return keys_.size(); }

  /// The keys in the container's iteration order; inserting a key may
  /// reorder those not yet reached, as in the container.
  class const_iterator {
  public:
    std::uint64_t operator*() const { return order_->keys_[node_]; }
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

  static std::size_t buckets_for(std::size_t size) {
    // The container's rule at its default maximum load factor of 1.
    const double wanted = std::floor(static_cast<double>(size) / static_cast<double>(1.0f)) + 1;
    return boost::unordered::detail::next_prime(boost::unordered::detail::double_to_size(wanted));
  }

  void make_buckets(std::size_t count) {
    bucket_count_ = count;
    before_.assign(count, none);
    max_load_ = boost::unordered::detail::double_to_size(
        std::ceil(static_cast<double>(1.0f) * static_cast<double>(count)));
  }

  /// Before the `size`-th key is linked, `size` past the load limit (0
  /// without buckets): the first bucket array, or a larger one with the
  /// list relinked into it.
  void grow_for(std::size_t size) {
    if (before_.empty()) {
      make_buckets(std::max(bucket_count_, buckets_for(size)));
      return;
    }
    const std::size_t held = size - 1;
    const std::size_t count = buckets_for(std::max(size, held + (held >> 1)));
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
  }

  /// Links node `n` into bucket `bucket`: at the front of the list when the
  /// bucket is empty, else at the front of the bucket's run.
  void link_new(std::uint32_t n, std::size_t bucket) {
    std::uint32_t& b = before_[bucket];
    if (b == none) {
      if (head_ != none) before_[keys_[head_] % bucket_count_] = n;
      b = start;
      next_[n] = head_;
      head_ = n;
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
  std::size_t bucket_count_ = boost::unordered::detail::next_prime(boost::unordered::detail::default_bucket_count);
  std::size_t max_load_ = 0;
};

}  // namespace tamrel::csm
