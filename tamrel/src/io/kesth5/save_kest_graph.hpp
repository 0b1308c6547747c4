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

/// Refuses a model whose vertex or edge count does not fit the file's
/// 32-bit numbers, the all-ones value kept free.
void check_model_size(std::uint64_t num_vertices, std::uint64_t num_edges);

extern template void save_kest_graph_t<tamrel::csm::ModelGraph>(
    tamrel::csm::ModelGraph&, const boost::filesystem::path&, std::string, bool,
    const boost::filesystem::path&, const SectionWrittenHook&);
extern template void save_graph_kesth5<tamrel::csm::ModelGraph>(tamrel::csm::ModelGraph&,
                                                                const boost::filesystem::path&,
                                                                const std::string&, bool,
                                                                const boost::filesystem::path&);

}  // namespace tamrel::io::kesth5
