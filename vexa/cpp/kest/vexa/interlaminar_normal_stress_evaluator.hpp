#pragma once
/// Interlaminar normal stress (s3) of the layered shells of one scope, from
/// the in-plane stresses of the whole stack (evaluated from the strains, so
/// that s3 never depends on which other components the caller holds) and the
/// curvature of the shell surface, written into the stress tables the
/// calling task holds.
///
/// One evaluator per scope. `eval` fills the table of shell normals and
/// centres of the scope's shells and their neighbours before its parallel
/// loop, which then only reads it; a second call keeps the records of the
/// first and adds its own. Defined in evaluator_definitions.hpp; `kest_vexa`
/// instantiates it for the model graph (evaluator_instances.hpp).

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "vexa/cpp/kest/vexa/layered_records.hpp"

namespace kest::vexa {

template <typename G>
class InterlaminarNormalStressEvaluator {
public:
  /// Per scope position, per layer, per point (s1, s2, s3, s12, s13, s23).
  using nested_vectors = std::vector<std::vector<std::vector<orvo::linalg::Vector6>>>;
  /// The same held flat; nested tables convert implicitly.
  using flat_vectors = LayeredRecords<orvo::linalg::Vector6>;

  /// What an element's strain table holds when ply names are given: one
  /// layer per ply of the element, or the layers of the stack's bottom ply,
  /// of the named ply and of the stack's top ply, from whose outer two the
  /// whole stack's strains follow (a ply scope reads only these three).
  enum class PlyStrains { one_per_ply, bottom_ply_top };

  explicit InterlaminarNormalStressEvaluator(boost::shared_ptr<G> graph)
      : sp_graph_(std::move(graph)) {}

  /// Writes s3 (component 2) of the layered shells of `element_scope_vds`
  /// into `stresses` (one table per position) and leaves every other
  /// component as it is. Without ply names a shell's table has one layer
  /// per ply, point for point as its strains, and every layer gets s3 (zero
  /// where the ratio is too high); with a ply name the table holds one layer
  /// per matching ply of the element or one per ply of the element, stacking
  /// order either way, and only the named plies' layers get s3.
  /// `ply_strains` tells how the strain tables are laid out. A cancellation
  /// throws the worker's cancellation exception, an element's error (first
  /// one wins) "Parallel loop aborted. Message of first exception: " + its
  /// text.
  void eval(const std::vector<std::uint64_t>& element_scope_vds, const flat_vectors& strains,
            nested_vectors& stresses, const std::vector<std::string>& ply_names,
            std::function<bool()> cancelled, PlyStrains ply_strains = PlyStrains::one_per_ply);
  void eval(const std::vector<std::uint64_t>& element_scope_vds, const flat_vectors& strains,
            flat_vectors& stresses, const std::vector<std::string>& ply_names,
            std::function<bool()> cancelled, PlyStrains ply_strains = PlyStrains::one_per_ply);

  const tamrel::csm::layered_shell_property_map& shell_properties() const { return table_; }
  /// Of the last `eval`: shells evaluated, and among them those whose
  /// thickness-to-curvature ratio was too high (s3 set to zero).
  std::uint64_t evaluated() const { return evaluated_; }
  std::uint64_t too_high_ratio() const { return too_high_ratio_; }

private:
  /// The body of both `eval`s.
  template <typename Stresses>
  void eval_into(const std::vector<std::uint64_t>& element_scope_vds, const flat_vectors& strains,
                 Stresses& stresses, const std::vector<std::string>& ply_names,
                 std::function<bool()> cancelled, PlyStrains ply_strains);

  boost::shared_ptr<G> sp_graph_;
  tamrel::csm::layered_shell_property_map table_;
  std::uint64_t evaluated_ = 0;
  std::uint64_t too_high_ratio_ = 0;
};

}  // namespace kest::vexa
