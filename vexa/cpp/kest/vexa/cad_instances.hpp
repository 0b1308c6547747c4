/*
 * Keeps template code for `ModelGraph` out of the including units: they see promises that the
 * instances exist, and the object built from cad_instances.cpp supplies them at link time. The
 * macro's list is the contract between the two sides, so adding or removing an entry changes both
 * at once. Function entries carry no template arguments; the compiler deduces them from the
 * signature, which therefore has to match the template's declaration type for type, down to the
 * `const bool&` of `thickness_sampling`. The tamrel headers come before the expansion because an
 * explicit instantiation needs its template already declared.
 */
#pragma once
/// The CAD tree, its geometry and component updates, CAD references,
/// virtual geometries and the CAD queries that `kest_vexa` instantiates
/// once for the model graph; include this beside their headers in code
/// that links it.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tamrel/src/csm/cad_component.hpp"
#include "tamrel/src/csm/cad_geometry.hpp"
#include "tamrel/src/csm/cad_interface.hpp"
#include "tamrel/src/csm/cad_reference.hpp"
#include "tamrel/src/csm/cad_tree.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/virtual_geometry.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// cad_instances.cpp.
#define KEST_CAD_INSTANCES(PREFIX)                                                                          \
  namespace tamrel::csm {                                                                                   \
  PREFIX class CADTree<ModelGraph>;                                                                         \
  namespace cad_component {                                                                                 \
  PREFIX std::uint64_t parent_shape(const ModelGraph&, std::uint64_t);                                      \
  PREFIX std::uint64_t cad_geometry_vd(const ModelGraph&, std::uint64_t);                                   \
  PREFIX std::string path(const ModelGraph&, std::uint64_t);                                                \
  PREFIX void attached_children(const ModelGraph&, std::uint64_t,                                           \
                                std::unordered_map<std::string, std::uint64_t>&);                           \
  PREFIX void collect_sub_components(const ModelGraph&, std::uint64_t, std::set<std::uint64_t>&);           \
  }                                                                                                         \
  namespace cad_shape {                                                                                     \
  PREFIX void update(ModelGraph&, std::uint64_t, entity_base::id_type);                                     \
  PREFIX void dependency_step(ModelGraph&, std::uint64_t);                                                  \
  }                                                                                                         \
  namespace cad_geometry {                                                                                  \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                           \
  }                                                                                                         \
  namespace cad_reference {                                                                                 \
  PREFIX std::uint64_t linked_shape(const ModelGraph&, std::uint64_t);                                      \
  PREFIX std::uint64_t cad_geometry_vd(const ModelGraph&, std::uint64_t);                                   \
  PREFIX std::uint64_t get_synthetic_shape(const ModelGraph&, std::uint64_t);                               \
  PREFIX std::uint64_t map_by_path(const ModelGraph&, std::uint64_t);                                       \
  PREFIX void set_shape(ModelGraph&, std::uint64_t, std::uint64_t);                                         \
  PREFIX void update_properties(ModelGraph&, std::uint64_t, std::uint64_t);                                 \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                           \
  }                                                                                                         \
  namespace virtual_geometry {                                                                              \
  PREFIX std::vector<std::uint64_t> get_design_links(const ModelGraph&, std::uint64_t);                     \
  PREFIX std::vector<std::uint64_t> get_subshapes(const ModelGraph&, std::uint64_t);                        \
  PREFIX std::pair<bool, std::uint64_t> cad_geometry_vd(const ModelGraph&, std::uint64_t, bool);            \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                           \
  }                                                                                                         \
  namespace cad_interface {                                                                                 \
  PREFIX std::vector<std::vector<orvo::linalg::Vector3>> intersect(const ModelGraph&, std::uint64_t,        \
                                                                   const std::vector<orvo::straight3D>&);   \
  PREFIX std::vector<double> thickness_sampling(const ModelGraph&, std::uint64_t,                           \
                                                const std::vector<orvo::straight3D>&, const bool&);         \
  }                                                                                                         \
  }

// Must stand at global scope, since the macro opens `tamrel::csm` itself and inside another
// namespace would open a nested one. Within it, short names such as `ModelGraph` and
// `entity_base::id_type` resolve. With this argument the `cad_geometry` entry becomes `extern
// template void update(ModelGraph&, std::uint64_t);`, which suppresses implicit instantiation of a
// non-inline function. The `CADTree` entry covers the ordinary members of the class together, so
// those with a visible definition have to compile for `ModelGraph` in cad_instances.cpp, used or
// not. In that unit this line comes first and the definitions follow, the order C++ requires.
KEST_CAD_INSTANCES(extern template)
