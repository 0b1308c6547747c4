#pragma once
/// Solid stacks: the column of solid elements extruded from one layered
/// shell, its order through the thickness and its laminate.

#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::solid_model {

namespace stack {

/// The layered solids (with `with_interface_elements_` also the interface
/// elements) adjacent to the shell, in the shell's adjacency order; with a
/// solid model vertex other than the null vertex only those also adjacent
/// to it.
template <typename Graph>
std::vector<std::uint64_t> solid_stack_from_shell(const Graph& graph_, std::uint64_t shell_vd_,
                                                  bool with_interface_elements_,
                                                  std::uint64_t solid_model_vd_ = null_vertex) {
  ORVO_ASSERT_TEXT(graph_[shell_vd_].template is<LayeredShell>(),
                   "graph_[shell_vd_].template is<LayeredShell>()",
                   "Solid Stack: Vertex provided is not a LayeredShell");
  std::vector<std::uint64_t> out;
  for (auto [it, end] = adjacent_vertices(shell_vd_, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (!LayeredNumIntElement::is(type) && !(with_interface_elements_ && InterfaceElement::is(type)))
      continue;
    if (solid_model_vd_ != null_vertex && !boost::edge(*it, solid_model_vd_, graph_).second) continue;
    out.push_back(*it);
  }
  return out;
}

/// The stack ordered bottom to top: elements whose ply runs against the
/// element normal first, by descending analysis-ply number, then the
/// aligned ones by ascending number. Stacks of fewer than two elements are
/// returned as they are.
template <typename Graph>
std::vector<std::uint64_t> order_solid_stack(const Graph& graph_,
                                             std::vector<std::uint64_t> solid_stack_,
                                             bool with_interface_elements_) {
  if (solid_stack_.size() < 2) return solid_stack_;
  std::map<std::uint64_t, std::deque<std::uint64_t>> buckets;
  std::vector<std::uint64_t> reversed, aligned;
  for (const std::uint64_t el : solid_stack_) {
    bool found = false;
    std::uint64_t ap_number = 0;
    bool element_normal = true;
    for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
      const auto& ply = graph_[target(*it, graph_)];
      if (ply.type() == entity_base::ANALYSIS_PLY) {
        ap_number = ply.template get_raw<AnalysisPly>()->ap_ply_nr();
        element_normal = graph_[*it].template get_raw<ElemWisePlyProperty>()->orientation();
      } else if (with_interface_elements_ && ply.type() == entity_base::INTERFACE_LAYER) {
        ap_number = ply.template get_raw<InterfaceLayer>()->ap_ply_nr();
        element_normal = graph_[*it].template get_raw<ElemWiseInterfaceProperty>()->orientation();
      } else {
        continue;
      }
      found = true;
      break;
    }
    ORVO_ASSERT(found, "order_solid_stack: Solid element without ply.");
    ORVO_ASSERT(ap_number > 0, "order_solid_stack: Found invalid analysis ply number.");
    if (element_normal) {
      buckets[ap_number].push_front(el);
      aligned.push_back(ap_number);
    } else {
      buckets[ap_number].push_back(el);
      reversed.push_back(ap_number);
    }
  }
  std::sort(reversed.begin(), reversed.end());
  std::reverse(reversed.begin(), reversed.end());
  std::sort(aligned.begin(), aligned.end());
  reversed.insert(reversed.end(), aligned.begin(), aligned.end());
  std::vector<std::uint64_t> ordered_stack;
  for (const std::uint64_t key : reversed) {
    auto& bucket = buckets[key];
    if (bucket.empty()) continue;
    ordered_stack.push_back(bucket.back());
    bucket.pop_back();
  }
  ORVO_ASSERT_TEXT(ordered_stack.size() == solid_stack_.size(),
                   "ordered_stack.size() == solid_stack_.size()", " order_solid_stack: Ordering failed.");
  return ordered_stack;
}

/// The plies and ply properties of the stack's elements, element by element
/// in stack order, each element's in stacking order. `ply_vertices_` holds
/// the vertices of the plies last given in `plies_`: when the stack's plies
/// are the same, `plies_` is kept as it is, so that loops over many stacks
/// of one laminate do not take a share of the same plies again and again.
template <typename Graph>
void get_laminate_data(const Graph& graph_, const std::vector<std::uint64_t>& solid_stack_,
                       std::vector<std::uint64_t>& ply_vertices_,
                       std::vector<boost::shared_ptr<AnalysisPly>>& plies_,
                       std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties_) {
  std::vector<std::uint64_t> vertices;
  ply_properties_.clear();
  for (const std::uint64_t el : solid_stack_) {
    layered_element::analysis_ply_vertices(graph_, el, vertices);
    const auto properties = layered_element::ply_properties(graph_, el);
    ply_properties_.insert(ply_properties_.end(), properties.begin(), properties.end());
  }
  if (vertices != ply_vertices_ || plies_.size() != vertices.size()) {
    plies_.clear();
    for (const std::uint64_t v : vertices) plies_.push_back(graph_[v].template get<AnalysisPly>());
    ply_vertices_.swap(vertices);
  }
  ORVO_ASSERT_TEXT(plies_.size() == ply_properties_.size(), "plies_.size() == ply_properties_.size()",
                   "get_laminate_data: Sizes of plies and ply properties mismatch!");
}

template <typename Graph>
void get_laminate_data(const Graph& graph_, const std::vector<std::uint64_t>& solid_stack_,
                       std::vector<boost::shared_ptr<AnalysisPly>>& plies_,
                       std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties_) {
  std::vector<std::uint64_t> none;
  plies_.clear();
  get_laminate_data(graph_, solid_stack_, none, plies_, ply_properties_);
}

}  // namespace stack

/// The stack of one shell under the name the solid-model update uses.
template <typename Graph>
std::vector<std::uint64_t> solid_stack(const Graph& graph_, std::uint64_t shell_vd_,
                                       bool with_interface_elements_,
                                       std::uint64_t solid_model_vd_ = null_vertex) {
  return stack::solid_stack_from_shell(graph_, shell_vd_, with_interface_elements_, solid_model_vd_);
}

}  // namespace tamrel::csm::solid_model
