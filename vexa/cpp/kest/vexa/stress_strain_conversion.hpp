#pragma once
/// Solver stresses and strains brought into the model's layout: flat
/// archive records grouped per element and layer, rearranged from the
/// solver's point order into the model's, and stresses scaled into the
/// model's unit system.
///
/// Nested data: one entry per scope element (scope order), per entry its
/// layers, per layer its points, each a six-component record s1, s2, s3,
/// s12, s13, s23 (strains alike). Elements are named by a parallel list of
/// model vertex indices in which all bits set marks an element the model
/// lacks.
///
/// A conversion object only reads the model graph; several may run at once
/// on different threads, each on its own data.

#include <algorithm>
#include <array>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/fresh_memory.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/unit_conversion.hpp"
#include "vexa/cpp/kest/vexa/layered_records.hpp"

namespace kest::vexa {

/// The vertex index that marks an element not in the model.
inline constexpr std::uint64_t not_in_model = ~std::uint64_t{0};

/// True for a layered element with at least one adjacent analysis ply and
/// for a homogeneous solver element linked to a material; false for every
/// other vertex (and for an index beyond the graph).
template <typename G>
bool is_postprocessable(const G& graph, std::uint64_t vd) {
  if (vd >= num_vertices(graph)) return false;
  const auto& wrapper = graph[vd];
  if (wrapper.template is<tamrel::csm::LayeredElement>())
    return tamrel::csm::layered_element::has_adjacent_analysis_ply(graph, vd);
  if (wrapper.template is<tamrel::csm::NumIntElement>())
    return tamrel::csm::element::get_material(graph, vd).second;
  return false;
}

/// `is_postprocessable` of every vertex of `graph`, by vertex index, kept
/// for the next call on the same graph: a cached model serves request after
/// request, and walking each element's neighbours again every time costs
/// more than the conversion's own work. The answer follows from vertex
/// types, edges and the types at their other ends only; a change of any of
/// them constructs, assigns or destroys a wrapper and so moves
/// `orvo::graph::structure_stamp`, and the flags are worked out anew once
/// it has moved since they were, for whichever graph changed. A graph built
/// where an old one lay moved the stamp as well.
std::shared_ptr<const std::vector<char>> postprocessable_vertices(
    const tamrel::csm::ModelGraph& graph);

/// `is_postprocessable` over one graph: for the model graph from its kept
/// flags (see `postprocessable_vertices`), else by asking the graph.
template <typename G>
class PostprocessableTest {
 public:
  explicit PostprocessableTest(const G& graph) : graph_(graph) {
    if constexpr (std::is_same_v<G, tamrel::csm::ModelGraph>) flags_ = postprocessable_vertices(graph);
  }
  bool operator()(std::uint64_t vd) const {
    if (flags_) return vd < flags_->size() && (*flags_)[vd] != 0;
    return is_postprocessable(graph_, vd);
  }

 private:
  const G& graph_;
  std::shared_ptr<const std::vector<char>> flags_;
};

namespace detail {

/// Flat records as an archive holds them: `size` records of
/// `sizeof(Record) / sizeof(double)` doubles each, one after the other. The
/// values may lie in a read-only archive image at any alignment, so they are
/// only ever copied byte for byte into `Record` storage.
template <typename Record>
struct FlatRecords {
  static_assert(sizeof(Record) % sizeof(double) == 0, "records are whole doubles");
  static constexpr std::size_t doubles_per_record = sizeof(Record) / sizeof(double);

  const double* values = nullptr;
  std::size_t size = 0;

