/*
 * Computes offset vectors from surface directions and the distance wanted along each, and converts
 * a value between an element normal and an offset vector.
 */
#include "tamrel/csm/offset.hpp"

#include <cmath>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm::offset {

// Solves for w in the plane of a and b with w.ua = ma and w.ub = mb. Perpendicular directions with
// ma = 1 and mb = 2 give w = ua + 2 ub.
Vector3 calculate_offset_vector(const Vector3& a, const Vector3& b, double ma, double mb) {
  const Vector3 ua = a.normalized();
  const Vector3 ub = b.normalized();
  const double c = ua.dot(ub);
  const double det = 1.0 - c * c;
  // Below this the 2x2 system is too ill-conditioned to trust (about 1e-5 rad).
  if (det < 1e-10) {
    const Vector3 mean = 0.5 * (ma * ua + mb * ub);
    return mean;
  }
  const double alpha = (ma - c * mb) / det;
  const double beta = (mb - c * ma) / det;
  const Vector3 w = alpha * ua + beta * ub;
  return w;
}

// Returns a unit direction and a length factor. Two perpendicular directions of magnitude 1
// project to 1.414 in total, so the factor is 2 / 1.414 = 1.414.
std::pair<Vector3, double> calculate_offset_vector(const std::vector<Vector3>& directions,
                                                   const std::vector<double>& magnitudes) {
  if (directions.size() != magnitudes.size())
    ORVO_RUNTIME_ERROR("offset::calculate_offset_vector: " + std::to_string(directions.size()) +
                       " directions but " + std::to_string(magnitudes.size()) + " magnitudes.");
  Vector3 sum = Vector3::Zero();
  double m_sum = 0.0;
  for (std::size_t i = 0; i < directions.size(); ++i) {
    sum += magnitudes[i] * directions[i].normalized();
    m_sum += magnitudes[i];
  }
  const Vector3 d = sum / sum.norm();
  double projected = 0.0;
  for (std::size_t i = 0; i < directions.size(); ++i)
    projected += magnitudes[i] * d.dot(directions[i].normalized());
  return {d, m_sum / projected};
}

double from_node2element(double value, const Vector3& w, const Vector3& n) {
  return value * w.dot(n.normalized());
}

// Undoes from_node2element for the same w and n, which must not be perpendicular.
double from_element2node(double value, const Vector3& w, const Vector3& n) {
  return value / w.dot(n.normalized());
}

}  // namespace tamrel::csm::offset
