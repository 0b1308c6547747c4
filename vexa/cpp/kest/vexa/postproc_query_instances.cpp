// The post-processing query instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/postproc_query_instances.hpp"

template class tamrel::csm::PostprocQuery<tamrel::csm::ModelGraph, tamrel::csm::NodalSolution,
                                          tamrel::csm::PostProcRecords,
                                          tamrel::csm::ElementTemperatures,
                                          tamrel::csm::ProgressiveDamage>;