  FlatRecords() = default;
  FlatRecords(const double* first_value, std::size_t records)
      : values(first_value), size(records) {}
  /// The records of `data`, which must outlive this view.
  explicit FlatRecords(const std::vector<Record>& data)
      : values(reinterpret_cast<const double*>(data.data())), size(data.size()) {}
};

/// Checks the element table of flat records: pointers from 0, not
/// decreasing, within the `n_records` records; every count a multiple of its
/// layer count, 0 records for 0 layers. A malformed table would hand one
/// element another's records, so it raises `orvo::runtime_error`.
void check_flat_table(const std::vector<std::uint32_t>& element_data_pointers,
                      const std::vector<std::uint32_t>& element_num_layers, std::size_t n_records);

/// The blocks `for_each_block` splits `n` positions into: one per thread
/// of the evaluation's OpenMP team, one alone for short runs.
std::size_t block_count(std::size_t n);

/// Runs `body(block, begin, end)` for the `blocks` contiguous blocks of the
/// positions 0 to `n`, in ascending position order within each block, one
/// block per thread at once. A block ends at its first error; once all have
/// run, the error of the first block that failed is rethrown: the error a
/// walk over all positions in order would have met first.
void for_each_block(std::size_t n, std::size_t blocks,
                    const std::function<void(std::size_t, std::size_t, std::size_t)>& body);

/// Groups flat records into per-element layers. Every element's record
/// count runs from its pointer to the next one (the last to the end of the
/// records) and splits into equal layers. The whole table is checked first
/// (see `check_flat_table`), leaving `nested` untouched on error.
template <typename Record>
void group_flat_records(const std::vector<std::uint32_t>& element_data_pointers,
                        const std::vector<std::uint32_t>& element_num_layers,
                        const FlatRecords<Record>& data,
                        std::vector<std::vector<std::vector<Record>>>& nested) {
  const std::size_t n_elements = element_data_pointers.size();
  if (n_elements == 0) {
    nested.clear();
    return;
  }
  check_flat_table(element_data_pointers, element_num_layers, data.size);

  nested.resize(n_elements);
  const double* read = data.values;
  for (std::size_t i = 0; i < n_elements; ++i) {
    const std::uint32_t layers = element_num_layers[i];
    const std::size_t per_layer =
        split_layer_records(element_data_pointers, element_num_layers, data.size, i);
    auto& entry = nested[i];
    entry.resize(layers);
    for (auto& layer : entry) {
      layer.resize(per_layer);
      if (per_layer == 0) continue;
      std::memcpy(static_cast<void*>(layer.data()), read, per_layer * sizeof(Record));
      read += per_layer * FlatRecords<Record>::doubles_per_record;
    }
  }
}

/// Checks the element table (see `check_flat_table`) and gives `flat` the
/// layout of `n_records` records split by it, in buffer order; the records
/// themselves are left unwritten, for `copy_flat_records` to fill. The
/// checked pointers cover the records exactly and in order, so record `k`
/// of the buffer is record `k` of the archive.
template <typename Record>
void lay_out_flat_records(const std::vector<std::uint32_t>& element_data_pointers,
                          const std::vector<std::uint32_t>& element_num_layers, std::size_t n_records,
                          LayeredRecords<Record>& flat) {
  check_flat_table(element_data_pointers, element_num_layers, n_records);
  typename LayeredRecords<Record>::Buffer records(n_records);
  flat.assign_split(std::move(records), element_data_pointers, element_num_layers);
}

/// The same around `records`, which already hold the archive's records in
/// its order: the buffer they were read straight into becomes the table's.
template <typename Record>
void lay_out_flat_records(const std::vector<std::uint32_t>& element_data_pointers,
                          const std::vector<std::uint32_t>& element_num_layers,
                          typename LayeredRecords<Record>::Buffer records,
                          LayeredRecords<Record>& flat) {
  check_flat_table(element_data_pointers, element_num_layers, records.size());
  flat.assign_split(std::move(records), element_data_pointers, element_num_layers);
}

/// Copies records `begin` to `end` of `data` to the same places of `records`.
template <typename Record>
void copy_flat_records(const FlatRecords<Record>& data, std::size_t begin, std::size_t end,
                       Record* records) {
  if (end > begin)
    std::memcpy(static_cast<void*>(records + begin),
                data.values + begin * FlatRecords<Record>::doubles_per_record,
                (end - begin) * sizeof(Record));
}

/// The same into a flat table, the records copied as one block.
template <typename Record>
void group_flat_records(const std::vector<std::uint32_t>& element_data_pointers,
                        const std::vector<std::uint32_t>& element_num_layers,
                        const FlatRecords<Record>& data, LayeredRecords<Record>& flat) {
  if (element_data_pointers.empty()) {
    flat = LayeredRecords<Record>();
    return;
  }
  lay_out_flat_records(element_data_pointers, element_num_layers, data.size, flat);
  // A copy of a few hundred megabytes is bound by memory, which several
  // threads reach faster than one.
  for_each_block(data.size, block_count(data.size / 256),
                 [&](std::size_t, std::size_t begin, std::size_t end) {
                   copy_flat_records(data, begin, end, flat.record_data());
                 });
}

/// Replaces a layer of a nested (a vector) or of a flat table (a layer
/// handle) by `out`.
template <typename Layer, typename Record>
void replace_layer(Layer&& layer, std::vector<Record>& out) {
  if constexpr (std::is_same_v<std::decay_t<Layer>, std::vector<Record>>)
    layer.swap(out);
  else
    layer.assign(out);
}

/// `n` flags, all 0. A large scope's flags are fresh memory on every call:
/// their pages are asked for at once rather than trapped one by one.
inline std::vector<char> zero_flags(std::size_t n) {
  std::vector<char> flags;
  orvo::reserve_mapped(flags, n);
  flags.resize(n, 0);
  return flags;
}

/// Seen and changed elements of one kind of the point-order rules.
struct ConversionCount {
  std::size_t seen = 0;
  std::size_t changed = 0;
};

}  // namespace detail

template <typename G, typename Record>
class StressStrainConversion {
public:
  using Layer = std::vector<Record>;
  using ElementData = std::vector<Layer>;
  using NestedData = std::vector<ElementData>;
  using FlatData = LayeredRecords<Record>;

