/*
 * Pulls in the section templates and declares their ModelGraph specializations extern, so that
 * including sources link against the compiled copies instead of generating them. The definitions
 * are in section_instances.cpp, and the two lists have to change together. The result types are
 * not listed, because result_accessors.hpp carries its own extern declarations.
 */
#pragma once
/// The section templates that `tamrel_kesth5` instantiates once for the
/// model graph; include this instead of object_container.hpp in code that
/// links the library.

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/io/kesth5/object_container.hpp"
#include "tamrel/src/io/kesth5/edge_property_accessors.hpp"
#include "tamrel/src/io/kesth5/geometry_accessors.hpp"
#include "tamrel/src/io/kesth5/laminate_accessors.hpp"
#include "tamrel/src/io/kesth5/result_accessors.hpp"
#include "tamrel/src/io/kesth5/selection_accessors.hpp"

namespace tamrel::io::kesth5 {

// These come after the includes because a template must be declared before a specialization of it
// can be named.
extern template struct Accessor<tamrel::csm::ModelGraph>;
extern template struct VertexObjectAccessorBase<tamrel::csm::ModelGraph>;
extern template struct EdgeObjectAccessorBase<tamrel::csm::ModelGraph>;
// Covers the vertex base for each stored class; the accessor built on it is declared separately
// further down.
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::OrthotropicMaterial>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::LookUpTable1D>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::LookUpTable3D>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ModelingPly>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ProductionPly>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::AnalysisPly>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ReferenceSurface>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::CADGeometry>;
extern template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::Solution>;
// The one edge type in this list. It goes through the edge base rather than the vertex base.
extern template struct EdgeObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::MaterialFieldProperty>;
// The data helper is part of the specialization, so it has to be the same here as in the
// definition, or the two would name different types.
extern template struct LookUpTableAccessor<tamrel::csm::ModelGraph, tamrel::csm::LookUpTable1D,
                                   LookUpTable1DData<tamrel::csm::ModelGraph>>;
extern template struct LookUpTableAccessor<tamrel::csm::ModelGraph, tamrel::csm::LookUpTable3D,
                                   LookUpTable3DData<tamrel::csm::ModelGraph>>;
extern template struct LookUpTableData<tamrel::csm::ModelGraph>;
extern template struct LookUpTable1DData<tamrel::csm::ModelGraph>;
extern template struct LookUpTable3DData<tamrel::csm::ModelGraph>;
extern template struct MaterialAccessor<tamrel::csm::ModelGraph>;
extern template struct LookUpTable1DAccessor<tamrel::csm::ModelGraph>;
extern template struct LookUpTable3DAccessor<tamrel::csm::ModelGraph>;
extern template struct ModelingPlyAccessor<tamrel::csm::ModelGraph>;
extern template struct ProductionPlyAccessor<tamrel::csm::ModelGraph>;
extern template struct AnalysisPlyAccessor<tamrel::csm::ModelGraph>;
extern template struct ReferenceSurfaceAccessor<tamrel::csm::ModelGraph>;
extern template struct CADGeometryAccessor<tamrel::csm::ModelGraph>;
extern template struct SolutionAccessor<tamrel::csm::ModelGraph>;
extern template struct MaterialFieldPropertyAccessor<tamrel::csm::ModelGraph>;
// With this declaration, callers use the registry function compiled into the library. RowsById
// keeps pointers to the rows it returns.
extern template const std::vector<TypeRow<tamrel::csm::ModelGraph>>&
type_registry<tamrel::csm::ModelGraph>();
// Including object_container.hpp alone would not bring in this declaration from here, and the
// container could then be generated again in the including source.
extern template class H5ObjectContainer<tamrel::csm::ModelGraph>;

}  // namespace tamrel::io::kesth5
