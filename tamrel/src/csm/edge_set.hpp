#pragma once
/// Edge sets as chains of mesh nodes and their segments.

#include <cstdint>
#include <utility>
#include <vector>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::edge_set {

using Segments = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

/// Consecutive node pairs of the set's node links (type 150) in link order;
/// reversed, the pairs are swapped and listed from the end. No pair closes
/// the chain.
template <typename Graph>
Segments segments(const Graph& graph_, std::uint64_t es_vd_, bool reverse) {
  std::vector<std::uint64_t> chain;
  for (auto [it, end] = out_edges(es_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::EDGE_SET_NODE) chain.push_back(target(*it, graph_));
  Segments out;
  if (chain.size() < 2) return out;
  out.reserve(chain.size() - 1);
  if (reverse)
    for (std::size_t i = chain.size() - 1; i > 0; --i) out.emplace_back(chain[i], chain[i - 1]);
  else
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) out.emplace_back(chain[i], chain[i + 1]);
  return out;
}

}  // namespace tamrel::csm::edge_set
