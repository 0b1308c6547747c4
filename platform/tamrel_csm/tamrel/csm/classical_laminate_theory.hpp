#pragma once
/// Classical laminate theory of a stack of plies: the laminate stiffness the
/// system reports at a sampling point.
///
/// Plies lie bottom to top in the order they are added, each as thick as
/// its scaled thickness. With offset type 3 the offset is the laminate
/// bottom measured from the reference surface: z0 = offset,
/// z_k = z_(k-1) + s_k. The stiffness matrix is 8 x 8 in the order
/// (eps_x, eps_y, gamma_xy, kappa_x, kappa_y, kappa_xy, gamma_xz, gamma_yz):
/// A = sum Q dz, B = 1/2 sum Q dz^2, D = 1/3 sum Q dz^3 and the transverse
/// shear block H = 5/6 sum C dz, C = diag(G13, G23) turned by the ply angle.
/// Ply angles are degrees about the element normal from the element x-axis.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

namespace tamrel::csm {

class OrthotropicMaterial;

class ClassicalLaminateTheory {
public:
  /// Only `laminate_bottom` is computed; the others name the element offset
  /// settings of the same numbers, which a caller turns into a bottom first.
  enum offset_enum : int { bottom = 0, middle = 1, top = 2, laminate_bottom = 3 };
  using Matrix8 = Eigen::Matrix<double, 8, 8>;
  using value_lists = std::map<std::string, std::vector<double>>;
  using name_lists = std::map<std::string, std::vector<std::string>>;

  /// Analysis plies: one call of each per ply.
  void add_material(const boost::shared_ptr<OrthotropicMaterial>& material);
  void add_ap_thickness(double v) { ap_thickness_.push_back(v); }
  void add_ap_scaled_thickness(double v) { ap_scaled_thickness_.push_back(v); }
  void add_ap_angle(double v) { ap_angle_.push_back(v); }
  void add_ap_mat_id(const std::string& v) { ap_mat_id_.push_back(v); }
  /// Production and modeling plies: reported in the layup only.
  void add_pp_thickness(double v) { pp_thickness_.push_back(v); }
  void add_pp_scaled_thickness(double v) { pp_scaled_thickness_.push_back(v); }
  void add_pp_angle(double v) { pp_angle_.push_back(v); }
  void add_pp_mat_id(const std::string& v) { pp_mat_id_.push_back(v); }
  void add_mp_thickness(double v) { mp_thickness_.push_back(v); }
  void add_mp_scaled_thickness(double v) { mp_scaled_thickness_.push_back(v); }
  void add_mp_angle(double v) { mp_angle_.push_back(v); }
  void add_mp_mat_id(const std::string& v) { mp_mat_id_.push_back(v); }

  offset_enum offset_type() const { return offset_type_; }
  void offset_type(offset_enum v) { offset_type_ = v; }
  double offset() const { return offset_; }
  void offset(double v) { offset_ = v; }
  /// Sum of the analysis plies' scaled thicknesses.
  double total_thickness() const;

  /// Each of these throws `orvo::runtime_error` before any result: an offset
  /// type other than 3, ply lists of different lengths, a material value
  /// that cannot be read, and "Laminate stiffness matrix is singular." for
  /// an empty laminate or one without in-plane, bending or shear stiffness.
  Matrix8 eval_stiffness_matrix() const;
  Matrix8 eval_compliance_matrix() const;
  /// Blocks A/t, 2B/t^2, 12D/t^3 and H/t: moduli of the laminate.
  Matrix8 eval_normalized_stiffness_matrix() const;
  Matrix8 eval_normalized_compliance_matrix() const;
  /// In axes turned by `alpha` degrees about the normal: "thickness";
  /// membrane "Ex", "Ey", "Gxy", "nuxy", "nuyx" from a = A^-1
  /// (Ex = 1/(t a11), nuxy = -a12/a11 ...); bending "Exb", "Eyb", "Gxyb",
  /// "nuxyb" from d = D^-1 (Exb = 12/(t^3 d11) ...).
  std::map<std::string, double> get_laminate_props(double alpha) const;
  /// "membrane" (of A/t) and "bending" (of 12D/t^3), each
  /// [T0, T1, R0, R1, Phi0, Phi1], the angles in degrees.
  value_lists get_polar_props() const;
  /// "ap_thickness", "ap_angle", "pp_thickness", "pp_angle",
  /// "mp_thickness", "mp_angle"; every key present, possibly empty.
  value_lists get_layup() const;
  /// "ap_scaled_thickness", "pp_scaled_thickness", "mp_scaled_thickness".
  value_lists get_scaled_thicknesses() const;
  /// "ap_material", "pp_material", "mp_material".
  name_lists get_material_ids() const;

private:
  /// The stiffness in axes turned by `alpha_rad`; checks the set-up.
  Matrix8 stiffness(double alpha_rad) const;

  std::vector<boost::shared_ptr<OrthotropicMaterial>> materials_;
  std::vector<double> ap_thickness_, ap_scaled_thickness_, ap_angle_;
  std::vector<std::string> ap_mat_id_;
  std::vector<double> pp_thickness_, pp_scaled_thickness_, pp_angle_;
  std::vector<std::string> pp_mat_id_;
  std::vector<double> mp_thickness_, mp_scaled_thickness_, mp_angle_;
  std::vector<std::string> mp_mat_id_;
  offset_enum offset_type_ = laminate_bottom;
  double offset_ = 0.0;
};

}  // namespace tamrel::csm
