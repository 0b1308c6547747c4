#include "vexa/cpp/kest/vexa/task_inputs.hpp"

#include <boost/make_shared.hpp>
#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>

#include "orvo/fresh_memory.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/unit_conversion.hpp"
#include "vexa/common/bulkdata/recycled_buffers.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"
#include "vexa/cpp/kest/vexa/conversion_instances.hpp"
#include "vexa/cpp/kest/vexa/result_alignment.hpp"

namespace kest::vexa {

boost::shared_ptr<ModelGraph> evaluator_model(const std::shared_ptr<ModelGraph>& model) {
  if (!model) return {};
  return boost::shared_ptr<ModelGraph>(model.get(), [keep = model](ModelGraph*) {});
}

std::optional<std::uint32_t> model_unit_system_code(const ModelGraph& graph) {
  const auto system = orvo::graph::graph_property_traits<ModelGraph>::get(graph).unit_system;
  if (!system || system->type() == tamrel::csm::UNIT_SYSTEM_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(tamrel::csm::archive_unit_system_codes.lookup(system->type()));
}

std::uint32_t unknown_unit_system_code() {
  return static_cast<std::uint32_t>(
      tamrel::csm::archive_unit_system_codes.lookup(tamrel::csm::UNIT_SYSTEM_NONE));
}

namespace {

/// Fills `map` from the vertices `accept` takes, keyed by `own label` or,
/// with mappings, by the first mapping's label from `table`.
template <typename Accept, typename Label, typename Table>
LabelMap label_map(const ModelGraph& graph,
                   const std::vector<std::shared_ptr<AssemblyMapping>>& mappings, Accept accept,
                   Label label_of, Table table) {
  const std::uint64_t n = num_vertices(graph);
  std::size_t accepted = 0;
  std::uint32_t largest = 0;
  for (std::uint64_t v = 0; v < n; ++v) {
    if (!accept(graph[v].type())) continue;
    ++accepted;
    if (mappings.empty()) largest = std::max<std::uint32_t>(largest, label_of(graph[v]));
  }
  LabelMap map;
  if (mappings.empty() && accepted > 0 && LabelMap::dense(largest, accepted)) {
    map = LabelMap::by_label(largest);
  } else {
    // Sized once: growing by rehashing costs more than the inserts.
    map.reserve(accepted);
  }
  for (std::uint64_t v = 0; v < n; ++v) {
    if (!accept(graph[v].type())) continue;
    const std::uint32_t label = label_of(graph[v]);
    if (mappings.empty()) {
      map.set(label, v);
      continue;
    }
    for (const auto& mapping : mappings) {
      const auto& labels = table(*mapping);
      if (const auto it = labels.find(label); it != labels.end()) {
        map[it->second] = v;
        break;
      }
    }
  }
  return map;
}

}  // namespace

LabelMap element_label_map(const ModelGraph& graph,
                           const std::vector<std::shared_ptr<AssemblyMapping>>& mappings) {
  return label_map(
      graph, mappings, [](auto type) { return tamrel::csm::Element::is(type); },
      [](const auto& wrapper) { return wrapper.template get_raw<tamrel::csm::Element>()->label(); },
      [](const AssemblyMapping& m) -> const auto& { return m.element; });
}

LabelMap node_label_map(const ModelGraph& graph,
                        const std::vector<std::shared_ptr<AssemblyMapping>>& mappings) {
  return label_map(
      graph, mappings, [](auto type) { return tamrel::csm::Node::is(type); },
      [](const auto& wrapper) { return wrapper.template get_raw<tamrel::csm::Node>()->label(); },
      [](const AssemblyMapping& m) -> const auto& { return m.node; });
}

namespace {

/// A shared label table and what it was built from. Weak pointers: a table
/// must not keep its model alive after the model cache let it go.
struct SharedLabelMap {
  std::weak_ptr<ModelGraph> model;
  std::vector<std::weak_ptr<AssemblyMapping>> mappings;
  bool nodes = false;
  /// The model's vertices and free slots when the table was built.
  std::size_t vertices = 0, free_slots = 0;
  std::shared_ptr<const LabelMap> table;
};

template <typename T>
bool same_object(const std::weak_ptr<T>& kept, const std::shared_ptr<T>& object) {
  return !kept.expired() && !kept.owner_before(object) && !object.owner_before(kept);
}

}  // namespace

std::shared_ptr<const LabelMap> shared_label_map(
    const std::shared_ptr<ModelGraph>& model,
    const std::vector<std::shared_ptr<AssemblyMapping>>& mappings, bool nodes) {
  ORVO_ASSERT(model != nullptr, "shared_label_map: no model");
  // A few models and mapping lists at a time: the model cache holds one
  // model, the mapping cache ten mappings.
  constexpr std::size_t max_tables = 4;
  static std::mutex mutex;
  static std::vector<SharedLabelMap> tables;
  const std::size_t vertices = num_vertices(*model);
  const std::size_t free_slots =
      orvo::graph::graph_property_traits<ModelGraph>::get(*model).free_vertex_slots.size();
  const auto matches = [&](const SharedLabelMap& kept) {
    if (kept.nodes != nodes || kept.vertices != vertices || kept.free_slots != free_slots ||
        kept.mappings.size() != mappings.size() || !same_object(kept.model, model))
      return false;
    for (std::size_t i = 0; i < mappings.size(); ++i)
      if (!same_object(kept.mappings[i], mappings[i])) return false;
    return true;
  };
  {
    const std::lock_guard lock(mutex);
    std::erase_if(tables, [](const SharedLabelMap& kept) { return kept.model.expired(); });
    for (const SharedLabelMap& kept : tables)
      if (matches(kept)) return kept.table;
  }
  // Built outside the lock: another model's requests need not wait.
  auto table = std::make_shared<const LabelMap>(nodes ? node_label_map(*model, mappings)
                                                      : element_label_map(*model, mappings));
  SharedLabelMap entry{model, {}, nodes, vertices, free_slots, table};
  entry.mappings.assign(mappings.begin(), mappings.end());
  const std::lock_guard lock(mutex);
  std::erase_if(tables, [&](const SharedLabelMap& kept) { return matches(kept) || kept.model.expired(); });
  if (tables.size() >= max_tables) tables.erase(tables.begin());
  tables.push_back(std::move(entry));
  return table;
}

std::vector<std::uint64_t> label_vertices(const std::vector<std::uint32_t>& labels,
                                          const LabelMap& map) {
  std::vector<std::uint64_t> vds;
  // Fresh for each scope the first time: its pages are asked for at once.
  orvo::reserve_mapped(vds, labels.size());
  vds.resize(labels.size());
  // Look-ups only read the table, and each position is written by the one
  // thread whose block holds it: a large scope's look-ups, mostly cache
  // misses, are spread over the evaluation's threads.
  const std::size_t n = labels.size();
  detail::for_each_block(n, detail::block_count(n), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      vds[i] = map.get(labels[i], not_found_vertex);
    }
  });
  return vds;
}

