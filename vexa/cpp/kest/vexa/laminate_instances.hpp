/*
 * Saves units that use the laminate templates with `ModelGraph` from generating that code again. A
 * single macro lists signatures for ply look-ups, thickness, weight and price measures, and the
 * calls that add plies, drapings and CAD entities to the graph. Including the file turns the list
 * into explicit instantiation declarations, so a call to a listed non-inline function compiles to
 * an external reference, which the linker resolves against the one unit that expands the list with
 * plain `template`. The tamrel headers must come before the expansion, because an explicit
 * instantiation can only name a template that is already declared.
 */
#pragma once
/// Laminate look-ups and measures that `kest_vexa` instantiates once for
/// the model graph; include this beside their headers in code that links it.

#include <cstdint>
#include <utility>
#include <vector>

#include "tamrel/src/csm/graph_add.hpp"
#include "tamrel/src/csm/laminate_measures.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_data.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/ply_thicknesses.hpp"
#include "tamrel/src/csm/thickness.hpp"

// The list is kept in one place and expanded twice: as `extern template`
// here and as the instantiations in laminate_instances.cpp.
#define KEST_LAMINATE_INSTANCES(PREFIX)                                                           \
  namespace tamrel::csm {                                                                         \
  namespace layered_element {                                                                     \
  PREFIX std::vector<std::uint32_t> ply_order(const ModelGraph&, std::uint64_t);                 \
  PREFIX std::vector<std::uint64_t>& analysis_ply_vertices(const ModelGraph&, std::uint64_t,      \
                                                           std::vector<std::uint64_t>&);         \
  PREFIX std::vector<boost::shared_ptr<AnalysisPly>> adjacent_analysis_plies(const ModelGraph&,   \
                                                                             std::uint64_t);     \
  PREFIX std::vector<boost::shared_ptr<AnalysisPly>> analysis_plies(const ModelGraph&,            \
                                                                    std::uint64_t);              \
  PREFIX PlyProperties ply_properties(const ModelGraph&, std::uint64_t);                          \
  PREFIX std::vector<std::uint64_t> analysis_plies_in_sequence(const ModelGraph&, std::uint64_t); \
  PREFIX std::vector<AnalysisPlyEdge> analysis_ply_edges(const ModelGraph&, std::uint64_t);       \
  PREFIX double volume(const ModelGraph&, std::uint64_t);                                         \
  PREFIX double weight(const ModelGraph&, const std::uint64_t&);                                  \
  PREFIX double thickness(const ModelGraph&, std::uint64_t);                                      \
  PREFIX std::pair<orvo::linalg::Vector3, double> cog_weight(const ModelGraph&, std::uint64_t);   \
  }                                                                                               \
  namespace modeling_ply_material {                                                               \
  PREFIX double area_price(const ModelGraph&, std::uint64_t);                                     \
  }                                                                                               \
  namespace element {                                                                             \
  PREFIX double weight(const ModelGraph&, std::uint64_t);                                         \
  }                                                                                               \
  namespace thickness {                                                                           \
  PREFIX double ap_thickness(const ModelGraph&, const EdgeDesc&, double);                         \
  PREFIX ThicknessMap ap_thicknesses(const ModelGraph&, std::uint64_t, double);                   \
  PREFIX ThicknessMap pp_thicknesses(const ModelGraph&, std::uint64_t, double);                   \
  PREFIX ThicknessMap mp_thicknesses(const ModelGraph&, std::uint64_t, double);                   \
  PREFIX ThicknessMap ply_thicknesses(const ModelGraph&, int, std::uint64_t, double);             \
  }                                                                                               \
  namespace analysis_ply {                                                                        \
  PREFIX std::uint64_t fabric(const ModelGraph&, std::uint64_t);                                  \
  }                                                                                               \
  namespace sequence_entity {                                                                     \
  PREFIX std::pair<std::uint64_t, bool> get_production_ply_from_analysis_ply(const ModelGraph&,   \
                                                                             std::uint64_t);      \
  PREFIX std::pair<std::uint64_t, bool> get_modeling_ply_from_analysis_ply(const ModelGraph&,     \
                                                                           std::uint64_t);        \
  PREFIX std::uint64_t ap_ply_nr(const ModelGraph&, std::uint64_t);                               \
  PREFIX std::string id(const ModelGraph&, std::uint64_t);                                        \
  PREFIX std::uint64_t get_sequence_entity(const ModelGraph&, std::uint64_t);                     \
  }                                                                                               \
  namespace graph {                                                                               \
  PREFIX std::uint64_t add_new_analysis_ply(ModelGraph&, const std::string&, const std::string&,  \
                                            bool);                                                \
  PREFIX std::uint64_t add_new_production_ply(ModelGraph&, bool);                                 \
  PREFIX std::uint64_t add_new_draping(ModelGraph&, bool);                                        \
  PREFIX std::uint64_t add_cad_entity(ModelGraph&, boost::shared_ptr<CADCompound>, bool);         \
  PREFIX std::uint64_t add_cad_entity(ModelGraph&, boost::shared_ptr<CADSolid>, bool);            \
  PREFIX std::uint64_t add_cad_entity(ModelGraph&, boost::shared_ptr<CADShell>, bool);            \
  PREFIX std::uint64_t add_cad_entity(ModelGraph&, boost::shared_ptr<CADFace>, bool);             \
  PREFIX std::uint64_t add_cad_entity(ModelGraph&, boost::shared_ptr<CADWire>, bool);             \
  PREFIX std::uint64_t add_cad_entity(ModelGraph&, boost::shared_ptr<CADEdge>, bool);             \
  PREFIX std::uint64_t add_cad_entity(ModelGraph&, boost::shared_ptr<CADVertex>, bool);           \
  }                                                                                               \
  }

// `PREFIX` becomes the two tokens `extern template`, so the volume entry reads `extern template
// double volume(const ModelGraph&, std::uint64_t);`. Expand this at global scope, since the list
// opens `tamrel::csm` itself. Every entry must match its template's signature exactly: the layered
// element `weight` takes `const std::uint64_t&` while the element `weight` takes the vertex by
// value, and a mismatch does not compile. `add_cad_entity` has one entry per CAD handle type
// because each `shared_ptr` type is its own specialisation; a handle type left out is instantiated
// implicitly wherever it is used. The source file's definitions must follow these declarations,
// which including this header first ensures.
KEST_LAMINATE_INSTANCES(extern template)
