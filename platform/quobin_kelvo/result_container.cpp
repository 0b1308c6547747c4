/*
 * Keeps entries of varying length in flat arrays: the labels, the values back to back, and the
 * offsets, which have one element more than the labels. Entry i covers the values from offsets_[i]
 * up to offsets_[i + 1]. Appending extends the three arrays together, assign checks arrays built
 * elsewhere before taking them over, and the accessors rely on that shape once the index is
 * checked.
 */
#include "quobin/result_container.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace quobin {

void ResultContainer::check_index(std::size_t i) const {
  if (i >= labels_.size())
    throw std::out_of_range("ResultContainer: entry " + std::to_string(i) +
                            " out of range, size " + std::to_string(labels_.size()));
}

std::uint32_t ResultContainer::label(std::size_t i) const {
  check_index(i);
  return labels_[i];
}

std::vector<double> ResultContainer::values(std::size_t i) const {
  const std::span<const double> e = entry(i);
  return std::vector<double>(e.begin(), e.end());
}

std::span<const double> ResultContainer::entry(std::size_t i) const {
  check_index(i);
  // With offsets {0, 3, 5}, entry 1 starts at value 3 and has 5 - 3 = 2 values. The span points
  // into values_, so it must not be used after the container is changed.
  return std::span<const double>(values_.data() + offsets_[i], offsets_[i + 1] - offsets_[i]);
}

void ResultContainer::append(std::uint32_t label, std::span<const double> values) {
  labels_.push_back(label);
  values_.insert(values_.end(), values.begin(), values.end());
  // Taken after the insertion, this is the end of the new entry and the start of the next; an
  // entry without values repeats the previous offset.
  offsets_.push_back(values_.size());
}

void ResultContainer::clear() {
  // Swapping with a temporary also gives the memory back, which vector::clear would not do.
  std::vector<std::uint32_t>().swap(labels_);
  std::vector<double>().swap(values_);
  // One 0 must remain: append records just the end of an entry and finds its start in the last
  // offset.
  std::vector<std::size_t>{0}.swap(offsets_);
}

void ResultContainer::assign(std::vector<std::uint32_t> labels, std::vector<std::size_t> offsets,
                             std::vector<double> values) {
  // The checks come before the first move, so refused arrays leave the container as it was. This
  // one also makes front() and back() valid below, since zero labels still need the offsets {0}.
  if (offsets.size() != labels.size() + 1)
    throw std::invalid_argument("ResultContainer: " + std::to_string(offsets.size()) +
                                " offsets for " + std::to_string(labels.size()) + " entries");
  if (offsets.front() != 0) throw std::invalid_argument("ResultContainer: offsets start at " +
                                                        std::to_string(offsets.front()));
  for (std::size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] < offsets[i - 1])
      throw std::invalid_argument("ResultContainer: offsets fall at entry " + std::to_string(i));
  if (offsets.back() != values.size())
    throw std::invalid_argument("ResultContainer: offsets end at " + std::to_string(offsets.back()) +
                                ", values hold " + std::to_string(values.size()));
  labels_ = std::move(labels);
  offsets_ = std::move(offsets);
  values_ = std::move(values);
}

void ResultContainer::reserve(std::size_t entries, std::size_t values) {
  labels_.reserve(entries);
  offsets_.reserve(entries + 1);
  values_.reserve(values);
}

}  // namespace quobin
