#pragma once
/// Result filters: they reduce or reshape the per-point result values of
/// one element before a query reads them or before results are carried
/// between element kinds. Each filter takes (element, source, destination);
/// the element is anything that dereferences to a `tamrel::csm::Element`.

#include <boost/tuple/tuple.hpp>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm::detail {

/// The first entry with the largest value. Every comparison is a strict
/// "greater than", so ties keep the earlier entry and a NaN never wins
/// (nor is it ever replaced when it comes first).
struct MaxFirstElementFilter {
  template <typename ElementPtr, typename First, typename Second>
  static void filter(const ElementPtr& /*elem*/, const std::vector<std::pair<First, Second>>& src_,
                     std::vector<std::pair<First, Second>>& dest_) {
    dest_ = {src_[first_max(src_)]};
  }
  template <typename ElementPtr, typename A, typename B, typename C>
  static void filter(const ElementPtr& /*elem*/, const std::vector<boost::tuple<A, B, C>>& src_,
                     std::vector<boost::tuple<A, B, C>>& dest_) {
    dest_ = {src_[first_max(src_)]};
  }

private:
  static double value_of(const auto& entry) {
    if constexpr (requires { entry.first; })
      return entry.first;
    else
      return entry.template get<0>();
  }
  template <typename Entry>
  static std::size_t first_max(const std::vector<Entry>& src_) {
    ORVO_ASSERT_TEXT(src_.size() > 0, "src_.size()>0",
                     "Entity size mismatch in MaxFirstElementFilter::filter()");
    std::size_t kept = 0;
    for (std::size_t i = 1; i < src_.size(); ++i)
      if (value_of(src_[i]) > value_of(src_[kept])) kept = i;
    return kept;
  }
};

/// Component-wise maximum of progressive-damage vectors (the same strict
/// comparison per component, so the result may mix entries).
struct MaxElementFilterPerItem {
  template <typename ElementPtr>
  static void filter(const ElementPtr& /*elem*/, const std::vector<orvo::linalg::Vector8>& src_,
                     std::vector<orvo::linalg::Vector8>& dest_) {
    ORVO_ASSERT_TEXT(src_.size() > 0, "src_.size() > 0",
                     "MaxElementFilterPerItem (1): no data available.");
    dest_ = {max_of(src_)};
  }
  /// Every inner list first, then their maxima.
  template <typename ElementPtr>
  static void filter(const ElementPtr& elem,
                     const std::vector<std::vector<orvo::linalg::Vector8>>& src_,
                     std::vector<orvo::linalg::Vector8>& dest_) {
    ORVO_ASSERT_TEXT(src_.size() > 0, "src_.size() > 0",
                     "MaxElementFilterPerItem (2): no data available.");
    std::vector<orvo::linalg::Vector8> per_layer, one;
    for (const auto& inner : src_) {
      filter(elem, inner, one);
      per_layer.push_back(one.front());
    }
    filter(elem, per_layer, dest_);
  }

private:
  static orvo::linalg::Vector8 max_of(const std::vector<orvo::linalg::Vector8>& src_) {
    orvo::linalg::Vector8 kept = src_.front();
    for (std::size_t i = 1; i < src_.size(); ++i)
      for (int c = 0; c < 8; ++c)
        if (src_[i][c] > kept[c]) kept[c] = src_[i][c];
    return kept;
  }
};

/// One centroid value per station of `num_int_points()` source entries,
/// bottom station first, through the element's own interpolation.
struct IP2CentroidFilter {
  template <typename ElementPtr, typename T>
  static void filter(const ElementPtr& elem, const std::vector<T>& src_, std::vector<T>& dest_) {
    dest_.clear();
    const std::size_t n = elem->num_int_points();
    if (n == 0) return;
    for (std::size_t start = 0; start + n <= src_.size(); start += n)
      dest_.push_back(elem->value_at_centroid(std::span<const T>(src_.data() + start, n)));
  }
};

}  // namespace tamrel::csm::detail
