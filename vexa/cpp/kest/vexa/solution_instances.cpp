// The solution functor's loading and state members, instantiated once for
// the model graph.
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solution_func_impl.hpp"

template class tamrel::csm::SolutionFunc<tamrel::csm::ModelGraph>;
