#pragma once
/// Loops over many elements that judge each element apart on all threads
/// and then act on the verdicts in element order, so that what they change
/// and log, and the error they raise, are those of a plain loop.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace tamrel::csm {

/// Runs `judge(element, scratch)` for every element on all threads, each
/// thread with its own `Scratch`, and hands the verdicts to
/// `take(element, verdict)` in element order. When judging an element
/// throws, `take` sees the verdicts before the first such element, and then
/// that element's exception is raised: the outcome of a loop that judges and
/// takes element by element and stops there. `judge` must change nothing.
template <typename Verdict, typename Scratch, typename Judge, typename Take>
void judge_in_parallel(const std::vector<std::uint64_t>& elements, const Judge& judge, const Take& take) {
  const long n = static_cast<long>(elements.size());
  std::vector<Verdict> verdicts(elements.size());
  long first_failure = n;
  std::exception_ptr failure;
#ifdef _OPENMP
  // The loops wait on the graph's memory more than they compute: beyond a
  // few threads they gained nothing, and on a busy machine they lost.
  const int threads = std::min(omp_get_max_threads(), 4);
#pragma omp parallel num_threads(threads)
#endif
  {
    Scratch scratch;
#ifdef _OPENMP
#pragma omp for schedule(dynamic, 64)
#endif
    for (long i = 0; i < n; ++i) {
      try {
        verdicts[static_cast<std::size_t>(i)] = judge(elements[static_cast<std::size_t>(i)], scratch);
      } catch (...) {
#ifdef _OPENMP
#pragma omp critical(tamrel_csm_judge_in_parallel)
#endif
        if (i < first_failure) {
          first_failure = i;
          failure = std::current_exception();
        }
      }
    }
  }
  for (long i = 0; i < first_failure; ++i)
    take(elements[static_cast<std::size_t>(i)], verdicts[static_cast<std::size_t>(i)]);
  if (failure) std::rethrow_exception(failure);
}

/// The same for a `take` that changes only its own element's object (it
/// logs nothing and reads nothing another take writes): when no element
/// raises, each thread takes the verdicts it found, on the elements it has
/// just read, instead of one thread walking every element again. When one
/// raises, the verdicts before it are taken in element order as above.
/// The verdict table is not filled up front: every cell taken was written.
template <typename Verdict, typename Scratch, typename Judge, typename Take>
void judge_in_parallel_take_apart(const std::vector<std::uint64_t>& elements, const Judge& judge, const Take& take) {
  const long n = static_cast<long>(elements.size());
  const std::unique_ptr<Verdict[]> verdicts(new Verdict[elements.size()]);
  long first_failure = n;
  std::exception_ptr failure;
#ifdef _OPENMP
  const int threads = std::min(omp_get_max_threads(), 4);
#pragma omp parallel num_threads(threads)
#endif
  {
    Scratch scratch;
    // Static shares: the take of an element runs on the thread that judged it.
#ifdef _OPENMP
#pragma omp for schedule(static)
#endif
    for (long i = 0; i < n; ++i) {
      try {
        verdicts[static_cast<std::size_t>(i)] = judge(elements[static_cast<std::size_t>(i)], scratch);
      } catch (...) {
#ifdef _OPENMP
#pragma omp critical(tamrel_csm_judge_in_parallel)
#endif
        if (i < first_failure) {
          first_failure = i;
          failure = std::current_exception();
        }
      }
    }
    // The loop's closing barrier makes every failure seen here.
    if (first_failure == n) {
#ifdef _OPENMP
#pragma omp for schedule(static)
#endif
      for (long i = 0; i < n; ++i)
        take(elements[static_cast<std::size_t>(i)], verdicts[static_cast<std::size_t>(i)]);
    }
  }
  if (!failure) return;
  for (long i = 0; i < first_failure; ++i)
    take(elements[static_cast<std::size_t>(i)], verdicts[static_cast<std::size_t>(i)]);
  std::rethrow_exception(failure);
}

}  // namespace tamrel::csm
