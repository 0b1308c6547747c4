/*
 * Instantiates the load and save templates for ModelGraph, the graph type of the model, and holds
 * the size check for storing it. The two impl headers included here supply the template bodies, so
 * code that sees only the declarations can link against these instances.
 */
#include "tamrel/src/io/kesth5/section_instances.hpp"

#include "tamrel/src/io/kesth5/load_kest_graph_impl.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph_impl.hpp"

namespace tamrel::io::kesth5 {

// Both counts must be strictly below the largest unsigned value. With a 32-bit unsigned,
// 4294967294 vertices pass and 4294967295 are refused.
void check_model_size(std::uint64_t num_vertices, std::uint64_t num_edges) {
  ORVO_ASSERT_TEXT(std::numeric_limits<unsigned>::max() > num_vertices &&
                       std::numeric_limits<unsigned>::max() > num_edges,
                   "std::numeric_limits<unsigned>::max() > num_vertices && "
                   "std::numeric_limits<unsigned>::max() > num_edges",
                   "Cannot store KESTH5 because the model is to big.");
}

using tamrel::csm::ModelGraph;

// An explicit instantiation must match its template's parameter list exactly, so a changed
// signature in the impl headers has to be repeated here.
template bool load_kest_graph_t<ModelGraph>(ModelGraph&, const boost::filesystem::path&,
                                            std::string&, std::string&);
template bool load_graph_kesth5<ModelGraph>(ModelGraph&, const boost::filesystem::path&,
                                            std::string&, std::string&);
template bool load_graph_kesth5_opened<ModelGraph>(ModelGraph&, const H5::H5File&,
                                            const boost::filesystem::path&, std::string&,
                                            std::string&);
template void save_kest_graph_t<ModelGraph>(ModelGraph&, const boost::filesystem::path&,
                                            std::string, bool, const boost::filesystem::path&,
                                            const SectionWrittenHook&);
template void save_kest_graph_opened<ModelGraph>(ModelGraph&, H5::H5File&,
                                                 const boost::filesystem::path&,
                                                 const std::string&, bool,
                                                 const boost::filesystem::path&);
template void save_graph_kesth5<ModelGraph>(ModelGraph&, const boost::filesystem::path&,
                                            const std::string&, bool,
                                            const boost::filesystem::path&);
// Changes the graph in place, hence the non-const reference, as in the load instances above.
template void post_load_upgrade<ModelGraph>(ModelGraph&, const std::string&);

}  // namespace tamrel::io::kesth5
