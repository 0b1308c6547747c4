/*
 * Turns the shape maps of a CAD geometry into linked graph vertices, one per kind and index, and
 * then settles their flags. `build` works from the compounds down to the edges: a step creates the
 * children of its shapes, and the next step finds them again as parents through a shared index
 * table. The `locked` flag separates the two generations: it is cleared on the old components
 * first, and whatever is still unlocked at the end is removed. Call `update` after `build`, so
 * that it walks only the new tree. The index and name tables are not cleared, so every rebuild
 * needs a new object.
 */
#pragma once
/// Rebuilding a CAD geometry's tree of components from the shape maps of
/// its freshly imported document. Every build creates new component
/// vertices, named uniquely within the build; the components of the
/// previous tree are removed at its end and their slots freed for reuse.
/// References find their shapes again by path.

#include <boost/graph/graph_traits.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <set>
#include <vector>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_component.hpp"
#include "tamrel/src/csm/cad_shape_update.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm {

/// Lives for one geometry update: `build` and then `update`.
template <typename GraphT>
class CADTree {
public:
  using vertex_descriptor = typename boost::graph_traits<GraphT>::vertex_descriptor;

  CADTree(GraphT& graph, vertex_descriptor cad_geometry_vd) : graph__(graph), cad_geometry_vd__(cad_geometry_vd) {
    // Gives each of the seven kinds an empty index table, so the "Unknown entity" errors in the
    // insert methods cannot arise for them.
    for (int t = entity_base::CAD_COMPOUND; t <= entity_base::CAD_VERTEX; ++t) index_maps_[t];
  }

  /// Rebuilds the tree; a failure leaves the components made so far, the
  /// old ones unlocked.
  void build() {
    ORVO_LOG(debug) << "- Update CAD Subgraph";
    ORVO_ASSERT_TEXT(graph__[cad_geometry_vd__].template is<csm::CADGeometry>(),
                     "graph__[cad_geometry_vd__].template is<csm::CADGeometry>()",
                     "update CADTree: Vertex is not a CADGeometry.");
    ORVO_LOG(debug) << "  - Unlock all sub components";
    // Must come before the first insertion: afterwards old and new components hang below the same
    // geometry, and the lock is what tells them apart.
    for (const auto vd : sub_components()) {
      auto* component = graph__[vd].template get_raw<CADComponent>();
      component->locked(false);
      component->cad_uptodate(false);
    }
    ORVO_LOG(debug) << "  - Get shape maps";
    // There is no map for vertices; they are created as the children of edges in the last step.
    orvo_occ::CompoundMap compounds;
    orvo_occ::ShapeMap solids, shells, faces, wires, edges;
    geometry()->get_subshapes(compounds, solids, shells, faces, wires, edges);
    ORVO_LOG(debug) << "  - Build or replace subgraph";
    ORVO_LOG(debug) << "     - Compound - Shape";
    // The steps must run from the top down. A shape that is not free is inserted without a parent
    // in its own step, which works only if an earlier step has already created and linked it. For
    // example, the solid step creates shells 1 and 2 below solid 1, and the shell step then finds
    // both and adds their faces.
    update_compounds(compounds);
    ORVO_LOG(debug) << "     - Solid - Shell";
    update_components<CADSolid, CADShell>(solids);
    ORVO_LOG(debug) << "     - Shell - Face";
    update_components<CADShell, CADFace>(shells);
    ORVO_LOG(debug) << "     - Face - Wire";
    update_components<CADFace, CADWire>(faces);
    ORVO_LOG(debug) << "     - Wire - Edge";
    update_components<CADWire, CADEdge>(wires);
    ORVO_LOG(debug) << "     - Edge - Vertex";
    update_components<CADEdge, CADVertex>(edges);
    ORVO_LOG(debug) << "  - Delete left over subshapes";
    const std::string geometry_id = geometry()->id();
    std::vector<vertex_descriptor> doomed;
    // Collected again because the geometry now carries both the new components and those of the
    // previous tree.
    for (const auto vd : sub_components()) {
      auto* component = graph__[vd].template get_raw<CADComponent>();
      if (component->locked()) continue;
      // A component used by several virtual geometries logs a warning for each and marks each out
      // of date.
      for (auto [it, end] = adjacent_vertices(vd, graph__); it != end; ++it) {
        if (!VirtualGeometry::is(graph__[*it].type())) continue;
        auto* virtual_geometry = graph__[*it].template get_raw<VirtualGeometry>();
        ORVO_LOG(warning) << "CAD Component " << component->name() << " is not found in the current geometry "
                          << geometry_id << " and is removed from the VirtualGeometry " << virtual_geometry->id()
                          << ".";
        // Has to happen before the removal, which takes away the links by which these virtual
        // geometries are found.
        virtual_geometry->virtual_geometry_uptodate(false);
      }
      doomed.push_back(vd);
    }
    // One pass over the edges for all of them; each slot is freed as
    // `orvo::graph::remove_vertex` frees it.
    graph::remove_vertices(graph__, doomed);
  }

