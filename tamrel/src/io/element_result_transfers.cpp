/*
 * Places solver results, which come keyed by element label, into vectors indexed by element object
 * index. The three fill functions share one path: size the output, find each label in the element
 * label map, check the entry's length, then copy the values in the model's own point order.
 * Entries whose label the model lacks are passed over without being counted. Damage and
 * temperature vectors keep older entries when their length already fits and are emptied when no
 * element was processed; shear forces start over on each call.
 */
#include "tamrel/src/io/element_result_transfers.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/vertex_counting.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/graph_filter_predicates.hpp"
#include "tamrel/src/io/import_support.hpp"
#include "tamrel/src/io/load_results_helper.hpp"
#include "tamrel/src/io/result_label_maps.hpp"

namespace tamrel::io::load_results_helper {

namespace {

using csm::Element;
using E = csm::entity_base;
using orvo::linalg::Vector8;
using PlyPredicate = tamrel::entity_filter_predicate<const csm::ModelGraph>;

// The count serves as the length of the per-element vectors, so a usable object index runs from 0
// to one less.
std::uint32_t element_count(const csm::ModelGraph& graph) {
  return graph_settings(graph).max_global_element_index();
}

/// Gives a per-element vector one empty entry per element object index,
/// starting over only when its length is not the element count, so that
/// entries of elements without new data keep what they held.
template <typename Vector>
void one_entry_per_element(const csm::ModelGraph& graph, Vector& vector) {
  const std::uint32_t num_elements = element_count(graph);
  ORVO_LOG(debug) << "  Max global element index: " << num_elements;
  if (vector.size() == num_elements) return;
  vector.clear();
  vector.resize(num_elements);
}

/// Entry `u` of a per-element vector; an object index past it means the
/// model's numbering and the vector disagree, never a write out of bounds.
template <typename Vector>
auto& entry_at(Vector& vector, const Element& element, const char* what) {
  ORVO_ASSERT_TEXT(element.obj_index() < vector.size(), "obj_index < vector.size()",
                   std::string(what) + ": element " + std::to_string(element.label()) +
                       " has object index " + std::to_string(element.obj_index()) +
                       " outside the " + std::to_string(vector.size()) + " entries.");
  return vector[element.obj_index()];
}

/// Length and start position of the damage record (type 12) among the
/// element's material records; {0, 0} without one. Empty when the
/// descriptors are not whole numbers a double holds exactly, or reach past
/// the values: such an entry cannot be read safely.
std::optional<std::array<std::uint64_t, 2>> damage_record(std::span<const double> v) {
  // Above 2^53 a double skips whole numbers (2^53 + 1 cannot be held), so a count or position
  // there could be off.
  constexpr double limit = 9007199254740992.0;  // 2^53
  // Must pass before each cast below: casting a NaN, an infinity or -1.0 to an unsigned integer is
  // undefined.
  auto usable = [](double x) { return std::isfinite(x) && x >= 0.0 && x < limit; };
  if (!usable(v[0])) return std::nullopt;
  const auto count = static_cast<std::uint64_t>(v[0]);
  // Dividing the size rather than multiplying the count rules out overflow. Seven values allow (7
  // - 1) / 3 = 2 descriptors; a third would read v[7] to v[9].
  if (count > (v.size() - 1) / 3) return std::nullopt;
  std::optional<std::array<std::uint64_t, 2>> found;
  // A descriptor is three numbers: type, length, start. For {2, 5, 10, 8, 12, 32, 18} the loop
  // passes type 5 and finds {32, 18}. It goes on after the match, so an unusable later descriptor
  // still rejects the entry, while a second type 12 is left aside.
  for (std::uint64_t r = 0; r < count; ++r) {
    const double type = v[1 + 3 * r], length = v[2 + 3 * r], start = v[3 + 3 * r];
    if (!usable(type) || !usable(length) || !usable(start)) return std::nullopt;
    if (!found && static_cast<std::uint64_t>(type) == 12)
      found = std::array<std::uint64_t, 2>{static_cast<std::uint64_t>(length),
                                           static_cast<std::uint64_t>(start)};
  }
  return found.value_or(std::array<std::uint64_t, 2>{0, 0});
}

// What an element type expects of its damage record. The defaults stand for a type that
// `damage_layout` has no branch for: `number` 0 with `fits` true makes `map_damage_points` read
// nothing and store layers of zeros.
struct DamageLayout {
  unsigned number = 0;  ///< positions per layer in the record
  unsigned points = 4;  ///< solver points per position
  bool fits = true;
};

// The expected length is positions * points * 8 values: 2 * 4 * 8 = 64 per layer for
// `LayeredNumIntElement`, 3 * 4 * 8 = 96 per layer for `LayeredShell`, and 1 * 8 * 8 = 64 in total
// for a `NumIntElement` other than TETRA10N.
DamageLayout damage_layout(E::id_type type, std::uint64_t length, unsigned num_ap) {
  DamageLayout l;
  if (csm::LayeredNumIntElement::is(type)) {
    l.number = 2;
    l.fits = length == std::uint64_t(num_ap) * 64;
  } else if (csm::LayeredShell::is(type)) {
    l.number = 3;
    l.fits = length == std::uint64_t(num_ap) * 96;
  } else if (csm::NumIntElement::is(type) && type != E::TETRA10N) {
    l.number = 1;
    l.points = 8;
    l.fits = length == 64;
  } else if (type == E::TETRA10N) {
    l.number = 1;
    // The length alone tells 8 points (64 values) from 4 (32 values). At another length `fits`
    // turns false and the points are not read.
    l.points = length == 64 ? 8 : 4;
    l.fits = length == 32 || length == 64;
    if (!l.fits)
      ORVO_LOG(warning)
          << "Tetra10N element result with incorrect data format. Element results are not parsed.";
  }
  return l;
}

// Runs two cursors: `k` moves forward through the solver's values, `m` over the points of the
// current layer, where it may jump. `layers` must already hold `num_ap` entries. Solver positions
// count from 1, so start 18 means v[17], and a start of 0, which would wrap round, must be kept
// out by the caller.
void map_damage_points(std::span<const double> v, std::uint64_t start, const Element& element,
                       E::id_type type, bool duplicate_nodes, unsigned num_ap,
                       const DamageLayout& layout, std::vector<std::vector<Vector8>>& layers) {
  const std::size_t nip = element.num_int_points(), ngp = element.num_gauss_points();
  const bool qm6 = type == E::LAYERED_SHELL4NQM6;
  const std::size_t model_points = qm6 ? layout.points : nip;
  std::uint64_t k = start - 1;
  for (unsigned j = 0; j < num_ap; ++j) {
    std::vector<Vector8> layer(ngp, Vector8::Zero());
    std::size_t m = 0;
    for (unsigned n = 0; n < layout.number; ++n) {
      // A three-position record holds the first, the last, then the middle position of the layer.
      // With `nip` 4 the points go to slots 0 to 3, then 8 to 11, then 4 to 7.
      if (layout.number == 3 && n == 1) m = 2 * nip;
      if (layout.number == 3 && n == 2) m = nip;
      std::vector<std::size_t> in_plane(nip, 0);
      auto record_point = [&](std::size_t K) {
        ORVO_ASSERT_TEXT(K < in_plane.size(), "n < in_plane_indices.size()", "n exeeds  limit. ");
        ORVO_ASSERT_TEXT(m < layer.size(), "p < layer_pdmg.size()", "p exeeds  limit. ");
        in_plane[K] = m;
      };
      for (std::size_t K = 0; K < model_points;) {
        record_point(K);
        for (int c = 0; c < 8; ++c) {
          ORVO_ASSERT_TEXT(k < v.size(), "dmg_index < elemental_mat_records.size()",
                           "damege index exeeds the limit. ");
          layer[m][c] = v[k++];
        }
        if (nip == 1) {
          // A single model point takes the first of four solver points; the other three, 3 * 8 =
          // 24 values, are skipped.
          k += 24;
        } else if (duplicate_nodes && layout.points != model_points) {
          // Collapsed elements repeat a point at the fourth and eighth place of the record.
          // Skipping 8 values after points 2 and 5 brings solver points 0, 1, 2, 4, 5, 6 to model
          // points 0 to 5.
          if (K == 2 || K == 5) k += 8;
          // Model points 3 to 5 get no solver value and keep their zeros: after the increments
          // below, solver point 4 lands on point 6.
          if (type == E::PRISM15N && K == 2) {
            K = 5;
            m += 3;
          }
        }
        ++K;
        ++m;
      }
      if (qm6) {
        // The fifth point has no values of its own in the record. It takes all eight values of the
        // read point with the largest first value; the strict comparison lets the lowest index win
        // a tie. First values 0, 1, 1, 0.5 give a copy of point 1.
        record_point(4);
        std::size_t best = 0;
        for (std::size_t i = 1; i < 4; ++i)
          if (layer[in_plane[i]][0] > layer[in_plane[best]][0]) best = i;
        layer[m] = layer[in_plane[best]];
        ++m;
      }
    }
    layers[j] = std::move(layer);
  }
}

}  // namespace

// An entry with unusable descriptors counts as ignored only. One of the wrong length counts as
// both ignored and processed: its layers are resized to the layer count, but no values are copied.
std::uint32_t fill_progressive_damage_results(const quobin::ResultContainer& material_records,
                                              const csm::ModelGraph& graph,
                                              csm::ProgressiveDamage& pdmg) {
  ORVO_LOG(info) << "- Process progressive damage results:";
  ORVO_LOG(debug) << "  - " << material_records.size() << " material record(s) found.";
  one_entry_per_element(graph, pdmg);
  const ElementLabelMap label_map = make_element_label_map(graph);
  const PlyPredicate is_ply(&graph, E::ANALYSIS_PLY);
  std::uint32_t processed = 0, ignored = 0;
  for (std::size_t i = 0; i < material_records.size(); ++i) {
    const std::span<const double> v = material_records.entry(i);
    if (v.empty()) continue;
    const auto record = damage_record(v);
    const auto found = label_map.find(material_records.label(i));
    if (found == label_map.end()) continue;
    if (!record) {
      ++ignored;
      continue;
    }
    const auto [length, start] = *record;
    if (start == 0) continue;
    const std::uint64_t vd = found->second;
    const E::id_type type = graph[vd].type();
    if (!Element::is(type))
      ORVO_RUNTIME_ERROR("fill_progressive_damage_results: Unknown element type.");
    const Element& element = *graph[vd].template get_raw<Element>();
    const unsigned num_ap = csm::layered_element::num_layers(graph, vd, is_ply);
    const DamageLayout layout = damage_layout(type, length, num_ap);
    if (!layout.fits) ++ignored;
    ++processed;
    auto& layers = entry_at(pdmg, element, "fill_progressive_damage_results");
    layers.resize(num_ap);
    if (layout.fits)
      map_damage_points(v, start, element, type, has_duplicate_nodes(graph, vd), num_ap, layout,
                        layers);
  }
  if (ignored != 0)
    ORVO_LOG(warning) << "Progressive  damage results for " << ignored
                      << " elements are ignored because the KEST and RST sections do not match.";
  if (processed == 0) {
    ORVO_LOG(info) << "  No progressive damage data available";
    csm::ProgressiveDamage().swap(pdmg);
    ORVO_LOG(debug) << "  The progressive damage vector is reset.";
  }
  return processed;
}

std::pair<bool, double> element_reference_angle(const csm::ModelGraph& graph, std::uint64_t vd,
                                                bool average) {
  const unsigned n =
      orvo::graph::count_adjacent_vertices(graph, vd, PlyPredicate(&graph, E::ANALYSIS_PLY));
  bool found = false;
  double sum = 0.0;
  for (auto [it, end] = out_edges(vd, graph); it != end; ++it) {
    const auto other = target(*it, graph);
    if (graph[other].type() != E::ANALYSIS_PLY) continue;
    const auto& p = *graph[*it].template get_raw<csm::ElemWisePlyProperty>();
    const auto& q = *graph[other].template get_raw<csm::AnalysisPly>();
    // For the first-ply result, edge angle 30, correction 2 and ply angle 45 give 30 + 2 - 45 =
    // -13 when `orientation()` holds, and 30 + 2 + 45 = 77 when it does not.
    const double d = p.orientation() ? q.angle() : -q.angle();
    if (!average) return {true, p.angle() + p.angle_1_draping_correction() - d};
    // The mean leaves the ply's own angle out: two plies at 32 and 60 add 16 and 30, giving 46.
    sum += (p.angle() + p.angle_1_draping_correction()) / n;
    found = true;
  }
  return {found, sum};
}

// Layered elements are turned by the angle of their first ply edge unless the settings mark a
// post-processing model; other elements take their two values unchanged. When a label occurs
// twice, the later entry overwrites the earlier one.
void fill_shear_forces(const quobin::ResultContainer& shear_forces, const csm::ModelGraph& graph,
                       csm::ElementForces& forces) {
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "- Process shear forces ... ";
  csm::ElementForces().swap(forces);
  ORVO_LOG(debug) << "  - " << shear_forces.size() << " element shear forces found in the RST.";
  // Leaving before the `assign` keeps the vector empty, not full of zeros, when there is nothing
  // to read.
  if (shear_forces.empty()) return;
  const std::uint32_t num_elements = element_count(graph);
  ORVO_LOG(debug) << "  - Max global element index: " << num_elements;
  forces.assign(num_elements, std::vector<double>{0.0, 0.0});
  const ElementLabelMap label_map = make_element_label_map(graph);
  const bool post_processing =
      graph_settings(graph).post_processing_model();
  std::size_t processed = 0, ignored = 0, short_entries = 0;
  for (std::size_t i = 0; i < shear_forces.size(); ++i) {
    const auto found = label_map.find(shear_forces.label(i));
    if (found == label_map.end()) continue;
    const std::span<const double> v = shear_forces.entry(i);
    const std::uint64_t vd = found->second;
    if (!Element::is(graph[vd].type()))
      ORVO_RUNTIME_ERROR("fill_shear_forces: Unknown element type.");
    if (v.size() < 2) {
      ++short_entries;
      continue;
    }
    const Element& element = *graph[vd].template get_raw<Element>();
    std::vector<double>& f = entry_at(forces, element, "fill_shear_forces");
    if (!post_processing && csm::LayeredElement::is(graph[vd].type())) {
      const auto [has_ply, angle] = element_reference_angle(graph, vd, false);
      if (has_ply) {
        // Degrees to radians, pi / 180. The pair is then rotated: {1, 0} at 90 degrees becomes {0,
        // 1} up to rounding.
        const double t = angle * 0.017453292519943295;
        f[0] = v[0] * std::cos(t) - v[1] * std::sin(t);
        f[1] = v[0] * std::sin(t) + v[1] * std::cos(t);
      } else {
        // Without a reference angle the pair keeps the zeros from `assign`, though the element
        // still adds to `processed`.
        ++ignored;
      }
    } else {
      f[0] = v[0];
      f[1] = v[1];
    }
    ++processed;
  }
  if (ignored != 0)
    ORVO_LOG(info) << "  - Shear forces of " << ignored
                   << " elements are ignored because they do not have any ply definition in KEST.";
  if (short_entries != 0)
    ORVO_LOG(info) << "  - Shear forces of " << short_entries
                   << " elements are ignored because they hold fewer than two values.";
  ORVO_LOG(info) << "  - Done for " << processed << " elements. t=" << seconds_since(start);
}

// The solver stores a collapsed element with its repeated nodes, so a case acts on the node before
// a repeat and the closing `index + 1` steps to the next distinct one. Cases that assign a fixed
// index count from the start of the entry and so suit a single layer; cases that increment work in
// later layers too, as PRISM6N going 0, 1, 2, 4, 5, 6 and on to 8.
std::size_t next_temperature_index(std::uint32_t type_id, std::size_t k, std::size_t index,
                                   std::size_t entry_size) {
  switch (type_id) {
    case E::TETRA4N:
      if (k == 2) index = 3;
      break;
    case E::PRISM6N:
    case E::LAYERED_PRISM6N:
      if (k == 2 || k == 5) ++index;
      break;
    case E::TETRA10N:
      // Up to four values hold no repeats and are read straight through. Longer entries are read
      // at 0, 1, 2, 4, 8, 9, 11, 16, 17, 18.
      if (entry_size <= 4) break;
      if (k == 2) index = 3;
      else if (k == 3) index = 7;
      else if (k == 5) index = 10;
      else if (k == 6) index = 15;
      break;
    case E::PRISM15N:
    case E::LAYERED_PRISM15N:
      // Reads 0, 1, 2, 4, 5, 6, 8, 9, 11, 12, 13, 15, 16, 17, 18.
      if (k == 2 || k == 5 || k == 7 || k == 10) ++index;
      break;
    case E::PYRAMID13N:
      if (k == 4) index = 7;
      else if (k == 8) index = 15;
      break;
    case E::LAYERED_SHELL6N:
    case E::LAYERED_SHELL3N:
      // Three corners in four slots: after 0, 1, 2 the next position starts at 4.
      if (k == 2) ++index;
      break;
    default:
      break;
  }
  return index + 1;
}

// Reads corner nodes only, `U` of them at each of `V` positions per layer. The read index `i` runs
// on through all layers, so the step after the last corner must also pass the repeated nodes, or
// the next layer would start at the wrong value.
std::uint32_t fill_temperature_pp_pmap_from_kelvo_data(
    const quobin::ResultContainer& temperatures, const csm::ModelGraph& graph,
    csm::ElementTemperatures& element_temperatures) {
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "- Process element structural nodal temperature results ... ";
  ORVO_LOG(debug) << "  - Data sets: " << element_temperatures.size();
  one_entry_per_element(graph, element_temperatures);
  const ElementLabelMap label_map = make_element_label_map(graph);
  const PlyPredicate is_ply(&graph, E::ANALYSIS_PLY);
  std::uint32_t layered = 0, homogeneous = 0, ignored = 0;
  for (std::size_t e = 0; e < temperatures.size(); ++e) {
    const auto found = label_map.find(temperatures.label(e));
    if (found == label_map.end()) continue;
    const std::span<const double> v = temperatures.entry(e);
    const std::uint64_t vd = found->second;
    const E::id_type type = graph[vd].type();
    const Element& element = *graph[vd].template get_raw<Element>();
    const unsigned num_ap = csm::layered_element::num_layers(graph, vd, is_ply);
    if (csm::LayeredElement::is(type) && num_ap == 0) continue;
    // `V` is the number of positions per layer, `n` the solver's values per position. These
    // defaults hold for types that no branch below names.
    std::size_t V = 2, n = 4;
    if (csm::LayeredNumIntElement::is(type)) {
      V = 1, n = 8;
    } else if (csm::NumIntElement::is(type)) {
      V = 1, n = element.has_midside_nodes() ? v.size() : 8;
    } else if (csm::LayeredShell::is(type)) {
      V = 3, n = 4;
    }
    // A layered shell with 2 layers needs 4 * 3 * 2 = 24 values. Turning other lengths away before
    // `entry_at` leaves the element's earlier entry as it was.
    if (n * V * num_ap != v.size()) {
      ++ignored;
      continue;
    }
    if (csm::LayeredElement::is(type)) ++layered;
    else ++homogeneous;
    auto& layers = entry_at(element_temperatures, element,
                            "fill_temperature_pp_pmap_from_kelvo_data");
    layers.resize(num_ap);
    const std::size_t U = element.num_corner_nodes();
    const bool duplicate_nodes = has_duplicate_nodes(graph, vd);
    std::size_t i = 0;
    for (unsigned l = 0; l < num_ap; ++l) {
      std::vector<double> layer(U * V, 0.0);
      std::size_t y = 0;
      for (std::size_t p = 0; p < V; ++p) {
        if (V == 3 && p == 1) y = 2 * U;
        if (V == 3 && p == 2) y = U;
        for (std::size_t k = 0; k < U; ++k) {
          if (i >= v.size() || y >= layer.size()) {
            ORVO_LOG(debug) << "  Element " << element.type_name() << " " << element.label();
            ORVO_LOG(debug) << "  - num layers: " << num_ap;
            ORVO_LOG(debug) << "  - num KELVO data points: " << v.size();
            ORVO_LOG(debug) << "  - num TAMREL data points: " << layer.size();
            ORVO_LOG(debug) << "  - num values_per_node: " << V;
            ORVO_ASSERT_TEXT(i < v.size(), "temperature_index < nodal_rst_temperatures.size()",
                             "KELV index exceeds the vector size: " + std::to_string(i) +
                                 " >= " + std::to_string(v.size()));
            // The first assertion held, so `y` must be the index out of range and this one fails
            // without a test.
            ORVO_ASSERT_TEXT(false, "nodal_result_index < layer_temperatures.size()",
                             "TAMREL index exceeds the vector size: " + std::to_string(y) +
                                 " >= " + std::to_string(layer.size()));
          }
          layer[y] = v[i];
          i = duplicate_nodes ? next_temperature_index(type, k, i, v.size()) : i + 1;
          ++y;
        }
      }
      layers[l] = std::move(layer);
    }
  }
  const double seconds = seconds_since(start);
  if (layered != 0 || homogeneous != 0) {
    ORVO_LOG(info) << "  Data available for:";
    ORVO_LOG(info) << "    " << layered << " layered elements";
    ORVO_LOG(info) << "    " << homogeneous << " homogeneous elements (t=" << seconds << ")";
  } else {
    ORVO_LOG(info) << "  No data available. t=" << seconds;
    csm::ElementTemperatures().swap(element_temperatures);
    ORVO_LOG(debug) << "  The element nodal temperatures vector is reset.";
  }
  if (ignored != 0)
    ORVO_LOG(info) << "    " << ignored
                   << " element nodal temperatures elements are ignored because the result data "
                      "does not fit to the corresponding elements or their layers.";
  return layered;
}

}  // namespace tamrel::io::load_results_helper
