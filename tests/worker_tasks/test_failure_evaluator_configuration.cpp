// Configuration of the failure evaluator from the JSON failure criteria
// definition of a request.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator_instances.hpp"

namespace kest::vexa {
namespace {

using tamrel::csm::ModelGraph;
using Evaluator = FailureEvaluator<ModelGraph>;
using kest::test_support::thrown_text;

// Gives an evaluator on an empty graph. That is enough here because these tests read the
// configured state and evaluate nothing.
Evaluator make_evaluator() { return Evaluator(boost::make_shared<ModelGraph>()); }

// Turns the active flags into a set of indices, so a mismatch prints as readable numbers, for
// example {1, 18}.
std::set<unsigned> slots(const Evaluator& ev) {
  std::set<unsigned> out;
  for (unsigned i = 0; i < ev.active_criteria_.size(); ++i)
    if (ev.active_criteria_[i]) out.insert(i);
  return out;
}

/// The six requirement flags, in member order.
struct Flags {
  // The table rows and flags() fill these by position. Since they are all bool, a changed order
  // would still compile and compare the wrong members.
  bool in_plane, shear, normal, core_ins, stress, strain;
  bool operator==(const Flags&) const = default;
};
// GoogleTest uses this operator to print both sides when a comparison of Flags fails.
std::ostream& operator<<(std::ostream& out, const Flags& f) {
  return out << "in_plane " << f.in_plane << " shear " << f.shear << " normal " << f.normal
             << " core_ins " << f.core_ins << " stress " << f.stress << " strain " << f.strain;
}
// Reads the stored members directly. They can differ from eval_stress() and eval_strain(), which
// the table checks separately: in its rows, a set normal flag makes both functions return true
// even when the stress and strain flags are false.
Flags flags(const Evaluator& ev) {
  return {ev.check_in_plane_stress_limits_, ev.check_out_of_plane_shear_limits_,
          ev.eval_out_of_plane_normal_stress_, ev.core_include_ins_, ev.eval_stress_,
          ev.eval_strain_};
}

// Wraps the members of one criterion into a full definition. The keys are pasted in as they are,
// so they must already be valid JSON members: "hoffman" with "dim": 3 gives {"criteria":
// {"hoffman": {"dim": 3}}}.
std::string one(const std::string& criterion, const std::string& keys) {
  return R"({"criteria": {")" + criterion + R"(": {)" + keys + "}}}";
}

TEST(CriterionKeys, ReadOnlyTextsOfTheirTypeAndOtherwiseTheDefault) {
  const auto tree = read_failure_criteria_definition(R"({"criteria": {"c": {
      "a": "1e3", "b": "abc", "c": "inf", "d": "", "e": -2, "f": 3.0, "g": "TRUE", "h": 0,
      "i": " 4", "j": {"k": 1}}}})");
  const CriterionKeys keys(tree, "c");
  // A quoted number counts as a number, exponent included, so "1e3" reads as 1000.
  EXPECT_EQ(keys.number("a", 7.0), 1000.0);
  // Words, "inf", an empty text, a leading blank, a nested object and an absent key do not throw.
  // Each gives the default of the caller.
  for (const char* key : {"b", "c", "d", "i", "j", "absent"}) EXPECT_EQ(keys.number(key, 7.0), 7.0) << key;
  EXPECT_EQ(keys.number("f", 7.0), 3.0);
  EXPECT_EQ(keys.integer("e", 7), -2);
  // An integer needs an integer text: 3.0 is refused although its value is whole, and so is "1e3".
  for (const char* key : {"a", "f", "i", "absent"}) EXPECT_EQ(keys.integer(key, 7), 7) << key;
  // "TRUE" is not accepted as a flag. Asking with both defaults shows that the result is the
  // default and not a parsed value.
  EXPECT_TRUE(keys.flag("g", true));
  EXPECT_FALSE(keys.flag("g", false));
  EXPECT_FALSE(keys.flag("h", true));
}

