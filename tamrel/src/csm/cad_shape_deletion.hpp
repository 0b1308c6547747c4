#pragma once
/// Deleting a CAD component with everything below it. Each kind allows
/// only certain kinds below it; the whole subtree is checked before the
/// first change, so a refused deletion leaves the graph as it was. A
/// component hanging below two deleted parents goes with the first.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_component.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::cad_component::deletion {

/// The kind's name in the operation's name ("compound" … "vertex").
inline const char* kind_name(entity_base::id_type kind) {
  switch (kind) {
    case entity_base::CAD_COMPOUND: return "compound";
    case entity_base::CAD_SOLID: return "solid";
    case entity_base::CAD_SHELL: return "shell";
    case entity_base::CAD_FACE: return "face";
    case entity_base::CAD_WIRE: return "wire";
    case entity_base::CAD_EDGE: return "edge";
    default: return "vertex";
  }
}

/// A compound holds any kind below it; every other kind only the next one.
inline bool allowed_child(entity_base::id_type kind, entity_base::id_type child) {
  if (kind == entity_base::CAD_COMPOUND) return child >= entity_base::CAD_SOLID && child <= entity_base::CAD_VERTEX;
  return static_cast<int>(child) == static_cast<int>(kind) + 1;
}

template <typename Graph>
void update_dependencies(Graph& graph_, std::uint64_t vd) {
  switch (graph_[vd].type()) {
    case entity_base::CAD_COMPOUND: return update_cad_compound_dependencies(graph_, vd);
    case entity_base::CAD_SOLID: return update_cad_solid_dependencies(graph_, vd);
    case entity_base::CAD_SHELL: return update_cad_shell_dependencies(graph_, vd);
    case entity_base::CAD_FACE: return update_cad_face_dependencies(graph_, vd);
    case entity_base::CAD_WIRE: return update_cad_wire_dependencies(graph_, vd);
    case entity_base::CAD_EDGE: return update_cad_edge_dependencies(graph_, vd);
    default: return update_cad_vertex_dependencies(graph_, vd);
  }
}

/// The children of `vd` (none for a CAD vertex) with the uid each held
/// when the list was made.
template <typename Graph>
std::vector<std::pair<std::uint64_t, std::uint64_t>> children_of(const Graph& graph_, std::uint64_t vd) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  if (graph_[vd].type() == entity_base::CAD_VERTEX) return out;
  std::unordered_map<std::string, std::uint64_t> children;
  attached_children(graph_, vd, children);
  for (const auto& [name, child] : children)
    out.emplace_back(child, graph_[child].template get_raw<CADComponent>()->uid());
  return out;
}

/// Raises "delete_cad_<kind>: Unknown attached type <id>" for the first
/// child, anywhere below `vd`, of a kind its parent does not hold, and the
/// name assertion of `attached_children`; changes nothing.
template <typename Graph>
void check_subtree(const Graph& graph_, std::uint64_t vd, std::unordered_set<std::uint64_t>& seen) {
  if (!seen.insert(vd).second) return;
  const auto kind = graph_[vd].type();
  for (const auto& [child, uid] : children_of(graph_, vd)) {
    const auto type = graph_[child].type();
    if (!allowed_child(kind, type))
      ORVO_RUNTIME_ERROR(std::string("delete_cad_") + kind_name(kind) + ": Unknown attached type " +
                         std::to_string(static_cast<int>(type)));
    check_subtree(graph_, child, seen);
  }
}

template <typename Graph>
void delete_checked(Graph& graph_, std::uint64_t vd) {
  graph_[vd].template get_raw<CADComponent>()->cad_uptodate(false);
  update_dependencies(graph_, vd);
  for (const auto& [child, uid] : children_of(graph_, vd)) {
    // Already gone with a sibling's subtree.
    if (!CADComponent::is(graph_[child].type()) || graph_[child].template get_raw<CADComponent>()->uid() != uid)
      continue;
    delete_checked(graph_, child);
  }
  orvo::graph::remove_vertex(graph_, vd);
}

/// Deletes the component at `vd` of kind `Kind` and its subtree; the
/// parent and the CAD geometry stay, without their edges to it.
template <typename Kind, typename Graph>
void delete_shape(Graph& graph_, std::uint64_t vd) {
  const std::string name = std::string("delete_cad_") + kind_name(Kind::type());
  ORVO_ASSERT_TEXT(graph_[vd].template is<Kind>(), "graph_[vd].template is<Kind>()",
                   name + ": Vertex (type: " + std::to_string(static_cast<int>(graph_[vd].type())) +
                       ") is not of type CAD" + Kind::type_str() + ".");
  std::unordered_set<std::uint64_t> seen;
  check_subtree(graph_, vd, seen);
  delete_checked(graph_, vd);
}

}  // namespace tamrel::csm::cad_component::deletion

namespace tamrel::csm::cad_compound {
template <typename Graph>
void delete_cad_compound(Graph& graph_, std::uint64_t vd) {
  cad_component::deletion::delete_shape<CADCompound>(graph_, vd);
}
}  // namespace tamrel::csm::cad_compound
namespace tamrel::csm::cad_solid {
template <typename Graph>
void delete_cad_solid(Graph& graph_, std::uint64_t vd) {
  cad_component::deletion::delete_shape<CADSolid>(graph_, vd);
}
}  // namespace tamrel::csm::cad_solid
namespace tamrel::csm::cad_shell {
template <typename Graph>
void delete_cad_shell(Graph& graph_, std::uint64_t vd) {
  cad_component::deletion::delete_shape<CADShell>(graph_, vd);
}
}  // namespace tamrel::csm::cad_shell
namespace tamrel::csm::cad_face {
template <typename Graph>
void delete_cad_face(Graph& graph_, std::uint64_t vd) {
  cad_component::deletion::delete_shape<CADFace>(graph_, vd);
}
}  // namespace tamrel::csm::cad_face
namespace tamrel::csm::cad_wire {
template <typename Graph>
void delete_cad_wire(Graph& graph_, std::uint64_t vd) {
  cad_component::deletion::delete_shape<CADWire>(graph_, vd);
}
}  // namespace tamrel::csm::cad_wire
namespace tamrel::csm::cad_edge {
template <typename Graph>
void delete_cad_edge(Graph& graph_, std::uint64_t vd) {
  cad_component::deletion::delete_shape<CADEdge>(graph_, vd);
}
}  // namespace tamrel::csm::cad_edge
namespace tamrel::csm::cad_vertex {
template <typename Graph>
void delete_cad_vertex(Graph& graph_, std::uint64_t vd) {
  cad_component::deletion::delete_shape<CADVertex>(graph_, vd);
}
}  // namespace tamrel::csm::cad_vertex
