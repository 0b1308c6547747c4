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

namespace detail {

/// Judges every element on the threads; `apart`: each thread also takes
/// the verdicts it found, on the elements it has just read, when no element
/// raised. Then the verdicts not taken yet, up to the first failure, are
/// taken in element order and that failure is raised. The verdict table is
/// not filled up front: every cell taken was written.
template <typename Verdict, typename Scratch, typename Judge, typename Take>
void judge_and_take(const std::vector<std::uint64_t>& elements, const Judge& judge, const Take& take, bool apart) {
  const long n = static_cast<long>(elements.size());
  const std::unique_ptr<Verdict[]> verdicts(new Verdict[elements.size()]);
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
    const auto judge_one = [&](long i) {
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
    };
    if (apart) {
      // Static shares: the take of an element runs on the thread that judged it.
#ifdef _OPENMP
#pragma omp for schedule(static)
#endif
      for (long i = 0; i < n; ++i) judge_one(i);
      // The loop's closing barrier makes every failure seen here.
      if (first_failure == n) {
#ifdef _OPENMP
#pragma omp for schedule(static)
#endif
        for (long i = 0; i < n; ++i)
          take(elements[static_cast<std::size_t>(i)], verdicts[static_cast<std::size_t>(i)]);
      }
    } else {
#ifdef _OPENMP
#pragma omp for schedule(dynamic, 64)
#endif
      for (long i = 0; i < n; ++i) judge_one(i);
    }
  }
  const long untaken = apart && !failure ? 0 : first_failure;
  for (long i = 0; i < untaken; ++i)
    take(elements[static_cast<std::size_t>(i)], verdicts[static_cast<std::size_t>(i)]);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

/// Runs `judge(element, scratch)` for every element on all threads, each
/// thread with its own `Scratch`, and hands the verdicts to
/// `take(element, verdict)` in element order. When judging an element
/// throws, `take` sees the verdicts before the first such element, and then
/// that element's exception is raised: the outcome of a loop that judges and
/// takes element by element and stops there. `judge` must change nothing.
template <typename Verdict, typename Scratch, typename Judge, typename Take>
void judge_in_parallel(const std::vector<std::uint64_t>& elements, const Judge& judge, const Take& take) {
  detail::judge_and_take<Verdict, Scratch>(elements, judge, take, false);
}

/// The same for a `take` that changes only its own element's object (it
/// logs nothing and reads nothing another take writes): when no element
/// raises, each thread takes the verdicts it found, on the elements it has
/// just read, instead of one thread walking every element again. When one
/// raises, the verdicts before it are taken in element order as above.
template <typename Verdict, typename Scratch, typename Judge, typename Take>
void judge_in_parallel_take_apart(const std::vector<std::uint64_t>& elements, const Judge& judge, const Take& take) {
  detail::judge_and_take<Verdict, Scratch>(elements, judge, take, true);
}

}  // namespace tamrel::csm
