#pragma once
/// The failure criteria of one composite-failure scope: which criteria are
/// evaluated (one slot each), their configured records, what the evaluation
/// needs of the materials and of the inputs (the requirement flags) and the
/// measure the results are reported in.
///
/// The failure task builds one evaluator per scope, configures it once from
/// the request's JSON definition, sets `measure_`; afterwards it is only
/// read, and may be read by many threads at once. Configuration only adds:
/// it sets slots and flags and never clears one, so configuring twice keeps
/// everything the first call set.
///
/// Slots of `active_criteria_` (0 unused): 1 maximum strain, 2 maximum
/// stress, 3/4 Tsai-Wu 2D/3D, 5/6 Tsai-Hill, 7/8 Hoffman, 9/10 Hashin,
/// 11/12 Puck, 13/14 LaRC, 15/16 Cuntze, 17 face-sheet wrinkling, 18 core
/// failure, 19 von Mises, 20 shear crimping.
///
/// Definition keys are read at "criteria.<name>.<key>"; five keys end in a
/// blank ("cfps ", "wf_lft ", "wf_lfc ", "wf_lmt ", "wf_lmc ") and are read
/// exactly so, since the requests the controller sends spell them that way.

#include <array>
#include <bitset>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/shear_crimping_criterion.hpp"
#include "tamrel/src/csm/core_shear_criteria.hpp"
#include "tamrel/src/csm/cuntze_criteria.hpp"
#include "tamrel/src/csm/hashin_criteria.hpp"
#include "tamrel/src/csm/interaction_criteria.hpp"
#include "tamrel/src/csm/larc_criteria.hpp"
#include "tamrel/src/csm/puck_criteria.hpp"
#include "tamrel/src/csm/von_mises_criteria.hpp"
#include "tamrel/src/csm/wrinkling_criteria.hpp"
#include "vexa/cpp/kest/vexa/failure_criteria_definition.hpp"
#include "vexa/cpp/kest/vexa/layered_records.hpp"

namespace kest::vexa {

/// Slots of `FailureEvaluator::active_criteria_`.
enum failure_criterion_slot : unsigned {
  MAX_STRAIN_SLOT = 1,
  MAX_STRESS_SLOT = 2,
  TSAI_WU_2D_SLOT = 3,
  TSAI_WU_3D_SLOT = 4,
  TSAI_HILL_2D_SLOT = 5,
  TSAI_HILL_3D_SLOT = 6,
  HOFFMAN_2D_SLOT = 7,
  HOFFMAN_3D_SLOT = 8,
  HASHIN_2D_SLOT = 9,
  HASHIN_3D_SLOT = 10,
  PUCK_2D_SLOT = 11,
  PUCK_3D_SLOT = 12,
  LARC_2D_SLOT = 13,
  LARC_3D_SLOT = 14,
  CUNTZE_2D_SLOT = 15,
  CUNTZE_3D_SLOT = 16,
  WRINKLING_SLOT = 17,
  CORE_FAILURE_SLOT = 18,
  VON_MISES_SLOT = 19,
  SHEAR_CRIMPING_SLOT = 20,
  NUM_CRITERION_SLOTS = 21
};

template <typename G>
class FailureEvaluator {
public:
  /// Every criterion inactive, every record at its default, measure 0
  /// (inverse reserve factor).
  explicit FailureEvaluator(boost::shared_ptr<G> graph) : sp_graph_(std::move(graph)) {
    tamrel::csm::init_global_strain_limits(larc_2d_);
    tamrel::csm::init_global_strain_limits(larc_3d_);
  }

  /// Reads `definition` as JSON and configures from it. A text that is not
  /// JSON raises the reader's error and changes nothing.
  void configure(const std::string& definition) {
    configure(read_failure_criteria_definition(definition));
  }

