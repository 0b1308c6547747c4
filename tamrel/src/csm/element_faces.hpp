#pragma once
/// Faces of an element as node lists, their orientation, and the bottom and
/// top faces of solid-like elements.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/src/csm/element_nodes.hpp"

namespace tamrel::csm::element {

/// One node list per face into `out`: a polyhedron's own faces, otherwise
/// the face table of the element's kind (bottom face first for solid-like
/// kinds). `nodes` receives the element's node list; both keep their
/// storage from call to call, for loops over whole meshes.
template <typename Graph>
void faces(const Graph& graph, std::uint64_t el, std::vector<std::uint64_t>& nodes,
           std::vector<std::vector<std::uint64_t>>& out) {
  std::vector<std::vector<unsigned>> own;
  const std::vector<std::vector<unsigned>>* table = &own;
  if (graph[el].type() == entity_base::LAYERED_POLYHEDRON) {
    for (const auto& face : graph[el].template get_raw<LayeredPolyhedron>()->polyhedron_faces())
      own.push_back(face.nodes);
  } else if (graph[el].template is<Element>()) {
    table = &graph[el].template get_raw<Element>()->faces();
  } else {
    ORVO_RUNTIME_ERROR("element::faces - Vertex provided is not an element.");
  }
  all_nodes(graph, el, nodes);
  out.resize(table->size());
  for (std::size_t f = 0; f < table->size(); ++f) {
    std::vector<std::uint64_t>& face = out[f];
    face.clear();
    for (const unsigned p : (*table)[f]) {
      ORVO_ASSERT_TEXT(p < nodes.size(), "p < num_nodes",
                       "element::faces - face position " + std::to_string(p) + " beyond the " +
                           std::to_string(nodes.size()) + " nodes of the element.");
      face.push_back(nodes[p]);
    }
  }
}

/// The same as a new list.
template <typename Graph>
std::vector<std::vector<std::uint64_t>> faces(const Graph& graph, std::uint64_t el) {
  std::vector<std::uint64_t> nodes;
  std::vector<std::vector<std::uint64_t>> out;
  faces(graph, el, nodes, out);
  return out;
}

/// Solid-like elements: homogeneous and layered solids, the polyhedron and
/// interface elements, whose first face is the bottom and last the top.
template <typename Graph>
bool has_bottom_and_top_face(const Graph& graph, const std::uint64_t& el) {
  const auto id = graph[el].type();
  return LayeredNumIntElement::is(id) || (id >= 141 && id <= 144) || (id >= 180 && id <= 183);
}

template <typename Graph>
FaceOrientationEnum::type face_orientation(const Graph& graph, const std::uint64_t& el,
                                           std::uint32_t i) {
  if (graph[el].type() == entity_base::LAYERED_POLYHEDRON)
    return graph[el].template get<LayeredPolyhedron>()->face_orientation(i);
  if (has_bottom_and_top_face(graph, el)) {
    if (i == 0) return FaceOrientationEnum::BOTTOM;
    if (i + 1 == graph[el].template get<Element>()->num_faces()) return FaceOrientationEnum::TOP;
    return FaceOrientationEnum::SIDE;
  }
  if (graph[el].template is<NumIntElement>()) return FaceOrientationEnum::SIDE;
  const std::string name = graph[el].template is<Element>()
                               ? graph[el].template get<Element>()->type_name()
                               : "type id " + std::to_string(static_cast<int>(graph[el].type()));
  ORVO_RUNTIME_ERROR("face_orientation: Element type is not supported: " + name);
}

/// The node lists of the bottom and the top face of a solid-like element
/// (the last face of each orientation wins). Both outputs are overwritten.
template <typename Graph>
void skin_nodes(const Graph& graph_, std::uint64_t el_vd_, std::vector<std::uint64_t>& bottom,
                std::vector<std::uint64_t>& top) {
  detail::check_element(graph_, el_vd_, "skin_nodes");
  const unsigned n = graph_[el_vd_].template get<Element>()->num_nodes();
  switch (n) {
    case 6:
      ORVO_ASSERT(graph_[el_vd_].is(entity_base::PRISM6N) || graph_[el_vd_].is(entity_base::LAYERED_PRISM6N) || graph_[el_vd_].is(entity_base::INTERFACE_ELEMENT6N),
                  "Element face_nodes (6): Unsupported element type");
      break;
    case 8:
      ORVO_ASSERT(graph_[el_vd_].is(entity_base::HEXA8N) || graph_[el_vd_].is(entity_base::LAYERED_HEXA8N) || graph_[el_vd_].is(entity_base::INTERFACE_ELEMENT8N),
                  "Element face_nodes (8): Unsupported element type");
      break;
    case 12:
      ORVO_ASSERT(graph_[el_vd_].is(entity_base::INTERFACE_ELEMENT12N),
                  "Element face_nodes (12): Unsupported element type");
      break;
    case 15:
      ORVO_ASSERT(graph_[el_vd_].is(entity_base::PRISM15N),
                  "Element face_nodes (15): Unsupported element type");
      break;
    case 16:
      ORVO_ASSERT(graph_[el_vd_].is(entity_base::INTERFACE_ELEMENT16N),
                  "Element face_nodes (16): Unsupported element type");
      break;
    case 20:
      ORVO_ASSERT(graph_[el_vd_].is(entity_base::HEXA20N) || graph_[el_vd_].is(entity_base::LAYERED_HEXA20N),
                  "Element face_nodes (20): Unsupported element type");
      break;
    default:
      ORVO_RUNTIME_ERROR("Element face_nodes: Unsupported element type: Num nodes = " +
                         std::to_string(n));
  }
  const auto all = faces(graph_, el_vd_);
  bool bottom_found = false;
  bool top_found = false;
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    const auto orientation = face_orientation(graph_, el_vd_, i);
    if (orientation == FaceOrientationEnum::BOTTOM) {
      bottom = all[i];
      bottom_found = true;
    } else if (orientation == FaceOrientationEnum::TOP) {
      top = all[i];
      top_found = true;
    }
  }
  ORVO_ASSERT(bottom_found, "skin_nodes: Bottom face not found.");
  ORVO_ASSERT(top_found, "skin_nodes: Top face not found.");
}

}  // namespace tamrel::csm::element