  /// Runs the component updates from every free component below the geometry.
  void update() {
    ORVO_LOG(debug) << "  - Update cad tree: Begin";
    for (auto [it, end] = adjacent_vertices(cad_geometry_vd__, graph__); it != end; ++it) {
      const vertex_descriptor cvd = *it;
      const auto type = graph__[cvd].type();
      // The geometry may have neighbours that are not components; this test also keeps the rule
      // lookup below within its table.
      if (!CADComponent::is(type)) continue;
      const auto& rule = cad_shape::kind_rule(type);
      ORVO_ASSERT_TEXT(graph__[cvd].template get_raw<CADComponent>()->free(), rule.not_free_expression,
                       rule.not_free_below_geometry);
      // The recursion runs this step only for children, so the components where the walk starts
      // need it here.
      cad_shape::dependency_step(graph__, cvd);
      cad_shape::update(graph__, cvd, type);
    }
    ORVO_LOG(debug) << "  - Update cad tree: End";
  }

  /// A name unique within this build: the one already given to the label,
  /// else the name (the kind and the index when it is empty), else the name
  /// with "(index)"; a candidate still in use gets "(2)", "(3)", … appended.
  template <typename T>
  std::string unique_name(const std::string& name, const std::string& label, int index) {
    // A labelled shape can be inserted several times, as a child and as a parent, and must get the
    // same name each time. An empty label identifies nothing, so it is neither looked up nor
    // stored; otherwise all unlabelled shapes would share one name.
    if (!label.empty()) {
      const auto it = label_names_.find(label);
      if (it != label_names_.end()) return it->second;
    }
    std::string candidate;
    // Names are shared across kinds. With no labels, a first "Rib" stays "Rib", a second one with
    // index 4 becomes "Rib(4)", and a further one of another kind, also with index 4, becomes
    // "Rib(4)(2)".
    if (name.empty())
      candidate = T::type_str() + " " + std::to_string(index);
    else if (used_names_.count(name) == 0)
      candidate = name;
    else
      candidate = name + "(" + std::to_string(index) + ")";
    // Kept apart so that each try replaces the suffix: "(2)" is followed by "(3)", not by
    // "(2)(3)".
    const std::string base = candidate;
    for (int k = 2; used_names_.count(candidate) != 0; ++k) candidate = base + "(" + std::to_string(k) + ")";
    used_names_.insert(candidate);
    if (!label.empty()) label_names_[label] = candidate;
    return candidate;
  }

