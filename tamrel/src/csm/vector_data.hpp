#pragma once
/// Vector plots hold no computed values: their update only marks them.

#include <cstdint>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/plot_data.hpp"

namespace tamrel::csm::vector_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].template is<VectorData>(), "graph_[plot_vd_].template is<VectorData>()",
                   "Update vector_data.hpp: Bad vertex.");
  graph_[plot_vd_].template get_raw<PlotData>()->plot_uptodate(true);
}

}  // namespace tamrel::csm::vector_data
