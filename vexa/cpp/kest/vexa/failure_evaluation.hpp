/*
 * Computes one failure value, criterion mode and layer number per element of a scope, in a
 * parallel loop. Both public evaluations build a FailureLoop, whose run resets the outputs and
 * calls a body per position; the body sends layered and homogeneous elements to different methods.
 * These fill the thread's scratch rows, let an evaluator write results per integration point, and
 * reduce them to the greatest value at the element's own output position. The element-wise
 * evaluation may add a sandwich pass for elements that are not layered shells. The measure is
 * applied last, because every comparison before it works on unconverted values.
 */
#pragma once
/// Definitions of `FailureEvaluator::eval` (element-wise and ply-wise).
/// Compiled with OpenMP; included only where `kest_vexa` instantiates the
/// evaluator (failure_evaluator_instances.cpp).

#include <omp.h>

#include <boost/shared_ptr.hpp>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvo/fresh_memory.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/failure_criteria_evaluator.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/num_int_post_evaluator.hpp"
#include "tamrel/src/csm/postproc_consistency_check.hpp"
#include "tamrel/src/csm/solid_model/solid_model_postprocessing.hpp"
#include "tamrel/src/csm/solver_element.hpp"
#include "tamrel/src/csm/woven_characterization.hpp"
#include "vexa/cpp/kest/vexa/component_order.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator.hpp"
#include "vexa/cpp/kest/vexa/parallel_loop.hpp"
#include "vexa/cpp/kest/vexa/ply_cache.hpp"

namespace kest::vexa {

namespace failure_detail {

using tamrel::csm::AnalysisPlies;
using tamrel::csm::PlyProperties;
using tamrel::csm::ply_point_vectors;

/// Counters of one failure loop. NON_SHELL counts the evaluated elements
/// that are not layered shells: the sandwich pass runs when it is not 0.
enum counter : std::size_t { POINTS, LAYERS, DATA_POINTS, LAYERED, HOMOGENEOUS, NON_SHELL, N };

/// What one thread keeps between elements: the ply list and whether this
/// thread checked its strength constants, the selection of requested plies,
/// the criteria's last material steps, and scratch tables that stop
/// allocating once they have grown. Each starts a cache line: the threads
/// write their own at every element, and neighbours must not share a line.
struct alignas(64) ThreadScratch {
  PlyCache cache;
  // Valid for one evaluation only: the scratch lives in the FailureLoop, so the set of active
  // criteria cannot change while the flag is true.
  bool plies_checked = false;
  // Ply-wise: stacking positions of the requested plies, request order.
  bool selection_valid = false;
  std::vector<std::size_t> selection;
  // The plies behind `selection`, kept as long as it is valid; the properties below are collected
  // again for each element.
  AnalysisPlies selected_plies;
  PlyProperties selected_properties;
  // Rows by ply, then by point, already in the evaluators' component order. A homogeneous element
  // uses a single row.
  ply_point_vectors strains, stresses;
  std::vector<std::vector<double>> temperatures;
  // Value and mode by ply row, then by integration point; `reduce_table` turns the row index into
  // the layer number.
  tamrel::csm::ply_irf_table table;
  tamrel::csm::elem_inplane_irfs sandwich;
  std::vector<tamrel::csm::failure_value> homogeneous;
  // Vertex that `material` was read from; null_vertex means that no material is held.
  std::uint64_t material_vd = tamrel::csm::null_vertex;
  boost::shared_ptr<tamrel::csm::OrthotropicMaterial> material;
  bool material_checked = false;
  tamrel::csm::material_step_cache steps;
};

/// The element's plies into `s.cache`; a new list forgets what was derived
/// from the previous one.
template <typename G>
void load_plies(const G& graph, std::uint64_t el, ThreadScratch& s) {
  if (kest::vexa::load_plies(graph, el, s.cache)) {
    // Both flags fall together because they describe the list just replaced. A selection kept by
    // mistake would index into a different stack.
    s.plies_checked = false;
    s.selection_valid = false;
  }
}

inline std::string element_text(const tamrel::csm::Element& e) {
  return e.type_name() + " " + std::to_string(e.label());
}

/// The greater value wins; equal values keep the earlier entry.
inline void reduce(double value, std::uint32_t mode, std::uint32_t layer, std::size_t i,
                   std::vector<double>& values, std::vector<std::uint32_t>& modes,
                   std::vector<std::uint32_t>& layers) {
  // The strict comparison makes 0 the floor, as the outputs start there: a value of 0 or below, or
  // a NaN, leaves mode NONE and layer 0. With 0.8 in layer 1 and 1.2 in layers 2 and 3, the entry
  // ends as 1.2 with layer 2.
  if (value > values[i]) {
    values[i] = value;
    modes[i] = mode;
    layers[i] = layer;
  }
}

}  // namespace failure_detail

/// The criteria of the active slots on one layered or homogeneous evaluator,
/// in ascending slot order. The layered evaluator also serves LaRC and gets
/// the element kind (6 shells, 3 layered solids) for Puck.
template <typename G, typename Evaluator>
void call_active_criteria(const FailureEvaluator<G>& ev, Evaluator& e, std::uint32_t element_kind) {
  // The criterion records are only read; the members take them by reference.
  auto& self = const_cast<FailureEvaluator<G>&>(ev);
  // The wrinkling and shear crimping slots are not handled here. They give no per-ply result, so
  // `layered` and the sandwich pass of the element-wise evaluation take care of them.
  const auto& a = ev.active_criteria_;
  if (a[MAX_STRAIN_SLOT]) e.non_isotropic_ply_failure_criteria(self.max_strain_);
  if (a[MAX_STRESS_SLOT]) e.non_isotropic_ply_failure_criteria(self.max_stress_);
  if (a[TSAI_WU_2D_SLOT]) e.non_isotropic_ply_failure_criteria(self.tsai_wu_2d_);
  if (a[TSAI_WU_3D_SLOT]) e.non_isotropic_ply_failure_criteria(self.tsai_wu_3d_);
  if (a[TSAI_HILL_2D_SLOT]) e.non_isotropic_ply_failure_criteria(self.tsai_hill_2d_);
  if (a[TSAI_HILL_3D_SLOT]) e.non_isotropic_ply_failure_criteria(self.tsai_hill_3d_);
  if (a[HOFFMAN_2D_SLOT]) e.non_isotropic_ply_failure_criteria(self.hoffman_2d_);
  if (a[HOFFMAN_3D_SLOT]) e.non_isotropic_ply_failure_criteria(self.hoffman_3d_);
  if (a[HASHIN_2D_SLOT]) e.uni_directional_ply_stress_failure_criteria(self.hashin_2d_);
  if (a[HASHIN_3D_SLOT]) e.uni_directional_ply_stress_failure_criteria(self.hashin_3d_);
  // The branch must be chosen at compile time, since the two evaluators differ in the signature of
  // `eval_puck` and in the name of the Cuntze member. An active LaRC slot adds nothing for a
  // homogeneous element.
  if constexpr (std::is_same_v<Evaluator, tamrel::csm::FailureCriteriaEvaluator<G>>) {
    if (a[PUCK_2D_SLOT]) e.eval_puck(self.puck_2d_, element_kind);
    if (a[PUCK_3D_SLOT]) e.eval_puck(self.puck_3d_, element_kind);
    if (a[LARC_2D_SLOT]) e.uni_directional_ply_strain_stress_failure_criteria(self.larc_2d_);
    if (a[LARC_3D_SLOT]) e.uni_directional_ply_strain_stress_failure_criteria(self.larc_3d_);
    if (a[CUNTZE_2D_SLOT]) e.uni_directional_ply_strain_stress_failure_criteria(self.cuntze_2d_);
    if (a[CUNTZE_3D_SLOT]) e.uni_directional_ply_strain_stress_failure_criteria(self.cuntze_3d_);
  } else {
    (void)element_kind;
    if (a[PUCK_2D_SLOT]) e.eval_puck(self.puck_2d_);
    if (a[PUCK_3D_SLOT]) e.eval_puck(self.puck_3d_);
    if (a[CUNTZE_2D_SLOT]) e.uni_directional_ply_stress_strain_failure_criteria(self.cuntze_2d_);
    if (a[CUNTZE_3D_SLOT]) e.uni_directional_ply_stress_strain_failure_criteria(self.cuntze_3d_);
  }
  if (a[CORE_FAILURE_SLOT]) e.core_ply_failure_criteria(self.core_failure_);
  if (a[VON_MISES_SLOT]) e.eval_isotropic_failure_criteria(self.von_mises_);
}

/// The shared part of both overloads: one scope's loop over the positions.
template <typename G>
class FailureLoop {
public:
  using Ev = FailureEvaluator<G>;
  using Counters = std::array<std::uint64_t, failure_detail::N>;

