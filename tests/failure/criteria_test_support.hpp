#pragma once
/// Helpers shared by the failure tests: stress vectors in the storage order
/// 11, 22, 33, 12, 23, 13 and materials with chosen limits.

#include <boost/shared_ptr.hpp>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/csm/property_set.hpp"
#include "tests/fixtures/material_builders.hpp"

namespace kest::failure_tests {

using orvo::linalg::Vector6;
using tamrel::csm::environment_data;
using tamrel::csm::OrthotropicMaterial;

/// By component names: s1, s2, s3, s12, s13, s23.
inline Vector6 stress(double s1, double s2, double s3 = 0.0, double s12 = 0.0, double s13 = 0.0,
                      double s23 = 0.0) {
  Vector6 v;
  v << s1, s2, s3, s12, s23, s13;
  return v;
}

inline environment_data plain_env() { return {{"Shear Angle"}, {0.0}}; }

/// Value bits and mode equal.
inline bool same_bits(const tamrel::csm::failure_value& a, const tamrel::csm::failure_value& b) {
  return std::memcmp(&a.first, &b.first, sizeof(double)) == 0 && a.second == b.second;
}

/// The text of the exception `f` throws, or "no error".
template <typename F>
std::string error_text(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

/// A material with the strengths given and Tsai-Wu constants xy, xz, yz.
inline boost::shared_ptr<OrthotropicMaterial> limits_material(
    const std::vector<double>& limits, double xy = -1.0, double xz = -1.0, double yz = -1.0,
    OrthotropicMaterial::PlyTypes::type ply_type = OrthotropicMaterial::PlyTypes::REGULAR) {
  fixtures::LaminaData d = fixtures::t300_5208_data();
  d.name = "Limits";
  d.ply_type = ply_type;
  d.xt = limits[0], d.xc = limits[1], d.yt = limits[2], d.yc = limits[3], d.zt = limits[4];
  d.zc = limits[5], d.sxy = limits[6], d.sxz = limits[7], d.syz = limits[8];
  auto m = fixtures::make_material(d);
  m->at(OrthotropicMaterial::PropertyType::TSAI_WU_CONSTANTS).set_const({xy, xz, yz});
  return m;
}

}  // namespace kest::failure_tests