ScopeVertices scope_vertices(const std::vector<std::uint32_t>& labels,
                             const std::shared_ptr<const LabelMap>& table) {
  ORVO_ASSERT(table != nullptr, "scope_vertices: no label table");
  struct Kept {
    std::weak_ptr<const LabelMap> table;
    ScopeVertices answer;
  };
  // A task's scopes, or the scopes of tasks that alternate.
  constexpr std::size_t max_kept = 4;
  static std::mutex mutex;
  static std::vector<Kept> kept;
  {
    const std::lock_guard lock(mutex);
    std::erase_if(kept, [](const Kept& entry) { return entry.table.expired(); });
    for (const Kept& entry : kept)
      if (same_object(entry.table, table) && *entry.answer.labels == labels) return entry.answer;
  }
  // Worked out outside the lock: other requests need not wait.
  ScopeVertices answer{std::make_shared<const std::vector<std::uint32_t>>(labels),
                       std::make_shared<const std::vector<std::uint64_t>>(label_vertices(labels, *table))};
  const std::lock_guard lock(mutex);
  std::erase_if(kept, [&](const Kept& entry) {
    return entry.table.expired() || (same_object(entry.table, table) && *entry.answer.labels == labels);
  });
  if (kept.size() >= max_kept) kept.erase(kept.begin());
  kept.push_back({table, answer});
  return answer;
}

