#pragma once
// Bodies of the model file loader; included by model_file_instances.cpp.

#include <H5Cpp.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo/io/h5/nodes.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_change_guard.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/io/quoted_path.hpp"
#include "orvo_utils/src/io/regular_file.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/io/kesth5/load_kest_graph.hpp"
#include "tamrel/src/io/kesth5/object_container.hpp"
#include "tamrel/src/io/kesth5/post_load_upgrade.hpp"

namespace tamrel::io::kesth5 {

namespace load_detail {

inline const std::string& prefix() {
  static const std::string text = "Failed to load KEST model from kesth5 file: ";
  return text;
}

/// The root attributes, each applied only when present.
template <typename G>
void apply_root_attributes(G& graph, const H5::Group& root,
                           const boost::filesystem::path& directory, std::string& name,
                           std::string& file_version) {
  namespace h5 = orvo::io::h5;
  tamrel::csm::GraphPropertyFunc<G> settings(graph);
  bool found = false;
  name = h5::get_std_str_attribute(root, "Name", found, true);
  file_version = h5::get_std_str_attribute(root, "Version", found, true);
  ORVO_LOG(info) << "- File version: " << file_version;

  const bool post_processing = h5::get_bool_attribute(root, "Post Processing Model", found, true);
  if (found) settings.post_processing_model(post_processing);

  const std::string results = h5::get_std_str_attribute(root, "Update Results Path", found, true);
  if (found && !results.empty()) {
    // Only a relative path is joined: the folder joined with an absolute
    // one would name a file below the folder.
    boost::filesystem::path path(results);
    if (path.is_relative()) path = directory / path;
    ORVO_LOG(debug) << "- Update results path: " << orvo::io::quoted_path(path);
    settings.h5_cache_path(path.string());
  }

  const double min_thickness =
      h5::get_double_attribute(root, "Minimum Analysis Ply Thickness", found, true);
  if (found) settings.minimum_analysis_ply_thickness(min_thickness);
  const double angle = h5::get_double_attribute(root, "Angle Tolerance", found, true);
  if (found) settings.angle_tolerance(angle);
  const double thickness =
      h5::get_double_attribute(root, "Relative Thickness Tolerance", found, true);
  if (found) settings.relative_thickness_tolerance(thickness);
  const bool default_tolerances =
      h5::get_bool_attribute(root, "Use Default Section Tolerances", found, true);
  if (found) settings.use_default_section_tolerances(default_tolerances);
  const bool nodal = h5::get_bool_attribute(root, "use_nodal_thicknesses", found, true);
  if (found) settings.use_nodal_thicknesses(nodal);

  const std::uint32_t unit_system = h5::get_uint32_attribute(root, "Unit System Type", found, false);
  if (found)
    settings.unit_system(boost::make_shared<tamrel::csm::UnitSystem>(static_cast<int>(unit_system)));
}

/// Reads one section and places it; the descriptors are shared by both.
template <typename G>
void load_section(G& graph, const H5::Group& group, const boost::filesystem::path& directory,
                  const char* name, bool defining,
                  std::vector<std::uint64_t>& vertex_descriptors) {
  H5ObjectContainer<G> section(directory, name, defining, 0);
  section.read(group);
  section.to_graph(graph, vertex_descriptors);
}

/// A placed vertex of a type no section could give an object would fail
/// far from here, at its first use.
template <typename G>
void check_objects(const G& graph, const std::vector<std::uint64_t>& vertex_descriptors) {
  for (std::size_t p = 0; p < vertex_descriptors.size(); ++p) {
    const std::uint64_t vd = vertex_descriptors[p];
    if (vd == tamrel::csm::null_vertex || graph[vd].has_object()) continue;
    ORVO_RUNTIME_ERROR(prefix() + "vertex at position " + std::to_string(p) + " of type " +
                       std::to_string(graph[vd].type()) + " has no object.");
  }
}

template <typename G>
void read_model_file(G& graph, const H5::H5File& h5file,
                     const boost::filesystem::path& directory, std::string& name,
                     std::string& matfile, std::string& file_version) {
  namespace h5 = orvo::io::h5;
  bool found = false;
  const H5::Group root = h5::get_group(h5file, "KEST", found, false);
  ORVO_ASSERT_TEXT(found, "found", prefix() + "Root node `KEST` not found.");
  apply_root_attributes(graph, root, directory, name, file_version);

  const H5::Group definition = h5::get_group(root, "Definition", found, false);
  ORVO_ASSERT_TEXT(found, "found", prefix() + "Group node `Definition` not found.");
  ORVO_LOG(info) << "- Load defining data";
  std::vector<std::uint64_t> vertex_descriptors;
  load_section(graph, definition, directory, "Definition", true, vertex_descriptors);

  const H5::Group cache = h5::get_group(root, "Cache", found, false);
  if (found) {
    ORVO_LOG(info) << "- Load cached data";
    load_section(graph, cache, directory, "Cache", false, vertex_descriptors);
  }
  check_objects(graph, vertex_descriptors);

  ORVO_LOG(debug) << "Read ExternalData node";
  const H5::Group external = h5::get_group(root, "ExternalData", found, false);
  // An unopened group reports any member as not found, so a missing
  // "ExternalData" reads like a missing "MaterialLedger".
  const H5::Group ledger = h5::get_group(external, "MaterialLedger", found, false);
  if (found) {
    const std::string path = h5::get_std_str_attribute(ledger, "path", found, true);
    if (found) matfile = path;
  }

  // Later numbering keeps clear of the labels the loaded model uses.
  auto& record = orvo::graph::graph_property_traits<G>::get(graph);
  record.loaded_max_node_label = record.max_node_label;
  record.loaded_max_element_label = record.max_element_label;
}

/// Both entries: `open` gives the file inside the guarded block, so that
/// failing to open it is reported like any other failure.
template <typename G, typename Open>
bool load_opened(G& graph, const std::string& source, const boost::filesystem::path& directory,
                 const Open& open, std::string& name, std::string& matfile) {
  orvo::io::h5::prepare_library();
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "Load KEST model from " << source;

  std::string file_version;
  // Out-parameters change only with a complete load, like the graph.
  std::string loaded_name;
  std::string loaded_matfile = matfile;
  try {
    orvo::graph::GraphChangeGuard<G> guard(graph);
    load_detail::read_model_file(graph, open(), directory, loaded_name, loaded_matfile,
                                 file_version);
    guard.commit();
  } catch (const H5::Exception& e) {
    ORVO_RUNTIME_ERROR(load_detail::prefix() + "Error: " + e.getDetailMsg());
  } catch (const std::exception& e) {
    ORVO_RUNTIME_ERROR(e.what());
  }
  name = loaded_name;
  matfile = loaded_matfile;

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ORVO_LOG(info) << "Finished loading of KEST model after " << elapsed.count() / 1000.0 << "s.";
  post_load_upgrade(graph, file_version);
  return true;
}

}  // namespace load_detail

template <typename G>
bool load_kest_graph_t(G& graph, const boost::filesystem::path& file, std::string& name,
                       std::string& matfile) {
  // The file itself is the root group; a copy of it as a plain group would
  // not be a valid group handle.
  // Before the library opens it: on a FIFO the open would block while
  // holding the library's lock.
  orvo::io::require_regular_file(file, "model file");
  const auto open = [&file] { return H5::H5File(file.string(), H5F_ACC_RDONLY); };
  return load_detail::load_opened(graph, orvo::io::quoted_path(file), file.parent_path(), open,
                                  name, matfile);
}

template <typename G>
bool load_graph_kesth5(G& graph, const boost::filesystem::path& file, std::string& name,
                       std::string& matfile) {
  return load_kest_graph_t(graph, file, name, matfile);
}

template <typename G>
bool load_graph_kesth5_opened(G& graph, const H5::H5File& file, const boost::filesystem::path& directory,
                       std::string& name, std::string& matfile) {
  const auto open = [&file]() -> const H5::H5File& { return file; };
  return load_detail::load_opened(graph, "an open file", directory, open, name, matfile);
}

}  // namespace tamrel::io::kesth5