  // Keeps references to the evaluator and the three output vectors, so they must outlive the loop.
  // The scratch gets one entry per thread that OpenMP may start at this moment; a later region
  // with more threads would index past its end.
  FailureLoop(const Ev& ev, typename Ev::records_view strains, typename Ev::records_view stresses,
              typename Ev::temperature_view temperatures, std::vector<double>& values,
              std::vector<std::uint32_t>& modes, std::vector<std::uint32_t>& layers)
      : ev_(ev),
        graph_(*ev.sp_graph_),
        strains_(strains),
        stresses_(stresses),
        temperatures_(temperatures),
        values_(values),
        modes_(modes),
        layers_(layers),
        scratch_(static_cast<std::size_t>(omp_get_max_threads())),
        ply_criteria_(reads_ply_table(ev)),
        strain_criteria_(reads_strains(ev)) {}

  /// Checks the input sizes, builds the woven materials, resets the outputs.
  void prepare(std::size_t n) {
    // The sizes are checked before the outputs are touched and before any thread starts, because
    // the loop indexes all three inputs by scope position without a further check.
    ORVO_ASSERT_TEXT(strains_.size() == n, "elem_elongation_values_.size() == element_scope_vds_.size()",
                     "Failure evaluator size error: elem_elongation_values_.size() != "
                     "element_scope_vds_.size()");
    ORVO_ASSERT_TEXT(stresses_.size() == n, "elem_stress_data_.size() == element_scope_vds_.size()",
                     "Failure evaluator size error: elem_stress_data_.size() != "
                     "element_scope_vds_.size()");
    ORVO_ASSERT_TEXT(temperatures_.size() == n, "elem_temp_data_.size() == element_scope_vds_.size()",
                     "Failure evaluator size error: elem_temp_data_.size() != "
                     "element_scope_vds_.size()");
    ORVO_LOG(debug) << "- Preconfigure materials for woven characterization of Puck:";
    // Built once before the parallel loop, so that the threads share one map instead of building
    // it per element.
    const auto woven = tamrel::csm::create_woven_characterization_materials(graph_);
    woven_ = tamrel::csm::woven_material_map(woven.begin(), woven.end());
    // Fresh result vectors are filled whole next: their pages are asked for
    // in one request each rather than a trap per page as the fill reaches
    // them.
    orvo::reserve_mapped(values_, n);
    orvo::reserve_mapped(modes_, n);
    orvo::reserve_mapped(layers_, n);
    // These start values are also the final ones, before the measure, for positions that no
    // criterion raises, such as elements of other types or without plies.
    values_.assign(n, 0.0);
    modes_.assign(n, tamrel::csm::PostprocTypes::NONE);
    layers_.assign(n, 0);
  }

