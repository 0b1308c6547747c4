// The allocator settings the worker program runs with.
#pragma once

#include <optional>
#include <string>

namespace kest::vexa::worker {

/// The value of GLIBC_TUNABLES that adds the worker's heap settings to
/// `current` (the variable's value, null when unset): huge pages for the
/// heap, and blocks of up to 4 MiB (a request's output image, its index
/// buffers) taken from the heap and kept there rather than mapped and
/// unmapped at each request. A setting `current`
/// names already is left as it is. Nothing (nullopt) when it names them all.
std::optional<std::string> tunables_with_heap_settings(const char* current);

/// Starts the program again, once, with those settings, unless the variable
/// VEXA_KEST_WORKER_HEAP is set (any value; the restarted program has it
/// set, and "system" keeps the allocator's defaults), a library is preloaded
/// (a memory checker or profiler sits in front of the allocator), or the
/// program runs with raised privileges (the settings would be ignored).
/// Returns only where it does not start again; call it first thing in main.
void restart_with_heap_settings(char** argv);

}  // namespace kest::vexa::worker
