#pragma once
/// Finished output images waiting to be fetched.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vexa::common::worker {

/// Keeps at most `cap` images; a new one beyond that drops the oldest with a
/// warning, so a controller that never fetches cannot exhaust memory.
class OutputStore {
public:
  explicit OutputStore(std::size_t cap) : cap_(cap == 0 ? 1 : cap) {}

  void put(const std::string& id, std::vector<char> image);
  /// Removes and returns the image of `id`; empty when there is none.
  std::optional<std::vector<char>> take(const std::string& id);
  std::size_t size() const;

private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<char>> images_;
  std::deque<std::string> order_;
  std::size_t cap_;
};

}  // namespace vexa::common::worker
