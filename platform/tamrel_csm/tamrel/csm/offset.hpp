#pragma once
/// Offsets of plies and nodes: combining the offsets wanted along several
/// normals into one vector, and moving a thickness between a node's
/// direction and an element's normal.

#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"

namespace tamrel::csm::offset {

using orvo::linalg::Vector3;

/// The vector w in the plane of `a` and `b` whose projections on their unit
/// directions are `ma` and `mb`. When a and b are (nearly) parallel there is
/// no such plane: the mean of ma * a/|a| and mb * b/|b| is returned.
Vector3 calculate_offset_vector(const Vector3& a, const Vector3& b, double ma, double mb);

/// Common direction and scale of several offsets: d is the unit vector of
/// sum(m_i * u_i) over the unit directions u_i, k = sum(m_i) / sum(m_i * (d . u_i)),
/// so that k * d carries the mean offset. Both are not finite when the
/// offsets cancel (opposite directions of equal weight).
std::pair<Vector3, double> calculate_offset_vector(const std::vector<Vector3>& directions,
                                                   const std::vector<double>& magnitudes);

/// A thickness measured along a node's direction `w`, expressed along the
/// element normal `n`: value * (w . n/|n|).
double from_node2element(double value, const Vector3& w, const Vector3& n);
/// The inverse: value / (w . n/|n|).
double from_element2node(double value, const Vector3& w, const Vector3& n);

}  // namespace tamrel::csm::offset

namespace tamrel::csm::element_offset {
/// Where a layered element's stack sits on its reference surface; the
/// values are the element's offset types 0 .. 3.
using offset_enum = entity_base::offset_type;
}  // namespace tamrel::csm::element_offset
