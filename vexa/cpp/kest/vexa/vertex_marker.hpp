#pragma once
/// The vertex index that stands for a scope label the model does not hold.

#include <cstdint>
#include <limits>

namespace kest::vexa {

/// Marker of a scope label the model does not hold.
inline constexpr std::uint64_t not_found_vertex = std::numeric_limits<std::uint64_t>::max();

}  // namespace kest::vexa
