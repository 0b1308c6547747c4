#pragma once
/// Transfers of solver results from result containers into a solution's
/// result vectors. The element strain and stress transfer maps the solver's
/// points of each element (per layer and through-thickness position, some
/// repeated where the solver element has duplicate nodes) onto the model
/// element's layers and points.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "quobin/result_container.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_post_proc_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/graph_filter_predicates.hpp"
#include "tamrel/src/io/result_label_maps.hpp"

namespace tamrel::io::load_results_helper {

/// True for the element kinds whose solver element repeats nodes (the
/// triangular shells and prisms, the tetrahedra and the 13-node pyramid).
template <typename Graph>
bool has_duplicate_nodes(const Graph& graph, std::uint64_t vd) {
  switch (graph[vd].type()) {
    case 125: case 128: case 131: case 132: case 134: case 143: case 144: case 163: case 164:
      return true;
    default:
      return false;
  }
}

/// How the solver's values of one element fall onto the model's points.
struct ElementPointLayout {
  std::string type_name;  ///< for the diagnostic lines of an overrun
  unsigned num_layers = 0;
  /// Model points per position as the element reports them.
  unsigned num_int_points = 0;
  /// Positions per layer in the solver data (0: the data is not read).
  unsigned num_positions = 0;
  /// Solver points per position.
  unsigned solver_points = 4;
  bool duplicate_nodes = false;
  bool shell_4nqm6 = false;      ///< the centre point is the mean of the four
  bool prism_15n = false;        ///< homogeneous 15-node prism
  bool layered_prism_15n = false;
};

/// Fills `record`'s strains, stresses, von Mises strains and, with
/// `has_principal_stresses`, principal stresses from one element's solver
/// stress values `stresses` (6 or 11 per point) and strain values
/// `strains` (7 per point), consumed front to back across all layers and
/// positions. A read past either span or a write past a layer logs the
/// layout at debug level and throws `orvo::runtime_error` "Fill strain and
/// stress vector: Index exeeds the limit."; what was written stays.
void map_element_points(std::span<const double> stresses, std::span<const double> strains,
                        const ElementPointLayout& layout, bool has_principal_stresses,
                        csm::LayeredPostProcEntity& record);

/// Sizes each of `members` to `layers` layers of `points` zero values.
void zero_layers(csm::LayeredPostProcEntity& record, std::size_t layers, std::size_t points,
                 bool stress_members, bool strain_members);

/// Moves the solver's element strains and stresses into `records` (one per
/// element object index). Returns true when at least one layered solid
/// received data. Afterwards the elements of the kinds in use (layered
/// solids and homogeneous elements after solid data, layered shells
/// otherwise) get zero-filled members where they received nothing.
/// Entries of other labels are skipped; elements whose data does not fit
/// their layers are counted and left empty. Throws `orvo::assertion_error`
/// when the containers differ in size.
template <typename Graph>
bool fill_element_pp_pmaps_from_kelvo_data(const quobin::ResultContainer& stress_data,
                                           const quobin::ResultContainer& strain_data,
                                           bool has_principal_stresses, const Graph& graph,
                                           csm::PostProcRecords& records) {
  using csm::Element;
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "- Process element strain and stress results ... ";
  const std::uint32_t num_elements =
      orvo::graph::graph_property_traits<Graph>::get(graph).max_global_element_index;
  ORVO_LOG(debug) << "  Max global element index: " << num_elements;
  if (stress_data.size() == 0 && strain_data.size() == 0) return false;
  if (records.size() != num_elements) records.resize(num_elements);
  ORVO_ASSERT_TEXT(stress_data.size() == strain_data.size(),
                   "stress_data.size() == strain_data.size()",
                   " Strain and stress data do not fit. Must have equal size.\n");

  const ElementLabelMap label_map = make_element_label_map(graph);
  const entity_filter_predicate<const Graph> is_ply(&graph, csm::entity_base::ANALYSIS_PLY);
  const unsigned v = has_principal_stresses ? 11 : 6;
  std::size_t processed = 0, ignored = 0;
  bool result = false;
  ORVO_LOG(debug) << "  Loop over all elements in the stress and strain map ";

  auto record_of = [&](std::uint64_t vd, const Element& element) -> csm::LayeredPostProcEntity& {
    ORVO_ASSERT_TEXT(element.obj_index() < records.size(), "obj_index < records.size()",
                     "Element " + std::to_string(element.label()) + " has object index " +
                         std::to_string(element.obj_index()) + " outside the " +
                         std::to_string(records.size()) + " records of the model (vertex " +
                         std::to_string(vd) + ").");
    return records[element.obj_index()];
  };

  for (std::size_t i = 0; i < stress_data.size(); ++i) {
    const auto found = label_map.find(stress_data.label(i));
    if (found == label_map.end()) continue;
    const std::uint64_t vd = found->second;
    const auto type = graph[vd].type();
    if (!Element::is(type)) ORVO_RUNTIME_ERROR("Fill stain and stress data: Unknown type.");
    const Element& element = *graph[vd].template get_raw<Element>();
    csm::LayeredPostProcEntity& record = record_of(vd, element);
    record = csm::LayeredPostProcEntity{};
    ++processed;

    ElementPointLayout layout;
    layout.type_name = element.type_name();
    layout.num_int_points = element.num_int_points();
    layout.num_layers = csm::layered_element::num_layers(graph, vd, is_ply);
    if (layout.num_layers == 0) continue;

    const std::span<const double> S = stress_data.entry(i);
    const std::span<const double> E = strain_data.entry(i);
    const std::size_t nS = S.size(), nE = E.size(), nl = layout.num_layers;
    if (S.empty() && E.empty()) {
      zero_layers(record, nl, element.num_gauss_points(), true, true);
      record.principal_strains.clear();
      record.elastic_von_mises_stresses.clear();
      continue;
    }

    bool fits = true;
    if (csm::LayeredNumIntElement::is(type)) {
      fits = nS == nl * 4 * v * 2 && nE == nl * 56;
      layout.num_positions = 2;
      if (fits) record.stresses_evaluated = record.iss_evaluated = record.ilns_evaluated = true;
      if (fits) result = true;
    } else if (csm::LayeredShell::is(type)) {
      if (nS == nl * 4 * v * 3 && nE == nl * 84) layout.num_positions = 3;
      else if (nS == nl * 4 * v * 2 && nE == nl * 56) layout.num_positions = 2;
      else fits = false;
      if (fits) record.stresses_evaluated = record.iss_evaluated = true;
    } else if (csm::NumIntElement::is(type) && type != csm::entity_base::TETRA10N) {
      fits = nS == 8 * v && nE == 56;
      layout.num_positions = 1;
      layout.solver_points = 8;
    } else if (type == csm::entity_base::TETRA10N) {
      layout.num_positions = 1;
      if (nS == 4 * v) layout.solver_points = 4;
      else if (nS == 8 * v) layout.solver_points = 8;
      else {
        ORVO_LOG(warning)
            << "Tetra10N element result with incorrect data format. Element results are not parsed.";
        fits = false;
      }
      fits = fits && nS == layout.solver_points * v && nE == layout.solver_points * 7;
    } else {
      layout.num_positions = 0;
    }
    if (!fits) {
      ++ignored;
      continue;
    }
    layout.duplicate_nodes = has_duplicate_nodes(graph, vd);
    layout.shell_4nqm6 = type == csm::entity_base::LAYERED_SHELL4NQM6;
    layout.prism_15n = type == csm::entity_base::PRISM15N;
    layout.layered_prism_15n = type == csm::entity_base::LAYERED_PRISM15N;
    map_element_points(S, E, layout, has_principal_stresses, record);
  }

  const double seconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
      1000.0;
  ORVO_LOG(info) << "  Done for " << processed << " elements. t=" << seconds;
  if (ignored != 0)
    ORVO_LOG(warning) << "Stresses and strains for " << ignored
                      << " elements are ignored because the result data does not fit to the "
                         "corresponding elements or their layers.";
  ORVO_LOG(debug) << "- Initialize all remaining shell or solid elements that did not receive any "
                     "data ...";
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    const auto type = graph[vd].type();
    const bool taken = result ? (csm::LayeredNumIntElement::is(type) || csm::NumIntElement::is(type))
                              : csm::LayeredShell::is(type);
    if (!taken) continue;
    const Element& element = *graph[vd].template get_raw<Element>();
    csm::LayeredPostProcEntity& record = record_of(vd, element);
    zero_layers(record, csm::layered_element::num_layers(graph, vd, is_ply),
                element.num_gauss_points(), record.stresses.empty(), record.strains.empty());
  }
  return result;
}

}  // namespace tamrel::io::load_results_helper