  /// Configures the criteria that `definition` activates. An active Cuntze
  /// criterion whose fracture plane angle gives no finite b23 raises
  /// `orvo::runtime_error` before anything changes.
  void configure(const boost::property_tree::ptree& definition);

  /// Per scope position, per layer, per point: six components in the order
  /// s1, s2, s3, s12, s13, s23. Nested tables convert implicitly.
  using nested_vectors = LayeredRecords<orvo::linalg::Vector6>;
  /// Per scope position, per layer, per point.
  using nested_temperatures = std::vector<std::vector<std::vector<double>>>;

  /// An input an evaluation reads: a table of it, or none for any of `n`
  /// positions. A scope without that input (no temperatures, or strains or
  /// stresses its criteria do not ask for) reads an empty entry at every
  /// position, as from a table of `n` empty entries, without such a table
  /// being built: for a large scope that is megabytes of fresh memory only
  /// to say "none".
  template <typename Table>
  class table_view {
  public:
    /// No positions, as an empty table.
    table_view() = default;
    /// The entries of `table`, which must outlive the view.
    table_view(const Table& table) : table_(&table), size_(table.size()) {}
    /// `n` positions of empty entries.
    static table_view none(std::size_t n) {
      table_view view;
      view.size_ = n;
      return view;
    }
    std::size_t size() const { return size_; }
    decltype(auto) operator[](std::size_t i) const { return table_ != nullptr ? (*table_)[i] : empty()[0]; }

  private:
    /// A table of one empty entry.
    static const Table& empty() {
      static const Table one(1);
      return one;
    }
    const Table* table_ = nullptr;
    std::size_t size_ = 0;
  };
  /// The temperatures an evaluation reads.
  using temperature_view = table_view<nested_temperatures>;
  /// The strains or stresses an evaluation reads.
  using records_view = table_view<nested_vectors>;

  /// Element-wise evaluation of one scope: per position the largest failure
  /// value over all layers and criteria, its mode and its layer (1-based
  /// stacking position, 0 for homogeneous elements and sandwich criteria),
  /// the value in `measure_`. Defined in failure_evaluation.hpp.
  void eval(const std::vector<std::uint64_t>& element_scope_vds, const nested_vectors& strains,
            const nested_vectors& stresses, temperature_view temperatures,
            std::vector<double>& values, std::vector<std::uint32_t>& modes,
            std::vector<std::uint32_t>& layers, std::function<bool()> cancelled) const;
  /// The same over views of the strains and stresses (see `records_view`).
  void eval(const std::vector<std::uint64_t>& element_scope_vds, records_view strains,
            records_view stresses, temperature_view temperatures, std::vector<double>& values,
            std::vector<std::uint32_t>& modes, std::vector<std::uint32_t>& layers,
            std::function<bool()> cancelled) const;
  /// Ply-wise evaluation: the maximum over the requested plies only; the
  /// layer is the 1-based position in `ply_ids`.
  void eval(const std::vector<std::uint64_t>& element_scope_vds, const nested_vectors& strains,
            const nested_vectors& stresses, temperature_view temperatures,
            std::vector<std::string> ply_ids, std::vector<double>& values,
            std::vector<std::uint32_t>& modes, std::vector<std::uint32_t>& layers,
            std::function<bool()> cancelled) const;
  /// The same over views of the strains and stresses (see `records_view`).
  void eval(const std::vector<std::uint64_t>& element_scope_vds, records_view strains,
            records_view stresses, temperature_view temperatures, std::vector<std::string> ply_ids,
            std::vector<double>& values, std::vector<std::uint32_t>& modes,
            std::vector<std::uint32_t>& layers, std::function<bool()> cancelled) const;

