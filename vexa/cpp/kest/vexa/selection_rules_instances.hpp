/*
 * Gives the selection-rule templates one shared home for their `ModelGraph` versions, so that code
 * including this header calls them without compiling the bodies again. The macro holds the whole
 * list and pastes `PREFIX` in front of each signature: the header passes `extern template`, which
 * promises the code exists elsewhere, and the .cpp passes `template`, which emits it. The list
 * opens the `tamrel::csm` namespaces itself, so it has to be expanded at global scope. The aliases
 * in `kest::vexa::instances` spell the container and inserter types in which callers and list must
 * agree.
 */
#pragma once
/// Selection rules, their filter and update, the taper fronts of edge-set
/// segments and the elements of sequence entities, instantiated once in
/// `kest_vexa` for the model graph; include this beside their headers in
/// code that links it.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/selection_rule_update.hpp"
#include "tamrel/src/csm/selection_rules_filter.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"
#include "tamrel/src/csm/virtual_geometry.hpp"
#include "vexa/cpp/kest/vexa/cad_instances.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"

namespace kest::vexa::instances {
using SizeHashSet = boost::unordered_set<std::size_t>;
using ValueMap = boost::unordered_map<std::uint64_t, double>;
using Records = tamrel::csm::element_selection_rule_filter::SelectionRuleRecords;
using Edges = std::vector<tamrel::csm::EdgeDesc>;
using VectorInserter = std::back_insert_iterator<std::vector<std::uint64_t>>;
using SetInserter = std::insert_iterator<std::set<std::uint64_t>>;
using HashSetInserter = std::insert_iterator<boost::unordered_set<std::uint64_t>>;
using Table1D = tamrel::csm::LookUpTable1DFunc<tamrel::csm::ModelGraph>;
using Vec3 = orvo::linalg::Vector3;
}  // namespace kest::vexa::instances

