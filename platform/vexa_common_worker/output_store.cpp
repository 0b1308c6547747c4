/*
 * Holds finished images by request id until one take moves them out. The map finds them and the
 * deque keeps their age; both change under one lock, so they list the same ids.
 */
#include "output_store.hpp"

#include <algorithm>

#include "orvo/log/logger.hpp"

namespace vexa::common::worker {

void OutputStore::put(const std::string& id, std::vector<char> image) {
  std::lock_guard lock(mutex_);
  // A repeated id gives up its old place and counts as newest.
  if (images_.count(id) != 0) order_.erase(std::find(order_.begin(), order_.end(), id));
  images_[id] = std::move(image);
  order_.push_back(id);
  // The cap is at least 1, so the new image stays.
  while (order_.size() > cap_) {
    ORVO_LOG(warning) << "Dropping the unfetched output of request " << order_.front() << ": more than "
                      << cap_ << " outputs wait for fetching";
    images_.erase(order_.front());
    order_.pop_front();
  }
}

std::optional<std::vector<char>> OutputStore::take(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = images_.find(id);
  if (found == images_.end()) return std::nullopt;
  std::optional<std::vector<char>> image(std::move(found->second));
  images_.erase(found);
  order_.erase(std::find(order_.begin(), order_.end(), id));
  return image;
}

std::size_t OutputStore::size() const {
  std::lock_guard lock(mutex_);
  return images_.size();
}

}  // namespace vexa::common::worker
