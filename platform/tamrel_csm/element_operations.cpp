// Result operations of the element classes: strains from nodal values,
// stresses, principal and equivalent values, and the interlaminar stresses
// of layered shells.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/principal_values.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/layered_helpers.hpp"

namespace tamrel::csm {

using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;
using orvo::linalg::Vector6;

namespace {

// Radians in one degree; ply angles are given in degrees.
constexpr double degree = 0.017453292519943295;

// Plies past the end of the list get a default-constructed environment. An empty list thus means
// defaults for the whole stack, and a shorter one defaults for the plies it does not reach.
const environment_data& environment_of(const PlyEnvironments& environments, std::size_t i) {
  static const environment_data defaults;
  return i < environments.size() ? environments[i] : defaults;
}

/// Engineering strain vector of a symmetric strain tensor.
Vector6 engineering(const Matrix3& e) {
  // The order is xx, yy, zz, xy, yz, xz, and the other 6-vectors here follow it. Note that yz
  // comes before xz.
  Vector6 v;
  v << e(0, 0), e(1, 1), e(2, 2), 2.0 * e(0, 1), 2.0 * e(1, 2), 2.0 * e(0, 2);
  return v;
}

/// The symmetric tensor of a 6-vector; `shear` scales the shear components
/// (1/2 for engineering strains, 1 for stresses).
Matrix3 tensor(const Vector6& v, double shear) {
  // Entry 3 goes to (0, 1), entry 4 to (1, 2) and entry 5 to (0, 2), each mirrored. An engineering
  // shear of 0.002 with a factor of 0.5 becomes a tensor entry of 0.001; unhalved shears would
  // give wrong principal strains.
  Matrix3 t;
  t << v[0], shear * v[3], shear * v[5], shear * v[3], v[1], shear * v[4], shear * v[5],
      shear * v[4], v[2];
  return t;
}

constexpr double strain_shear = 0.5;  // engineering shears to tensor shears
constexpr double stress_shear = 1.0;

Vector3 principal_of(const Vector6& v, double shear) {
  return orvo::linalg::principal_values_3d(tensor(v, shear));
}

// Keeps the layout of the input: out[i][j] belongs to point j of layer i, and layers may hold
// different numbers of points.
void principal_values(const LayerTensors& in, double shear, LayerPrincipalValues& out) {
  out.resize(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out[i].resize(in[i].size());
    for (std::size_t j = 0; j < in[i].size(); ++j) out[i][j] = principal_of(in[i][j], shear);
  }
}

/// Engineering strains (x, y, xy, xz, yz of the element axes) turned into
/// the axes of a ply at `angle` degrees; the through-thickness strain is 0.
Vector6 shell_strain_in_ply_axes(double exx, double eyy, double gxy, double gxz, double gyz,
                                 double c, double s) {
  // A turn by 90 degrees (c = 0, s = 1) swaps exx and eyy, flips the sign of gxy and gives e[4] =
  // -gxz and e[5] = gyz. The arguments take gxz before gyz while the result stores yz before xz,
  // so a call that copies from a 6-vector must pass index 5 before index 4.
  Vector6 e;
  e[0] = c * c * exx + s * s * eyy + c * s * gxy;
  e[1] = s * s * exx + c * c * eyy - c * s * gxy;
  e[2] = 0.0;
  e[3] = 2.0 * c * s * (eyy - exx) + (c * c - s * s) * gxy;
  e[4] = -s * gxz + c * gyz;
  e[5] = c * gxz + s * gyz;
  return e;
}

double stack_thickness(const PlyProperties& properties) {
  double t = 0.0;
  for (const auto& p : properties) t += thickness_at_element(*p);
  return t;
}

/// Fills `strains` with `positions` stations of `n` points per ply, bottom
/// ply first, the stack centred on the mid-surface: `at(z, c, s, p)` is the
/// strain in ply axes at height z and point p of a ply whose angle has
/// cosine c and sine s.
template <typename At>
void fill_ply_stations(const PlyProperties& properties, unsigned positions, unsigned n,
                       LayerTensors& strains, At&& at) {
  // Two plies of thickness 1 with three positions get z = -1, -0.5, 0 and then 0, 0.5, 1. The
  // shared interface is sampled once from either side, because the two plies may have different
  // axes.
  strains.resize(properties.size());
  double bottom = -0.5 * stack_thickness(properties);
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const double t = thickness_at_element(*properties[i]);
    const double c = std::cos(properties[i]->angle() * degree);
    const double s = std::sin(properties[i]->angle() * degree);
    strains[i].resize(static_cast<std::size_t>(positions) * n);
    for (unsigned station = 0; station < positions; ++station) {
      // A single position sits at mid-height of the ply; the separate branch also avoids dividing
      // by positions - 1 = 0.
      const double z =
          positions == 1 ? bottom + 0.5 * t : bottom + t * station / static_cast<double>(positions - 1);
      for (unsigned p = 0; p < n; ++p) strains[i][station * n + p] = at(z, c, s, p);
    }
    bottom += t;
  }
}

// Analysis plies and ply properties are parallel lists in which entry i of both means the same
// ply. The loops take their count from one and index the other, so the sizes must match.
void check_layers(const Element& element, std::size_t plies, std::size_t properties) {
  ORVO_ASSERT_TEXT(plies == properties, "plies.size() == properties.size()",
                   "Element " + element.type_name() + ": " + std::to_string(plies) +
                       " plies and " + std::to_string(properties) + " ply properties.");
}

// A longer list passes; the strain methods do not read beyond needed.
void check_values(const Element& element, std::size_t values, std::size_t needed) {
  ORVO_ASSERT_TEXT(values >= needed, "values.size() >= num_nodes * num_dofs",
                   "Element " + element.type_name() + ": " + std::to_string(values) +
                       " nodal values given, " + std::to_string(needed) + " needed.");
}

}  // namespace

