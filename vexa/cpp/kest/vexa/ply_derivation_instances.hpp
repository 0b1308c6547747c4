/*
 * Declares the templates that derive plies as instantiated elsewhere, from vertex removal and
 * cut-off rules through production and analysis plies to the modeling ply update. Several
 * namespaces reuse a name such as `update` or `linked_sets`, so an entry's namespace block is part
 * of what selects its template. Three map aliases are added to `tamrel::csm` first because the
 * list uses them. They are transparent: `OrientationFlagMap` names the same type as
 * `boost::unordered_map<std::size_t, bool>`, so the entries still match templates that spell the
 * type out. Includers see the aliases too, and redeclaring one there with another type is an
 * error.
 */
#pragma once
/// The ply derivation (modeling, production and analysis plies, interface
/// layers, vertex removal) that `kest_vexa` instantiates once for the model
/// graph; include this beside their headers in code that links it.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "tamrel/src/csm/cad_interface.hpp"
#include "vexa/cpp/kest/vexa/cad_instances.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "vexa/cpp/kest/vexa/selection_rules_instances.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"
#include "tamrel/src/csm/element_selection_rule_filter.hpp"
#include "tamrel/src/csm/interface_layer.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/modeling_ply_update.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"
#include "tamrel/src/csm/ply_update.hpp"
#include "tamrel/src/csm/thickness.hpp"

namespace tamrel::csm {
using ThicknessMap = boost::unordered_map<std::uint64_t, double>;
using OrientationFlagMap = boost::unordered_map<std::size_t, bool>;
using NodalOrientationMap = boost::unordered_map<std::size_t, orvo::linalg::Vector3>;
}  // namespace tamrel::csm