TEST(FailureEvaluatorConfiguration, SetsSlotsAndRequirementFlags) {
  struct Row {
    const char* name;
    std::string definition;
    std::set<unsigned> slots;
    Flags flags;
    bool eval_stress, eval_strain;
  };
  const Flags none{};
  // Where a criterion has two formulations, they use neighbouring slots, as with Hoffman at 7 for
  // 2D and 8 for 3D. Only a dim that reads as the integer 3 selects 3D: "3" does, while 1, 4 and
  // 3.0 stay in 2D. For active, true, 1 and "true" count, but "yes" and 2 leave the criterion off.
  // Switching off modes can also lower the requirements: Hashin 3D without "hm" and "hd" no longer
  // asks for the out-of-plane normal stress.
  const Row rows[] = {
      {"empty", "{}", {}, none, false, false},
      {"no criteria", R"({"other": {"max_stress": {"active": true}}})", {}, none, false, false},
      {"criteria no object", R"({"criteria": 3})", {}, none, false, false},
      {"criterion no object", R"({"criteria": {"max_stress": 5}})", {}, none, false, false},
      {"Tsai-Wu 3D", one("tsai_wu", R"("active": true, "dim": 3)"), {4},
       {true, true, true, false, false, false}, true, true},
      {"max strain", one("max_strain", R"("active": true)"), {1},
       {false, false, false, false, false, true}, false, true},
      {"max stress s23", one("max_stress", R"("active": true, "s23": true)"), {2},
       {true, true, false, false, true, false}, true, false},
      {"max stress s3", one("max_stress", R"("active": true, "s3": true)"), {2},
       {true, false, true, false, true, false}, true, true},
      {"Hashin 3D fibre only", one("hashin", R"("active": true, "dim": 3, "hm": false, "hd": false)"),
       {10}, {true, true, false, false, true, false}, true, false},
      {"Hashin 3D", one("hashin", R"("active": true, "dim": 3)"), {10},
       {true, true, true, false, false, false}, true, true},
      {"Hashin 2D", one("hashin", R"("active": true)"), {9},
       {true, false, false, false, true, false}, true, false},
      {"Puck 3D without pd", one("puck", R"("active": true, "dim": 3, "pd": false)"), {12},
       {true, true, false, false, true, false}, true, false},
      {"Puck 3D", one("puck", R"("active": true, "dim": 3)"), {12},
       {true, true, true, false, false, false}, true, true},
      {"Puck 2D", one("puck", R"("active": true)"), {11}, {true, false, false, false, true, true},
       true, true},
      {"LaRC 3D", one("larc", R"("active": true, "dim": 3)"), {14},
       {true, false, false, false, true, true}, true, true},
      {"Cuntze 2D", one("cuntze", R"("active": true)"), {15},
       {true, false, false, false, true, true}, true, true},
      {"wrinkling", one("face_sheet_wrinkling", R"("active": true)"), {17},
       {true, false, false, false, true, false}, true, false},
      {"core with ins", one("core_failure", R"("active": true, "include_ins": true)"), {18},
       {false, false, true, true, false, false}, true, true},
      {"core", one("core_failure", R"("active": true)"), {18},
       {false, false, false, false, true, false}, true, false},
      {"shear crimping", one("shear_crimping", R"("active": true)"), {20},
       {true, false, false, false, true, false}, true, false},
      {"von Mises active 1", one("von_mises", R"("active": 1)"), {19},
       {false, false, false, false, true, true}, true, true},
      {"active \"true\"", one("tsai_hill", R"("active": "true")"), {5},
       {true, false, false, false, true, false}, true, false},
      {"active yes", one("tsai_hill", R"("active": "yes")"), {}, none, false, false},
      {"active 2", one("tsai_hill", R"("active": 2)"), {}, none, false, false},
      {"dim 1", one("hoffman", R"("active": true, "dim": 1)"), {7},
       {true, false, false, false, true, false}, true, false},
      {"dim 4", one("hoffman", R"("active": true, "dim": 4)"), {7},
       {true, false, false, false, true, false}, true, false},
      {"dim 3.0", one("hoffman", R"("active": true, "dim": 3.0)"), {7},
       {true, false, false, false, true, false}, true, false},
      {"dim \"3\"", one("hoffman", R"("active": true, "dim": "3")"), {8},
       {true, true, true, false, false, false}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs its own evaluator, because configure() adds to the slots and flags that are
    // already set.
    Evaluator ev = make_evaluator();
    orvo::log::CaptureSink sink;
    ev.configure(row.definition);
    EXPECT_EQ(slots(ev), row.slots);
    EXPECT_EQ(flags(ev), row.flags);
    EXPECT_EQ(ev.eval_stress(), row.eval_stress);
    EXPECT_EQ(ev.eval_strain(), row.eval_strain);
    // The count is the last line logged, after the lines of the individual criteria, and must
    // equal the number of set slots.
    EXPECT_EQ(sink.messages().back(),
              "- Configured " + std::to_string(row.slots.size()) + " active failure criteria.");
  }
}

TEST(FailureEvaluatorConfiguration, LogsTheCriteriaInTheirFixedOrder) {
  // The criteria are listed in the reverse of the expected log order, so the test would fail if
  // the log followed the input.
  const std::string definition = R"({"criteria": {
      "von_mises": {"active": true}, "shear_crimping": {"active": true},
      "core_failure": {"active": true}, "face_sheet_wrinkling": {"active": true},
      "cuntze": {"active": true, "dim": 3}, "larc": {"active": true}, "puck": {"active": true},
      "hashin": {"active": true, "dim": 3}, "hoffman": {"active": true},
      "tsai_hill": {"active": true, "dim": 3}, "tsai_wu": {"active": true},
      "max_stress": {"active": true}, "max_strain": {"active": true}}})";
  Evaluator ev = make_evaluator();
  orvo::log::CaptureSink sink;
  ev.configure(definition);
  std::vector<std::string> messages = sink.messages();
  // Guards the two index accesses and the erase of two elements below.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "FailureEvaluator: Configuration");
  // rfind with position 0 tests for a prefix. The rest of the printed tree is left unchecked.
  EXPECT_EQ(messages[1].rfind("- Property tree input: {\n", 0), 0u) << messages[1];
  messages.erase(messages.begin(), messages.begin() + 2);
  // Thirteen criteria are active but only eight write a name line. LaRC, wrinkling, core failure,
  // shear crimping and von Mises show up only in the final count.
  const std::vector<std::string> expected = {
      "- Max Strain", "- Max Stress", "- Tsai-Wu 2D", "- Tsai-Hill 3D", "- Hoffman 2D",
      "- Hashin 3D", "- Puck 2D", "- Cuntze 3D",
      "Cuntze FC: Set fracture plane angle theta and update b23.", " - B32 = 1.38052",
      " - Theta = 53", "- Configured 13 active failure criteria."};
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(slots(ev), (std::set<unsigned>{1, 2, 3, 6, 7, 10, 11, 13, 16, 17, 18, 19, 20}));
}

