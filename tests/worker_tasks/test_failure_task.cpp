/*
 * Runs the composite failure task end to end and checks what it returns. A test seeds a small
 * plate, writes stress and strain archives into a temporary directory, sends a request naming them
 * and reads four parallel element datasets back from the result archive. Expected numbers come
 * from a single ply stress state and its inverse reserve factor, scaled by whatever load factor a
 * test applies. Refusals are checked through the result's status and message, and in places
 * through captured log lines or the stage that failed.
 */
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tests/support/thrown_text.hpp"
#include "tests/worker_tasks/task_test_support.hpp"
#include "vexa/common/testing/local_runner.hpp"
#include "vexa/cpp/kest/vexa/failure_task.hpp"
#include "vexa/cpp/kest/vexa/task_factory.hpp"

namespace kest::worker_tasks_test {
namespace {

using kest::test_support::thrown_text;
using orvo::log::CaptureSink;
using tamrel::csm::PostprocTypes;
using ::vexa::common::testing::LocalResult;
using ::vexa::common::testing::LocalRunner;

// The 60 degree T300/5208 ply of the textbook example under S = 10, in ply
// axes: max stress gives the shear term 41.651 / 68.
const Vec6 textbook = v6(17.141, -27.141, 0.0, -41.651);
// About 0.6125. Max stress is linear in the load, so twice the stresses give 1.225 and half give
// 0.306; as a safety factor the value is the reciprocal, about 1.633.
const double textbook_irf = 41.651 / 68.0;
// The mode expected for a label the model does not have; it comes with layer 0.
constexpr std::uint32_t missing_mode = 9999;

// The defaults form a parameter set the task accepts, so a test overrides just the argument it is
// about. `criteria` is pasted in as text and must itself be a valid JSON object.
Json::Value params(const std::string& measure = "inverse_reserve_factor",
                   const std::string& mode = "rst_file",
                   const std::string& criteria = R"({"max_stress": {"active": true}})") {
  Json::Value p(Json::objectValue);
  Json::Value definition;
  // The default criteria become {"criteria": {"max_stress": {"active": true}}} before parsing.
  std::istringstream(R"({"criteria": )" + criteria + "}") >> definition;
  p["failure_criteria_definition"] = definition;
  p["stress_strain_eval_mode"] = mode;
  p["measure"] = measure;
  return p;
}

// Parallel arrays: entry i of values, modes and layers belongs to the element labelled scope[i].
struct Outputs {
  std::vector<std::uint32_t> scope, modes, layers;
  std::vector<double> values;
};

// Callers assert `result.ok` first, since the datasets are read from the archive of a completed
// run.
Outputs outputs(const LocalResult& result) {
  Outputs o;
  const auto ia = result.archive();
  kest::vexa::read_unsigned_dataset(ia, "element_scope", o.scope);
  kest::vexa::read_double_dataset(ia, "element_max_failure", o.values);
  kest::vexa::read_unsigned_dataset(ia, "element_max_failure_mode", o.modes);
  kest::vexa::read_unsigned_dataset(ia, "element_max_failure_layer", o.layers);
  return o;
}

/// Strain and stress archives of `labels` (a subset of the plate's, in
/// that order) whose every point holds `stress` (and zero strain).
std::map<std::string, std::string> inputs(const SeededPlate& plate, const TempDir& dir,
                                          const std::string& tag,
                                          const std::vector<std::size_t>& elements,
                                          const std::vector<Vec6>& stresses,
                                          std::uint32_t unit_system = 6) {
  // `elements` holds indices into plate.labels, not labels, and stresses[k] goes with elements[k],
  // so `stresses` needs at least as many entries. The order given becomes the archive order: {1,
  // 0} writes the plate's second element first.
  std::vector<std::uint32_t> labels;
  std::vector<ElementRecords> stress, strain;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    labels.push_back(plate.labels[elements[k]]);
    stress.push_back(plate.uniform(elements[k], stresses[k]));
    // Zero strain is enough for the default max stress criterion, which is evaluated from the
    // stresses alone.
    strain.push_back(plate.uniform(elements[k], v6(0)));
  }
  // The keys are the input names the task looks up. The tag is part of both file names, so calls
  // with different tags can share one directory.
  return {{"rst_stress",
           write_input(dir / (tag + "_stress.h5"), "stress", labels, stress, unit_system)},
          {"rst_strain",
           write_input(dir / (tag + "_strain.h5"), "strain", labels, strain, unit_system)}};
}

TEST(FailureTask, WithoutScopesWritesFourEmptyDatasets) {
  SeededPlate plate(1, 1, {60.0});
  // A request with no scopes is a success with nothing in it, not an error: the datasets are still
  // read back and must be empty.
  const auto result = run_request(make_request("f0", "kest_composite_failure", params(), {}));
  ASSERT_TRUE(result.ok) << result.message;
  const Outputs o = outputs(result);
  EXPECT_TRUE(o.scope.empty() && o.values.empty() && o.modes.empty() && o.layers.empty());
}

TEST(FailureTask, ScopesAppendInOrderAndUnknownLabelsKeepTheMissingValues) {
  SeededPlate plate(3, 1, {60.0});
  TempDir dir;
  // Must not be one of the plate's labels, or the element would be found and evaluated.
  const std::uint32_t unknown = 777;
  // Scope 1: elements 0 and 2 plus a label the model lacks; scope 2:
  // element 1 at twice the load.
  auto first = inputs(plate, dir, "a", {0, 2}, {textbook, textbook});
  {
    // The archive carries the unknown label too, at the scope's position.
    std::vector<ElementRecords> stress = {plate.uniform(0, textbook), ElementRecords{},
                                          plate.uniform(2, textbook)};
    // The empty record keeps the unknown label's place, so the strain archive lines up with the
    // stress archive and with the labels below.
    std::vector<ElementRecords> strain = {plate.uniform(0, v6(0)), ElementRecords{},
                                          plate.uniform(2, v6(0))};
    const std::vector<std::uint32_t> labels = {plate.labels[0], unknown, plate.labels[2]};
    // Takes the place of the two-label archives that inputs() wrote under the same names for tag
    // "a".
    first["rst_stress"] = write_input(dir / "a_stress.h5", "stress", labels, stress, 6);
    first["rst_strain"] = write_input(dir / "a_strain.h5", "strain", labels, strain, 6);
  }
  const auto second = inputs(plate, dir, "b", {1}, {textbook * 2.0});
  const std::vector<RequestScope> scopes = {
      {{plate.labels[0], unknown, plate.labels[2]}, "", first}, {{plate.labels[1]}, "", second}};

  // Created before the run so that it is listening when the task logs.
  CaptureSink sink;
  const auto result =
      run_request(make_request("f1", "kest_composite_failure", params("safety_factor"), scopes));
  ASSERT_TRUE(result.ok) << result.message;
  const Outputs o = outputs(result);
  // Output follows the request: the labels of scope 1 in their order, unknown one included, then
  // those of scope 2.
  EXPECT_EQ(o.scope, (std::vector<std::uint32_t>{plate.labels[0], unknown, plate.labels[2],
                                                 plate.labels[1]}));
  ASSERT_EQ(o.values.size(), 4u);
  // The measure is the safety factor, the reciprocal of the inverse reserve factor: 68 / 41.651,
  // about 1.633.
  EXPECT_NEAR(o.values[0], 1.0 / textbook_irf, 1e-4);
  // A fixed value stands for the unknown label rather than a computed one, hence the exact
  // comparison.
  EXPECT_EQ(o.values[1], 1000.0);
  EXPECT_NEAR(o.values[2], 1.0 / textbook_irf, 1e-4);
  // Twice the load halves the safety factor to about 0.816, which is below 1 and so means failure.
  EXPECT_NEAR(o.values[3], 0.5 / textbook_irf, 1e-4);
  EXPECT_EQ(o.modes, (std::vector<std::uint32_t>{PostprocTypes::MAX_STRESS_S12, missing_mode,
                                                 PostprocTypes::MAX_STRESS_S12,
                                                 PostprocTypes::MAX_STRESS_S12}));
  // Layers count from 1, which leaves 0 free to mean that no layer was evaluated.
  EXPECT_EQ(o.layers, (std::vector<std::uint32_t>{1, 0, 1, 1}));
  EXPECT_TRUE(sink.contains(orvo::log::debug, "Temperature input data not available"));
  EXPECT_TRUE(sink.contains(orvo::log::info, "f1 === Completed task evaluation"));
}

TEST(FailureTask, ResultsFollowTheLabelsOfAPermutedArchive) {
  SeededPlate plate(2, 1, {60.0});
  TempDir dir;
  // The archive lists the elements the other way round, each with its own
  // load: element 0 at S = 10, element 1 at S = 5.
  const auto in = inputs(plate, dir, "p", {1, 0}, {textbook * 0.5, textbook});
  // The pairing by label must hold in each of the evaluation modes, and all three must give the
  // same numbers.
  for (const char* mode : {"rst_file", "zorta_live", "kest_live"}) {
    SCOPED_TRACE(mode);
    const auto result = run_request(make_request("f2", "kest_composite_failure",
                                                 params("inverse_reserve_factor", mode),
                                                 {{{plate.labels[0], plate.labels[1]}, "", in}}));
    ASSERT_TRUE(result.ok) << result.message;
    const Outputs o = outputs(result);
    ASSERT_EQ(o.values.size(), 2u);
    // Pairing by position instead of by label would swap the two results, giving 0.306 here and
    // 0.6125 below.
    EXPECT_NEAR(o.values[0], textbook_irf, 1e-5);
    EXPECT_NEAR(o.values[1], 0.5 * textbook_irf, 1e-5);
  }
}

TEST(FailureTask, StressesInPascalOnAMegapascalModel) {
  SeededPlate plate(1, 1, {60.0}, "MPA");
  TempDir dir;
  // Number 0 is the SI system: the archive's stresses are in Pa.
  const auto in = inputs(plate, dir, "si", {0}, {textbook * 1e6}, 0);
  const auto result = run_request(
      make_request("f3", "kest_composite_failure", params(), {{{plate.labels[0]}, "", in}}));
  ASSERT_TRUE(result.ok) << result.message;
  // The inverse reserve factor is a ratio of stress to strength, so it matches the textbook only
  // if Pa became MPa first; unconverted stresses would make it a million times too large.
  EXPECT_NEAR(outputs(result).values.at(0), textbook_irf, 1e-5);
}

TEST(FailureTask, ConstructorChecksTheParametersInOrder) {
  const std::string missing = "Failed to evaluate composite failure values, missing property: ";
  struct Row {
    const char* what;
    std::function<void(Json::Value&)> change;
    std::string message;
  };
  const Row rows[] = {
      {"no definition", [](Json::Value& p) { p.removeMember("failure_criteria_definition"); },
       missing + "'failure_criteria_definition'"},
      {"no definition, bad mode",
       [](Json::Value& p) {
         // Two faults at once: the message must name the definition, which shows that it is
         // checked before the mode.
         p.removeMember("failure_criteria_definition");
         p["stress_strain_eval_mode"] = "x";
       },
       missing + "'failure_criteria_definition'"},
      {"no mode", [](Json::Value& p) { p.removeMember("stress_strain_eval_mode"); },
       missing + "'stress_strain_eval_mode'"},
      {"mode in capitals", [](Json::Value& p) { p["stress_strain_eval_mode"] = "RST_FILE"; },
       "Invalid stress_strain_eval_mode: 'RST_FILE'"},
      {"no measure", [](Json::Value& p) { p.removeMember("measure"); }, missing + "'measure'"},
      {"measure in capitals", [](Json::Value& p) { p["measure"] = "Safety_Factor"; },
       "Invalid measure: 'Safety_Factor'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh set for each row, so that one row's change does not carry over into the next.
    Json::Value p = params();
    row.change(p);
    CaptureSink sink;
    const auto result = run_request(make_request("f4", "kest_composite_failure", p, {}));
    EXPECT_FALSE(result.ok);
    // The refusal comes while the task is being created, before any evaluation, which is why the
    // request needs no scopes.
    EXPECT_EQ(result.stage, "create");
    EXPECT_EQ(result.message, row.message);
    // With the colon this matches just the invalid measure row; the missing measure message has
    // 'measure' in quotes and no colon after it.
    if (row.message.find("measure:") != std::string::npos) {
      // The measure is logged as received before it is rejected, so the log shows the offending
      // value.
      EXPECT_TRUE(sink.contains(orvo::log::debug, " - Strenvo's failure measure: Safety_Factor"));
    }
  }
}

TEST(FailureTask, ShortPointersFailAfterTheDump) {
  SeededPlate plate(2, 1, {60.0});
  TempDir dir;
  auto in = inputs(plate, dir, "s", {0, 1}, {textbook, textbook});
  // The last argument selects the malformed archive, whose element pointers do not match its two
  // labels in number.
  in["rst_stress"] = write_input(dir / "short.h5", "stress", {plate.labels[0], plate.labels[1]},
                                 {plate.uniform(0, textbook), plate.uniform(1, textbook)}, 6, true);
  const auto previous = fs::current_path();
  // The task writes its dump to a relative path, so the working directory has to be the temporary
  // one while it runs.
  fs::current_path(dir.path());
  CaptureSink sink;
  LocalRunner runner(kest::vexa::TaskFactory(false, true));
  const auto result = runner.run(make_request("f5", "kest_composite_failure", params(),
                                              {{{plate.labels[0], plate.labels[1]}, "", in}}));
  const bool dumped = fs::exists(dir / "failure_task_downloaded_stress_data.h5");
  // Restored before the first ASSERT, which returns from the test on failure and would otherwise
  // leave later tests running in the temporary directory.
  fs::current_path(previous);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ok);
  EXPECT_EQ(result->message,
            "Assertion 'elem_pointers.size() == element_scope_vds.size()' failed. Data size "
            "mismatch");
  // The dump exists although the evaluation failed, so the downloaded data was written out before
  // the size check.
  EXPECT_TRUE(dumped);
  EXPECT_TRUE(sink.contains(orvo::log::error,
                            "f5 === Evaluation failed with runtime error: " + result->message));
}

TEST(FailureTask, TemperaturesAreReadWhenTheRequestHasThem) {
  SeededPlate plate(1, 1, {60.0});
  TempDir dir;
  auto in = inputs(plate, dir, "t", {0}, {textbook});
  const std::vector<std::uint32_t> labels = {plate.labels[0]};
  // inputs() supplies just stress and strain, so the temperature archive is added under its own
  // key.
  in["rst_temperature"] =
      write_input(dir / "t_temp.h5", "temperature", labels, {plate.uniform(0, v6(20.0))}, 6);
  CaptureSink sink;
  const auto result =
      run_request(make_request("f6", "kest_composite_failure", params(), {{labels, "", in}}));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(sink.contains(orvo::log::debug, "Temperature input data available"));
  // Reading temperatures leaves the max stress result as it was.
  EXPECT_NEAR(outputs(result).values.at(0), textbook_irf, 1e-5);

  // A temperature archive without records fails the evaluation's size check.
  in["rst_temperature"] =
      write_input(dir / "t_empty.h5", "temperature", labels, {ElementRecords(1)}, 6);
  const auto empty =
      run_request(make_request("f7", "kest_composite_failure", params(), {{labels, "", in}}));
  EXPECT_FALSE(empty.ok);
}

TEST(FailureTask, APlyScopeEvaluatesTheNamedPly) {
  SeededPlate plate(1, 1, {60.0});
  TempDir dir;
  const auto in = inputs(plate, dir, "ply", {0}, {textbook});
  // The ply id goes into the scope's second field, which the tests above leave empty.
  const std::string ply =
      (*plate.graph)[plate.analysis_plies[0]].get<tamrel::csm::AnalysisPly>()->id();
  const auto result = run_request(
      make_request("f8", "kest_composite_failure", params(), {{{plate.labels[0]}, ply, in}}));
  ASSERT_TRUE(result.ok) << result.message;
  const Outputs o = outputs(result);
  EXPECT_NEAR(o.values.at(0), textbook_irf, 1e-5);
  EXPECT_EQ(o.layers.at(0), 1u);
}

/// Runs a scope of `labels` named after the plate's first ply whose criteria
/// need s3, so that the task reads bottom, ply and top strains.
LocalResult run_interlaminar_ply_scope(const SeededPlate& plate, const std::string& id,
                                       const std::vector<std::uint32_t>& labels,
                                       const std::map<std::string, std::string>& in) {
  // `in` must also hold rst_strain_bottom and rst_strain_top, which inputs() does not write;
  // callers add them.
  const std::string ply =
      (*plate.graph)[plate.analysis_plies[0]].get<tamrel::csm::AnalysisPly>()->id();
  return run_request(make_request(id, "kest_composite_failure",
                                  params("inverse_reserve_factor", "kest_live",
                                         R"({"max_stress": {"active": true, "s3": true}})"),
                                  {{labels, ply, in}}));
}

TEST(FailureTask, PlyScopeWithInterlaminarStressesChecksTheSideLayers) {
  SeededPlate plate(2, 1, {60.0});
  TempDir dir;
  auto in = inputs(plate, dir, "ils", {0, 1}, {textbook, textbook});
  const std::vector<std::uint32_t> labels = {plate.labels[0], plate.labels[1]};
  // The top strains lack the second element's layer.
  in["rst_strain_bottom"] = write_input(dir / "bottom.h5", "strain", labels,
                                        {plate.uniform(0, v6(0)), plate.uniform(1, v6(0))}, 6);
  in["rst_strain_top"] =
      write_input(dir / "top.h5", "strain", labels, {plate.uniform(0, v6(0)), ElementRecords{}}, 6);
  const auto result = run_interlaminar_ply_scope(plate, "f9", labels, in);
  EXPECT_FALSE(result.ok);
  // Positions count from 0, so position 1 is the second label, the one given an empty record
  // above. Only this fragment of the message is matched.
  EXPECT_NE(result.message.find("rst_strain_top gives the element at position 1 0 layers"),
            std::string::npos)
      << result.message;
}

// The valid counterpart: a one-ply scope whose criteria need s3 splices
// bottom, ply and top strains and evaluates the named ply to finite values.
TEST(FailureTask, PlyScopeWithInterlaminarStressesEvaluatesTheNamedPly) {
  SeededPlate plate(3, 1, {60.0});
  TempDir dir;
  auto in = inputs(plate, dir, "ils_ok", {0, 1, 2}, {textbook, textbook, textbook});
  const std::vector<std::uint32_t> labels = {plate.labels[0], plate.labels[1], plate.labels[2]};
  // Bottom and top strains differ from each other and from the zero ply strain, yet the result
  // must still be the textbook value for the named ply.
  for (const auto& [name, strain] : {std::pair{"rst_strain_bottom", v6(1e-4, -2e-4)},
                                     std::pair{"rst_strain_top", v6(3e-4, 1e-4)}})
    in[name] = write_input(dir / (std::string(name) + ".h5"), "strain", labels,
                           {plate.uniform(0, strain), plate.uniform(1, strain),
                            plate.uniform(2, strain)},
                           6);
  const auto result = run_interlaminar_ply_scope(plate, "f10", labels, in);
  ASSERT_TRUE(result.ok) << result.message;
  const Outputs o = outputs(result);
  EXPECT_EQ(o.scope, labels);
  ASSERT_EQ(o.values.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(o.values[i]));
    // A flat plate has no s3, so the in-plane shear term still decides.
    EXPECT_NEAR(o.values[i], textbook_irf, 1e-5) << i;
    EXPECT_EQ(o.layers[i], 1u);
  }
}

