#pragma once
/// Laminate-level helpers of the sandwich criteria: which plies are cores,
/// the stresses of one in-plane point, the in-plane force a ply carries, and
/// plane principal stresses.
///
/// Stress vectors are stored 11, 22, 33, 12, 23, 13. A ply's stress list
/// holds its through-thickness positions one after the other, each a block
/// of the element's n in-plane points.

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"

namespace tamrel::csm::postprocessing {

using ply_stress_vectors = std::vector<std::vector<orvo::linalg::Vector6>>;

/// Ascending indices of the plies whose material is a core; a ply without
/// material is no core.
std::vector<std::uint64_t> core_layer_indices(
    const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies);

/// For every ply, its entries e, e + n, e + 2n ... (one per through-thickness
/// position). `n` must be positive and `e` below it, else
/// `orvo::assertion_error`.
ply_stress_vectors extract_stresses_of_one_in_plane_integration_point(
    const ply_stress_vectors& stresses, std::size_t n, std::size_t e);

/// Running load (x, y, xy) that ply `ply_index` carries in the element axes:
/// the mean of its positions' in-plane stresses, turned from the ply axes by
/// the ply's angle (degrees), times its thickness. A ply without positions
/// carries nothing; an index past the plies raises `orvo::assertion_error`.
orvo::linalg::Vector3 in_plane_laminate_forces(
    ply_stress_vectors stresses,
    const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
    std::size_t ply_index);

/// What the in-plane force of one ply reads of its ply property: the
/// cosine and sine of its angle and its thickness.
struct ply_force_terms {
  double c, s, t;
};
ply_force_terms ply_force_terms_of(const ElemWisePlyProperty& ply_property);

/// The force `in_plane_laminate_forces` gives for a ply whose positions at
/// one point are the `count` vectors first[0], first[stride], ...
orvo::linalg::Vector3 in_plane_force(const orvo::linalg::Vector6* first, std::size_t count,
                                     std::size_t stride, const ply_force_terms& terms);

/// Principal stresses I >= II of the plane state (x, y, xy) and the angle
/// (radians, in the same axes) of the direction of I.
void eval_principal_stresses_and_rotation(const orvo::linalg::Vector3& stress,
                                          orvo::linalg::Vector2& principal, double& theta);

}  // namespace tamrel::csm::postprocessing
