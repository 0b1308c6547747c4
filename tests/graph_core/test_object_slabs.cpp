#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/weak_ptr.hpp>

#include "orvo_utils/src/graph/object_slabs.hpp"

namespace {

using orvo::graph::ObjectSlabs;

std::atomic<int> alive{0};

/// An object that knows whether it is whole and counts its lives.
struct Marked {
  explicit Marked(std::uint64_t v) : value(v), check(~v) { ++alive; }
  ~Marked() {
    --alive;
    value = check = 0;
  }
  bool whole(std::uint64_t v) const { return value == v && check == ~v; }
  std::uint64_t value;
  std::uint64_t check;
};

struct Large {
  std::array<char, 4096> bytes{};
};

struct Throws {
  explicit Throws(int) { throw std::runtime_error("no"); }
};

// Small blocks, so that a few hundred objects span many of them.
constexpr std::size_t small_blocks = 1024;

TEST(ObjectSlabs, ObjectsOutliveTheirMakerAndDieOnAnyThread) {
  const std::size_t blocks_before = ObjectSlabs::live_blocks();
  constexpr int n = 600;
  std::vector<boost::shared_ptr<Marked>> objects;
  {
    ObjectSlabs slabs(small_blocks);
    for (int i = 0; i < n; ++i) objects.push_back(slabs.make<Marked>(1000 + i));
  }
  EXPECT_EQ(alive.load(), n);
  if (ObjectSlabs::carves) { EXPECT_GT(ObjectSlabs::live_blocks(), blocks_before + 10); }
  for (int i = 0; i < n; ++i) ASSERT_TRUE(objects[i]->whole(1000 + i)) << i;

  // The first quarter and the last object are kept, so that blocks in
  // between are freed; the rest die on four threads at once, interleaved so
  // that each block loses objects on several threads.
  const std::size_t peak = ObjectSlabs::live_blocks();
  std::vector<boost::shared_ptr<Marked>> kept;
  std::vector<int> kept_index;
  std::array<std::vector<boost::shared_ptr<Marked>>, 4> doomed;
  for (int i = 0; i < n; ++i) {
    if (i < n / 4 || i == n - 1) {
      kept.push_back(objects[i]);
      kept_index.push_back(i);
    } else {
      doomed[i % 4].push_back(objects[i]);
    }
  }
  objects.clear();
  std::vector<std::thread> threads;
  for (auto& list : doomed) threads.emplace_back([&list] { list.clear(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(alive.load(), static_cast<int>(kept.size()));
  if (ObjectSlabs::carves) {
    EXPECT_LT(ObjectSlabs::live_blocks(), peak);
    EXPECT_GT(ObjectSlabs::live_blocks(), blocks_before + 2);
  }

  // The heap reuses what was freed; the objects kept stay whole.
  std::vector<std::vector<std::uint64_t>> churn(200, std::vector<std::uint64_t>(16, 0xdead));
  for (std::size_t k = 0; k < kept.size(); ++k)
    ASSERT_TRUE(kept[k]->whole(1000 + kept_index[k])) << kept_index[k];

  kept.clear();
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(ObjectSlabs::live_blocks(), blocks_before);
}

TEST(ObjectSlabs, LargeObjectsAndFailedConstructionsHoldNoBlock) {
  const std::size_t blocks_before = ObjectSlabs::live_blocks();
  {
    ObjectSlabs slabs(small_blocks);
    const auto large = slabs.make<Large>();
    EXPECT_EQ(ObjectSlabs::live_blocks(), blocks_before);
    large->bytes.back() = 1;

    const auto first = slabs.make<Marked>(1);
    const std::size_t with_one = ObjectSlabs::live_blocks();
    EXPECT_THROW(slabs.make<Throws>(0), std::runtime_error);
    const auto second = slabs.make<Marked>(2);
    EXPECT_EQ(ObjectSlabs::live_blocks(), with_one);
    EXPECT_TRUE(first->whole(1));
    EXPECT_TRUE(second->whole(2));
  }
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(ObjectSlabs::live_blocks(), blocks_before);
}

/// Knows its own share, and asks for a wide alignment.
struct alignas(32) SelfShared : boost::enable_shared_from_this<SelfShared> {
  explicit SelfShared(std::uint64_t v) : marked(v) {}
  Marked marked;
};

TEST(ObjectSlabs, ObjectsDieWithTheirLastShareAndTheirCarveWithTheLastWeakReference) {
  const std::size_t blocks_before = ObjectSlabs::live_blocks();
  boost::weak_ptr<Marked> watcher;
  boost::weak_ptr<SelfShared> self_watcher;
  {
    ObjectSlabs slabs(small_blocks);
    auto plain = slabs.make<Marked>(7);
    auto self = slabs.make<SelfShared>(8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(self.get()) % 32, 0u);
    EXPECT_EQ(self->shared_from_this(), self);
    EXPECT_EQ(self.use_count(), 1);
    EXPECT_EQ(boost::get_deleter<void (*)(Marked*)>(plain), nullptr);
    watcher = plain;
    self_watcher = self;
    EXPECT_EQ(alive.load(), 2);
    plain.reset();
    EXPECT_TRUE(watcher.expired());
    EXPECT_EQ(alive.load(), 1);
    EXPECT_TRUE(self_watcher.lock()->marked.whole(8));
  }
  // The objects are gone, their counts not: the weak references hold the block.
  EXPECT_EQ(alive.load(), 0);
  EXPECT_TRUE(watcher.expired() && self_watcher.expired());
  if (ObjectSlabs::carves) { EXPECT_GT(ObjectSlabs::live_blocks(), blocks_before); }
  watcher.reset();
  self_watcher.reset();
  EXPECT_EQ(ObjectSlabs::live_blocks(), blocks_before);
}

}  // namespace
