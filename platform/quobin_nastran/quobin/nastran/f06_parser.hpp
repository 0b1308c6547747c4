#pragma once
/// Reader of the displacement vectors of a printed solver listing (F06;
/// FORMAT.md beside the library).

#include <boost/filesystem/path.hpp>

#include <string>
#include <string_view>

#include "quobin/result_container.hpp"

namespace quobin::nastran {

class F06Parser {
public:
  /// Empties `container` and fills it with one entry of six values (T1 T2
  /// T3 R1 R2 R3) per grid point of the selected displacement block: the
  /// block of `subcase` when `subcase_given`, within a relative 1e-6 of
  /// `load_factor` when `load_factor_given`, of the first subcase printed
  /// when neither is given; the last printed when several remain.
  /// Throws `orvo::runtime_error` naming the file when it cannot be read,
  /// holds a malformed displacement line, or nothing is selected.
  void operator()(const boost::filesystem::path& path, ResultContainer& container,
                  bool subcase_given, unsigned subcase, bool load_factor_given,
                  double load_factor) const;

  /// The same on a listing already in memory; `name` stands for the file.
  void parse(std::string_view text, const std::string& name, ResultContainer& container,
             bool subcase_given, unsigned subcase, bool load_factor_given,
             double load_factor) const;
};

}  // namespace quobin::nastran
