#pragma once
/// Unit factors between unit systems and the translation of the unit-system
/// numbers that bulk-data archives and solver result files carry into the
/// entity library's unit-system types and back.

#include <array>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <utility>

#include "tamrel/csm/unit_system.hpp"

namespace tamrel::csm {

/// Factor by which a stress given in `from` is multiplied to express it in
/// `to`: the force unit over the squared length unit of each system. An
/// empty pointer raises `orvo::runtime_error` naming the argument; errors of
/// the unit library pass through.
double stress_conversion_factor(const boost::shared_ptr<UnitSystem>& from,
                                const boost::shared_ptr<UnitSystem>& to);

/// Factor by which a length given in `from` is multiplied to express it in
/// `to`. An empty pointer raises `orvo::runtime_error` naming the argument;
/// errors of the unit library pass through.
double length_conversion_factor(const boost::shared_ptr<UnitSystem>& from,
                                const boost::shared_ptr<UnitSystem>& to);

/// Factor by which a force per length (a running load, such as an element
/// force of a shell) given in `from` is multiplied to express it in `to`.
/// An empty pointer raises `orvo::runtime_error` naming the argument; errors
/// of the unit library pass through.
double force_per_length_conversion_factor(const boost::shared_ptr<UnitSystem>& from,
                                          const boost::shared_ptr<UnitSystem>& to);

/// A fixed table from one number to another. Built at compile time and
/// never changed, so any number of threads may read it at once; a number
/// the table lacks translates to 0 (no unit system) and changes nothing.
template <std::size_t N>
class UnitSystemNumberTable {
public:
  using Entry = std::pair<int, int>;

  constexpr explicit UnitSystemNumberTable(const std::array<Entry, N>& entries)
      : entries_(entries) {}

  /// The number `key` maps to, or 0.
  constexpr int lookup(int key) const {
    for (const Entry& entry : entries_)
      if (entry.first == key) return entry.second;
    return 0;
  }

  constexpr const std::array<Entry, N>& entries() const { return entries_; }

private:
  std::array<Entry, N> entries_;
};

/// "unit_system" number of a bulk-data archive -> unit-system type. Numbers
/// 1 and 5 both name the CGS system; 2 to 4, 9, 13 and 14 name systems
/// without a type here and give 0 like any unknown number.
inline constexpr UnitSystemNumberTable<14> archive_unit_system_types{{{
    {0, UNIT_SYSTEM_SI},
    {1, UNIT_SYSTEM_CGS},
    {2, UNIT_SYSTEM_NONE},
    {3, UNIT_SYSTEM_NONE},
    {4, UNIT_SYSTEM_NONE},
    {5, UNIT_SYSTEM_CGS},
    {6, UNIT_SYSTEM_MPA},
    {7, UNIT_SYSTEM_BFT},
    {8, UNIT_SYSTEM_BIN},
    {9, UNIT_SYSTEM_NONE},
    {10, UNIT_SYSTEM_UMKS},
    {11, UNIT_SYSTEM_MKS},
    {13, UNIT_SYSTEM_NONE},
    {14, UNIT_SYSTEM_NONE},
}}};

/// Unit-system type -> the "unit_system" number written into archives.
inline constexpr UnitSystemNumberTable<8> archive_unit_system_codes{{{
    {UNIT_SYSTEM_NONE, 0},
    {UNIT_SYSTEM_SI, 0},
    {UNIT_SYSTEM_MKS, 11},
    {UNIT_SYSTEM_UMKS, 10},
    {UNIT_SYSTEM_CGS, 5},
    {UNIT_SYSTEM_MPA, 6},
    {UNIT_SYSTEM_BFT, 7},
    {UNIT_SYSTEM_BIN, 8},
}}};

/// Unit-system number of a solver result file -> unit-system type.
inline constexpr UnitSystemNumberTable<8> result_file_unit_system_types{{{
    {0, UNIT_SYSTEM_NONE},
    {1, UNIT_SYSTEM_SI},
    {2, UNIT_SYSTEM_CGS},
    {3, UNIT_SYSTEM_BFT},
    {4, UNIT_SYSTEM_BIN},
    {5, UNIT_SYSTEM_MKS},
    {6, UNIT_SYSTEM_MPA},
    {7, UNIT_SYSTEM_UMKS},
}}};

}  // namespace tamrel::csm