// Shared by the base versions of the layer operations, which raise until a class overrides them,
// and by layered solids whose kind has no geometry nodes.
void Element::raise_operation_not_available() const {
  ORVO_RUNTIME_ERROR("Element operation not available for " + type_name() + ".");
}

void Element::check_coordinates(NodeCoordinates nodes, unsigned needed) const {
  if (nodes.size() >= needed) return;
  orvo::raise_assertion_error("Element " + type_name() + " (label " + std::to_string(label()) +
                                  "): " + std::to_string(nodes.size()) +
                                  " node coordinates given, " + std::to_string(needed) +
                                  " needed.",
                              __PRETTY_FUNCTION__, __FILE__, __LINE__,
                              "nodes.size() >= num_nodes");
}

void Element::eval_layer_strains(NodeCoordinates, const std::vector<double>&, const AnalysisPlies&,
                                 const PlyProperties&, LayerTensors&) const {
  raise_operation_not_available();
}

void Element::eval_nonlinear_layer_strains(NodeCoordinates, const std::vector<double>&,
                                           const AnalysisPlies&, const PlyProperties&,
                                           LayerTensors&) const {
  raise_operation_not_available();
}

void Element::eval_layer_stresses(const LayerTensors&, const AnalysisPlies&,
                                  const PlyEnvironments&, LayerTensors&) const {
  raise_operation_not_available();
}

void Element::eval_principal_strains(const LayerTensors& strains, LayerPrincipalValues& out) {
  principal_values(strains, strain_shear, out);
}

void Element::eval_principal_stresses(const LayerTensors& stresses, LayerPrincipalValues& out) {
  principal_values(stresses, stress_shear, out);
}

Vector3 Element::principal_strains(const Vector6& strain) const {
  return principal_of(strain, strain_shear);
}

Vector3 Element::principal_stresses(const Vector6& stress) const {
  return principal_of(stress, stress_shear);
}

void Element::eval_elastic_von_mises_strains(
    const LayerPrincipalValues& principal_strains,
    const std::vector<const OrthotropicMaterial*>& materials, LayerScalars& out) {
  ORVO_ASSERT_TEXT(materials.size() == principal_strains.size(),
                   "materials.size() == principal_strains.size()",
                   "eval_elastic_von_mises_strains: " + std::to_string(materials.size()) +
                       " materials for " + std::to_string(principal_strains.size()) + " layers.");
  out.resize(principal_strains.size());
  for (std::size_t i = 0; i < principal_strains.size(); ++i) {
    ORVO_ASSERT(materials[i] != nullptr,
                "eval_elastic_von_mises_strains: layer " + std::to_string(i) + " has no material.");
    // Looked up once per layer, as all points of a layer share its material. The in-plane ratio
    // nu12 serves for all directions.
    const double nu12 =
        materials[i]->at(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS).query("nu12");
    out[i].resize(principal_strains[i].size());
    for (std::size_t j = 0; j < principal_strains[i].size(); ++j) {
      const Vector3& e = principal_strains[i][j];
      const double d = (e[0] - e[1]) * (e[0] - e[1]) + (e[1] - e[2]) * (e[1] - e[2]) +
                       (e[2] - e[0]) * (e[2] - e[0]);
      // With nu12 = 0.25 and the principal strains 0.001, -0.00025, -0.00025 of a bar in tension,
      // d is 3.125e-6 and the root 0.00125; dividing by 1.25 returns the axial 0.001. The divisor
      // is what makes the equivalent strain agree with the axial strain in that case.
      out[i][j] = std::sqrt(0.5 * d) / (1.0 + nu12);
    }
  }
}

