/*
 * Saves a model graph in two stages: the graph is first sorted into two containers in memory, and
 * a file is then filled from them. save_with drives both stages and leaves the choice of file to a
 * callback: save_kest_graph_t supplies a temporary file that replaces the target,
 * save_kest_graph_opened one the caller has open. Within collect, vertices come before edges,
 * because an edge is stored by the positions its two ends were given. write_file runs last and
 * only reads what was collected, plus the settings of the graph.
 */
#pragma once
// Bodies of the model file saver; included by model_file_instances.cpp.

#include <H5Cpp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo/log/logger.hpp"
#include "orvo/relative_path.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/atomic_file.hpp"
#include "orvo_utils/src/io/quoted_path.hpp"
#include "tamrel/application.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/io/kesth5/object_container.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph.hpp"

namespace tamrel::io::kesth5 {

namespace save_detail {

// Starts the message of each error converted in save_with. The text is built on first use and
// shared by all sources that include this header.
inline const std::string& prefix() {
  static const std::string text = "Failed to save KEST model to kesth5 file. Error: ";
  return text;
}

// Marks a vertex that was given no position in either section. It cannot clash with a real
// position, since check_model_size keeps the all-ones value free.
inline constexpr std::uint32_t unset_position = std::numeric_limits<std::uint32_t>::max();

/// The registry by type id, vertex and edge ids apart (they are separate
/// number sets). Each stored class's `is` holds for its own id only, so
/// the look-up picks what a first-match walk over the rows would.
template <typename G>
struct RowsById {
  // The pointers refer to the rows inside the vector returned by type_registry, so that vector
  // must not grow or be destroyed once the maps are built.
  std::unordered_map<int, const TypeRow<G>*> vertex;
  std::unordered_map<int, const TypeRow<G>*> edge;

