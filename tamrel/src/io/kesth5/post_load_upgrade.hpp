#pragma once
/// Brings a model loaded from a file of an older application version up to
/// the current edge types: some relations got their own edge type ids over
/// the versions, and the file keeps the old ones. Only the loaded graph
/// changes; the file is left as it is.

#include <boost/graph/adjacency_list.hpp>

#include <chrono>
#include <cstdint>
#include <string>

#include "orvo/log/logger.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::io::kesth5 {

namespace upgrade {

/// Byte-wise order of version texts: unsigned bytes over the common length,
/// then the shorter text first ("17.1" < "17.1.0", "9.0" > "17.2").
inline bool version_less(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

inline bool version_less_equal(const std::string& a, const std::string& b) {
  return !version_less(b, a);
}

using type_id = tamrel::csm::entity_base::id_type;

/// One end test of a rule; the sensor rule 5 tests its other end
/// differently depending on which end the sensor is.
struct Rule {
  bool (*x)(type_id);
  bool (*y)(type_id);
  std::uint16_t new_type;
  /// When set, used for Y instead of `y` when X is the edge's target.
  bool (*y_when_x_is_target)(type_id) = nullptr;
};

template <type_id Id>
bool is_id(type_id id) {
  return id == Id;
}

inline bool matches(const Rule& rule, type_id source, type_id target) {
  if (rule.x(source) && rule.y(target)) return true;
  const auto y = rule.y_when_x_is_target != nullptr ? rule.y_when_x_is_target : rule.y;
  return rule.x(target) && y(source);
}

/// The rules in their order; rule 1 alone brings a file to 17.2, all of them
/// to 18.0.
inline const Rule* rules() {
  namespace csm = tamrel::csm;
  namespace sm = tamrel::csm::solid_model;
  using B = csm::entity_base;
  static const Rule table[] = {
      {is_id<B::MODELING_GROUP>, csm::SequenceEntity::is, 180},
      {csm::ElementSelectionRule::is, is_id<B::ELEMENT_SET>, 82},
      {is_id<B::SENSOR>, csm::LayeredShell::is, 190},
      {is_id<B::SENSOR>, is_id<B::ELEMENT_SET>, 190},
      {is_id<B::SENSOR>, is_id<B::ORIENTED_SELECTION_SET>, 190, csm::OrientedSelectionSet::is},
      {is_id<B::SENSOR>, csm::ModelingPly::is, 190},
      {is_id<B::SENSOR>, csm::Fabric::is, 190},
      {is_id<B::SENSOR>, csm::Stackup::is, 190},
      {is_id<B::SENSOR>, csm::SubLaminate::is, 190},
      {is_id<B::SENSOR>, sm::SolidModel::is, 190},
      {csm::VirtualGeometry::is, csm::CADReference::is, 200},
      {csm::ReferenceSurface::is, csm::ElementSet::is, 210},
      {csm::ReferenceSurface::is, csm::EdgeSet::is, 210},
      {sm::SolidModel::is, sm::ExtrusionGuide::is, 1101},
      {sm::SolidModel::is, sm::SnapToGeometry::is, 1102},
      {sm::SolidModel::is, sm::CutOffGeometry::is, 1103},
      {sm::ExtrusionGuide::is, csm::EdgeSet::is, 1151},
      {is_id<B::EXTRUSION_GUIDE>, is_id<B::VIRTUAL_GEOMETRY>, 1152},
      {is_id<B::SNAP_TO_GEOMETRY>, is_id<B::ORIENTED_SELECTION_SET>, 1161},
      {is_id<B::SNAP_TO_GEOMETRY>, is_id<B::VIRTUAL_GEOMETRY>, 1162},
      {is_id<B::CUT_OFF_GEOMETRY>, is_id<B::VIRTUAL_GEOMETRY>, 1171},
  };
  return table;
}
inline constexpr std::size_t rule_count = 21;

/// Walks the edges in edge-list order and rewrites every edge that a rule of
/// the first `n_rules` matches; each match counts, and an edge matched twice
/// keeps the later rule's type. A rewritten edge holds no object, state 0,
/// and is defining.
template <typename G>
std::uint64_t apply_rules(G& graph, std::size_t n_rules) {
  using id_type = typename boost::edge_bundle_type<G>::type::id_type;
  std::uint64_t count = 0;
  const Rule* table = rules();
  for (auto [it, end] = edges(graph); it != end; ++it) {
    const auto source_type = graph[source(*it, graph)].type();
    const auto target_type = graph[target(*it, graph)].type();
    for (std::size_t r = 0; r < n_rules; ++r) {
      if (!matches(table[r], source_type, target_type)) continue;
      graph[*it].reset_type(static_cast<id_type>(table[r].new_type), true);
      ++count;
    }
  }
  return count;
}

}  // namespace upgrade

/// Rewrites the edges of a graph loaded from a file of `file_version` when
/// that version is older than the running application's.
template <typename G>
void post_load_upgrade(G& graph, const std::string& file_version) {
  const std::string application_version =
      orvo::Application<tamrel::Application>::instance().version();
  if (!upgrade::version_less(file_version, application_version)) return;

  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "Apply post load upgrades to bring loaded model from file version "
                 << file_version << " to application version " << application_version;
  if (upgrade::version_less_equal(file_version, "17.1")) {
    const std::uint64_t count = upgrade::apply_rules(graph, 1);
    ORVO_LOG(debug) << "- Upgrading to version 17.2:";
    ORVO_LOG(debug) << "  - " << count << " edge types updated.";
  }
  if (upgrade::version_less_equal(file_version, "17.2")) {
    const std::uint64_t count = upgrade::apply_rules(graph, upgrade::rule_count);
    ORVO_LOG(debug) << "- Upgrading to version 18.0:";
    ORVO_LOG(debug) << "  - " << count << " edge types updated.";
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                            start);
  ORVO_LOG(info) << "Finished with post load upgrades after " << elapsed.count() / 1000.0
                 << "s.";
}

}  // namespace tamrel::io::kesth5
