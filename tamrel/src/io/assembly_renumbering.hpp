#pragma once
/// Results of a solver model whose elements and nodes carry other labels
/// than the model's (an assembly of renumbered parts), brought back under
/// the model's labels before any transfer looks them up.

#include <boost/filesystem/path.hpp>

#include <vector>

#include "quobin/result_container.hpp"
#include "tamrel/io/h5/mesh_mapping.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io {

/// Reads every mapping file of `mapping_paths` (model label to solver
/// label) and rebuilds the containers under model labels: the five element
/// containers when some element is mapped, the three nodal ones when some
/// node is mapped; a group without mapping stays as the solver delivered
/// it. Element entries follow the order of the element label map, nodal
/// entries vertex order. A mapping file that cannot be read raises
/// `orvo::runtime_error` before any container changes; stress and strain
/// copies of unequal size raise the assertion error after the element
/// containers were cleared.
void apply_assembly_renumbering(const csm::ModelGraph& graph,
                                const std::vector<boost::filesystem::path>& mapping_paths,
                                quobin::ResultContainer& nodal_coordinates,
                                quobin::ResultContainer& nodal_rotations,
                                quobin::ResultContainer& deformation_data,
                                quobin::ResultContainer& stress_data,
                                quobin::ResultContainer& strain_data,
                                quobin::ResultContainer& nodal_temperatures,
                                quobin::ResultContainer& shear_forces,
                                quobin::ResultContainer& material_records);

/// The rebuilding above from maps already read (the path entry reads its
/// files and calls this).
void apply_assembly_renumbering(const csm::ModelGraph& graph, const h5::LabelMap& element_map,
                                const h5::LabelMap& node_map,
                                quobin::ResultContainer& nodal_coordinates,
                                quobin::ResultContainer& nodal_rotations,
                                quobin::ResultContainer& deformation_data,
                                quobin::ResultContainer& stress_data,
                                quobin::ResultContainer& strain_data,
                                quobin::ResultContainer& nodal_temperatures,
                                quobin::ResultContainer& shear_forces,
                                quobin::ResultContainer& material_records);

}  // namespace tamrel::io
