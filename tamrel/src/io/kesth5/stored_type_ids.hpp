/*
 * Answers, for a plain number, whether it is a listed vertex or edge type. Each of the two
 * functions is a single switch over named constants, without state or tables, so they can be
 * called in any order and also at compile time. Vertex and edge ids are separate lists, and both
 * functions take a plain unsigned, so the compiler will not notice an id passed to the wrong one.
 */
#pragma once
/// The type ids a model file may hold for vertices and edges. Ids are read
/// as 16-bit numbers; one outside these lists would become a type no code
/// knows, so a section holding one is refused before it is placed.

#include "tamrel/csm/entity_base.hpp"

namespace tamrel::io::kesth5 {

/// Whether a stored vertex type id is one of the entity_base ids.
constexpr bool is_known_vertex_type(unsigned id) {
  namespace csm = tamrel::csm;
  // The switch runs on the raw number, before any conversion to the enumeration. A compiler
  // therefore cannot warn about an enumerator missing from the list, and a new vertex type must be
  // added by hand or it is reported as unknown. Two labels with equal values would not compile, so
  // the listed ids are distinct.
  switch (id) {
    // NONE counts as known, so a vertex stored with that id passes this check. Callers that need a
    // real type have to test for it themselves.
    case csm::entity_base::NONE:
    case csm::entity_base::NODE:
    case csm::entity_base::ORTHOTROPIC_MATERIAL:
    case csm::entity_base::MODELING_PLY:
    case csm::entity_base::PRODUCTION_PLY:
    case csm::entity_base::ANALYSIS_PLY:
    case csm::entity_base::INTERFACE_LAYER:
    case csm::entity_base::DRAPING:
    case csm::entity_base::BUTT_JOINT_SEQUENCE:
    case csm::entity_base::FABRIC:
    case csm::entity_base::STACKUP:
    case csm::entity_base::SUB_LAMINATE:
    // Element types are listed one by one, not as a numeric range, so a number lying between two
    // of them is refused unless it has its own label.
    case csm::entity_base::LAYERED_SHELL4N:
    case csm::entity_base::LAYERED_SHELL8N:
    case csm::entity_base::LAYERED_SHELL3N:
    case csm::entity_base::LAYERED_SHELL4NQM6:
    case csm::entity_base::LAYERED_SHELL6N:
    case csm::entity_base::TETRA4N:
    case csm::entity_base::TETRA10N:
    case csm::entity_base::PYRAMID5N:
    case csm::entity_base::PYRAMID13N:
    case csm::entity_base::HEXA8N:
    case csm::entity_base::HEXA20N:
    case csm::entity_base::PRISM6N:
    case csm::entity_base::PRISM15N:
    case csm::entity_base::LAYERED_HEXA8N:
    case csm::entity_base::LAYERED_HEXA20N:
    case csm::entity_base::LAYERED_PRISM6N:
    case csm::entity_base::LAYERED_PRISM15N:
    case csm::entity_base::INTERFACE_ELEMENT6N:
    case csm::entity_base::INTERFACE_ELEMENT8N:
    case csm::entity_base::INTERFACE_ELEMENT12N:
    case csm::entity_base::INTERFACE_ELEMENT16N:
    case csm::entity_base::LAYERED_POLYHEDRON:
    case csm::entity_base::ELEMENT_SET:
    case csm::entity_base::EDGE_SET:
    case csm::entity_base::MODELING_GROUP:
    case csm::entity_base::ORIENTED_SELECTION_SET:
    case csm::entity_base::SOLID_MODEL:
    // A label of its own beside SOLID_MODEL; accepting one does not accept the other.
    case csm::entity_base::SOLID_MODEL_BASE_322:
    case csm::entity_base::ROSETTE:
    // The seven rule types that have accessors among the selection types. A true result says only
    // that the number is listed; it does not look at whether the entity's columns can be read.
    case csm::entity_base::PARALLEL_SELECTION_RULE:
    case csm::entity_base::CYLINDRICAL_SELECTION_RULE:
    case csm::entity_base::SPHERICAL_SELECTION_RULE:
    case csm::entity_base::TUBE_SELECTION_RULE:
    case csm::entity_base::CUTOFF_SELECTION_RULE:
    case csm::entity_base::VARIABLE_OFFSET_SELECTION_RULE:
    case csm::entity_base::CAD_SELECTION_RULE:
    case csm::entity_base::SENSOR:
    case csm::entity_base::SECTION_CUT:
    case csm::entity_base::SOLUTION:
    case csm::entity_base::ENVELOPE_SOLUTION:
    case csm::entity_base::FAILURE_CRITERION:
    case csm::entity_base::SAMPLING_POINT:
    case csm::entity_base::CAD_GEOMETRY:
    case csm::entity_base::VIRTUAL_GEOMETRY:
    case csm::entity_base::EXTRUSION_GUIDE:
    case csm::entity_base::SNAP_TO_GEOMETRY:
    case csm::entity_base::CUT_OFF_GEOMETRY:
    case csm::entity_base::LOOKUP_TABLE1D:
    case csm::entity_base::LOOKUP_TABLE3D:
    case csm::entity_base::THICKNESS_DATA:
    case csm::entity_base::ANGLE_DATA:
    case csm::entity_base::STRAIN_DATA:
    case csm::entity_base::STRESS_DATA:
    case csm::entity_base::TEMPERATURE_DATA:
    case csm::entity_base::FAILURE_DATA:
    case csm::entity_base::PROGRESSIVE_DAMAGE_DATA:
    case csm::entity_base::NORMALS_DATA:
    case csm::entity_base::VECTOR_DATA_1019:
    case csm::entity_base::REF_DIRECTIONS_DATA:
    case csm::entity_base::FIBER_DIRECTIONS_DATA:
    case csm::entity_base::TRANSVERSE_DIRECTIONS_DATA:
    case csm::entity_base::VECTOR_DATA_1023:
    case csm::entity_base::DRAPED_TRANSVERSE_DIRECTIONS_DATA:
    case csm::entity_base::DEFORMATION_CONTOUR_DATA:
    case csm::entity_base::SCALAR_FIELD_DATA:
    case csm::entity_base::USER_DEFINED_DATA:
    case csm::entity_base::DRAPING_DATA:
    case csm::entity_base::REFERENCE_SURFACE:
    case csm::entity_base::ANALYSIS_MESH:
    case csm::entity_base::CAD_COMPOUND:
    case csm::entity_base::CAD_SOLID:
    case csm::entity_base::CAD_SHELL:
    case csm::entity_base::CAD_FACE:
    case csm::entity_base::CAD_WIRE:
    case csm::entity_base::CAD_EDGE:
    case csm::entity_base::CAD_VERTEX:
    case csm::entity_base::CAD_REFERENCE:
      // All labels above share this one result, so the function tells that an id is known but not
      // which kind it is.
      return true;
    default:
      // Reached by every number without a label, including values too large for 16 bits if a
      // caller passes one.
      return false;
  }
}

/// Whether a stored edge type id is one of the edge_base ids.
constexpr bool is_known_edge_type(unsigned id) {
  namespace csm = tamrel::csm;
  // Built like the vertex check, with the same duty to add new enumerators by hand. An unsigned
  // holds at least 16 bits, so a stored id arrives here without loss.
  switch (id) {
    // Unlike the vertex list, this one has no NONE label.
    case csm::edge_base::LINK:
    case csm::edge_base::FABRIC_MATERIAL:
    case csm::edge_base::STACKUP_FABRIC:
    case csm::edge_base::SUBLAMINATE_PLY_MATERIAL:
    case csm::edge_base::FABRIC_DROP_OFF_MATERIAL:
    case csm::edge_base::FABRIC_CUT_OFF_MATERIAL:
    case csm::edge_base::STACKUP_DROP_OFF_MATERIAL:
    case csm::edge_base::STACKUP_CUT_OFF_MATERIAL:
    case csm::edge_base::OSS_ELEMENT_SET:
    case csm::edge_base::OSS_ROSETTE:
    case csm::edge_base::OSS_ELEMENT:
    case csm::edge_base::OSS_DRAPING:
    case csm::edge_base::OSS_DRAPING_MATERIAL:
    case csm::edge_base::MODELING_PLY_OSS:
    case csm::edge_base::MODELING_PLY_PRODUCTION_PLY:
    case csm::edge_base::MODELING_PLY_CORE_GEOMETRY:
    case csm::edge_base::MODELING_PLY_MATERIAL:
    case csm::edge_base::OSS_RULE:
    case csm::edge_base::MODELING_PLY_TAPER_EDGE_SET:
    case csm::edge_base::PRODUCTION_PLY_ANALYSIS_PLY:
    case csm::edge_base::PRODUCTION_PLY_MATERIAL:
    case csm::edge_base::PRODUCTION_PLY_DRAPING:
    case csm::edge_base::ELEMENT_ANALYSIS_PLY:
    case csm::edge_base::ANALYSIS_PLY_FABRIC:
    case csm::edge_base::DRAPING_MATERIAL:
    case csm::edge_base::CUTOFF_RULE_GEOMETRY:
    case csm::edge_base::RULE_EDGE_SET:
    case csm::edge_base::CAD_RULE_VIRTUAL_GEOMETRY:
    case csm::edge_base::RULE_ELEMENT_SET:
    case csm::edge_base::ROSETTE_EDGE_SET:
    case csm::edge_base::LOOKUP_TABLE_COLUMN:
    case csm::edge_base::REFERENCE_SURFACE_MATERIAL_FIELD:
    case csm::edge_base::SOLUTION_SET:
    case csm::edge_base::SOLID_MODEL_ELEMENT_SET:
    case csm::edge_base::SOLID_MODEL_DROP_OFF_MATERIAL:
    case csm::edge_base::SOLID_MODEL_CUT_OFF_MATERIAL:
    case csm::edge_base::SOLID_MODEL_DROP_OFF_DELETION:
    case csm::edge_base::SOLID_MODEL_DROP_OFF_DELETION_TOP:
    case csm::edge_base::SOLID_MODEL_TRANSFERRED_EDGE_SET:
    case csm::edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET:
    case csm::edge_base::SOLID_MODEL_EXTRUSION_PLY_GROUP:
    case csm::edge_base::SOLVER_ELEMENT:
    case csm::edge_base::PLOT_FAILURE_CRITERION:
    // Has its own label apart from LINK and the other element edges, so removing it would make
    // files with such edges be refused.
    case csm::edge_base::ELEMENT_LINK_130:
    case csm::edge_base::INTERFACE_LAYER_OSS:
    case csm::edge_base::INTERFACE_LAYER_ELEMENT:
    case csm::edge_base::INTERFACE_LAYER_OPEN_AREA:
    case csm::edge_base::EDGE_SET_NODE:
    case csm::edge_base::EDGE_SET_ELEMENT_SET:
    case csm::edge_base::SAMPLING_POINT_ROSETTE:
    case csm::edge_base::BUTT_JOINT:
    case csm::edge_base::MODELING_GROUP_SEQUENCE:
    case csm::edge_base::SENSOR_ENTITY:
    case csm::edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE:
    case csm::edge_base::REFERENCE_SURFACE_SET:
    case csm::edge_base::SOLID_MODEL_EXTRUSION_GUIDE:
    case csm::edge_base::SOLID_MODEL_SNAP_TO_GEOMETRY:
    case csm::edge_base::SOLID_MODEL_CUT_OFF_GEOMETRY:
    case csm::edge_base::EXTRUSION_GUIDE_EDGE_SET:
    case csm::edge_base::EXTRUSION_GUIDE_VIRTUAL_GEOMETRY:
    case csm::edge_base::SNAP_TO_GEOMETRY_OSS:
    case csm::edge_base::SNAP_TO_GEOMETRY_VIRTUAL_GEOMETRY:
    case csm::edge_base::CUT_OFF_GEOMETRY_VIRTUAL_GEOMETRY:
      return true;
    default:
      // An unlisted number simply gives false; nothing is thrown or logged, so acting on the
      // result is left to the caller.
      return false;
  }
}

}  // namespace tamrel::io::kesth5
