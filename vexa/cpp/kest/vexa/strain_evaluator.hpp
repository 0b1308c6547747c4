#pragma once
/// Layer strains of the layered elements of one scope from the nodal
/// deformations. Defined in evaluator_definitions.hpp; `kest_vexa`
/// instantiates it for the model graph (evaluator_instances.hpp).

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace kest::vexa {

template <typename G>
class StrainEvaluator {
public:
  /// Per scope position, per layer, per point (e1, e2, e3, e12, e13, e23).
  using nested_vectors = std::vector<std::vector<std::vector<orvo::linalg::Vector6>>>;

  explicit StrainEvaluator(boost::shared_ptr<G> graph) : sp_graph_(std::move(graph)) {}

  /// The nodal table, indexed by global node index, sized to the model's
  /// node count (which must be up to date): row of every node of
  /// `node_scope_vds` (not-found marker skipped) = its deformation (three
  /// translations, three rotations); the other rows zero.
  void set_nodal_deformations(const std::vector<std::uint64_t>& node_scope_vds,
                              const std::vector<orvo::linalg::Vector6>& deformations);

  /// `strains` gets one table per position: one layer per analysis ply of a
  /// layered element, empty otherwise. An element's error ends in "Parallel
  /// loop aborted. Message of first exception: " + its text.
  void eval(const std::vector<std::uint64_t>& element_scope_vds, nested_vectors& strains) const;

  const std::vector<orvo::linalg::Vector6>& nodal_deformations() const { return table_; }

private:
  boost::shared_ptr<G> sp_graph_;
  std::vector<orvo::linalg::Vector6> table_;
};

}  // namespace kest::vexa
