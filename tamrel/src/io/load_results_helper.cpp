/*
 * Builds the per-layer, per-point members of one element's result record. `map_element_points`
 * unpacks the solver's flat stress and strain arrays, and `zero_layers` supplies zeros where an
 * element has no data. The element transfer in the header calls both, after it has matched the
 * array lengths to the element's layers. While unpacking, the read positions only move forward,
 * whereas the write position jumps to reorder positions and to leave room for computed points.
 */
#include "tamrel/src/io/load_results_helper.hpp"

#include <vector>

namespace tamrel::io::load_results_helper {

using orvo::linalg::Vector3;
using orvo::linalg::Vector6;

// Assigning replaces whatever the chosen members held, and members whose flag is false stay as
// they are. The caller relies on this to keep filled stresses or strains. With 0 layers the chosen
// members end up empty.
void zero_layers(csm::LayeredPostProcEntity& record, std::size_t layers, std::size_t points,
                 bool stress_members, bool strain_members) {
  if (stress_members) {
    record.stresses.assign(layers, std::vector<Vector6>(points, Vector6::Zero()));
    record.principal_stresses.assign(layers, std::vector<Vector3>(points, Vector3::Zero()));
    record.elastic_von_mises_stresses.assign(layers, std::vector<double>(points, 0.0));
  }
  if (strain_members) {
    record.strains.assign(layers, std::vector<Vector6>(points, Vector6::Zero()));
    record.principal_strains.assign(layers, std::vector<Vector3>(points, Vector3::Zero()));
    record.elastic_von_mises_strains.assign(layers, std::vector<double>(points, 0.0));
  }
}

void map_element_points(std::span<const double> S, std::span<const double> E,
                        const ElementPointLayout& layout, bool has_principal_stresses,
                        csm::LayeredPostProcEntity& record) {
  // Stress values per solver point: six components, and with principal stresses five more, of
  // which three are stored and two passed over.
  const std::size_t v = has_principal_stresses ? 11 : 6;
  const std::size_t nip = layout.num_int_points;
  const std::size_t number = layout.num_positions;
  const std::size_t points = layout.solver_points;
  // For `shell_4nqm6` only the solver's four points are read, as the centre is computed below. A
  // layered prism gets three rows per layer although the solver delivers two, because the middle
  // row is computed too.
  const std::size_t model_points = layout.shell_4nqm6 ? points : nip;
  const std::size_t num_points = layout.layered_prism_15n ? nip * 3 : nip * number;
  const std::size_t nS = S.size(), nE = E.size();
  const bool prism = layout.prism_15n || layout.layered_prism_15n;
  // Read positions in `S` and `E`. They run on across positions and layers, so values that are not
  // stored must still be stepped over.
  std::size_t s = 0, t = 0;

  auto overrun = [&]() {
    ORVO_LOG(debug) << "Element type: " << layout.type_name;
    ORVO_LOG(debug) << "elemental_rst_stresses.size() = " << nS << ", stress index = " << s;
    ORVO_LOG(debug) << "elemental_rst_strains.size() = " << nE << ", strain_index = " << t;
    ORVO_LOG(debug) << "num_tamrel_solution_points = " << model_points;
    ORVO_LOG(debug) << "num_kelvo_solution_points = " << points;
    ORVO_LOG(debug) << "duplicate_nodes = " << (layout.duplicate_nodes ? 1 : 0);
    ORVO_LOG(debug) << "num_ap = " << layout.num_layers;
    ORVO_LOG(debug) << "layer_through_the_thickness_number = " << number;
    ORVO_LOG(debug) << "num_points = " << num_points;
    ORVO_RUNTIME_ERROR("Fill strain and stress vector: Index exeeds the limit.");
  };

  const std::size_t nl = layout.num_layers;
  // Clears earlier content, so points that are not written hold zeros.
  auto size_member = [&](auto& member, const auto& zero) {
    member.resize(nl);
    for (auto& layer : member) layer.assign(num_points, zero);
  };
  size_member(record.strains, Vector6::Zero());
  size_member(record.stresses, Vector6::Zero());
  size_member(record.elastic_von_mises_strains, 0.0);
  if (has_principal_stresses) size_member(record.principal_stresses, Vector3::Zero());

  // Write index of each point in the current position, needed for the centre mean.
  std::vector<std::size_t> recorded(model_points);
  for (std::size_t j = 0; j < nl; ++j) {
    std::vector<Vector6>& stresses = record.stresses[j];
    std::vector<Vector6>& strains = record.strains[j];
    std::vector<double>& von_mises = record.elastic_von_mises_strains[j];
    std::vector<Vector3>* principal =
        has_principal_stresses ? &record.principal_stresses[j] : nullptr;
    std::size_t o = 0;
    for (std::size_t n = 0; n < number; ++n) {
      // The solver gives a shell layer's positions as bottom, top, middle;
      // the record keeps bottom, middle, top.
      if (number == 3 && n == 1) o = 2 * nip;
      // With `nip` = 4 the three positions are written to 0-3, 8-11 and 4-7. With two positions
      // `o` simply runs on.
      if (number == 3 && n == 2) o = nip;
      for (std::size_t k = 0; k < model_points; ++k) {
        recorded[k] = o;
        if (o >= num_points) overrun();
        if (s + 6 <= nS && t + 6 <= nE) {
          stresses[o] = Eigen::Map<const Vector6>(S.data() + s);
          strains[o] = Eigen::Map<const Vector6>(E.data() + t);
          s += 6;
          t += 6;
        } else {
          // Component by component, so that the dump shows the exact read.
          for (int c = 0; c < 6; ++c) {
            if (s >= nS || t >= nE) overrun();
            stresses[o][c] = S[s++];
            strains[o][c] = E[t++];
          }
        }
        if (principal) {
          if (s + 2 >= nS) overrun();
          (*principal)[o] = Vector3(S[s], S[s + 1], S[s + 2]);
          s += 5;
        }
        // The seventh strain value of a point is its von Mises strain.
        if (t >= nE) overrun();
        von_mises[o] = E[t++];
        if (nip == 1) {
          // One point per position: the first solver point stands for all four.
          s += 3 * v;
          t += 21;
        } else if (layout.duplicate_nodes && model_points != points) {
          // Steps over the repeated solver point behind each group of three. With three model and
          // four solver points, 0, 1 and 2 are read and 3 is skipped.
          if (k == 2 || k == 5) {
            s += v;
            t += 7;
          }
          if (prism && k == 2) {
            // Leaves 3-5 free for the middle row. In the homogeneous prism, `k` = 5 and the loop's
            // increment continue at point 6, so solver points 4-6 go to 6-8.
            o += 3;
            if (layout.prism_15n) k = 5;
          }
        }
        ++o;
      }
      if (layout.shell_4nqm6) {
        if (o >= num_points || model_points < 4) overrun();
        Vector6 stress = Vector6::Zero(), strain = Vector6::Zero();
        Vector3 principal_sum = Vector3::Zero();
        double von_mises_sum = 0.0;
        for (std::size_t p = 0; p < 4; ++p) {
          stress += stresses[recorded[p]];
          strain += strains[recorded[p]];
          if (principal) principal_sum += (*principal)[recorded[p]];
          von_mises_sum += von_mises[recorded[p]];
        }
        // With `nip` = 5 the points 0-3 yield centre 4. Its von Mises strain is the mean of the
        // four values, not recomputed from the mean strain: 1, 2, 3 and 6 give 3.
        stresses[o] = 0.25 * stress;
        strains[o] = 0.25 * strain;
        if (principal) (*principal)[o] = 0.25 * principal_sum;
        von_mises[o] = 0.25 * von_mises_sum;
        ++o;
      } else if (prism) {
        // The middle points lie halfway between bottom and top. A layered
        // prism runs this after each position: the first run still sees the
        // unfilled top and the second overwrites it.
        if (num_points < 9) overrun();
        // Rows are bottom 0-2, middle 3-5 and top 6-8, hence the check for nine points.
        for (std::size_t i = 0; i < 3; ++i) {
          stresses[3 + i] = 0.5 * stresses[i] + 0.5 * stresses[6 + i];
          strains[3 + i] = 0.5 * strains[i] + 0.5 * strains[6 + i];
          von_mises[3 + i] = 0.5 * von_mises[i] + 0.5 * von_mises[6 + i];
          if (principal) (*principal)[3 + i] = ((*principal)[i] + (*principal)[6 + i]) / 2.0;
        }
      }
    }
  }
}

}  // namespace tamrel::io::load_results_helper
