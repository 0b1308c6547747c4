/*
 * Generates the library's single ModelGraph copy of the shared section code: accessor bases, the
 * accessors for materials, look-up tables, plies, geometry, solutions and material field edges,
 * the type registry and the object container. The matching extern declarations are in
 * section_instances.hpp; the result types have a source of their own, result_instances.cpp.
 */
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace tamrel::io::kesth5 {

// The bases are instantiated separately, because instantiating a derived accessor does not
// explicitly instantiate inherited members.
template struct Accessor<tamrel::csm::ModelGraph>;
template struct VertexObjectAccessorBase<tamrel::csm::ModelGraph>;
template struct EdgeObjectAccessorBase<tamrel::csm::ModelGraph>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::OrthotropicMaterial>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::LookUpTable1D>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::LookUpTable3D>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ModelingPly>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ProductionPly>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::AnalysisPly>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::ReferenceSurface>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::CADGeometry>;
template struct VertexObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::Solution>;
template struct EdgeObjectAccessor<tamrel::csm::ModelGraph, tamrel::csm::MaterialFieldProperty>;
// The 1D and 3D tables share this template and differ in the table class and the data helper
// passed to it, so each pair is a separate specialization.
template struct LookUpTableAccessor<tamrel::csm::ModelGraph, tamrel::csm::LookUpTable1D,
                                   LookUpTable1DData<tamrel::csm::ModelGraph>>;
template struct LookUpTableAccessor<tamrel::csm::ModelGraph, tamrel::csm::LookUpTable3D,
                                   LookUpTable3DData<tamrel::csm::ModelGraph>>;
template struct LookUpTableData<tamrel::csm::ModelGraph>;
template struct LookUpTable1DData<tamrel::csm::ModelGraph>;
template struct LookUpTable3DData<tamrel::csm::ModelGraph>;
template struct MaterialAccessor<tamrel::csm::ModelGraph>;
template struct LookUpTable1DAccessor<tamrel::csm::ModelGraph>;
template struct LookUpTable3DAccessor<tamrel::csm::ModelGraph>;
template struct ModelingPlyAccessor<tamrel::csm::ModelGraph>;
template struct ProductionPlyAccessor<tamrel::csm::ModelGraph>;
template struct AnalysisPlyAccessor<tamrel::csm::ModelGraph>;
template struct ReferenceSurfaceAccessor<tamrel::csm::ModelGraph>;
template struct CADGeometryAccessor<tamrel::csm::ModelGraph>;
template struct SolutionAccessor<tamrel::csm::ModelGraph>;
template struct MaterialFieldPropertyAccessor<tamrel::csm::ModelGraph>;
// A function template: the return type has to be repeated in full to match the declaration in the
// header.
template const std::vector<TypeRow<tamrel::csm::ModelGraph>>&
type_registry<tamrel::csm::ModelGraph>();
// Instantiates all members of the container, including those that the library does not call
// itself.
template class H5ObjectContainer<tamrel::csm::ModelGraph>;

}  // namespace tamrel::io::kesth5
