#pragma once
/// Name of the coordinate column of look-up tables.

#include <string>

namespace tamrel::names {
inline const std::string Location = "Location";
}  // namespace tamrel::names
