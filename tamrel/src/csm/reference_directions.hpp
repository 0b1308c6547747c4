#pragma once
/// Reference directions of the elements of an oriented selection set: from
/// its rosettes, combined by the set's selection method, or from a direction
/// column of a look-up table; always laid into the element's plane.

#include <boost/shared_ptr.hpp>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ordered_tasks.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"

namespace tamrel::csm::oriented_selection_set {

/// A rosette of the set with its normal, read once per set. A plain
/// rosette's axes are the same at every point: `uniform` then holds, and
/// `first` and `second` are its first and alternate directions, asked once
/// per set rather than once per element.
struct RosetteRecord {
  boost::shared_ptr<Rosette> rosette;
  orvo::linalg::Vector3 dir3;
  bool uniform = false;
  orvo::linalg::Vector3 first = orvo::linalg::Vector3::Zero();
  orvo::linalg::Vector3 second = orvo::linalg::Vector3::Zero();
};
using RosetteRecords = std::vector<RosetteRecord>;

/// The table and column a set reads its directions from.
using TableColumn = std::pair<std::uint64_t, std::string>;

/// True inside an OpenMP parallel region; defined beside the instantiation
/// of the set update so that only that unit needs OpenMP.
bool in_parallel_region();

namespace detail {

/// The element's own first axis (row 0 of its coordinate system).
template <typename Graph>
orvo::linalg::Vector3 element_first_axis(const Graph& graph_, std::uint64_t el) {
  std::vector<std::uint64_t> node_vds;
  element::all_nodes(graph_, el, node_vds);
  NodePointers nodes;
  for (const auto vd : node_vds) nodes.push_back(graph_[vd].template get<Node>());
  return graph_[el].template get_raw<LayeredElement>()->coordinate_system(nodes).row(0).transpose();
}

/// The rosette's direction at the element; a direction along the
/// orientation (within 1e-4 of parallel) gives way to the alternate one:
/// the element's own axis for an edge-wise rosette, else the rosette's
/// second axis.
template <typename Graph>
orvo::linalg::Vector3 rosette_direction(const Graph& graph_, const RosetteRecord& record,
                                        const orvo::linalg::Vector3& n, const orvo::linalg::Vector3& p,
                                        std::uint64_t el, bool normalise, bool& alternate) {
  const Rosette& r = *record.rosette;
  orvo::linalg::Vector3 x = record.uniform ? record.first : r.local_direction(p, 0.0, false);
  if (std::abs(std::abs(x.dot(n)) - 1.0) < 0.0001) {
    alternate = true;
    if (r.rosette_type() == Rosette::edge_wise) return element_first_axis(graph_, el);
    x = record.uniform ? record.second : r.alt_local_direction(p, 0.0);
  }
  return normalise ? orvo::linalg::Vector3(x.normalized()) : x;
}

/// The index of the rosette with the largest `score` (the first of equal
/// ones; the first rosette when none beats -1).
template <typename Score>
std::size_t best_rosette(const RosetteRecords& records, Score&& score) {
  std::size_t best = 0;
  double value = -1.0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double s = score(records[i]);
    if (s > value) {
      value = s;
      best = i;
    }
  }
  return best;
}

}  // namespace detail

