/*
 * Moves nodal results from parsed containers into the solution's nodal vector. Every loader ends
 * in `fill_nodal_pp_pmap`, which goes from a result label through the label map to a graph vertex,
 * and from the node there to the global index that addresses the vector. `process_nodal_rotations`
 * takes the same route afterwards and changes the stored values in place, so it needs a vector the
 * fill has already sized and written.
 */
#include "tamrel/src/io/load_nodal_results.hpp"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "orvo/log/logger.hpp"
#include "quobin/abaqus/deformation_parser.hpp"
#include "quobin/kelvo/nodal_result_parser.hpp"
#include "quobin/nastran/f06_parser.hpp"
#include "tamrel/csm/indexed_entity.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/nodal_rotation.hpp"
#include "tamrel/src/io/import_support.hpp"
#include "tamrel/src/io/result_label_maps.hpp"

namespace tamrel::io {

namespace {

using Node = tamrel::node<csm::entity_base, 3>;
using orvo::linalg::Vector6;

// Dereferences the raw pointer without a check, so `vd` must be the vertex of a node. The callers
// below take it from the node label map.
const Node& node_of(const csm::ModelGraph& graph, std::uint64_t vd) {
  return *graph[vd].template get_raw<Node>();
}

}  // namespace

void load_abaqus_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                               csm::NodalSolution& nodal) {
  ORVO_LOG(info) << "Load ABAQUS nodal results";
  quobin::ResultContainer container;
  quobin::abaqus::DeformationParser parser;
  parser(path, container);
  load_results_helper::fill_nodal_pp_pmap(container, graph, nodal);
}

void load_kelvo_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                              csm::NodalSolution& nodal) {
  ORVO_LOG(info) << "Load KELVO nodal results";
  quobin::ResultContainer container;
  quobin::kelvo::NodalResultParser parser;
  parser(path, container, 6);
  load_results_helper::fill_nodal_pp_pmap(container, graph, nodal);
}

void load_kelvo_nodal_results(const boost::filesystem::path& translations_path,
                              const boost::filesystem::path& rotations_path,
                              const csm::ModelGraph& graph, csm::NodalSolution& nodal) {
  ORVO_LOG(info) << "Load KELVO nodal results";
  quobin::ResultContainer translations, rotations;
  quobin::kelvo::NodalResultParser parser;
  parser(translations_path, translations, 3);
  parser(rotations_path, rotations, 3);
  join_kelvo_nodal_results(translations, rotations, graph, nodal);
}

// The translations lead: the result has one entry per translation entry, in the same order, and a
// rotation whose label has no translation is dropped. With (1, 2, 3) and (4, 5, 6) under one
// label, the combined entry is (1, 2, 3, 4, 5, 6). An entry left with three values is padded with
// zeros by the fill and counted there as incomplete.
void join_kelvo_nodal_results(const quobin::ResultContainer& translations,
                              const quobin::ResultContainer& rotations,
                              const csm::ModelGraph& graph, csm::NodalSolution& nodal) {
  quobin::ResultContainer combined;
  const IndexMap rotation_index = make_index_map(rotations);
  // Three translations can grow to six values, hence the factor 2: 10 nodes with 30 values reserve
  // room for 60.
  combined.reserve(translations.size(), 2 * translations.values().size());
  for (std::size_t i = 0; i < translations.size(); ++i) {
    const std::uint32_t label = translations.label(i);
    std::vector<double> values = translations.values(i);
    const auto found = rotation_index.find(label);
    // Angles belong in components 3 to 5, which they reach only behind exactly three translations.
    // Entries of another length pass through without rotations.
    if (found != rotation_index.end() && values.size() == 3) {
      const auto angles = rotations.entry(found->second);
      values.insert(values.end(), angles.begin(), angles.end());
    }
    combined.append(label, values);
  }
  load_results_helper::fill_nodal_pp_pmap(combined, graph, nodal);
}

void load_nastran_nodal_results(const boost::filesystem::path& path, const csm::ModelGraph& graph,
                                csm::NodalSolution& nodal, bool subcase_given,
                                std::uint32_t subcase, bool load_factor_given,
                                double load_factor) {
  ORVO_LOG(info) << "Load NASTRAN nodal results";
  quobin::ResultContainer container;
  quobin::nastran::F06Parser parser;
  parser(path, container, subcase_given, subcase, load_factor_given, load_factor);
  load_results_helper::fill_nodal_pp_pmap(container, graph, nodal);
}

