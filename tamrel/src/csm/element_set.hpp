#pragma once
/// The elements of an element set: its links to them, rebuilt from the
/// stored labels by the update, and their removal.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo/structure_stamp.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/node_blocks.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::element_set {

/// Removes the set's edges to layered elements and returns how many; when
/// any went, the set is out of date and marked changed.
template <typename Graph>
unsigned remove_element_edges(Graph& graph_, const std::uint64_t& set_vd_) {
  // Parallel edges to an element go too: each is an edge to a layered element.
  const std::size_t removed = graph::remove_edges_to(
      graph_, set_vd_, [&graph_](std::uint64_t t) { return graph_[t].template is<LayeredElement>(); });
  if (removed != 0) {
    auto* set = graph_[set_vd_].template get_raw<ElementSet>();
    set->element_set_uptodate(false);
    set->status_changed(true);
  }
  return static_cast<unsigned>(removed);
}

/// Appends the set's layered elements in edge order; `out` keeps what it held.
template <typename Graph>
void layered_elements(const Graph& graph_, std::uint64_t set_vd_, std::vector<std::uint64_t>& out) {
  graph::adjacent_layered_elements(graph_, set_vd_, out);
}

namespace detail {
/// "[a, b, c]" of labels in decimal.
inline std::string joined_labels(const std::vector<unsigned int>& labels) {
  std::string text = "[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(labels[i]);
  }
  return text + "]";
}

/// The vertices of `labels`, in list order, among the vertices whose entity
/// `Accept` admits (a later vertex with a known label takes it over); `Label`
/// is the entity class read for the label. Labels without a vertex go to
/// `invalid`, in list order.
template <typename Label, typename Graph, typename Accept>
std::vector<std::uint64_t> vertices_of_labels(const Graph& graph_, Accept accept,
                                              const std::vector<unsigned int>& labels,
                                              std::vector<unsigned int>& invalid) {
  std::size_t count = 0;
  std::uint64_t largest = 0;
  for (std::uint64_t vd = 0; vd < num_vertices(graph_); ++vd) {
    if (!accept(graph_[vd])) continue;
    ++count;
    largest = std::max<std::uint64_t>(largest, graph_[vd].template get_raw<Label>()->label());
  }
  std::vector<std::uint64_t> found;
  found.reserve(labels.size());
  // Meshes number their entities about as densely as they hold them: a
  // table indexed by label finds each in one step. Filled in vertex order,
  // so among equal labels the last vertex is the one that counts.
  if (largest < 4 * std::uint64_t{count} + 1024) {
    constexpr std::uint64_t none = ~std::uint64_t{0};
    std::vector<std::uint64_t> at(static_cast<std::size_t>(largest) + 1, none);
    for (std::uint64_t vd = 0; vd < num_vertices(graph_); ++vd)
      if (accept(graph_[vd])) at[graph_[vd].template get_raw<Label>()->label()] = vd;
    for (const auto label : labels) {
      const std::uint64_t vd = label < at.size() ? at[label] : none;
      if (vd == none)
        invalid.push_back(label);
      else
        found.push_back(vd);
    }
    return found;
  }
  // Sparse labels: one sorted table instead of a hash map, no node per
  // entry. The sort is stable, so again the last vertex of a label counts.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> by_label;
  by_label.reserve(count);
  for (std::uint64_t vd = 0; vd < num_vertices(graph_); ++vd)
    if (accept(graph_[vd])) by_label.emplace_back(graph_[vd].template get_raw<Label>()->label(), vd);
  const auto by_first = [](const auto& a, const auto& b) { return a.first < b.first; };
  // A mesh read in label order is in order already, and the sort would only
  // move it through a buffer and back.
  if (!std::is_sorted(by_label.begin(), by_label.end(), by_first))
    std::stable_sort(by_label.begin(), by_label.end(), by_first);
  for (const auto label : labels) {
    const auto after = std::upper_bound(by_label.begin(), by_label.end(), label,
                                        [](std::uint32_t l, const auto& entry) { return l < entry.first; });
    if (after == by_label.begin() || std::prev(after)->first != label)
      invalid.push_back(label);
    else
      found.push_back(std::prev(after)->second);
  }
  return found;
}
}  // namespace detail

/// Replaces the set's element links by plain edges to the layered shells of
/// `labels`, in list order; labels without a shell are named in one warning.
template <typename Graph>
void link_elements_by_labels(Graph& graph_, std::uint64_t set_vd_, const std::vector<unsigned int>& labels) {
  std::vector<unsigned int> invalid;
  const auto shells = detail::vertices_of_labels<Element>(
      graph_, [](const auto& wrapper) { return wrapper.template is<LayeredShell>(); }, labels, invalid);
  {
    // Nothing here derives a stamped value: the links the set drops and
    // makes count as one change of structure, not a few each (an atomic add
    // apiece, several milliseconds over a set of every shell).
    const orvo::graph::StructureChangeBatch batch;
    const orvo::graph::NodeCarving carving;
    remove_element_edges(graph_, set_vd_);
    orvo::graph::add_edges(graph_, set_vd_, shells,
                           [](std::size_t) { return typename boost::edge_bundle_type<Graph>::type(); });
  }
  if (!invalid.empty())
    ORVO_LOG(warning) << "Elements with labels: " << detail::joined_labels(invalid) << " are not valid.";
}

/// Brings an out-of-date set's element links in line with its labels, or,
/// when locked, keeps the links and drops the labels.
template <typename Graph>
void update(Graph& graph_, std::uint64_t set_vd_) {
  if (graph_[set_vd_].type() != entity_base::ELEMENT_SET)
    ORVO_RUNTIME_ERROR("Vertex provided is not an element-set!");
  const auto set = graph_[set_vd_].template get<ElementSet>();
  if (set->element_set_uptodate()) return;
  if (set->locked())
    set->clear_element_labels();
  else
    link_elements_by_labels(graph_, set_vd_, set->element_labels());
  bool has_shell = false;
  for (auto [it, end] = out_edges(set_vd_, graph_); it != end && !has_shell; ++it)
    has_shell = graph_[target(*it, graph_)].template is<LayeredShell>();
  if (!has_shell) ORVO_LOG(warning) << "Element-set " << set->id() << " does not contain any shell elements!";
  set->element_set_uptodate(true);
  set->status_changed(true);
}

}  // namespace tamrel::csm::element_set