  failure_detail::ThreadScratch& scratch() {
    // Indexing by thread number gives each thread its own entry without a lock, so the reference
    // must not be handed to another thread.
    return scratch_[static_cast<std::size_t>(omp_get_thread_num())];
  }

  // Checks the strength constants once per loaded ply list and thread, since neighbouring elements
  // often share a layup. It looks at the whole cached stack, in the ply-wise evaluation too, where
  // only some of the plies are evaluated.
  void check_plies(failure_detail::ThreadScratch& s) const {
    if (s.plies_checked) return;
    check_.check_strength_constants(
        s.cache.plies, ev_.active_criteria_[MAX_STRAIN_SLOT], ev_.max_strain_,
        ev_.active_criteria_[MAX_STRESS_SLOT], ev_.max_stress_, ev_.check_in_plane_stress_limits_,
        ev_.check_out_of_plane_shear_limits_, ev_.eval_out_of_plane_normal_stress_,
        ev_.active_criteria_[CORE_FAILURE_SLOT], ev_.core_include_ins_,
        ev_.active_criteria_[VON_MISES_SLOT], ev_.von_mises_, puck_active());
    // Set only after the check returned: if it raises, the list still counts as unchecked.
    s.plies_checked = true;
  }

  bool puck_active() const {
    return ev_.active_criteria_[PUCK_2D_SLOT] || ev_.active_criteria_[PUCK_3D_SLOT];
  }

  /// Element-wise evaluation of a layered element.
  void layered(std::size_t i, std::uint64_t v, Counters& c) {
    using namespace failure_detail;
    const auto* elem = graph_[v].template get_raw<tamrel::csm::LayeredElement>();
    ThreadScratch& s = scratch();
    load_plies(graph_, v, s);
    const std::size_t n_plies = s.cache.plies.size();
    // An element without plies keeps its reset outputs, is not counted, and its input sizes are
    // not checked.
    if (n_plies == 0) return;
    const std::size_t ngp = elem->num_gauss_points();
    // The messages' texts are built only for a size that is wrong: built
    // for every element they cost more than the checks.
    for (const Input& in : inputs())
      if (in.read && (*in.data)[i].size() != n_plies)
        check_size((*in.data)[i].size(), n_plies, in, "[i].size() == analysis_plies.size())",
                   "Failure", element_text(*elem), "[" + std::to_string(i) + "]", "analysis_plies.size()");
    // Runs after the ply count is checked, since it indexes the data up to `n_plies`. The rows are
    // measured against the Gauss points, while the result table below is sized by integration
    // points.
    for (std::size_t l = 0; l < n_plies; ++l)
      for (const Input& in : inputs())
        if (in.read && (*in.data)[i][l].size() != ngp)
          check_size((*in.data)[i][l].size(), ngp, in,
                     "[i][l].size() == sp_elem->num_gauss_points())", "Failure", element_text(*elem),
                     "[" + std::to_string(i) + "][" + std::to_string(l) + "]",
                     "sp_elem->num_gauss_points()");
    check_plies(s);
    load_rows(i, s);
    // The scratch table still holds the previous element's results, so it has to be reset before
    // the evaluator gets it.
    ready_table(s, n_plies, elem->num_int_points());
    tamrel::csm::FailureCriteriaEvaluator<G> fce(&graph_, *elem, s.strains, s.stresses,
                                                 temperatures_[i], s.cache.plies, s.cache.properties, woven_,
                                                 s.table, &s.steps);
    // The number of degrees of freedom serves as the element kind: 6 for shells and 3 for layered
    // solids.
    call_active_criteria(ev_, fce, elem->num_dofs());
    const std::size_t nip = elem->num_int_points();
    // Shells get their sandwich criteria here, one result per integration point. Other layered
    // elements are only counted, which later triggers the sandwich pass over the scope.
    if (tamrel::csm::LayeredShell::is(graph_[v].type())) {
      const bool wrinkling = ev_.active_criteria_[WRINKLING_SLOT];
      const bool crimping = ev_.active_criteria_[SHEAR_CRIMPING_SLOT];
      auto& self = const_cast<Ev&>(ev_);
      // The vector is reused between elements, and both criteria below write into it, so it is
      // emptied once before the first of them and not in between.
      s.sandwich.clear();
      if (wrinkling) fce.wrinkling_failure_criteria(self.wrinkling_, s.sandwich);
      if (crimping) fce.sandwich_failure_criteria(self.shear_crimping_, s.sandwich);
      if (wrinkling || crimping)
        for (std::size_t k = 0; k < nip && k < s.sandwich.size(); ++k)
          reduce(s.sandwich[k].template get<0>(), s.sandwich[k].template get<1>(), 0, i, values_,
                 modes_, layers_);
    } else {
      // Only a nonzero total matters to the caller, which uses it to decide whether the sandwich
      // pass is needed.
      ++c[NON_SHELL];
    }
    // Comes after the sandwich results, so a tie goes to them: with wrinkling at 0.9 and ply 2
    // also at 0.9, the element keeps the wrinkling mode and layer 0.
    reduce_table(i, s.table, nip, c);
    c[LAYERS] += n_plies;
    c[DATA_POINTS] += nip;
    ++c[LAYERED];
  }