  // Builds the maps on the first call and returns the same object afterwards; the language makes
  // the initialization of a local static safe across threads.
  static const RowsById& get() {
    static const RowsById rows = [] {
      RowsById r;
      // emplace keeps an entry that is already there, so of two rows with the same kind and id the
      // earlier one wins.
      for (const TypeRow<G>& row : type_registry<G>())
        (row.kind == ObjectKind::vertex ? r.vertex : r.edge).emplace(row.type_id, &row);
      return r;
    }();
    return rows;
  }
  // Returns null for an unregistered id; collect relies on this to tell types with a row from
  // those without.
  static const TypeRow<G>* find(const std::unordered_map<int, const TypeRow<G>*>& map, int id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  }
};

/// Derived direction vertices are recomputed on every update and never stored.
inline bool is_direction_data(int type_id) { return type_id >= 1018 && type_id <= 1024; }

/// Sorts every vertex and edge into the two sections. Defining vertices are
/// registered first, and the cached positions start behind both the
/// flagged count and the defining rows, so the two ranges never collide
/// even when the flags disagree with the types. An edge goes to the
/// defining section only when both ends lie there.
template <typename G>
void collect(const G& graph, bool cache, std::uint32_t n_defining_flagged,
             H5ObjectContainer<G>& definition, H5ObjectContainer<G>& cached) {
  using Rows = RowsById<G>;
  const Rows& rows = Rows::get();
  const std::size_t n = num_vertices(graph);
  // Maps a vertex's index in the graph to its position in the file. The entries start unset and
  // are handed to save_vertex, the only place here where they can get a value.
  std::vector<std::uint32_t> positions(n, unset_position);

  // First pass: the row's section decides, not the vertex's flag. A registered type that is not
  // cache-only goes to the defining section even if it is not flagged as defining.
  for (std::size_t k = 0; k < n; ++k) {
    const auto& vertex = graph[k];
    const int type = static_cast<int>(vertex.type());
    if (const TypeRow<G>* row = Rows::find(rows.vertex, type)) {
      if (row->sections != Sections::cache_only)
        row->save_vertex(definition, vertex, positions[k], true);
    } else if (!is_direction_data(type) && vertex.defining) {
      // The save goes on without this vertex. Its position stays unset, so the edge loop below
      // also drops every edge that touches it.
      ORVO_LOG(warning) << "Serialization for defining vertex " << k << " of type " << type
                        << " not implemented.";
    }
  }
  // Must be taken after the first pass is complete and before the first cached vertex is saved.
  // With 10 flagged vertices and 12 defining rows the cached positions start at 12; with 10
  // flagged and 8 rows they start at 10, and 8 and 9 stay unused.
  const auto n_definition = static_cast<std::uint32_t>(definition.vertices().size());
  cached.set_index_offset(std::max(n_defining_flagged, n_definition));
  if (cache) {
    for (std::size_t k = 0; k < n; ++k) {
      const auto& vertex = graph[k];
      const TypeRow<G>* row = Rows::find(rows.vertex, static_cast<int>(vertex.type()));
      if (row == nullptr) continue;
      if (row->sections == Sections::cache_only)
        row->save_vertex(cached, vertex, positions[k], true);
      else if (vertex.template is<tamrel::csm::ModelingPly>())
        // The up-to-date flags, under the ply's defining position.
        row->save_vertex(cached, vertex, positions[k], false);
    }
  }

  // Runs only after both vertex passes, when every position that will be given is known.
  for (auto [it, end] = edges(graph); it != end; ++it) {
    const std::uint32_t s = positions[source(*it, graph)];
    const std::uint32_t t = positions[target(*it, graph)];
    // An edge with an end that is not stored has nothing to refer to. Without the cache this drops
    // the edges to cache-only vertices, which were never given a position.
    if (s == unset_position || t == unset_position) continue;
    const auto& edge = graph[*it];
    // Defining positions lie below n_definition and cached ones at or above it, so comparing
    // numbers is enough. With 12 defining rows, an edge from 3 to 7 is defining and one from 3 to
    // 12 is not.
    const bool in_definition = s < n_definition && t < n_definition;
    const auto type = static_cast<std::uint16_t>(edge.type());
    // A registered edge type is saved through its row, whatever its defining flag says; other
    // types keep only their two ends and the type number.
    if (const TypeRow<G>* row = Rows::find(rows.edge, type)) {
      if (in_definition)
        row->save_edge(definition, edge, s, t);
      else if (cache)
        row->save_edge(cached, edge, s, t);
    } else if (in_definition && edge.defining) {
      definition.add_edge(s, t, type);
    } else if (cache) {
      // Also takes unregistered edges between two defining vertices that are not flagged as
      // defining. When no cache is written, such edges are left out of the file.
      cached.add_edge(s, t, type);
    }
  }
}

// Stores the model-wide settings as attributes of the root group. The unit system comes in as a
// reference because save_with has already refused a model without one.
template <typename G>
void write_root_attributes(G& graph, const H5::Group& root, const std::string& name,
                           const boost::filesystem::path& directory,
                           const tamrel::csm::UnitSystem& unit_system) {
  namespace h5 = orvo::io::h5;
  const tamrel::csm::GraphPropertyFunc<G> settings(graph);
  const auto& application = orvo::Application<tamrel::Application>::instance();
  h5::create_str_attribute(root, "Name", name);
  h5::create_str_attribute(root, "Version", application.version());
  h5::create_str_attribute(root, "Revision", application.revision());
  h5::create_bool_attribute(root, "Post Processing Model", settings.post_processing_model());
  boost::filesystem::path results;
  // Made relative to the directory of the model file, as the material file path is in write_file.
  orvo::as_relative_to(settings.h5_cache_path(), directory, results);
  h5::create_vl_str_attribute(root, "Update Results Path", results.string());
  h5::create_double_attribute(root, "Minimum Analysis Ply Thickness",
                              settings.minimum_analysis_ply_thickness());
  h5::create_double_attribute(root, "Angle Tolerance", settings.angle_tolerance());
  h5::create_double_attribute(root, "Relative Thickness Tolerance",
                              settings.relative_thickness_tolerance());
  h5::create_bool_attribute(root, "Use Default Section Tolerances",
                            settings.use_default_section_tolerances());
  h5::create_bool_attribute(root, "use_nodal_thicknesses", settings.use_nodal_thicknesses());
  h5::create_uint32_attribute(root, "Unit System Type",
                              static_cast<std::uint32_t>(unit_system.type()));
  h5::create_str_attribute(root, "Unit System Name", unit_system.sonel_type_str());
}

/// Writes the whole model into `h5file`, open and empty.
template <typename G>
void write_file(G& graph, H5::H5File& h5file, const std::string& name, bool cache,
                const boost::filesystem::path& directory, const boost::filesystem::path& matfile,
                const tamrel::csm::UnitSystem& unit_system, H5ObjectContainer<G>& definition,
                H5ObjectContainer<G>& cached, const SectionWrittenHook& section_written) {
  // HDF5 refuses to create a group that already exists, which is why the file has to be empty.
  const H5::Group root = h5file.createGroup("/KEST");
  write_root_attributes(graph, root, name, directory, unit_system);
  const H5::Group external = root.createGroup("ExternalData");
  // An empty path means no material file: "ExternalData" is still created, but without a
  // "MaterialLedger" group.
  if (matfile != boost::filesystem::path()) {
    boost::filesystem::path relative;
    orvo::as_relative_to(matfile, directory, relative);
    const H5::Group ledger = external.createGroup("MaterialLedger");
    orvo::io::h5::create_str_attribute(ledger, "path", relative.string());
  }
  definition.save(root.createGroup("Definition"));
  if (section_written) section_written("Definition");
  // Without the cache there is no "Cache" group at all, rather than an empty one.
  if (cache) {
    cached.save(root.createGroup("Cache"));
    if (section_written) section_written("Cache");
  }
}

/// A save but for the file itself: checks and collects the model, then
/// calls `write_into` with the function that fills a file, which it calls
/// with the file to fill. HDF5 and system errors become the saver's error.
template <typename G, typename WriteInto>
void save_with(G& graph, const boost::filesystem::path& directory, const std::string& name,
               bool cache, const boost::filesystem::path& matfile,
               const SectionWrittenHook& section_written, const WriteInto& write_into) {
  if (cache) ORVO_LOG(info) << "- Save cache data";
  ORVO_LOG(info) << "- Directory for relative paths: " << orvo::io::quoted_path(directory);
  orvo::io::h5::prepare_library();

  const std::uint64_t n = num_vertices(graph);
  const std::uint64_t m = num_edges(graph);
  std::uint64_t d = 0;
  // Counts the flagged vertices, for the log and as the lowest position at which the cached
  // section may start.
  for (std::uint64_t k = 0; k < n; ++k) d += graph[k].defining ? 1 : 0;
  std::uint64_t e = 0;
  for (auto [it, end] = edges(graph); it != end; ++it) e += graph[*it].defining ? 1 : 0;
  ORVO_LOG(info) << "- Number of vertices in model: " << n << " (" << d << " defining)";
  ORVO_LOG(info) << "- Number of edges in model: " << m << " (" << e << " defining)";
  // Has to come before the casts of the defining count to 32 bits below; that count is at most n,
  // so it fits once n does.
  check_model_size(n, m);

  const boost::shared_ptr<tamrel::csm::UnitSystem> unit_system =
      tamrel::csm::GraphPropertyFunc<G>(graph).unit_system();
  // Raised before write_into is called, so no file has been opened for the save by then.
  if (!unit_system) ORVO_RUNTIME_ERROR("Cannot store KESTH5 because the model has no unit system.");

  H5ObjectContainer<G> definition(directory, "Definition", true, 0);
  // Starts behind the flagged count; collect moves the start further up if there are more defining
  // rows than flags.
  H5ObjectContainer<G> cached(directory, "Cache", false, static_cast<std::uint32_t>(d));
  collect(graph, cache, static_cast<std::uint32_t>(d), definition, cached);
  // Done once the container holds its objects and before write_file stores them.
  definition.path_to_relative(directory);

  // Covers only the writing. Errors raised above, and other exception types thrown while writing,
  // reach the caller without the common prefix.
  try {
    write_into([&](H5::H5File& h5file) {
      write_file(graph, h5file, name, cache, directory, matfile, *unit_system, definition, cached,
                 section_written);
    });
  } catch (const H5::Exception& error) {
    // H5::Exception does not derive from std::exception, so it needs a handler of its own.
    ORVO_RUNTIME_ERROR(prefix() + error.getDetailMsg());
  } catch (const std::system_error& error) {
    ORVO_RUNTIME_ERROR(prefix() + error.what());
  }
}

}  // namespace save_detail

template <typename G>
void save_kest_graph_t(G& graph, const boost::filesystem::path& file, std::string name,
                       bool cache, const boost::filesystem::path& matfile,
                       const SectionWrittenHook& section_written) {
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "Save KEST Model " << name << " to " << orvo::io::quoted_path(file);
  // Relative paths are based on the directory of the final file, not on the temporary one.
  save_detail::save_with(graph, file.parent_path(), name, cache, matfile, section_written,
                         [&](const auto& write) {
                           orvo::io::save_replacing(file, [&](const boost::filesystem::path& temporary) {
                             // The temporary exists already: created exclusively for this save.
                             H5::H5File h5file(temporary.string(), H5F_ACC_TRUNC);
                             write(h5file);
                             // Closed explicitly, since a failed close throws here, whereas the
                             // destructor would not pass the error on. The groups opened in
                             // write_file are already released, so none of them keeps the file
                             // open.
                             h5file.close();
                           });
                         });
  // Whole milliseconds divided by 1000.0 give seconds with decimals: 1234 ms is logged as 1.234s.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ORVO_LOG(info) << "Finished saving KEST Model " << name << " to kesth5 file after "
                 << elapsed.count() / 1000.0 << "s.";
}

template <typename G>
void save_kest_graph_opened(G& graph, H5::H5File& file, const boost::filesystem::path& directory,
                            const std::string& name, bool cache,
                            const boost::filesystem::path& matfile) {
  // The empty hook makes write_file skip its section calls. The file is neither closed nor flushed
  // here; that stays with the caller.
  save_detail::save_with(graph, directory, name, cache, matfile, {},
                         [&](const auto& write) { write(file); });
}

template <typename G>
void save_graph_kesth5(G& graph, const boost::filesystem::path& file, const std::string& name,
                       bool cache, const boost::filesystem::path& matfile) {
  // Leaves the hook at its empty default.
  save_kest_graph_t(graph, file, name, cache, matfile);
}

}  // namespace tamrel::io::kesth5
