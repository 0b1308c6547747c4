#pragma once
/// Small evaluator set-ups shared by the failure tests: one layered shell
/// with plies built here, and one solver element below a layered polyhedron.

#include <boost/make_shared.hpp>
#include <cstdint>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tests/failure/criteria_test_support.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

namespace kest::failure_tests {

using FCE = tamrel::csm::FailureCriteriaEvaluator<tamrel::csm::ModelGraph>;
using NIPE = tamrel::csm::NumIntPostEvaluator<tamrel::csm::ModelGraph>;

/// A 4-node layered shell (4 in-plane points) and its plies.
struct Laminate {
  tamrel::csm::ModelGraph graph;
  tamrel::csm::LayeredShell4N element{7};
  std::vector<boost::shared_ptr<tamrel::csm::AnalysisPly>> plies;
  std::vector<boost::shared_ptr<tamrel::csm::ElemWisePlyProperty>> properties;
  tamrel::csm::woven_material_map woven;
  tamrel::csm::ply_irf_table table;
  tamrel::csm::ply_point_vectors strains, stresses;
  std::vector<std::vector<double>> temperatures;

  void add_ply(const boost::shared_ptr<OrthotropicMaterial>& material, bool active = true) {
    auto ply = boost::make_shared<tamrel::csm::AnalysisPly>();
    ply->material(material);
    ply->active_in_post_mode(active);
    plies.push_back(ply);
    properties.push_back(boost::make_shared<tamrel::csm::ElemWisePlyProperty>(
        0.0, 0.0, 90.0, 0.2, 1.0, true, static_cast<std::uint32_t>(properties.size())));
  }
  /// A ply whose 4 points all hold `strain` and `stress`.
  void add_ply(const boost::shared_ptr<OrthotropicMaterial>& material, const Vector6& strain,
               const Vector6& stress, bool active = true) {
    add_ply(material, active);
    strains.emplace_back(4, strain);
    stresses.emplace_back(4, stress);
  }
  FCE evaluator() {
    return FCE(&graph, element, strains, stresses, temperatures, plies, properties, woven, table);
  }
};

/// A solver element (8 integration points) below a layered polyhedron.
struct SolverElement {
  tamrel::csm::ModelGraph graph;
  std::uint64_t parent =
      tamrel::csm::create_element(graph, tamrel::csm::entity_base::LAYERED_POLYHEDRON, 1);
  tamrel::csm::Hexa8N element{12};
  boost::shared_ptr<OrthotropicMaterial> material;
  tamrel::csm::ply_point_vectors strains, stresses;
  std::vector<std::vector<double>> temperatures;
  tamrel::csm::woven_material_map woven;
  std::vector<tamrel::csm::failure_value> results;

  /// The T300/5208 lamina, without a ply property at the parent yet.
  SolverElement() : material(kest::fixtures::t300_5208()) {}
  /// `m`, with the parent carrying a ply property.
  explicit SolverElement(boost::shared_ptr<OrthotropicMaterial> m) : material(std::move(m)) {
    link_ply_property(0.0);
  }

  /// Links the parent to a shell over an edge holding a ply property.
  void link_ply_property(double shear_angle) {
    const std::uint64_t other =
        tamrel::csm::create_element(graph, tamrel::csm::entity_base::LAYERED_SHELL4N, 2);
    orvo::graph::add_edge(
        graph, parent, other,
        new tamrel::csm::ElemWisePlyProperty(0.0, 0.0, 90.0 + shear_angle, 0.2, 1.0, true, 0),
        false, false);
  }
  NIPE evaluator() { return evaluator(parent); }
  NIPE evaluator(std::uint64_t parent_vd) {
    return NIPE(&graph, element, parent_vd, *material, strains, stresses, temperatures, woven,
                results);
  }
};

}  // namespace kest::failure_tests
