#pragma once
/// The distance measure of the point grid, for the grid and its checks.

#include "orvo/linalg/vector.hpp"

namespace tamrel::csm {

/// The squared distance of `a` and `b`: the double value wherever that is
/// finite, so ordinary points compare exactly as in double arithmetic; past
/// the double range it is taken in long double, which holds the square of
/// any difference of finite doubles.
long double squared_distance(const orvo::linalg::Vector3& a, const orvo::linalg::Vector3& b);

}  // namespace tamrel::csm
