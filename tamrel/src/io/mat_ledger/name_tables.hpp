#pragma once
/// The tables of the material writer: display names of the internal names of
/// property sets and their values, which values each kind writes, and which
/// names carry units of which kind. Each is built on first use and only read
/// afterwards; look-ups go through `at`, so a missing name raises
/// "Unable to find key in unordered_map.".

#include <boost/unordered_map.hpp>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tamrel::io::mat_ledger {

using name_table = boost::unordered_map<std::string, std::string>;

/// Internal name -> display name, for every material (86 names).
const name_table& property_name_table();
/// Internal name -> display name of the values an isotropic material writes.
const name_table& isotropic_property_name_table();
/// Property-set kind -> (orthotropic, isotropic) value indices, in order.
const boost::unordered_map<int, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>>&
property_value_indices();
/// Internal name -> "density", "stress", "thermal expansion", "temperature" or
/// "energy per area" (the LaRC fracture toughness).
const name_table& unit_map();

/// `list[index]`, or `std::out_of_range` "invalid vector<T> subscript".
const std::string& checked(const std::vector<std::string>& list, std::size_t index);
double checked(const std::vector<double>& list, std::size_t index);

}  // namespace tamrel::io::mat_ledger
