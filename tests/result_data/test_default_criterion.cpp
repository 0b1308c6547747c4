// The failure criterion the result plots build for themselves, and the
// default LaRC settings it shares with the worker's evaluator.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/larc_criteria.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator_instances.hpp"

namespace {

using tamrel::csm::ModelGraph;
using Criterion = tamrel::csm::FailureCriterion<ModelGraph>;

// Shared by the tests for the criterion, the reset function and the worker's evaluator, so they
// are all held to one definition of the default for both dimensions.
template <int Dim>
void expect_default_larc(const tamrel::csm::LarcCriteria<Dim>& larc) {
  const auto& names = tamrel::csm::OrthotropicMaterial::strain_limit_names__;
  // The names are compared first, including their order; a mismatch ends the helper before the
  // loop queries a name the record may not have.
  ASSERT_EQ(larc.strain_limits().value_names(), names);
  for (const std::string& name : names) EXPECT_EQ(larc.strain_limits().query(name), 0.0) << name;
  EXPECT_TRUE(larc.failure_modes().none());
  EXPECT_EQ(larc.wf_lft(), 1.0);
  EXPECT_EQ(larc.wf_lfc(), 1.0);
  EXPECT_EQ(larc.wf_lmt(), 1.0);
  EXPECT_EQ(larc.wf_lmc(), 1.0);
}

// The constants are compared exactly, without a tolerance, so even a small change to a default
// counts as a failure. The same values are expected in 2D and 3D.
template <int Dim>
void expect_default_puck(const tamrel::csm::puck_criteria<Dim>& p) {
  EXPECT_EQ(p.p_21_pos(), 0.325);
  EXPECT_EQ(p.p_21_neg(), 0.275);
  EXPECT_EQ(p.p_22_neg(), 0.225);
  EXPECT_EQ(p.p_22_pos(), 0.225);
  EXPECT_EQ(p.interface_weakening_factor(), 0.8);
  EXPECT_EQ(p.s(), 0.5);
  EXPECT_EQ(p.M(), 0.5);
  EXPECT_TRUE(p.failure_modes().none());
  // A weight of 1 leaves a failure mode unscaled.
  for (const double w : {p.wf_pf(), p.wf_pmA(), p.wf_pmB(), p.wf_pmC(), p.wf_pd()}) EXPECT_EQ(w, 1.0);
  EXPECT_TRUE(p.cfps());
  EXPECT_FALSE(p.force_global_constants());
}

// Here the failure modes and weights are plain members, while the four constants are read through
// functions.
template <int Dim>
void expect_default_cuntze(const tamrel::csm::CuntzeCriteria<Dim>& c) {
  EXPECT_TRUE(c.failure_modes_.none());
  for (const double w : {c.wf_cft__, c.wf_cfc__, c.wf_cma__, c.wf_cmb__, c.wf_cmc__}) EXPECT_EQ(w, 1.0);
  EXPECT_EQ(c.b21(), 0.2);
  EXPECT_EQ(c.b23(), 1.38);
  EXPECT_EQ(c.m(), 2.6);
  EXPECT_EQ(c.theta(), 53.0);
}

// A new criterion has every evaluation switched off, yet its constants are already filled in, so a
// caller has only to switch on what it needs.
TEST(DefaultCriterion, RequestsNothingAndCarriesTheUsualConstants) {
  ModelGraph g;
  const Criterion c(g, "sel0", "all");
  EXPECT_EQ(c.name(), "sel0");
  EXPECT_EQ(c.id(), "sel0");
  EXPECT_EQ(c.element_scope, "all");
  // The criterion keeps a pointer to the caller's graph rather than a copy, so the graph has to
  // outlive it.
  EXPECT_EQ(c.graph__, &g);
  EXPECT_EQ(num_vertices(g), 0u) << "nothing added to the graph";

  // Paired with a label because a bare EXPECT_FALSE in the loop would not say which flag was set.
  // A flag added to the criterion needs its own row here to be covered.
  const std::vector<std::pair<const char*, bool>> flags = {
      {"strains", c.eval_strains},
      {"principal strains", c.eval_principal_strains},
      {"von Mises strains", c.eval_elastic_von_mises_strains},
      {"von Mises stresses", c.eval_elastic_von_mises_stresses},
      {"in-plane stresses", c.eval_in_plane_stresses},
      {"interlaminar shear stresses", c.eval_interlaminar_shear_stresses},
      {"interlaminar normal stresses", c.eval_interlaminar_normal_stresses},
      {"principal stresses", c.eval_principal_stresses},
      {"non-linear strains", c.eval_nonlinear_strains},
      {"max strain", c.max_strain_active},
      {"max stress", c.max_stress_active},
      {"Tsai-Wu 2D", c.tsai_wu_2d_active},
      {"Tsai-Wu 3D", c.tsai_wu_3d_active},
      {"Tsai-Hill 2D", c.tsai_hill_2d_active},
      {"Tsai-Hill 3D", c.tsai_hill_3d_active},
      {"Hoffman 2D", c.hoffman_2d_active},
      {"Hoffman 3D", c.hoffman_3d_active},
      {"Hashin 2D", c.hashin_2d_active},
      {"Hashin 3D", c.hashin_3d_active},
      {"simplified Puck", c.simplified_puck_active},
      {"Puck 2D", c.puck_2d_active},
      {"Puck 3D", c.puck_3d_active},
      {"LaRC 2D", c.larc_2d_active},
      {"LaRC 3D", c.larc_3d_active},
      {"Cuntze 2D", c.cuntze_2d_active},
      {"Cuntze 3D", c.cuntze_3d_active},
      {"wrinkling", c.wrinkling_active},
      {"shear crimping", c.shear_crimping_active},
      {"von Mises", c.von_mises_active},
      {"core failure", c.core_shear_active},
      {"core failure with normal stresses", c.core_shear_include_ins},
      {"criteria need in-plane stresses", c.criteria_need_in_plane_stresses},
      {"criteria need interlaminar shear stresses", c.criteria_need_interlaminar_shear_stresses},
      {"criteria need interlaminar normal stresses", c.criteria_need_interlaminar_normal_stresses},
      {"solid results", c.use_solid_results},
  };
  for (const auto& [label, value] : flags) EXPECT_FALSE(value) << label;
  EXPECT_FALSE(c.failure_criterion_uptodate());
  EXPECT_FALSE(c.criteria_requested());

  // Checked although the Puck flags are off: the settings must be right from the moment somebody
  // turns one on.
  expect_default_puck(c.puck_2d);
  expect_default_puck(c.puck_3d);
  expect_default_cuntze(c.cuntze_2d);
  expect_default_cuntze(c.cuntze_3d);
  expect_default_larc(c.larc_2d);
  expect_default_larc(c.larc_3d);

  EXPECT_TRUE(c.hashin_2d.failure_modes_.none());
  EXPECT_TRUE(c.hashin_3d.failure_modes_.none());
  EXPECT_TRUE(c.simplified_puck.failure_modes_.none());
  EXPECT_EQ(c.wrinkling.homogeneous_core_coeff(), 0.5);
  EXPECT_EQ(c.wrinkling.honeycomb_core_coeff(), 0.33);
  EXPECT_EQ(c.wrinkling.weighting_factor(), 1.0);
  EXPECT_FALSE(c.core_shear.include_ins());
  EXPECT_EQ(c.core_shear.weighting_factor(), 1.0);
  EXPECT_EQ(c.shear_crimping.kc(), 1.0);
  EXPECT_EQ(c.shear_crimping.kf(), 0.0);
  EXPECT_EQ(c.shear_crimping.wf(), 1.0);
  // Empty element lists: nothing is selected merely by passing the scope "all".
  EXPECT_TRUE(c.active_layered_elements.empty());
  EXPECT_TRUE(c.shells_attached_to_solids.empty());
  EXPECT_TRUE(c.polyhedron_solver_elements.empty());
  EXPECT_TRUE(c.active_solver_elements.empty());
}

// Name, scope and graph are the same for both objects, so the difference in uid cannot stem from
// the arguments.
TEST(DefaultCriterion, EachCriterionHasItsOwnUniqueId) {
  ModelGraph g;
  const Criterion a(g, "sel0", "all");
  const Criterion b(g, "sel0", "all");
  EXPECT_NE(a.uid(), b.uid());
}

TEST(DefaultCriterion, StrainLimitDefaultsResetAnEditedRecord) {
  // Modes and weights are all set away from the defaults where it counts: three modes on and
  // weights from 2 to 5, so a reset that forgot one of the weights would show.
  tamrel::csm::LarcCriteria<2> plane(true, true, false, true, 2.0, 3.0, 4.0, 5.0);
  // One value per limit name; sizing the vector from the name list keeps this correct when a limit
  // is added.
  plane.strain_limits().set_const(
      std::vector<double>(tamrel::csm::OrthotropicMaterial::strain_limit_names__.size(), 0.01));
  // The reset works in place and returns its argument, so the address must be the same. Despite
  // its name the function also has to restore modes and weights, as the check on plane shows.
  tamrel::csm::LarcCriteria<2>& same = tamrel::csm::init_global_strain_limits(plane);
  EXPECT_EQ(&same, &plane);
  expect_default_larc(plane);

  tamrel::csm::LarcCriteria<3> spatial(false, true, true, false, 0.5, 0.5, 0.5, 0.5);
  expect_default_larc(tamrel::csm::init_global_strain_limits(spatial));
  // A default-constructed record already equals a reset one, so calling the reset on it changes
  // nothing.
  expect_default_larc(tamrel::csm::LarcCriteria<3>());
}

TEST(DefaultCriterion, WorkerEvaluatorStartsFromTheSameLarcRecords) {
  // An empty graph is enough, because the records are inspected right after construction and
  // nothing is evaluated.
  const kest::vexa::FailureEvaluator<ModelGraph> evaluator(boost::make_shared<ModelGraph>());
  expect_default_larc(evaluator.larc_2d_);
  expect_default_larc(evaluator.larc_3d_);
}

}  // namespace
