#pragma once
/// Solver temperatures brought into the model's layout: flat archive values
/// grouped per element and layer, then rearranged from the solver's node
/// order into the model's corner-node order (shells: bottom, middle, top
/// blocks of one value per corner node; solids: one value per corner node).
///
/// A conversion object only reads the model graph; several may run at once
/// on different threads, each on its own data.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "vexa/cpp/kest/vexa/stress_strain_conversion.hpp"

namespace kest::vexa {

template <typename G>
class TemperatureConversion {
public:
  using Layer = std::vector<double>;
  using ElementData = std::vector<Layer>;
  using NestedData = std::vector<ElementData>;

  explicit TemperatureConversion(boost::shared_ptr<G> graph) : sp_graph_(std::move(graph)) {}

  /// Groups the archive's flat values into `nested`, one entry per element
  /// data pointer (see `detail::group_flat_records`).
  void convert_flat_to_nested(const std::vector<std::uint32_t>& element_data_pointers,
                              const std::vector<std::uint32_t>& element_num_layers,
                              const detail::FlatRecords<double>& data, NestedData& nested) const {
    ORVO_LOG(info) << "Convert temperatures data from flat to nested arrays";
    detail::group_flat_records(element_data_pointers, element_num_layers, data, nested);
  }
  void convert_flat_to_nested(const std::vector<std::uint32_t>& element_data_pointers,
                              const std::vector<std::uint32_t>& element_num_layers,
                              const std::vector<double>& data, NestedData& nested) const {
    convert_flat_to_nested(element_data_pointers, element_num_layers,
                           detail::FlatRecords<double>(data), nested);
  }

  /// Replaces every layer by the element's corner-node values in the
  /// model's order; entries of elements not in the model or with nothing to
  /// evaluate are emptied. A layer with too few values raises the assertion
  /// error after five debug lines describing the element; the elements
  /// before it are converted by then.
  void convert_from_rst_to_kest_format(const std::vector<std::uint64_t>& elem_vds_,
                                       NestedData& temperature_data_) const;

  boost::shared_ptr<G> sp_graph_;

private:
  /// The read position after the value of corner node `j` was read at
  /// `position`, for elements whose solver form repeats collapsed nodes.
  static std::size_t next_position(tamrel::csm::entity_base::id_type id, std::size_t layer_size,
                                   unsigned j, std::size_t position);
};

template <typename G>
std::size_t TemperatureConversion<G>::next_position(tamrel::csm::entity_base::id_type id,
                                                    std::size_t layer_size, unsigned j,
                                                    std::size_t position) {
  using E = tamrel::csm::entity_base;
  switch (id) {
    case E::LAYERED_SHELL3N:
    case E::LAYERED_SHELL6N:
      return j == 2 ? position + 2 : position + 1;
    case E::TETRA4N:
      return j == 2 ? 4 : position + 1;
    case E::PRISM6N:
    case E::LAYERED_PRISM6N:
      return j == 2 || j == 5 ? position + 2 : position + 1;
    case E::TETRA10N:
      // A layer of exactly 4 values holds the corners alone.
      if (layer_size == 4) return position + 1;
      switch (j) {
        case 2: return 4;
        case 3: return 8;
        case 5: return 11;
        case 6: return 16;
        default: return position + 1;
      }
    case E::PRISM15N:
    case E::LAYERED_PRISM15N:
      return j == 2 || j == 5 || j == 7 || j == 10 ? position + 2 : position + 1;
    case E::PYRAMID13N:
      return j == 4 ? 8 : j == 8 ? 16 : position + 1;
    default:
      return position + 1;
  }
}

template <typename G>
void TemperatureConversion<G>::convert_from_rst_to_kest_format(
    const std::vector<std::uint64_t>& elem_vds_, NestedData& temperature_data_) const {
  ORVO_LOG(info) << "Convert temperature data from RST to KEST format";
  ORVO_ASSERT_TEXT(elem_vds_.size() == temperature_data_.size(),
                   "elem_vds_.size()==temperature_data_.size()", "Data size mismatch.");
  const G& graph = *sp_graph_;
  std::size_t n_shells = 0, n_layered_solids = 0, n_homogeneous_solids = 0;
  Layer converted;
  const PostprocessableTest<G> postprocessable(graph);
  for (std::size_t e = 0; e < elem_vds_.size(); ++e) {
    const std::uint64_t vd = elem_vds_[e];
    ElementData& entry = temperature_data_[e];
    if (vd == not_in_model || !postprocessable(vd)) {
      ElementData().swap(entry);
      continue;
    }
    const auto& wrapper = graph[vd];
    const auto& element = *wrapper.template get_raw<tamrel::csm::Element>();
    unsigned values_per_node = 3;
    if (wrapper.template is<tamrel::csm::LayeredNumIntElement>()) {
      values_per_node = 1;
      ++n_layered_solids;
    } else if (wrapper.template is<tamrel::csm::NumIntElement>()) {
      values_per_node = 1;
      ++n_homogeneous_solids;
    } else {
      ++n_shells;
    }
    const unsigned n_corners = element.num_corner_nodes();
    // Start of block v in the model's layer: the solver's blocks bottom,
    // top, middle become bottom, middle, top.
    const std::size_t block_start[3] = {0, 2 * std::size_t{n_corners}, n_corners};
    for (Layer& layer : entry) {
      converted.assign(std::size_t{n_corners} * values_per_node, 0.0);
      std::size_t position = 0;
      for (unsigned v = 0; v < values_per_node; ++v) {
        for (unsigned j = 0; j < n_corners; ++j) {
          if (position >= layer.size()) {
            ORVO_LOG(debug) << "  Element " << element.type_name() << " " << element.label();
            ORVO_LOG(debug) << "  - num layers: " << entry.size();
            ORVO_LOG(debug) << "  - num KELVO data points: " << layer.size();
            ORVO_LOG(debug) << "  - num TAMREL data points: " << converted.size();
            ORVO_LOG(debug) << "  - num values_per_node: " << values_per_node;
            ORVO_ASSERT_TEXT(false, "kelvo_index < kelvo_temp.size()",
                             "KELV index exceeds the vector size: " + std::to_string(position) +
                                 " >= " + std::to_string(layer.size()));
          }
          converted[block_start[v] + j] = layer[position];
          position = next_position(wrapper.type(), layer.size(), j, position);
        }
      }
      layer.swap(converted);
    }
  }
  ORVO_LOG(info) << "- Of " << n_shells << " layered shell elements.";
  ORVO_LOG(info) << "- Of " << n_layered_solids << " layered solid elements.";
  ORVO_LOG(info) << "- Of " << n_homogeneous_solids << " homogeneous solid elements.";
}

}  // namespace kest::vexa
