#pragma once
/// Reader of the solver's printed nodal listings (FORMAT.md beside the
/// library): one entry per data line, in file order.

#include <boost/filesystem/path.hpp>

#include <string>
#include <string_view>

#include "quobin/result_container.hpp"

namespace quobin::kelvo {

class NodalResultParser {
public:
  /// Empties `container` and fills it from the listing at `path`, taking
  /// the first `n` values of each data line (fewer when the line has
  /// fewer). Throws `orvo::runtime_error` naming the file when it cannot be
  /// read or holds no data line.
  void operator()(const boost::filesystem::path& path, ResultContainer& container,
                  unsigned n) const;

  /// The same on a listing already in memory; `name` stands for the file
  /// in messages.
  void parse(std::string_view text, const std::string& name, ResultContainer& container,
             unsigned n) const;
};

}  // namespace quobin::kelvo
