#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "orvo/block_regions.hpp"
#include "orvo_utils/src/graph/node_blocks.hpp"
#include "orvo_utils/src/graph/object_slabs.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace block_regions_test {

using orvo::aligned_block_bytes;
using orvo::AlignedBlock;
using orvo::block_region_counts;
using orvo::live_block_regions;

constexpr std::size_t blocks_per_region = 32;

/// Takes every block that waits to be taken again, so that the blocks a
/// test takes come from regions of its own, and gives them back at the end.
class NoBlockWaiting : public ::testing::Test {
protected:
  void SetUp() override {
    std::thread([this] {
      while (block_region_counts().blocks_waiting > 0) drained_.push_back(orvo::take_aligned_block());
    }).join();
  }
  void TearDown() override {
    for (const AlignedBlock& block : drained_) orvo::give_back_aligned_block(block);
  }

private:
  std::vector<AlignedBlock> drained_;
};

/// Fills a block with a pattern of its own, and checks it.
void fill(const AlignedBlock& block, std::uint64_t mark) {
  auto* words = static_cast<std::uint64_t*>(block.data);
  for (std::size_t i = 0; i < aligned_block_bytes / sizeof(std::uint64_t); ++i) words[i] = mark * 1000003 + i;
}
bool holds(const AlignedBlock& block, std::uint64_t mark) {
  const auto* words = static_cast<const std::uint64_t*>(block.data);
  for (std::size_t i = 0; i < aligned_block_bytes / sizeof(std::uint64_t); ++i)
    if (words[i] != mark * 1000003 + i) return false;
  return true;
}

