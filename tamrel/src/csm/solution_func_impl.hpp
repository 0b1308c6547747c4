#pragma once
/// Definitions of the solution functor's loading and state members; include
/// only where they are instantiated (solution_instances.cpp).

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/prefetch.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "orvo_utils/src/io/quoted_path.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/src/csm/graph_index.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tamrel/src/csm/solution_readers.hpp"
#include "tamrel/src/csm/solution_units.hpp"
#include "tamrel/src/csm/unit_conversion.hpp"

namespace tamrel::csm {

namespace detail {

/// The layer check over the index's packed list: per element its record's
/// four sizes against its plies count, nothing else. The two choices are
/// made once for the pass, not per element.
template <bool Strains, bool Stresses>
std::uint64_t layer_mismatches(const std::vector<GraphIndex::LayeredCount>& counts,
                               const PostProcRecords& records, bool ascending) {
  const std::size_t n_records = records.size();
  const GraphIndex::LayeredCount* const first = counts.data();
  const std::size_t n = counts.size();
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Records read front to back stream in by themselves; out of order
    // they are asked for some elements ahead, so that the waits overlap.
    if (!ascending && i + orvo::graph::prefetch_distance < n) {
      const std::uint32_t r = first[i + orvo::graph::prefetch_distance].record;
      if (r < n_records) {
        const LayeredPostProcEntity& record = records[r];
        if constexpr (Strains) {
          orvo::graph::prefetch(&record.strains);
          orvo::graph::prefetch(&record.principal_strains);
        }
        if constexpr (Stresses) orvo::graph::prefetch(&record.principal_stresses);
      }
    }
    const GraphIndex::LayeredCount c = first[i];
    // A numbering that ran ahead of the records is not read past.
    if (c.record >= n_records) continue;
    const LayeredPostProcEntity& record = records[c.record];
    // Every compared vector holds one vector per layer, so its length in
    // bytes is compared with as many of those: no division per vector.
    using Layer = std::vector<double>;
    static_assert(sizeof(record.strains[0]) == sizeof(Layer) && sizeof(record.stresses[0]) == sizeof(Layer) &&
                  sizeof(record.principal_strains[0]) == sizeof(Layer) &&
                  sizeof(record.principal_stresses[0]) == sizeof(Layer));
    const std::size_t plies_bytes = std::size_t{c.plies} * sizeof(Layer);
    auto differs = [plies_bytes](const auto& layers) -> std::uint64_t {
      const auto bytes = static_cast<std::size_t>(reinterpret_cast<const char*>(layers.data() + layers.size()) -
                                                  reinterpret_cast<const char*>(layers.data()));
      return (bytes != 0) & (bytes != plies_bytes);
    };
    if constexpr (Strains) found += differs(record.strains) + differs(record.principal_strains);
    if constexpr (Stresses) found += differs(record.stresses) + differs(record.principal_stresses);
  }
  return found;
}

}  // namespace detail

template <typename Graph>
void SolutionFunc<Graph>::update_solution_set() {
  const boost::shared_ptr<Solution> solution = sp();
  if (!solution->active()) {
    solution->clear();
    solution->solution_set_uptodate(true);
    return;
  }
  ORVO_ASSERT_TEXT(solution->fem_uptodate() && solution->post_uptodate(),
                   "this->sp()->fem_uptodate() && this->sp()->post_uptodate()",
                   "Failed to load result set for solution " + solution->id() +
                       " because the solution is not up-to-date.");
  if (solution->solution_set_uptodate()) return;
  solution->clear();
  load();
  validate(true, true, "all");
  solution->solution_set_uptodate(true);
}

