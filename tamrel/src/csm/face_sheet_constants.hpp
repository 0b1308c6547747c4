#pragma once
/// Effective in-plane engineering constants of one face sheet of a
/// sandwich laminate, for the face-sheet wrinkling criterion.

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"

namespace tamrel::csm {

/// One face-sheet ply as the constants read it: its stiffness in its own
/// axes, its angle (radians) and its thickness.
struct face_sheet_ply {
  AnalysisPly::reduced_stiffness q;
  double angle;
  double t;
};

/// The face-sheet plies below (`bottom`: plies 0 .. core_index-1) or above
/// (plies after `core_index`, from the last down) the core, in the order
/// their stiffnesses are summed. Throws what the plies' stiffness throws.
inline std::vector<face_sheet_ply> face_sheet_plies(
    const std::vector<boost::shared_ptr<AnalysisPly>>& plies,
    const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties, std::size_t core_index,
    bool bottom) {
  constexpr double pi = 3.14159265358979323846;
  std::vector<face_sheet_ply> out;
  auto add = [&](std::size_t i) {
    out.push_back({plies[i]->eval_reduced_stiffness(), ply_properties[i]->angle() * pi / 180.0,
                   thickness_at_element(*ply_properties[i])});
  };
  if (bottom) {
    for (std::size_t i = 0; i < core_index && i < plies.size(); ++i) add(i);
  } else {
    for (std::size_t i = plies.size(); i > core_index + 1; --i) add(i - 1);
  }
  return out;
}

/// E1, E2 (along and across `direction`, radians in the element plane),
/// nu12 and nu21 of a face sheet from the thickness-weighted sum of its
/// plies' reduced stiffnesses turned to `direction`. A sum that does not
/// invert (no face-sheet ply, for one) gives infinite moduli and
/// not-a-number ratios.
inline void face_sheet_engineering_constants(double direction, const std::vector<face_sheet_ply>& plies,
                                             double& E1, double& E2, double& nu12, double& nu21) {
  orvo::linalg::Matrix3 sum = orvo::linalg::Matrix3::Zero();
  double h = 0.0;
  for (const face_sheet_ply& ply : plies) {
    const orvo::linalg::Matrix3 q = AnalysisPly::rotate_stiffness(ply.q, direction - ply.angle);
    sum += ply.t * q;
    h += ply.t;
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

/// The same for the face sheet below or above the core of a whole laminate
/// (plies and ply properties in stacking order). The criterion is not
/// used; it only selects the overload the wrinkling criterion calls.
template <typename Criterion>
void face_sheet_engineering_constants(const Criterion& /*criterion*/, double direction,
                                      const std::vector<boost::shared_ptr<AnalysisPly>>& plies,
                                      const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
                                      std::size_t core_index, bool bottom, double& E1, double& E2,
                                      double& nu12, double& nu21) {
  face_sheet_engineering_constants(direction, face_sheet_plies(plies, ply_properties, core_index, bottom),
                                   E1, E2, nu12, nu21);
}

}  // namespace tamrel::csm
