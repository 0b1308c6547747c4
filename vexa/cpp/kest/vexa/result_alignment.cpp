/*
 * Works out how entries stored in archive label order have to be picked to follow the scope's
 * label order, or raises when the two label lists do not pair one to one. The entry count is
 * checked first, then equal orders leave early, and only differing orders pay for a hash index of
 * the archive labels. The callers' entries are not touched at all, so a failure leaves them as
 * they were.
 */
#include "vexa/cpp/kest/vexa/result_alignment.hpp"

#include <unordered_map>

namespace kest::vexa::alignment_detail {

// The position may lie past the end of one list, which happens when the lists differ in length;
// that side is then reported as "none" instead of being read out of range.
void raise_unpaired(const std::string& input_name, std::size_t position,
                    const std::vector<std::uint32_t>& scope_labels,
                    const std::vector<std::uint32_t>& archive_labels) {
  auto label = [&](const std::vector<std::uint32_t>& labels) {
    return position < labels.size() ? std::to_string(labels[position]) : std::string("none");
  };
  orvo::raise_assertion_error(input_name + ": element data at position " +
                                  std::to_string(position) + " does not pair with the scope: " +
                                  "scope label " + label(scope_labels) + ", archive label " +
                                  label(archive_labels) + ".",
                              __PRETTY_FUNCTION__, __FILE__, __LINE__,
                              "archive labels pair with the scope labels");
}

std::optional<std::vector<std::size_t>> scope_sources(
    const std::vector<std::uint32_t>& scope_labels,
    const std::vector<std::uint32_t>& archive_labels, std::size_t n_entries,
    const std::string& input_name) {
  // This has to precede the early return below: equal label lists say nothing about whether the
  // data has one entry per label.
  if (n_entries != archive_labels.size())
    ORVO_ASSERT_TEXT(false, "nested.size() == archive_labels.size()",
                     input_name + ": " + std::to_string(n_entries) + " entries for " +
                         std::to_string(archive_labels.size()) + " archive labels.");
  // Equal lists are accepted even when a label repeats, since each entry already stands at its own
  // position and no look-up by label is needed.
  if (scope_labels == archive_labels) return std::nullopt;
  std::unordered_map<std::uint32_t, std::size_t> at;
  at.reserve(archive_labels.size());
  // A repeated archive label makes the look-up ambiguous. The position reported is that of the
  // second occurrence: archive labels 5, 7, 5 raise at position 2.
  for (std::size_t k = 0; k < archive_labels.size(); ++k)
    if (!at.emplace(archive_labels[k], k).second)
      raise_unpaired(input_name, k, scope_labels, archive_labels);
  if (scope_labels.size() != archive_labels.size()) {
    // Finds the first position where the lists differ, or the end of the shorter one. Scope 1, 2,
    // 3 against archive 1, 2 stops at 2 and reports scope label 3 and archive label none.
    std::size_t k = 0;
    while (k < scope_labels.size() && k < archive_labels.size() &&
           scope_labels[k] == archive_labels[k])
      ++k;
    raise_unpaired(input_name, k, scope_labels, archive_labels);
  }
  std::vector<std::size_t> source(scope_labels.size());
  std::vector<bool> used(archive_labels.size(), false);
  // Scope 30, 10, 20 against archive 10, 20, 30 gives the sources 2, 0, 1. With equal lengths and
  // unique archive labels, finishing this loop proves that the sources are a permutation. The
  // `used` flags catch a repeated scope label, which would otherwise take the same entry twice,
  // and pair_by_label would then move from an entry it had already emptied.
  for (std::size_t i = 0; i < scope_labels.size(); ++i) {
    const auto it = at.find(scope_labels[i]);
    if (it == at.end() || used[it->second])
      raise_unpaired(input_name, i, scope_labels, archive_labels);
    used[it->second] = true;
    source[i] = it->second;
  }
  return source;
}

}  // namespace kest::vexa::alignment_detail
