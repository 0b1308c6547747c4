#pragma once
/// Reader of the nodal displacements and rotations of a field output report
/// (FORMAT.md beside the library).

#include <boost/filesystem/path.hpp>

#include <string>
#include <string_view>

#include "quobin/result_container.hpp"

namespace quobin::abaqus {

class DeformationParser {
public:
  /// Empties `container` and fills it with one entry per node row of every
  /// nodal section, in file order: U.U1 to U.U3 as values 0 to 2 and
  /// UR.UR1 to UR.UR3 as 3 to 5, as many values as the section's highest
  /// such column needs (missing ones 0). Throws `orvo::runtime_error`
  /// naming the file when it cannot be read, a section has no U column or
  /// a malformed row, or the report holds no node row at all.
  void operator()(const boost::filesystem::path& path, ResultContainer& container) const;

  /// The same on a report already in memory; `name` stands for the file.
  void parse(std::string_view text, const std::string& name, ResultContainer& container) const;
};

}  // namespace quobin::abaqus
