// Outline edges: the edges exactly one element has, in ascending order,
// whether the set's nodes lie close together (bucketed) or far apart.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "mesh_test_support.hpp"
#include "tamrel/src/csm/set_boundaries.hpp"

namespace {

using namespace mesh_test;
using tamrel::csm::BoundaryEdge;
namespace element = tamrel::csm::element;

// Slow but plain reference for the tested routine. The map keeps its keys sorted, so the result
// comes out ascending by first node and then by second, the order the comparison expects. The key
// is split again here: the high 32 bits are the first node, the low 32 the second.
std::vector<BoundaryEdge> counted_once(const std::vector<std::uint64_t>& keys) {
  std::map<std::uint64_t, int> count;
  for (const auto key : keys) ++count[key];
  std::vector<BoundaryEdge> out;
  for (const auto& [key, n] : count)
    if (n == 1) out.emplace_back(key >> 32, key & 0xffffffffu);
  return out;
}

// Packs an edge into one number whose order is that of the node pairs: key(5, 9) is 5 * 2^32 + 9 =
// 21474836489. b must stay below 2^32, or its upper bits would run into a.
std::uint64_t key(std::uint64_t a, std::uint64_t b) { return a << 32 | b; }

TEST(BoundaryEdges, SingleEdgesMatchCountingForDenseAndSparseNodes) {
  std::mt19937_64 random(7);
  // Draws n edges with nodes from first to first + span, both included, and enters each 1 to
  // copies_max times. An edge drawn again later simply raises its count.
  auto draw = [&](std::size_t n, std::uint64_t first, std::uint64_t span, int copies_max) {
    std::vector<std::uint64_t> keys;
    std::uniform_int_distribution<std::uint64_t> node(first, first + span);
    std::uniform_int_distribution<int> copies(1, copies_max);
    for (std::size_t k = 0; k < n; ++k) {
      const auto a = node(random), b = node(random);
      const int c = copies(random);  // an edge of three elements is no outline either
      // The + 1 keeps the two ends apart when both draws hit the same node: a = b = 7 becomes the
      // edge (7, 8).
      for (int i = 0; i < c; ++i) keys.push_back(key(std::min(a, b), std::max(a, b) + 1));
    }
    // Copies were pushed one after another; shuffling separates them, so equal keys cannot be
    // found just by looking at neighbours.
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
  };
  const std::vector<std::pair<const char*, std::vector<std::uint64_t>>> cases{
      {"one edge", {key(5, 9)}},
      {"one edge twice", {key(5, 9), key(5, 9)}},
      {"dense from zero", draw(2000, 0, 300, 3)},
      {"dense far from zero", draw(2000, 4000000000u, 300, 3)},
      {"sparse", draw(50, 0, 4000000000u, 2)},
      {"sparse and dense mixed", [&] {
         // Nodes 0 to 101 lie close together, and one lone edge near 3000000000 stretches the
         // range enormously.
         auto keys = draw(30, 0, 100, 2);
         keys.push_back(key(3000000000u, 3000000001u));
         return keys;
       }()},
  };
  for (const auto& [name, keys] : cases) {
    // The call gets its own copy, so keys reaches counted_once unchanged whatever happens to work.
    auto work = keys;
    EXPECT_EQ(element::detail::single_edges(work), counted_once(keys)) << name;
  }
}

TEST(BoundaryEdges, PatchesCloseTogetherAndFarApartGiveTheirSides) {
  const Grid grid = shell_grid(80, 80);
  const auto& g = grid.mesh.graph;
  auto sorted_edge = [&](std::size_t i0, std::size_t j0, std::size_t i1, std::size_t j1) {
    // Puts the smaller vertex first, so the expected edges do not depend on how the grid numbers
    // its nodes.
    const auto a = grid.node(i0, j0), b = grid.node(i1, j1);
    return BoundaryEdge{std::min(a, b), std::max(a, b)};
  };
  // A 2 x 2 block: its 8 outer sides. Two single cells at opposite corners:
  // their nodes lie thousands of vertices apart, far more than their edges.
  const std::vector<std::uint64_t> block{grid.element(0, 0), grid.element(1, 0), grid.element(0, 1),
                                         grid.element(1, 1)};
  const std::vector<std::uint64_t> corners{grid.element(0, 0), grid.element(79, 79)};
  std::vector<BoundaryEdge> block_sides, corner_sides;
  // The lines i = 0, i = 2, j = 0 and j = 2 bound the block, two edges on each. The four edges on
  // i = 1 and j = 1 belong to two cells and must not appear.
  for (std::size_t k = 0; k < 2; ++k) {
    block_sides.push_back(sorted_edge(k, 0, k + 1, 0));
    block_sides.push_back(sorted_edge(k, 2, k + 1, 2));
    block_sides.push_back(sorted_edge(0, k, 0, k + 1));
    block_sides.push_back(sorted_edge(2, k, 2, k + 1));
  }
  for (const std::size_t c : {0, 79}) {
    corner_sides.push_back(sorted_edge(c, c, c + 1, c));
    corner_sides.push_back(sorted_edge(c, c + 1, c + 1, c + 1));
    corner_sides.push_back(sorted_edge(c, c, c, c + 1));
    corner_sides.push_back(sorted_edge(c + 1, c, c + 1, c + 1));
  }
  std::sort(block_sides.begin(), block_sides.end());
  std::sort(corner_sides.begin(), corner_sides.end());
  EXPECT_EQ(element::boundary_edges(g, block.begin(), block.end()), block_sides);
  EXPECT_EQ(element::boundary_edges(g, corners.begin(), corners.end()), corner_sides);
}

}  // namespace
