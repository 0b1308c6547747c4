/*
 * Turns an integer failure mode code into a fixed, readable label by way of one switch. It reads
 * and keeps no state, so a call depends on its argument alone and the order of calls does not
 * matter. Every path returns a string, and codes without a case share one fallback label.
 */
#include "tamrel/csm/failure_mode_names.hpp"

#include "tamrel/csm/postproc_types.hpp"

namespace tamrel::csm {

// The result points to a string literal: it is never null, stays valid for the whole run, and must
// be neither freed nor modified. The parameter is a plain int, so a caller may pass any stored
// number without checking it first. Two enumerators with the same value would not compile here,
// since case labels must differ.
const char* failure_mode_name(int mode) {
  switch (mode) {
    case PostprocTypes::MAX_STRAIN_E1: return "max strain, fibre direction (e11)";
    case PostprocTypes::MAX_STRAIN_E2: return "max strain, transverse (e22)";
    case PostprocTypes::MAX_STRAIN_E3: return "max strain, through the thickness (e33)";
    case PostprocTypes::MAX_STRAIN_E12: return "max strain, in-plane shear (e12)";
    case PostprocTypes::MAX_STRAIN_E13: return "max strain, transverse shear (e13)";
    case PostprocTypes::MAX_STRAIN_E23: return "max strain, transverse shear (e23)";
    case PostprocTypes::MAX_STRESS_S1: return "max stress, fibre direction (s11)";
    case PostprocTypes::MAX_STRESS_S2: return "max stress, transverse (s22)";
    case PostprocTypes::MAX_STRESS_S3: return "max stress, through the thickness (s33)";
    case PostprocTypes::MAX_STRESS_S12: return "max stress, in-plane shear (s12)";
    case PostprocTypes::MAX_STRESS_S13: return "max stress, transverse shear (s13)";
    case PostprocTypes::MAX_STRESS_S23: return "max stress, transverse shear (s23)";
    case PostprocTypes::CORE_FAILURE: return "core failure";
    case PostprocTypes::WRINKLING_BOTTOM: return "face wrinkling, bottom face";
    case PostprocTypes::WRINKLING_TOP: return "face wrinkling, top face";
    case PostprocTypes::SHEAR_CRIMPING: return "shear crimping";
    case PostprocTypes::TSAI_WU: return "Tsai-Wu";
    case PostprocTypes::TSAI_HILL: return "Tsai-Hill";
    case PostprocTypes::HASHIN_FIBER: return "Hashin, fibre";
    case PostprocTypes::HASHIN_MATRIX: return "Hashin, matrix";
    case PostprocTypes::HASHIN_DELAMINATION: return "Hashin, delamination";
    case PostprocTypes::HOFFMAN: return "Hoffman";
    case PostprocTypes::PUCK_PF: return "Puck, fibre failure";
    case PostprocTypes::PUCK_PMA: return "Puck, inter-fibre mode A";
    case PostprocTypes::PUCK_PMB: return "Puck, inter-fibre mode B";
    case PostprocTypes::PUCK_PMC: return "Puck, inter-fibre mode C";
    case PostprocTypes::PUCK_PD: return "Puck, delamination";
    case PostprocTypes::LARC_FIBER_TENSION: return "LaRC, fibre tension";
    case PostprocTypes::LARC_FIBER_KINKING: return "LaRC, fibre kinking";
    case PostprocTypes::LARC_FIBER_COMPRESSION: return "LaRC, fibre compression";
    case PostprocTypes::LARC_MATRIX_TENSION: return "LaRC, matrix tension";
    case PostprocTypes::LARC_MATRIX_COMPRESSION: return "LaRC, matrix compression";
    // A combined mode with its own label, so results can tell it apart from plain matrix
    // compression just above.
    case PostprocTypes::LARC_MATRIX_COMPRESSION_FIBER_COMPRESSION:
      return "LaRC, matrix compression under fibre compression";
    case PostprocTypes::CUNTZE_FF1: return "Cuntze, fibre tension (FF1)";
    case PostprocTypes::CUNTZE_FF2: return "Cuntze, fibre compression (FF2)";
    case PostprocTypes::CUNTZE_IFF1: return "Cuntze, inter-fibre transverse tension (IFF1)";
    case PostprocTypes::CUNTZE_IFF2: return "Cuntze, inter-fibre transverse compression (IFF2)";
    case PostprocTypes::CUNTZE_IFF3: return "Cuntze, inter-fibre shear (IFF3)";
    case PostprocTypes::VON_MISES_STRAIN: return "von Mises strain";
    case PostprocTypes::VON_MISES_STRESS: return "von Mises stress";
    // NONE is a known code and gets its own text, which keeps it distinct from a number the switch
    // does not recognise.
    case PostprocTypes::NONE: return "none";
    // Catches negative and out-of-range numbers as well as any enumerator that has no case above.
    // Since the switch is over an int, the compiler will not point out a forgotten enumerator; it
    // shows up only as this text.
    default: return "unknown mode";
  }
}

}  // namespace tamrel::csm
