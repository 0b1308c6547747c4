#pragma once
/// Solver results as entries of (solver label, values): one label per entry,
/// the values of all entries one after another, and the offsets where each
/// entry's values start. Entry i owns values offsets[i] to offsets[i+1] - 1.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quobin {

class ResultContainer {
public:
  ResultContainer() = default;

  /// Number of entries.
  std::size_t size() const { return labels_.size(); }
  bool empty() const { return labels_.empty(); }

  const std::vector<std::uint32_t>& labels() const { return labels_; }
  /// The values of all entries, entry after entry.
  const std::vector<double>& values() const { return values_; }
  /// Always one more than the entries; {0} when there are none.
  const std::vector<std::size_t>& offsets() const { return offsets_; }

  std::uint32_t label(std::size_t i) const;
  /// A copy of the values of entry `i`; an index past the entries throws
  /// `std::out_of_range` naming the index and the size.
  std::vector<double> values(std::size_t i) const;
  /// The values of entry `i`, read only and valid until the next change.
  std::span<const double> entry(std::size_t i) const;

  /// Adds an entry at the end.
  void append(std::uint32_t label, std::span<const double> values);
  /// Releases the storage of labels and values; offsets become {0}.
  void clear();

  /// Takes whole vectors at once (readers that read each column in one go).
  /// Throws `std::invalid_argument` unless offsets has one more element
  /// than labels, starts at 0, never falls and ends at the number of
  /// values; the container is unchanged then.
  void assign(std::vector<std::uint32_t> labels, std::vector<std::size_t> offsets,
              std::vector<double> values);

  void reserve(std::size_t entries, std::size_t values);

private:
  void check_index(std::size_t i) const;

  std::vector<std::uint32_t> labels_;
  std::vector<double> values_;
  std::vector<std::size_t> offsets_{0};
};

}  // namespace quobin
