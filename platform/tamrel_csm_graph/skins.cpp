#include "tamrel/csm/solid_model_graph.hpp"

#include <boost/unordered_set.hpp>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_faces.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"

namespace tamrel::csm::solid_model {

namespace {

void check_solid_model(const ModelGraph& g, std::uint64_t sm_vd, const char* function) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(g, sm_vd), "graph_[sm_vd_].template is<SolidModelBase>()",
                   std::string(function) + ": Vertex is not of type SolidModelBase.");
}

/// The ids of the active cut-off geometries of the solid model.
std::string active_cut_off_geometries(const ModelGraph& g, std::uint64_t sm_vd) {
  std::string out;
  for (auto [it, end] = adjacent_vertices(sm_vd, g); it != end; ++it)
    if (g[*it].type() == entity_base::CUT_OFF_GEOMETRY && g[*it].get_raw<CutOffGeometry>()->active())
      out += (out.empty() ? "" : ", ") + g[*it].get_raw<CutOffGeometry>()->id();
  return out;
}

void report_cut_off(const ModelGraph& g, std::uint64_t sm_vd, const char* function) {
  check_solid_model(g, sm_vd, function);
  const std::string ids = active_cut_off_geometries(g, sm_vd);
  if (!ids.empty()) ORVO_LOG(debug) << function << ": cut-off geometries are not applied: " << ids;
}

/// Adds the nodes of the element's last face of `which` orientation, and
/// the (element, face) pair.
void add_face(const ModelGraph& g, std::uint64_t el, FaceOrientationEnum::type which, SkinComponent& skin) {
  const auto faces = element::faces(g, el);
  for (std::uint32_t f = faces.size(); f-- > 0;)
    if (element::face_orientation(g, el, f) == which) {
      skin.nodes.insert(faces[f].begin(), faces[f].end());
      skin.elements.insert(el);
      skin.element_faces.emplace(el, f);
      return;
    }
}

}  // namespace

void update_cutoff_skins_alogirthm(ModelGraph& g, std::uint64_t sm_vd) {
  report_cut_off(g, sm_vd, "update_cutoff_skins_alogirthm");
}

void move_midside_nodes_onto_cutoff_geometry(ModelGraph& g, std::uint64_t sm_vd) {
  report_cut_off(g, sm_vd, "move_midside_nodes_onto_cutoff_geometry");
}

void skin_component_algorithm(ModelGraph& g, std::uint64_t sm_vd) {
  check_solid_model(g, sm_vd, "skin_component_algorithm");
  const auto sm = g[sm_vd].get<SolidModelBase>();
  if (sm->disable_skin_components()) return;
  const auto shells = base::shell_elements(g, sm_vd);
  const boost::unordered_set<std::uint64_t> own(shells.begin(), shells.end());
  std::vector<std::string> names;
  std::int32_t component = 0;
  for (const auto set : base::element_sets(g, sm_vd)) {
    boost::unordered_set<std::uint64_t> members;
    if (g[set].type() == entity_base::ORIENTED_SELECTION_SET)
      graph::adjacent_layered_elements(g, set, members);
    else
      graph::adjacent_layered_shells(g, set, members);
    std::vector<std::uint64_t> ordered;
    for (const auto el : members)
      if (own.count(el)) ordered.push_back(el);
    std::sort(ordered.begin(), ordered.end());
    const std::string id = g[set].type() == entity_base::ORIENTED_SELECTION_SET
                               ? g[set].get_raw<OrientedSelectionSet>()->id()
                               : g[set].get_raw<ElementSet>()->id();
    SkinComponent bottom, top;
    bottom.name = id + "_Bottom";
    top.name = id + "_Top";
    bottom.component_id = component++;
    top.component_id = component++;
    bottom.surface_type = static_cast<std::int32_t>(FaceOrientationEnum::BOTTOM);
    top.surface_type = static_cast<std::int32_t>(FaceOrientationEnum::TOP);
    for (const auto shell : ordered) {
      const auto stack = stack::order_solid_stack(g, solid_stack(g, shell, false, sm_vd), false);
      if (stack.empty()) continue;
      add_face(g, stack.front(), FaceOrientationEnum::BOTTOM, bottom);
      add_face(g, stack.back(), FaceOrientationEnum::TOP, top);
    }
    for (SkinComponent* skin : {&bottom, &top}) {
      sm->add_skin_set(*skin);
      names.push_back(skin->name);
    }
  }
  sm->add_node_set_group(sm->id() + "_Skins", names);
}

}  // namespace tamrel::csm::solid_model