// Expanded twice: as `extern template` here and as the instantiations in
// selection_rules_instances.cpp.
#define KEST_SELECTION_RULES_INSTANCES(PREFIX)                                                                      \
  namespace tamrel::csm {                                                                                           \
  PREFIX bool ParallelSelectionRule::evaluate_rule(const ModelGraph&, std::uint64_t, double, double, double) const; \
  PREFIX bool CylindricalSelectionRule::evaluate_rule(const ModelGraph&, std::uint64_t, double, double) const;      \
  PREFIX bool SphericalSelectionRule::evaluate_rule(const ModelGraph&, std::uint64_t, double, double) const;        \
  PREFIX std::pair<bool, bool> TubeSelectionRule::evaluate_rule(const ModelGraph&, std::uint64_t, double, double,   \
                                                                const kest::vexa::instances::Vec3&, bool,           \
                                                                const kest::vexa::instances::Vec3&, bool, double)   \
      const;                                                                                                        \
  PREFIX std::pair<bool, bool> TubeSelectionRule::operator()(const ModelGraph&, std::uint64_t, bool, double, double, \
                                                             const kest::vexa::instances::Vec3&, bool,              \
                                                             const kest::vexa::instances::Vec3&, bool, double)      \
      const;                                                                                                        \
  PREFIX bool VariableOffsetSelectionRule::operator()(const ModelGraph&, std::uint64_t) const;                      \
  PREFIX std::vector<bool> CADSelectionRule::operator()(const ModelGraph&, std::uint64_t, bool, double, double,     \
                                                        std::vector<std::uint64_t>) const;                          \
  namespace element_selection_rule_filter {                                                                         \
  PREFIX double get_selection_rule_extend(const ModelGraph&, std::uint64_t, const ElementHashSet&);                 \
  PREFIX double get_parallel_selection_rule_extend(const ModelGraph&, std::uint64_t, const ElementHashSet&);        \
  PREFIX double get_cylindrical_selection_rule_extend(const ModelGraph&, std::uint64_t, const ElementHashSet&);     \
  PREFIX double get_spherical_selection_rule_extend(const ModelGraph&, std::uint64_t, const ElementHashSet&);       \
  PREFIX void evaluate_tube_rule(const ModelGraph&, std::uint64_t, const kest::vexa::instances::Vec3&, bool,        \
                                 const kest::vexa::instances::Vec3&, bool, bool, double, double, double,            \
                                 const std::vector<std::uint64_t>&, std::vector<std::uint64_t>&,                    \
                                 std::vector<std::uint64_t>&);                                                      \
  PREFIX std::pair<kest::vexa::instances::Table1D, std::string> get_lookup_table_field(                             \
      const ModelGraph&, std::uint64_t, LookUpTableColumnProperty::role_type);                                      \
  PREFIX std::pair<std::uint64_t, bool> get_synthetic_shape(const ModelGraph&, std::uint64_t);                      \
  PREFIX bool has_angle_table(const ModelGraph&, std::uint64_t);                                                    \
  PREFIX double variable_offset_height(const ModelGraph&, std::uint64_t, std::uint64_t);                            \
  PREFIX void prepare_variable_offset_selection_rule(const ModelGraph&, std::uint64_t, double);                     \
  PREFIX SelectionRuleRecords get_selection_rules(const ModelGraph&, std::uint64_t, const ElementHashSet&);          \
  PREFIX void selection_rules_filter(const ModelGraph&, const SelectionRuleRecords&,                                \
                                     const std::vector<std::uint64_t>&, std::uint64_t, std::vector<bool>&);         \
  PREFIX std::pair<std::uint64_t, bool> get_cutoff_geometry(const ModelGraph&, std::uint64_t);                      \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                                   \
  namespace cutoff_selection_rule {                                                                                 \
  PREFIX boost::unordered_set<std::uint64_t> calculate_segment_element_distances(                                   \
      const ModelGraph&, std::uint64_t, bool, std::uint64_t, bool, kest::vexa::instances::ValueMap&, double,        \
      double, double, bool, bool);                                                                                  \
  PREFIX boost::unordered_set<std::uint64_t> calculate_segment_node_distances(                                      \
      const ModelGraph&, std::uint64_t, bool, std::uint64_t, bool, kest::vexa::instances::ValueMap&, double,        \
      double, double, bool, bool);                                                                                  \
  }                                                                                                                 \
  }                                                                                                                 \
  namespace oriented_selection_set {                                                                                \
  PREFIX kest::vexa::instances::Edges& edge_selection(const ModelGraph&, const kest::vexa::instances::Records&,     \
                                                      const kest::vexa::instances::Edges&, std::uint64_t,           \
                                                      kest::vexa::instances::Edges&);                               \
  PREFIX std::size_t element_selection(const ModelGraph&, const kest::vexa::instances::Records&, std::uint64_t,     \
                                       kest::vexa::instances::SizeHashSet&);                                        \
  PREFIX kest::vexa::instances::VectorInserter element_selection(                                                   \
      const ModelGraph&, const kest::vexa::instances::Records&, const kest::vexa::instances::SizeHashSet&,          \
      std::uint64_t, kest::vexa::instances::VectorInserter);                                                        \
  PREFIX kest::vexa::instances::SetInserter element_selection(                                                      \
      const ModelGraph&, const kest::vexa::instances::Records&, const kest::vexa::instances::SizeHashSet&,          \
      std::uint64_t, kest::vexa::instances::SetInserter);                                                           \
  PREFIX kest::vexa::instances::HashSetInserter element_selection(                                                  \
      const ModelGraph&, const kest::vexa::instances::Records&, const kest::vexa::instances::SizeHashSet&,          \
      std::uint64_t, kest::vexa::instances::HashSetInserter);                                                       \
  PREFIX void elements_attached_to_sequence_entity(const ModelGraph&, std::uint64_t,                                \
                                                   kest::vexa::instances::VectorInserter);                          \
  PREFIX void elements_attached_to_sequence_entity(const ModelGraph&, std::uint64_t,                                \
                                                   kest::vexa::instances::SetInserter);                             \
  PREFIX void elements_attached_to_sequence_entity(const ModelGraph&, std::uint64_t,                                \
                                                   kest::vexa::instances::HashSetInserter);                         \
  }                                                                                                                 \
  namespace sequence_entity {                                                                                       \
  PREFIX kest::vexa::instances::VectorInserter elements(const ModelGraph&, std::uint64_t,                           \
                                                        kest::vexa::instances::VectorInserter);                     \
  }                                                                                                                 \
  namespace modeling_group {                                                                                        \
  PREFIX std::vector<std::uint64_t> sequence_entities(const ModelGraph&, std::uint64_t);                            \
  }                                                                                                                 \
  }

// An entry such as `PREFIX void update(ModelGraph&, std::uint64_t);` becomes `extern template void
// update(...)` here and `template void update(...)` in the .cpp. Both come from one line, so a
// promise made here has its definition there; an entry declared only here would end as an
// undefined symbol at link time. The expansion stays below the includes because each template must
// already be declared. The promise covers just the listed argument types: `element_selection` is
// held for the vector, set and hash-set inserters, and a call with another output iterator is
// still instantiated in the caller.
KEST_SELECTION_RULES_INSTANCES(extern template)
