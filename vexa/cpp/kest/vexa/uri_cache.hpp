#pragma once
/// A small least-recently-used cache of loaded objects keyed by URI.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "vexa/cpp/kest/vexa/uri.hpp"

namespace kest::vexa {

/// Holds at most `capacity` values, each under the cache key of the URI it
/// was asked for (`Uri::cache_key`). One mutex covers the whole lookup,
/// loading included, so a value is loaded once however many threads ask.
///
/// Values are shared: evicting or replacing an entry leaves alone the tasks
/// that already hold its value.
template <typename V>
class UriCache {
public:
  /// Called with the key URI on a miss and on a fragment change.
  using Loader = std::function<std::shared_ptr<V>(const Uri&)>;

  UriCache(Loader loader, std::size_t capacity)
      : loader_(std::move(loader)), capacity_(capacity) {
    ORVO_ASSERT(capacity_ > 0, "UriCache: the capacity must be at least 1.");
    ORVO_ASSERT(static_cast<bool>(loader_), "UriCache: no loader given.");
  }
  UriCache(const UriCache&) = delete;
  UriCache& operator=(const UriCache&) = delete;

  /// The value for `uri`. A miss loads it, evicting the least recently used
  /// entry when full; a loader exception leaves the cache unchanged. A hit
  /// whose fragment differs from the one recorded when the entry was
  /// created loads again; the recorded fragment stays, and a failed reload
  /// keeps the old value.
  std::shared_ptr<V> get(const Uri& uri) {
    const Uri key = uri.cache_key();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) {
      std::shared_ptr<V> value = loader_(key);
      insert_locked(key, value, uri.fragment());
      return value;
    }
    recency_.splice(recency_.end(), recency_, found->second);
    Entry& entry = *found->second;
    if (entry.fragment != uri.fragment()) entry.value = loader_(key);
    return entry.value;
  }

  /// Puts `value` under the key of `uri` as the most recent entry, replacing
  /// an entry of that key; no loader runs.
  void insert(const Uri& uri, std::shared_ptr<V> value) {
    const Uri key = uri.cache_key();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = index_.find(key);
    if (found != index_.end()) {
      recency_.erase(found->second);
      index_.erase(found);
    }
    insert_locked(key, std::move(value), uri.fragment());
  }

  bool contains(const Uri& uri) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index_.count(uri.cache_key()) != 0;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recency_.size();
  }
  std::size_t capacity() const { return capacity_; }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    index_.clear();
    recency_.clear();
  }

private:
  struct Entry {
    Uri key;
    std::shared_ptr<V> value;
    std::string fragment;  ///< recorded when the entry was created
  };
  using List = std::list<Entry>;

  void insert_locked(const Uri& key, std::shared_ptr<V> value, const std::string& fragment) {
    if (recency_.size() >= capacity_) {
      index_.erase(recency_.front().key);
      recency_.pop_front();
    }
    recency_.push_back(Entry{key, std::move(value), fragment});
    index_.emplace(key, std::prev(recency_.end()));
  }

  Loader loader_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  List recency_;  ///< least recently used first
  std::unordered_map<Uri, typename List::iterator, UriHash> index_;
};

}  // namespace kest::vexa