void dump_input_archive(const Hdf5IArchive& ia, const std::string& log_text,
                        const std::string& file) {
  static std::mutex dump_mutex;
  ORVO_LOG(debug) << log_text << file;
  try {
    const std::lock_guard lock(dump_mutex);
    ia.dump_to_file(file);
  } catch (const std::exception& e) {
    ORVO_LOG(warning) << "Dump of the downloaded archive failed, going on without it: " << e.what();
    return;
  }
  ORVO_LOG(debug) << "- File dump complete";
}

/// The members of the unpacking family differ only in these.
struct InputKind {
  const char* dump_file;
  const char* dump_log;
  const char* dataset;
  const char* size_log;
  const char* unit_log;
  /// The expression of the layer-count check.
  const char* layers_expression;
  /// Stresses are scaled into the model's units.
  bool convert_units;
  /// An archive without records gives no entries at all.
  bool empty_without_records;
};

const InputKind strain_input{"failure_task_downloaded_elongation_values.h5",
                             "Save downloaded RST strain data to file ",
                             "strain",
                             "  - strain_data.size()=",
                             "  - Unit system of strains: ",
                             "elem_layers.size() == element_scope_vds.size()",
                             false,
                             false};
const InputKind stress_input{"failure_task_downloaded_stress_data.h5",
                             "Save downloaded RST stress data to file ",
                             "stress",
                             "  - stress_data.size()=",
                             "  - Unit system of stresses: ",
                             "elem_layers.size() == element_scope_vds.size()",
                             true,
                             false};
const InputKind temperature_input{"failure_task_downloaded_thermal_values.h5",
                                  "Save downloaded RST temperature data to file ",
                                  "temperature",
                                  "  - temp_data.size()=",
                                  "  - Unit system of temperatures: ",
                                  "elem_layers.size() == element_scope_vds.size()",
                                  false,
                                  true};
const InputKind stress_task_strain_input{"failure_task_downloaded_elongation_values.h5",
                                         "Save downloaded RST bulkdata to file ",
                                         "strain",
                                         "  - strain_data.size()=",
                                         "  - Unit system of strains and stresses: ",
                                         "elem_layers.size() == scope.elements.size()",
                                         false,
                                         false};

namespace {

/// The most records one layer of an element may hold: several times the
/// points of the largest layer any element type has (three positions of 27
/// points), with room for solver layouts that repeat points.
constexpr std::uint64_t max_records_per_layer = 256;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::uint64_t layer_records(std::uint32_t layers) {
  return static_cast<std::uint64_t>(layers) * max_records_per_layer;  // below 2^41
}

/// Index datasets, kept by their number of values.
struct IndexBufferTraits {
  static std::size_t bytes(const std::vector<std::uint32_t>& values) { return values.size(); }
  static void release(std::vector<std::uint32_t>& values) {
    std::vector<std::uint32_t>().swap(values);
  }
};

/// Buffers of at least this many values are kept for the next request;
/// smaller ones cost little to allocate afresh.
constexpr std::size_t recycled_index_min_values = std::size_t{1} << 16;

/// Two buffers: a failure request's modes and layers take them during its
/// evaluation, when its input's index datasets have gone, so that keeping
/// them adds nothing to the request's peak.
using IndexBuffers = ::vexa::common::bulkdata::RecycledBuffers<std::vector<std::uint32_t>, IndexBufferTraits>;

IndexBuffers& recycled_index_buffers() {
  // Never destroyed: the scheduler's threads may give buffers back while
  // the process ends.
  static auto* const kept = new IndexBuffers(2);
  return *kept;
}

/// Room for the `n` values of an index dataset in `values`: a kept buffer of
/// that size, whose every value the read writes over, or fresh memory.
std::span<std::uint32_t> index_room(std::vector<std::uint32_t>& values, std::size_t n) {
  values = take_kept_index_buffer(n);
  if (values.size() != n) {
    orvo::reserve_mapped(values, n);
    values.resize(n);
  }
  return values;
}

/// The archive's index datasets, checked against each other; their buffers
/// are kept for the next request when the index goes.
struct ArchiveIndex {
  std::vector<std::uint32_t> labels;
  /// The vertices of `labels`: the scope's own where the labels are the
  /// scope's, else looked up.
  std::shared_ptr<const std::vector<std::uint64_t>> vds;
  std::vector<std::uint32_t> pointers;
  std::vector<std::uint32_t> layers;