void Element::eval_von_mises_stresses(const LayerTensors& stresses, LayerScalars& out) {
  out.resize(stresses.size());
  for (std::size_t i = 0; i < stresses.size(); ++i) {
    out[i].resize(stresses[i].size());
    for (std::size_t j = 0; j < stresses[i].size(); ++j) {
      const Vector6& s = stresses[i][j];
      // Works on the components directly, so no principal values are needed first. The result does
      // not depend on the axes, so stresses in ply axes will do. A pure shear of 10 gives
      // sqrt(300), about 17.3.
      const double d = (s[0] - s[1]) * (s[0] - s[1]) + (s[1] - s[2]) * (s[1] - s[2]) +
                       (s[2] - s[0]) * (s[2] - s[0]);
      out[i][j] = std::sqrt(0.5 * d + 3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    }
  }
}

// The rows are the x axis, the y axis and the unit normal, so frame * v gives the components of v
// in this system. Neither normal nor x1 - x0 needs unit length, but neither may be zero and the
// two must not be parallel, or a division by zero follows.
Matrix3 LayeredElement::frame(const Vector3& normal, const Vector3& x0, const Vector3& x1) {
  const Vector3 n = normal / normal.norm();
  Vector3 first = x1 - x0;
  // Takes the out-of-plane part off the edge, so that the first axis is orthogonal to n. The cross
  // product below then completes a right-handed system with unit rows.
  first -= first.dot(n) * n;
  first /= first.norm();
  Matrix3 system;
  system.row(0) = first.transpose();
  system.row(1) = n.cross(first).transpose();
  system.row(2) = n.transpose();
  return system;
}

// Turns the two in-plane axes about the normal, which stays as it is. At 90 degrees the first ply
// axis is the frame's y axis and the second is minus its x axis.
Matrix3 LayeredElement::ply_frame(const Matrix3& frame, double angle_degrees) {
  const double c = std::cos(angle_degrees * degree), s = std::sin(angle_degrees * degree);
  Matrix3 ply;
  ply.row(0) = c * frame.row(0) + s * frame.row(1);
  ply.row(1) = -s * frame.row(0) + c * frame.row(1);
  ply.row(2) = frame.row(2);
  return ply;
}

namespace {

/// sigma = C eps per point with C of `State` at each ply's environment.
template <typename State>
void stresses_from_strains(const Element& element, const LayerTensors& strains,
                           const AnalysisPlies& plies, const PlyEnvironments& environments,
                           LayerTensors& stresses) {
  // Strains must already be in ply axes with engineering shears, as the strain methods here
  // deliver them, and the stresses stay in those axes. State selects the form of the material
  // matrix: layered shells ask for shell_3d, layered solids for solid_3d.
  ORVO_ASSERT_TEXT(strains.size() == plies.size(), "strains.size() == plies.size()",
                   "eval_layer_stresses: Element " + element.type_name() + " has " +
                       std::to_string(strains.size()) + " strain layers for " +
                       std::to_string(plies.size()) + " plies.");
  stresses.resize(strains.size());
  for (std::size_t i = 0; i < plies.size(); ++i) {
    const auto material = plies[i]->material();
    ORVO_ASSERT(material != nullptr,
                "eval_layer_stresses: analysis ply " + plies[i]->id() + " has no material.");
    // Fetched once per ply and used for all its points, so the environment is taken as constant
    // within a ply.
    const Eigen::Matrix<double, 6, 6> c =
        material->get_material_matrix(State{}, environment_of(environments, i));
    stresses[i].resize(strains[i].size());
    for (std::size_t j = 0; j < strains[i].size(); ++j) stresses[i][j] = c * strains[i][j];
  }
}

}  // namespace

// ----- layered shells -----

Vector3 LayeredShell::normal(NodeCoordinates nodes) const {
  // The result is not of unit length: a triangle gives twice its area, and so does a flat
  // quadrilateral through its diagonals. Corners (0, 0), (2, 0), (2, 1), (0, 1) have the diagonals
  // (2, 1) and (-2, 1), whose cross product is 4 for an area of 2. On a warped quadrilateral the
  // diagonals still give one direction that treats the four corners alike.
  check_coordinates(nodes, num_corner_nodes());
  const Vector3& x0 = nodes[0];
  const Vector3& x1 = nodes[1];
  const Vector3& x2 = nodes[2];
  if (num_corner_nodes() == 3) return (x1 - x0).cross(x2 - x0);
  return (x2 - x0).cross(nodes[3] - x1);
}

// Expects six values per node, three displacements and then three rotations, in the axes of the
// node coordinates. Strains are worked out once at the mid-surface points and then spread over the
// plies by adding z times the curvature, so the cost of the shape functions does not grow with the
// number of plies.
void LayeredShell::shell_strains(NodeCoordinates nodes, const std::vector<double>& values,
                                 const PlyProperties& properties, bool nonlinear,
                                 LayerTensors& strains) const {
  const ElementKind& k = kind();
  const unsigned nn = num_nodes();
  check_coordinates(nodes, nn);
  check_values(*this, values.size(), nn * 6u);
  const Matrix3 r = frame(normal(nodes), nodes[0], nodes[1]);

  // Node positions and values in the element axes.
  std::array<Vector3, shape::max_shape_nodes> x, u, theta;
  for (unsigned a = 0; a < nn; ++a) {
    // Moving the origin to nodes[0] does not affect the derivatives. The third component of x is
    // not used below, so a warped or curved element is treated through its projection onto the
    // element plane.
    x[a] = r * (nodes[a] - nodes[0]);
    u[a] = r * Vector3(values[6 * a], values[6 * a + 1], values[6 * a + 2]);
    theta[a] = r * Vector3(values[6 * a + 3], values[6 * a + 4], values[6 * a + 5]);
  }

  // Mid-surface quantities at the in-plane points: membrane strains,
  // curvatures and transverse shear strains (Mindlin: the rotation vector
  // moves a fibre at height z by z (theta_y, -theta_x)).
  struct Point {
    double exx, eyy, gxy, kxx, kyy, kxy, gxz, gyz;
  };
  const unsigned n = num_int_points();
  std::vector<Point> mid(n);
  shape::ShapeValues sv;
  for (unsigned p = 0; p < n; ++p) {
    // Only the first n of the kind's points are needed, since the further shell stations repeat
    // them at zeta 0.
    shape::evaluate(k.geometry, k.points[p], sv);
    // Rows stand for the two natural directions and columns for x and y. The inverse times the
    // natural derivatives of a shape function therefore gives its derivatives by x and y.
    Eigen::Matrix2d j = Eigen::Matrix2d::Zero();
    for (unsigned a = 0; a < nn; ++a) {
      j(0, 0) += sv.dn[a][0] * x[a][0];
      j(0, 1) += sv.dn[a][0] * x[a][1];
      j(1, 0) += sv.dn[a][1] * x[a][0];
      j(1, 1) += sv.dn[a][1] * x[a][1];
    }
    const Eigen::Matrix2d ji = j.inverse();
    Point q{};
    double wx = 0.0, wy = 0.0, tx = 0.0, ty = 0.0;
    for (unsigned a = 0; a < nn; ++a) {
      const double dx = ji(0, 0) * sv.dn[a][0] + ji(0, 1) * sv.dn[a][1];
      const double dy = ji(1, 0) * sv.dn[a][0] + ji(1, 1) * sv.dn[a][1];
      q.exx += dx * u[a][0];
      q.eyy += dy * u[a][1];
      q.gxy += dy * u[a][0] + dx * u[a][1];
      // These are the x and y derivatives of the fibre's movement per unit of z. kxy is the full
      // engineering twist without a factor of one half, so it can be added to gxy directly.
      q.kxx += dx * theta[a][1];
      q.kyy -= dy * theta[a][0];
      q.kxy += dy * theta[a][1] - dx * theta[a][0];
      wx += dx * u[a][2];
      wy += dy * u[a][2];
      tx += sv.n[a] * theta[a][0];
      ty += sv.n[a] * theta[a][1];
    }
    // Slope of the surface plus turn of the fibre: a rigid tilt with wx = 0.01 and ty = -0.01
    // leaves gxz at 0.
    q.gxz = wx + ty;
    q.gyz = wy - tx;
    // Only products of the slopes of w are added, on the membrane terms; curvatures and transverse
    // shears stay linear. A slope wx of 0.1 adds 0.005 to exx.
    if (nonlinear) {
      q.exx += 0.5 * wx * wx;
      q.eyy += 0.5 * wy * wy;
      q.gxy += wx * wy;
    }
    mid[p] = q;
  }

  // Plies about the mid-surface, bottom first.
  fill_ply_stations(properties, num_positions(), n, strains,
                    [&](double z, double c, double s, unsigned p) {
                      const Point& q = mid[p];
                      // The transverse shears do not vary with z. In ply axes they change from ply
                      // to ply only through the angle.
                      return shell_strain_in_ply_axes(q.exx + z * q.kxx, q.eyy + z * q.kyy,
                                                      q.gxy + z * q.kxy, q.gxz, q.gyz, c, s);
                    });
}

void LayeredShell::eval_layer_strains(NodeCoordinates nodes, const std::vector<double>& values,
                                      const AnalysisPlies& plies, const PlyProperties& properties,
                                      LayerTensors& strains) const {
  // The analysis plies serve only for this count; thicknesses and angles come from properties.
  check_layers(*this, plies.size(), properties.size());
  shell_strains(nodes, values, properties, false, strains);
}

void LayeredShell::eval_nonlinear_layer_strains(NodeCoordinates nodes,
                                                const std::vector<double>& values,
                                                const AnalysisPlies& plies,
                                                const PlyProperties& properties,
                                                LayerTensors& strains) const {
  check_layers(*this, plies.size(), properties.size());
  shell_strains(nodes, values, properties, true, strains);
}

void LayeredShell::eval_layer_stresses(const LayerTensors& strains, const AnalysisPlies& plies,
                                       const PlyEnvironments& environments,
                                       LayerTensors& stresses) const {
  stresses_from_strains<OrthotropicMaterial::shell_3d>(*this, strains, plies, environments,
                                                       stresses);
}

LayeredShell::Curvature LayeredShell::curvature(NodeCoordinates nodes,
                                                const std::vector<EdgeNeighbour>& records) const {
  // Fits how the surface normal changes across the element. Shells with mid-side nodes use the
  // normals at their own nodes and ignore records. The others have only one normal here, so they
  // compare it with the normals of the neighbours marked as found.
  const unsigned corners = num_corner_nodes();
  check_coordinates(nodes, has_midside_nodes() ? num_nodes() : corners);
  const Matrix3 r = frame(normal(nodes), nodes[0], nodes[1]);
  Vector3 center = Vector3::Zero();
  for (unsigned a = 0; a < corners; ++a) center += nodes[a];
  center /= static_cast<double>(corners);
  Vector3 own_normal = r.row(2).transpose();

  // Samples (d, dn) in the element plane.
  std::vector<std::pair<Eigen::Vector2d, Eigen::Vector2d>> samples;
  // Captures center and own_normal by reference. The quadratic branch below resets both before its
  // first sample, so its differences are taken about the centre of the curved shape and not about
  // the corner mean.
  auto add = [&](const Vector3& position, const Vector3& unit_normal) {
    const Vector3 d = r * (position - center);
    // Both normals must have unit length, otherwise a difference in length would pass for a tilt.
    const Vector3 dn = r * (unit_normal - own_normal);
    samples.emplace_back(Eigen::Vector2d(d[0], d[1]), Eigen::Vector2d(dn[0], dn[1]));
  };
  if (has_midside_nodes()) {
    const ElementKind& k = kind();
    std::array<Vector3, shape::max_shape_nodes> x;
    for (std::size_t a = 0; a < k.geometry_nodes.size(); ++a) x[a] = nodes[k.geometry_nodes[a]];
    auto surface_normal = [&](const Vector3& xi) {
      const Matrix3 j = shape::jacobian(k.geometry, x.data(), xi);
      // The first two columns of the Jacobian are the surface tangents along the natural
      // directions, so their cross product is normal to the curved surface at xi.
      const Vector3 n = j.col(0).cross(j.col(1));
      return Vector3(n / n.norm());
    };
    const auto& natural = shape::node_coordinates(k.geometry);
    Vector3 centre_xi = Vector3::Zero();
    for (unsigned a = 0; a < corners; ++a) centre_xi += natural[a];
    centre_xi /= static_cast<double>(corners);
    center = shape::position(k.geometry, x.data(), centre_xi);
    own_normal = surface_normal(centre_xi);
    for (std::size_t a = 0; a < k.geometry_nodes.size(); ++a)
      add(x[a], surface_normal(natural[a]));
  } else {
    for (const EdgeNeighbour& record : records)
      if (record.found) add(record.center, record.normal);
  }

  Curvature out;
  out.used = static_cast<double>(samples.size());
  // One sample gives two equations for three unknowns. out then keeps its initial curvatures,
  // while used already tells the caller how many samples there were.
  if (samples.size() < 2) return out;
  // Unknowns (kxx, kyy, kxy): dnx = kxx dx + kxy dy, dny = kxy dx + kyy dy.
  Eigen::MatrixXd a(2 * samples.size(), 3);
  Eigen::VectorXd b(2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& [d, dn] = samples[i];
    // Each sample fills two rows that share kxy, which makes the fitted tensor symmetric. On a
    // cylinder of radius 100 about the y axis with its normal outwards, d = (5, 0) comes with dn
    // of about (0.05, 0), which leads to kxx = 0.01.
    a.row(2 * i) << d[0], 0.0, d[1];
    a.row(2 * i + 1) << 0.0, d[1], d[0];
    b[2 * i] = dn[0];
    b[2 * i + 1] = dn[1];
  }
  // A least-squares solution, as two samples already give four equations. The column pivoting
  // reveals a loss of rank, which occurs when all samples lie on one line through the centre and
  // the curvature across it is undetermined.
  const Eigen::Vector3d k = a.colPivHouseholderQr().solve(b);
  out.kxx = k[0];
  out.kyy = k[1];
  out.kxy = k[2];
  Eigen::Matrix2d tensor2;
  tensor2 << k[0], k[2], k[2], k[1];
  const orvo::linalg::Vector2 principal = orvo::linalg::principal_values_2d(tensor2);
  // The larger magnitude of the two principal curvatures, the reciprocal of the smallest radius.
  // eval_interlaminar_normal_stresses multiplies it by the stack thickness to judge whether the
  // shell is thin enough.
  out.largest = std::max(std::abs(principal[0]), std::abs(principal[1]));
  return out;
}

void LayeredShell::eval_stack_strains(const std::vector<Vector6>& bottom,
                                      const std::vector<Vector6>& top,
                                      const PlyProperties& properties,
                                      LayerTensors& strains) const {
  // Interpolates linearly in z between strains known in the lowest and the uppermost ply. Both are
  // first brought to element axes, because components in differently turned ply axes cannot be
  // blended; the blend is then turned into the axes of the ply at hand.
  const unsigned n = num_int_points();
  ORVO_ASSERT_TEXT(!properties.empty(), "!properties.empty()",
                   "eval_stack_strains: Element " + type_name() + " has no plies.");
  // Both faces must hold whole stations of n points. The bottom is read at its first station and
  // the top at its last, so the outermost values are taken.
  for (const auto* face : {&bottom, &top})
    ORVO_ASSERT_TEXT(n > 0 && !face->empty() && face->size() % n == 0, "face.size() % n == 0",
                     "eval_stack_strains: Element " + type_name() + ": a face layer holds " +
                         std::to_string(face->size()) + " points, not a multiple of " +
                         std::to_string(n) + ".");
  auto thickness = [](const auto& p) { return thickness_at_element(*p); };
  const double total = stack_thickness(properties);
  const std::size_t bottom_stations = bottom.size() / n, top_stations = top.size() / n;
  // A single station stands for mid-ply, so its height moves inwards by half a ply. Two plies of
  // thickness 1 with one station each give z_bottom = -0.5 and z_top = 0.5; at the surface z = -1
  // the weight is then -0.5, an extrapolation.
  const double z_bottom =
      -0.5 * total + (bottom_stations == 1 ? 0.5 * thickness(properties.front()) : 0.0);
  const double z_top = 0.5 * total - (top_stations == 1 ? 0.5 * thickness(properties.back()) : 0.0);
  const double span = z_top - z_bottom;

  // Ply axes to element axes: the turn by minus the ply angle; the shears
  // come back in the order (xy, yz, xz).
  auto element_axes = [](const Vector6& e, double angle) {
    const double c = std::cos(angle * degree), s = std::sin(angle * degree);
    // The negated sine turns by minus the ply angle. e[2] is not passed on, so a through-thickness
    // strain in the input is dropped and the result has 0 there.
    return shell_strain_in_ply_axes(e[0], e[1], e[3], e[5], e[4], c, -s);
  };
  const double first_angle = properties.front()->angle(), last_angle = properties.back()->angle();

  fill_ply_stations(properties, num_positions(), n, strains,
                    [&](double z, double c, double s, unsigned p) {
                      // The span is 0 when a single ply comes with one station for both faces; w =
                      // 0 then takes the bottom strain and avoids 0 / 0.
                      const double w = std::abs(span) > 0.0 ? (z - z_bottom) / span : 0.0;
                      const Vector6 lo = element_axes(bottom[p], first_angle);
                      const Vector6 hi = element_axes(top[(top_stations - 1) * n + p], last_angle);
                      const Vector6 e = lo + w * (hi - lo);
                      return shell_strain_in_ply_axes(e[0], e[1], e[3], e[5], e[4], c, s);
                    });
}

bool LayeredShell::eval_interlaminar_normal_stresses(const Curvature& curvature,
                                                     const PlyProperties& properties,
                                                     LayerTensors& stresses) const {
  ORVO_ASSERT_TEXT(stresses.size() == properties.size(), "stresses.size() == properties.size()",
                   "eval_interlaminar_normal_stresses: Element " + type_name() + " has " +
                       std::to_string(stresses.size()) + " stress layers for " +
                       std::to_string(properties.size()) + " plies.");
  // Works in place: component 2 of each stress is written, the other components are only read.
  // Stresses must be in ply axes and listed from the bottom ply upwards, because the integral runs
  // through the stack in that order.
  const unsigned n = num_int_points();
  for (std::size_t i = 0; i < stresses.size(); ++i)
    ORVO_ASSERT_TEXT(n > 0 && !stresses[i].empty() && stresses[i].size() % n == 0,
                     "stresses[i].size() % num_int_points == 0",
                     "eval_interlaminar_normal_stresses: layer " + std::to_string(i) + " holds " +
                         std::to_string(stresses[i].size()) + " points, not a multiple of " +
                         std::to_string(n) + ".");
  const double total = stack_thickness(properties);
  // Compares thickness with the smallest radius: a stack of 5 at radius 100 gives 0.05 and goes
  // on, at radius 40 it gives 0.125 and is turned down. Component 2 is then zeroed everywhere, and
  // false tells the caller that these zeros are no computed result.
  if (total * curvature.largest > 0.1) {
    for (auto& layer : stresses)
      for (auto& s : layer) s[2] = 0.0;
    return false;
  }
  for (unsigned p = 0; p < n; ++p) {
    // Restarts at 0 for each in-plane point, as the integral runs separately through the thickness
    // at every point.
    double below = 0.0;  // -integral up to the current ply's bottom
    for (std::size_t i = 0; i < stresses.size(); ++i) {
      auto& layer = stresses[i];
      const std::size_t stations = layer.size() / n;
      const double t = thickness_at_element(*properties[i]);
      const double c = std::cos(properties[i]->angle() * degree);
      const double s = std::sin(properties[i]->angle() * degree);
      // Turns ply stresses back to element axes, in which the curvatures are given, and contracts
      // the two tensors. The shear term counts twice because a symmetric tensor holds it in two
      // places. Component 2 is not used, so writing it below does not disturb later loads.
      auto load = [&](const Vector6& v) {
        const double sx = c * c * v[0] + s * s * v[1] - 2.0 * c * s * v[3];
        const double sy = s * s * v[0] + c * c * v[1] + 2.0 * c * s * v[3];
        const double txy = c * s * (v[0] - v[1]) + (c * c - s * s) * v[3];
        return curvature.kxx * sx + curvature.kyy * sy + 2.0 * curvature.kxy * txy;
      };
      const double fb = load(layer[p]);
      const double ft = load(layer[(stations - 1) * n + p]);
      // The full step is Simpson's rule; the weights 5, 8 and -1 over 24 integrate the same
      // parabola from the bottom to mid-ply. With fb = fm = ft = 1 the middle adds t / 2 and the
      // whole ply t.
      if (stations >= 3) {
        const std::size_t m = (stations / 2) * n + p;
        const double fm = load(layer[m]);
        layer[p][2] = -below;
        layer[m][2] = -(below + t / 24.0 * (5.0 * fb + 8.0 * fm - ft));
        below += t / 6.0 * (fb + 4.0 * fm + ft);
      } else {
        layer[p][2] = -below;
        // Two stations take the trapezoidal rule; one station counts as constant through the ply.
        below += stations == 2 ? 0.5 * t * (fb + ft) : t * fb;
      }
      // The top of this ply and the bottom of the next are written from the same running sum, so
      // the values agree across the interface.
      layer[(stations - 1) * n + p][2] = -below;
    }
  }
  return true;
}

void LayeredShell::eval_interlaminar_shear_stresses(const LayerTensors& strains,
                                                    const AnalysisPlies& plies,
                                                    const PlyProperties& properties,
                                                    const PlyEnvironments& environments,
                                                    LayerTensors& stresses) const {
  check_layers(*this, plies.size(), properties.size());
  ORVO_ASSERT_TEXT(strains.size() == plies.size(), "strains.size() == plies.size()",
                   "eval_interlaminar_shear_stresses: Element " + type_name() + " has " +
                       std::to_string(strains.size()) + " strain layers for " +
                       std::to_string(plies.size()) + " plies.");
  const unsigned n = num_int_points();
  // Transverse shear forces per unit width in element axes, summed over the plies. Distributing
  // them over the height is left to detail::interlaminar_shear_stresses, so the strains enter only
  // through these two resultants.
  double qx = 0.0, qy = 0.0;
  for (std::size_t i = 0; i < plies.size(); ++i) {
    const auto& row = strains[i];
    ORVO_ASSERT_TEXT(n > 0 && !row.empty() && row.size() % n == 0,
                     "strains[i].size() % num_int_points == 0",
                     "eval_interlaminar_shear_stresses: layer " + std::to_string(i) + " holds " +
                         std::to_string(row.size()) + " strain points, not a multiple of " +
                         std::to_string(n) + ".");
    const auto material = plies[i]->material();
    ORVO_ASSERT(material != nullptr, "eval_interlaminar_shear_stresses: analysis ply " +
                                         plies[i]->id() + " has no material.");
    const Eigen::Matrix<double, 6, 6> cm =
        material->get_material_matrix(OrthotropicMaterial::shell_3d{}, environment_of(environments, i));
    // Index where the middle station starts: three stations of four points give 12 / 4 / 2 = 1,
    // hence 4. A single station gives 0 and is used itself.
    const std::size_t middle = (row.size() / n / 2) * n;
    double t13 = 0.0, t23 = 0.0;
    for (unsigned p = 0; p < n; ++p) {
      // Index 4 is the 23 shear and index 5 the 13 shear of the ply. Only the diagonal stiffnesses
      // enter. The sums become means over the points below, so one pair of forces stands for the
      // whole element.
      t23 += cm(4, 4) * row[middle + p][4];
      t13 += cm(5, 5) * row[middle + p][5];
    }
    t13 /= n;
    t23 /= n;
    const double t = thickness_at_element(*properties[i]);
    const double c = std::cos(properties[i]->angle() * degree);
    const double s = std::sin(properties[i]->angle() * degree);
    // Turns the ply shears back to element axes before summing, since plies differ in angle. At 90
    // degrees t13 goes wholly to qy, and t23 to qx with its sign reversed.
    qx += t * (c * t13 - s * t23);
    qy += t * (s * t13 + c * t23);
  }
  const auto [offset_type, offset_value] = offset();
  detail::interlaminar_shear_stresses(qx, qy, plies, properties, 3, n,
                                      static_cast<element_offset::offset_enum>(offset_type),
                                      offset_value, stresses);
}

// ----- layered solids -----

Vector3 LayeredNumIntElement::normal(NodeCoordinates nodes) const {
  // The vector from the corner mean of the first face to that of the last, so its length is the
  // distance between the two and not 1. It relies on the kind listing the bottom face first and
  // the top face last, and it is perpendicular to the faces only when the element is not sheared.
  check_coordinates(nodes, num_nodes());
  const FaceTable& f = faces();
  const unsigned corners = num_corner_nodes();
  auto mean = [&](const std::vector<unsigned>& face) {
    Vector3 sum = Vector3::Zero();
    unsigned count = 0;
    for (const unsigned p : face)
      if (p < corners) sum += nodes[p], ++count;
    return count == 0 ? sum : Vector3(sum / count);
  };
  return mean(f.back()) - mean(f.front());
}

void LayeredNumIntElement::eval_layer_strains(NodeCoordinates nodes,
                                              const std::vector<double>& values,
                                              const AnalysisPlies& plies,
                                              const PlyProperties& properties,
                                              LayerTensors& strains) const {
  const ElementKind& k = kind();
  if (k.geometry_nodes.empty()) raise_operation_not_available();
  check_layers(*this, plies.size(), properties.size());
  const unsigned nn = num_nodes();
  check_coordinates(nodes, nn);
  check_values(*this, values.size(), nn * 3u);
  const std::size_t ns = k.geometry_nodes.size();
  std::array<Vector3, shape::max_shape_nodes> x, u;
  for (std::size_t a = 0; a < ns; ++a) {
    // Coordinates and displacements are stored by shape position but read by node number, three
    // values per node. Nodes outside the geometry map do not influence the strains.
    const unsigned node = k.geometry_nodes[a];
    x[a] = nodes[node];
    u[a] = Vector3(values[3 * node], values[3 * node + 1], values[3 * node + 2]);
  }
  const Matrix3 element_frame = frame(normal(nodes), nodes[0], nodes[1]);
  const std::vector<double> thicknesses = ply_thicknesses(properties);
  const unsigned n = num_int_points();
  const unsigned positions = num_positions();
  strains.resize(plies.size());
  shape::ShapeValues sv;
  for (std::size_t i = 0; i < plies.size(); ++i) {
    // The same slab that ply_volume integrates, so strains and volumes refer to the same part of
    // the solid. The ply thicknesses only set proportions; the real height comes from the nodes.
    const auto [zb, zt] = ply_zeta(thicknesses, static_cast<unsigned>(i));
    const Matrix3 r = ply_frame(element_frame, properties[i]->angle());
    strains[i].resize(static_cast<std::size_t>(positions) * n);
    for (unsigned q = 0; q < positions * n; ++q) {
      // The kind's zeta in [-1, 1] spans the ply's slab.
      Vector3 xi = k.points[q];
      // Sends -1 to zb and 1 to zt. In a slab from -0.5 to 0, a middle point at 0 moves to -0.25.
      // The in-plane coordinates stay as they are.
      xi[2] = zb + 0.5 * (xi[2] + 1.0) * (zt - zb);
      shape::evaluate(k.geometry, xi, sv);
      const Matrix3 j = shape::jacobian(k.geometry, x.data(), xi);
      // The inverse transpose turns natural derivatives of the shape functions into spatial ones;
      // it needs a non-zero det J at this point.
      const Matrix3 jit = j.inverse().transpose();
      Matrix3 grad = Matrix3::Zero();
      // Entry (r, c) is the derivative of displacement r by coordinate c. Its symmetric part,
      // taken next, leaves out the rotation, so these are small-strain values.
      for (std::size_t a = 0; a < ns; ++a) grad += u[a] * (jit * sv.dn[a]).transpose();
      const Matrix3 e = 0.5 * (grad + grad.transpose());
      // The rows of r are the ply axes, so the product is the strain tensor in ply axes. The turn
      // has to come before engineering() doubles the shears, because this rule holds for tensor
      // components only.
      strains[i][q] = engineering(r * e * r.transpose());
    }
  }
}

void LayeredNumIntElement::eval_layer_stresses(const LayerTensors& strains,
                                               const AnalysisPlies& plies,
                                               const PlyEnvironments& environments,
                                               LayerTensors& stresses) const {
  stresses_from_strains<OrthotropicMaterial::solid_3d>(*this, strains, plies, environments,
                                                       stresses);
}

}  // namespace tamrel::csm