  /// An inverse reserve factor in `measure_`: 0 unchanged, 1 safety factor
  /// (1 / value), 2 safety margin (1 / value - 1); a value not above 0 (or
  /// NaN) and any other measure give 1000, and nothing exceeds 1000.
  double apply_measure(double value) const {
    double result = 1000.0;
    if (measure_ == 0)
      result = value;
    else if (measure_ == 1 && value > 0.0)
      result = 1.0 / value;
    else if (measure_ == 2 && value > 0.0)
      result = 1.0 / value - 1.0;
    return result > 1000.0 ? 1000.0 : result;
  }

  /// Stresses are needed as inputs.
  bool eval_stress() const { return eval_stress_ || eval_out_of_plane_normal_stress_; }
  /// Strains are needed as inputs.
  bool eval_strain() const { return eval_strain_ || eval_out_of_plane_normal_stress_; }

  boost::shared_ptr<G> sp_graph_;
  // Plain flags: the evaluation reads them for every element on every
  // thread, where a packed bit vector costs a call per read.
  std::array<bool, NUM_CRITERION_SLOTS> active_criteria_{};
  tamrel::csm::max_strain_criteria max_strain_;
  tamrel::csm::max_stress_criteria max_stress_;
  tamrel::csm::tsai_wu_criteria<2> tsai_wu_2d_{1.0};
  tamrel::csm::tsai_wu_criteria<3> tsai_wu_3d_{1.0};
  tamrel::csm::tsai_hill_criteria<2> tsai_hill_2d_{1.0};
  tamrel::csm::tsai_hill_criteria<3> tsai_hill_3d_{1.0};
  tamrel::csm::HoffmanCriteria<2> hoffman_2d_{1.0};
  tamrel::csm::HoffmanCriteria<3> hoffman_3d_{1.0};
  tamrel::csm::hashin_criteria<2> hashin_2d_{false, false, false, 1.0, 1.0, 1.0};
  tamrel::csm::hashin_criteria<3> hashin_3d_{false, false, false, 1.0, 1.0, 1.0};
  tamrel::csm::puck_criteria<2> puck_2d_ = default_puck<2>();
  tamrel::csm::puck_criteria<3> puck_3d_ = default_puck<3>();
  tamrel::csm::LarcCriteria<2> larc_2d_;
  tamrel::csm::LarcCriteria<3> larc_3d_;
  tamrel::csm::CuntzeCriteria<2> cuntze_2d_{false, false, false, false, false,
                                            1.0,   1.0,   1.0,   1.0,   1.0};
  tamrel::csm::CuntzeCriteria<3> cuntze_3d_{false, false, false, false, false,
                                            1.0,   1.0,   1.0,   1.0,   1.0};
  tamrel::csm::WrinklingCriteria wrinkling_{0.5, 0.33, 1.0};
  tamrel::csm::core_shear_criteria core_failure_{false, 1.0};
  /// Placeholder values until shear crimping is configured.
  tamrel::csm::ShearCrimpingCriterion shear_crimping_;
  tamrel::csm::VonMisesCriteria von_mises_{false, false, 1.0, 1.0};
  bool check_in_plane_stress_limits_ = false;
  bool check_out_of_plane_shear_limits_ = false;
  bool eval_out_of_plane_normal_stress_ = false;
  bool core_include_ins_ = false;
  bool eval_stress_ = false;
  bool eval_strain_ = false;
  /// 0 inverse reserve factor, 1 safety factor, 2 safety margin.
  int measure_ = 0;