TEST(FailureEvaluatorConfiguration, BuildsTheMaximumStrainAndStressRecords) {
  Evaluator ev = make_evaluator();
  ev.configure(R"({"criteria": {
      "max_strain": {"active": true, "e12": false, "e23": true, "wf_e2": 0.5},
      "max_stress": {"active": true, "s1": "0", "s13": "1", "wf_s13": 2}}})");
  // The bit string is read from the right, with the terms in the order 1, 2, 3, 12, 13, 23. Terms
  // 1, 2 and 12 are on by default. Turning e12 off clears bit 3 and turning e23 on sets bit 5,
  // which gives 100011.
  EXPECT_EQ(ev.max_strain_.active_terms(), std::bitset<6>("100011"));
  EXPECT_EQ(ev.max_strain_.weight_factors(), (std::vector<double>{1, 0.5, 1, 1, 1, 1}));
  EXPECT_FALSE(ev.max_strain_.force_global_strain_limits());
  // "0" and "1" work as flags too: s1 clears bit 0 and s13 sets bit 4, which gives 011010 with the
  // defaults s2 and s12. The weights use the same order, so wf_s13 is at index 4.
  EXPECT_EQ(ev.max_stress_.active_terms(), std::bitset<6>("011010"));
  EXPECT_EQ(ev.max_stress_.weight_factors(), (std::vector<double>{1, 1, 1, 1, 2, 1}));
  EXPECT_TRUE(ev.check_out_of_plane_shear_limits_);
}

