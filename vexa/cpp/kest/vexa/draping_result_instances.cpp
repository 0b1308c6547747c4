// The draping result parser and loader instantiated once for the model graph.
#include "quobin/src/draping/result_parser_impl.hpp"
#include "tamrel/src/io/load_draping_results.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace quobin::draping {
// The template arguments are deduced from this signature, so the order and types of the output
// references must follow the parser's declaration. `DrapingElement` fills two separate lists, one
// before and one after `FlatWrapNode`.
template void parse_draping_result(const boost::filesystem::path&, std::string&, std::string&, std::string&,
                                   std::string&, std::vector<double>&, std::vector<double>&, std::vector<double>&,
                                   std::vector<double>&, std::vector<double>&, double&, std::vector<DrapingNode>&,
                                   std::vector<DrapingElement>&, std::vector<DrapingCorrection>&,
                                   std::vector<FlatWrapNode>&, std::vector<DrapingElement>&, std::string);
}  // namespace quobin::draping

namespace tamrel::io {
// `csm::ModelGraph` resolves because lookup from `tamrel::io` continues into the enclosing
// `tamrel`.
template void load_draping_result(csm::ModelGraph&, std::uint64_t, const boost::filesystem::path&,
                                  const std::string&);
}  // namespace tamrel::io