  /// Ply-wise evaluation of a layered element over the requested plies.
  void layered_plywise(std::size_t i, std::uint64_t v, const std::vector<std::string>& ply_ids,
                       Counters& c) {
    using namespace failure_detail;
    const auto* elem = graph_[v].template get_raw<tamrel::csm::LayeredElement>();
    ThreadScratch& s = scratch();
    load_plies(graph_, v, s);
    const std::size_t n_plies = s.cache.plies.size();
    if (n_plies == 0) return;
    const std::size_t k = ply_ids.size();
    // Turns the requested ids into stacking positions once per ply list, so that the string search
    // is not repeated for every element. With the stack A, B, C and the request C, A the selection
    // becomes 2, 0. If an id occurs twice in the stack, the first position is taken.
    if (!s.selection_valid) {
      s.selection.clear();
      s.selected_plies.clear();
      for (const std::string& id : ply_ids) {
        std::size_t pos = 0;
        while (pos < n_plies && s.cache.plies[pos]->id() != id) ++pos;
        ORVO_ASSERT_TEXT(pos < n_plies, "ap_it != analysis_plies.end()", "AnalysisPly not found: " + id);
        s.selection.push_back(pos);
        s.selected_plies.push_back(s.cache.plies[pos]);
      }
      // Set only once every id was found; if the search raises halfway, the partial selection is
      // not taken for a complete one.
      s.selection_valid = true;
    }
    s.selected_properties.clear();
    // Sized for the full request first, so that existing rows keep their storage and are
    // overwritten in place. The counters below track how many were really filled.
    s.strains.resize(k);
    s.stresses.resize(k);
    s.temperatures.clear();
    std::size_t n_strains = 0, n_stresses = 0;
    const auto& temps = temperatures_[i];
    // Finds the row of requested ply `j` in data that holds either the requested plies in request
    // order or the whole stack. For the stack A, B, C and the request C, A, ply C is read from row
    // 0 of two rows or from row 2 of three.
    auto pick = [&](const auto& data, std::size_t j, std::size_t pos) {
      std::size_t at = 0;
      // The request size is tested first, so when all plies of the stack are requested the rows
      // are read in request order and not in stacking order.
      if (data.size() == k)
        at = j;
      else if (data.size() == n_plies)
        at = pos;
      else
        ORVO_RUNTIME_ERROR("Failure evaluate: Size of element data mismatch for element " +
                           element_text(*elem));
      return at;
    };
    // Takes the temperature from the same row as the strains or stresses, so that the entries stay
    // aligned with the selected plies. No temperatures at all is accepted and leaves the list
    // empty; a list too short for the row raises.
    auto take_temperature = [&](std::size_t at) {
      if (temps.empty()) return;
      if (at >= temps.size())
        ORVO_RUNTIME_ERROR("Failure evaluate: Size of element data mismatch for element " +
                           element_text(*elem));
      s.temperatures.push_back(temps[at]);
    };
    for (std::size_t j = 0; j < k; ++j) {
      const std::size_t pos = s.selection[j];
      s.selected_properties.push_back(s.cache.properties[pos]);
      if (ev_.eval_strain()) {
        const std::size_t at = pick(strains_[i], j, pos);
        copy_row(strains_[i][at], s.strains[n_strains++]);
        take_temperature(at);
      }
      if (ev_.eval_stress()) {
        const std::size_t at = pick(stresses_[i], j, pos);
        copy_row(stresses_[i][at], s.stresses[n_stresses++]);
        // With both kinds read, the strain branch has already added this ply's temperature. A
        // second entry would shift the temperatures of all later plies.
        if (!ev_.eval_strain()) take_temperature(at);
      }
    }
    // Each counter is now either `k` or 0, so this empties the table of a kind that was not read
    // and removes rows left from an earlier element.
    s.strains.resize(n_strains);
    s.stresses.resize(n_stresses);
    ORVO_ASSERT_TEXT(!ev_.eval_strain() || n_strains == k,
                     "!eval_strain() || selected_strains.size() == ply_ids_.size()",
                     "Failure evaluator size error: selected_strains.size() != ply_ids_.size() - " +
                         std::to_string(n_strains) + "!= " + std::to_string(k));
    ORVO_ASSERT_TEXT(!ev_.eval_stress() || n_stresses == k,
                     "!eval_stress() || selected_stresses.size() == ply_ids_.size()",
                     "Failure evaluator size error: selected_stresses.size() != ply_ids_.size() - " +
                         std::to_string(n_stresses) + "!= " + std::to_string(k));
    check_plies(s);
    // One row per requested ply, not per ply of the stack, to match the selected plies given to
    // the evaluator.
    ready_table(s, k, elem->num_int_points());
    tamrel::csm::FailureCriteriaEvaluator<G> fce(&graph_, *elem, s.strains, s.stresses,
                                                 s.temperatures, s.selected_plies,
                                                 s.selected_properties, woven_, s.table, &s.steps);
    // Wrinkling and shear crimping are not evaluated for a ply selection: neither this method nor
    // its caller runs them.
    call_active_criteria(ev_, fce, elem->num_dofs());
    const std::size_t nip = elem->num_int_points();
    // The layer number counts within the request and starts at 1. For the request C, A on the
    // stack A, B, C, a maximum in ply A is reported as layer 2, although A lies first in the
    // stack.
    reduce_table(i, s.table, nip, c);
    c[LAYERS] += k;
    c[DATA_POINTS] += nip;
    ++c[LAYERED];
  }