TEST(FailureEvaluatorConfiguration, GlobalStrainLimitsTakeTheNineKeysAndAZero) {
  struct Row {
    std::string keys;
    std::vector<double> limits;
  };
  // The keys start with a comma because they are appended after the force flag. Without them all
  // ten limits are zero. With them, nine keys fill the first nine places in the order listed, and
  // "eSeqv" is ignored, so the tenth stays 0 and not 9.
  const Row rows[] = {
      {"", std::vector<double>(10, 0.0)},
      {R"(, "eXt": 0.01, "eXc": -0.008, "eYt": 0.005, "eYc": -0.02, "eZt": 0.004, "eZc": -0.03,
          "eSxy": 0.015, "eSxz": 0.016, "eSyz": 0.017, "eSeqv": 9)",
       {0.01, -0.008, 0.005, -0.02, 0.004, -0.03, 0.015, 0.016, 0.017, 0.0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    Evaluator ev = make_evaluator();
    orvo::log::CaptureSink sink;
    ev.configure(one("max_strain", R"("active": true, "force_global_strain_limits": true)" + row.keys));
    EXPECT_TRUE(sink.contains(orvo::log::debug, "  - Global strain limits"));
    // Stops the row here if the forced limits are off, before they are queried.
    ASSERT_TRUE(ev.max_strain_.force_global_strain_limits());
    std::vector<double> limits;
    ev.max_strain_.global_strain_limits().query(tamrel::csm::environment_point{}, limits);
    EXPECT_EQ(limits, row.limits);
  }
}

TEST(FailureEvaluatorConfiguration, BuildsThePuckRecordFromItsDefaults) {
  Evaluator ev = make_evaluator();
  // Forcing the global constants without giving them stores zeros, not the values a constructed
  // record starts with, such as 0.325 and 0.8 checked below.
  ev.configure(one("puck", R"("active": true, "force_global_constants": true, "pmb": false,
                              "wf_pd": 3, "cfps ": false, "M": 0.4)"));
  const auto& p = ev.puck_2d_;
  EXPECT_TRUE(p.force_global_constants());
  EXPECT_FALSE(p.cfps());
  // Two of the five bits are clear although "pmb" is the only mode key given. The 3D record at the
  // end has all five set without mode keys, so the defaults depend on the formulation.
  EXPECT_EQ(p.failure_modes(), std::bitset<5>("01011"));
  EXPECT_EQ(p.wf_pd(), 3.0);
  EXPECT_EQ(p.wf_pmB(), 1.0);
  const double constants[] = {p.p_21_pos(), p.p_21_neg(), p.p_22_pos(), p.p_22_neg(), p.s(),
                              p.interface_weakening_factor()};
  for (const double c : constants) EXPECT_EQ(c, 0.0);
  EXPECT_EQ(p.M(), 0.4);
  // The other formulation keeps its constructed record.
  EXPECT_EQ(ev.puck_3d_.p_21_pos(), 0.325);
  // Only the record of the selected formulation is written. The 3D one still has its initial
  // constants and no failure modes.
  EXPECT_EQ(ev.puck_3d_.interface_weakening_factor(), 0.8);
  EXPECT_TRUE(ev.puck_3d_.cfps());
  EXPECT_EQ(ev.puck_3d_.failure_modes(), std::bitset<5>());

  // "cfps" without its trailing blank is no key of the definition.
  Evaluator other = make_evaluator();
  other.configure(one("puck", R"("active": true, "dim": 3, "cfps": false)"));
  EXPECT_TRUE(other.puck_3d_.cfps());
  EXPECT_FALSE(other.puck_3d_.force_global_constants());
  EXPECT_EQ(other.puck_3d_.failure_modes(), std::bitset<5>("11111"));
}

TEST(FailureEvaluatorConfiguration, LarcWeightKeysEndInABlank) {
  // The two evaluators differ in the blank at the end of the weight key. Without it the key is not
  // found and the weight stays at its default of 1. Turning "lmc" off clears bit 3 and leaves the
  // other three modes on.
  Evaluator with_blank = make_evaluator(), without = make_evaluator();
  with_blank.configure(one("larc", R"("active": true, "lmc": false, "wf_lft ": 2.5)"));
  without.configure(one("larc", R"("active": true, "wf_lft": 2.5)"));
  EXPECT_EQ(with_blank.larc_2d_.wf_lft(), 2.5);
  EXPECT_EQ(with_blank.larc_2d_.failure_modes(), std::bitset<4>("0111"));
  EXPECT_EQ(without.larc_2d_.wf_lft(), 1.0);
}

// Gives each record a few keys and also checks some that were not given, such as the homogeneous
// core coefficient of 0.5 and kf of 1, to show that defaults fill the gaps.
TEST(FailureEvaluatorConfiguration, BuildsTheRemainingRecords) {
  Evaluator ev = make_evaluator();
  ev.configure(R"({"criteria": {
      "tsai_wu": {"active": true, "wf": 1.5},
      "hashin": {"active": true, "hm": false, "wf_hd": 4},
      "face_sheet_wrinkling": {"active": true, "honeycomb_core_coeff": 0.4},
      "core_failure": {"active": true, "include_ins": 1, "wf": 0.7},
      "shear_crimping": {"active": true, "kc": 0.9, "wf": 1.1},
      "von_mises": {"active": true, "vme": false, "wf_vms": 2, "wf_vme": 3}}})");
  EXPECT_EQ(ev.tsai_wu_2d_.wf__, 1.5);
  // The weight went to the 2D record, so the 3D one must still have its initial 1.
  EXPECT_EQ(ev.tsai_wu_3d_.wf__, 1.0);
  EXPECT_EQ(ev.hashin_2d_.failure_modes_, std::bitset<3>("001"));
  EXPECT_EQ(ev.hashin_2d_.wf_hd__, 4.0);
  EXPECT_EQ(ev.wrinkling_.homogeneous_core_coeff(), 0.5);
  EXPECT_EQ(ev.wrinkling_.honeycomb_core_coeff(), 0.4);
  EXPECT_TRUE(ev.core_failure_.include_ins());
  EXPECT_EQ(ev.core_failure_.weighting_factor(), 0.7);
  EXPECT_EQ(ev.shear_crimping_.kc(), 0.9);
  EXPECT_EQ(ev.shear_crimping_.kf(), 1.0);
  EXPECT_EQ(ev.shear_crimping_.wf(), 1.1);
  // Turning "vme" off clears bit 0 only. Its weight is stored all the same, as the last check
  // shows.
  EXPECT_EQ(ev.von_mises_.failure_modes(), std::bitset<2>("10"));
  EXPECT_EQ(ev.von_mises_.wf_vms(), 2.0);
  EXPECT_EQ(ev.von_mises_.wf_vme(), 3.0);
}

