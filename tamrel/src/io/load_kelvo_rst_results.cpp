/*
 * Brings one result set of a KELVO RST file into the solution's vectors. The two entry points
 * differ only in the parse callable they hand to `load_parsed`, which runs the parser into local
 * containers, renumbers these if asked, and passes each kind of result to its own transfer. The
 * nodal fill has to come before the nodal rotations, because the rotations turn values that
 * already stand in `nodal`. Containers are emptied as soon as their last reader is done.
 */
#include "tamrel/src/io/load_kelvo_rst_results.hpp"

#include "orvo/log/logger.hpp"
#include "quobin/kelvo/rst_parser.hpp"
#include "quobin/result_container.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/src/io/assembly_renumbering.hpp"
#include "tamrel/src/io/element_result_transfers.hpp"
#include "tamrel/src/io/load_nodal_results.hpp"
#include "tamrel/src/io/load_results_helper.hpp"

namespace tamrel::io {

namespace {

/// The import after `parse` filled the containers from the file, a path or
/// one already open.
template <typename Parse>
bool load_parsed(const Parse& parse, const csm::ModelGraph& graph, csm::NodalSolution& nodal,
                 csm::PostProcRecords& records, csm::ElementTemperatures& temperatures,
                 csm::ProgressiveDamage& pdmg, csm::ElementForces& forces, int result_set,
                 bool read_stresses_strains,
                 const std::vector<boost::filesystem::path>& mapping_paths) {
  namespace helper = load_results_helper;
  ORVO_LOG(info) << "Load KELVO results from RST file";
  // Parsing and renumbering work on these locals alone, so a throw in either step leaves the
  // solution as the caller passed it.
  quobin::ResultContainer nodal_coordinates, nodal_rotations, deformation_data, stress_data,
      strain_data, nodal_temperatures, shear_forces, material_records;
  // Passed to the parser by reference and read again by the element transfer, where it selects 11
  // instead of 6 stress values per solver point.
  bool has_principal_stresses = false;
  parse(nodal_coordinates, nodal_rotations, deformation_data, stress_data, strain_data,
        nodal_temperatures, shear_forces, material_records, has_principal_stresses, result_set,
        read_stresses_strains);
  if (!mapping_paths.empty()) {
    ORVO_LOG(debug) << "  - Applying renumbering mapping data from " << mapping_paths.size()
                    << " files.";
    // Has to run before the fills, since they find nodes and elements by the labels in the
    // containers. This is also the last use of the coordinates.
    apply_assembly_renumbering(graph, mapping_paths, nodal_coordinates, nodal_rotations,
                               deformation_data, stress_data, strain_data, nodal_temperatures,
                               shear_forces, material_records);
  }
  ORVO_LOG(debug) << "  - Clear nodal_coordinates";
  nodal_coordinates.clear();
  // The fill zeroes and rewrites the entry of each node it finds; run after the rotations, it
  // would replace turned values with unturned ones.
  helper::fill_nodal_pp_pmap(deformation_data, graph, nodal);
  process_nodal_rotations(nodal_rotations, graph, nodal);
  ORVO_LOG(debug) << "  - Clear nodal_rotations";
  nodal_rotations.clear();
  ORVO_LOG(debug) << "  - Clear deformation_data";
  deformation_data.clear();
  helper::fill_progressive_damage_results(material_records, graph, pdmg);
  ORVO_LOG(debug) << "  - Clear material_records";
  material_records.clear();
  if (any_material_depends_on(graph, "Temperature")) {
    ORVO_LOG(debug) << "  - Fill temperature result container:";
    helper::fill_temperature_pp_pmap_from_kelvo_data(nodal_temperatures, graph, temperatures);
  } else {
    ORVO_LOG(debug) << "  - Materials do not have a dependency on Temperature. Do not fill "
                       "temperature result container.";
  }
  ORVO_LOG(debug) << "  - Clear nodal_temperatures";
  nodal_temperatures.clear();
  // Stays false when stresses and strains are not requested, and `records` and `forces` are then
  // not touched. False is therefore no sign of failure; errors leave as exceptions.
  bool result = false;
  if (read_stresses_strains) {
    result = helper::fill_element_pp_pmaps_from_kelvo_data(stress_data, strain_data,
                                                           has_principal_stresses, graph, records);
    helper::fill_shear_forces(shear_forces, graph, forces);
  }
  ORVO_LOG(debug) << "  - Clear stress_data";
  stress_data.clear();
  ORVO_LOG(debug) << "  - Clear strain_data";
  strain_data.clear();
  ORVO_LOG(debug) << "  - Clear shear_forces";
  shear_forces.clear();
  ORVO_LOG(info) << "    Done";
  return result;
}

}  // namespace

bool load_kelvo_rst_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                            csm::NodalSolution& nodal, csm::PostProcRecords& records,
                            csm::ElementTemperatures& temperatures, csm::ProgressiveDamage& pdmg,
                            csm::ElementForces& forces, int result_set, bool read_stresses_strains,
                            const std::vector<boost::filesystem::path>& mapping_paths) {
  // Taking the pack by reference lets the parser fill the containers of `load_parsed`. Capturing
  // `path` by reference is enough, because the callable is used only during the call below.
  const auto parse = [&path](auto&... containers) {
    quobin::kelvo::RSTParser{}(path, containers...);
  };
  return load_parsed(parse, graph, nodal, records, temperatures, pdmg, forces, result_set,
                     read_stresses_strains, mapping_paths);
}

bool load_kelvo_rst_results_opened(const H5::H5File& file, const std::string& file_name,
                                   const csm::ModelGraph& graph, csm::NodalSolution& nodal,
                                   csm::PostProcRecords& records,
                                   csm::ElementTemperatures& temperatures,
                                   csm::ProgressiveDamage& pdmg, csm::ElementForces& forces,
                                   int result_set, bool read_stresses_strains,
                                   const std::vector<boost::filesystem::path>& mapping_paths) {
  // The pack is forwarded unchanged behind the source, so the argument order in `load_parsed` must
  // suit both overloads of the parser.
  const auto parse = [&file, &file_name](auto&... arguments) {
    quobin::kelvo::RSTParser{}(file, file_name, arguments...);
  };
  return load_parsed(parse, graph, nodal, records, temperatures, pdmg, forces, result_set,
                     read_stresses_strains, mapping_paths);
}

// Scans the vertices by index and stops at the first hit; a graph without orthotropic materials
// gives false.
bool any_material_depends_on(const csm::ModelGraph& graph, std::string variable) {
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    // The typed pointer below is dereferenced without a check, so the type test must come first.
    if (graph[vd].type() != csm::entity_base::ORTHOTROPIC_MATERIAL) continue;
    if (graph[vd].template get<csm::OrthotropicMaterial>()->depends_on(variable)) return true;
  }
  return false;
}

}  // namespace tamrel::io