  /// A homogeneous element; `capital` selects the spelling of check 7 that
  /// the element-wise evaluation uses.
  void homogeneous(std::size_t i, std::uint64_t v, Counters& c, bool element_wise) {
    using namespace failure_detail;
    // Only the element-wise evaluation has a sandwich pass that reads this counter.
    if (element_wise) ++c[NON_SHELL];
    const auto* elem = graph_[v].template get_raw<tamrel::csm::NumIntElement>();
    const std::size_t m = elem->num_gauss_points();
    const auto at = [i] { return "[" + std::to_string(i) + "]"; };
    // A homogeneous element is stored like a stack of one ply, so exactly one row is expected. The
    // next loop relies on this when it reads row 0.
    for (const Input& in : inputs())
      if (in.read && (*in.data)[i].size() != 1)
        check_size((*in.data)[i].size(), 1, in, "[i].size() == 1)", "NumInt failure", element_text(*elem), at(),
                   "1");
    for (const Input& in : inputs())
      if (in.read && (*in.data)[i][0].size() != m)
        // The element-wise evaluation spells the strain check with a capital F.
        check_size((*in.data)[i][0].size(), m, in, "[i][0].size() == num_ips)",
                   element_wise && in.data == &strains_ ? "NumInt Failure" : "NumInt failure",
                   element_text(*elem), at() + "[0]", "sp_elem->num_gauss_points()");
    const auto [material_vd, found] = tamrel::csm::element::get_material(graph_, v);
    ORVO_ASSERT_TEXT(found, "found", "VEXA failure evaluator - Homogeneous element has no material!");
    ThreadScratch& s = scratch();
    // Neighbouring elements often share a material, so it is fetched again, and its strength
    // constants are checked again, only when the vertex changes.
    if (material_vd != s.material_vd) {
      s.material.reset();
      // Cleared before the fetch and set again after it. If the fetch raises, the scratch does not
      // claim to hold a material that it never received.
      s.material_vd = tamrel::csm::null_vertex;
      s.material = graph_[material_vd].template get<tamrel::csm::OrthotropicMaterial>();
      s.material_checked = false;
      s.material_vd = material_vd;
    }
    // One result per Gauss point, starting at 0.0. A point that no criterion writes keeps that
    // value and cannot win in `reduce`.
    s.homogeneous.assign(m, tamrel::csm::failure_value{0.0, tamrel::csm::PostprocTypes::entity_enum(0)});
    if (!s.material_checked) {
      check_.check_strength_constants(
          s.material, ev_.active_criteria_[MAX_STRAIN_SLOT], ev_.max_strain_,
          ev_.active_criteria_[MAX_STRESS_SLOT], ev_.max_stress_,
          ev_.check_in_plane_stress_limits_, ev_.check_out_of_plane_shear_limits_,
          ev_.eval_out_of_plane_normal_stress_, ev_.active_criteria_[CORE_FAILURE_SLOT],
          ev_.core_include_ins_, ev_.active_criteria_[VON_MISES_SLOT], ev_.von_mises_,
          puck_active());
      s.material_checked = true;
    }
    // Without a parent the element is evaluated as a plain homogeneous one.
    const std::uint64_t parent = tamrel::csm::solver_element::get_parent_element(graph_, v).first;
    // Has to run before the evaluator is built, because the scratch still holds the rows of the
    // thread's previous element.
    load_rows(i, s);
    tamrel::csm::NumIntPostEvaluator<G> nipe(&graph_, *elem, parent, *s.material, s.strains,
                                             s.stresses, temperatures_[i], woven_, s.homogeneous);
    // The element kind is ignored for this evaluator, so 0 is only a filler.
    call_active_criteria(ev_, nipe, 0);
    c[DATA_POINTS] += m;
    ++c[HOMOGENEOUS];
    // A homogeneous element has no ply to name, so its results carry layer 0.
    for (const auto& entry : s.homogeneous) reduce(entry.first, entry.second, 0, i, values_, modes_, layers_);
    c[POINTS] += s.homogeneous.size();
  }

