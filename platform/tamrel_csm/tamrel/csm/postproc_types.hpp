#pragma once
/// Failure modes that post-processing reports with a failure value, and the
/// failure value pair itself.

#include <utility>

namespace tamrel::csm {

struct PostprocTypes {
  enum entity_enum {
    // Maximum strain, one mode per strain term: 11, 22, 33, 12, 13, 23.
    MAX_STRAIN_E1 = 101,
    MAX_STRAIN_E2 = 102,
    MAX_STRAIN_E3 = 103,
    MAX_STRAIN_E12 = 104,
    MAX_STRAIN_E13 = 105,
    MAX_STRAIN_E23 = 106,
    // Maximum stress, the same term order.
    MAX_STRESS_S1 = 201,
    MAX_STRESS_S2 = 202,
    MAX_STRESS_S3 = 203,
    MAX_STRESS_S12 = 204,
    MAX_STRESS_S13 = 205,
    MAX_STRESS_S23 = 206,
    CORE_FAILURE = 310,
    WRINKLING_BOTTOM = 321,
    WRINKLING_TOP = 322,
    SHEAR_CRIMPING = 330,
    TSAI_WU = 400,
    TSAI_HILL = 500,
    HASHIN_FIBER = 601,
    HASHIN_MATRIX = 602,
    HASHIN_DELAMINATION = 603,
    HOFFMAN = 700,
    PUCK_PF = 801,
    PUCK_PMA = 802,
    PUCK_PMB = 803,
    PUCK_PMC = 804,
    PUCK_PD = 805,
    LARC_FIBER_TENSION = 901,
    LARC_FIBER_KINKING = 902,
    LARC_FIBER_COMPRESSION = 903,
    LARC_MATRIX_TENSION = 904,
    LARC_MATRIX_COMPRESSION = 905,
    LARC_MATRIX_COMPRESSION_FIBER_COMPRESSION = 906,
    CUNTZE_FF1 = 1001,
    CUNTZE_FF2 = 1002,
    CUNTZE_IFF1 = 1003,
    CUNTZE_IFF2 = 1004,
    CUNTZE_IFF3 = 1005,
    VON_MISES_STRAIN = 1101,
    VON_MISES_STRESS = 1102,
    NONE = 9999
  };
};

/// Inverse reserve factor (times the criterion's weight) and its mode.
using failure_value = std::pair<double, PostprocTypes::entity_enum>;

}  // namespace tamrel::csm
