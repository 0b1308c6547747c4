#pragma once
/// Marks a fracture-plane search to be built once per vector width and
/// picked by the processor at load time. The builds round alike: their
/// sources have no multiply-add contraction, and division and square root
/// are correctly rounded at any width, so every path keeps its bits.
/// Other compilers, and sanitizer builds whose run-time starts after the
/// load-time pick, get the one baseline build.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KEST_PLANE_SEARCH_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KEST_PLANE_SEARCH_CLONES
#endif