  /// Whether a homogeneous element's parent holds a requested ply; without
  /// a parent it holds none.
  bool parent_holds_requested(std::uint64_t v, const std::vector<std::string>& ply_ids) const {
    const auto [parent, found] = tamrel::csm::solver_element::get_parent_element(graph_, v);
    if (!found) return false;
    tamrel::csm::layered_element::detail::Stack<G> stack;
    // The parent's stack is collected anew on each call and not kept in the scratch, so this costs
    // a graph walk per homogeneous element. The search ends at the first matching id.
    tamrel::csm::layered_element::detail::stacking(graph_, parent, stack);
    for (const auto& entry : stack) {
      const std::string id = graph_[entry.ply].template get_raw<tamrel::csm::AnalysisPly>()->id();
      for (const std::string& r : ply_ids)
        if (r == id) return true;
    }
    return false;
  }

  /// Prepares the outputs and runs `body(type, i, v, counters)` over the
  /// scope's positions; raises what the loop caught.
  template <typename Body>
  Counters run(const std::vector<std::uint64_t>& vds, std::function<bool()>& cancelled,
               Body&& body) {
    // Must stay ahead of the parallel loop: it sizes the vectors that the threads then write by
    // index, and a resize during the loop would move them.
    prepare(vds.size());
    const auto result = parallel_loop<failure_detail::N>(
        vds, "FailureEvaluator", cancelled,
        [&](std::size_t i, std::uint64_t v, Counters& c) { body(graph_[v].type(), i, v, c); });
    // If this raises, the caller's vectors stay partly filled and without the measure, as both
    // evaluations apply it only after `run` returns.
    raise_if_aborted(result);
    return result.counters;
  }

  /// The summary line; `layered` is "layered elements and " (element-wise)
  /// or "layered and " (ply-wise).
  static void log_summary(const Counters& c, const char* layered,
                          std::chrono::steady_clock::time_point start) {
    using namespace failure_detail;
    ORVO_LOG(debug) << "FailureEvaluator: Evaluated failure values at " << c[POINTS]
                    << " layer integration points of " << c[LAYERS]
                    << " element layers and reduced results to " << c[DATA_POINTS]
                    << " max element data points in " << c[LAYERED] << " " << layered
                    << c[HOMOGENEOUS] << " homogeneous elements. t="
                    << detail::seconds_since(start);
  }

private:
  /// Strains or stresses as the size checks name them.
  struct Input {
    // False when the evaluation does not ask for this kind of data; its sizes are then not checked
    // at all.
    bool read;
    // Points at the loop's own member, which lets `homogeneous` tell strains from stresses by
    // comparing addresses.
    const typename Ev::records_view* data;
    // The member and flag names go word for word into the error texts and select nothing.
    const char* member;
    const char* flag;
  };
  std::array<Input, 2> inputs() const {
    return {Input{ev_.eval_strain(), &strains_, "elem_elongation_values_", "eval_strain()"},
            Input{ev_.eval_stress(), &stresses_, "elem_stress_data_", "eval_stress()"}};
  }

  /// Expression "!flag || (member<test>", message "<prefix> evaluator size
  /// error for <element>: member<at> != <want_name> <--> have!=want".
  static void check_size(std::size_t have, std::size_t want, const Input& in, const char* test,
                         const char* prefix, const std::string& element, const std::string& at,
                         const std::string& want_name) {
    if (have == want) return;
    // The test text brings its own closing bracket. For stresses of a layered element the result
    // reads "!eval_stress() || (elem_stress_data_[i].size() == analysis_plies.size())".
    const std::string expression = "!" + std::string(in.flag) + " || (" + in.member + test;
    // With two stress rows at position 4 for a stack of three plies, the message ends in
    // "elem_stress_data_[4] != analysis_plies.size() <--> 2!=3".
    orvo::raise_assertion_error(std::string(prefix) + " evaluator size error for " + element +
                                    ": " + in.member + at + " != " + want_name + " <--> " +
                                    std::to_string(have) + "!=" + std::to_string(want),
                                __PRETTY_FUNCTION__, __FILE__, __LINE__, expression.c_str());
  }

  void copy_row(std::span<const orvo::linalg::Vector6> from,
                std::vector<orvo::linalg::Vector6>& to) const {
    // The assignment reuses the row's storage, and the swap then works on the copy, so the
    // caller's data keeps its own component order.
    to.assign(from.begin(), from.end());
    for (auto& v : to) swap_shear_components(v);
  }

  /// Whether an active criterion reads strains: the out-of-plane criteria
  /// ask for strains as inputs (their sizes are checked) without reading them.
  static bool reads_strains(const Ev& ev) {
    // A criterion that reads strains must be listed here. Otherwise `load_rows` hands the
    // evaluator an empty strain table when it is the only active one.
    for (const unsigned slot : {MAX_STRAIN_SLOT, PUCK_2D_SLOT, PUCK_3D_SLOT, LARC_2D_SLOT, LARC_3D_SLOT,
                                CUNTZE_2D_SLOT, CUNTZE_3D_SLOT, VON_MISES_SLOT})
      if (ev.active_criteria_[slot]) return true;
    return false;
  }

