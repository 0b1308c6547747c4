/*
 * Collects the bottom and top skins of a solid model, one pair for each of its element sets. For
 * every shell of a set that belongs to the model, the stack of solids above it is put in order,
 * and the outward faces of its lowest and highest elements go into lists. The lists become sorted
 * sets once the element set is finished, and the skins are handed to the solid model. At the end
 * their names are registered as one group, so the solids must exist before this runs.
 */
#include "tamrel/csm/solid_model_graph.hpp"

#include <algorithm>
#include <boost/unordered_set.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_faces.hpp"
#include "tamrel/src/csm/parallel_verdicts.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"

namespace tamrel::csm::solid_model {

namespace {

// Raises the assertion, naming the calling function, when the vertex is no solid model; the casts
// that follow rely on this.
void check_solid_model(const ModelGraph& g, std::uint64_t sm_vd, const char* function) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(g, sm_vd), "graph_[sm_vd_].template is<SolidModelBase>()",
                   std::string(function) + ": Vertex is not of type SolidModelBase.");
}

/// A skin gathered in lists, made sets once it is complete: a set built
/// from a sorted list costs far less than one grown entry by entry.
struct SkinLists {
  std::vector<std::uint64_t> elements, nodes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> element_faces;
  // Scratch of element::faces.
  std::vector<std::uint64_t> element_nodes;
  std::vector<std::vector<std::uint64_t>> faces;

  /// Adds the nodes of the element's last face of `which` orientation, and
  /// the (element, face) pair.
  void add_face(const ModelGraph& g, std::uint64_t el, FaceOrientationEnum::type which) {
    element::faces(g, el, element_nodes, faces);
    // Counting down with the decrement inside the test works for an unsigned index, including an
    // element without faces. An element with no face of this orientation adds nothing to the
    // lists.
    for (std::uint32_t f = faces.size(); f-- > 0;)
      if (element::face_orientation(g, el, f) == which) {
        nodes.insert(nodes.end(), faces[f].begin(), faces[f].end());
        elements.push_back(el);
        element_faces.emplace_back(el, f);
        return;
      }
  }

  template <typename T>
  static std::set<T> to_set(std::vector<T>& list) {
    // Sorts the caller's list in place. Adjacent faces insert their common nodes repeatedly, and
    // the unique step removes these before the set is built.
    std::sort(list.begin(), list.end());
    return std::set<T>(list.begin(), std::unique(list.begin(), list.end()));
  }

  // Replaces whatever the skin held, so it is called once, after the last face was added.
  void move_into(SkinComponent& skin) {
    skin.elements = to_set(elements);
    skin.nodes = to_set(nodes);
    skin.element_faces = to_set(element_faces);
  }
};

}  // namespace

void skin_component_algorithm(ModelGraph& g, std::uint64_t sm_vd) {
  check_solid_model(g, sm_vd, "skin_component_algorithm");
  const auto sm = g[sm_vd].get<SolidModelBase>();
  // Leaves the solid model without skins and without the group of their names.
  if (sm->disable_skin_components()) return;
  const auto shells = base::shell_elements(g, sm_vd);
  const boost::unordered_set<std::uint64_t> own(shells.begin(), shells.end());
  std::vector<std::string> names;
  std::int32_t component = 0;
  for (const auto set : base::element_sets(g, sm_vd)) {
    boost::unordered_set<std::uint64_t> members;
    // An oriented selection set and an element set keep their members differently, so each has its
    // own query.
    if (g[set].type() == entity_base::ORIENTED_SELECTION_SET)
      graph::adjacent_layered_elements(g, set, members);
    else
      graph::adjacent_layered_shells(g, set, members);
    std::vector<std::uint64_t> ordered;
    // A set may also hold shells that this solid model does not extrude; they are left out.
    for (const auto el : members)
      if (own.count(el)) ordered.push_back(el);
    // Hash order is not a dependable order, so sorting fixes the sequence in which the shells are
    // handled.
    std::sort(ordered.begin(), ordered.end());
    const std::string id = g[set].type() == entity_base::ORIENTED_SELECTION_SET
                               ? g[set].get_raw<OrientedSelectionSet>()->id()
                               : g[set].get_raw<ElementSet>()->id();
    SkinComponent bottom, top;
    bottom.name = id + "_Bottom";
    top.name = id + "_Top";
    // Ids run on across the sets: the first set gets 0 and 1, the second 2 and 3. A set without
    // shells still uses up its pair.
    bottom.component_id = component++;
    top.component_id = component++;
    bottom.surface_type = static_cast<std::int32_t>(FaceOrientationEnum::BOTTOM);
    top.surface_type = static_cast<std::int32_t>(FaceOrientationEnum::TOP);
    // The stacks are ordered on all threads; their lowest and highest
    // elements are taken in shell order.
    SkinLists bottom_lists, top_lists;
    using Ends = std::pair<std::uint64_t, std::uint64_t>;
    struct NoScratch {};
    // The first callback only reads the graph and returns its result, while the second appends to
    // the shared lists, which have no lock. Work that writes belongs in the second.
    judge_in_parallel<Ends, NoScratch>(
        ordered,
        [&](std::uint64_t shell, NoScratch&) {
          const auto stack = stack::order_solid_stack(g, solid_stack(g, shell, false, sm_vd), false);
          // A stack of one solid gives the same element for both ends. An empty stack is passed on
          // as a pair of nulls.
          return stack.empty() ? Ends{null_vertex, null_vertex} : Ends{stack.front(), stack.back()};
        },
        [&](std::uint64_t, const Ends& ends) {
          // Both ends are null together, so testing one is enough.
          if (ends.first == null_vertex) return;
          bottom_lists.add_face(g, ends.first, FaceOrientationEnum::BOTTOM);
          top_lists.add_face(g, ends.second, FaceOrientationEnum::TOP);
        });
    bottom_lists.move_into(bottom);
    top_lists.move_into(top);
    for (SkinComponent* skin : {&bottom, &top}) {
      // The name is copied before the skin is moved away on the next line.
      names.push_back(skin->name);
      sm->add_skin_set(std::move(*skin));
    }
  }
  sm->add_node_set_group(sm->id() + "_Skins", names);
}

}  // namespace tamrel::csm::solid_model
