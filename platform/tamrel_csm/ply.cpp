#include "tamrel/csm/ply.hpp"

#include <cmath>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

void ProductionPly::pp_ply_nr(std::uint32_t ply_nr, std::uint32_t k) {
  ORVO_ASSERT(k < ply_number_block, "ProductionPly::pp_ply_nr: layer index " + std::to_string(k) +
                                        " of production ply " + id() + " does not fit.");
  pp_ply_nr(std::uint64_t(ply_nr) * ply_number_block + k);
}

void AnalysisPly::ap_ply_nr(std::uint64_t pp_ply_nr, std::uint32_t d) {
  ORVO_ASSERT(d >= 1 && d < ply_number_block,
              "AnalysisPly::ap_ply_nr: layer number " + std::to_string(d) + " of analysis ply " +
                  id() + " is outside 1 to 999999.");
  ap_ply_nr(pp_ply_nr * ply_number_block + d);
}

AnalysisPly::reduced_stiffness AnalysisPly::eval_reduced_stiffness() const {
  using PT = OrthotropicMaterial::PropertyType;
  if (!material_)
    ORVO_RUNTIME_ERROR("AnalysisPly::eval_material_stiffness_matrix: analysis ply " + id() +
                       " has no material.");
  if (!material_->is_property_set_active(PT::ENGINEERING_CONSTANTS))
    ORVO_RUNTIME_ERROR("AnalysisPly::eval_material_stiffness_matrix: material " + material_->id() +
                       " of analysis ply " + id() + " has no engineering constants.");
  const PropertySet& constants = material_->at(PT::ENGINEERING_CONSTANTS);
  const double E1 = constants.query("E1");
  const double nu12 = constants.query("nu12");
  const bool isotropic = material_->is_isotropic();
  const double E2 = isotropic ? E1 : constants.query("E2");
  const double G12 = isotropic ? OrthotropicMaterial::compute_G(E1, nu12) : constants.query("G12");
  const double nu21 = OrthotropicMaterial::compute_nu21(E1, E2, nu12);
  const double denominator = 1.0 - nu12 * nu21;
  const double Q11 = E1 / denominator;
  const double Q22 = E2 / denominator;
  const double Q12 = nu12 * E2 / denominator;
  const double Q66 = G12;
  return {Q11, Q22, Q12, Q66};
}

orvo::linalg::Matrix3 AnalysisPly::eval_material_stiffness_matrix(double angle) const {
  return rotate_stiffness(eval_reduced_stiffness(), angle);
}

orvo::linalg::Matrix3 AnalysisPly::rotate_stiffness(const reduced_stiffness& q, double angle) {
  const double Q11 = q.Q11, Q22 = q.Q22, Q12 = q.Q12, Q66 = q.Q66;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double c2 = c * c, s2 = s * s, cs = c * s;
  orvo::linalg::Matrix3 Q;
  Q(0, 0) = Q11 * c2 * c2 + 2.0 * (Q12 + 2.0 * Q66) * s2 * c2 + Q22 * s2 * s2;
  Q(1, 1) = Q11 * s2 * s2 + 2.0 * (Q12 + 2.0 * Q66) * s2 * c2 + Q22 * c2 * c2;
  Q(0, 1) = (Q11 + Q22 - 4.0 * Q66) * s2 * c2 + Q12 * (s2 * s2 + c2 * c2);
  Q(2, 2) = (Q11 + Q22 - 2.0 * Q12 - 2.0 * Q66) * s2 * c2 + Q66 * (s2 * s2 + c2 * c2);
  Q(0, 2) = (Q11 - Q12 - 2.0 * Q66) * cs * c2 + (Q12 - Q22 + 2.0 * Q66) * cs * s2;
  Q(1, 2) = (Q11 - Q12 - 2.0 * Q66) * cs * s2 + (Q12 - Q22 + 2.0 * Q66) * cs * c2;
  Q(1, 0) = Q(0, 1);
  Q(2, 0) = Q(0, 2);
  Q(2, 1) = Q(1, 2);
  return Q;
}

orvo::linalg::Matrix3 AnalysisPly::eval_a_b_and_d_stiffness_matrix(orvo::linalg::Matrix3& B,
                                                                   orvo::linalg::Matrix3& A,
                                                                   double angle, double z_bottom,
                                                                   double z_top) const {
  const orvo::linalg::Matrix3 Q = eval_material_stiffness_matrix(angle);
  A += Q * (z_top - z_bottom);
  B += Q * ((z_top * z_top - z_bottom * z_bottom) / 2.0);
  return Q * ((z_top * z_top * z_top - z_bottom * z_bottom * z_bottom) / 3.0);
}

}  // namespace tamrel::csm