  /// The element's rows in the evaluators' component order; data that no
  /// criterion reads is not copied.
  void load_rows(std::size_t i, failure_detail::ThreadScratch& s) const {
    // The flag alone is not enough, since it is also true for criteria that ask for strains
    // without reading them. The empty table replaces what the previous element left behind.
    if (ev_.eval_strain() && strain_criteria_)
      copy_swapping_shears(strains_[i], s.strains);
    else
      s.strains.clear();
    if (ev_.eval_stress())
      copy_swapping_shears(stresses_[i], s.stresses);
    else
      s.stresses.clear();
  }

  /// Whether any active criterion fills the per-ply table (all but the
  /// sandwich criteria do).
  static bool reads_ply_table(const Ev& ev) {
    // The loop starts at slot 1, so slot 0 is not consulted. A new slot counts as filling the
    // table unless it is excluded here like the two sandwich slots.
    for (unsigned slot = 1; slot < NUM_CRITERION_SLOTS; ++slot)
      if (ev.active_criteria_[slot] && slot != WRINKLING_SLOT && slot != SHEAR_CRIMPING_SLOT) return true;
    return false;
  }

  /// The thread's table for the next element's evaluator: filled in its
  /// rows' storage as the first criterion would fill an empty one, so that
  /// no element allocates rows; left empty when no criterion fills it.
  void ready_table(failure_detail::ThreadScratch& s, std::size_t rows, std::size_t nip) const {
    // Without a ply criterion the table has to be empty, because `reduce_table` runs in any case
    // and would otherwise walk the rows it finds.
    if (ply_criteria_)
      tamrel::csm::reset_ply_irf_table(s.table, rows, nip);
    else
      s.table.clear();
  }

  void reduce_table(std::size_t i, const tamrel::csm::ply_irf_table& table, std::size_t nip,
                    Counters& c) {
    // Rows are walked from the first ply up, so among equal values the lowest layer number stays.
    // The number is the row index plus 1, which leaves 0 free for results that belong to no ply.
    for (std::size_t p = 0; p < table.size(); ++p) {
      // Bounded by both sizes, since a row need not hold exactly `nip` entries; the counter below
      // adds only the points really visited.
      const std::size_t walked = std::min(nip, table[p].size());
      for (std::size_t k = 0; k < walked; ++k)
        failure_detail::reduce(table[p][k].first, table[p][k].second,
                               static_cast<std::uint32_t>(p + 1), i, values_, modes_, layers_);
      c[failure_detail::POINTS] += walked;
    }
  }