// Reads each node's six values from `nodal`, turns them and writes them back. The vector is not
// sized here, and a second call would turn the values again.
void process_nodal_rotations(const quobin::ResultContainer& nodal_rotations,
                             const csm::ModelGraph& graph, csm::NodalSolution& nodal) {
  ORVO_LOG(info) << "- Process nodal rotations (from nodal to global csys) ... ";
  const auto start = std::chrono::steady_clock::now();
  std::uint32_t processed = 0, missing = 0, short_entries = 0;
  // The same label map as the fill, so that the node that received a label's
  // values is the one turned.
  const NodeLabelMap label_map = make_node_label_map(graph);
  // One matrix and one value buffer serve the whole loop; both are overwritten for each node
  // before they are used.
  auto rotation = boost::make_shared<orvo::linalg::Matrix3>();
  std::vector<double> values(6);
  for (std::size_t j = 0; j < nodal_rotations.size(); ++j) {
    const auto found = label_map.find(nodal_rotations.label(j));
    // Labels unknown to the model are no error; they are counted for the warning at the end.
    if (found == label_map.end()) {
      ++missing;
      continue;
    }
    // Only the first three values are used. Dividing by 57.29577951308232 (180/pi) gives radians,
    // so 90 degrees become about 1.5708. With fewer than three angles the node keeps its values
    // unturned.
    const auto angles = nodal_rotations.entry(j);
    if (angles.size() < 3) {
      ++short_entries;
      continue;
    }
    const std::uint32_t g = node_of(graph, found->second).global_index();
    // Checked before the vector is indexed. It also fails when the fill has not run: in an empty
    // vector even index 0 is outside.
    ORVO_ASSERT_TEXT(g < nodal.size(), "global_index < nodal.size()",
                     "process_nodal_rotations: node " + std::to_string(nodal_rotations.label(j)) +
                         " has global index " + std::to_string(g) + " outside the " +
                         std::to_string(nodal.size()) + " nodal values.");
    *rotation = csm::nodal_rotation_matrix(angles[0] / 57.29577951308232,
                                           angles[1] / 57.29577951308232,
                                           angles[2] / 57.29577951308232);
    Vector6& entry = nodal[g];
    std::copy(entry.data(), entry.data() + 6, values.begin());
    values = csm::rotate_nodal_values(rotation, std::move(values));
    // Copies as many values as the rotation returned, and the next pass writes six into the same
    // buffer. `rotate_nodal_values` must therefore return exactly six.
    std::copy(values.begin(), values.end(), entry.data());
    ++processed;
  }
  ORVO_LOG(info) << "  Processed " << processed << " rotations. t=" << seconds_since(start) << "s";
  if (missing != 0)
    ORVO_LOG(info) << "  WARNING: " << missing << " nodes are MISSING in the solution map.";
  if (short_entries != 0)
    ORVO_LOG(info) << "  WARNING: " << short_entries
                   << " nodal rotations have fewer than 3 angles and are ignored.";
}

namespace load_results_helper {

// Works in two passes: the first writes the container's entries to their nodes, the second zeroes
// the mapped nodes that got none. Container labels that the model does not have are skipped
// without a count.
void fill_nodal_pp_pmap(const quobin::ResultContainer& container, const csm::ModelGraph& graph,
                        csm::NodalSolution& nodal) {
  ORVO_LOG(info) << "- Process nodal results ... ";
  const auto start = std::chrono::steady_clock::now();
  // Serves as the length of the vector, so valid global indices run from 0 to `num_nodes` - 1;
  // `entry_of` asserts this.
  const unsigned num_nodes = graph_settings(graph).max_global_node_index();
  ORVO_LOG(debug) << "  Max global node index: " << num_nodes;
  if (nodal.size() != num_nodes) {
    // Resizing alone would keep old values in the part that survives. Clearing first makes every
    // entry a new, zeroed one.
    nodal.clear();
    // New entries hold zeros: a node whose label an earlier node carries is
    // never written by the fill.
    nodal.resize(num_nodes, Vector6::Zero());
  }
  const NodeLabelMap label_map = make_node_label_map(graph);
  // The processed set, by vertex: a flag per vertex costs far less than
  // hashing every node a second time.
  std::vector<bool> processed(num_vertices(graph), false);
  // `num_processed` and `missing` count nodes, while `incomplete` and `overlong` count container
  // entries, so a repeated label can raise the latter two more than once.
  std::size_t num_processed = 0, incomplete = 0, overlong = 0, missing = 0;

  auto entry_of = [&](std::uint64_t vd) -> Vector6& {
    const std::uint32_t g = node_of(graph, vd).global_index();
    ORVO_ASSERT_TEXT(g < nodal.size(), "global_index < nodal.size()",
                     "fill_nodal_pp_pmap: node " + std::to_string(node_of(graph, vd).label()) +
                         " has global index " + std::to_string(g) + " outside the " +
                         std::to_string(nodal.size()) + " nodal values.");
    return nodal[g];
  };

  ORVO_LOG(debug) << "  Filling data into post-processing map...";
  for (std::size_t j = 0; j < container.size(); ++j) {
    const auto found = label_map.find(container.label(j));
    if (found == label_map.end()) continue;
    const auto values = container.entry(j);
    Vector6& entry = entry_of(found->second);
    // Zeroing first fills up short entries: (1, 2, 3) is stored as (1, 2, 3, 0, 0, 0). It also
    // means that with a repeated label the last entry wins whole, with nothing left from an
    // earlier one.
    entry.setZero();
    const std::size_t n = std::min<std::size_t>(values.size(), 6);
    std::copy(values.begin(), values.begin() + n, entry.data());
    if (values.size() < 6) ++incomplete;
    if (values.size() > 6) ++overlong;
    // Counts a node at its first entry only, so repeated labels do not inflate the number.
    if (!processed[found->second]) {
      processed[found->second] = true;
      ++num_processed;
    }
  }
  ORVO_LOG(debug) << "  Setting deformations for missing nodes...";
  // When the vector already had the right length it still holds the values of an earlier load;
  // this pass removes them from nodes without new results. The order of the map does not matter,
  // as each node is handled by itself.
  for (const auto& [label, vd] : label_map) {
    if (processed[vd]) continue;
    ++missing;
    entry_of(vd).setZero();
  }
  ORVO_LOG(info) << "  Processed " << num_processed << " nodes. t=" << seconds_since(start)
                 << "s";
  if (missing != 0)
    ORVO_LOG(info) << "  WARNING: Nodal results for " << missing
                   << " nodes are MISSING and are set to 0.0.";
  if (incomplete != 0)
    ORVO_LOG(info) << "  WARNING: Nodal results for " << incomplete
                   << " nodes are INCOMPLETE. Missing components are set to 0.0.";
  if (overlong != 0)
    ORVO_LOG(info) << "  WARNING: Nodal results for " << overlong
                   << " nodes have more than 6 components. Further components are ignored.";
}

}  // namespace load_results_helper

}  // namespace tamrel::io
