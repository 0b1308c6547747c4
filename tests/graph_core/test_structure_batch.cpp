// How changes of structure count while batches are open, on the thread that
// opened them and on others.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <optional>
#include <thread>

#include "orvo/structure_stamp.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace {

using orvo::graph::StructureChangeBatch;
using orvo::graph::structure_stamp;

/// Makes a wrapper, clears it `n` times and drops it: a change of structure
/// each, `n + 2` in all.
void change(unsigned n) {
  tamrel::csm::ModelEdgeWrapper wrapper;
  for (unsigned i = 0; i < n; ++i) wrapper.clear();
}

/// How far `run` moves the count; `run` and whatever it waits for are the
/// only changes meanwhile.
std::uint64_t counted(const std::function<void()>& run) {
  const std::uint64_t before = structure_stamp();
  run();
  return structure_stamp() - before;
}

TEST(StructureChangeBatch, OpeningAndClosingCountOnceWhateverTheOrder) {
  // A wrapper's construction and destruction count one each.
  EXPECT_EQ(counted([] { change(3); }), 5u);
  EXPECT_EQ(counted([] {
              const StructureChangeBatch outer;
              change(3);
              {
                const StructureChangeBatch inner;
                change(2);
              }
              change(1);
            }),
            2u);
  // Batches in optionals may close before a batch opened after them.
  EXPECT_EQ(counted([] {
              std::optional<StructureChangeBatch> first, second;
              first.emplace();
              second.emplace();
              first.reset();
              change(2);
              second.reset();
            }),
            2u);
  // Once every batch has closed, each change counts again.
  EXPECT_EQ(counted([] { change(3); }), 5u);
}

TEST(StructureChangeBatch, OnlyTheThreadsOwnBatchesHoldItsChanges) {
  const StructureChangeBatch here;
  // Another thread without a batch counts every change, also while this
  // thread's batch is open ...
  EXPECT_EQ(counted([] { std::thread([] { change(3); }).join(); }), 5u);
  // ... and with one of its own opened meanwhile, counts its opening and
  // closing only.
  EXPECT_EQ(counted([] {
              std::thread([] {
                const StructureChangeBatch there;
                change(3);
              }).join();
            }),
            2u);
  // This thread's changes still count nothing.
  EXPECT_EQ(counted([] { change(3); }), 0u);
}

TEST(StructureChangeBatch, ABatchOpenElsewhereHoldsNoChangeHere) {
  std::latch opened(1), done(1);
  std::uint64_t there = 0;
  std::thread other([&] {
    there = counted([&] {
      const StructureChangeBatch batch;
      opened.count_down();
      done.wait();
      change(2);
    });
  });
  opened.wait();
  // The other thread's batch is open first: a batch here counts the same,
  // and a change here without one counts in full.
  EXPECT_EQ(counted([] { change(3); }), 5u);
  EXPECT_EQ(counted([] {
              const StructureChangeBatch batch;
              change(3);
            }),
            2u);
  done.count_down();
  other.join();
  // Its own count saw this thread's changes too: its opening, 5 + 2, and
  // its closing.
  EXPECT_EQ(there, 9u);
  // A thread started after a batch's thread ended (it may be given the
  // ended thread's memory) counts every change.
  std::thread([] { const StructureChangeBatch batch; }).join();
  EXPECT_EQ(counted([] { std::thread([] { change(3); }).join(); }), 5u);
}

}  // namespace
