#pragma once
/// What a failed read must leave as it was: the vertices with their types,
/// the edges, the free slots, the graph-level record's settings and the
/// materials with their properties.

#include <exception>
#include <string>

#include "tamrel/src/csm/model_graph.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest_fuzz {

/// A text that differs whenever any of the above differs (the unit system
/// by value).
std::string graph_state(const tamrel::csm::ModelGraph& graph);
/// The record's unit system object.
const void* graph_units(const tamrel::csm::ModelGraph& graph);

/// Runs `read`; when it throws a `std::exception` and `graph` changed,
/// raises `ContractViolation` naming the reader instead.
template <typename Read>
void read_all_or_nothing(tamrel::csm::ModelGraph& graph, const char* reader, const Read& read) {
  const std::string before = graph_state(graph);
  // A load replaces the record's unit system object, equal or not.
  const void* unit_system = graph_units(graph);
  try {
    read();
  } catch (const std::exception& error) {
    if (graph_state(graph) != before || graph_units(graph) != unit_system)
      throw ContractViolation{std::string(reader) + " failed (" + error.what() +
                              ") and left the graph changed"};
    throw;
  }
}

}  // namespace kest_fuzz