  explicit StressStrainConversion(boost::shared_ptr<G> graph) : sp_graph_(std::move(graph)) {}

  /// Groups the archive's flat records into `nested`, one entry per
  /// element data pointer (see `detail::group_flat_records`).
  void convert_flat_to_nested(const std::vector<std::uint32_t>& element_data_pointers,
                              const std::vector<std::uint32_t>& element_num_layers,
                              const detail::FlatRecords<Record>& data, NestedData& nested) const {
    ORVO_LOG(info) << "Convert stress/strain data from flat to nested arrays";
    detail::group_flat_records(element_data_pointers, element_num_layers, data, nested);
  }
  void convert_flat_to_nested(const std::vector<std::uint32_t>& element_data_pointers,
                              const std::vector<std::uint32_t>& element_num_layers,
                              const std::vector<Record>& data, NestedData& nested) const {
    convert_flat_to_nested(element_data_pointers, element_num_layers,
                           detail::FlatRecords<Record>(data), nested);
  }
  /// The same into a flat table: one buffer of records instead of a vector
  /// per element and per layer.
  void convert_flat_to_nested(const std::vector<std::uint32_t>& element_data_pointers,
                              const std::vector<std::uint32_t>& element_num_layers,
                              const detail::FlatRecords<Record>& data, FlatData& flat) const {
    ORVO_LOG(info) << "Convert stress/strain data from flat to nested arrays";
    detail::group_flat_records(element_data_pointers, element_num_layers, data, flat);
  }
  /// The same with the records already in `records`, in the archive's
  /// order: the table takes the buffer as it is.
  void convert_flat_to_nested(const std::vector<std::uint32_t>& element_data_pointers,
                              const std::vector<std::uint32_t>& element_num_layers,
                              typename FlatData::Buffer records, FlatData& flat) const {
    ORVO_LOG(info) << "Convert stress/strain data from flat to nested arrays";
    if (element_data_pointers.empty()) {
      flat = FlatData();
      return;
    }
    detail::lay_out_flat_records(element_data_pointers, element_num_layers, std::move(records), flat);
  }

  /// `convert_flat_to_nested` into a flat table, then
  /// `convert_from_rst_to_kest_format` on it, with the same checks, errors
  /// and log lines, in one pass over the records: each element's records
  /// are copied where the conversion of that element reads them, so they
  /// are rearranged while they are still in the cache instead of in a pass
  /// of their own over the whole buffer.
  void convert_flat_to_kest_format(const std::vector<std::uint32_t>& element_data_pointers,
                                   const std::vector<std::uint32_t>& element_num_layers,
                                   const detail::FlatRecords<Record>& data,
                                   const std::vector<std::uint64_t>& elem_vds_, FlatData& flat) const {
    ORVO_LOG(info) << "Convert stress/strain data from flat to nested arrays";
    if (element_data_pointers.empty()) {
      flat = FlatData();
      convert_from_rst_to_kest_format(elem_vds_, flat);
      return;
    }
    detail::lay_out_flat_records(element_data_pointers, element_num_layers, data.size, flat);
    Record* const records = flat.record_data();
    const std::size_t n = element_data_pointers.size();
    convert(elem_vds_, flat, [&](std::size_t e) {
      if (e >= n) return;
      const std::size_t end = e + 1 < n ? element_data_pointers[e + 1] : data.size;
      detail::copy_flat_records(data, element_data_pointers[e], end, records);
    });
  }