TEST_F(NoBlockWaiting, BlocksAreAlignedAndApartAndARegionGoesWithItsLastBlock) {
  const std::size_t before = live_block_regions();
  // Enough blocks for a few regions, taken on a thread that then ends, so
  // that only the blocks hold their regions; the blocks it did not cut of
  // its last region wait to be taken.
  constexpr std::size_t n = 100;
  std::vector<AlignedBlock> blocks;
  std::thread([&] {
    for (std::size_t i = 0; i < n; ++i) {
      blocks.push_back(orvo::take_aligned_block());
      fill(blocks.back(), i);
    }
  }).join();
  std::map<orvo::BlockRegion*, std::vector<std::size_t>> by_region;
  std::vector<std::uintptr_t> starts;
  for (std::size_t i = 0; i < n; ++i) {
    const auto at = reinterpret_cast<std::uintptr_t>(blocks[i].data);
    EXPECT_EQ(at % aligned_block_bytes, 0u) << i;
    EXPECT_TRUE(holds(blocks[i], i)) << i;
    starts.push_back(at);
    by_region[blocks[i].region].push_back(i);
  }
  std::sort(starts.begin(), starts.end());
  for (std::size_t i = 1; i < n; ++i) EXPECT_GE(starts[i] - starts[i - 1], aligned_block_bytes);
  ASSERT_EQ(by_region.size(), (n + blocks_per_region - 1) / blocks_per_region);
  // A region lies within one span aligned to its size, which one huge page
  // can back: all its blocks fall in the same such span.
  constexpr std::size_t region_bytes = blocks_per_region * aligned_block_bytes;
  for (const auto& [region, members] : by_region)
    for (std::size_t i : members)
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i].data) / region_bytes,
                reinterpret_cast<std::uintptr_t>(blocks[members.front()].data) / region_bytes)
          << i;
  EXPECT_EQ(live_block_regions(), before + by_region.size());
  EXPECT_EQ(block_region_counts().blocks_waiting, by_region.size() * blocks_per_region - n);

  // Each region loses all its blocks but one on four threads at once; the
  // one left keeps its region and its bytes, and its giving back unmaps it.
  std::array<std::vector<std::size_t>, 4> doomed;
  std::vector<std::size_t> last;
  for (const auto& [region, members] : by_region) {
    last.push_back(members.back());
    for (std::size_t k = 0; k + 1 < members.size(); ++k) doomed[k % 4].push_back(members[k]);
  }
  std::vector<std::thread> threads;
  for (const auto& list : doomed)
    threads.emplace_back([&blocks, &list] {
      for (std::size_t i : list) orvo::give_back_aligned_block(blocks[i]);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(live_block_regions(), before + by_region.size());
  std::size_t left = by_region.size();
  for (std::size_t i : last) {
    EXPECT_TRUE(holds(blocks[i], i)) << i;
    orvo::give_back_aligned_block(blocks[i]);
    EXPECT_EQ(live_block_regions(), before + --left);
  }
  EXPECT_EQ(block_region_counts().blocks_waiting, 0u);
}

TEST_F(NoBlockWaiting, ABlockGivenBackOnAnotherThreadIsTakenBeforeARegionIsMapped) {
  const orvo::BlockRegionCounts before = block_region_counts();
  // One thread uses up exactly one region and ends, so that none of its
  // blocks waits; another gives two of them back.
  std::vector<AlignedBlock> blocks;
  std::thread([&] {
    for (std::size_t i = 0; i < blocks_per_region; ++i) {
      blocks.push_back(orvo::take_aligned_block());
      fill(blocks.back(), i);
    }
  }).join();
  ASSERT_EQ(block_region_counts().regions_mapped, before.regions_mapped + 1);
  EXPECT_EQ(block_region_counts().blocks_waiting, 0u);
  std::thread([&] {
    orvo::give_back_aligned_block(blocks[7]);
    orvo::give_back_aligned_block(blocks[20]);
  }).join();
  EXPECT_EQ(block_region_counts().blocks_waiting, 2u);

  // A third thread takes three: the two given back, then a fresh region.
  std::array<AlignedBlock, 3> again{};
  std::thread([&] {
    for (std::size_t k = 0; k < again.size(); ++k) {
      again[k] = orvo::take_aligned_block();
      fill(again[k], 1000 + k);
    }
  }).join();
  std::vector<void*> reused{again[0].data, again[1].data};
  std::sort(reused.begin(), reused.end());
  EXPECT_EQ(reused, (std::vector<void*>{blocks[7].data, blocks[20].data}));
  EXPECT_EQ(again[0].region, blocks[0].region);
  EXPECT_EQ(again[1].region, blocks[0].region);
  EXPECT_NE(again[2].region, blocks[0].region);
  EXPECT_EQ(block_region_counts().regions_mapped, before.regions_mapped + 2);
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (i != 7 && i != 20) { EXPECT_TRUE(holds(blocks[i], i)) << i; }

  // The first region goes with its last block, whichever user that is.
  const std::size_t live = live_block_regions();
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (i != 7 && i != 20) orvo::give_back_aligned_block(blocks[i]);
  orvo::give_back_aligned_block(again[0]);
  EXPECT_EQ(live_block_regions(), live);
  orvo::give_back_aligned_block(again[1]);
  EXPECT_EQ(live_block_regions(), live - 1);
  orvo::give_back_aligned_block(again[2]);
  EXPECT_EQ(live_block_regions(), before.live_regions);
  EXPECT_EQ(block_region_counts().blocks_waiting, 0u);
}

using tamrel::csm::ModelGraph;

/// Edges and their marks in edge-list order, then every vertex's out-edges.
using Listing = std::pair<std::vector<std::tuple<std::size_t, std::size_t, std::uint64_t>>,
                          std::vector<std::vector<std::size_t>>>;

Listing listing(const ModelGraph& g) {
  Listing l;
  for (auto [it, end] = edges(g); it != end; ++it)
    l.first.emplace_back(source(*it, g), target(*it, g), g[*it].state_word);
  for (std::size_t v = 0; v < num_vertices(g); ++v) {
    auto& out = l.second.emplace_back();
    for (auto [it, end] = out_edges(v, g); it != end; ++it) out.push_back(target(*it, g));
  }
  return l;
}

constexpr std::size_t n_vertices = 700, n_edges = 2500;

std::unique_ptr<ModelGraph> make_graph(std::uint64_t mark) {
  auto g = std::make_unique<ModelGraph>(n_vertices);
  for (std::size_t i = 0; i < n_edges; ++i) {
    const auto e = boost::add_edge(i % n_vertices, (11 * i + mark) % n_vertices, *g).first;
    (*g)[e].state_word = mark + i;
  }
  return g;
}

struct Counted {
  explicit Counted(std::uint64_t v) : value(v), check(~v) {}
  std::uint64_t value, check;
};

TEST_F(NoBlockWaiting, GraphsAndObjectsMadeAndFreedOnSeveralThreadsLeaveNoBlockAndNoRegion) {
  const std::size_t regions_before = live_block_regions();
  const std::size_t blocks_before = orvo::graph::ObjectSlabs::live_blocks();
  constexpr std::size_t n_threads = 4, per_thread = 3, n_objects = 3000;
  std::vector<Listing> expected;
  {
    // The same graphs made alone, on a thread of their own.
    std::thread([&] {
      for (std::size_t k = 0; k < n_threads * per_thread; ++k) expected.push_back(listing(*make_graph(k)));
    }).join();
  }
  std::array<std::vector<std::unique_ptr<ModelGraph>>, n_threads> graphs;
  std::array<std::vector<boost::shared_ptr<Counted>>, n_threads> objects;
  std::vector<std::thread> makers;
  for (std::size_t t = 0; t < n_threads; ++t)
    makers.emplace_back([&, t] {
      orvo::graph::ObjectSlabs slabs;
      for (std::size_t k = 0; k < per_thread; ++k) {
        graphs[t].push_back(make_graph(t * per_thread + k));
        for (std::size_t i = 0; i < n_objects / per_thread; ++i)
          objects[t].push_back(slabs.make<Counted>(1000000 * t + objects[t].size()));
      }
    });
  for (auto& t : makers) t.join();
  if (orvo::graph::node_blocks_carve) { EXPECT_GT(live_block_regions(), regions_before); }
  for (std::size_t t = 0; t < n_threads; ++t) {
    for (std::size_t k = 0; k < per_thread; ++k)
      EXPECT_EQ(listing(*graphs[t][k]), expected[t * per_thread + k]) << t << ' ' << k;
    for (std::size_t i = 0; i < objects[t].size(); ++i)
      ASSERT_TRUE(objects[t][i]->value == 1000000 * t + i && objects[t][i]->check == ~objects[t][i]->value);
  }
  // Each thread frees what another made, the objects first.
  std::vector<std::thread> freers;
  for (std::size_t t = 0; t < n_threads; ++t)
    freers.emplace_back([&, t] {
      objects[(t + 1) % n_threads].clear();
      graphs[(t + 2) % n_threads].clear();
    });
  for (auto& t : freers) t.join();
  EXPECT_EQ(orvo::graph::ObjectSlabs::live_blocks(), blocks_before);
  EXPECT_EQ(live_block_regions(), regions_before);
}

/// A long session: every round each thread makes a graph and objects, keeps
/// a few objects (and now and then its graph) and drops the rest. The kept
/// ones pin blocks all over the regions; the blocks given back around them
/// must be taken again, so that the regions stay what the blocks out at the
/// round's peak need, plus the regions the threads cut from and those they
/// map at once, rather than growing with the rounds.
TEST_F(NoBlockWaiting, ALongSessionOfMadeAndDroppedGraphsKeepsItsRegionsBounded) {
  constexpr std::size_t n_threads = 4, rounds = 30, edges_per_round = 20000, objects_per_round = 8000;
  const orvo::BlockRegionCounts before = block_region_counts();
  const std::size_t blocks_before = orvo::graph::ObjectSlabs::live_blocks();
  std::array<std::vector<std::unique_ptr<ModelGraph>>, n_threads> kept_graphs;
  std::array<std::vector<boost::shared_ptr<Counted>>, n_threads> kept_objects;
  std::array<std::unique_ptr<ModelGraph>, n_threads> graphs;
  std::array<std::vector<boost::shared_ptr<Counted>>, n_threads> objects;
  std::vector<orvo::BlockRegionCounts> peaks;
  // At each round's peak (all threads made theirs, none dropped yet).
  std::barrier at_peak(n_threads, [&]() noexcept { peaks.push_back(block_region_counts()); });
  std::barrier dropped(n_threads);
  std::vector<std::thread> session;
  for (std::size_t t = 0; t < n_threads; ++t)
    session.emplace_back([&, t] {
      for (std::size_t r = 0; r < rounds; ++r) {
        auto g = std::make_unique<ModelGraph>(n_vertices);
        for (std::size_t i = 0; i < edges_per_round; ++i) {
          const auto e = boost::add_edge(i % n_vertices, (13 * i + r) % n_vertices, *g).first;
          (*g)[e].state_word = r + i;
        }
        graphs[t] = std::move(g);
        {
          orvo::graph::ObjectSlabs slabs;
          for (std::size_t i = 0; i < objects_per_round; ++i) objects[t].push_back(slabs.make<Counted>(r * 100000 + i));
        }
        at_peak.arrive_and_wait();
        for (std::size_t i : {std::size_t{0}, objects_per_round / 2, objects_per_round - 1})
          kept_objects[t].push_back(objects[t][i]);
        objects[t].clear();
        if (r % 10 == 9) kept_graphs[t].push_back(std::move(graphs[t]));
        graphs[t].reset();
        dropped.arrive_and_wait();
      }
    });
  for (auto& t : session) t.join();

  ASSERT_EQ(peaks.size(), rounds);
  // The regions that threads may be cutting from and may map at the same
  // moment, beside those the session's own threads cut.
  constexpr std::size_t slack = 2 * (n_threads + 1);
  RecordProperty("last_peak_regions", std::to_string(peaks.back().live_regions));
  RecordProperty("last_peak_blocks_out", std::to_string(peaks.back().blocks_out));
  RecordProperty("regions_mapped", std::to_string(peaks.back().regions_mapped - before.regions_mapped));
  for (std::size_t r = 0; r < rounds; ++r) {
    const orvo::BlockRegionCounts& peak = peaks[r];
    EXPECT_LE(peak.live_regions, (peak.blocks_out + blocks_per_region - 1) / blocks_per_region + slack)
        << "round " << r << ": " << peak.blocks_out << " blocks out";
  }
  if (orvo::graph::node_blocks_carve) {
    // The rounds are large enough that regions never reused would show.
    EXPECT_GT(peaks.back().regions_mapped - before.regions_mapped, slack);
    EXPECT_GT(peaks.front().blocks_out - before.blocks_out, 2 * n_threads * blocks_per_region / 3);
  }

  // What was kept is intact, and the session leaves no region of its own.
  for (std::size_t t = 0; t < n_threads; ++t) {
    ASSERT_EQ(kept_objects[t].size(), 3 * rounds);
    for (std::size_t k = 0; k < kept_objects[t].size(); ++k) {
      const std::size_t r = k / 3, i = std::array<std::size_t, 3>{0, objects_per_round / 2, objects_per_round - 1}[k % 3];
      ASSERT_EQ(kept_objects[t][k]->value, r * 100000 + i) << t << ' ' << k;
      ASSERT_EQ(kept_objects[t][k]->check, ~kept_objects[t][k]->value);
    }
    ASSERT_EQ(kept_graphs[t].size(), rounds / 10);
    for (std::size_t k = 0; k < kept_graphs[t].size(); ++k) {
      const ModelGraph& g = *kept_graphs[t][k];
      const std::size_t r = 10 * k + 9;
      ASSERT_EQ(num_edges(g), edges_per_round);
      std::size_t i = 0;
      for (auto [it, end] = edges(g); it != end; ++it, ++i)
        ASSERT_TRUE(source(*it, g) == i % n_vertices && target(*it, g) == (13 * i + r) % n_vertices &&
                    g[*it].state_word == r + i);
    }
    kept_objects[t].clear();
    kept_graphs[t].clear();
  }
  EXPECT_EQ(orvo::graph::ObjectSlabs::live_blocks(), blocks_before);
  EXPECT_EQ(live_block_regions(), before.live_regions);
  EXPECT_EQ(block_region_counts().blocks_waiting, 0u);
}

}  // namespace block_regions_test
