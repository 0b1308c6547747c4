#pragma once
/// Fresh memory that is about to be filled whole.
///
/// A page first written one by one costs a trap each, and on a machine
/// whose page tables the host keeps that trap is most of what filling a
/// buffer of a few megabytes costs: asking the kernel for the whole range
/// at once takes about half the time.

#include <cstddef>

namespace orvo {

/// Maps the whole pages inside `[data, data + bytes)` writable ahead of
/// their first write. The bytes stay as they are; a partial page at either
/// end is left to the first write. Advisory: where the kernel offers no
/// such request, or refuses it, nothing happens.
void map_for_writing(void* data, std::size_t bytes) noexcept;

/// `values.reserve(count)`, the new room mapped by `map_for_writing`: the
/// resize or the appends that follow then write to pages already there.
template <typename Vector>
void reserve_mapped(Vector& values, std::size_t count) {
  values.reserve(count);
  map_for_writing(values.data() + values.size(), (values.capacity() - values.size()) * sizeof(*values.data()));
}

}  // namespace orvo
