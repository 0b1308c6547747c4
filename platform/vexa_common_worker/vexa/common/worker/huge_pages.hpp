#pragma once
/// Huge-page advice for large buffers that are about to be filled.

#include <cstddef>

namespace vexa::common::worker {

/// Asks for huge pages behind the whole pages of `bytes` at `data` before
/// they are first touched: a buffer of hundreds of megabytes otherwise
/// costs one page fault per 4 KiB, which on a loaded machine takes longer
/// than reading the data into it. Ranges shorter than one huge page are
/// left alone. Only advice: where the system declines, nothing changes.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

/// The size of one huge page that the advice asks for (2 MiB).
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

}  // namespace vexa::common::worker
