#pragma once
/// One result set of the solver's binary result file into a solution.

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace H5 {
class H5File;
}

namespace tamrel::io {

/// Reads set `result_set` of `path` and fills the solution's vectors:
/// renumbered first when `mapping_paths` names files, then nodal values
/// (rotated to global axes), progressive damage, element temperatures (only
/// when some material depends on "Temperature") and, with
/// `read_stresses_strains`, strains, stresses and shear forces. Returns
/// true when a layered solid received strains and stresses. Catches
/// nothing: what earlier steps wrote stays when a later one throws.
bool load_kelvo_rst_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                            csm::NodalSolution& nodal, csm::PostProcRecords& records,
                            csm::ElementTemperatures& temperatures, csm::ProgressiveDamage& pdmg,
                            csm::ElementForces& forces, int result_set, bool read_stresses_strains,
                            const std::vector<boost::filesystem::path>& mapping_paths);

/// The same on a result file already open, such as one opened from an
/// image in memory; `file_name` stands for the file in messages.
bool load_kelvo_rst_results_opened(const H5::H5File& file, const std::string& file_name,
                                   const csm::ModelGraph& graph, csm::NodalSolution& nodal,
                                   csm::PostProcRecords& records,
                                   csm::ElementTemperatures& temperatures,
                                   csm::ProgressiveDamage& pdmg, csm::ElementForces& forces,
                                   int result_set, bool read_stresses_strains,
                                   const std::vector<boost::filesystem::path>& mapping_paths);

/// True when some orthotropic material of the model depends on `variable`.
bool any_material_depends_on(const csm::ModelGraph& graph, std::string variable);

}  // namespace tamrel::io
