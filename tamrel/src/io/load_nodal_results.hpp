#pragma once
/// Nodal deformations and rotations of outside solvers into a solution's
/// nodal vector (six values per node, by node global index).

#include <boost/filesystem/path.hpp>

#include <cstdint>

#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io {

// Not available yet: each reader raises `orvo::runtime_error` naming itself.

/// A field report of nodal displacements and rotations.
void load_abaqus_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                               csm::NodalSolution& nodal);

/// One listing with six values per node.
void load_kelvo_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                              csm::NodalSolution& nodal);

/// A translation listing and a rotation listing of three values per node.
void load_kelvo_nodal_results(const boost::filesystem::path& translations,
                              const boost::filesystem::path& rotations,
                              const csm::ModelGraph& graph, csm::NodalSolution& nodal);

/// The displacement block of a printed listing chosen by subcase and load
/// factor (each only when its flag is set).
void load_nastran_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                                csm::NodalSolution& nodal, bool subcase_given,
                                std::uint32_t subcase, bool load_factor_given,
                                double load_factor);

}  // namespace tamrel::io
