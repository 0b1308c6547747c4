#pragma once
/// What the evaluation tasks share per scope: the model bridged to the
/// evaluators, label-to-vertex maps, and the unpacking of the solver
/// archives into per-element, per-layer, per-point data in scope order.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/bulkdata/hdf5_oarchive.hpp"
#include "vexa/cpp/kest/vexa/label_map.hpp"
#include "vexa/cpp/kest/vexa/layered_records.hpp"
#include "vexa/cpp/kest/vexa/model_cache.hpp"
#include "vexa/cpp/kest/vexa/vertex_marker.hpp"

namespace kest::vexa {

using ::vexa::common::bulkdata::Hdf5IArchive;

using NestedVectors = std::vector<std::vector<std::vector<orvo::linalg::Vector6>>>;
using NestedTemperatures = std::vector<std::vector<std::vector<double>>>;
/// Stresses or strains of a scope as the archives give them, held flat.
using VectorRecords = LayeredRecords<orvo::linalg::Vector6>;

/// The cached model as the evaluators take it. The caches hand out
/// `std::shared_ptr`, the evaluators and conversions `boost::shared_ptr`;
/// this is the one place the two meet: the result shares the graph and
/// keeps the cache's pointer alive for as long as any copy lives.
boost::shared_ptr<ModelGraph> evaluator_model(const std::shared_ptr<ModelGraph>& model);

/// The archive number of the model's unit system, or nothing when the model
/// has none (no system or type 0).
std::optional<std::uint32_t> model_unit_system_code(const ModelGraph& graph);
/// The archive number written when nothing better is known (type 0).
std::uint32_t unknown_unit_system_code();

/// Element labels to vertex indices, visiting vertices in index order (a
/// later vertex with the same key wins). Without mappings the key is the
/// element's own label; with mappings it is the label the first mapping
/// holding the element's label gives it, and an element no mapping holds
/// gets no key. Own labels that are dense make a table by label.
LabelMap element_label_map(const ModelGraph& graph,
                           const std::vector<std::shared_ptr<AssemblyMapping>>& mappings);
/// The same for the mesh nodes through the mappings' node maps.
LabelMap node_label_map(const ModelGraph& graph,
                        const std::vector<std::shared_ptr<AssemblyMapping>>& mappings);
/// `node_label_map` (with `nodes`) or `element_label_map` of `model`
/// through `mappings`, built once and shared while the model and mappings
/// live: a cached model serves request after request and is only read by
/// them. A model that has since gained or lost vertices gets a new table.
std::shared_ptr<const LabelMap> shared_label_map(
    const std::shared_ptr<ModelGraph>& model,
    const std::vector<std::shared_ptr<AssemblyMapping>>& mappings, bool nodes);
/// A buffer of `n` values kept from an earlier request (an input's index
/// dataset or a result of as many elements), or an empty one: its values
/// are stale, for a caller that writes every one of them. A request over
/// the same scope asks for the same sizes again, and megabytes of fresh
/// memory cost a page fault per page.
std::vector<std::uint32_t> take_kept_index_buffer(std::size_t n);
/// Keeps `values` for a later request when it is large enough to be worth
/// it and there is room; frees it otherwise.
void keep_index_buffer(std::vector<std::uint32_t>&& values) noexcept;
/// For each label its vertex, or `not_found_vertex`.
std::vector<std::uint64_t> label_vertices(const std::vector<std::uint32_t>& labels,
                                          const LabelMap& map);

/// A scope's labels and their vertices in a label table, shared.
struct ScopeVertices {
  std::shared_ptr<const std::vector<std::uint32_t>> labels;
  std::shared_ptr<const std::vector<std::uint64_t>> vds;
};
/// `labels` and `label_vertices(labels, *table)`. The last few answers are
/// kept with the table they came from: requests over the same scope of a
/// cached model repeat them, and comparing the labels costs a small part
/// of looking each one up. A table is never changed once built (a changed
/// model gets a new one), so an answer of the same table and labels holds.
ScopeVertices scope_vertices(const std::vector<std::uint32_t>& labels,
                             const std::shared_ptr<const LabelMap>& table);

/// Writes a downloaded archive to `file` under one process-wide lock, since
/// the inputs of one scope arrive concurrently and share file names. A
/// failed dump is logged as a warning: it is a debugging aid and must not
/// fail the request.
void dump_input_archive(const Hdf5IArchive& ia, const std::string& log_text,
                        const std::string& file);

/// What one family member reads and says (see input_kinds in the .cpp).
struct InputKind;
extern const InputKind strain_input;
extern const InputKind stress_input;
extern const InputKind temperature_input;
/// The stress task's reading of "rst_strain": its own texts and dump name.
extern const InputKind stress_task_strain_input;

/// The scope an unpacked input is lined up with.
struct ScopeContext {
  std::shared_ptr<ModelGraph> model;
  std::shared_ptr<const LabelMap> elem_label2vd_map;
  int eval_mode = 0;
  bool dump_bulk_data = false;
  /// The scope's element labels; the result follows them.
  std::shared_ptr<const std::vector<std::uint32_t>> scope_labels;
  /// The input's name, for errors.
  std::string input_name;
  /// The vertices of `scope_labels` in `elem_label2vd_map`, where the task
  /// has them already: an archive that lists the scope's labels in scope
  /// order then needs no look-ups of its own.
  std::shared_ptr<const std::vector<std::uint64_t>> scope_vds;
};

/// The nested data of an archive and the unit-system number it carries.
template <typename Nested>
struct UnpackedInput {
  Nested data;
  std::uint32_t unit_system = 0;
};

/// Reads one archive of `kind`: dump (when asked), index datasets with
/// their size checks, records, unit system; groups the records, converts
/// the point order (modes below 2) and, for stresses, the units; then
/// pairs the entries with the scope's labels.
UnpackedInput<VectorRecords> unpack_vectors(const Hdf5IArchive& ia, const InputKind& kind,
                                            const ScopeContext& scope);
UnpackedInput<NestedTemperatures> unpack_temperatures(const Hdf5IArchive& ia,
                                                      const ScopeContext& scope);

/// Writes the flat results of the stress and strain tasks: `dataset`,
/// "element_data_pointer", "element_num_layers" and "unit_system", with
/// their size lines in the log.
void write_flat_results(::vexa::common::bulkdata::Hdf5OArchive& oa, const std::string& dataset,
                        const std::vector<orvo::linalg::Vector6>& flat,
                        const std::vector<std::uint32_t>& pointers,
                        const std::vector<std::uint32_t>& layers, std::uint32_t unit_system);

/// Continuations of `get_input`: each turns the downloaded archive into
/// the data of the scope, in the scope's element order.
class GetStrainData {
 public:
  explicit GetStrainData(ScopeContext scope) : scope_(std::move(scope)) {}
  VectorRecords operator()(Hdf5IArchive ia) const {
    return unpack_vectors(ia, strain_input, scope_).data;
  }

 private:
  ScopeContext scope_;
};

class GetStressData {
 public:
  explicit GetStressData(ScopeContext scope) : scope_(std::move(scope)) {}
  VectorRecords operator()(Hdf5IArchive ia) const {
    return unpack_vectors(ia, stress_input, scope_).data;
  }

 private:
  ScopeContext scope_;
};

class GetTemperatureData {
 public:
  explicit GetTemperatureData(ScopeContext scope) : scope_(std::move(scope)) {}
  NestedTemperatures operator()(Hdf5IArchive ia) const {
    return unpack_temperatures(ia, scope_).data;
  }

 private:
  ScopeContext scope_;
};

}  // namespace kest::vexa