  /// The same with the records already in `records`, in the archive's
  /// order (read straight into the buffer the table keeps): only the
  /// rearranging pass is left.
  void convert_flat_to_kest_format(const std::vector<std::uint32_t>& element_data_pointers,
                                   const std::vector<std::uint32_t>& element_num_layers,
                                   typename FlatData::Buffer records,
                                   const std::vector<std::uint64_t>& elem_vds_, FlatData& flat) const {
    ORVO_LOG(info) << "Convert stress/strain data from flat to nested arrays";
    if (element_data_pointers.empty()) {
      flat = FlatData();
    } else {
      detail::lay_out_flat_records(element_data_pointers, element_num_layers, std::move(records),
                                   flat);
    }
    convert_from_rst_to_kest_format(elem_vds_, flat);
  }

  /// Rearranges every element's layers from the solver's point order into
  /// the model's; entries of elements not in the model or with nothing to
  /// evaluate are emptied. Every element is checked before any changes: a
  /// layer too short for its rule raises `orvo::runtime_error` naming the
  /// element, and a `Tetra4N` entry of more than one layer the assertion
  /// error. Converting twice swaps the through-thickness blocks of layered
  /// shells back. `Table` is `NestedData` or `FlatData`.
  template <typename Table>
  void convert_from_rst_to_kest_format(const std::vector<std::uint64_t>& elem_vds_,
                                       Table& data_) const {
    convert(elem_vds_, data_, [](std::size_t) {});
  }

  /// Scales every stress from `input_system` into the model's unit system;
  /// without either system (absent or type 0) a warning and no change.
  template <typename Table>
  void convert_to_model_unit_system(const boost::shared_ptr<tamrel::csm::UnitSystem>& input_system,
                                    Table& data_) const;

  boost::shared_ptr<G> sp_graph_;

private:
  enum Kind { SHELL_3N, SHELL_6N, SHELL_4N, LAYERED_SHELL, DEGENERATED_SOLID, N_KINDS };
  using Counts = std::array<detail::ConversionCount, N_KINDS>;

  /// The point-order rule's kind of an element type (`N_KINDS`: none).
  static Kind kind_of(tamrel::csm::entity_base::id_type id) {
    switch (id) {
      case tamrel::csm::entity_base::LAYERED_SHELL3N: return SHELL_3N;
      case tamrel::csm::entity_base::LAYERED_SHELL4NQM6: return SHELL_4N;
      case tamrel::csm::entity_base::LAYERED_SHELL6N: return SHELL_6N;
      case tamrel::csm::entity_base::PRISM6N:
      case tamrel::csm::entity_base::PRISM15N:
      case tamrel::csm::entity_base::LAYERED_PRISM6N:
      case tamrel::csm::entity_base::LAYERED_PRISM15N:
      case tamrel::csm::entity_base::TETRA4N: return DEGENERATED_SOLID;
      default: return N_KINDS;
    }
  }

  /// `convert_from_rst_to_kest_format`, calling `fill(e)` for each element
  /// `e` once the checks passed and before its layers are changed, on the
  /// thread that changes them.
  template <typename Table, typename Fill>
  void convert(const std::vector<std::uint64_t>& elem_vds_, Table& data_, Fill&& fill) const;