/// The unit reference direction of one element of the set, in the plane
/// normal to its stored orientation. `alternate` is set when a rosette's
/// axis along the orientation had to be replaced; `average_size` is the
/// model's average element size (method 5 only); `p` the element's centre.
template <typename Graph>
orvo::linalg::Vector3 element_reference_direction_at(
    const Graph& graph_, const typename boost::graph_traits<Graph>::edge_descriptor& link,
    const RosetteRecords& records, const TableColumn& table, OrientedSelectionSet::rosette_selection_method_enum method,
    bool& alternate, std::uint64_t el, double average_size, const orvo::linalg::Vector3& p) {
  using orvo::linalg::Vector3;
  const Vector3 n = graph_[link].template get_raw<ElemWiseOssInformation>()->element_orientation();
  Vector3 x = Vector3::Zero();
  auto direction = [&](const RosetteRecord& r, bool normalise) {
    return detail::rosette_direction(graph_, r, n, p, el, normalise, alternate);
  };
  switch (method) {
    case OrientedSelectionSet::minimum_angle:
      x = direction(records[detail::best_rosette(records, [&](const RosetteRecord& r) { return n.dot(r.dir3) + 1.0; })],
                    false);
      break;
    case OrientedSelectionSet::maximum_angle:
      x = direction(records[detail::best_rosette(records, [&](const RosetteRecord& r) { return 1.0 - n.dot(r.dir3); })],
                    false);
      break;
    case OrientedSelectionSet::minimum_distance: {
      std::size_t best = 0;
      double nearest = 0.0;
      for (std::size_t i = 0; i < records.size(); ++i) {
        const double d = (p - records[i].rosette->ref_origin(p)).norm();
        if (i == 0 || d < nearest) {
          nearest = d;
          best = i;
        }
      }
      x = direction(records[best], false);
      break;
    }
    case OrientedSelectionSet::minimum_angle_superposed:
    case OrientedSelectionSet::maximum_angle_superposed: {
      const double side = method == OrientedSelectionSet::minimum_angle_superposed ? 1.0 : -1.0;
      double s = -1.0;
      for (const auto& r : records) s = std::max(s, side * n.dot(r.dir3));
      for (const auto& r : records) {
        const Vector3 xi = direction(r, true);
        const double a = 1.0 - side * n.dot(r.dir3);
        if (std::abs(a) < 0.001) {
          x = xi;
          break;
        }
        x += xi / a * (1.0 - s);
      }
      break;
    }
    case OrientedSelectionSet::minimum_distance_superposed:
      for (const auto& r : records) {
        const Vector3 xi = direction(r, true);
        const double d = (p - r.rosette->ref_origin(p)).norm();
        if (std::abs(d) < 0.1 * average_size) {
          x = xi;
          break;
        }
        x += xi / d;
      }
      break;
    case OrientedSelectionSet::kelvo_classic: {
      const Rosette& r = *records.front().rosette;
      switch (r.rosette_type()) {
        case Rosette::radial:
          ORVO_RUNTIME_ERROR("KELVO CLASSIC selection method is not implemented for radial coordinate-system.");
        case Rosette::cylindrical:
          ORVO_RUNTIME_ERROR("KELVO CLASSIC selection method is not implemented for cylindrical coordinate-systems.");
        case Rosette::spherical:
          ORVO_RUNTIME_ERROR("KELVO CLASSIC selection method is not implemented for spherical coordinate-systems.");
        case Rosette::edge_wise:
          ORVO_RUNTIME_ERROR("KELVO CLASSIC selection method is not implemented for edge-wise coordinate-systems.");
        default:
          break;
      }
      const orvo::linalg::Matrix3 m = r.rot_mat();
      Vector3 v = n.cross(Vector3(m.row(0).transpose()));
      if (v.norm() < std::cos(M_PI / 4.0)) v = n.cross(Vector3(m.row(1).transpose()));
      v /= v.norm();
      x = v.cross(n);
      break;
    }
    case OrientedSelectionSet::tabular_values: {
      const auto& [table_vd, column] = table;
      std::pair<Vector3, bool> value;
      std::string id;
      if (graph_[table_vd].type() == entity_base::LOOKUP_TABLE3D) {
        const LookUpTable3DFunc<Graph> f(graph_, table_vd);
        value = f.get_vec_value(column, p, 1);
        id = f.entity()->id();
      } else if (graph_[table_vd].type() == entity_base::LOOKUP_TABLE1D) {
        const LookUpTable1DFunc<Graph> f(graph_, table_vd);
        value = f.get_vec_value(column, p);
        id = f.entity()->id();
      } else {
        ORVO_RUNTIME_ERROR("No valid Lookup Table assigned to Oriented Selection Set");
      }
      ORVO_ASSERT_TEXT(value.second, "exists",
                       "Cannot interpolate value in column " + column + " of " + id + " at location " +
                           orvo::linalg::format_vector(p));
      ORVO_ASSERT_TEXT(value.first.norm() != 0.0, "tvmet::norm2( x_dir ) != 0",
                       "Interpolated value in column " + column + " of " + id + " at location " +
                           orvo::linalg::format_vector(p) + " has zero length. This is not a feasible direction.");
      x = value.first;
      break;
    }
    default:
      ORVO_RUNTIME_ERROR("No valid coordinate system selection method!");
  }
  const Vector3 projected = n.cross(x).cross(n);
  return projected / projected.norm();
}

/// The same at the element's centre.
template <typename Graph>
orvo::linalg::Vector3 calculate_element_reference_direction(
    const Graph& graph_, const typename boost::graph_traits<Graph>::edge_descriptor& link,
    const RosetteRecords& records, const TableColumn& table, OrientedSelectionSet::rosette_selection_method_enum method,
    bool& alternate, std::uint64_t el, double average_size) {
  return element_reference_direction_at(graph_, link, records, table, method, alternate, el, average_size,
                                        element::center_raw(graph_, el));
}

