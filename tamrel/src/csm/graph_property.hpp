#pragma once
/// The graph-level record of the model graph and its accessor functor.

#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <boost/make_shared.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/derived_index_slot.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/indexed_entity.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/unit_system.hpp"

namespace tamrel::csm {

/// One per graph, created with it. `VD` is the vertex index type.
template <typename VD>
struct GraphProperty {
  std::uint32_t max_node_label = 0;
  std::uint32_t max_element_label = 0;
  /// Label maxima taken right after loading, so later numbering knows which
  /// labels the loaded mesh uses.
  std::uint32_t loaded_max_node_label = 0;
  std::uint32_t loaded_max_element_label = 0;
  /// Emptied vertex slots; new entities take the smallest first.
  std::set<VD> free_vertex_slots;
  /// Square root of the mean layered-shell area; negative while not computed.
  double average_element_size = -1.0;
  bool offsets_uptodate = false;
  bool global_indices_uptodate = false;
  std::uint32_t max_elem_wise_ply_property_index = 0;
  std::uint32_t max_global_element_index = 0;
  std::uint32_t max_global_node_index = 0;
  boost::shared_ptr<UnitSystem> unit_system = boost::make_shared<UnitSystem>(0);
  bool post_processing_model = false;
  bool use_default_section_tolerances = true;
  double angle_tolerance = 1.0;
  double relative_thickness_tolerance = 0.01;
  double minimum_analysis_ply_thickness = 0.000001;
  /// HDF5 update-results file from which solid models are reloaded.
  std::string update_results_path;
  bool scope_includes_solver_elements = true;
  bool use_nodal_thicknesses = false;
  std::vector<std::string> user_field_names;
  /// Per element-wise ply property (by global index) the user-field values.
  std::vector<std::vector<double>> user_field_data;
  bool material_fields_uptodate = false;
  /// Field variables met by the material loader; runtime state, not saved.
  boost::unordered_set<std::string> field_variable_names;
  /// The structure index queries share (`GraphIndex`); never saved, and
  /// empty in a copy.
  orvo::graph::DerivedIndexSlot structure_index;
};

/// Non-owning view of a graph and its record, built on the stack where needed.
template <typename G>
class GraphPropertyFunc {
public:
  using record_type = std::remove_reference_t<decltype(orvo::graph::graph_property_traits<G>::get(
      std::declval<G&>()))>;

  explicit GraphPropertyFunc(G& graph)
      : graph_(&graph), record_(&orvo::graph::graph_property_traits<G>::get(graph)) {}

  bool post_processing_model() const { return record_->post_processing_model; }
  std::string h5_cache_path() const { return record_->update_results_path; }
  double minimum_analysis_ply_thickness() const { return record_->minimum_analysis_ply_thickness; }
  double angle_tolerance() const { return record_->angle_tolerance; }
  double relative_thickness_tolerance() const { return record_->relative_thickness_tolerance; }
  bool use_default_section_tolerances() const { return record_->use_default_section_tolerances; }
  bool use_nodal_thicknesses() const { return record_->use_nodal_thicknesses; }
  bool scope_includes_solver_elements() const { return record_->scope_includes_solver_elements; }
  double average_element_size() const { return record_->average_element_size; }
  boost::shared_ptr<UnitSystem> unit_system() const { return record_->unit_system; }

  void post_processing_model(bool value) { record_->post_processing_model = value; }
  void h5_cache_path(const std::string& value) { record_->update_results_path = value; }
  void angle_tolerance(double value) { record_->angle_tolerance = value; }
  void relative_thickness_tolerance(double value) { record_->relative_thickness_tolerance = value; }
  void use_default_section_tolerances(bool value) {
    record_->use_default_section_tolerances = value;
  }
  void unit_system(const boost::shared_ptr<UnitSystem>& value) { record_->unit_system = value; }

  /// Both settings shape every modeling ply, so a change marks each one for
  /// the next model update; an equal value changes nothing.
  void minimum_analysis_ply_thickness(double value) {
    if (value == record_->minimum_analysis_ply_thickness) return;
    record_->minimum_analysis_ply_thickness = value;
    mark_modeling_plies();
  }
  void use_nodal_thicknesses(bool value) {
    if (value == record_->use_nodal_thicknesses) return;
    record_->use_nodal_thicknesses = value;
    mark_modeling_plies();
  }

  unsigned max_global_node_index() const {
    if (!record_->global_indices_uptodate)
      raise("GraphPropertyFunc: Global max_global_node_index is not uptodate! Update model.");
    return record_->max_global_node_index;
  }
  unsigned max_global_element_index() const { return record_->max_global_element_index; }
  unsigned max_elem_wise_ply_property_index() const {
    return record_->max_elem_wise_ply_property_index;
  }

  void max_global_node_index(const unsigned value) {
    guarded_set(record_->max_global_node_index, value, "max_global_node_index");
  }
  void max_global_element_index(const unsigned value) {
    guarded_set(record_->max_global_element_index, value, "max_global_element_index");
  }
  void max_elem_wise_ply_property_index(const unsigned value) {
    guarded_set(record_->max_elem_wise_ply_property_index, value,
                "max_elem_wise_ply_property_index");
  }

