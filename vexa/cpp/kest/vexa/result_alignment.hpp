#pragma once
/// How the tasks line archive data up with a scope: pairing by element
/// label, and the flat layout of their outputs.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "vexa/cpp/kest/vexa/layered_records.hpp"

namespace kest::vexa {

namespace alignment_detail {
[[noreturn]] void raise_unpaired(const std::string& input_name, std::size_t position,
                                 const std::vector<std::uint32_t>& scope_labels,
                                 const std::vector<std::uint32_t>& archive_labels);
}  // namespace alignment_detail

namespace alignment_detail {
/// Where each scope label's entry lies among `n_entries` entries in archive
/// order: nothing when the orders agree, else new position i takes old
/// position `source[i]`. Raises as `pair_by_label` does.
std::optional<std::vector<std::size_t>> scope_sources(
    const std::vector<std::uint32_t>& scope_labels,
    const std::vector<std::uint32_t>& archive_labels, std::size_t n_entries,
    const std::string& input_name);
}  // namespace alignment_detail

/// Brings the entries of `nested` (one per archive label, archive order)
/// into the order of `scope_labels`. The same order changes nothing; the
/// same labels in another order, none repeated, are moved into scope order;
/// anything else (a label missing, one too many, a repeat, another count)
/// raises `orvo::assertion_error` naming the input, the position and both
/// labels there, and leaves `nested` as it was. Pairing by position alone
/// would silently give one element another's data.
template <typename Entry>
void pair_by_label(const std::vector<std::uint32_t>& scope_labels,
                   const std::vector<std::uint32_t>& archive_labels, std::vector<Entry>& nested,
                   const std::string& input_name) {
  const auto source =
      alignment_detail::scope_sources(scope_labels, archive_labels, nested.size(), input_name);
  if (!source) return;
  std::vector<Entry> ordered;
  ordered.reserve(nested.size());
  for (const std::size_t k : *source) ordered.push_back(std::move(nested[k]));
  nested = std::move(ordered);
}

/// The same for a flat table: only its entry table is reordered.
template <typename Record>
void pair_by_label(const std::vector<std::uint32_t>& scope_labels,
                   const std::vector<std::uint32_t>& archive_labels,
                   LayeredRecords<Record>& flat, const std::string& input_name) {
  const auto source =
      alignment_detail::scope_sources(scope_labels, archive_labels, flat.size(), input_name);
  if (source) flat.reorder(*source);
}

/// The largest row index the 32-bit data pointers of the archives hold.
inline constexpr std::uint64_t max_flat_rows = 0xFFFFFFFFull;

/// Appends every entry of `nested` (per layer, per point) to the flat
/// layout: its first row to `pointers`, its layer count to `num_layers`,
/// its records layer after layer to `flat`. Every entry, also an empty one,
/// gets a pointer and a count. More than `max_rows` rows in all raise
/// `orvo::runtime_error` before anything is appended.
template <typename Record>
void append_flat(const std::vector<std::vector<std::vector<Record>>>& nested,
                 std::vector<Record>& flat, std::vector<std::uint32_t>& pointers,
                 std::vector<std::uint32_t>& num_layers, std::uint64_t max_rows = max_flat_rows) {
  std::uint64_t rows = flat.size();
  for (const auto& entry : nested)
    for (const auto& layer : entry) rows += layer.size();
  if (rows > max_rows)
    ORVO_RUNTIME_ERROR("append_flat: " + std::to_string(rows) +
                       " result rows exceed the archive's limit of " + std::to_string(max_rows) +
                       ".");
  flat.reserve(rows);
  for (const auto& entry : nested) {
    pointers.push_back(static_cast<std::uint32_t>(flat.size()));
    num_layers.push_back(static_cast<std::uint32_t>(entry.size()));
    for (const auto& layer : entry) flat.insert(flat.end(), layer.begin(), layer.end());
  }
}

}  // namespace kest::vexa
