#pragma once
/// Result filters: they reduce or reshape the per-point result values of
/// one element before a query reads them or before results are carried
/// between element kinds. Each filter takes (element, source, destination);
/// the element is anything that dereferences to a `tamrel::csm::Element`.

#include <algorithm>
#include <boost/tuple/tuple.hpp>
#include <cstddef>
#include <span>
#include <string>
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

/// The type whose stations carry a fifth, centre point behind the four
/// in-plane Gauss points.
inline const std::string in_plane_point_type = "LayeredShell4NQM6";
inline constexpr std::size_t in_plane_points = 4;

/// The integration-point filters read stations of `num_int_points()`
/// entries. Records come from solver files: a source that is not a whole
/// number of stations does not belong to the element, and a loop by
/// stations would read past it or silently drop its tail.
inline void check_whole_stations(std::size_t size, std::size_t n, const char* filter_name) {
  ORVO_ASSERT_TEXT(n > 0 && size % n == 0, "src_.size() % n == 0",
                   std::string("Entity size mismatch in ") + filter_name + "::filter()");
}

/// The values at the integration points of one station, only the in-plane
/// ones for the type with a centre point.
struct InPlaneIP2IPFilter {
  template <typename ElementPtr, typename First, typename Second>
  static void filter(const ElementPtr& sp_elem, const std::vector<std::pair<First, Second>>& data_at_ip,
                     std::vector<std::pair<First, Second>>& dest_) {
    copy(sp_elem, data_at_ip, dest_);
  }
  template <typename ElementPtr, typename A, typename B, typename C>
  static void filter(const ElementPtr& sp_elem, const std::vector<boost::tuple<A, B, C>>& data_at_ip,
                     std::vector<boost::tuple<A, B, C>>& dest_) {
    copy(sp_elem, data_at_ip, dest_);
  }

private:
  template <typename ElementPtr, typename Entry>
  static void copy(const ElementPtr& sp_elem, const std::vector<Entry>& data_at_ip,
                   std::vector<Entry>& dest_) {
    ORVO_ASSERT_TEXT(data_at_ip.size() == sp_elem->num_int_points(),
                     "data_at_ip.size() == sp_elem->num_int_points()",
                     "Entity size mismatch in InPlaneIP2IPFilter::filter()");
    const std::size_t keep =
        sp_elem->type_name() == in_plane_point_type ? in_plane_points : data_at_ip.size();
    dest_.assign(data_at_ip.begin(), data_at_ip.begin() + static_cast<std::ptrdiff_t>(keep));
  }
};

/// The integration-point values as they are; per station only the in-plane
/// points for the type with a centre point, which then has one entry per
/// node and station.
struct IP2IPFilter {
  template <typename ElementPtr, typename T>
  static void filter(const ElementPtr& elem, const std::vector<T>& src_, std::vector<T>& dest_) {
    if (elem->type_name() != in_plane_point_type) {
      dest_ = src_;
      return;
    }
    const std::size_t n = elem->num_int_points();
    check_whole_stations(src_.size(), n, "IP2IPFilter");
    const std::size_t m = elem->num_nodes();
    dest_.resize(src_.size() / n * m);
    for (std::size_t station = 0; station * n < src_.size(); ++station)
      std::copy_n(src_.begin() + static_cast<std::ptrdiff_t>(station * n), in_plane_points,
                  dest_.begin() + static_cast<std::ptrdiff_t>(station * m));
  }
};

/// One entry per node and station, through the element's own extrapolation.
struct IP2NodeFilter {
  template <typename ElementPtr, typename T>
  static void filter(const ElementPtr& elem, const std::vector<T>& src_, std::vector<T>& dest_) {
    const std::size_t n = elem->num_int_points();
    check_whole_stations(src_.size(), n, "IP2NodeFilter");
    const std::size_t m = elem->num_nodes();
    std::vector<T> at_nodes;
    dest_.resize(src_.size() / n * m);
    for (std::size_t station = 0; station * n < src_.size(); ++station) {
      elem->extrapolate_to_nodes(std::span<const T>(src_.data() + station * n, n), at_nodes);
      std::copy_n(at_nodes.begin(), m, dest_.begin() + static_cast<std::ptrdiff_t>(station * m));
    }
  }
};

/// One centroid value per station of `num_int_points()` source entries,
/// bottom station first, through the element's own interpolation.
struct IP2CentroidFilter {
  template <typename ElementPtr, typename T>
  static void filter(const ElementPtr& elem, const std::vector<T>& src_, std::vector<T>& dest_) {
    check_whole_stations(src_.size(), elem->num_int_points(), "IP2CentroidFilter");
    centroids(elem, src_, dest_);
  }

  /// The same without the check, for filters that made it under their name.
  template <typename ElementPtr, typename T>
  static void centroids(const ElementPtr& elem, const std::vector<T>& src_, std::vector<T>& dest_) {
    const std::size_t n = elem->num_int_points();
    dest_.clear();
    for (std::size_t start = 0; start < src_.size(); start += n)
      dest_.push_back(elem->interpolate_to_centroid(std::span<const T>(src_.data() + start, n)));
  }
};

/// Principal values of the centroid tensor of each station: the centroid is
/// taken of the six components first, then their principal values.
template <bool Strain>
struct IP2CentroidPrincipalFilter {
  template <typename ElementPtr>
  static void filter(const ElementPtr& elem, const std::vector<orvo::linalg::Vector6>& src_,
                     std::vector<orvo::linalg::Vector3>& dest_) {
    check_whole_stations(src_.size(), elem->num_int_points(),
                         Strain ? "IP2CentroidPrincipalStrainFilter"
                                : "IP2CentroidPrincipalStressFilter");
    std::vector<orvo::linalg::Vector6> centroid;
    IP2CentroidFilter::centroids(elem, src_, centroid);
    dest_.clear();
    for (const auto& tensor : centroid)
      dest_.push_back(Strain ? elem->principal_strains(tensor) : elem->principal_stresses(tensor));
  }
};
using IP2CentroidPrincipalStrainFilter = IP2CentroidPrincipalFilter<true>;
using IP2CentroidPrincipalStressFilter = IP2CentroidPrincipalFilter<false>;

}  // namespace tamrel::csm::detail
