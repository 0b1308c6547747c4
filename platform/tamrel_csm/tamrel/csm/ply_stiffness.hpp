#pragma once
/// The stiffness of one ply from its material's engineering constants at
/// their defaults: the single computation that the analysis plies and the
/// laminate theory share.

#include "orvo/linalg/vector.hpp"

namespace tamrel::csm {

class OrthotropicMaterial;

/// Plane-stress stiffness in the ply axes (engineering shear).
struct reduced_ply_stiffness {
  double Q11, Q22, Q12, Q66;
};

/// Reads E1, E2, G12 and nu12; an isotropic material takes E2 = E1 and
/// G12 = E1 / (2 (1 + nu12)). Throws `orvo::runtime_error` naming the
/// material and the value when the engineering constants are not active
/// or a value cannot be read or is not a finite number.
reduced_ply_stiffness eval_reduced_ply_stiffness(const OrthotropicMaterial& material);

/// `q` in axes whose x-axis the fibre makes the angle `angle` with
/// (radians, counter-clockwise about the ply normal).
orvo::linalg::Matrix3 rotate_reduced_ply_stiffness(const reduced_ply_stiffness& q, double angle);

/// Both of the above.
orvo::linalg::Matrix3 eval_ply_stiffness(const OrthotropicMaterial& material, double angle);

/// One engineering constant of `material` at the defaults, checked as
/// above; shared with the transverse-shear stiffness of the laminate.
double engineering_constant(const OrthotropicMaterial& material, const char* name);

}  // namespace tamrel::csm