  /// Raises the error of a layer that its rule cannot convert.
  [[noreturn]] static void raise_short_layer(const tamrel::csm::Element& element,
                                             std::size_t records, unsigned points);
  /// Checks what the point-order rule of the element needs, changing nothing.
  template <typename Entry>
  static void check_rule(tamrel::csm::entity_base::id_type id, const tamrel::csm::Element& element,
                         const Entry& entry);
  /// The records a layer of `f` records that the rule of type `id` makes
  /// longer takes, 0 for one it leaves as long or shortens.
  static std::size_t grown_layer(tamrel::csm::entity_base::id_type id,
                                 const tamrel::csm::Element& element, std::size_t f);
  /// Applies the point-order rule of type `id`; true when a layer changed.
  template <typename Entry>
  static bool apply_rule(tamrel::csm::entity_base::id_type id, const tamrel::csm::Element& element,
                         Entry&& entry);
  /// Swaps the middle and top blocks of every layer of 3k records; true when one did.
  template <typename Entry>
  static bool swap_through_thickness(unsigned k, Entry&& entry);
};

template <typename G, typename Record>
void StressStrainConversion<G, Record>::raise_short_layer(const tamrel::csm::Element& element,
                                                          std::size_t records, unsigned points) {
  ORVO_RUNTIME_ERROR("convert_from_rst_to_kest_format: element " +
                     std::to_string(element.label()) + " (" + element.type_name() +
                     "): a layer of " + std::to_string(records) + " records cannot give " +
                     std::to_string(points) + " points");
}

template <typename G, typename Record>
template <typename Entry>
void StressStrainConversion<G, Record>::check_rule(tamrel::csm::entity_base::id_type id,
                                                   const tamrel::csm::Element& element,
                                                   const Entry& entry) {
  using E = tamrel::csm::entity_base;
  const unsigned n = element.num_gauss_points();
  if (id == E::TETRA4N)
    ORVO_ASSERT_TEXT(entry.size() == 1, "data_[e].size() == 1",
                     "Tetra4N: Number of size mismatch with expected data. Num layers has to be 1.");
  for (const auto& layer : entry) {
    const std::size_t f = layer.size();
    switch (id) {
      case E::LAYERED_SHELL3N:
        if (f > n && n > 3) raise_short_layer(element, f, n);
        break;
      case E::LAYERED_SHELL6N:
        // Old position of new point n-1: 3 positions are left out below 12.
        if (f > n && n > 0 && (n <= 9 ? (n - 1) + (n - 1) / 3 : n + 2) >= f)
          raise_short_layer(element, f, n);
        break;
      case E::PRISM6N:
      case E::PRISM15N:
      case E::LAYERED_PRISM6N:
      case E::LAYERED_PRISM15N:
        if (f != n) {
          // Every old position but 3 and 7 fills one new position; with
          // midside nodes positions 3 to 5 come from averages instead.
          const std::size_t usable = f - (f > 3 ? 1 : 0) - (f > 7 ? 1 : 0);
          const std::size_t copied = element.has_midside_nodes() ? (n >= 9 ? n - 3 : n) : n;
          if ((element.has_midside_nodes() && n < 9) || usable < copied)
            raise_short_layer(element, f, n);
        }
        break;
      case E::TETRA4N:
        if (f != n && (n > 1 || f == 0)) raise_short_layer(element, f, n);
        break;
      default:
        break;
    }
  }
}

template <typename G, typename Record>
std::size_t StressStrainConversion<G, Record>::grown_layer(tamrel::csm::entity_base::id_type id,
                                                           const tamrel::csm::Element& element,
                                                           std::size_t f) {
  using E = tamrel::csm::entity_base;
  const std::size_t n = element.num_gauss_points();
  switch (id) {
    case E::LAYERED_SHELL4NQM6:
      return f == 12 ? 15 : 0;
    case E::PRISM6N:
    case E::PRISM15N:
    case E::LAYERED_PRISM6N:
    case E::LAYERED_PRISM15N:
    case E::TETRA4N:
      return n > f ? n : 0;
    default:
      return 0;
  }
}

template <typename G, typename Record>
template <typename Entry>
bool StressStrainConversion<G, Record>::apply_rule(tamrel::csm::entity_base::id_type id,
                                                   const tamrel::csm::Element& element,
                                                   Entry&& entry) {
  using E = tamrel::csm::entity_base;
  const unsigned n = element.num_gauss_points();
  bool changed = false;
  switch (id) {
    case E::LAYERED_SHELL3N:
      for (auto&& layer : entry) {
        const std::size_t f = layer.size();
        if (f <= n) continue;
        // Only the first point of each through-thickness block is kept.
        const std::size_t step = f / 3;
        for (unsigned k = 1; k < n; ++k) layer[k] = layer[k * step];
        layer.resize(n);
        changed = true;
      }
      break;
    case E::LAYERED_SHELL4NQM6:
      for (auto&& layer : entry) {
        if (layer.size() != 12) continue;
        // The fifth in-plane point, at the centre, is the mean of the four
        // Gauss points of its block.
        Layer out(15);
        for (unsigned b = 0; b < 3; ++b) {
          const Record* r = &layer[4 * b];
          for (unsigned p = 0; p < 4; ++p) out[5 * b + p] = r[p];
          Record mean = 0.25 * r[0];
          mean += 0.25 * r[1];
          mean += 0.25 * r[2];
          mean += 0.25 * r[3];
          out[5 * b + 4] = mean;
        }
        detail::replace_layer(layer, out);
        changed = true;
      }
      break;
    case E::LAYERED_SHELL6N:
      for (auto&& layer : entry) {
        if (layer.size() <= n) continue;
        // The solver repeats a point after every three of the first twelve.
        for (unsigned k = 0; k < n; ++k) layer[k] = layer[k < 9 ? k + k / 3 : k + 3];
        layer.resize(n);
        changed = true;
      }
      break;
    case E::PRISM6N:
    case E::PRISM15N:
    case E::LAYERED_PRISM6N:
    case E::LAYERED_PRISM15N: {
      const bool midside = element.has_midside_nodes();
      for (auto&& layer : entry) {
        const std::size_t f = layer.size();
        if (f == n) continue;
        Layer out(n);
        std::size_t next = 0;
        for (std::size_t p = 0; p < f && next < n; ++p) {
          if (p == 3 || p == 7) continue;
          out[next++] = layer[p];
          if (midside && next == 3) next = 6;
        }
        if (midside)
          for (unsigned i = 0; i < 3; ++i) out[3 + i] = 0.5 * out[i] + 0.5 * out[6 + i];
        detail::replace_layer(layer, out);
        changed = true;
      }
      break;
    }
    case E::TETRA4N:
      for (auto&& layer : entry) {
        if (layer.size() == n) continue;
        layer.resize(n);
        changed = true;
      }
      break;
    default:
      break;
  }
  return changed;
}

template <typename G, typename Record>
template <typename Entry>
bool StressStrainConversion<G, Record>::swap_through_thickness(unsigned k, Entry&& entry) {
  bool changed = false;
  if (k == 0) return false;
  for (auto&& layer : entry) {
    if (layer.size() != 3 * std::size_t{k}) continue;
    // Solver order bottom, top, middle; the model's bottom, middle, top.
    std::swap_ranges(layer.begin() + k, layer.begin() + 2 * k, layer.begin() + 2 * k);
    changed = true;
  }
  return changed;
}

template <typename G, typename Record>
template <typename Table, typename Fill>
void StressStrainConversion<G, Record>::convert(const std::vector<std::uint64_t>& elem_vds_,
                                                Table& data_, Fill&& fill) const {
  ORVO_LOG(info) << "Convert stress/strain data from RST to KEST format";
  ORVO_ASSERT_TEXT(elem_vds_.size() == data_.size(), "elem_vds_.size()==data_.size()",
                   "Data size mismatch.");
  const G& graph = *sp_graph_;
  const std::size_t n_elements = elem_vds_.size();

  // First pass: which elements take part, and whether each can be
  // converted, so that a bad element leaves all data as it was. The
  // elements are independent, so each thread takes a block of them; the
  // error raised is that of the first bad element in scope order. One flag
  // per element: 0 left out, 1 taking part, 2 converted after the others
  // (below); one table rather than two, since each is fresh memory.
  std::vector<char> takes_part = detail::zero_flags(n_elements);
  const std::size_t blocks = detail::block_count(n_elements);
  const PostprocessableTest<G> postprocessable(graph);
  detail::for_each_block(n_elements, blocks, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t e = begin; e < end; ++e) {
      const std::uint64_t vd = elem_vds_[e];
      if (vd == not_in_model || !postprocessable(vd)) continue;
      takes_part[e] = 1;
      const auto& wrapper = graph[vd];
      check_rule(wrapper.type(), *wrapper.template get_raw<tamrel::csm::Element>(), data_[e]);
    }
  });

  // A layer of a flat table that grows moves to the end of the shared
  // buffer, which only one thread at a time may do: those elements are
  // converted afterwards, in scope order, and all others in parallel.
  // The rules of the three- and six-node shells only shorten layers.
  const auto may_grow = [](tamrel::csm::entity_base::id_type id) {
    if constexpr (!std::is_same_v<Table, FlatData>) return false;
    const Kind kind = kind_of(id);
    return kind == SHELL_4N || kind == DEGENERATED_SOLID;
  };
  const auto convert = [&](std::size_t e, Counts& counts) {
    const auto& wrapper = graph[elem_vds_[e]];
    const auto& element = *wrapper.template get_raw<tamrel::csm::Element>();
    const auto id = wrapper.type();
    const Kind kind = kind_of(id);
    const bool changed = apply_rule(id, element, data_[e]);
    if (kind != N_KINDS) {
      ++counts[kind].seen;
      if (changed) ++counts[kind].changed;
    }
    if (wrapper.template is<tamrel::csm::LayeredShell>()) {
      ++counts[LAYERED_SHELL].seen;
      if (swap_through_thickness(element.num_int_points(), data_[e])) ++counts[LAYERED_SHELL].changed;
    }
  };
  std::vector<Counts> block_counts(blocks);
  constexpr char later = 2;
  detail::for_each_block(n_elements, blocks, [&](std::size_t block, std::size_t begin, std::size_t end) {
    for (std::size_t e = begin; e < end; ++e) {
      fill(e);
      if (!takes_part[e]) {
        if constexpr (std::is_same_v<Table, FlatData>)
          data_[e].clear();
        else
          ElementData().swap(data_[e]);
      } else if (may_grow(graph[elem_vds_[e]].type())) {
        takes_part[e] = later;
      } else {
        convert(e, block_counts[block]);
      }
    }
  });
  if constexpr (std::is_same_v<Table, FlatData>) {
    // Each layer that grows is appended whole to the buffer: room for all
    // of them at once, rather than the buffer doubling (and copying every
    // record, at twice its size) as they arrive.
    std::size_t appended = 0;
    for (std::size_t e = 0; e < n_elements; ++e) {
      if (takes_part[e] != later) continue;
      const auto& wrapper = graph[elem_vds_[e]];
      const auto& element = *wrapper.template get_raw<tamrel::csm::Element>();
      for (const auto layer : std::as_const(data_)[e])
        appended += grown_layer(wrapper.type(), element, layer.size());
    }
    data_.reserve_appended_records(appended);
  }
  Counts counts;
  for (std::size_t e = 0; e < n_elements; ++e)
    if (takes_part[e] == later) convert(e, counts);
  for (const Counts& block : block_counts)
    for (int kind = 0; kind < N_KINDS; ++kind) {
      counts[kind].seen += block[kind].seen;
      counts[kind].changed += block[kind].changed;
    }

  const auto summary = [&counts](Kind kind, const char* prefix, const char* suffix) {
    if (counts[kind].seen == 0) return;
    ORVO_LOG(info) << prefix << counts[kind].changed << " of " << counts[kind].seen << suffix;
  };
  summary(SHELL_3N, "- Eliminated duplicate int points in ", " 3-node layered shell elements.");
  summary(SHELL_6N, "- Eliminated duplicate int points in ", " 6-node layered shell elements.");
  summary(SHELL_4N, "- Computed average data for 5th in-plane int point for ",
          " 4-node layered shell elements.");
  summary(LAYERED_SHELL,
          "- Swapped through the thickness int points (bot,top,mid)->(bot,mid,top) for ",
          " layered shell elements.");
  summary(DEGENERATED_SOLID, "- Eliminated duplicate int points in ",
          " degenerated solid elements.");
}

