#pragma once
/// A word that tells the calling thread from every other live thread, read
/// without a look-up of a thread-local: in a shared library that may be
/// loaded at run time, such a look-up is a call. A thread that ends may
/// leave its word to a thread started later, so a word held in a shared
/// place must be taken back before its thread ends. Never 0.

#include <cstdint>
#if !(defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__)))
#include <bit>
#include <thread>
#endif

namespace orvo {

inline std::uintptr_t this_thread_word() noexcept {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__))
  // The thread pointer: the address of the thread's control block.
  return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#else
  static_assert(sizeof(std::thread::id) == sizeof(std::uintptr_t));
  return std::bit_cast<std::uintptr_t>(std::this_thread::get_id());
#endif
}

}  // namespace orvo