template <typename Graph>
std::uint64_t SolutionFunc<Graph>::validate(bool check_strains, bool check_stresses,
                                            const std::string& selection) {
  const boost::shared_ptr<Solution> solution = sp();
  const PostProcRecords& records = solution->postproc_vec;
  if (solution->format() == "kelvo:rst" && solution->read_stresses_strains() && records.empty()) {
    ORVO_LOG(info) << "Result file does not have any strain and stress data.";
    return 0;
  }

  const Graph& g = this->cgraph();
  // The name is converted before anything else is read, so a bad name fails
  // whatever the records hold.
  const bool all = selection == "all";
  unsigned set = 0;
  if (!all) {
    using Wrapper = std::remove_cvref_t<decltype(g[0])>;
    set = static_cast<unsigned>(orvo::graph::selection_set_enum<Wrapper>(selection));
  }
  if (records.size() != GraphPropertyFunc<Graph>(this->graph()).max_global_element_index()) {
    ORVO_LOG(debug) << "Validate Solution: PP map is not initialized yet.";
    return 0;
  }
  ORVO_LOG(debug) << "Validate Solution: Check layer-wise data of pp map.";
  auto mismatches_of = [&](std::size_t count, std::uint32_t index) -> std::uint64_t {
    const LayeredPostProcEntity& record = records[index];
    auto differs = [count](std::size_t layers) { return layers != 0 && layers != count; };
    std::uint64_t found = 0;
    if (check_strains) found += differs(record.strains.size()) + differs(record.principal_strains.size());
    if (check_stresses) found += differs(record.stresses.size()) + differs(record.principal_stresses.size());
    return found;
  };
  if constexpr (has_graph_index<Graph>) {
    // The index knows the layered elements, their record indices and their
    // ply counts: no element object is read.
    const auto index = GraphIndex::of(g);
    if (all) {
      // Every layered element is checked: the first without object raises
      // before any is counted, as it would in vertex order, and the rest
      // are the index's packed list.
      if (const std::size_t i = index->first_layered_without_object(); i < index->num_elements())
        g[index->elements()[i]].template get_raw<Element>();  // raises
      const auto& counts = index->layered_counts();
      const bool ascending = index->layered_records_ascending();
      if (check_strains && check_stresses) return detail::layer_mismatches<true, true>(counts, records, ascending);
      if (check_strains) return detail::layer_mismatches<true, false>(counts, records, ascending);
      if (check_stresses) return detail::layer_mismatches<false, true>(counts, records, ascending);
      return 0;
    }
    std::uint64_t mismatches = 0;
    const std::size_t count = index->num_elements();
    for (std::size_t i = 0; i < count; ++i) {
      // The records are found by object index, which the index holds: ask
      // for the four sizes some elements ahead, so that the waits overlap
      // when the records are not in element order.
      if (const std::size_t ahead = i + orvo::graph::prefetch_distance; ahead < count) {
        const std::uint32_t r = index->obj_index(ahead);
        if (r < records.size()) {
          const LayeredPostProcEntity& record = records[r];
          orvo::graph::prefetch(&record.strains);
          orvo::graph::prefetch(&record.principal_strains);
          orvo::graph::prefetch(&record.principal_stresses);
        }
      }
      if (!LayeredElement::is(index->element_type(i))) continue;
      const std::uint64_t v = index->elements()[i];
      if (!all && g[v].selection_state(set) != 1) continue;
      if (!index->element_entity(i)) g[v].template get_raw<Element>();  // raises
      const std::uint32_t record = index->obj_index(i);
      // A numbering that ran ahead of the records is not read past.
      if (record >= records.size()) continue;
      mismatches += mismatches_of(index->analysis_ply_count(i), record);
    }
    return mismatches;
  }

  // One pass over the vertices finds the analysis plies and the layered
  // elements to check with their record index; the plies' edge lists then
  // give each element's ply count (an edge appears in both lists, so these
  // are the counts of the elements' neighbours); a last loop compares over
  // the short list. The vertex array is read once, where a count before the
  // element pass would read it twice.
  const std::size_t n = num_vertices(g);
  struct Checked {
    std::uint64_t vertex;
    std::uint32_t index;
  };
  std::vector<Checked> checked;
  checked.reserve(records.size());  // one record per element
  std::vector<std::uint64_t> plies;
  for (std::size_t v = 0; v < n; ++v) {
    // Only the objects of elements are read: asking for the nodes' too
    // would spend the bandwidth the walk is bound by.
    const std::size_t ahead = v + orvo::graph::prefetch_distance;
    if (ahead < n && LayeredElement::is(g[ahead].type()))
      orvo::graph::prefetch(g[ahead].template get_raw<const void>());
    const auto& wrapper = g[v];
    const auto type = wrapper.type();
    if (type == entity_base::ANALYSIS_PLY) {
      plies.push_back(v);
      continue;
    }
    if (!LayeredElement::is(type)) continue;
    if (!all && wrapper.selection_state(set) != 1) continue;
    const std::uint32_t index = wrapper.template get_raw<Element>()->obj_index();
    // A numbering that ran ahead of the records is not read past.
    if (index >= records.size()) continue;
    checked.push_back({v, index});
  }
  std::vector<std::uint32_t> ply_counts(n, 0);
  for (const std::uint64_t ply : plies)
    for (auto [it, end] = adjacent_vertices(ply, g); it != end; ++it) ++ply_counts[*it];
  std::uint64_t mismatches = 0;
  for (const Checked& c : checked) mismatches += mismatches_of(ply_counts[c.vertex], c.index);
  return mismatches;
}