  /// Numbers the model in vertex order: elements (object index), nodes,
  /// analysis plies and, per layered element in adjacency order, its
  /// element-ply properties. Material fields are stored by element-ply
  /// property index, so they become stale. Returns the number of
  /// element-ply properties.
  static unsigned max_elem_wise_ply_property_index(G& graph) {
    auto& record = orvo::graph::graph_property_traits<G>::get(graph);
    std::uint32_t e = 0, n = 0, a = 0, p = 0;
    const std::size_t count = num_vertices(graph);
    for (std::size_t vd = 0; vd < count; ++vd) {
      const auto& wrapper = graph[vd];
      const auto type = wrapper.type();
      if (Element::is(type)) {
        wrapper.template get_raw<Element>()->obj_index(e++);
        if (!LayeredElement::is(type)) continue;
        for (auto [it, end] = out_edges(vd, graph); it != end; ++it)
          if (graph[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY)
            graph[*it].template get_raw<ElemWisePlyProperty>()->index(p++);
      } else if (type == entity_base::NODE) {
        wrapper.template get_raw<tamrel::node<entity_base, 3>>()->global_index(n++);
      } else if (type == entity_base::ANALYSIS_PLY) {
        wrapper.template get_raw<AnalysisPly>()->obj_index(a++);
      }
    }
    // The flag first: the setters refuse to store counts of stale indices.
    record.global_indices_uptodate = true;
    GraphPropertyFunc func(graph);
    func.max_elem_wise_ply_property_index(p);
    func.max_global_node_index(n);
    func.max_global_element_index(e);
    record.material_fields_uptodate = false;
    ORVO_LOG(debug) << "#Element-wise ply properties: " << p;
    ORVO_LOG(debug) << "#Node-wise ply properties: " << 0;
    return p;
  }

  /// Raises `max_node_label` to the largest node label; never lowers it.
  unsigned update_max_global_node_index() {
    const std::size_t n = num_vertices(*graph_);
    for (std::size_t vd = 0; vd < n; ++vd) {
      const auto& wrapper = (*graph_)[vd];
      if (wrapper.type() != entity_base::NODE) continue;
      const std::uint32_t label = wrapper.template get_raw<tamrel::node<entity_base, 3>>()->label();
      if (label > record_->max_node_label) record_->max_node_label = label;
    }
    return record_->max_node_label;
  }

  /// Raises `max_element_label` to the largest element label; never lowers it.
  unsigned update_max_global_element_index() {
    const std::size_t n = num_vertices(*graph_);
    for (std::size_t vd = 0; vd < n; ++vd) {
      const auto& wrapper = (*graph_)[vd];
      if (!wrapper.template is<Element>()) continue;
      const std::uint32_t label = wrapper.template get_raw<Element>()->label();
      if (label > record_->max_element_label) record_->max_element_label = label;
    }
    return record_->max_element_label;
  }

  /// Both of the above in one walk over the vertices, as a model just
  /// loaded needs them. A node or element without its entity makes it fall
  /// back to the two walks, which raise as they do alone and leave the
  /// record as they leave it.
  void update_max_global_labels() {
    std::uint32_t node_max = record_->max_node_label;
    std::uint32_t element_max = record_->max_element_label;
    const std::size_t n = num_vertices(*graph_);
    for (std::size_t vd = 0; vd < n; ++vd) {
      const auto& wrapper = (*graph_)[vd];
      const bool node = wrapper.type() == entity_base::NODE;
      if (!node && !wrapper.template is<Element>()) continue;
      if (!wrapper.has_object()) {
        update_max_global_node_index();
        update_max_global_element_index();
        return;
      }
      if (node)
        node_max = std::max<std::uint32_t>(node_max, wrapper.template get_raw<tamrel::node<entity_base, 3>>()->label());
      else
        element_max = std::max<std::uint32_t>(element_max, wrapper.template get_raw<Element>()->label());
    }
    record_->max_node_label = node_max;
    record_->max_element_label = element_max;
  }

private:
  void mark_modeling_plies() {
    const std::size_t n = num_vertices(*graph_);
    for (std::size_t vd = 0; vd < n; ++vd) {
      const auto& wrapper = (*graph_)[vd];
      if (wrapper.type() != entity_base::MODELING_PLY || !wrapper.has_object()) continue;
      ModelingPly* ply = wrapper.template get_raw<ModelingPly>();
      ply->modeling_ply_uptodate(false);
      ply->status_changed(true);
    }
  }

  [[noreturn]] static void raise(const std::string& message) {
    orvo::raise_runtime_error(message, __PRETTY_FUNCTION__, __FILE__, __LINE__, nullptr);
  }
  void guarded_set(std::uint32_t& member, unsigned value, const char* name) {
    if (!record_->global_indices_uptodate)
      raise(std::string("GraphPropertyFunc: Can not set ") + name +
            " because model is not uptodate! Update model.");
    member = value;
  }

  G* graph_;
  record_type* record_;
};

namespace graph_property {
/// Row `index` of the user-field data.
template <typename GraphT>
const std::vector<double>& user_field_data(const GraphT& graph_, std::uint64_t index) {
  ORVO_ASSERT(index < orvo::graph::graph_property_traits<GraphT>::get(graph_).user_field_data.size(),
              "user_field_data access failed: obj_index larger than size of user_field_data "
              "container.");
  return orvo::graph::graph_property_traits<GraphT>::get(graph_).user_field_data[index];
}
}  // namespace graph_property

}  // namespace tamrel::csm
