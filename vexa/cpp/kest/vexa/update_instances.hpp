/*
 * Holds one list of function and class template signatures in a macro whose PREFIX argument
 * decides what the list does. With `extern template` an entry tells the including unit not to
 * generate that template's code itself; with `template` the same entry generates it, in the one
 * source file that passes that prefix. Because both uses share the list, an entry added or changed
 * here reaches the declaration and the definition together. The included headers must come before
 * the expansion, since an explicit instantiation has to find a matching template already declared.
 */
#pragma once
/// The model update driver, dependency propagation, the sequence step, butt-joint sequences, CAD
/// references, the section-cut update and the neighbour updates the driver
/// calls (geometries, sensors, solid models, plots) that `kest_vexa` instantiates once
/// for the model graph; include this beside their headers in code that links it. The plane cut,
/// its measures and the sampling points come from the section-cut list.

#include <cstdint>
#include <utility>
#include <vector>

#include "tamrel/src/csm/butt_joint_sequence.hpp"
#include "tamrel/src/csm/cad_reference.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/model_sequence.hpp"
#include "tamrel/src/csm/section_cut.hpp"
#include "vexa/cpp/kest/vexa/cad_instances.hpp"
#include "vexa/cpp/kest/vexa/ply_derivation_instances.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"
#include "vexa/cpp/kest/vexa/plot_update_instances.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"
#include "vexa/cpp/kest/vexa/sensor_instances.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// update_instances.cpp.
#define KEST_UPDATE_INSTANCES(PREFIX)                                                                     \
  namespace tamrel::csm {                                                                                 \
  PREFIX void update_reference_surface_dependencies(ModelGraph&, std::uint64_t);                          \
  PREFIX void update_orhotropic_material_dependencies(ModelGraph&, std::uint64_t);                        \
  PREFIX void update_fabric_dependencies(ModelGraph&, std::uint64_t);                                     \
  PREFIX void update_stackup_dependencies(ModelGraph&, std::uint64_t);                                    \
  PREFIX void update_sub_laminate_dependencies(ModelGraph&, std::uint64_t);                               \
  PREFIX void update_element_set_dependencies(ModelGraph&, std::uint64_t);                                \
  PREFIX void update_edge_set_dependencies(ModelGraph&, std::uint64_t);                                   \
  PREFIX void update_cad_geometry_dependencies(ModelGraph&, std::uint64_t);                               \
  PREFIX void update_synthetic_shape_dependencies(ModelGraph&, std::uint64_t);                            \
  PREFIX void update_cad_compound_dependencies(ModelGraph&, std::uint64_t);                               \
  PREFIX void update_cad_solid_dependencies(ModelGraph&, std::uint64_t);                                  \
  PREFIX void update_cad_shell_dependencies(ModelGraph&, std::uint64_t);                                  \
  PREFIX void update_cad_face_dependencies(ModelGraph&, std::uint64_t);                                   \
  PREFIX void update_cad_wire_dependencies(ModelGraph&, std::uint64_t);                                   \
  PREFIX void update_cad_edge_dependencies(ModelGraph&, std::uint64_t);                                   \
  PREFIX void update_cad_vertex_dependencies(ModelGraph&, std::uint64_t);                                 \
  PREFIX void update_rosette_dependencies(ModelGraph&, std::uint64_t);                                    \
  PREFIX void update_rule_dependencies(ModelGraph&, std::uint64_t);                                       \
  PREFIX void update_modeling_ply_dependencies(ModelGraph&, std::uint64_t);                               \
  PREFIX void update_interface_dependencies(ModelGraph&, std::uint64_t);                                  \
  PREFIX void update_section_cut_dependencies(ModelGraph&, std::uint64_t);                                \
  PREFIX void delete_sensor(ModelGraph&, std::uint64_t);                                                  \
  PREFIX void update_analysis_mesh_dependencies(ModelGraph&, std::uint64_t);                              \
  PREFIX void update_failure_criterion_dependencies(ModelGraph&, std::uint64_t);                          \
  namespace cad_reference {                                                                               \
  PREFIX void update_design_link_dependencies(ModelGraph&, std::uint64_t);                                \
  }                                                                                                       \
  namespace solid_model {                                                                                 \
  PREFIX void update_dependencies(ModelGraph&, std::uint64_t);                                            \
  PREFIX class ExtrusionGuideFunc<ModelGraph>;                                                            \
  PREFIX class SnapToGeometryFunc<ModelGraph>;                                                            \
  PREFIX class CutOffGeometryFunc<ModelGraph>;                                                            \
  }                                                                                                       \
  namespace envelope_solution {                                                                           \
  PREFIX void update_dependencies(ModelGraph&, std::uint64_t);                                            \
  }                                                                                                       \
  namespace sequence_entity {                                                                             \
  PREFIX void set_ply_nr(ModelGraph&, std::uint64_t, std::uint32_t);                                      \
  namespace detail {                                                                                      \
  PREFIX void renumber(ModelGraph&, const std::vector<std::uint64_t>&);                                   \
  }                                                                                                       \
  }                                                                                                       \
  namespace section_cut {                                                                                 \
  PREFIX void update(ModelGraph&, std::uint64_t);                                                         \
  PREFIX void update_surface_section_cut(ModelGraph&, std::uint64_t);                                     \
  }                                                                                                       \
  namespace butt_joint_sequence {                                                                         \
  PREFIX void update_butt_joint_sequence(ModelGraph&, std::uint64_t);                                     \
  PREFIX void update_butt_joint_sequence_dependencies(ModelGraph&, std::uint64_t);                        \
  PREFIX std::vector<EdgeDesc> get_edges(const ModelGraph&, std::uint64_t, PlyType);                      \
  PREFIX EntityLevels get_entity_levels(const ModelGraph&, std::uint64_t, PlyType);                       \
  PREFIX EntityLevels get_modeling_plies(const ModelGraph&, std::uint64_t, PlyType);                      \
  PREFIX std::pair<std::uint64_t, bool> butt_joint_sequence_from_ply(const ModelGraph&, std::uint64_t);   \
  PREFIX std::pair<PlyType, std::uint32_t> edge_type(const ModelGraph&, std::uint64_t, std::uint64_t);    \
  }                                                                                                       \
  namespace model {                                                                                       \
  PREFIX void invalidate_after_analysis_ply_changes(ModelGraph&);                                         \
  PREFIX void invalidate_after_modeling_ply_changes(ModelGraph&, const std::vector<std::uint64_t>&);      \
  PREFIX void invalidate_after_interface_layer_changes(ModelGraph&, const std::vector<std::uint64_t>&);   \
  PREFIX void update_sequence_entities(ModelGraph&, std::vector<std::uint64_t>&, VertexSet&, bool&);      \
  PREFIX void update_impl(ModelGraph&, const VertexSet&, bool, bool);                                     \
  PREFIX void update_plots(ModelGraph&, const std::vector<std::uint64_t>&, VertexSet&, bool&);            \
  namespace detail {                                                                                      \
  PREFIX bool finish_vertex(const ModelGraph&, std::uint64_t, VertexSet&);                                \
  }                                                                                                       \
  }                                                                                                       \
  }

// Must stand at global scope, because the macro opens `namespace tamrel::csm` itself, and it takes
// no trailing semicolon, because the list ends with a closing brace. Each entry has to match its
// template's return and parameter types exactly; a mismatch stops every including unit from
// compiling. A unit that includes this and calls a listed function gets an undefined symbol unless
// it links the object holding the `template` expansion. That source sees this declaration first
// and the definition after it, the order the language requires. A specialization for ModelGraph of
// a listed template must be declared before this point.
KEST_UPDATE_INSTANCES(extern template)