  // Returns the component of kind `T` at `index`, marked free. One that an earlier step created is
  // taken over; otherwise a new vertex is made, entered in the index table and linked to the
  // geometry.
  template <typename T>
  vertex_descriptor insert_free_shape(std::string name, std::string label, int index) {
    const std::string unique = unique_name<T>(name, label, index);
    ORVO_LOG(debug) << "       Insert free shape " << T::type_str() << " with name " << unique
                    << ", label = " << label << ", index = " << index;
    const auto map_it = index_maps_.find(T::type());
    if (map_it == index_maps_.end()) ORVO_RUNTIME_ERROR("insert_shape: Unknown entity " + T::type_str());
    auto& inner = map_it->second;
    const auto found = inner.find(index);
    if (found != inner.end()) {
      const vertex_descriptor child_vd = found->second;
      auto* component = graph__[child_vd].template get_raw<T>();
      component->locked(true);
      // For a labelled shape this holds because the label gives back the name stored at its first
      // insertion.
      ORVO_ASSERT_TEXT(component->name() == unique, "graph__[child_vd].get<EntityT>()->name() == unique_name",
                       "Insert free shape: Names are not equal.");
      component->free(true);
      if (!label.empty()) component->label(label);
      ORVO_LOG(debug) << "  Found existing vertex descriptor (1)";
      return child_vd;
    }
    const vertex_descriptor vd = graph::add_cad_entity(graph__, boost::shared_ptr<T>(new T(unique, index, true)), false);
    auto* component = graph__[vd].template get_raw<T>();
    component->free(true);
    if (!label.empty()) component->label(label);
    // Later steps find the component only through this entry; without it they would create a
    // second vertex for the same shape.
    inner[index] = vd;
    orvo::graph::add_edge(graph__, cad_geometry_vd__, vd, edge_base::LINK, false, false);
    return vd;
  }

  // Returns the component of kind `T` at `index`, linked below `parent`. A null parent says that
  // the shape must already exist from an earlier step; if it does not, the call raises before
  // creating anything.
  template <typename T>
  vertex_descriptor insert_shape(const std::string& name, const std::string& label, int index,
                                 vertex_descriptor parent) {
    const auto map_it = index_maps_.find(T::type());
    if (map_it == index_maps_.end()) ORVO_RUNTIME_ERROR("insert_shape: Unknown entity " + T::type_str());
    auto& inner = map_it->second;
    const std::string unique = unique_name<T>(name, label, index);
    vertex_descriptor child_vd = boost::graph_traits<GraphT>::null_vertex();
    const auto found = inner.find(index);
    if (found != inner.end()) {
      child_vd = found->second;
    } else {
      if (parent == boost::graph_traits<GraphT>::null_vertex())
        ORVO_RUNTIME_ERROR("insert_shape: Parent of the sub component is missing.");
      child_vd = graph::add_cad_entity(graph__, boost::shared_ptr<T>(new T(unique, index, true)), false);
      inner[index] = child_vd;
    }
    ORVO_ASSERT_TEXT(child_vd != boost::graph_traits<GraphT>::null_vertex(),
                     "child_vd != boost::graph_traits<GraphT>::null_vertex()",
                     "insert_shape: Child vertex descriptor is not defined.");
    // Reached with a null parent only for a component found in the table, so the parent it already
    // has is used.
    if (parent == boost::graph_traits<GraphT>::null_vertex()) parent = cad_component::parent_shape(graph__, child_vd);
    bool linked = false;
    // Keeps a repeated insertion from doubling the link. A child shared by two parents is still
    // one vertex, but gets a link from each: edge 5 in two wires has two.
    for (auto [it, end] = adjacent_vertices(parent, graph__); it != end && !linked; ++it) linked = *it == child_vd;
    if (!linked) orvo::graph::add_edge(graph__, parent, child_vd, edge_base::LINK, false, false);
    auto* component = graph__[child_vd].template get_raw<T>();
    // Protects the component from the clean-up at the end of `build`.
    component->locked(true);
    if (!label.empty()) component->label(label);
    return child_vd;
  }

  /// Dispatches on the document's shape-type value (2 solid … 7 vertex).
  vertex_descriptor insert_shape(int type, const std::string& name, const std::string& label, int index,
                                 vertex_descriptor parent) {
    switch (type) {
      case orvo_occ::SOLID: return insert_shape<CADSolid>(name, label, index, parent);
      case orvo_occ::SHELL: return insert_shape<CADShell>(name, label, index, parent);
      case orvo_occ::FACE: return insert_shape<CADFace>(name, label, index, parent);
      case orvo_occ::WIRE: return insert_shape<CADWire>(name, label, index, parent);
      case orvo_occ::EDGE: return insert_shape<CADEdge>(name, label, index, parent);
      case orvo_occ::VERTEX: return insert_shape<CADVertex>(name, label, index, parent);
      // Any other type value, such as a compound nested in a compound, falls through to the error.
      default: break;
    }
    ORVO_RUNTIME_ERROR("insert_shape: Unkown orvo_occ type.");
  }