/// Computes and stores the reference direction of every element of the
/// set. A failing element stops the set; earlier elements keep their new
/// directions (the caller leaves the set's orientation flag clear).
/// `centres(graph_, el)` gives an element's centre; `links` are the set's
/// element links in edge order and `elements` their elements.
template <typename Graph, typename Centres>
void calculate_ref_directions(Graph& graph_, std::uint64_t oss_vd, const Centres& centres,
                              const std::vector<typename boost::graph_traits<Graph>::edge_descriptor>& links,
                              const std::vector<std::uint64_t>& elements) {
  using GraphT = Graph;
  const auto* oss = graph_[oss_vd].template get_raw<OrientedSelectionSet>();
  const auto method = oss->rosette_selection_method();
  RosetteRecords rosette_vec;
  for (auto [it, end] = adjacent_vertices(oss_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ROSETTE) {
      auto rosette = graph_[*it].template get<Rosette>();
      RosetteRecord record{rosette, rosette->dir3()};
      if (rosette->rosette_type() == Rosette::parallel) {
        // Its axes ignore the point: any point gives the same values.
        const orvo::linalg::Vector3 anywhere = orvo::linalg::Vector3::Zero();
        record.uniform = true;
        record.first = rosette->local_direction(anywhere, 0.0, false);
        record.second = rosette->alt_local_direction(anywhere, 0.0);
      }
      rosette_vec.push_back(std::move(record));
    }
  const TableColumn table = LookUpTable1DFunc<Graph>::find_column(graph_, oss_vd);
  const auto table_vd = table.first;
  if (method != OrientedSelectionSet::tabular_values)
    ORVO_ASSERT_TEXT(!rosette_vec.empty(), "!rosette_vec.empty()",
                     "No reference direction (Rosette or Table) assigned to the Oriented Selection Set '" + oss->id() +
                         "'. Check properties and update the model.");
  if (method == OrientedSelectionSet::tabular_values)
    ORVO_ASSERT_TEXT(table_vd != boost::graph_traits<GraphT>::null_vertex(),
                     "table_vd != boost::graph_traits<GraphT>::null_vertex()",
                     "No table specified to look-up reference directions in " + oss->id());

  double average_size = 0.0;
  if (method == OrientedSelectionSet::minimum_distance_superposed) {
    average_size = orvo::graph::graph_property_traits<Graph>::get(graph_).average_element_size;
    if (average_size < 0.0) {
      // Computing it writes the graph property that other sets read.
      ORVO_ASSERT_TEXT(!in_parallel_region(), "!in_parallel_region()",
                       "calculate_ref_directions: the average element size of the model must be computed before "
                       "the sets are updated in parallel.");
      average_size = graph::update_average_element_size(graph_);
    }
  }

  // Whether any element took an alternate direction: marked where it is
  // computed, on whichever thread. It is read only when every element
  // succeeded, and then it is what a plain loop gathers.
  std::atomic<bool> alternate{false};
  const Graph& graph = graph_;
  auto compute = [&](std::size_t i) {
    bool alternate_here = false;
    const auto direction = element_reference_direction_at(graph, links[i], rosette_vec, table, method, alternate_here,
                                                          elements[i], average_size, centres(graph, elements[i]));
    if (alternate_here) alternate.store(true, std::memory_order_relaxed);
    return direction;
  };
  auto store = [&](std::size_t i, const orvo::linalg::Vector3& direction) {
    graph_[links[i]].template get_raw<ElemWiseOssInformation>()->element_ref_direction(direction);
  };
  // A look-up table is asked on the calling thread, element after element.
  if (method == OrientedSelectionSet::tabular_values) {
    for (std::size_t i = 0; i < links.size(); ++i) store(i, compute(i));
  } else {
    csm::detail::compute_then_store_in_order<orvo::linalg::Vector3>(links.size(), compute, store);
  }
  if (alternate.load(std::memory_order_relaxed))
    ORVO_LOG(warning) << "Reference direction computation: Alternate method used in Oriented Selection Set "
                      << oss->name();
}

/// The same over the set's element links, listed here.
template <typename Graph, typename Centres>
void calculate_ref_directions(Graph& graph_, std::uint64_t oss_vd, const Centres& centres) {
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> links;
  std::vector<std::uint64_t> elements;
  for (auto [it, end] = out_edges(oss_vd, graph_); it != end; ++it) {
    const std::uint64_t el = target(*it, graph_);
    if (!detail::holds_element_type(graph_[el].type()) || graph_[*it].type() != edge_base::OSS_ELEMENT) continue;
    links.push_back(*it);
    elements.push_back(el);
  }
  calculate_ref_directions(graph_, oss_vd, centres, links, elements);
}

template <typename Graph>
void calculate_ref_directions(Graph& graph_, std::uint64_t oss_vd) {
  calculate_ref_directions(graph_, oss_vd,
                           [](const Graph& graph, std::uint64_t el) { return element::center_raw(graph, el); });
}

}  // namespace tamrel::csm::oriented_selection_set
