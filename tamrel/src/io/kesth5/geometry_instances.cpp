/*
 * Compiles the accessors for CAD references, virtual geometry, section cuts, sensors, sampling
 * points and solid-model types for ModelGraph, so that other units can link to them. A stored type
 * needs two entries here, its VertexObjectAccessor base and its own accessor; append_geometry_rows
 * is instantiated beside them.
 */
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace tamrel::io::kesth5 {

using tamrel::csm::ModelGraph;

template struct VertexObjectAccessor<ModelGraph, tamrel::csm::CADReference>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::VirtualGeometry>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::SectionCut>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::Sensor>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::SamplingPoint>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::solid_model::SolidModel>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::solid_model::ExtrusionGuide>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::solid_model::SnapToGeometry>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::solid_model::CutOffGeometry>;
// Explicitly instantiating a derived accessor does not do the same for the members of its base
// class, hence the separate base entries above.
template struct CADReferenceAccessor<ModelGraph>;
template struct VirtualGeometryAccessor<ModelGraph>;
template struct SectionCutAccessor<ModelGraph>;
template struct SensorAccessor<ModelGraph>;
template struct SamplingPointAccessor<ModelGraph>;
template struct SolidModelAccessor<ModelGraph>;
template struct ExtrusionGuideAccessor<ModelGraph>;
template struct SnapToGeometryAccessor<ModelGraph>;
template struct CutOffGeometryAccessor<ModelGraph>;
template void append_geometry_rows<ModelGraph>(std::vector<TypeRow<ModelGraph>>&);

}  // namespace tamrel::io::kesth5
