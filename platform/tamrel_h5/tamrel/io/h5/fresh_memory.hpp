#pragma once
/// Buffers a loader is about to fill whole, mapped ahead
/// (`orvo::map_for_writing`).

#include <cstddef>

#include "orvo/fresh_memory.hpp"

namespace tamrel::io::h5 {

using orvo::map_for_writing;

/// `values.reserve(count)`, the new room mapped by `map_for_writing`: the
/// resize or the appends that follow then write to pages already there.
template <typename Vector>
void reserve_mapped(Vector& values, std::size_t count) {
  values.reserve(count);
  map_for_writing(values.data() + values.size(), (values.capacity() - values.size()) * sizeof(*values.data()));
}

}  // namespace tamrel::io::h5
