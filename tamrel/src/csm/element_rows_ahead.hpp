#pragma once
/// Element loops that ask for the states of the elements they come to next.
/// A layered element's states hang two blocks deep: the list of its ply
/// rows, then each row. The evaluator built for one element can only ask
/// for them once it starts, so every element waits for memory twice in
/// turn, about as long as its criteria take to compute. Asking for the list
/// two elements ahead and for the rows, whose addresses that list holds,
/// one element ahead overlaps both waits with the work of the element in
/// hand. Prefetches read nothing a visit depends on: the visits and their
/// results are those of the plain loop.

#include <cstddef>
#include <utility>

#include "orvo_utils/src/graph/prefetch.hpp"
#include "tamrel/src/csm/failure_evaluation_types.hpp"

namespace tamrel::csm {

/// The row tables (stresses, strains) one element's visit reads; a null
/// pointer for a table the visit does not read, whose lines would only take
/// bandwidth from the ones it does.
struct element_rows {
  const ply_point_vectors* first = nullptr;
  const ply_point_vectors* second = nullptr;
};

/// Asks for the list of rows of `rows` (both lines where it spans two).
inline void prefetch_row_list(const ply_point_vectors& rows) {
  if (rows.empty()) return;
  const char* const begin = reinterpret_cast<const char*>(rows.data());
  orvo::graph::prefetch(begin);
  orvo::graph::prefetch(begin + rows.size() * sizeof(rows[0]) - 1);
}

/// Asks for every line of every row of `rows`; reads the list, which should
/// have been asked for an element before.
inline void prefetch_rows(const ply_point_vectors& rows) {
  for (const auto& row : rows) {
    if (row.empty()) continue;
    const char* const first = reinterpret_cast<const char*>(row.data());
    const std::size_t bytes = row.size() * sizeof(row[0]);
    // A row need not start on a line: its first and last bytes, and every
    // line between.
    for (std::size_t b = 0; b < bytes; b += 64) orvo::graph::prefetch(first + b);
    orvo::graph::prefetch(first + bytes - 1);
  }
}

namespace detail {
inline void prefetch_row_lists(const element_rows& r) {
  if (r.first != nullptr) prefetch_row_list(*r.first);
  if (r.second != nullptr) prefetch_row_list(*r.second);
}
inline void prefetch_rows(const element_rows& r) {
  if (r.first != nullptr) csm::prefetch_rows(*r.first);
  if (r.second != nullptr) csm::prefetch_rows(*r.second);
}
}  // namespace detail

/// Calls `visit(i)` for i = 0 ... n-1 in order. Before visit i it asks for
/// the row lists of element i + 2 and the rows of element i + 1, as
/// `rows_of(k)` names them (`element_rows`); `rows_of` is called only for
/// positions below n, and must not change what a visit reads. An exception
/// of `visit` ends the loop and leaves it; the elements after it are not
/// visited.
template <typename RowsOf, typename Visit>
void for_each_element_ahead(std::size_t n, RowsOf&& rows_of, Visit&& visit) {
  if (n > 0) detail::prefetch_row_lists(rows_of(0));
  if (n > 1) detail::prefetch_row_lists(rows_of(1));
  if (n > 0) detail::prefetch_rows(rows_of(0));
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 < n) detail::prefetch_row_lists(rows_of(i + 2));
    if (i + 1 < n) detail::prefetch_rows(rows_of(i + 1));
    visit(i);
  }
}

}  // namespace tamrel::csm
