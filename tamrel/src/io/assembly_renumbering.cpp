/*
 * Moves solver results from the labels of an assembled solver model back to the labels of the
 * model graph. The mapping files fill two maps from model label to solver label, one for elements
 * and one for nodes. Each renumbering pass then copies its containers, clears them and refills
 * them by walking the graph's entities and fetching the entry stored under the mapped solver
 * label. Results that no model entity maps to are dropped on the way.
 */
#include "tamrel/src/io/assembly_renumbering.hpp"

#include <array>
#include <cstddef>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/quoted_path.hpp"
#include "tamrel/io/h5/mesh_mapping.hpp"
#include "tamrel/src/io/result_label_maps.hpp"

namespace tamrel::io {

namespace {

using quobin::ResultContainer;

/// Appends the entry of `copy` that `index` holds for `solver_label`, under
/// `model_label`; false when the copy has no entry of that label.
bool append_mapped(ResultContainer& target, const ResultContainer& copy, const IndexMap& index,
                   std::uint32_t solver_label, std::uint32_t model_label) {
  // A missing entry is an ordinary case: the callers ignore the return value, so a container may
  // cover only part of the elements or nodes.
  const auto found = index.find(solver_label);
  if (found == index.end()) return false;
  target.append(model_label, copy.entry(found->second));
  return true;
}

void renumber_elements(const csm::ModelGraph& graph, const h5::LabelMap& element_map,
                       ResultContainer& stress_data, ResultContainer& strain_data,
                       ResultContainer& nodal_temperatures, ResultContainer& shear_forces,
                       ResultContainer& material_records) {
  // The copies must be taken before the clearing below, since they become the only source of the
  // entries. Refilling in place would mix the two numberings, because a model label can equal the
  // solver label of another element.
  const ResultContainer tmp_stresses = stress_data, tmp_strains = strain_data,
                        tmp_temperatures = nodal_temperatures, tmp_forces = shear_forces,
                        tmp_records = material_records;
  for (ResultContainer* c :
       {&stress_data, &strain_data, &nodal_temperatures, &shear_forces, &material_records})
    c->clear();
  ORVO_LOG(info) << "  - Realocate element results ...";
  // Strains are fetched below with the position found for the stresses, so both containers must
  // hold the same elements in the same order. This check covers the count only.
  ORVO_ASSERT_TEXT(tmp_stresses.size() == tmp_strains.size(),
                   "tmp_stresses.size() == tmp_strains.size()",
                   "apply_assembly_renumbering: Strain and stress data mismatch.");
  const ElementLabelMap label_map = make_element_label_map(graph);
  // The indices are built from the copies because the targets are already empty. Strains get no
  // index of their own, as they share the one of the stresses.
  const IndexMap stress_index = make_index_map(tmp_stresses);
  const IndexMap temperature_index = make_index_map(tmp_temperatures);
  const IndexMap force_index = make_index_map(tmp_forces);
  const IndexMap record_index = make_index_map(tmp_records);
  std::size_t reallocated = 0, unmapped = 0;
  // The loop runs over model elements, not over results. With a map entry 10 -> 205, the entry
  // stored under solver label 205 is appended under label 10. Two model labels mapped to the same
  // solver label each receive the entry, since the copies are never consumed.
  for (const auto& [model_label, vd] : label_map) {
    const auto mapped = element_map.find(model_label);
    // An element absent from the map ends up without results, even if the solver data holds an
    // entry under its own number: that number belongs to the solver's labelling.
    if (mapped == element_map.end()) {
      ++unmapped;
      continue;
    }
    const std::uint32_t solver_label = mapped->second;
    const auto stress = stress_index.find(solver_label);
    if (stress != stress_index.end()) {
      stress_data.append(model_label, tmp_stresses.entry(stress->second));
      strain_data.append(model_label, tmp_strains.entry(stress->second));
    }
    append_mapped(nodal_temperatures, tmp_temperatures, temperature_index, solver_label,
                  model_label);
    append_mapped(shear_forces, tmp_forces, force_index, solver_label, model_label);
    append_mapped(material_records, tmp_records, record_index, solver_label, model_label);
    // Counts mapped elements, including those for which no container had an entry.
    ++reallocated;
  }
  ORVO_LOG(debug) << "    - " << reallocated << " element results reallocated.";
  ORVO_LOG(debug) << "    - " << unmapped << " element results without renumbering information.";
}

void renumber_nodes(const csm::ModelGraph& graph, const h5::LabelMap& node_map,
                    ResultContainer& nodal_coordinates, ResultContainer& nodal_rotations,
                    ResultContainer& deformation_data) {
  // Targets, copies and indices are parallel arrays: position c must mean the same container in
  // all three, as the append loop below pairs them by c.
  const std::array<ResultContainer*, 3> targets{&nodal_coordinates, &nodal_rotations,
                                                &deformation_data};
  // The array holds full copies, not references, so clearing the targets on the next step leaves
  // them intact.
  const std::array<ResultContainer, 3> copies{nodal_coordinates, nodal_rotations,
                                              deformation_data};
  for (ResultContainer* c : targets) c->clear();
  const std::array<IndexMap, 3> indices{make_index_map(copies[0]), make_index_map(copies[1]),
                                        make_index_map(copies[2])};
  ORVO_LOG(info) << "  - Realocate nodal results ...";
  std::size_t reallocated = 0, unmapped = 0;
  const std::size_t n = num_vertices(graph);
  // Vertex descriptors are used as plain integers from 0 to n - 1, so the refilled containers
  // receive their nodes in vertex order.
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (graph[vd].type() != csm::entity_base::NODE) continue;
    const std::uint32_t model_label =
        graph[vd].template get_raw<tamrel::node<csm::entity_base, 3>>()->label();
    const auto mapped = node_map.find(model_label);
    if (mapped == node_map.end()) {
      ++unmapped;
      continue;
    }
    // The three containers are looked up independently, so a node without a rotation entry, for
    // instance, still keeps its coordinates and deformation.
    for (std::size_t c = 0; c < 3; ++c)
      append_mapped(*targets[c], copies[c], indices[c], mapped->second, model_label);
    ++reallocated;
  }
  ORVO_LOG(debug) << "    - " << reallocated << " nodal results reallocated.";
  ORVO_LOG(debug) << "    - " << unmapped << " nodal results without renumbering information.";
}

}  // namespace