TEST(FailureEvaluatorConfiguration, CuntzeAngleReplacesB23AboveFortyFive) {
  struct Row {
    std::string keys;
    double b23;
    std::vector<std::string> angle_lines;
  };
  const std::string header = "Cuntze FC: Set fracture plane angle theta and update b23.";
  // An angle above 45 degrees replaces b23 by 1 / (cos(2 * angle) + 1). For 60 degrees cos(120) is
  // -0.5, so the result is 1 / 0.5 = 2. The default angle of 53 also takes this path and gives
  // about 1.38052. At exactly 45 the given "b32" of 1.2 is kept and no angle lines are logged.
  const Row rows[] = {
      {"", 1.0 / (std::cos(2.0 * 53.0 * 0.017453292519943295) + 1.0),
       {header, " - B32 = 1.38052", " - Theta = 53"}},
      {R"(, "fracture_plane_angle": 60)", 2.0, {header, " - B32 = 2", " - Theta = 60"}},
      {R"(, "fracture_plane_angle": 45, "b32": 1.2)", 1.2, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    Evaluator ev = make_evaluator();
    orvo::log::CaptureSink sink;
    ev.configure(one("cuntze", R"("active": true)" + row.keys));
    // Needs a tolerance because b23 comes from a cosine in floating point. The plain defaults
    // below can be compared exactly.
    EXPECT_NEAR(ev.cuntze_2d_.b23(), row.b23, 1e-12);
    EXPECT_EQ(ev.cuntze_2d_.b21(), 0.1);
    EXPECT_EQ(ev.cuntze_2d_.m(), 3.1);
    std::vector<std::string> angle_lines;
    // Keeps the header and the lines starting with a blank, a dash and a blank. The general lines
    // start with the dash itself and so drop out.
    for (const auto& m : sink.messages())
      if (m.rfind("Cuntze FC", 0) == 0 || m.rfind(" - ", 0) == 0) angle_lines.push_back(m);
    EXPECT_EQ(angle_lines, row.angle_lines);
  }
}

// Every refusal leaves the evaluator as it was constructed.
TEST(FailureEvaluatorConfiguration, RefusalsChangeNothing) {
  struct Row {
    const char* name;
    std::string definition;
    std::string text;
  };
  // At 90 degrees cos(180) is -1, so the divisor of b23 becomes zero. Max stress is active in the
  // same definition and comes earlier in the fixed order, so its slot would be set if the angle
  // were checked only when Cuntze's turn came. The second text lacks closing braces, and its empty
  // expected text means that any message will do.
  const Row rows[] = {
      {"Cuntze at 90 degrees",
       R"({"criteria": {"max_stress": {"active": true},
           "cuntze": {"active": true, "fracture_plane_angle": 90}}})",
       "Cuntze: fracture_plane_angle 90 gives no finite b23"},
      {"not JSON", R"({"criteria": {"max_stress": {"active": true})", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Evaluator ev = make_evaluator();
    orvo::log::CaptureSink sink;
    const std::string text =
        thrown_text<std::runtime_error>([&] { ev.configure(row.definition); }, "nothing thrown");
    if (!row.text.empty())
      EXPECT_EQ(text, row.text);
    else
      EXPECT_NE(text, "nothing thrown");
    EXPECT_TRUE(slots(ev).empty());
    EXPECT_EQ(flags(ev), Flags{});
    // Not even the opening configuration line may appear, so both refusals must come before the
    // first log output.
    EXPECT_TRUE(sink.messages().empty());
  }
  // An inactive Cuntze criterion is not checked.
  Evaluator ev = make_evaluator();
  EXPECT_NO_THROW(ev.configure(one("cuntze", R"("active": false, "fracture_plane_angle": 90)")));
}

TEST(FailureEvaluatorConfiguration, ConfiguringTwiceOnlyAdds) {
  Evaluator ev = make_evaluator();
  ev.configure(one("core_failure", R"("active": true, "include_ins": true)"));
  // The second call leaves "include_ins" out, which separates what accumulates from what is
  // replaced.
  ev.configure(R"({"criteria": {"core_failure": {"active": true},
                                "max_strain": {"active": true}}})");
  EXPECT_EQ(slots(ev), (std::set<unsigned>{1, 18}));
  // The normal and core flags remain from the first call. The second adds stress through the plain
  // core criterion and strain through max strain.
  EXPECT_EQ(flags(ev), (Flags{false, false, true, true, true, true}));
  // Records are replaced, unlike slots and flags: the core record now has the default false while
  // the flag core_include_ins_ stays set.
  EXPECT_FALSE(ev.core_failure_.include_ins());
  EXPECT_EQ(ev.measure_, 0);
}

}  // namespace
}  // namespace kest::vexa
