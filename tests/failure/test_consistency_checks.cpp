/*
 * Exercises `PostprocConsistencyCheck` by giving it materials, plies, elements and result records
 * that are sound or spoiled in a chosen way. Thrown errors are turned into strings and compared
 * whole with expected text assembled from small helpers, so both the failing condition and its
 * message are pinned. The strength tests start from fixture materials and a `Switches` value that
 * is all off, then enable just the criteria under test. Other tests watch the two outcomes that
 * raise nothing: log entries, read through a capture sink, and counted warnings, read from the
 * checker's table.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/postproc_consistency_check.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace tamrel::csm;
using OM = OrthotropicMaterial;
using PT = OM::PropertyType;
using Plies = std::vector<boost::shared_ptr<AnalysisPly>>;

// The fallback text "none" stands for a call that threw nothing, so one string comparison covers
// both passing and failing rows of the tables below.
template <typename F>
std::string error_of(F&& f) {
  return kest::test_support::thrown_text<std::exception>(std::forward<F>(f), "none");
}

// Message endings by kind of limit: S1 for tensile and shear strain limits, S2 for compressive
// strain limits, S3 and S4 for tensile and compressive strengths, S5 for shear strengths and the
// effective stress limit. The comparison is exact, so a changed word or space fails the rows that
// use it.
const std::string S1 = " is 0 or negative. Check material definition or set global strain limits.";
const std::string S2 = " is 0 or positive. Check material definition or set global strain limits.";
const std::string S3 = " is not defined or negative. Check material definition.";
const std::string S4 = " is not defined or positive. Check material definition.";
const std::string S5 = " is not defined. Check material definition.";

// Rebuilds the source text of the asserted condition. `i` is the position in the limit vector: 0
// and 1 are the X pair (tension, compression), 4 and 5 the Z pair, 6 to 8 the shears xy, xz, yz.
// Tension and shear expect ">", compression "<".
std::string e_strain(int i, const char* op) {
  return "sp_mat_->is_property_set_active(OrthotropicMaterial::PropertyType::STRAIN_LIMITS) && "
         "sp_mat_->at(OrthotropicMaterial::PropertyType::STRAIN_LIMITS).is_set_and_ready() && "
         "strain_limit_vec[" +
         std::to_string(i) + "] " + op + " 0.";
}
// Same vector order as for strains. The core and isotropic rows do not use this helper, because
// their expected condition is the bare comparison without the two tests for a usable set.
std::string e_stress(int i, const char* op) {
  return "sp_mat_->is_property_set_active(OrthotropicMaterial::PropertyType::STRESS_LIMITS) && "
         "sp_mat_->at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready() && "
         "stress_limit_vec[" +
         std::to_string(i) + "] " + op + " 0.";
}
std::string assertion(const std::string& expr, const std::string& text) {
  return "Assertion '" + expr + "' failed. " + text;
}

/// The criteria switches of one call; everything off by default.
struct Switches {
  bool strain = false;
  // The first six flags select the terms 1, 2, 3, 12, 13 and 23 in that order, followed by their
  // six weights. The last flag forces the global strain limits.
  max_strain_criteria max_strain{false, false, false, false, false, false, 1, 1, 1, 1, 1, 1, false};
  bool stress = false;
  max_stress_criteria max_stress{false, false, false, false, false, false, 1, 1, 1, 1, 1, 1};
  bool in_plane = false, shear = false, normal = false, core = false, core_ins = false;
  bool von_mises = false;
  // The first flag enables the strain part, the second the stress part; the weights follow in the
  // same order.
  VonMisesCriteria vm{false, false, 1.0, 1.0};
  bool puck = false;
};

// Builds a new checker for each call, so no row can depend on an earlier one.
std::string check(const boost::shared_ptr<OM>& m, const Switches& s) {
  const PostprocConsistencyCheck c;
  return error_of([&] {
    // Most of these arguments are plain bools passed by position. Two swapped ones would still
    // compile, so keep the order in step with the declaration.
    c.check_strength_constants(m, s.strain, s.max_strain, s.stress, s.max_stress, s.in_plane,
                               s.shear, s.normal, s.core, s.core_ins, s.von_mises, s.vm, s.puck);
  });
}

/// T300/5208 (name "T300/5208") with `edit` applied to its data.
boost::shared_ptr<OM> lamina(const std::function<void(kest::fixtures::LaminaData&)>& edit = {}) {
  auto d = kest::fixtures::t300_5208_data();
  // Set before `edit` runs, because the expected messages name the material "Lamina".
  d.name = "Lamina";
  // The default argument is an empty `std::function`, and calling that would throw
  // `std::bad_function_call`.
  if (edit) edit(d);
  return kest::fixtures::make_material(d);
}

// Changes the object it is given: only the pointer is copied. Pass a freshly built material, not
// one that another case still needs. Calls can be nested to drop several sets.
boost::shared_ptr<OM> without(boost::shared_ptr<OM> m, PT::type kind) {
  m->create_property_set(kind);  // fresh and unset: not usable
  return m;
}

boost::shared_ptr<OM> woven(double g23_2) {
  auto m = kest::fixtures::woven_fabric();
  // Two groups of five constants follow the angles 0 and 90. `g23_2` is the fourth value of the
  // second group.
  m->create_property_set(PT::WOVEN_CHARACTERIZATION)
      .set_const({0, 90, 60000, 8000, 4000, 3000, 0.3, 60000, 8000, 4000, g23_2, 0.3});
  // Both stress limit sets get valid signs, which leaves `g23_2` as the value that decides the
  // outcome.
  for (auto k : {PT::WOVEN_STRESS_LIMITS_1, PT::WOVEN_STRESS_LIMITS_2})
    m->create_property_set(k).set_const({900, -700, 50, -150, 50, -150, 80, 60, 60, 0});
  return m;
}

TEST(StrengthCheck, Rules) {
  // Turns a list of term indices into the six flags; {0, 5} would select terms 1 and 23. Indices
  // must lie in 0 to 5, since they address `t` directly.
  auto strain_terms = [](std::initializer_list<int> on, bool forced = false) {
    bool t[6] = {};
    for (int i : on) t[i] = true;
    max_strain_criteria c(t[0], t[1], t[2], t[3], t[4], t[5], 1, 1, 1, 1, 1, 1, forced);
    // Valid signs for the nine directional limits, so a forced check can pass even when the
    // material has no strain limits of its own.
    if (forced) c.global_strain_limits({0.01, -0.01, 0.01, -0.01, 0.01, -0.01, 0.02, 0.02, 0.02, 0});
    return c;
  };
  auto stress_terms = [](std::initializer_list<int> on) {
    bool t[6] = {};
    for (int i : on) t[i] = true;
    return max_stress_criteria(t[0], t[1], t[2], t[3], t[4], t[5], 1, 1, 1, 1, 1, 1);
  };
  auto strain_on = [&](std::initializer_list<int> on, bool forced = false) {
    Switches s;
    s.strain = true;
    s.max_strain = strain_terms(on, forced);
    return s;
  };
  auto stress_on = [&](std::initializer_list<int> on) {
    Switches s;
    s.stress = true;
    s.max_stress = stress_terms(on);
    return s;
  };
  Switches in_plane;
  in_plane.in_plane = true;
  Switches core_on;
  core_on.core = true;
  // Copied from `core_on`, so the core switch stays on and the normal stress is added to it.
  Switches core_ins = core_on;
  core_ins.core_ins = true;
  Switches vm_stress;
  vm_stress.von_mises = true;
  vm_stress.vm = VonMisesCriteria(false, true, 1.0, 1.0);
  Switches puck;
  puck.puck = true;
  // Varies only Sxz and Zt; the other strengths stay those of the lamina. With (1, -1) Sxz is
  // acceptable, so the check gets as far as Zt.
  auto honeycomb = [](double sxz, double zt) {
    auto d = kest::fixtures::t300_5208_data();
    d.name = "Core";
    d.ply_type = OM::PlyTypes::HONEYCOMB_CORE;
    d.sxz = sxz, d.zt = zt;
    return kest::fixtures::make_material(d);
  };

  // One row: a label printed on failure, the material, the switches, and the full error text or
  // "none".
  struct Case {
    const char* what;
    boost::shared_ptr<OM> material;
    Switches switches;
    std::string expected;
  };
  // Rows either spoil a value that the enabled term reads, or spoil one it must leave alone. For
  // example, `xc = 0.01 * e1` gives a compressive strain limit of +0.01, so term 1 passes index 0
  // and fails at index 1 with "<". Where a whole set is missing, the error names the first limit
  // the term reads: index 0 for the in-plane flag, index 8 for term 23.
  const Case cases[] = {
      {"forced global strain limits pass without material strain limits",
       without(lamina(), PT::STRAIN_LIMITS), strain_on({0, 1, 2, 3, 4, 5}, true), "none"},
      {"wrong sign of eXc", lamina([](auto& d) { d.xc = 0.01 * d.e1; }), strain_on({0}),
       assertion(e_strain(1, "<"), "eXc of material Lamina" + S2)},
      {"zero eXt", lamina([](auto& d) { d.xt = 0.0; }), strain_on({0}),
       assertion(e_strain(0, ">"), "eXt of material Lamina" + S1)},
      {"no strain limits at all", without(lamina(), PT::STRAIN_LIMITS), strain_on({5}),
       assertion(e_strain(8, ">"), "eSyz of material Lamina" + S1)},
      {"term 3 tests eZt and eZc, not eSxy", lamina([](auto& d) { d.sxy = 0; }), strain_on({2}),
       "none"},
      {"term 12 tests eSxy", lamina([](auto& d) { d.sxy = 0; }), strain_on({3}),
       assertion(e_strain(6, ">"), "eSxy of material Lamina" + S1)},
      {"max stress term 1 alone: Yt may be missing", lamina([](auto& d) { d.yt = 0; }),
       stress_on({0}), "none"},
      {"max stress term 1 finds Xc", lamina([](auto& d) { d.xc = 5; }), stress_on({0}),
       assertion(e_stress(1, "<"), "Xc of material Lamina" + S4)},
      {"in-plane flag: Sxy after the other four", lamina([](auto& d) { d.sxy = -1; }), in_plane,
       assertion(e_stress(6, ">"), "Sxy of material Lamina" + S5)},
      {"in-plane flag without stress limits", without(lamina(), PT::STRESS_LIMITS), in_plane,
       assertion(e_stress(0, ">"), "Xt of material Lamina" + S3)},
      {"max stress term 23 finds Syz", lamina([](auto& d) { d.syz = 0; }), stress_on({5}),
       assertion(e_stress(8, ">"), "Syz of material Lamina" + S5)},
      {"max stress term 3 finds Zc", lamina([](auto& d) { d.zc = 0; }), stress_on({2}),
       assertion(e_stress(5, "<"), "Zc of material Lamina" + S4)},
      {"a regular material ignores the core switches", lamina([](auto& d) { d.sxz = 0; }),
       core_ins, "none"},
      {"core Sxz", honeycomb(0, 1), core_on,
       assertion("stress_limit_vec[7] > 0.", "Sxz of material Core" + S5)},
      {"core Zt with the normal stress", honeycomb(1, -1), core_ins,
       assertion("stress_limit_vec[4] > 0.",
                 "Zt of material Core is not defined or negative . Check material definition.")},
      {"core without core criteria", honeycomb(0, -1), in_plane, "none"},
      {"isotropic effective stress 0", kest::fixtures::isotropic_metal(), vm_stress,
       assertion("stress_limit_vec[9] > 0.",
                 "Effective stress limit of material Aluminium" + S5)},
      {"woven G23_2 of 0", woven(0.0), puck,
       assertion("wc.query(\"G23_2\") > 0.",
                 "UD2: G23 of woven characterization of material Carbon fabric is negative. "
                 "Check material definition.")},
      {"woven passes", woven(3000.0), puck, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.material, c.switches), c.expected) << c.what;
}

// Unlike a regular ply, a core or isotropic material without its limit sets raises no error; the
// check writes a log entry and returns.
TEST(StrengthCheck, MissingCoreAndIsotropicSetsAreLogged) {
  auto core = without(kest::fixtures::honeycomb_core(), PT::STRESS_LIMITS);
  Switches s;
  s.core = true;
  // Has to exist before the checks run in order to capture what they log; it serves both
  // materials.
  orvo::log::CaptureSink sink;
  EXPECT_EQ(check(core, s), "none");
  EXPECT_TRUE(sink.contains(orvo::log::error, "Core material Honeycomb has no stress limits."));

  // Both sets are dropped and both von Mises parts enabled, so the two messages expected below
  // show that missing strain limits do not end the check before the stress limits.
  auto metal = without(without(kest::fixtures::isotropic_metal(), PT::STRAIN_LIMITS),
                       PT::STRESS_LIMITS);
  Switches vm;
  vm.von_mises = true;
  vm.vm = VonMisesCriteria(true, true, 1.0, 1.0);
  EXPECT_EQ(check(metal, vm), "none");
  EXPECT_TRUE(sink.contains(orvo::log::error, "Isotropic material Aluminium has no strain limits."));
  EXPECT_TRUE(sink.contains(orvo::log::error, "Isotropic material Aluminium has no stress limits."));
}

TEST(StrengthCheck, PlyListSkipsPliesInactiveInPostProcessing) {
  Plies plies;
  // Both materials are called "Lamina", so the message alone cannot tell which ply failed.
  // Switching off the second ply and getting "none" settles it.
  for (auto m : {lamina(), without(lamina(), PT::STRESS_LIMITS)}) {
    plies.push_back(boost::make_shared<AnalysisPly>());
    plies.back()->material(m);
  }
  const PostprocConsistencyCheck c;
  Switches s;
  // Captures by reference, so the second call sees the ply's changed flag.
  auto run = [&] {
    return error_of([&] {
      c.check_strength_constants(plies, s.strain, s.max_strain, s.stress, s.max_stress, true,
                                 false, false, false, false, false, s.vm, false);
    });
  };
  EXPECT_EQ(run(), assertion(e_stress(0, ">"), "Xt of material Lamina" + S3));
  plies[1]->active_in_post_mode(false);
  EXPECT_EQ(run(), "none");
}

// ---------------------------------------------------------------- element checks

TEST(ConsistencyCheck, WarningTable) {
  const PostprocConsistencyCheck c;
  // Ends the test here if the table has another size, before the entry is looked up.
  ASSERT_EQ(c.warnings().size(), 1u);
  const auto& entry = c.warnings().at("num_analysis_plies");
  EXPECT_EQ(entry.first, 0u);
  // The stored text keeps its `%d`; the count is filled in only for `reported_messages()`, which
  // leaves out an entry whose count is 0.
  EXPECT_EQ(entry.second,
            "Postprocessing detected %d layered elements without analysis plies. These elements "
            "can only be postprocessed in KELVO Strenvo.");
  EXPECT_TRUE(c.warnings().reported_messages().empty());
}

TEST(ConsistencyCheck, ElementsWithoutPliesAreCountedAcrossThreads) {
  PostprocConsistencyCheck c;
  // Filled completely before the parallel loop, so the threads only read the vector and share
  // nothing but the checker.
  std::vector<LayeredShell4N> elements;
  for (std::uint32_t i = 0; i < 1000; ++i) elements.emplace_back(i + 1);
  // An empty ply list is counted, not raised as an error. With OpenMP enabled, an increment lost
  // between threads would leave the count below 1000.
  const Plies none;
#pragma omp parallel for
  for (int i = 0; i < 1000; ++i) c.check_plies(elements[i], none);
  EXPECT_EQ(c.warnings().at("num_analysis_plies").first, 1000u);
  EXPECT_EQ(c.warnings().reported_messages(),
            std::vector<std::string>{"Postprocessing detected 1000 layered elements without "
                                     "analysis plies. These elements can only be postprocessed "
                                     "in KELVO Strenvo."});
}

TEST(ConsistencyCheck, PliesAndOutOfPlaneConstants) {
  // These messages also name the analysis ply, which is why `plies_of` calls its ply "P1".
  const std::string tail = " is not defined. Check material definition. Analysis ply: P1";
  auto plies_of = [](const boost::shared_ptr<OM>& m) {
    Plies p{boost::make_shared<AnalysisPly>("P1")};
    p[0]->material(m);
    return p;
  };
  PostprocConsistencyCheck c;
  LayeredShell4N element(3);
  // One row for `check_plies`: the material of the single ply and the expected error.
  struct PlyCase {
    const char* what;
    boost::shared_ptr<OM> material;
    std::string expected;
  };
  // The index is the position in the engineering constants: 1 for E2, 3 for G12. A negative value
  // gets the same "not defined" text as zero, while a missing set has its own message without a
  // ply name.
  const PlyCase ply_cases[] = {
      {"fine", lamina(), "none"},
      {"G12 of 0", lamina([](auto& d) { d.g12 = 0; }),
       assertion("eng_const_vec[3] > 0.", "G12 of material Lamina" + tail)},
      {"E2 negative", lamina([](auto& d) { d.e2 = -1; }),
       assertion("eng_const_vec[1] > 0.", "E2 of material Lamina" + tail)},
      {"no engineering constants", without(lamina(), PT::ENGINEERING_CONSTANTS),
       assertion("material->is_property_set_active(OrthotropicMaterial::PropertyType::"
                 "ENGINEERING_CONSTANTS) && material->at(OrthotropicMaterial::PropertyType::"
                 "ENGINEERING_CONSTANTS).is_set_and_ready()",
                 "Material Lamina has no engineering constants.")},
  };
  for (const PlyCase& pc : ply_cases)
    EXPECT_EQ(error_of([&] { c.check_plies(element, plies_of(pc.material)); }), pc.expected)
        << pc.what;
  // Not active in post-processing: not read at all.
  Plies inactive = plies_of(without(lamina(), PT::ENGINEERING_CONSTANTS));
  // The material still lacks its engineering constants, so either check below would fail if it
  // read this ply.
  inactive[0]->active_in_post_mode(false);
  EXPECT_EQ(error_of([&] { c.check_plies(element, inactive); }), "none");
  EXPECT_EQ(error_of([&] { c.check_out_of_plane_eng_constants(inactive, true, true, true); }),
            "none");

  // The three flags are passed on to `check_out_of_plane_eng_constants`; `edit` spoils the lamina
  // first.
  struct OutCase {
    bool shear, normal, wrinkling;
    std::function<void(kest::fixtures::LaminaData&)> edit;
    std::string expected;
  };
  // The normal flag needs E3 alone, so zero shear moduli pass in the second row. The shear flag
  // needs G31 and then G23: with both zero the error names G31, and G23 appears only once G31 is
  // valid. Wrinkling also asks for G31.
  const OutCase out_cases[] = {
      {false, true, false, [](auto& d) { d.e3 = 0, d.g31 = 0, d.g23 = 0; },
       assertion("E3 > 0.", "E3 of material Lamina" + tail)},
      {false, true, false, [](auto& d) { d.g31 = 0, d.g23 = 0; }, "none"},
      {true, false, false, [](auto& d) { d.g31 = 0, d.g23 = 0; },
       assertion("G31 > 0.", "G31 of material Lamina" + tail)},
      {true, false, false, [](auto& d) { d.g23 = 0; },
       assertion("G23 > 0.", "G23 of material Lamina" + tail)},
      {false, false, true, [](auto& d) { d.g31 = 0, d.g23 = 0; },
       assertion("G31 > 0.", "G31 of material Lamina" + tail)},
  };
  for (const OutCase& oc : out_cases)
    EXPECT_EQ(error_of([&] {
                c.check_out_of_plane_eng_constants(plies_of(lamina(oc.edit)), oc.shear, oc.normal,
                                                   oc.wrinkling);
              }),
              oc.expected);

  // One ply against an empty property list, 1 against 0, trips the size comparison.
  EXPECT_EQ(error_of([&] {
              c.check_strain_and_stress_evaluations(plies_of(lamina()), {});
            }),
            assertion("analysis_plys.size() == elem_wise_ply_properties.size()",
                      "Number of ply materials and element wise ply properties are not equal for "
                      "layered shell element. Check model definition."));
}

TEST(ConsistencyCheck, NodalSolutionAndHomogeneousRecords) {
  const PostprocConsistencyCheck c;
  // `num_dofs()` times `num_nodes()` comes to 24 for this shell, so 24 values pass and 23 do not.
  // The element's id, 41, appears in the message.
  LayeredShell4N shell(41);
  EXPECT_EQ(error_of([&] { c.check_solution(shell, std::vector<double>(24)); }), "none");
  EXPECT_EQ(error_of([&] { c.check_solution(shell, std::vector<double>(23)); }),
            assertion("u.size() == sp_element->num_dofs() * sp_element->num_nodes()",
                      "Element 41 has undefined or fauty nodal solution."));
  Hexa8N hexa(5);
  EXPECT_EQ(error_of([&] { c.check_solution(hexa, std::vector<double>(24)); }), "none");

  const std::size_t n = hexa.num_int_points();
  // Builds a record with chosen layer counts. Strains get `n` points per layer, while von Mises
  // layers get `n - 1`, so any such layer has the wrong length.
  auto record = [&](std::size_t strain_layers, std::size_t stress_layers, std::size_t stress_points,
                    std::size_t vm_layers) {
    LayeredPostProcEntity r;
    r.strains.assign(strain_layers, std::vector<orvo::linalg::Vector6>(n));
    r.stresses.assign(stress_layers, std::vector<orvo::linalg::Vector6>(stress_points));
    r.elastic_von_mises_strains.assign(vm_layers, std::vector<double>(n - 1));
    return r;
  };
  const std::string p = "Post-processing consistency check: ";
  // One row: the record, whether von Mises strains are required, and the expected error.
  struct Case {
    LayeredPostProcEntity r;
    bool vm;
    std::string expected;
  };
  // A homogeneous element must have exactly one layer, with one stress entry per integration
  // point. The first row holds no von Mises layer and passes because they are not requested; once
  // they are, zero layers fails on the layer count and one layer on its `n - 1` points.
  const Case cases[] = {
      {record(1, 1, n, 0), false, "none"},
      {record(2, 1, n, 0), false, assertion("pp_data_.strains.size() == 1", p + "Strains mismatch.")},
      {record(1, 2, n, 0), false,
       assertion("pp_data_.stresses.size() == 1", p + "Stresses mismatch.")},
      {record(1, 1, n - 1, 0), false,
       assertion("pp_data_.stresses[0].size() == num_ips",
                 p + "Stresses on integration ponit level  mismatch.")},
      {record(1, 1, n, 0), true,
       assertion("pp_data_.elastic_von_mises_strains.size() == 1",
                 p + "Elastic von Mises strains mismatch.")},
      {record(1, 1, n, 1), true,
       assertion("pp_data_.elastic_von_mises_strains[0].size() == num_ips",
                 p + "Elastic von Mises strains on integration ponit level  mismatch.")},
  };
  for (const Case& cs : cases)
    EXPECT_EQ(error_of([&] {
                c.check_strain_and_stress_data_of_homogeneous_elements(hexa, cs.r, cs.vm);
              }),
              cs.expected);
}

}  // namespace