  /// The record a Puck criterion starts from before it is configured.
  template <int Dim>
  static tamrel::csm::puck_criteria<Dim> default_puck() {
    // Argument order: force_global, p_21_pos, p_21_neg, p_22_neg, p_22_pos,
    // s, M, interface weakening factor, cfps.
    return tamrel::csm::puck_criteria<Dim>(false, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, true);
  }

private:
  void configure_max_strain(const CriterionKeys& keys);
  void configure_max_stress(const CriterionKeys& keys);
  template <template <int> class Criterion>
  bool configure_interaction(const CriterionKeys& keys, Criterion<2>& record_2d,
                             Criterion<3>& record_3d, unsigned slot_2d, const char* name);
  void configure_hashin(const CriterionKeys& keys);
  template <int Dim>
  void configure_puck(const CriterionKeys& keys, tamrel::csm::puck_criteria<Dim>& record);
  void configure_larc(const CriterionKeys& keys);
  template <int Dim>
  void configure_cuntze(const CriterionKeys& keys, tamrel::csm::CuntzeCriteria<Dim>& record);
  void configure_sandwich_and_isotropic(const boost::property_tree::ptree& definition,
                                        unsigned& count);
};

namespace detail {

/// Refuses an active Cuntze criterion whose fracture plane angle makes b23
/// infinite (90 degrees): the configuration check of the criterion would
/// accept it and every later Cuntze value would be meaningless.
inline void check_cuntze_angle(const CriterionKeys& keys) {
  if (!keys.active()) return;
  const double theta = keys.number("fracture_plane_angle", 53.0);
  if (!(theta > 45.0)) return;
  const double b23 = 1.0 / (std::cos(2.0 * theta * 0.017453292519943295) + 1.0);
  if (std::isfinite(b23)) return;
  std::ostringstream text;
  text << "Cuntze: fracture_plane_angle " << theta << " gives no finite b23";
  ORVO_RUNTIME_ERROR(text.str());
}

}  // namespace detail

template <typename G>
void FailureEvaluator<G>::configure(const boost::property_tree::ptree& definition) {
  detail::check_cuntze_angle(CriterionKeys(definition, "cuntze"));

  ORVO_LOG(debug) << "FailureEvaluator: Configuration";
  ORVO_LOG(debug) << "- Property tree input: " << failure_criteria_definition_text(definition);
  unsigned count = 0;

  if (const CriterionKeys keys(definition, "max_strain"); keys.active()) {
    configure_max_strain(keys);
    ++count;
  }
  if (const CriterionKeys keys(definition, "max_stress"); keys.active()) {
    configure_max_stress(keys);
    ++count;
  }
  count += configure_interaction(CriterionKeys(definition, "tsai_wu"), tsai_wu_2d_, tsai_wu_3d_,
                                 TSAI_WU_2D_SLOT, "Tsai-Wu");
  count += configure_interaction(CriterionKeys(definition, "tsai_hill"), tsai_hill_2d_,
                                 tsai_hill_3d_, TSAI_HILL_2D_SLOT, "Tsai-Hill");
  count += configure_interaction(CriterionKeys(definition, "hoffman"), hoffman_2d_, hoffman_3d_,
                                 HOFFMAN_2D_SLOT, "Hoffman");
  if (const CriterionKeys keys(definition, "hashin"); keys.active()) {
    configure_hashin(keys);
    ++count;
  }
  if (const CriterionKeys keys(definition, "puck"); keys.active()) {
    if (keys.integer("dim", 2) == 3)
      configure_puck(keys, puck_3d_);
    else
      configure_puck(keys, puck_2d_);
    ++count;
  }
  // The strain-limit sets of the LaRC records (and the maximum strain
  // record's global limits) need no refresh: a set with a constant row is
  // ready as soon as the row is stored.
  if (const CriterionKeys keys(definition, "larc"); keys.active()) {
    configure_larc(keys);
    ++count;
  }
  if (const CriterionKeys keys(definition, "cuntze"); keys.active()) {
    if (keys.integer("dim", 2) == 3)
      configure_cuntze(keys, cuntze_3d_);
    else
      configure_cuntze(keys, cuntze_2d_);
    ++count;
  }
  configure_sandwich_and_isotropic(definition, count);

  ORVO_LOG(debug) << "- Configured " << count << " active failure criteria.";
}

template <typename G>
void FailureEvaluator<G>::configure_max_strain(const CriterionKeys& keys) {
  ORVO_LOG(debug) << "- Max Strain";
  active_criteria_[MAX_STRAIN_SLOT] = true;
  max_strain_ = tamrel::csm::max_strain_criteria(
      keys.flag("e1", true), keys.flag("e2", true), keys.flag("e3", false), keys.flag("e12", true),
      keys.flag("e13", false), keys.flag("e23", false), keys.number("wf_e1", 1.0),
      keys.number("wf_e2", 1.0), keys.number("wf_e3", 1.0), keys.number("wf_e12", 1.0),
      keys.number("wf_e13", 1.0), keys.number("wf_e23", 1.0),
      keys.flag("force_global_strain_limits", false));
  if (max_strain_.force_global_strain_limits()) {
    ORVO_LOG(debug) << "  - Global strain limits";
    // The tenth limit, the effective strain, is never global.
    max_strain_.global_strain_limits(
        {keys.number("eXt", 0.0), keys.number("eXc", 0.0), keys.number("eYt", 0.0),
         keys.number("eYc", 0.0), keys.number("eZt", 0.0), keys.number("eZc", 0.0),
         keys.number("eSxy", 0.0), keys.number("eSxz", 0.0), keys.number("eSyz", 0.0), 0.0});
  }
  eval_strain_ = true;
}

template <typename G>
void FailureEvaluator<G>::configure_max_stress(const CriterionKeys& keys) {
  ORVO_LOG(debug) << "- Max Stress";
  active_criteria_[MAX_STRESS_SLOT] = true;
  max_stress_ = tamrel::csm::max_stress_criteria(
      keys.flag("s1", true), keys.flag("s2", true), keys.flag("s3", false), keys.flag("s12", true),
      keys.flag("s13", false), keys.flag("s23", false), keys.number("wf_s1", 1.0),
      keys.number("wf_s2", 1.0), keys.number("wf_s3", 1.0), keys.number("wf_s12", 1.0),
      keys.number("wf_s13", 1.0), keys.number("wf_s23", 1.0));
  eval_stress_ = true;
  check_in_plane_stress_limits_ = true;
  // Terms in constructor order: s1, s2, s3, s12, s13, s23.
  const std::bitset<6> terms = max_stress_.active_terms();
  if (terms[4] || terms[5]) check_out_of_plane_shear_limits_ = true;
  if (terms[2]) eval_out_of_plane_normal_stress_ = true;
}

template <typename G>
template <template <int> class Criterion>
bool FailureEvaluator<G>::configure_interaction(const CriterionKeys& keys, Criterion<2>& record_2d,
                                                Criterion<3>& record_3d, unsigned slot_2d,
                                                const char* name) {
  if (!keys.active()) return false;
  if (keys.integer("dim", 2) == 3) {
    ORVO_LOG(debug) << "- " << name << " 3D";
    active_criteria_[slot_2d + 1] = true;
    record_3d = Criterion<3>(keys.number("wf", 1.0));
    check_out_of_plane_shear_limits_ = true;
    eval_out_of_plane_normal_stress_ = true;
  } else {
    ORVO_LOG(debug) << "- " << name << " 2D";
    active_criteria_[slot_2d] = true;
    record_2d = Criterion<2>(keys.number("wf", 1.0));
    eval_stress_ = true;
  }
  check_in_plane_stress_limits_ = true;
  return true;
}

template <typename G>
void FailureEvaluator<G>::configure_hashin(const CriterionKeys& keys) {
  const bool hf = keys.flag("hf", true), hm = keys.flag("hm", true);
  const double wf_hf = keys.number("wf_hf", 1.0), wf_hm = keys.number("wf_hm", 1.0),
               wf_hd = keys.number("wf_hd", 1.0);
  if (keys.integer("dim", 2) == 3) {
    ORVO_LOG(debug) << "- Hashin 3D";
    active_criteria_[HASHIN_3D_SLOT] = true;
    const bool hd = keys.flag("hd", true);
    hashin_3d_ = tamrel::csm::hashin_criteria<3>(hf, hm, hd, wf_hf, wf_hm, wf_hd);
    if (hf) check_out_of_plane_shear_limits_ = true;
    if (hd || hm) {
      check_out_of_plane_shear_limits_ = true;
      eval_out_of_plane_normal_stress_ = true;
    } else {
      eval_stress_ = true;
    }
  } else {
    ORVO_LOG(debug) << "- Hashin 2D";
    active_criteria_[HASHIN_2D_SLOT] = true;
    hashin_2d_ =
        tamrel::csm::hashin_criteria<2>(hf, hm, keys.flag("hd", false), wf_hf, wf_hm, wf_hd);
    eval_stress_ = true;
  }
  check_in_plane_stress_limits_ = true;
}

template <typename G>
template <int Dim>
void FailureEvaluator<G>::configure_puck(const CriterionKeys& keys,
                                         tamrel::csm::puck_criteria<Dim>& record) {
  ORVO_LOG(debug) << (Dim == 3 ? "- Puck 3D" : "- Puck 2D");
  active_criteria_[Dim == 3 ? PUCK_3D_SLOT : PUCK_2D_SLOT] = true;
  record = default_puck<Dim>();
  // Terms in the record's order: pf, pmA, pmB, pmC, pd.
  std::bitset<5> terms;
  terms[0] = keys.flag("pf", true);
  terms[1] = keys.flag("pma", true);
  terms[2] = keys.flag("pmb", true);
  terms[3] = keys.flag("pmc", true);
  terms[4] = keys.flag("pd", Dim == 3);
  record.failure_modes(terms);
  record.wf_pf(keys.number("wf_pf", 1.0));
  record.wf_pmA(keys.number("wf_pma", 1.0));
  record.wf_pmB(keys.number("wf_pmb", 1.0));
  record.wf_pmC(keys.number("wf_pmc", 1.0));
  record.wf_pd(keys.number("wf_pd", 1.0));
  record.cfps(keys.flag("cfps ", true));
  // The constants are taken as read, 0 when absent; the criterion uses
  // them only with force_global_constants, the material's otherwise.
  record.force_global_constants(keys.flag("force_global_constants", false));
  record.p_21_pos(keys.number("p_21_pos", 0.0));
  record.p_21_neg(keys.number("p_21_neg", 0.0));
  record.p_22_pos(keys.number("p_22_pos", 0.0));
  record.p_22_neg(keys.number("p_22_neg", 0.0));
  record.s(keys.number("s", 0.0));
  record.M(keys.number("M", 0.0));
  record.interface_weakening_factor(keys.number("interface_weakening_factor", 0.0));
  if constexpr (Dim == 3) {
    check_out_of_plane_shear_limits_ = true;
    if (terms[4])
      eval_out_of_plane_normal_stress_ = true;
    else
      eval_stress_ = true;
  } else {
    eval_stress_ = true;
    eval_strain_ = true;
  }
  check_in_plane_stress_limits_ = true;
}

template <typename G>
void FailureEvaluator<G>::configure_larc(const CriterionKeys& keys) {
  const bool lft = keys.flag("lft", true), lfc = keys.flag("lfc", true),
             lmt = keys.flag("lmt", true), lmc = keys.flag("lmc", true);
  const double wf_lft = keys.number("wf_lft ", 1.0), wf_lfc = keys.number("wf_lfc ", 1.0),
               wf_lmt = keys.number("wf_lmt ", 1.0), wf_lmc = keys.number("wf_lmc ", 1.0);
  if (keys.integer("dim", 2) == 3) {
    ORVO_LOG(debug) << "- LaRC 3D";
    active_criteria_[LARC_3D_SLOT] = true;
    larc_3d_ = tamrel::csm::LarcCriteria<3>(lft, lfc, lmt, lmc, wf_lft, wf_lfc, wf_lmt, wf_lmc);
  } else {
    active_criteria_[LARC_2D_SLOT] = true;
    larc_2d_ = tamrel::csm::LarcCriteria<2>(lft, lfc, lmt, lmc, wf_lft, wf_lfc, wf_lmt, wf_lmc);
  }
  eval_stress_ = true;
  eval_strain_ = true;
  check_in_plane_stress_limits_ = true;
}

template <typename G>
template <int Dim>
void FailureEvaluator<G>::configure_cuntze(const CriterionKeys& keys,
                                           tamrel::csm::CuntzeCriteria<Dim>& record) {
  ORVO_LOG(debug) << (Dim == 3 ? "- Cuntze 3D" : "- Cuntze 2D");
  active_criteria_[Dim == 3 ? CUNTZE_3D_SLOT : CUNTZE_2D_SLOT] = true;
  record = tamrel::csm::CuntzeCriteria<Dim>(
      keys.flag("cft", true), keys.flag("cfc", true), keys.flag("cma", true),
      keys.flag("cmb", true), keys.flag("cmc", true), keys.number("wf_cft", 1.0),
      keys.number("wf_cfc", 1.0), keys.number("wf_cma", 1.0), keys.number("wf_cmb", 1.0),
      keys.number("wf_cmc", 1.0));
  // The definition's defaults (b21 0.1, m 3.1) differ from the record's own.
  record.b21(keys.number("b21", 0.1));
  record.b23(keys.number("b32", 1.0));
  record.m(keys.number("mode_interaction_coeff", 3.1));
  // Above 45 degrees the angle replaces the b23 just set.
  record.set_fracture_plane_angle(keys.number("fracture_plane_angle", 53.0));
  eval_stress_ = true;
  eval_strain_ = true;
  check_in_plane_stress_limits_ = true;
}

template <typename G>
void FailureEvaluator<G>::configure_sandwich_and_isotropic(
    const boost::property_tree::ptree& definition, unsigned& count) {
  if (const CriterionKeys keys(definition, "face_sheet_wrinkling"); keys.active()) {
    active_criteria_[WRINKLING_SLOT] = true;
    wrinkling_ = tamrel::csm::WrinklingCriteria(keys.number("homogeneous_core_coeff", 0.5),
                                                keys.number("honeycomb_core_coeff", 0.33),
                                                keys.number("wf", 1.0));
    check_in_plane_stress_limits_ = true;
    eval_stress_ = true;
    ++count;
  }
  if (const CriterionKeys keys(definition, "core_failure"); keys.active()) {
    active_criteria_[CORE_FAILURE_SLOT] = true;
    const bool include_ins = keys.flag("include_ins", false);
    core_failure_ = tamrel::csm::core_shear_criteria(include_ins, keys.number("wf", 1.0));
    if (include_ins) {
      core_include_ins_ = true;
      eval_out_of_plane_normal_stress_ = true;
    } else {
      eval_stress_ = true;
    }
    ++count;
  }
  if (const CriterionKeys keys(definition, "shear_crimping"); keys.active()) {
    active_criteria_[SHEAR_CRIMPING_SLOT] = true;
    shear_crimping_ = tamrel::csm::ShearCrimpingCriterion(
        keys.number("kc", 1.0), keys.number("kf", 1.0), keys.number("wf", 1.0));
    check_in_plane_stress_limits_ = true;
    eval_stress_ = true;
    ++count;
  }
  if (const CriterionKeys keys(definition, "von_mises"); keys.active()) {
    active_criteria_[VON_MISES_SLOT] = true;
    von_mises_ = tamrel::csm::VonMisesCriteria(keys.flag("vme", true), keys.flag("vms", true),
                                               keys.number("wf_vme", 1.0),
                                               keys.number("wf_vms", 1.0));
    eval_stress_ = true;
    eval_strain_ = true;
    ++count;
  }
}

}  // namespace kest::vexa
