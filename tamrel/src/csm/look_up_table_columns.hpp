#pragma once
/// Whether a table column holds the values a link expects.

#include <cstddef>
#include <string>

#include "tamrel/csm/look_up_table.hpp"

namespace tamrel::csm::look_up_table {

/// A column of that name holds values of `type` (scalars or directions).
inline bool check_column_type(const LookUpTableBase& table, const std::string& name,
                              LookUpTableBase::column_type type) {
  const auto names = table.column_names();
  const auto types = table.column_types();
  for (std::size_t i = 0; i < names.size() && i < types.size(); ++i)
    if (names[i] == name) return types[i] == type;
  return false;
}

}  // namespace tamrel::csm::look_up_table