template <typename Graph>
void SolutionFunc<Graph>::update() {
  const boost::shared_ptr<Solution> solution = sp();
  if (solution->active()) {
    if (!solution->fem_uptodate()) {
      solution->clear();
      solution->set_cached_file_mtime();
      solution->solution_set_uptodate(false);
    }
  } else {
    solution->clear();
    solution->solution_set_uptodate(true);
  }
  solution->post_uptodate(true);
  solution->fem_uptodate(true);
}

template <typename Graph>
void SolutionFunc<Graph>::update_dependencies() {
  {
    const boost::shared_ptr<Solution> solution = sp();
    if (solution->fem_uptodate() && solution->post_uptodate()) return;
  }
  Graph& g = this->graph();
  for (auto [it, end] = out_edges(this->vertex(), g); it != end; ++it) {
    const auto other = target(*it, g);
    const auto type = g[other].type();
    if (PlotData::is(type)) {
      g[other].template get<PlotData>()->plot_uptodate(false);
    } else if (type == entity_base::SAMPLING_POINT) {
      continue;
    } else if (type == entity_base::ENVELOPE_SOLUTION) {
      g[other].template get<EnvelopeSolution>()->envelope_solution_uptodate(false);
    } else {
      ORVO_LOG(warning) << "solution::update_dependencies() does not update link to entity_type: "
                        << type << "\n";
    }
  }
}

template <typename Graph>
void SolutionFunc<Graph>::load() {
  namespace fs = boost::filesystem;
  const boost::shared_ptr<Solution> solution = sp();
  const std::string format = solution->format();
  const fs::path path = solution->path();
  boost::system::error_code error;
  if (!fs::is_regular_file(path, error)) {
    const std::string head = "File path (" + orvo::io::quoted_path(path) + ") of solution " +
                             solution->name() + " does not exist!\n";
    if (tamrel::Application::instance().platform_workflow())
      ORVO_RUNTIME_ERROR(head +
                         "In the case of a restored archive without results the solution has to "
                         "be newly created.\n"
                         "Clear the generated data of the solution and update it again.");
    ORVO_RUNTIME_ERROR(head + "Please assign new path.");
  }

  const SolutionReaders& readers = solution_readers();
  const Graph& g = this->cgraph();
  if (format == "abaqus:fieldreport") {
    readers.abaqus_nodal(path, g, solution->nodal_solution_vec);
  } else if (format == "kelvo:lstnod") {
    const fs::path path2 = solution->path2();
    if (path2.empty()) {
      readers.kelvo_nodal(path, g, solution->nodal_solution_vec);
    } else {
      if (!fs::is_regular_file(path2, error))
        ORVO_RUNTIME_ERROR("File path2 (" + orvo::io::quoted_path(path2) + ") of solution " +
                           solution->name() + " does not exist! Please assign new path.");
      readers.kelvo_nodal_pair(path, path2, g, solution->nodal_solution_vec);
    }
  } else if (format == "kelvo:rst") {
    load_rst(*solution);
  } else if (format == "nastran:f06") {
    const auto [subcase_given, subcase] = solution->subcase();
    const auto [load_factor_given, load_factor] = solution->load_factor();
    readers.nastran_nodal(path, g, solution->nodal_solution_vec, subcase_given,
                          static_cast<std::uint32_t>(subcase), load_factor_given, load_factor);
  } else {
    ORVO_RUNTIME_ERROR("Given result format " + format + " is unknown.");
  }

  solution->set_cached_file_mtime();
  if (solution->read_stresses_strains()) reset_solid_iss(solution->recompute_iss_of_solids());
}

