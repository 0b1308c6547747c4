#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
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
using orvo::live_block_regions;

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

TEST(BlockRegions, BlocksAreAlignedAndApartAndARegionGoesWithItsLastBlock) {
  const std::size_t before = live_block_regions();
  // Enough blocks for a few regions, taken on a thread that then ends, so
  // that only the blocks hold their regions.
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
  ASSERT_GE(by_region.size(), 3u);
  EXPECT_EQ(live_block_regions(), before + by_region.size());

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
      for (std::size_t i : list) orvo::give_back_aligned_block(blocks[i].region);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(live_block_regions(), before + by_region.size());
  std::size_t left = by_region.size();
  for (std::size_t i : last) {
    EXPECT_TRUE(holds(blocks[i], i)) << i;
    orvo::give_back_aligned_block(blocks[i].region);
    EXPECT_EQ(live_block_regions(), before + --left);
  }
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

TEST(BlockRegions, GraphsAndObjectsMadeAndFreedOnSeveralThreadsLeaveNoBlockAndNoRegion) {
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

}  // namespace block_regions_test