  const Ev& ev_;
  const G& graph_;
  const typename Ev::records_view strains_;
  const typename Ev::records_view stresses_;
  const typename Ev::temperature_view temperatures_;
  // Shared by all threads without a lock: the element methods write only at their own position
  // `i`.
  std::vector<double>& values_;
  std::vector<std::uint32_t>& modes_;
  std::vector<std::uint32_t>& layers_;
  tamrel::csm::woven_material_map woven_;
  tamrel::csm::PostprocConsistencyCheck check_;
  std::vector<failure_detail::ThreadScratch> scratch_;
  // Both flags are worked out once in the constructor, since the active slots are the same for
  // every element of the run.
  bool ply_criteria_;
  bool strain_criteria_;
};

// Wraps the nested vectors in views and forwards them, so both input forms go through the same
// evaluation.
template <typename G>
void FailureEvaluator<G>::eval(const std::vector<std::uint64_t>& element_scope_vds,
                               const nested_vectors& strains, const nested_vectors& stresses,
                               temperature_view temperatures,
                               std::vector<double>& values, std::vector<std::uint32_t>& modes,
                               std::vector<std::uint32_t>& layers,
                               std::function<bool()> cancelled) const {
  eval(element_scope_vds, records_view(strains), records_view(stresses), temperatures, values,
       modes, layers, std::move(cancelled));
}

// Element-wise evaluation in three steps: the parallel loop, the optional sandwich pass over its
// results, and the measure. The pass depends on the loop being finished, as it starts from the
// reduced values.
template <typename G>
void FailureEvaluator<G>::eval(const std::vector<std::uint64_t>& element_scope_vds,
                               records_view strains, records_view stresses,
                               temperature_view temperatures,
                               std::vector<double>& values, std::vector<std::uint32_t>& modes,
                               std::vector<std::uint32_t>& layers,
                               std::function<bool()> cancelled) const {
  using namespace failure_detail;
  const std::size_t n = element_scope_vds.size();
  ORVO_LOG(debug) << "FailureEvaluator: Start failure evaluation for " << n << " elements";
  log_parallel_start();
  const auto start = std::chrono::steady_clock::now();
  FailureLoop<G> loop(*this, strains, stresses, temperatures, values, modes, layers);
  const auto c = loop.run(element_scope_vds, cancelled,
                          [&](auto type, std::size_t i, std::uint64_t v, auto& counters) {
                            // An element that is neither layered nor of the numerically integrated
                            // type falls through and keeps its reset outputs.
                            if (tamrel::csm::LayeredElement::is(type))
                              loop.layered(i, v, counters);
                            else if (tamrel::csm::NumIntElement::is(type))
                              loop.homogeneous(i, v, counters, true);
                          });
  const G& graph = *sp_graph_;
  // Shells have had their sandwich criteria in the loop, so a scope of layered shells alone skips
  // the pass and the input copies it needs.
  if (c[NON_SHELL] != 0 && (active_criteria_[WRINKLING_SLOT] || active_criteria_[SHEAR_CRIMPING_SLOT])) {
    ORVO_LOG(debug) << "  - Evaluate sandwich criteria for solids...";
    // The pass sees the found elements only, compacted, and its results go
    // back to their positions: a not-found label is no element to look up.
    std::vector<std::size_t> positions;
    std::vector<std::uint64_t> found;
    // Layered shells in the scope are included as well; only positions without an element are left
    // out.
    for (std::size_t i = 0; i < n; ++i)
      if (element_scope_vds[i] != not_found_vertex &&
          tamrel::csm::Element::is(graph[element_scope_vds[i]].type())) {
        positions.push_back(i);
        found.push_back(element_scope_vds[i]);
      }
    // The pass is given nested vectors and not views, so the stresses and temperatures of the
    // found elements are copied here.
    std::vector<std::vector<std::vector<orvo::linalg::Vector6>>> pass_stresses;
    nested_temperatures pass_temperatures;
    std::vector<double> pass_values;
    std::vector<std::uint32_t> pass_modes, pass_layers;
    for (const std::size_t i : positions) {
      pass_stresses.push_back(stresses[i].to_vectors());
      pass_temperatures.push_back(temperatures[i]);
      // The loop's results go in with the inputs, so that the pass can compare its own values with
      // them.
      pass_values.push_back(values[i]);
      pass_modes.push_back(modes[i]);
      pass_layers.push_back(layers[i]);
    }
    {
      // The inner block ends the pass object's life before the results are written back.
      tamrel::csm::solid_model::postprocessing::SolidModelFailureCriteriaEvaluator<G> pass(
          sp_graph_, found);
      ORVO_LOG(debug) << "   - Prepare SolidModelFailureCriteriaEvaluator";
      pass.primary_postprocessing_data(pass_stresses, pass_temperatures, pass_values, pass_modes,
                                       pass_layers);
      if (active_criteria_[WRINKLING_SLOT]) {
        ORVO_LOG(debug) << "   - Evaluate Wrinkling...";
        pass.evaluate(wrinkling_);
      }
      if (active_criteria_[SHEAR_CRIMPING_SLOT]) {
        ORVO_LOG(debug) << "   - Evaluate Shear Crimping...";
        pass.evaluate(shear_crimping_);
      }
      ORVO_LOG(debug) << "   - Query results";
      pass.query_failure_data(pass_values, pass_modes, pass_layers);
    }
    // Undoes the compaction. If positions 0 and 2 were found and 1 was not, pass entry 1 returns
    // to position 2, and position 1 keeps what the loop left there.
    for (std::size_t j = 0; j < positions.size(); ++j) {
      values[positions[j]] = pass_values[j];
      modes[positions[j]] = pass_modes[j];
      layers[positions[j]] = pass_layers[j];
    }
  }
  // The sandwich pass compares inverse reserve factors: the measure comes last.
  for (double& v : values) v = apply_measure(v);
  FailureLoop<G>::log_summary(c, "layered elements and ", start);
}

template <typename G>
void FailureEvaluator<G>::eval(const std::vector<std::uint64_t>& element_scope_vds,
                               const nested_vectors& strains, const nested_vectors& stresses,
                               temperature_view temperatures,
                               std::vector<std::string> ply_ids, std::vector<double>& values,
                               std::vector<std::uint32_t>& modes,
                               std::vector<std::uint32_t>& layers,
                               std::function<bool()> cancelled) const {
  eval(element_scope_vds, records_view(strains), records_view(stresses), temperatures,
       std::move(ply_ids), values, modes, layers, std::move(cancelled));
}

// Ply-wise evaluation: the same loop limited to the requested plies, with no sandwich pass after
// it. The ids are shared by all threads and only read.
template <typename G>
void FailureEvaluator<G>::eval(const std::vector<std::uint64_t>& element_scope_vds,
                               records_view strains, records_view stresses,
                               temperature_view temperatures,
                               std::vector<std::string> ply_ids, std::vector<double>& values,
                               std::vector<std::uint32_t>& modes,
                               std::vector<std::uint32_t>& layers,
                               std::function<bool()> cancelled) const {
  using namespace failure_detail;
  const std::size_t n = element_scope_vds.size();
  ORVO_LOG(debug) << "FailureEvaluator: Start failure ply-wise evaluation for " << n
                  << " elements and " << ply_ids.size() << " plies.";
  log_parallel_start();
  const auto start = std::chrono::steady_clock::now();
  FailureLoop<G> loop(*this, strains, stresses, temperatures, values, modes, layers);
  const auto c = loop.run(element_scope_vds, cancelled,
                          [&](auto type, std::size_t i, std::uint64_t v, auto& counters) {
                            // A homogeneous element has no ply of its own, so it takes part only
                            // if its parent element holds a requested ply. Otherwise its outputs
                            // stay reset and it is not counted.
                            if (tamrel::csm::LayeredElement::is(type))
                              loop.layered_plywise(i, v, ply_ids, counters);
                            else if (tamrel::csm::NumIntElement::is(type) &&
                                     loop.parent_holds_requested(v, ply_ids))
                              loop.homogeneous(i, v, counters, false);
                          });
  // Runs over every position, including those still at 0 because nothing was evaluated there.
  for (double& v : values) v = apply_measure(v);
  FailureLoop<G>::log_summary(c, "layered and ", start);
}

}  // namespace kest::vexa
