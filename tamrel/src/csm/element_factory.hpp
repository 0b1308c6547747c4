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

/// Calls `make.template operator()<T>()` with the element class T of
/// `type` and returns what it returns. An id that names no element class
/// raises the runtime error without calling `make`.
template <typename F>
decltype(auto) with_element_class(entity_base::id_type type, F&& make) {
  using E = entity_base;
  switch (type) {
    case E::LAYERED_SHELL4N: return make.template operator()<LayeredShell4N>();
    case E::LAYERED_SHELL8N: return make.template operator()<LayeredShell8N>();
    case E::LAYERED_SHELL3N: return make.template operator()<LayeredShell3N>();
    case E::LAYERED_SHELL4NQM6: return make.template operator()<LayeredShell4NQM6>();
    case E::LAYERED_SHELL6N: return make.template operator()<LayeredShell6N>();
    case E::TETRA4N: return make.template operator()<Tetra4N>();
    case E::TETRA10N: return make.template operator()<Tetra10N>();
    case E::PYRAMID5N: return make.template operator()<Pyramid5N>();
    case E::PYRAMID13N: return make.template operator()<Pyramid13N>();
    case E::HEXA8N: return make.template operator()<Hexa8N>();
    case E::HEXA20N: return make.template operator()<Hexa20N>();
    case E::PRISM6N: return make.template operator()<Prism6N>();
    case E::PRISM15N: return make.template operator()<Prism15N>();
    case E::LAYERED_HEXA8N: return make.template operator()<LayeredHexa8N>();
    case E::LAYERED_HEXA20N: return make.template operator()<LayeredHexa20N>();
    case E::LAYERED_PRISM6N: return make.template operator()<LayeredPrism6N>();
    case E::LAYERED_PRISM15N: return make.template operator()<LayeredPrism15N>();
    case E::INTERFACE_ELEMENT6N: return make.template operator()<InterfaceElement6N>();
    case E::INTERFACE_ELEMENT8N: return make.template operator()<InterfaceElement8N>();
    case E::INTERFACE_ELEMENT12N: return make.template operator()<InterfaceElement12N>();
    case E::INTERFACE_ELEMENT16N: return make.template operator()<InterfaceElement16N>();
    case E::LAYERED_POLYHEDRON: return make.template operator()<LayeredPolyhedron>();
    default:
      break;
  }
  ORVO_RUNTIME_ERROR("Failed to create new element in graph, unknown type specified: " +
                     std::to_string(static_cast<int>(type)));
}

/// Adds an element of type `type` with `label` as a new vertex (lowest free
/// slot first) and returns it; the vertex has no edges yet. An id that
/// names no element class raises the runtime error before anything changes.
/// With `slabs` (not null), the element is made there: a loader creating a
/// whole mesh keeps its elements together in memory.
template <typename Graph>
std::uint64_t create_element(Graph& graph, entity_base::id_type type, std::uint32_t label,
                             orvo::graph::ObjectSlabs* slabs) {
  return with_element_class(type, [&]<typename T>() { return detail::add_element<T>(graph, label, slabs); });
}

template <typename Graph>
std::uint64_t create_element(Graph& graph, entity_base::id_type type, std::uint32_t label) {
  return create_element(graph, type, label, nullptr);
}

}  // namespace tamrel::csm
