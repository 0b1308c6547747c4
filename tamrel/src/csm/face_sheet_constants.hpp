#pragma once
/// Effective in-plane engineering constants of one face sheet of a
/// sandwich laminate, for the face-sheet wrinkling criterion.

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"

namespace tamrel::csm {

/// E1, E2 (along and across `direction`, radians in the element plane),
/// nu12 and nu21 of the face sheet below (`bottom`: plies 0 .. core_index-1)
/// or above (plies after `core_index`, from the last down) the core, from
/// the thickness-weighted sum of the plies' reduced stiffnesses. The plies
/// and ply properties are those of the whole laminate in stacking order.
/// A sum that does not invert (no face-sheet ply, for one) gives infinite
/// moduli and not-a-number ratios. The criterion is not used; it only
/// selects the overload the wrinkling criterion calls.
template <typename Criterion>
void face_sheet_engineering_constants(const Criterion& /*criterion*/, double direction,
                                      const std::vector<boost::shared_ptr<AnalysisPly>>& plies,
                                      const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
                                      std::size_t core_index, bool bottom, double& E1, double& E2,
                                      double& nu12, double& nu21) {
  constexpr double pi = 3.14159265358979323846;
  orvo::linalg::Matrix3 sum = orvo::linalg::Matrix3::Zero();
  double h = 0.0;
  auto add = [&](std::size_t i) {
    const double t = ply_properties[i]->thickness();
    const double phi = direction - ply_properties[i]->angle() * pi / 180.0;
    const orvo::linalg::Matrix3 q = plies[i]->eval_material_stiffness_matrix(phi);
    sum += t * q;
    h += t;
  };
  if (bottom) {
    for (std::size_t i = 0; i < core_index && i < plies.size(); ++i) add(i);
  } else {
    for (std::size_t i = plies.size(); i > core_index + 1; --i) add(i - 1);
  }
  orvo::linalg::Matrix3 a = orvo::linalg::Matrix3::Zero();
  // A failed inversion leaves `a` at zero on purpose: the constants then
  // come out non-finite for the caller to see.
  invert_3x3_lu(sum, a);
  E1 = 1.0 / (a(0, 0) * h);
  E2 = 1.0 / (a(1, 1) * h);
  nu12 = -a(0, 1) / a(0, 0);
  nu21 = -a(0, 1) / a(1, 1);
}

}  // namespace tamrel::csm
