// The element loop that asks for the next elements' rows ahead: every
// element visited once and in order, no position past the scope looked at,
// and an error of a visit leaving the loop where it was raised.

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "tamrel/src/csm/element_rows_ahead.hpp"

namespace {

using namespace tamrel::csm;
using orvo::linalg::Vector6;

/// Tables of every shape the look-ahead meets: plies of 12 points, a ply
/// without points, no plies at all.
std::vector<ply_point_vectors> tables(std::size_t n) {
  std::vector<ply_point_vectors> t(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 3 == 1) continue;
    t[i].assign(4, std::vector<Vector6>(12, Vector6::Constant(static_cast<double>(i))));
    if (i % 3 == 2) t[i][1].clear();
  }
  return t;
}

TEST(ElementRowsAhead, VisitsEveryElementInOrderAndLooksNoFurtherThanTheScope) {
  struct Case {
    std::size_t n;
    std::size_t throwing;  // n: none
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{7, 7}, Case{1, 0}, Case{5, 0},
                       Case{5, 3}, Case{5, 4}}) {
    SCOPED_TRACE(testing::Message() << c.n << " elements, visit " << c.throwing << " raises");
    const std::vector<ply_point_vectors> stresses = tables(c.n), strains = tables(c.n);
    std::vector<std::size_t> visited, asked;
    const auto run = [&] {
      for_each_element_ahead(
          c.n,
          [&](std::size_t k) {
            asked.push_back(k);
            return element_rows{&stresses.at(k), k % 2 == 0 ? &strains.at(k) : nullptr};
          },
          [&](std::size_t k) {
            visited.push_back(k);
            // What the visit reads is what was there before the look-ahead.
            if (!stresses[k].empty() && !stresses[k][0].empty())
              EXPECT_EQ(stresses[k][0][0][0], static_cast<double>(k));
            if (k == c.throwing) throw std::runtime_error("element raises");
          });
    };
    if (c.throwing < c.n)
      EXPECT_THROW(run(), std::runtime_error);
    else
      EXPECT_NO_THROW(run());
    const std::size_t last = c.throwing < c.n ? c.throwing + 1 : c.n;
    std::vector<std::size_t> expected(last);
    for (std::size_t k = 0; k < last; ++k) expected[k] = k;
    EXPECT_EQ(visited, expected);
    for (const std::size_t k : asked) EXPECT_LT(k, c.n);
  }
}

}  // namespace