// Expanded twice: as `extern template` here and as the instantiations in
// ply_derivation_instances.cpp.
#define KEST_PLY_DERIVATION_INSTANCES(PREFIX)                                                                       \
  namespace tamrel::csm {                                                                                           \
  namespace graph {                                                                                                 \
  PREFIX std::size_t remove_vertices(ModelGraph&, const std::set<VertexDesc>&);                                     \
  PREFIX std::size_t remove_vertices(ModelGraph&, const std::vector<VertexDesc>&);                                  \
  PREFIX std::pair<std::uint64_t, bool> get_core_geometry_attached_to_modeling_ply(ModelGraph&, std::uint64_t);     \
  PREFIX double average_element_size(ModelGraph&);                                                                  \
  }                                                                                                                 \
  namespace thickness {                                                                                             \
  PREFIX double average_ply_thickness(const ModelGraph&, std::uint64_t, double);                                    \
  }                                                                                                                 \
  namespace sequence_entity {                                                                                       \
  PREFIX std::size_t elements(const ModelGraph&, std::uint64_t, boost::unordered_set<std::uint64_t>&);              \
  PREFIX std::size_t elements(const ModelGraph&, std::uint64_t, std::vector<std::uint64_t>&);                       \
  }                                                                                                                 \
  namespace element_selection_rule_filter::cutoff_selection_rule {                                                  \
  PREFIX void calculate_cut_off_rule(const ModelGraph&, std::uint64_t, std::uint64_t,                               \
                                     const std::vector<std::uint64_t>&, const std::vector<double>&,                 \
                                     const std::vector<orvo::straight3D>&, const OrientationFlagMap&,               \
                                     const NodalOrientationMap&, bool, std::vector<double>&);                       \
  PREFIX void calculate_cut_off_rule(const ModelGraph&, std::uint64_t, std::uint64_t,                               \
                                     const std::vector<std::uint64_t>&, const std::vector<double>&,                 \
                                     const std::vector<orvo::straight3D>&, const ElementValueMap<bool>&,            \
                                     const NodalOrientationMap&, bool, std::vector<double>&);                       \
  PREFIX void element_taper_front(const ModelGraph&, std::uint64_t, std::uint64_t, ThicknessMap&, double, double);  \
  PREFIX void node_taper_front(const ModelGraph&, std::uint64_t, std::uint64_t, ThicknessMap&, double, double);     \
  }                                                                                                                 \
  namespace interface_layer {                                                                                       \
  PREFIX std::vector<std::uint64_t> linked_sets(const ModelGraph&, std::uint64_t);                                  \
  PREFIX OrientationFlagMap bool_orientation_map(const ModelGraph&, const std::uint64_t&);                          \
  PREFIX void update(ModelGraph&, const std::uint64_t&);                                                            \
  }                                                                                                                 \
  namespace oriented_selection_set {                                                                                \
  PREFIX double local_element_ref_angle(const ModelGraph&, const EdgeDesc&);                                        \
  PREFIX boost::unordered_map<std::size_t, double> local_element_ref_angle_map(const ModelGraph&, std::uint64_t);   \
  PREFIX void local_element_ref_angles(const ModelGraph&, std::uint64_t, ElementValueMap<double>&);                \
  }                                                                                                                 \
  namespace production_ply {                                                                                        \
  PREFIX EdgeDesc add_analysis_ply(ModelGraph&, std::uint64_t, std::uint64_t);                                      \
  PREFIX EdgeDesc add_production_ply_material(ModelGraph&, std::uint64_t, std::uint64_t);                           \
  PREFIX std::vector<std::uint64_t>& collect_analysis_plies(const ModelGraph&, std::uint64_t,                       \
                                                            std::vector<std::uint64_t>&);                           \
  PREFIX void update(ModelGraph&, const std::uint64_t&, const std::uint64_t&, const PlyThicknessData&);             \
  }                                                                                                                 \
  namespace analysis_ply {                                                                                          \
  PREFIX EdgeDesc add_ply_material(ModelGraph&, std::uint64_t, std::uint64_t);                                      \
  PREFIX std::uint32_t update(ModelGraph&, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double,      \
                              const PlyThicknessData&, std::vector<double>&, std::vector<double>&, double);         \
  }                                                                                                                 \
  namespace draping {                                                                                               \
  PREFIX double element_rel_thickness(const ModelGraph&, std::uint64_t, std::uint64_t);                             \
  }                                                                                                                 \
  namespace modeling_ply {                                                                                          \
  PREFIX std::vector<std::uint64_t> linked_sets(const ModelGraph&, std::uint64_t);                                  \
  PREFIX OrientationFlagMap bool_orientation_map(const ModelGraph&, const std::uint64_t&);                          \
  PREFIX void orientation_flags(const ModelGraph&, std::uint64_t, ElementValueMap<bool>&);                         \
  PREFIX std::vector<std::uint64_t> cutoff_rules(const ModelGraph&, std::uint64_t);                                 \
  PREFIX EdgeDesc add_production_ply(ModelGraph&, std::uint64_t, std::uint64_t);                                    \
  PREFIX ThicknessTable thickness_table(const ModelGraph&, std::uint64_t);                                          \
  PREFIX std::vector<EdgeDesc> get_taper_edges(ModelGraph&, std::uint64_t);                                         \
  PREFIX void apply_taper_edges(ModelGraph&, const std::vector<EdgeDesc>&, ThicknessMap&, bool);                    \
  PREFIX std::size_t remove_production_plies(ModelGraph&, std::uint64_t);                                           \
  PREFIX std::size_t remove_drapings(ModelGraph&, std::uint64_t);                                                   \
  PREFIX PlyThicknessData thickness_data(ModelGraph&, std::uint64_t);                                               \
  PREFIX bool update(ModelGraph&, std::uint64_t);                                                                   \
  }                                                                                                                 \
  }

// An entry has to agree with its template in return type, constness and reference form.
// `production_ply::update`, for example, takes its vertices as `const std::uint64_t&`, while
// `analysis_ply::update` takes them by value, and swapping the two forms would match no template.
// When a template's signature changes, its entry must change with it. The `template` expansion may
// occur only once in a program, so it belongs in ply_derivation_instances.cpp alone, where the
// definitions must be visible. `ThicknessMap` is keyed by `std::uint64_t` and the other two
// aliases by `std::size_t`, which are distinct types on some platforms, so keep each key type as
// it is.
KEST_PLY_DERIVATION_INSTANCES(extern template)
