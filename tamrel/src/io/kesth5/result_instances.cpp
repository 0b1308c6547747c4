/*
 * Generates the library's single ModelGraph copy of the result accessors, their vertex bases and
 * append_result_rows, all of which result_accessors.hpp declares extern. There is no logic here.
 * The include also declares the shared section templates extern, so they are not generated a
 * second time in this source.
 */
#include "tamrel/src/io/kesth5/section_instances.hpp"

namespace tamrel::io::kesth5 {

using tamrel::csm::ModelGraph;

// Each line answers one extern declaration in the header. If one is missing, code that uses the
// specialization can fail to link; a second definition elsewhere would break the one-definition
// rule.
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::EnvelopeSolution>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::AngleData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::DeformationContourData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::DrapingData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::FailureData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::ProgressiveDamageData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::ScalarFieldData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::StrainData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::StressData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::TemperatureData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::ThicknessData>;
template struct VertexObjectAccessor<ModelGraph, tamrel::csm::UserDefinedData>;
// The accessors follow their bases, in the same order as in the header.
template struct EnvelopeSolutionAccessor<ModelGraph>;
template struct AngleDataAccessor<ModelGraph>;
template struct DeformationContourDataAccessor<ModelGraph>;
template struct DrapingDataAccessor<ModelGraph>;
template struct FailureDataAccessor<ModelGraph>;
template struct ProgressiveDamageDataAccessor<ModelGraph>;
template struct ScalarFieldDataAccessor<ModelGraph>;
template struct StrainDataAccessor<ModelGraph>;
template struct StressDataAccessor<ModelGraph>;
template struct TemperatureDataAccessor<ModelGraph>;
template struct ThicknessDataAccessor<ModelGraph>;
template struct UserDefinedDataAccessor<ModelGraph>;
template void append_result_rows<ModelGraph>(std::vector<TypeRow<ModelGraph>>&);

}  // namespace tamrel::io::kesth5