  /// The compound step: every entry takes a position number, used or not.
  void update_compounds(const orvo_occ::CompoundMap& compounds) {
    ORVO_LOG(debug) << "  Update compounds: " << compounds.size();
    // The position serves as the compound's index and, when its name is empty, as part of its
    // name. With three entries of which the second has no shapes, the compounds get 1 and 3.
    int counter = 1;
    for (const auto& [key, shapes] : compounds) {
      const int position = counter++;
      const auto& [label, name] = key;
      ORVO_LOG(debug) << "   COMPOUND: Label = " << label << ", Name = " << name
                      << ", sub shapes = " << shapes.size();
      if (shapes.empty()) {
        ORVO_LOG(debug) << "   - Compound is not added because no sub shape is available.";
        continue;
      }
      const vertex_descriptor compound = insert_free_shape<CADCompound>(name, label, position);
      for (const auto& [type, index] : shapes) {
        const auto [sub_label, sub_name] = geometry()->get_label_of_shape(type, index);
        // The index is the shape's key within its own kind, so the later step for that kind meets
        // the same vertex: face 3 inserted here is face 3 of the face map.
        insert_shape(type, sub_name, sub_label, index, compound);
      }
    }
  }

  /// One parent/child step over its shape map.
  template <typename Parent, typename Child>
  void update_components(const orvo_occ::ShapeMap& shapes) {
    ORVO_LOG(debug) << "  Update components " << Parent::type_str() << " and " << Child::type_str()
                    << ": size = " << shapes.size();
    for (const auto& [index, entry] : shapes) {
      const auto& [free, children] = entry;
      const auto [label, name] = geometry()->get_label_of_shape(cad::shape_type(Parent::type()), index);
      // A free shape hangs directly below the geometry. For any other, the null parent demands
      // that a previous step has already placed it.
      const vertex_descriptor parent = free ? insert_free_shape<Parent>(name, label, index)
                                            : insert_shape<Parent>(name, label, index,
                                                                   boost::graph_traits<GraphT>::null_vertex());
      for (const int child : children) {
        const auto [child_label, child_name] = geometry()->get_label_of_shape(cad::shape_type(Child::type()), child);
        insert_shape<Child>(child_name, child_label, child, parent);
      }
    }
  }

private:
  const CADGeometry* geometry() const { return graph__[cad_geometry_vd__].template get_raw<CADGeometry>(); }

  /// The components below the geometry, each checked to be a component.
  std::set<vertex_descriptor> sub_components() const {
    // A set, so a component reachable through several parents is listed once. It is separate from
    // the graph, which lets `build` change the graph after taking it.
    std::set<vertex_descriptor> subs;
    cad_component::collect_sub_components(graph__, cad_geometry_vd__, subs);
    for (auto sub_it = subs.begin(); sub_it != subs.end(); ++sub_it)
      ORVO_ASSERT_TEXT(graph__[*sub_it].template is<CADComponent>(), "graph__[*sub_it].template is<CADComponent>()",
                       "build cad tree: Unknown entity type " +
                           std::to_string(static_cast<int>(graph__[*sub_it].type())));
    return subs;
  }

  GraphT& graph__;
  vertex_descriptor cad_geometry_vd__;
  // Component kind, then shape index, to the vertex created in this build. Indices are unique only
  // within a kind, hence the two levels.
  std::unordered_map<int, std::unordered_map<int, vertex_descriptor>> index_maps_;
  // Label to the name handed out at its first use.
  std::unordered_map<std::string, std::string> label_names_;
  // Names already given in this build, over all kinds together.
  std::unordered_set<std::string> used_names_;
};

}  // namespace tamrel::csm
