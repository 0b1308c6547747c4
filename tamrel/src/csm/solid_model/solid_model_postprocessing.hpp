#pragma once
/// Laminate criteria of solid models evaluated over their solid stacks.
///
/// Stand-in until solid-stack post-processing is available: the
/// constructor's element check, the size checks of the data hand-over and
/// the query are real; `evaluate` refuses a graph that holds a solid model
/// (its stacks would need the missing post-processing) and otherwise has
/// nothing to evaluate, so the query leaves every result as it was.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/entity_base.hpp"

namespace tamrel::csm::solid_model::postprocessing {

template <typename G>
class SolidModelFailureCriteriaEvaluator {
public:
  using nested_stresses = std::vector<std::vector<std::vector<orvo::linalg::Vector6>>>;
  using nested_temperatures = std::vector<std::vector<std::vector<double>>>;

  /// Every listed vertex must be an element.
  SolidModelFailureCriteriaEvaluator(boost::shared_ptr<G> graph, std::vector<std::uint64_t> elements)
      : graph_(std::move(graph)), elements_(std::move(elements)) {
    for (const std::uint64_t vd : elements_)
      ORVO_ASSERT(vd < num_vertices(*graph_) && Element::is((*graph_)[vd].type()),
                  "SolidModelFailureCriteriaEvaluator constructor: Vertex is not of type Element!");
  }

  void primary_postprocessing_data(const nested_stresses& /*stresses*/,
                                   const nested_temperatures& /*temperatures*/,
                                   const std::vector<double>& values,
                                   const std::vector<std::uint32_t>& modes,
                                   const std::vector<std::uint32_t>& layers) {
    if (values.size() != modes.size() || values.size() != layers.size())
      ORVO_RUNTIME_ERROR("SolidModelFailureCriteriaEvaluator: Sizes of the failure data mismatch!");
    primary_set_ = true;
  }

  template <typename Criterion>
  void evaluate(const Criterion& /*criterion*/) {
    if (!primary_set_)
      ORVO_RUNTIME_ERROR("SolidModelFailureCriteriaEvaluator - evaluate: Primary data is not set!");
    for (std::size_t vd = 0; vd < num_vertices(*graph_); ++vd)
      if ((*graph_)[vd].type() == entity_base::SOLID_MODEL)
        ORVO_RUNTIME_ERROR("SolidModelFailureCriteriaEvaluator: not available yet");
  }

  /// Leaves every position unchanged: no element has solid-model data yet.
  void query_failure_data(std::vector<double>& values, std::vector<std::uint32_t>& modes,
                          std::vector<std::uint32_t>& layers) const {
    if (values.size() != elements_.size() || modes.size() != elements_.size() ||
        layers.size() != elements_.size())
      ORVO_RUNTIME_ERROR(
          "SolidModelFailureCriteriaEvaluator - query_failure_data: Sizes of the failure data "
          "mismatch!");
  }

private:
  boost::shared_ptr<G> graph_;
  std::vector<std::uint64_t> elements_;
  bool primary_set_ = false;
};

}  // namespace tamrel::csm::solid_model::postprocessing
