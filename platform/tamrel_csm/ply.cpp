/*
 * Builds layered ply numbers and computes an analysis ply's stiffness, from the reduced terms of
 * its material through rotation to its share of the laminate's A, B and D matrices.
 */
#include "tamrel/csm/ply.hpp"

#include <cmath>

#include "tamrel/csm/ply_stiffness.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

void ProductionPly::pp_ply_nr(std::uint32_t ply_nr, std::uint32_t k) {
  ORVO_ASSERT(k < ply_number_block, "ProductionPly::pp_ply_nr: layer index " + std::to_string(k) +
                                        " of production ply " + id() + " does not fit.");
  // Widening before the multiplication keeps the product from wrapping at 32 bits. As k is below
  // the block size, dividing by it gives back ply_nr and the remainder gives k.
  pp_ply_nr(std::uint64_t(ply_nr) * ply_number_block + k);
}

void AnalysisPly::ap_ply_nr(std::uint64_t pp_ply_nr, std::uint32_t d) {
  // Layers count from 1 here, so the number never equals the bare multiple of its production ply.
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
  const reduced_ply_stiffness q = eval_reduced_ply_stiffness(*material_);
  return {q.Q11, q.Q22, q.Q12, q.Q66};
}

orvo::linalg::Matrix3 AnalysisPly::eval_material_stiffness_matrix(double angle) const {
  return rotate_stiffness(eval_reduced_stiffness(), angle);
}

orvo::linalg::Matrix3 AnalysisPly::rotate_stiffness(const reduced_stiffness& q, double angle) {
  return rotate_reduced_ply_stiffness({q.Q11, q.Q22, q.Q12, q.Q66}, angle);
}

// Adds to A and B, so the caller zeroes them before the first ply, but returns the D part for the
// caller to add. From z = -1 to 1 the ply contributes 2Q to A, nothing to B and 2/3 Q to D.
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