  ArchiveIndex() = default;
  ArchiveIndex(ArchiveIndex&&) = default;
  ArchiveIndex& operator=(ArchiveIndex&&) = delete;
  ~ArchiveIndex() {
    for (std::vector<std::uint32_t>* values : {&labels, &pointers, &layers})
      keep_index_buffer(std::move(*values));
  }
};

/// Reads the index dataset `name` into `values`.
void read_index_dataset(const Hdf5IArchive& ia, const char* name, std::vector<std::uint32_t>& values,
                        const RowLimit& limit) {
  read_unsigned_dataset(ia, name, [&](std::size_t n) { return index_room(values, n); }, limit);
}

/// The vertices of the archive's `labels`, shared with the scope where the
/// archive lists exactly the scope's labels in scope order.
std::shared_ptr<const std::vector<std::uint64_t>> archive_vertices(
    const std::vector<std::uint32_t>& labels, const ScopeContext& scope) {
  if (scope.scope_vds && scope.scope_labels && *scope.scope_labels == labels &&
      scope.scope_vds->size() == labels.size())
    return scope.scope_vds;
  return std::make_shared<const std::vector<std::uint64_t>>(
      label_vertices(labels, *scope.elem_label2vd_map));
}

ArchiveIndex read_index(const Hdf5IArchive& ia, const InputKind& kind, const ScopeContext& scope) {
  if (scope.dump_bulk_data) dump_input_archive(ia, kind.dump_log, kind.dump_file);
  ArchiveIndex index;
  // Each dataset is held against what the request and the datasets before
  // it allow before anything of it is read: a compressed archive may
  // declare far more than it stores.
  RowLimit scope_limit;
  if (scope.scope_labels)
    scope_limit = {scope.scope_labels->size(),
                   "the scope has " + std::to_string(scope.scope_labels->size()) + " elements"};
  read_index_dataset(ia, "element_scope", index.labels, scope_limit);
  ORVO_LOG(debug) << "  - elem_scope.size()=" << index.labels.size();
  index.vds = archive_vertices(index.labels, scope);
  const RowLimit labels_limit{index.labels.size(),
                              "element_scope has " + std::to_string(index.labels.size())};
  read_index_dataset(ia, "element_data_pointer", index.pointers, labels_limit);
  ORVO_LOG(debug) << "  - elem_data_pointer.size()=" << index.pointers.size();
  ORVO_ASSERT_TEXT(index.pointers.size() == index.vds->size(),
                   "elem_pointers.size() == element_scope_vds.size()", "Data size mismatch");
  read_index_dataset(ia, "element_num_layers", index.layers, labels_limit);
  ORVO_LOG(debug) << "  - element_num_layers.size()=" << index.layers.size();
  ORVO_ASSERT_TEXT(index.layers.size() == index.vds->size(), kind.layers_expression,
                   "Data size mismatch");
  ORVO_LOG(debug) << "- All data unpacked";
  return index;
}

/// The most records `index` can give a place: every element but the last
/// ends where the next one's pointer starts, and no layer holds more than
/// `max_records_per_layer`.
RowLimit record_limit(const ArchiveIndex& index) {
  const std::size_t n = std::min(index.pointers.size(), index.layers.size());
  std::uint64_t rows = 0;
  if (n > 0) {
    std::uint64_t before_last = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
      before_last = saturating_add(before_last, layer_records(index.layers[i]));
    rows = saturating_add(std::min<std::uint64_t>(index.pointers[n - 1], before_last),
                          layer_records(index.layers[n - 1]));
  }
  return {rows, "the element index needs at most " + std::to_string(rows)};
}

std::uint32_t read_unit_system(const Hdf5IArchive& ia, const InputKind& kind) {
  std::uint32_t code = 0;
  read_unsigned_dataset(ia, "unit_system", code);
  ORVO_LOG(debug) << kind.unit_log << code;
  return code;
}

}  // namespace

