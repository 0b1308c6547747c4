#pragma once
/// The fixed texts of result kinds, quantities, components, positions, spots
/// and material classifications. Every deliverable that compiles the model
/// headers carries its own identical copy; compare texts, never addresses.
/// Nothing may read these during static initialisation.

#include <string>

namespace tamrel::names {

/// Kinds of result data.
namespace result_type_names {
inline const std::string thickness = "thickness";
inline const std::string angles = "angles";
inline const std::string strain = "strain";
inline const std::string stress = "stress";
inline const std::string temperature = "temperature";
inline const std::string normals = "normals";
inline const std::string orientations = "orientations";
inline const std::string ref_directions = "ref_directions";
inline const std::string fiber_directions = "fiber_directions";
inline const std::string transverse_directions = "transverse_directions";
inline const std::string draped_fiber_directions = "draped_fiber_directions";
inline const std::string draped_transverse_directions = "draped_transverse_directions";
inline const std::string draping = "draping";
inline const std::string ply_offsets = "ply_offsets";
inline const std::string deformation = "deformation";
inline const std::string failure_criteria = "failure_criteria";
inline const std::string progressive_damage = "progressive_damage";
inline const std::string scalar_field = "scalar_field";
inline const std::string user_defined = "user_defined";
}  // namespace result_type_names

/// Quantities and selections of a query.
namespace quantity_names {
inline const std::string thickness = "thickness";
inline const std::string design_angle = "design_angle";
inline const std::string shear = "shear";
inline const std::string draped_fiber_angle = "draped_fiber_angle";
inline const std::string draped_transverse_angle = "draped_transverse_angle";
inline const std::string scalar = "scalar";
inline const std::string user = "user";
inline const std::string vector = "vector";
inline const std::string all = "all";
inline const std::string translations = "translations";
inline const std::string rotations = "rotations";
inline const std::string draping = "draping";
}  // namespace quantity_names

/// Components of strains, stresses, deformations and failure results.
namespace component_names {
inline const std::string e1 = "e1";
inline const std::string e2 = "e2";
inline const std::string e3 = "e3";
inline const std::string e12 = "e12";
inline const std::string e23 = "e23";
inline const std::string e13 = "e13";
inline const std::string eI = "eI";
inline const std::string eII = "eII";
inline const std::string eIII = "eIII";
inline const std::string s1 = "s1";
inline const std::string s2 = "s2";
inline const std::string s3 = "s3";
inline const std::string s12 = "s12";
inline const std::string s23 = "s23";
inline const std::string s13 = "s13";
inline const std::string sI = "sI";
inline const std::string sII = "sII";
inline const std::string sIII = "sIII";
inline const std::string x = "x";
inline const std::string y = "y";
inline const std::string z = "z";
inline const std::string usum = "usum";
inline const std::string rotx = "rotx";
inline const std::string roty = "roty";
inline const std::string rotz = "rotz";
inline const std::string irf = "irf";
inline const std::string mos = "mos";
inline const std::string rf = "rf";
inline const std::string fm = "fm";
inline const std::string status = "status";
inline const std::string ft = "ft";
inline const std::string fc = "fc";
inline const std::string mt = "mt";
inline const std::string mc = "mc";
inline const std::string s = "s";
inline const std::string sed = "sed";
inline const std::string sedv = "sedv";
}  // namespace component_names

/// Evaluation positions.
namespace position_names {
inline const std::string centroid = "centroid";
inline const std::string nodal = "nodal";
}  // namespace position_names

/// Bottom, middle and top of a layer.
namespace spot_names {
inline const std::string bot = "bot";
inline const std::string mid = "mid";
inline const std::string top = "top";
}  // namespace spot_names

/// General words.
namespace general_names {
inline const std::string NONE = "NONE";
inline const std::string KEST_ = "_KEST_";
}  // namespace general_names

/// The material key of the Puck classification and its values.
namespace puck_classification_names {
inline const std::string PuckMaterialClassification = "PuckMaterialClassification";
inline const std::string ignored = "ignored";
inline const std::string material_specific = "material-specific";
inline const std::string glass = "glass";
inline const std::string carbon = "carbon";
}  // namespace puck_classification_names

}  // namespace tamrel::names
