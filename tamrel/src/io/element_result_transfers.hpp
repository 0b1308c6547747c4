#pragma once
/// Element results of the binary result file besides strains and stresses:
/// progressive damage, transverse shear forces and element nodal
/// temperatures, placed by element object index.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "quobin/result_container.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io::load_results_helper {

/// Spreads each element's damage record (the material record of type 12)
/// over its layers and points, eight values per point. Returns the number
/// of model elements that had a damage record, whether or not it fitted.
std::uint32_t fill_progressive_damage_results(const quobin::ResultContainer& material_records,
                                              const csm::ModelGraph& graph,
                                              csm::ProgressiveDamage& pdmg);

/// Two transverse shear forces per element, turned into the layup's
/// reference direction for layered elements of an ordinary model. The
/// vector always starts over: one pair per element object index, zeros
/// where nothing was placed; empty when the container is.
void fill_shear_forces(const quobin::ResultContainer& shear_forces, const csm::ModelGraph& graph,
                       csm::ElementForces& forces);

/// The element's reference angle in degrees from its element-wise ply
/// properties: that of the first ply edge, or with `average` the mean of
/// the ply angles plus their draping correction. False and 0.0 without any
/// analysis ply.
std::pair<bool, double> element_reference_angle(const csm::ModelGraph& graph, std::uint64_t vd,
                                                bool average);

/// Element nodal temperatures per layer, at the corner nodes and, for
/// layered shells, at bottom, middle and top. Returns the number of layered
/// elements that received temperatures.
std::uint32_t fill_temperature_pp_pmap_from_kelvo_data(const quobin::ResultContainer& temperatures,
                                                       const csm::ModelGraph& graph,
                                                       csm::ElementTemperatures& element_temperatures);

/// How the solver's temperatures of one element are read past repeated
/// nodes. Given the element's type id, its node index `k` within a
/// position, the read index `index` of that node's value and the number of
/// values of its entry, returns the read index of the next node.
std::size_t next_temperature_index(std::uint32_t type_id, std::size_t k, std::size_t index,
                                   std::size_t entry_size);

}  // namespace tamrel::io::load_results_helper
