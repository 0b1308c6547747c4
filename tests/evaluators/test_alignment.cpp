/*
 * Pins the exact results and refusals of the helpers that pair and flatten evaluation data, and of
 * the parallel loop. The pairing cases reorder data to the scope's labels or expect a refusal that
 * leaves the data alone, and the flattening case grows the same flat arrays over two calls. The
 * loop cases cover the size limit and how an error raised inside the loop reaches the caller.
 * Refusals are compared as whole message texts, where an empty text stands for a call that did not
 * throw.
 */
#include <gtest/gtest.h>

#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/result_alignment.hpp"

namespace kest::evaluator_tests {
namespace {

using kest::test_support::thrown_text;
using kest::vexa::append_flat;
using kest::vexa::pair_by_label;
using Labels = std::vector<std::uint32_t>;

TEST(PairByLabel, OrdersByTheScopeOrRefuses) {
  struct Row {
    const char* name;
    Labels archive;
    std::vector<int> expected;  // entries are the archive labels times ten
    std::string error;
  };
  const Labels scope = {1, 2, 3};
  const std::string prefix = "Assertion 'archive labels pair with the scope labels' failed. rst_stress: ";
  const Row rows[] = {
      {"same", {1, 2, 3}, {10, 20, 30}, ""},
      {"permuted", {3, 1, 2}, {10, 20, 30}, ""},
      {"missing", {1, 4, 3},
       {},
       prefix + "element data at position 1 does not pair with the scope: scope label 2, archive "
                "label 4."},
      {"extra", {1, 2, 3, 4},
       {},
       prefix + "element data at position 3 does not pair with the scope: scope label none, "
                "archive label 4."},
      {"repeated", {1, 2, 1},
       {},
       prefix + "element data at position 2 does not pair with the scope: scope label 3, archive "
                "label 1."},
      {"short", {1, 2},
       {},
       prefix + "element data at position 2 does not pair with the scope: scope label 3, archive "
                "label none."},
  };
  for (const Row& row : rows) {
    std::vector<int> nested;
    // Each entry is derived from its own label, so the result shows whether data moved with
    // labels: archive {3, 1, 2} starts as {30, 10, 20} and must end as {10, 20, 30}.
    for (const auto l : row.archive) nested.push_back(static_cast<int>(l) * 10);
    const std::vector<int> before = nested;
    const std::string text = thrown_text<orvo::assertion_error>(
        [&] { pair_by_label(scope, row.archive, nested, "rst_stress"); });
    EXPECT_EQ(text, row.error) << row.name;
    // A refused pairing must leave the data in its old order, not half permuted.
    EXPECT_EQ(nested, row.error.empty() ? row.expected : before) << row.name;
  }
}

TEST(AppendFlat, PointersAndLayerCountsOverScopes) {
  using Nested = std::vector<std::vector<std::vector<double>>>;
  std::vector<double> flat;
  std::vector<std::uint32_t> pointers, layers;
  // Pointers hold the offset in flat where each element starts, without a closing end offset. The
  // first call gives 0, 4, 4 and the second continues at 5; an empty element repeats the offset of
  // the next one.
  append_flat(Nested{{{1, 2}, {3, 4}}, {}, {{5}}}, flat, pointers, layers);
  append_flat(Nested{{}, {{6, 7, 8}}}, flat, pointers, layers);
  EXPECT_EQ(flat, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(pointers, (std::vector<std::uint32_t>{0, 4, 4, 5, 5}));
  EXPECT_EQ(layers, (std::vector<std::uint32_t>{2, 0, 1, 0, 1}));

  // Eight values are stored already, so two more make 10, above the limit of 9. The sizes checked
  // below show that the refusal comes before anything is appended.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { append_flat(Nested{{{9, 10}}}, flat, pointers, layers, 9); }),
            "append_flat: 10 result rows exceed the archive's limit of 9.");
  EXPECT_EQ(flat.size(), 8u);
  EXPECT_EQ(pointers.size(), 5u);
}

}  // namespace
}  // namespace kest::evaluator_tests

#include <functional>

#include "vexa/cpp/kest/vexa/parallel_loop.hpp"

namespace kest::evaluator_tests {
namespace {

TEST(ParallelLoop, RefusesWhatASigned32BitIndexCannotWalk) {
  // 2^31 - 1 = 2147483647 is the largest signed 32-bit value and still passes; one more is
  // refused.
  EXPECT_NO_THROW(kest::vexa::check_loop_size((std::size_t{1} << 31) - 1, "StressEvaluator"));
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [] { kest::vexa::check_loop_size(std::size_t{1} << 31, "StressEvaluator"); }),
            "StressEvaluator: 2147483648 elements are more than a parallel loop takes "
            "(2147483647).");
}

TEST(ParallelLoop, ErrorsOfAnyKindAreKeptAsTheFirstText) {
  const std::vector<std::uint64_t> vds = {0, 1, 2};
  const auto result = kest::vexa::parallel_loop<1>(
      vds, "test", kest::vexa::never_cancelled{},
      [](std::size_t, std::uint64_t v, std::array<std::uint64_t, 1>& c) {
        ++c[0];
        // An int is no std::exception and has no what(), hence the fixed text expected below.
        if (v == 1) throw 42;
      });
  EXPECT_TRUE(result.aborted);
  EXPECT_EQ(result.first_error, "unknown exception");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { kest::vexa::raise_if_aborted(result); }),
            "Parallel loop aborted. Message of first exception: unknown exception");

  // An empty cancellation query fails the loop instead of ending the process.
  const std::function<bool()> empty;
  const auto no_query = kest::vexa::parallel_loop<1>(
      vds, "test", empty, [](std::size_t, std::uint64_t, std::array<std::uint64_t, 1>&) {});
  // The text of std::bad_function_call is up to the standard library; this is the one libstdc++
  // gives.
  EXPECT_EQ(no_query.first_error, "bad_function_call");
}

}  // namespace
}  // namespace kest::evaluator_tests
