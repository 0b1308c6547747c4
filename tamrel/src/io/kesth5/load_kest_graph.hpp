#pragma once
/// Loading a model graph from a model file: the root attributes into the
/// graph-level record, the defining and the cached section into the graph,
/// the material file reference into `matfile`, then the upgrades of files
/// written by older versions.
///
/// A failure throws `orvo::runtime_error` and leaves the graph, its record
/// and its free slots as they were; the function never returns false.
///
/// Instantiated once for `tamrel::csm::ModelGraph` in `tamrel_kesth5`; the
/// bodies are in load_kest_graph_impl.hpp.

#include <boost/filesystem/path.hpp>

#include <string>

#include "tamrel/src/csm/model_graph.hpp"

namespace H5 {
class H5File;
}

namespace tamrel::io::kesth5 {

/// `name` gets the stored model name; `matfile` the stored material file
/// path, as stored (relative to the model file's folder), or stays as
/// passed when the file names none.
template <typename G>
bool load_kest_graph_t(G& graph, const boost::filesystem::path& file, std::string& name,
                       std::string& matfile);

template <typename G>
bool load_graph_kesth5(G& graph, const boost::filesystem::path& file, std::string& name,
                       std::string& matfile);

/// The same for a model file already open, such as one opened from an image
/// in memory; stored relative paths are taken relative to `directory`.
template <typename G>
bool load_graph_kesth5_opened(G& graph, const H5::H5File& file, const boost::filesystem::path& directory,
                       std::string& name, std::string& matfile);

extern template bool load_kest_graph_t<tamrel::csm::ModelGraph>(tamrel::csm::ModelGraph&,
                                                                const boost::filesystem::path&,
                                                                std::string&, std::string&);
extern template bool load_graph_kesth5<tamrel::csm::ModelGraph>(tamrel::csm::ModelGraph&,
                                                                const boost::filesystem::path&,
                                                                std::string&, std::string&);
extern template bool load_graph_kesth5_opened<tamrel::csm::ModelGraph>(tamrel::csm::ModelGraph&,
                                                                const H5::H5File&,
                                                                const boost::filesystem::path&,
                                                                std::string&, std::string&);

}  // namespace tamrel::io::kesth5