// Criteria that ask for only one of strains and stresses are served without
// the other, with the results the request with both gets; a request that
// lacks an input its criteria ask for fails naming it.
TEST(FailureTask, AnInputTheCriteriaDoNotAskForMayBeLeftOut) {
  SeededPlate plate(2, 1, {60.0});
  TempDir dir;
  const std::vector<std::uint32_t> labels = {plate.labels[0], plate.labels[1]};
  auto full = inputs(plate, dir, "io", {0, 1}, {textbook, textbook * 0.5});
  // Replaces the zero strains of inputs(), under which max strain would have nothing to measure.
  // The two elements get different strains, so a mix-up between them would show.
  full["rst_strain"] = write_input(dir / "io_loaded_strain.h5", "strain", labels,
                                   {plate.uniform(0, v6(2e-3, -1e-3, 0.0, 3e-3)),
                                    plate.uniform(1, v6(1e-3, 0.0, 0.0, -5e-4))},
                                   6);
  // `served` is false where the input left out is the one the criteria are evaluated from.
  struct Row {
    const char* criteria;
    const char* left_out;
    bool served;
  };
  const Row rows[] = {{R"({"max_stress": {"active": true}})", "rst_strain", true},
                      {R"({"max_strain": {"active": true}})", "rst_stress", true},
                      {R"({"max_strain": {"active": true}})", "rst_strain", false},
                      {R"({"max_stress": {"active": true}})", "rst_stress", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.criteria) + " without " + row.left_out);
    const Json::Value p = params("inverse_reserve_factor", "rst_file", row.criteria);
    // The reference run with both inputs must succeed for refused rows too, which pins their
    // failure on the missing input alone.
    const auto both =
        run_request(make_request("f11", "kest_composite_failure", p, {{labels, "", full}}));
    ASSERT_TRUE(both.ok) << both.message;
    auto in = full;
    in.erase(row.left_out);
    const auto result =
        run_request(make_request("f12", "kest_composite_failure", p, {{labels, "", in}}));
    if (!row.served) {
      EXPECT_FALSE(result.ok);
      // Scopes are numbered from 0 in the message, so the only scope of the request is scope 0.
      EXPECT_EQ(result.message, std::string("input not provided: ") + row.left_out + " for scope 0");
      continue;
    }
    ASSERT_TRUE(result.ok) << result.message;
    const Outputs with_both = outputs(both), without = outputs(result);
    EXPECT_EQ(without.scope, labels);
    // Compared exactly, without a tolerance: an input the criteria do not use must not change the
    // result in any digit.
    EXPECT_EQ(without.values, with_both.values);
    EXPECT_EQ(without.modes, with_both.modes);
    EXPECT_EQ(without.layers, with_both.layers);
    ASSERT_EQ(with_both.values.size(), 2u);
    // Keeps the comparison above from passing on two sets of zeros.
    EXPECT_GT(with_both.values[0], 0.0);
  }
}

}  // namespace
}  // namespace kest::worker_tasks_test
