#pragma once
/// Saving a model graph into a model file: the root attributes, the
/// material file reference, the defining section and, with `cache`, the
/// cached section of derived plies and relations.
///
/// Everything is collected and checked before any file exists; the file is
/// then written beside the target under a temporary name and renamed over
/// it once complete, so a failure leaves the previous file as it was and no
/// temporary behind.
///
/// Instantiated once for `tamrel::csm::ModelGraph` in `tamrel_kesth5`; the
/// bodies are in save_kest_graph_impl.hpp.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "tamrel/src/csm/model_graph.hpp"

namespace H5 {
class H5File;
}

namespace tamrel::io::kesth5 {

/// Called with the name of each section ("Definition", "Cache") after it
/// is written into the temporary file; lets tests fail a save half-way.
using SectionWrittenHook = std::function<void(const std::string& section)>;

template <typename G>
void save_kest_graph_t(G& graph, const boost::filesystem::path& file, std::string name,
                       bool cache, const boost::filesystem::path& matfile,
                       const SectionWrittenHook& section_written = {});

template <typename G>
void save_graph_kesth5(G& graph, const boost::filesystem::path& file, const std::string& name,
                       bool cache, const boost::filesystem::path& matfile);

/// The save above into `file`, open and empty (an image in memory, say),
/// stored paths made relative to `directory`. Nothing of the save that
/// precedes or follows the writing of the file (the temporary name, the
/// rename) takes place.
template <typename G>
void save_kest_graph_opened(G& graph, H5::H5File& file, const boost::filesystem::path& directory,
                            const std::string& name, bool cache,
                            const boost::filesystem::path& matfile);

/// Refuses a model whose vertex or edge count does not fit the file's
/// 32-bit numbers, the all-ones value kept free.
void check_model_size(std::uint64_t num_vertices, std::uint64_t num_edges);

extern template void save_kest_graph_t<tamrel::csm::ModelGraph>(
    tamrel::csm::ModelGraph&, const boost::filesystem::path&, std::string, bool,
    const boost::filesystem::path&, const SectionWrittenHook&);
extern template void save_kest_graph_opened<tamrel::csm::ModelGraph>(
    tamrel::csm::ModelGraph&, H5::H5File&, const boost::filesystem::path&, const std::string&,
    bool, const boost::filesystem::path&);
extern template void save_graph_kesth5<tamrel::csm::ModelGraph>(tamrel::csm::ModelGraph&,
                                                                const boost::filesystem::path&,
                                                                const std::string&, bool,
                                                                const boost::filesystem::path&);

}  // namespace tamrel::io::kesth5
