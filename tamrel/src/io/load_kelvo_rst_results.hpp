#pragma once
/// One result set of the solver's binary result file into a solution.

#include <boost/filesystem/path.hpp>

#include <vector>

#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io {

/// Reads set `result_set` of `path` into the solution's vectors; with
/// `read_stresses_strains` also strains, stresses and shear forces. Returns
/// true when a layered solid received strains and stresses.
///
/// Not available yet: raises `orvo::runtime_error` naming itself.
bool load_kelvo_rst_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                            csm::NodalSolution& nodal, csm::PostProcRecords& records,
                            csm::ElementTemperatures& temperatures, csm::ProgressiveDamage& pdmg,
                            csm::ElementForces& forces, int result_set, bool read_stresses_strains,
                            const std::vector<boost::filesystem::path>& mapping_paths);

}  // namespace tamrel::io
