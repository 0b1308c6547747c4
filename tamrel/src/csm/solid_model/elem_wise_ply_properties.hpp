#pragma once
/// Fitting the ply properties that the layered solids inherited from their
/// shells to the solids themselves: angles measured from the solid's own
/// first axis, thicknesses that add up to the solid's height.

#include <boost/unordered_map.hpp>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/angle.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/parallel_verdicts.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_queries.hpp"

namespace tamrel::csm::solid_model::detail {

template <typename Graph>
void update_elem_wise_ply_properties_of_layered_solids(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModel>(graph_, sm_vd_), "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model update_elem_wise_ply_properties: Vertex is not of type SolidModel.");
  ORVO_LOG(debug) << "Update element-wise edge properties of layered solids.";
  boost::unordered_map<std::uint64_t, orvo::linalg::Matrix3> shell_frames;
  for (const std::uint64_t shell : base::shell_elements(graph_, sm_vd_))
    shell_frames.emplace(shell, element::coordinate_system(graph_, shell));

  // The geometry of every solid is worked out on all threads; the plies are
  // then fitted solid by solid, in order.
  struct Scratch {
    std::vector<std::uint64_t> node_list;
    NodePointers nodes;
  };
  struct Fit {
    double phi = 0.0;     // degrees from the shell's first axis to the solid's
    double height = 0.0;  // of the solid
  };
  const auto judge = [&](std::uint64_t layered_ele_vd, Scratch& scratch) {
    ORVO_ASSERT_TEXT(graph_[layered_ele_vd].template is<LayeredNumIntElement>(),
                     "graph_[layered_ele_vd].template is<csm::LayeredNumIntElement>()",
                     "update_elem_wise_ply_properties_of_layered_solids: Vertex is not of type LayeredNumIntElement!");
    const auto* element = graph_[layered_ele_vd].template get_raw<LayeredNumIntElement>();
    element::node_pointers(graph_, layered_ele_vd, scratch.node_list, scratch.nodes);
    const orvo::linalg::Matrix3 frame = element->coordinate_system(scratch.nodes);
    const orvo::linalg::Vector3 a = frame.row(0).transpose();
    const orvo::linalg::Vector3 n = frame.row(2).transpose();
    const orvo::linalg::Vector3 s2 = shell_frames.at(shell_element(graph_, layered_ele_vd)).row(1).transpose();
    orvo::linalg::Vector3 b = s2.cross(n);
    b /= b.norm();
    return Fit{orvo::angle(a, b, n) * 57.29577951308232, element->geometric_thickness(scratch.nodes)};
  };
  const auto apply = [&](std::uint64_t layered_ele_vd, const Fit& fit) {
    double total = 0.0;
    for (auto [it, end] = out_edges(layered_ele_vd, graph_); it != end; ++it) {
      if (graph_[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      auto* property = graph_[*it].template get_raw<ElemWisePlyProperty>();
      property->angle(property->angle() + fit.phi);
      total += thickness_at_element(*property);
    }
    const double q = total / fit.height;
    if (!(q > 0.0)) return;
    // A solid without height would scale every ply to nothing.
    if (!std::isfinite(q)) {
      ORVO_LOG(warning) << "update_elem_wise_ply_properties_of_layered_solids: Element "
                        << graph_[layered_ele_vd].template get_raw<LayeredNumIntElement>()->label()
                        << " has no valid height (" << fit.height << "); ply thicknesses kept.";
      return;
    }
    for (auto [it, end] = out_edges(layered_ele_vd, graph_); it != end; ++it) {
      if (graph_[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      auto* property = graph_[*it].template get_raw<ElemWisePlyProperty>();
      property->thickness(property->thickness() / q);
    }
  };
  judge_in_parallel<Fit, Scratch>(base::solid_elements(graph_, sm_vd_, false, false), judge, apply);
  ORVO_LOG(debug) << " - Finished";
}

}  // namespace tamrel::csm::solid_model::detail
