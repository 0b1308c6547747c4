/*
 * Rejects materials, solutions and result records that a failure evaluation could not use. The
 * helpers in the unnamed namespace read a property set into a plain vector, test single entries
 * for their required sign and raise an assertion whose text names the constant and the material.
 * The public methods choose the helper from the ply type and the active criteria, and the ply-list
 * versions skip plies that are inactive in post-processing. Checks stop at the first violation, so
 * the order of the tests decides which constant a user sees named. The object's only state is its
 * warning table, which check_plies counts into and reported_messages turns into text.
 */
#include "tamrel/src/csm/postproc_consistency_check.hpp"

#include <limits>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/property_set.hpp"

namespace tamrel::csm {

namespace {

using OM = OrthotropicMaterial;
using PT = OM::PropertyType;

// Message tails that follow the material name. S1 and S2 mention global strain limits because
// check_max_strain accepts those in place of the material's own; the stress checks have no such
// substitute and use the other texts.
const char* const S1 = " is 0 or negative. Check material definition or set global strain limits.";
const char* const S2 = " is 0 or positive. Check material definition or set global strain limits.";
const char* const S3 = " is not defined or negative. Check material definition.";
const char* const S4 = " is not defined or positive. Check material definition.";
const char* const S5 = " is not defined. Check material definition.";
const char* const S6 = " is not defined or negative . Check material definition.";
const char* const S7 = " is negative. Check material definition.";

// The order matters: at() is reached only for a set that is active. Callers use this before
// query_all where an absent set must become a message or a log entry.
bool usable(const OM& m, PT::type type) {
  return m.is_property_set_active(type) && m.at(type).is_set_and_ready();
}

// A set with fewer values than the layouts name reads the missing ones as
// not a number, which fails every rule instead of reading out of range.
std::vector<double> query_all(const PropertySet& set) {
  std::vector<double> values;
  set.query(environment_data{}, values);
  // Ten entries cover the highest index read in this file, 9, which holds the effective limit in
  // the von Mises checks. A new rule with a higher index needs a larger size here.
  if (values.size() < 10) values.resize(10, std::numeric_limits<double>::quiet_NaN());
  return values;
}

// Zero fails both directions, and so does not-a-number, since each comparison with it is false.
// Any op other than '>' is treated as '<'.
bool has_sign(double value, char op) { return op == '>' ? value > 0. : value < 0.; }

// Builds only the condition text shown with a failed assertion; the test itself is done by the
// caller. For "STRAIN_LIMITS", "strain_limit_vec", 1 and '<' the text ends in "strain_limit_vec[1]
// < 0.". It must be kept in step with the real condition by hand.
std::string limit_expression(const char* kind, const char* vec, std::size_t i, char op) {
  return std::string("sp_mat_->is_property_set_active(OrthotropicMaterial::PropertyType::") + kind +
         ") && sp_mat_->at(OrthotropicMaterial::PropertyType::" + kind +
         ").is_set_and_ready() && " + vec + "[" + std::to_string(i) + "] " + op + " 0.";
}

// One required sign for one entry of a limit vector. The failure message is label, material name
// and suffix joined, so a label ends with a space and a suffix starts with one. The pointers are
// not owned and refer to string literals, which lets rules be copied and kept in static tables.
struct Rule {
  std::size_t index;
  char op;
  const char* label;
  const char* suffix;
};

// Handles the ply types that need only a few limits. A missing limit set is logged and the check
// ends for that set, while a set that is present but holds a bad value raises an assertion.
void check_core_or_isotropic(const OM& m, bool core_failure_active, bool core_include_ins,
                             bool von_mises_active, const VonMisesCriteria& von_mises) {
  const std::string& name = m.name();
  if (m.is_core()) {
    // Leaving before the set is looked up keeps a core without stress limits out of the log when
    // no core criterion would read them.
    if (!core_failure_active && !core_include_ins) return;
    if (!usable(m, PT::STRESS_LIMITS)) {
      ORVO_LOG(error) << "Core material " << name << " has no stress limits.";
      return;
    }
    const std::vector<double> stress_limit_vec = query_all(m.at(PT::STRESS_LIMITS));
    // The two flags are tested independently: core failure needs both transverse shear strengths
    // (entries 7 and 8), the interlaminar option only the through-thickness tensile strength
    // (entry 4). With both set, all three must be positive.
    if (core_failure_active) {
      ORVO_ASSERT_TEXT(stress_limit_vec[7] > 0., "stress_limit_vec[7] > 0.",
                       "Sxz of material " + name + S5);
      ORVO_ASSERT_TEXT(stress_limit_vec[8] > 0., "stress_limit_vec[8] > 0.",
                       "Syz of material " + name + S5);
    }
    if (core_include_ins)
      ORVO_ASSERT_TEXT(stress_limit_vec[4] > 0., "stress_limit_vec[4] > 0.",
                       "Zt of material " + name + S6);
    return;
  }
  // Reached only by non-core materials. One that is not isotropic passes here without any check.
  if (!von_mises_active || m.ply_type() != OM::PlyTypes::ISOTROPIC) return;
  // Mode 0 compares strains and mode 1 stresses, so each needs entry 9 of its own limit set. The
  // modes are handled separately: a missing strain set is logged and the stress set is still
  // examined.
  if (von_mises.failure_modes()[0]) {
    if (!usable(m, PT::STRAIN_LIMITS)) {
      ORVO_LOG(error) << "Isotropic material " << name << " has no strain limits.";
    } else {
      const std::vector<double> strain_limit_vec = query_all(m.at(PT::STRAIN_LIMITS));
      ORVO_ASSERT_TEXT(strain_limit_vec[9] > 0., "strain_limit_vec[9] > 0.",
                       "Effective strain limit of material " + name + S5);
    }
  }
  if (von_mises.failure_modes()[1]) {
    if (!usable(m, PT::STRESS_LIMITS)) {
      ORVO_LOG(error) << "Isotropic material " << name << " has no stress limits.";
    } else {
      const std::vector<double> stress_limit_vec = query_all(m.at(PT::STRESS_LIMITS));
      ORVO_ASSERT_TEXT(stress_limit_vec[9] > 0., "stress_limit_vec[9] > 0.",
                       "Effective stress limit of material " + name + S5);
    }
  }
}

// Each limit of an active term must have the right sign in the global limits or in the material's
// own set. The choice is made entry by entry, so a global limit left at zero falls back to the
// material value.
void check_max_strain(const OM& m, const max_strain_criteria& max_strain) {
  // Zeros satisfy neither sign, so without forced global limits only the material can fulfil a
  // rule. The rules index up to 8, so the vector needs at least nine entries.
  std::vector<double> global(OM::strain_limit_names__.size(), 0.0);
  if (max_strain.force_global_strain_limits()) global = query_all(max_strain.global_strain_limits());
  const bool material_usable = usable(m, PT::STRAIN_LIMITS);
  std::vector<double> strain_limit_vec;
  if (material_usable) strain_limit_vec = query_all(m.at(PT::STRAIN_LIMITS));
  // The first number is the index into the active terms, the one inside the rule the index into
  // the limit vector. They differ because a direct term covers a tensile and a compressive limit:
  // term 1 needs entries 2 and 3, whereas shear term 3 needs only entry 6.
  static const std::vector<std::pair<std::size_t, Rule>> rules = {
      {0, {0, '>', "eXt of material ", S1}},  {0, {1, '<', "eXc of material ", S2}},
      {1, {2, '>', "eYt of material ", S1}},  {1, {3, '<', "eYc of material ", S2}},
      {2, {4, '>', "eZt of material ", S1}},  {2, {5, '<', "eZc of material ", S2}},
      {3, {6, '>', "eSxy of material ", S1}}, {4, {7, '>', "eSxz of material ", S1}},
      {5, {8, '>', "eSyz of material ", S1}}};
  const auto terms = max_strain.active_terms();
  for (const auto& [term, r] : rules) {
    if (!terms[term]) continue;
    // The global limit is tried first, and material_usable must precede the second index because
    // strain_limit_vec is empty when the material has no usable set. With a global eXt of 0 and a
    // material eXt of 0.01, the first test fails, the second holds and the rule passes.
    const bool ok = has_sign(global[r.index], r.op) ||
                    (material_usable && has_sign(strain_limit_vec[r.index], r.op));
    ORVO_ASSERT_TEXT(ok, limit_expression("STRAIN_LIMITS", "strain_limit_vec", r.index, r.op).c_str(),
                     r.label + m.name() + r.suffix);
  }
}

// Demands limits on behalf of several criteria: the three flags request whole groups, and max
// stress adds the limits of its active terms. An unusable stress set is an error only once some
// rule is actually requested, so a material without limits passes when nothing needs them.
void check_stress_limits(const OM& m, bool max_stress_active, const max_stress_criteria& max_stress,
                         bool in_plane, bool transverse_shear, bool through_thickness) {
  const bool material_usable = usable(m, PT::STRESS_LIMITS);
  std::vector<double> stress_limit_vec;
  if (material_usable) stress_limit_vec = query_all(m.at(PT::STRESS_LIMITS));
  const auto terms = max_stress.active_terms();
  auto check = [&](const Rule& r) {
    // The vector is empty when the set is unusable; the short circuit prevents the index and turns
    // the missing set into the same message as a bad value.
    const bool ok = material_usable && has_sign(stress_limit_vec[r.index], r.op);
    ORVO_ASSERT_TEXT(ok, limit_expression("STRESS_LIMITS", "stress_limit_vec", r.index, r.op).c_str(),
                     r.label + m.name() + r.suffix);
  };
  // Entries 0 to 5 alternate tension and compression for X, Y and Z, and 6 to 8 hold the shear
  // strengths. Compressive strengths are stored as negative numbers, hence the '<' rules.
  const Rule xt{0, '>', "Xt of material ", S3}, xc{1, '<', "Xc of material ", S4},
      yt{2, '>', "Yt of material ", S3}, yc{3, '<', "Yc of material ", S4},
      sxy{6, '>', "Sxy of material ", S5}, sxz{7, '>', "Sxz of material ", S5},
      syz{8, '>', "Syz of material ", S5}, zt{4, '>', "Zt of material ", S3},
      zc{5, '<', "Zc of material ", S4};
  // Each group: all its rules when the flag asks for them, else those of the
  // active max stress terms.
  auto group = [&](bool all, const std::vector<std::pair<std::size_t, Rule>>& rules) {
    // With in_plane false, max stress active and only term 0 switched on, the in-plane group
    // checks Xt and Xc and skips Yt, Yc and Sxy. The terms have no influence while max stress is
    // inactive.
    for (const auto& [term, r] : rules)
      if (all || (max_stress_active && terms[term])) check(r);
  };
  group(in_plane, {{0, xt}, {0, xc}, {1, yt}, {1, yc}, {3, sxy}});
  group(transverse_shear, {{4, sxz}, {5, syz}});
  group(through_thickness, {{2, zt}, {2, zc}});
}

// Checks the two unidirectional plies that stand for a woven one. The caller has already
// established that WOVEN_CHARACTERIZATION is usable, and at() is called here on that basis.
void check_woven(const OM& m, bool transverse_shear, bool through_thickness) {
  const std::string& name = m.name();
  const PropertySet& wc = m.at(PT::WOVEN_CHARACTERIZATION);
  // The key is used both for the query and in the condition text, so it must match the name in the
  // property set exactly.
  static const std::vector<std::pair<const char*, const char*>> constants = {
      {"E1_1", "UD1: E1 of woven characterization of material "},
      {"E2_1", "UD1: E2 of woven characterization of material "},
      {"G12_1", "UD1: G12 of woven characterization of material "},
      {"G23_1", "UD1: G23 of woven characterization of material "},
      {"E1_2", "UD2: E1 of woven characterization of material "},
      {"E2_2", "UD2: E2 of woven characterization of material "},
      {"G12_2", "UD2: G12 of woven characterization of material "},
      {"G23_2", "UD2: G23 of woven characterization of material "}};
  for (const auto& [key, label] : constants)
    ORVO_ASSERT_TEXT(wc.query(key) > 0., (std::string("wc.query(\"") + key + "\") > 0.").c_str(),
                     label + name + S7);

  const std::vector<double> limits[2] = {query_all(m.at(PT::WOVEN_STRESS_LIMITS_1)),
                                         query_all(m.at(PT::WOVEN_STRESS_LIMITS_2))};
  // Applies one rule to the same entry of both limit sets. The array counts from 0 but the
  // messages from 1: index 1 with '<' at k = 1 reports "stress_limit_vec_2[1] < 0.".
  auto check = [&](std::size_t index, char op, const char* limit, const char* suffix) {
    for (int k = 0; k < 2; ++k) {
      const std::string set = std::to_string(k + 1);
      const bool ok = has_sign(limits[k][index], op);
      ORVO_ASSERT_TEXT(ok,
                       ("stress_limit_vec_" + set + "[" + std::to_string(index) + "] " + op + " 0.").c_str(),
                       "Stress limit " + set + " " + limit + " of woven characterization of material " +
                           name + suffix);
    }
  };
  // In-plane strengths are required whatever the flags say; the through-thickness and transverse
  // shear ones below only on request. Unlike in check_stress_limits, the max stress terms play no
  // part.
  check(0, '>', "Xt", S3);
  check(1, '<', "Xc", S4);
  check(2, '>', "Yt", S3);
  check(3, '<', "Yc", S4);
  check(6, '>', "Sxy", S3);
  if (through_thickness) {
    check(4, '>', "Zt", S3);
    check(5, '<', "Zc", S4);
  }
  if (transverse_shear) {
    check(7, '>', "Sxz", S3);
    check(8, '>', "Syz", S3);
  }
}

}  // namespace

PostprocWarnings::PostprocWarnings() {
  // The key must stay identical to the one in check_plies. There operator[] would otherwise insert
  // a fresh entry with an empty message, and this text would never be reported.
  emplace("num_analysis_plies",
          std::make_pair(std::uint64_t{0},
                         std::string("Postprocessing detected %d layered elements without analysis "
                                     "plies. These elements can only be postprocessed in KELVO "
                                     "Strenvo.")));
}

std::vector<std::string> PostprocWarnings::reported_messages() const {
  std::vector<std::string> messages;
  for (const auto& [key, entry] : *this) {
    if (entry.first == 0) continue;
    // Works on a copy so that the stored template keeps its placeholder and a later report can
    // show a newer count.
    std::string text = entry.second;
    const std::size_t at = text.find("%d");
    // Replaces the two characters of the first "%d"; a count of 3 gives "detected 3 layered
    // elements". A message without the placeholder is reported unchanged.
    if (at != std::string::npos) text.replace(at, 2, std::to_string(entry.first));
    messages.push_back(text);
  }
  return messages;
}

void PostprocConsistencyCheck::check_strength_constants(
    const boost::shared_ptr<OrthotropicMaterial>& sp_mat_, bool max_strain_active,
    const max_strain_criteria& max_strain, bool max_stress_active,
    const max_stress_criteria& max_stress, bool in_plane_limits, bool transverse_shear_limits,
    bool through_thickness_limits, bool core_failure_active, bool core_include_ins,
    bool von_mises_active, const VonMisesCriteria& von_mises, bool puck_active) const {
  ORVO_ASSERT(sp_mat_ != nullptr, "check_strength_constants: No material.");
  const OM& m = *sp_mat_;
  const auto type = m.ply_type();
  // The range test depends on the order of the enumerators: a type inserted between these two
  // would be sent to the core and isotropic checks too.
  if (type >= OM::PlyTypes::ORTHOTROPIC_HOMOGENEOUS_CORE && type <= OM::PlyTypes::ISOTROPIC) {
    check_core_or_isotropic(m, core_failure_active, core_include_ins, von_mises_active, von_mises);
    return;
  }
  // Ply types outside the two handled groups pass without any check.
  if (type != OM::PlyTypes::REGULAR && type != OM::PlyTypes::WOVEN) return;
  if (max_strain_active) check_max_strain(m, max_strain);
  // Runs even when max stress is inactive, because the three limit flags can request strengths on
  // their own.
  check_stress_limits(m, max_stress_active, max_stress, in_plane_limits, transverse_shear_limits,
                      through_thickness_limits);
  // Puck on a woven ply needs the woven data in addition to the ply's own limits. A woven material
  // without a usable characterization is judged by the general checks alone.
  if (puck_active && type == OM::PlyTypes::WOVEN && usable(m, PT::WOVEN_CHARACTERIZATION))
    check_woven(m, transverse_shear_limits, through_thickness_limits);
}

void PostprocConsistencyCheck::check_strength_constants(
    const analysis_ply_vector& analysis_plys, bool max_strain_active,
    const max_strain_criteria& max_strain, bool max_stress_active,
    const max_stress_criteria& max_stress, bool in_plane_limits, bool transverse_shear_limits,
    bool through_thickness_limits, bool core_failure_active, bool core_include_ins,
    bool von_mises_active, const VonMisesCriteria& von_mises, bool puck_active) const {
  for (const auto& ply : analysis_plys) {
    if (!ply->active_in_post_mode()) continue;
    // The first argument selects the single-material overload, which also rejects a null material.
    // A material shared by several plies is checked once for each of them.
    check_strength_constants(ply->material(), max_strain_active, max_strain, max_stress_active,
                             max_stress, in_plane_limits, transverse_shear_limits,
                             through_thickness_limits, core_failure_active, core_include_ins,
                             von_mises_active, von_mises, puck_active);
  }
}

void PostprocConsistencyCheck::check_strain_and_stress_evaluations(
    const analysis_ply_vector& analysis_plys,
    const ply_property_vector& elem_wise_ply_properties) const {
  // Compares only the lengths, so that the two lists can be walked with a common index; the
  // entries themselves are not looked at.
  ORVO_ASSERT_TEXT(analysis_plys.size() == elem_wise_ply_properties.size(),
                   "analysis_plys.size() == elem_wise_ply_properties.size()",
                   "Number of ply materials and element wise ply properties are not equal for "
                   "layered shell element. Check model definition.");
}

void PostprocConsistencyCheck::check_plies(const LayeredElement& /*element*/,
                                           const analysis_ply_vector& analysis_plys) {
  if (analysis_plys.empty()) {
#pragma omp critical
    // The critical section encloses the map lookup as well as the increment. An element without
    // plies is no error: the loop below has nothing to visit and the method returns normally.
    ++warnings__["num_analysis_plies"].first;
  }
  for (const auto& ply : analysis_plys) {
    if (!ply->active_in_post_mode()) continue;
    const boost::shared_ptr<OrthotropicMaterial> material = ply->material();
    ORVO_ASSERT(material != nullptr,
                "check_plies: Analysis ply " + ply->id() + " has no material.");
    // Must come before the query below, so that a missing set is reported as such and not as an
    // undefined E1.
    ORVO_ASSERT_TEXT(usable(*material, PT::ENGINEERING_CONSTANTS),
                     "material->is_property_set_active(OrthotropicMaterial::PropertyType::"
                     "ENGINEERING_CONSTANTS) && material->at(OrthotropicMaterial::PropertyType::"
                     "ENGINEERING_CONSTANTS).is_set_and_ready()",
                     "Material " + material->name() + " has no engineering constants.");
    // The order is E1, E2, E3, G12, G23, G31, which is why G12 is entry 3. The out-of-plane values
    // are left to check_out_of_plane_eng_constants, since only some evaluations need them.
    const std::vector<double> eng_const_vec = query_all(material->at(PT::ENGINEERING_CONSTANTS));
    const std::string tail =
        " is not defined. Check material definition. Analysis ply: " + ply->id();
    ORVO_ASSERT_TEXT(eng_const_vec[0] > 0., "eng_const_vec[0] > 0.",
                     "E1 of material " + material->name() + tail);
    ORVO_ASSERT_TEXT(eng_const_vec[1] > 0., "eng_const_vec[1] > 0.",
                     "E2 of material " + material->name() + tail);
    ORVO_ASSERT_TEXT(eng_const_vec[3] > 0., "eng_const_vec[3] > 0.",
                     "G12 of material " + material->name() + tail);
  }
}

void PostprocConsistencyCheck::check_out_of_plane_eng_constants(
    const analysis_ply_vector& analysis_plys, bool interlaminar_shear, bool interlaminar_normal,
    bool wrinkling) const {
  for (const auto& ply : analysis_plys) {
    if (!ply->active_in_post_mode()) continue;
    const boost::shared_ptr<OrthotropicMaterial> material = ply->material();
    ORVO_ASSERT(material != nullptr,
                "check_out_of_plane_eng_constants: Analysis ply " + ply->id() + " has no material.");
    // The set is read directly here; check_plies is the method that tests whether it is usable, so
    // it belongs before this one.
    const std::vector<double> c = query_all(material->at(PT::ENGINEERING_CONSTANTS));
    const double E3 = c[2], G23 = c[4], G31 = c[5];
    const std::string tail =
        " is not defined. Check material definition. Analysis ply: " + ply->id();
    const std::string& name = material->name();
    auto g31 = [&] { ORVO_ASSERT_TEXT(G31 > 0., "G31 > 0.", "G31 of material " + name + tail); };
    auto g23 = [&] { ORVO_ASSERT_TEXT(G23 > 0., "G23 > 0.", "G23 of material " + name + tail); };
    auto e3 = [&] { ORVO_ASSERT_TEXT(E3 > 0., "E3 > 0.", "E3 of material " + name + tail); };
    // The flags may overlap, in which case a constant is simply tested again. The comma runs the
    // calls from left to right, so with shear requested and both moduli missing, G31 is the one
    // reported.
    if (interlaminar_shear) g31(), g23();
    if (interlaminar_normal) e3();
    if (wrinkling) e3(), g31(), g23();
  }
}

void PostprocConsistencyCheck::check_solution(const Element& element,
                                              const std::vector<double>& u) const {
  // The braces convert to size_t before multiplying, so the product is formed in that type, and
  // they refuse a narrowing conversion at compile time. An element with 4 nodes of 6 degrees of
  // freedom needs exactly 24 values; an empty solution fails as well.
  ORVO_ASSERT_TEXT(u.size() == std::size_t{element.num_dofs()} * element.num_nodes(),
                   "u.size() == sp_element->num_dofs() * sp_element->num_nodes()",
                   "Element " + std::to_string(element.label()) +
                       " has undefined or fauty nodal solution.");
}

void PostprocConsistencyCheck::check_strain_and_stress_data_of_homogeneous_elements(
    const NumIntElement& element, const LayeredPostProcEntity& pp_data_,
    bool elastic_von_mises_strains) const {
  const std::size_t num_ips = element.num_int_points();
  // A homogeneous element has a single outer record holding one entry per integration point. The
  // outer sizes are tested first because the tests below index record 0.
  ORVO_ASSERT_TEXT(pp_data_.strains.size() == 1, "pp_data_.strains.size() == 1",
                   "Post-processing consistency check: Strains mismatch.");
  ORVO_ASSERT_TEXT(pp_data_.stresses.size() == 1, "pp_data_.stresses.size() == 1",
                   "Post-processing consistency check: Stresses mismatch.");
  ORVO_ASSERT_TEXT(pp_data_.strains[0].size() == num_ips, "pp_data_.strains[0].size() == num_ips",
                   "Post-processing consistency check: Strains on integration ponit level "
                   "mismatch.");
  ORVO_ASSERT_TEXT(pp_data_.stresses[0].size() == num_ips,
                   "pp_data_.stresses[0].size() == num_ips",
                   "Post-processing consistency check: Stresses on integration ponit level  "
                   "mismatch.");
  // The elastic von Mises record is examined only on request; otherwise its size does not matter.
  if (!elastic_von_mises_strains) return;
  ORVO_ASSERT_TEXT(pp_data_.elastic_von_mises_strains.size() == 1,
                   "pp_data_.elastic_von_mises_strains.size() == 1",
                   "Post-processing consistency check: Elastic von Mises strains mismatch.");
  ORVO_ASSERT_TEXT(pp_data_.elastic_von_mises_strains[0].size() == num_ips,
                   "pp_data_.elastic_von_mises_strains[0].size() == num_ips",
                   "Post-processing consistency check: Elastic von Mises strains on integration "
                   "ponit level  mismatch.");
}

}  // namespace tamrel::csm
