#pragma once
/// The bilinear four-node quadrilateral on [-1, 1]^2 and its Jacobian, as
/// the shape test of plane elements uses them.

#include <array>
#include <boost/shared_ptr.hpp>
#include <vector>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/indexed_entity.hpp"

namespace tamrel::csm {

/// Reference quadrilateral: the 2 x 2 Gauss points (xi, eta, weight) and
/// the corners (xi, eta); corner k belongs to node k.
struct Quad4Shape {
  static constexpr double g = 0.57735026918962576451;  // 1 / sqrt(3)
  std::array<std::array<double, 3>, 4> gauss_points{
      {{-g, -g, 1.0}, {g, -g, 1.0}, {g, g, 1.0}, {-g, g, 1.0}}};
  std::array<std::array<double, 2>, 4> corner_points{{{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}};
};

using Node2D = tamrel::node<entity_base, 2>;

/// The Jacobian d(x, y)/d(xi, eta) of the four `nodes` at `point`, in row
/// order (J11, J12, J21, J22) with J1* the derivatives along xi.
inline std::array<double, 4> eval_jacobian(const Quad4Shape& /*shape*/,
                                           const std::array<double, 2>& point,
                                           const std::vector<boost::shared_ptr<Node2D>>& nodes) {
  const double xi = point[0], eta = point[1];
  const double d_xi[4] = {-(1 - eta) / 4, (1 - eta) / 4, (1 + eta) / 4, -(1 + eta) / 4};
  const double d_eta[4] = {-(1 - xi) / 4, -(1 + xi) / 4, (1 + xi) / 4, (1 - xi) / 4};
  std::array<double, 4> j{0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < 4; ++i) {
    const auto& p = nodes.at(i)->coordinates();
    j[0] += d_xi[i] * p.x();
    j[1] += d_xi[i] * p.y();
    j[2] += d_eta[i] * p.x();
    j[3] += d_eta[i] * p.y();
  }
  return j;
}

}  // namespace tamrel::csm
