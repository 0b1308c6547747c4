#pragma once
/// Layer stresses of the layered elements of one scope from their layer
/// strains: sigma = C eps per point with each ply's stiffness. Defined in
/// evaluator_definitions.hpp; `kest_vexa` instantiates it for the model
/// graph (evaluator_instances.hpp).

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "vexa/cpp/kest/vexa/layered_records.hpp"

namespace kest::vexa {

template <typename G>
class StressEvaluator {
public:
  /// Per scope position, per layer, per point (s1, s2, s3, s12, s13, s23).
  using nested_vectors = std::vector<std::vector<std::vector<orvo::linalg::Vector6>>>;
  /// The same held flat; nested tables convert implicitly.
  using flat_vectors = LayeredRecords<orvo::linalg::Vector6>;

  explicit StressEvaluator(boost::shared_ptr<G> graph) : sp_graph_(std::move(graph)) {}

  /// `stresses` gets one table per position: one layer per analysis ply of
  /// a layered element, empty for the not-found marker and for elements that
  /// are not layered. The query is polled at every position: a cancellation
  /// throws the worker's cancellation exception; an element's error "Parallel
  /// loop aborted. Message of first exception: " + its text.
  void eval(const std::vector<std::uint64_t>& element_scope_vds, const flat_vectors& strains,
            nested_vectors& stresses, std::function<bool()> cancelled) const;

private:
  boost::shared_ptr<G> sp_graph_;
};

}  // namespace kest::vexa
