#pragma once
/// Small pieces every solver result transfer shares: the elapsed time of
/// its log lines and read access to the graph record.

#include <chrono>

#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::io {

/// Milliseconds of the monotonic clock since `start`, divided by 1000.0.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count() /
         1000.0;
}

/// The graph record's accessor over a graph the transfers only read; the
/// accessor is const, so none of its setters can be reached through it.
inline const csm::GraphPropertyFunc<csm::ModelGraph> graph_settings(const csm::ModelGraph& graph) {
  return csm::GraphPropertyFunc<csm::ModelGraph>(const_cast<csm::ModelGraph&>(graph));
}

}  // namespace tamrel::io
