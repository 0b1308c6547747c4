#pragma once
/// Parsing a draping result text into its header values and records (the
/// format: quobin/src/draping/draping_grammars.hpp).

#include <boost/filesystem/path.hpp>
#include <string>
#include <vector>

#include "quobin/draping/draping_records.hpp"

namespace quobin::draping {

/// The largest magnitude a coordinate or result value of a draping result
/// may have. Far beyond any model's size in any unit, it keeps every sum,
/// centre, difference and squared distance formed from such values finite.
inline constexpr double max_value_magnitude = 1e100;

/// Parses `text` (or, when it is empty, the file at `path`). Records are
/// appended to the record vectors; a header output changes only when its
/// key occurs. Logs "- Parsing file content." and, after a complete parse,
/// a summary at info level. An incomplete parse (the text ends in blanks
/// after other characters) throws `orvo::runtime_error` "Parsing of
/// draping result file <path> failed."; the records appended so far stay.
/// A node, result or flat-wrap node line with a number that is not finite
/// or beyond `max_value_magnitude` throws `orvo::runtime_error` naming the
/// file (quoted), the block and the line.
/// Safe to call from several threads: the parsing library's shared state
/// is guarded by one process-wide mutex.
template <typename NodeVector, typename ElementVector, typename CorrectionVector, typename FlatWrapNodeVector>
void parse_draping_result(const boost::filesystem::path& path, std::string& name, std::string& id,
                          std::string& material_name, std::string& material_id,
                          std::vector<double>& draping_coefficient, std::vector<double>& seed_point,
                          std::vector<double>& draping_direction, std::vector<double>& draping_normal,
                          std::vector<double>& fiber_direction, double& mesh_size, NodeVector& nodes,
                          ElementVector& elements, CorrectionVector& corrections,
                          FlatWrapNodeVector& flatwrap_nodes, ElementVector& flatwrap_elements, std::string text);

extern template void parse_draping_result(const boost::filesystem::path&, std::string&, std::string&, std::string&,
                                          std::string&, std::vector<double>&, std::vector<double>&,
                                          std::vector<double>&, std::vector<double>&, std::vector<double>&,
                                          double&, std::vector<DrapingNode>&, std::vector<DrapingElement>&,
                                          std::vector<DrapingCorrection>&, std::vector<FlatWrapNode>&,
                                          std::vector<DrapingElement>&, std::string);

}  // namespace quobin::draping
