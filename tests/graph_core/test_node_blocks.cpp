#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <latch>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "orvo_utils/src/graph/node_blocks.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace {

using orvo::graph::ObjectSlabs;
using tamrel::csm::ModelGraph;

/// Every edge in edge-list order (ends and mark), then every vertex's
/// out-edges in order (other end and mark): what a graph's blocks must keep
/// whole and in order through copies, moves, swaps and frees.
struct Listing {
  std::vector<std::tuple<std::size_t, std::size_t, std::uint64_t>> edges;
  std::vector<std::vector<std::pair<std::size_t, std::uint64_t>>> out_edges;
  bool operator==(const Listing&) const = default;
};

Listing listing(const ModelGraph& g) {
  Listing l;
  for (auto [it, end] = edges(g); it != end; ++it) l.edges.emplace_back(source(*it, g), target(*it, g), g[*it].state_word);
  for (std::size_t v = 0; v < num_vertices(g); ++v) {
    auto& out = l.out_edges.emplace_back();
    for (auto [it, end] = out_edges(v, g); it != end; ++it) out.emplace_back(target(*it, g), g[*it].state_word);
  }
  return l;
}

/// Enough edges to fill several blocks, over enough vertices that each
/// out-edge vector stays small enough to be carved too; the state word
/// marks each edge.
constexpr std::size_t n_vertices = 1000, n_edges = 3000;

void add_edges(ModelGraph& g, std::size_t from, std::size_t to, std::uint64_t mark) {
  for (std::size_t i = from; i < to; ++i) {
    const auto e = boost::add_edge(i % n_vertices, (7 * i + 3) % n_vertices, g).first;
    g[e].state_word = mark + i;
  }
}

std::unique_ptr<ModelGraph> make_graph(std::uint64_t mark) {
  auto g = std::make_unique<ModelGraph>(n_vertices);
  add_edges(*g, 0, n_edges, mark);
  return g;
}

/// Removes every third edge, so that the blocks keep holes.
void thin_out(ModelGraph& g) {
  std::vector<tamrel::csm::EdgeDesc> doomed;
  std::size_t k = 0;
  for (auto [it, end] = edges(g); it != end; ++it)
    if (k++ % 3 == 0) doomed.push_back(*it);
  for (const auto& e : doomed) boost::remove_edge(e, g);
}

/// A value whose copy fails at a chosen copy.
int copies_left = -1;
struct Fragile {
  explicit Fragile(int v) : value(v) {}
  Fragile(const Fragile& other) : value(other.value) {
    if (copies_left >= 0 && copies_left-- == 0) throw std::runtime_error("copy failed");
  }
  int value;
};

std::size_t blocks() { return ObjectSlabs::live_blocks(); }

struct Case {
  const char* name;
  std::function<void()> run;
};