namespace {

using VectorConversion = StressStrainConversion<ModelGraph, Vec6>;

/// The one body of the family; `Conversion` fixes the record type, `Table`
/// how the records are held.
template <typename Conversion, typename Table>
UnpackedInput<Table> unpack(const Hdf5IArchive& ia, const InputKind& kind,
                                                      const ScopeContext& scope) {
  using Record = typename Conversion::Layer::value_type;
  using Flat = detail::FlatRecords<Record>;
  const ArchiveIndex index = read_index(ia, kind, scope);
  // Stresses and strains are read straight into the buffer their table
  // keeps; temperatures are grouped from where the archive holds them.
  [[maybe_unused]] typename VectorRecords::Buffer rows;
  DoubleValues values;
  std::size_t n_records = 0;
  if constexpr (Flat::doubles_per_record == 6) {
    n_records = read_double_rows(
        ia, kind.dataset,
        [&](std::size_t n) {
          rows = typename VectorRecords::Buffer(n);
          return std::span<Vec6>(rows);
        },
        record_limit(index));
  } else {
    view_double_dataset(ia, kind.dataset, values, record_limit(index));
    n_records = values.size / Flat::doubles_per_record;
  }
  ORVO_LOG(debug) << kind.size_log << n_records;
  UnpackedInput<Table> out;
  out.unit_system = read_unit_system(ia, kind);
  // No temperatures at all stay an empty list, which the evaluation's size
  // check then refuses for any scope that has elements.
  if (n_records == 0 && kind.empty_without_records) return out;

  const Conversion conversion(evaluator_model(scope.model));
  if constexpr (std::is_same_v<Conversion, VectorConversion>) {
    if (scope.eval_mode < 2)
      conversion.convert_flat_to_kest_format(index.pointers, index.layers, std::move(rows),
                                             *index.vds, out.data);
    else
      conversion.convert_flat_to_nested(index.pointers, index.layers, std::move(rows), out.data);
  } else {
    const Flat records(values.data, n_records);
    conversion.convert_flat_to_nested(index.pointers, index.layers, records, out.data);
    if (scope.eval_mode < 2) conversion.convert_from_rst_to_kest_format(*index.vds, out.data);
  }
  if constexpr (std::is_same_v<Conversion, VectorConversion>) {
    if (kind.convert_units) {
      const int type =
          tamrel::csm::archive_unit_system_types.lookup(static_cast<int>(out.unit_system));
      conversion.convert_to_model_unit_system(boost::make_shared<tamrel::csm::UnitSystem>(type),
                                              out.data);
    }
  }
  pair_by_label(*scope.scope_labels, index.labels, out.data, scope.input_name);
  return out;
}

}  // namespace

std::vector<std::uint32_t> take_kept_index_buffer(std::size_t n) {
  if (n < recycled_index_min_values) return {};
  return recycled_index_buffers().take(n).value_or(std::vector<std::uint32_t>());
}

void keep_index_buffer(std::vector<std::uint32_t>&& values) noexcept {
  if (values.size() >= recycled_index_min_values) recycled_index_buffers().give(std::move(values));
}

UnpackedInput<VectorRecords> unpack_vectors(const Hdf5IArchive& ia, const InputKind& kind,
                                            const ScopeContext& scope) {
  return unpack<VectorConversion, VectorRecords>(ia, kind, scope);
}

UnpackedInput<NestedTemperatures> unpack_temperatures(const Hdf5IArchive& ia,
                                                      const ScopeContext& scope) {
  return unpack<TemperatureConversion<ModelGraph>, NestedTemperatures>(ia, temperature_input, scope);
}

void write_flat_results(::vexa::common::bulkdata::Hdf5OArchive& oa, const std::string& dataset,
                        const std::vector<Vec6>& flat, const std::vector<std::uint32_t>& pointers,
                        const std::vector<std::uint32_t>& layers, std::uint32_t unit_system) {
  write_double_dataset(oa, dataset, flat);
  ORVO_LOG(debug) << "- " << dataset << "_data.size()=" << flat.size();
  write_unsigned_dataset(oa, "element_data_pointer", pointers);
  ORVO_LOG(debug) << "- element_data_pointer.size()=" << pointers.size();
  write_unsigned_dataset(oa, "element_num_layers", layers);
  ORVO_LOG(debug) << "- element_num_layers.size()=" << layers.size();
  write_unsigned_dataset(oa, "unit_system", std::vector<std::uint32_t>{unit_system});
}

}  // namespace kest::vexa