template <typename Graph>
void SolutionFunc<Graph>::load_rst(Solution& solution) {
  namespace fs = boost::filesystem;
  const fs::path path = solution.path();
  fs::path lock = path;
  lock.replace_extension("lock");
  ORVO_LOG(debug) << "checking for lockfile : " << orvo::io::quoted_path(lock);
  // A lock path whose status cannot be read counts as no lock.
  boost::system::error_code error;
  if (fs::exists(fs::status(lock, error)))
    ORVO_RUNTIME_ERROR("Cannot load solution from " + orvo::io::quoted_path(path) +
                       ". Solver lockfile " + orvo::io::quoted_path(lock) + " exists.");

  const SolutionReaders& readers = solution_readers();
  std::vector<quobin::kelvo::RSTParser::SetInfo> sets;
  int n_sets = 0;
  int unit_system_number = 0;
  std::string title;
  readers.rst_info(path, sets, n_sets, unit_system_number, title);
  const auto file_units =
      boost::make_shared<UnitSystem>(result_file_unit_system_types.lookup(unit_system_number));

  const bool read_stresses_strains = solution.read_stresses_strains();
  const bool solid_results =
      readers.kelvo_rst(path, this->cgraph(), solution.nodal_solution_vec, solution.postproc_vec,
                        solution.element_temperatures, solution.pdmg, solution.element_forces,
                        solution.set(), read_stresses_strains,
                        solution.renumbering_mapping_paths());
  if (read_stresses_strains) solution.use_solid_results(solid_results);

  const boost::shared_ptr<UnitSystem> model_units =
      GraphPropertyFunc<Graph>(this->graph()).unit_system();
  const bool model_known = model_units && model_units->type() != UNIT_SYSTEM_NONE;
  const bool file_known = file_units->type() != UNIT_SYSTEM_NONE;
  if (!model_known)
    ORVO_LOG(info) << "Active model has unknown units, results from RST file are read without "
                      "unit conversions.";
  if (!file_known)
    ORVO_LOG(info) << "RST file has unknown units, results are read without unit conversions.";
  if (!model_known || !file_known) return;
  ORVO_LOG(info) << "Convert loaded results from RST file unit system " << *file_units
                 << " to model unit system " << *model_units;
  convert_loaded_results(solution, file_units, model_units);
}

template <typename Graph>
void SolutionFunc<Graph>::reset_solid_iss(bool recompute) {
  const boost::shared_ptr<Solution> solution = sp();
  if (!recompute || !solution->fem_uptodate()) return;
  const Graph& g = this->cgraph();
  PostProcRecords& records = solution->postproc_vec;
  const std::size_t n = num_vertices(g);
  for (std::size_t v = 0; v < n; ++v) {
    if (!LayeredNumIntElement::is(g[v].type())) continue;
    const std::uint32_t index = g[v].template get_raw<Element>()->obj_index();
    if (index < records.size()) records[index].iss_evaluated = false;
  }
}

}  // namespace tamrel::csm