TEST(NodeBlocks, EdgesStayWholeAndEveryBlockIsFreedWithItsLastNode) {
  const bool carves = orvo::graph::node_blocks_carve;
  const std::array<Case, 6> cases{{
      {"made on a thread that has ended, thinned and dropped here",
       [&] {
         std::unique_ptr<ModelGraph> g;
         Listing made;
         const std::size_t before = blocks();
         std::thread([&] {
           g = make_graph(1000);
           made = listing(*g);
         }).join();
         // The thread's own hold went with it: what is left is held by nodes.
         if (carves) { EXPECT_GT(blocks(), before + 3); }
         EXPECT_EQ(listing(*g), made);
         thin_out(*g);
         ModelGraph fresh(n_vertices);
         add_edges(fresh, 0, n_edges, 1000);
         thin_out(fresh);
         EXPECT_EQ(listing(*g), listing(fresh));
       }},
      {"made here interleaved, dropped on four threads at once",
       [&] {
         std::array<std::unique_ptr<ModelGraph>, 4> graphs;
         for (auto& g : graphs) g = std::make_unique<ModelGraph>(n_vertices);
         // Round robin, so that every block holds nodes of all four graphs.
         for (std::size_t step = 0; step < n_edges; step += 50)
           for (std::size_t k = 0; k < graphs.size(); ++k) add_edges(*graphs[k], step, step + 50, 10000 * k);
         for (std::size_t k = 0; k < graphs.size(); ++k) {
           ModelGraph alone(n_vertices);
           add_edges(alone, 0, n_edges, 10000 * k);
           EXPECT_EQ(listing(*graphs[k]), listing(alone)) << k;
         }
         std::vector<std::thread> threads;
         for (auto& g : graphs) threads.emplace_back([&g] { g.reset(); });
         for (auto& t : threads) t.join();
       }},
      {"copied, swapped, moved and assigned with holes in their blocks",
       [&] {
         auto a = make_graph(0);
         thin_out(*a);
         const Listing thinned = listing(*a);
         ModelGraph b(*a);
         EXPECT_EQ(listing(b), thinned);
         auto c = make_graph(50000);
         const Listing other = listing(*c);
         std::swap(b, *c);
         EXPECT_EQ(listing(b), other);
         EXPECT_EQ(listing(*c), thinned);
         a.reset();
         ModelGraph d(std::move(*c));
         c.reset();
         EXPECT_EQ(listing(d), thinned);
         b = d;
         d.clear();
         add_edges(b, n_edges, n_edges + 500, 0);
         ModelGraph expected(n_vertices);
         add_edges(expected, 0, n_edges, 0);
         thin_out(expected);
         add_edges(expected, n_edges, n_edges + 500, 0);
         EXPECT_EQ(listing(b), listing(expected));
       }},
      {"made in carving scopes, on the thread holding the claim and on one that could not take it",
       [&] {
         std::unique_ptr<ModelGraph> here, there;
         std::latch claimed(1), made_here(1);
         std::thread other([&] {
           const orvo::graph::NodeCarving carving;
           claimed.count_down();
           made_here.wait();
           there = make_graph(7000);
           // A block started, dropped and started again while claimed.
           orvo::graph::release_node_block();
           add_edges(*there, n_edges, n_edges + 500, 7000);
         });
         claimed.wait();
         {
           const orvo::graph::NodeCarving carving;
           here = make_graph(5000);
         }
         made_here.count_down();
         other.join();
         // Claimed here now, after the other thread let go of it; a scope
         // inside it and one that outlives it change nothing.
         std::optional<orvo::graph::NodeCarving> outer(std::in_place), inner(std::in_place);
         thin_out(*here);
         add_edges(*here, n_edges, n_edges + 500, 5000);
         outer.reset();
         add_edges(*here, n_edges + 500, n_edges + 1000, 5000);
         inner.reset();
         for (const auto& [g, mark, extra] : {std::tuple{&*here, 5000, 1000}, std::tuple{&*there, 7000, 500}}) {
           ModelGraph expected(n_vertices);
           add_edges(expected, 0, n_edges, mark);
           if (g == &*here) thin_out(expected);
           add_edges(expected, n_edges, n_edges + extra, mark);
           EXPECT_EQ(listing(*g), listing(expected)) << mark;
         }
       }},
      {"carved after a thread that held the claim has ended",
       [&] {
         // A thread started later may be given the ended thread's word.
         std::thread([] {
           const orvo::graph::NodeCarving carving;
           auto g = make_graph(0);
         }).join();
         std::unique_ptr<ModelGraph> g;
         std::thread([&] { g = make_graph(3000); }).join();
         ModelGraph expected(n_vertices);
         add_edges(expected, 0, n_edges, 3000);
         EXPECT_EQ(listing(*g), listing(expected));
       }},
      {"a copy that fails part way holds no block",
       [&] {
         using FragileList = std::list<Fragile, orvo::graph::NodeBlockAllocator<Fragile>>;
         FragileList source;
         for (int i = 0; i < 5000; ++i) source.emplace_back(i);
         orvo::graph::release_node_block();
         const std::size_t before = blocks();
         copies_left = 4000;
         EXPECT_THROW(FragileList copy(source), std::runtime_error);
         copies_left = -1;
         orvo::graph::release_node_block();
         EXPECT_EQ(blocks(), before);
         int expected = 0;
         for (const Fragile& f : source) ASSERT_EQ(f.value, expected++);
       }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvo::graph::release_node_block();
    const std::size_t before = blocks();
    c.run();
    orvo::graph::release_node_block();
    EXPECT_EQ(blocks(), before);
  }
}

}  // namespace
