#pragma once
/// Turning an element type id, as cached mesh data stores it, into an
/// element entity in the model graph.

#include <boost/make_shared.hpp>
#include <cstdint>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "orvo_utils/src/graph/object_slabs.hpp"
#include "tamrel/csm/elements.hpp"

namespace tamrel::csm {

namespace detail {
template <typename T, typename Graph>
std::uint64_t add_element(Graph& graph, std::uint32_t label, orvo::graph::ObjectSlabs* slabs) {
  return orvo::graph::add_vertex(graph, slabs ? slabs->make<T>(label) : boost::make_shared<T>(label), false);
}
}  // namespace detail

/// Adds an element of type `type` with `label` as a new vertex (lowest free
/// slot first) and returns it; the vertex has no edges yet. An id that
/// names no element class raises the runtime error before anything changes.
/// With `slabs` (not null), the element is made there: a loader creating a
/// whole mesh keeps its elements together in memory.
template <typename Graph>
std::uint64_t create_element(Graph& graph, entity_base::id_type type, std::uint32_t label,
                             orvo::graph::ObjectSlabs* slabs) {
  using E = entity_base;
  switch (type) {
    case E::LAYERED_SHELL4N: return detail::add_element<LayeredShell4N>(graph, label, slabs);
    case E::LAYERED_SHELL8N: return detail::add_element<LayeredShell8N>(graph, label, slabs);
    case E::LAYERED_SHELL3N: return detail::add_element<LayeredShell3N>(graph, label, slabs);
    case E::LAYERED_SHELL4NQM6: return detail::add_element<LayeredShell4NQM6>(graph, label, slabs);
    case E::LAYERED_SHELL6N: return detail::add_element<LayeredShell6N>(graph, label, slabs);
    case E::TETRA4N: return detail::add_element<Tetra4N>(graph, label, slabs);
    case E::TETRA10N: return detail::add_element<Tetra10N>(graph, label, slabs);
    case E::PYRAMID5N: return detail::add_element<Pyramid5N>(graph, label, slabs);
    case E::PYRAMID13N: return detail::add_element<Pyramid13N>(graph, label, slabs);
    case E::HEXA8N: return detail::add_element<Hexa8N>(graph, label, slabs);
    case E::HEXA20N: return detail::add_element<Hexa20N>(graph, label, slabs);
    case E::PRISM6N: return detail::add_element<Prism6N>(graph, label, slabs);
    case E::PRISM15N: return detail::add_element<Prism15N>(graph, label, slabs);
    case E::LAYERED_HEXA8N: return detail::add_element<LayeredHexa8N>(graph, label, slabs);
    case E::LAYERED_HEXA20N: return detail::add_element<LayeredHexa20N>(graph, label, slabs);
    case E::LAYERED_PRISM6N: return detail::add_element<LayeredPrism6N>(graph, label, slabs);
    case E::LAYERED_PRISM15N: return detail::add_element<LayeredPrism15N>(graph, label, slabs);
    case E::INTERFACE_ELEMENT6N: return detail::add_element<InterfaceElement6N>(graph, label, slabs);
    case E::INTERFACE_ELEMENT8N: return detail::add_element<InterfaceElement8N>(graph, label, slabs);
    case E::INTERFACE_ELEMENT12N: return detail::add_element<InterfaceElement12N>(graph, label, slabs);
    case E::INTERFACE_ELEMENT16N: return detail::add_element<InterfaceElement16N>(graph, label, slabs);
    case E::LAYERED_POLYHEDRON: return detail::add_element<LayeredPolyhedron>(graph, label, slabs);
    default:
      break;
  }
  ORVO_RUNTIME_ERROR("Failed to create new element in graph, unknown type specified: " +
                     std::to_string(static_cast<int>(type)));
}

template <typename Graph>
std::uint64_t create_element(Graph& graph, entity_base::id_type type, std::uint32_t label) {
  return create_element(graph, type, label, nullptr);
}

}  // namespace tamrel::csm
