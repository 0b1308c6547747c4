/*
 * Keeps a single compiled set of the solid-model helpers for `ModelGraph`: queries for elements
 * and plies, mesh clean-up, material choice for cut-off and drop-off elements, numbering,
 * checksums and shape checks. The macro writes each signature once, and its argument decides
 * whether the expansion declares the instantiation or produces it. It reopens the nested
 * namespaces (`detail`, `checksum`, `base` and others) because an explicit instantiation with an
 * unqualified name belongs in the template's own namespace. The sensor and solid-model update
 * instance headers include this one, so their users get these declarations too.
 */
#pragma once
/// The solid-model queries, checks and clean-ups that `kest_vexa`
/// instantiates once for the model graph; include this beside their headers
/// in code that links it.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/shape_checking/shape_checking.hpp"
#include "tamrel/src/csm/solid_model/checksum.hpp"
#include "tamrel/src/csm/solid_model/cut_off_material.hpp"
#include "tamrel/src/csm/solid_model/dropoff_removal.hpp"
#include "tamrel/src/csm/solid_model/elem_wise_ply_properties.hpp"
#include "tamrel/src/csm/solid_model/numbering.hpp"
#include "tamrel/src/csm/solid_model/orientation_check.hpp"
#include "tamrel/src/csm/solid_model/solid_mesh_cleanup.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"

// The list is kept in one place and expanded twice: as `extern template`
// here and as the instantiations in solid_model_instances.cpp.
#define KEST_SOLID_MODEL_INSTANCES(PREFIX)                                                         \
  namespace tamrel::csm {                                                                          \
  namespace solid_model {                                                                          \
  PREFIX std::uint64_t shell_element(const ModelGraph&, const std::uint64_t&);                     \
  PREFIX std::vector<std::uint64_t> get_extrusion_ply_group_pointers(const ModelGraph&, std::uint64_t); \
  PREFIX void remove_bad_elements(ModelGraph&, std::uint64_t, const boost::unordered_set<std::uint64_t>&); \
  PREFIX void convert_skin_to_node_sets(ModelGraph&, std::uint64_t);                              \
  PREFIX bool is_free_face(const ModelGraph&, std::uint64_t, const std::vector<std::uint64_t>&);  \
  PREFIX std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>> free_faces(const ModelGraph&, \
                                                                                     std::uint64_t); \
  PREFIX std::uint64_t delete_dropoffs_on_surface(ModelGraph&, const std::uint64_t);             \
  PREFIX unsigned int check_connectivity(const ModelGraph&, const boost::unordered_set<std::uint64_t>&); \
  PREFIX void check_orientations(const ModelGraph&, std::uint64_t);                               \
  PREFIX std::pair<bool, std::uint64_t> get_global_cut_off_material_vd(const ModelGraph&, std::uint64_t); \
  PREFIX std::pair<bool, std::uint64_t> get_global_drop_off_material_vd(const ModelGraph&, std::uint64_t); \
  PREFIX std::uint64_t material_of_cutoff_element(const ModelGraph&, const std::uint64_t,           \
                                                  const std::pair<bool, std::uint64_t>, const std::string&, \
                                                  material_messages&);                             \
  PREFIX std::uint64_t material_of_dropoff_element(const ModelGraph&, const std::uint64_t,          \
                                                   const std::pair<bool, std::uint64_t>, const std::string&, \
                                                   material_messages&);                            \
  namespace detail {                                                                               \
  PREFIX void update_elem_wise_ply_properties_of_layered_solids(ModelGraph&, std::uint64_t);      \
  PREFIX void evaluate_material_of_homogeneous_elements(ModelGraph&, std::uint64_t);              \
  PREFIX void update_numbering(ModelGraph&, std::uint64_t);                                        \
  }                                                                                                \
  namespace checksum {                                                                             \
  PREFIX std::uint32_t solid_model_definition(const ModelGraph&, std::uint64_t, bool);            \
  PREFIX void process(const ModelGraph&, crc_type&, const std::uint64_t);                         \
  }                                                                                                \
  namespace base {                                                                                 \
  PREFIX std::vector<std::uint64_t> element_sets(const ModelGraph&, std::uint64_t);               \
  PREFIX std::vector<std::uint64_t> shell_elements(const ModelGraph&, const std::uint64_t&);      \
  PREFIX std::vector<std::uint64_t> solid_elements(const ModelGraph&, const std::uint64_t&, bool, bool); \
  PREFIX std::vector<std::uint64_t> plies(const ModelGraph&, std::uint64_t);                      \
  PREFIX std::vector<std::uint64_t> get_transferred_sets(const ModelGraph&, std::uint64_t, int);  \
  PREFIX std::vector<std::uint64_t> sets_to_transfer(const ModelGraph&, std::uint64_t, int);      \
  PREFIX void clear_generated_data(ModelGraph&, std::uint64_t);                                    \
  PREFIX void update_shell_elements(ModelGraph&, std::uint64_t);                                   \
  }                                                                                                \
  }                                                                                                \
  namespace element {                                                                              \
  PREFIX void collect_nodes(const ModelGraph&, std::uint64_t, std::set<std::uint64_t>&);           \
  }                                                                                                \
  namespace graph {                                                                                \
  PREFIX std::size_t remove_vertices(ModelGraph&, const boost::unordered_set<std::uint64_t>&);     \
  }                                                                                                \
  namespace shape_checking {                                                                       \
  PREFIX class ShapeChecking<ModelGraph>;                                                          \
  }                                                                                                \
  }

// The .cpp includes this header and therefore sees the `extern template` line before its own
// `template` line; the language allows that order, but not a declaration that follows the
// definition in the same translation unit. `ShapeChecking<ModelGraph>` is the one class in the
// list: its single entry covers the members of the class, whereas a free function needs a line for
// each signature. Top-level `const` on a value parameter, as in `delete_dropoffs_on_surface`, is
// not part of the function type and may differ from the template, but `const` behind a reference
// must match.
KEST_SOLID_MODEL_INSTANCES(extern template)