// Gathers all mapping files into one pair of maps, then hands over to the overload below. Without
// any paths both maps stay empty and the results keep their labels.
void apply_assembly_renumbering(const csm::ModelGraph& graph,
                                const std::vector<boost::filesystem::path>& mapping_paths,
                                ResultContainer& nodal_coordinates,
                                ResultContainer& nodal_rotations,
                                ResultContainer& deformation_data, ResultContainer& stress_data,
                                ResultContainer& strain_data,
                                ResultContainer& nodal_temperatures,
                                ResultContainer& shear_forces,
                                ResultContainer& material_records) {
  ORVO_LOG(info) << "Applying assembly renumbering to solution containers...";
  h5::LabelMap element_map, node_map;
  // A file that cannot be read would leave the results under solver labels,
  // attached to whatever model entities carry those numbers: refuse it
  // before anything changes.
  for (const boost::filesystem::path& path : mapping_paths)
    if (!h5::load_mesh_mapping(path, element_map, node_map))
      ORVO_RUNTIME_ERROR("Failed to load renumbering mapping file " + orvo::io::quoted_path(path));
  apply_assembly_renumbering(graph, element_map, node_map, nodal_coordinates, nodal_rotations,
                             deformation_data, stress_data, strain_data, nodal_temperatures,
                             shear_forces, material_records);
}

void apply_assembly_renumbering(const csm::ModelGraph& graph, const h5::LabelMap& element_map,
                                const h5::LabelMap& node_map,
                                ResultContainer& nodal_coordinates,
                                ResultContainer& nodal_rotations,
                                ResultContainer& deformation_data, ResultContainer& stress_data,
                                ResultContainer& strain_data,
                                ResultContainer& nodal_temperatures,
                                ResultContainer& shear_forces,
                                ResultContainer& material_records) {
  ORVO_LOG(debug) << "  - Renumbering data for " << element_map.size() << " elements found.";
  ORVO_LOG(debug) << "  - Renumbering data for " << node_map.size() << " nodes found.";
  // An empty map means no renumbering for that kind of entity. The test is needed because a pass
  // clears its containers first: with an empty map every lookup would fail and all results would
  // be lost. Elements and nodes are decided separately, so one kind can be renumbered while the
  // other stays as it is.
  if (!element_map.empty())
    renumber_elements(graph, element_map, stress_data, strain_data, nodal_temperatures,
                      shear_forces, material_records);
  if (!node_map.empty())
    renumber_nodes(graph, node_map, nodal_coordinates, nodal_rotations, deformation_data);
}

}  // namespace tamrel::io
