#pragma once
/// Nodal deformations and rotations of outside solvers into a solution's
/// nodal vector (six values per node, by node global index).

#include <boost/filesystem/path.hpp>

#include <cstdint>

#include "quobin/result_container.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io {

/// A field report of nodal displacements and rotations.
void load_abaqus_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                               csm::NodalSolution& nodal);

/// One listing with six values per node.
void load_kelvo_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                              csm::NodalSolution& nodal);

/// A translation listing and a rotation listing of three values per node,
/// joined by node label; a node without rotations keeps three values.
void load_kelvo_nodal_results(const boost::filesystem::path& translations,
                              const boost::filesystem::path& rotations,
                              const csm::ModelGraph& graph, csm::NodalSolution& nodal);

/// The join of the two-listing load above, from the parsed listings (the
/// path entry parses both and calls this).
void join_kelvo_nodal_results(const quobin::ResultContainer& translations,
                              const quobin::ResultContainer& rotations,
                              const csm::ModelGraph& graph, csm::NodalSolution& nodal);

/// The displacement block of a printed listing chosen by subcase and load
/// factor (each only when its flag is set).
void load_nastran_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                                csm::NodalSolution& nodal, bool subcase_given,
                                std::uint32_t subcase, bool load_factor_given,
                                double load_factor);

/// Turns each node's six values that `nodal_rotations` holds angles for
/// (degrees, values 0-2) from the node's own axes into global axes.
void process_nodal_rotations(const quobin::ResultContainer& nodal_rotations,
                             const csm::ModelGraph& graph, csm::NodalSolution& nodal);

namespace load_results_helper {

/// Copies each entry's values into the entry of the node with its label:
/// zeros first, then up to six values. Nodes of the model without an entry
/// are zeroed and counted as missing. The vector is emptied and sized to
/// the node count only when its length differs from it.
void fill_nodal_pp_pmap(const quobin::ResultContainer& container, const csm::ModelGraph& graph,
                        csm::NodalSolution& nodal);

}  // namespace load_results_helper

}  // namespace tamrel::io
