#pragma once
/// Fixed-size vectors and small matrices of the system. Points and directions
/// are `Vector3`, stresses and strains in Voigt order `Vector6`.

#include <Eigen/Core>

namespace orvo::linalg {

template <int N>
using Vector = Eigen::Matrix<double, N, 1>;

using Vector2 = Vector<2>;
using Vector3 = Vector<3>;
using Vector4 = Vector<4>;
using Vector5 = Vector<5>;
using Vector6 = Vector<6>;
using Vector7 = Vector<7>;
using Vector8 = Vector<8>;
using Vector9 = Vector<9>;

using Matrix3 = Eigen::Matrix<double, 3, 3>;

}  // namespace orvo::linalg
