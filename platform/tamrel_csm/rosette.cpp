#include "tamrel/csm/rosette.hpp"

#include <Eigen/Geometry>

#include "orvo/linalg/format.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

void Rosette::direction_check() const {
  const double n1 = dir1_.norm();
  const double n2 = dir2_.norm();
  const bool zero = n1 == 0.0 || n2 == 0.0;
  if (zero || dir1_.cross(dir2_).norm() <= 1e-12 * n1 * n2)
    ORVO_RUNTIME_ERROR("Rosette " + id() + ": the directions " + orvo::linalg::format_vector(dir1_) +
                       " and " + orvo::linalg::format_vector(dir2_) +
                       (zero ? " must not be zero." : " must not be parallel."));
}

}  // namespace tamrel::csm