template <typename G, typename Record>
template <typename Table>
void StressStrainConversion<G, Record>::convert_to_model_unit_system(
    const boost::shared_ptr<tamrel::csm::UnitSystem>& input_system, Table& data_) const {
  ORVO_LOG(info) << "Convert stress data to KEST model unit system.";
  if (!input_system || input_system->type() == tamrel::csm::UNIT_SYSTEM_NONE) {
    ORVO_LOG(warning)
        << "No unit system defined for input stress data, no unit conversion is applied.";
    return;
  }
  const boost::shared_ptr<tamrel::csm::UnitSystem> model_system =
      tamrel::csm::GraphPropertyFunc<G>(*sp_graph_).unit_system();
  if (!model_system || model_system->type() == tamrel::csm::UNIT_SYSTEM_NONE) {
    ORVO_LOG(warning)
        << "No unit system defined for KEST model, no unit conversion is applied to stress data.";
    return;
  }
  if (*input_system == *model_system) {
    ORVO_LOG(info) << "- No unit conversion needed.";
    return;
  }
  ORVO_LOG(info) << "- Convert from " << *input_system << " to " << *model_system;
  const double factor = tamrel::csm::stress_conversion_factor(input_system, model_system);
  if constexpr (std::is_same_v<Table, FlatData>) {
    data_.for_each_record([factor](Record& record) { record *= factor; });
  } else {
    for (ElementData& entry : data_)
      for (Layer& layer : entry)
        for (Record& record : layer) record *= factor;
  }
}

}  // namespace kest::vexa
