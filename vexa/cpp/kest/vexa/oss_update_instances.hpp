/*
 * Turns calls to the listed function templates into references to one shared set of definitions,
 * so code that includes this header compiles without generating the bodies of the non-inline ones.
 * The entries carry no template arguments: the compiler deduces them from the parameter types, and
 * the namespace blocks decide which template of that name is meant. Short names such as
 * `EdgeDesc`, `ColorMap` and `detail::LinkGeometry` are also looked up from inside those blocks.
 * `in_parallel_region` is an ordinary function, so it stands outside the list and is defined
 * directly in the source that expands the list with `template`.
 */
#pragma once
/// The oriented-selection-set update (element links, orientations,
/// reference directions, draping, local reference angles), its step of the
/// model update and the taper cut-off rule, instantiated once in `kest_vexa`
/// for the model graph; include this beside their headers in code that
/// links it.

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "tamrel/src/csm/cutoff_rules.hpp"
#include "tamrel/src/csm/element_value_map.hpp"
#include "tamrel/src/csm/oriented_selection_set_step.hpp"
#include "tamrel/src/csm/oriented_selection_set_update.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

// The list is kept in one place and expanded twice: as `extern template`
// here and as the instantiations in oss_update_instances.cpp.
#define KEST_OSS_UPDATE_INSTANCES(PREFIX)                                                           \
  namespace tamrel::csm {                                                                           \
  PREFIX void update_aligned_pick_group_dependencies(ModelGraph&, const std::uint64_t);             \
  namespace oriented_selection_set {                                                                \
  PREFIX void update(ModelGraph&, std::uint64_t, bool);                                             \
  PREFIX unsigned update_elements(ModelGraph&, std::uint64_t);                                      \
  PREFIX void element_color_map(const ModelGraph&, std::uint64_t, ColorMap&, int);                  \
  PREFIX void element_color_map(ModelGraph&, std::uint64_t, ColorMap&, int);                        \
  PREFIX ColorMap element_color_map(const ModelGraph&, std::uint64_t, int);                         \
  PREFIX ColorMap element_color_map(ModelGraph&, std::uint64_t, int);                               \
  PREFIX int compute_element_orientations(ModelGraph&, std::uint64_t);                              \
  PREFIX double compute_local_element_ref_angle(const ModelGraph&, const EdgeDesc&);                \
  PREFIX void compute_local_element_ref_angles(ModelGraph&, std::uint64_t);                         \
  PREFIX int update_orientations(ModelGraph&, std::uint64_t);                                       \
  PREFIX int update_orientations(ModelGraph&, std::uint64_t, std::optional<detail::LinkGeometry>&); \
  PREFIX void update_local_element_ref_angles(ModelGraph&, std::uint64_t);                          \
  PREFIX void update_local_element_ref_angles(ModelGraph&, std::uint64_t, const detail::LinkGeometry*); \
  PREFIX orvo::linalg::Vector3 calculate_element_reference_direction(                               \
      const ModelGraph&, const EdgeDesc&, const RosetteRecords&, const TableColumn&,                \
      OrientedSelectionSet::rosette_selection_method_enum, bool&, std::uint64_t, double);           \
  PREFIX void calculate_ref_directions(ModelGraph&, std::uint64_t);                                 \
  PREFIX EdgeDesc add_draping(ModelGraph&, std::uint64_t, std::uint64_t);                           \
  PREFIX std::vector<double> element_draping_angles(const ModelGraph&, const EdgeDesc&, std::uint64_t, double); \
  PREFIX void update_element_draping(ModelGraph&, std::uint64_t);                                   \
  PREFIX void prepare_draping(ModelGraph&, std::uint64_t);                                          \
  PREFIX void run_draping(ModelGraph&, std::uint64_t);                                              \
  PREFIX void update_draping(ModelGraph&, std::uint64_t);                                           \
  PREFIX void prepare_parallel_update(ModelGraph&, const std::vector<std::uint64_t>&);              \
  }                                                                                                 \
  namespace element_selection_rule_filter::cutoff_selection_rule {                                  \
  PREFIX void calculate_taper_cutoff_rule(                                                          \
      const ModelGraph&, std::uint64_t, std::uint64_t, const std::vector<std::uint64_t>&,           \
      const std::vector<double>&, const boost::unordered_map<std::size_t, bool>&,                   \
      const boost::unordered_map<std::size_t, orvo::linalg::Vector3>&, bool, std::vector<double>&); \
  PREFIX void calculate_taper_cutoff_rule(                                                          \
      const ModelGraph&, std::uint64_t, std::uint64_t, const std::vector<std::uint64_t>&,           \
      const std::vector<double>&, const ElementValueMap<bool>&,                                     \
      const boost::unordered_map<std::size_t, orvo::linalg::Vector3>&, bool, std::vector<double>&); \
  }                                                                                                 \
  namespace model {                                                                                 \
  PREFIX void update_aligned_pick_groups(ModelGraph&, const std::vector<std::uint64_t>&, VertexSet&, bool&); \
  }                                                                                                 \
  }

// Each overload needs its own entry, since an entry covers exactly one signature.
// `element_color_map` has four: a const or a mutable graph, times a map filled through a reference
// or returned by value, 2 x 2 = 4. A call with a mutable graph does not use the const entry if the
// mutable overload fits better. An overload left out of the list is still instantiated by its
// callers wherever its definition is visible. The expansion must stay at global scope, because the
// macro opens `tamrel::csm` itself and would otherwise declare a nested namespace of that name.
KEST_OSS_UPDATE_INSTANCES(extern template)
