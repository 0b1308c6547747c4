#pragma once
/// Quality checks of a generated solid mesh: warped faces, non-positive
/// Jacobian determinants and layered solids turned against the shells they
/// were extruded from. Findings are reported to the log; elements that fail
/// a hard test are collected for the clean-up.

#include <boost/unordered_set.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/element_faces.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/parallel_verdicts.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"

namespace tamrel::csm::shape_checking {

/// The warping factor of a quadrilateral from its four corners in order:
/// the corners' distances from the plane through their centroid normal to
/// the diagonals' cross product, summed, over twice the root of the area
/// projected on that plane. Not finite when the diagonals are parallel.
inline double warping_factor(const orvo::linalg::Vector3* c) {
  const orvo::linalg::Vector3 d1 = c[2] - c[0];
  const orvo::linalg::Vector3 d2 = c[3] - c[1];
  const orvo::linalg::Vector3 normal = d1.cross(d2);
  const orvo::linalg::Vector3 centroid = c[0] / 4.0 + c[1] / 4.0 + c[2] / 4.0 + c[3] / 4.0;
  const orvo::plane plane(normal, centroid);
  orvo::linalg::Vector3 p[4];
  double spread = 0.0;
  for (int i = 0; i < 4; ++i) {
    p[i] = plane.projection_on(c[i]);
    spread += std::abs(plane.signed_distance(c[i]));
  }
  const double area =
      0.5 * (p[1] - p[0]).cross(p[3] - p[0]).norm() + 0.5 * (p[3] - p[1]).cross(p[2] - p[1]).norm();
  return spread / (2.0 * std::sqrt(area));
}

namespace detail {

/// Per-thread storage of the checks' loops.
struct Scratch {
  std::vector<std::uint64_t> nodes;
  std::vector<std::vector<std::uint64_t>> faces;
  NodePointers pointers;
};

}  // namespace detail

template <typename Graph>
class ShapeChecking {
public:
  ShapeChecking(const Graph& graph, const std::vector<std::uint64_t>& elements, const std::string& solid_model_id)
      : graph_(graph), elements_(elements), solid_model_id_(solid_model_id) {}

  /// Warping, then the Jacobian test, then the alignment with the shells.
  void run();
  /// Returns the number of elements whose warping exceeds `error_tolerance`.
  int check_warping();
  /// Returns the number of elements whose Jacobian test fails.
  int check_shape();
  /// Reports layered solids whose normal does not point along the normal of
  /// a shell they stand on; they are not treated as bad.
  void check_element_alignment();
  /// The out-of-plane spread of a face's corners against the size of the
  /// face: 0 for a flat face and for triangles.
  double eval_warping_factor(const std::vector<std::uint64_t>& face) const;
  boost::unordered_set<std::uint64_t> bad_elements() const { return bad_elements_; }

private:
  const Graph& graph_;
  std::vector<std::uint64_t> elements_;
  boost::unordered_set<std::uint64_t> bad_elements_;
  bool run_check_warping_ = true;
  bool run_check_shape_ = true;
  std::string solid_model_id_;
  double warning_tolerance_ = 0.2;

public:
  /// Warping factors above this are errors; the update sets the solid
  /// model's warping limit here.
  double error_tolerance = 0.4;
};

template <typename Graph>
void ShapeChecking<Graph>::run() {
  ORVO_LOG(info) << "ShapeChecking: run()";
  if (run_check_warping_) check_warping();
  if (run_check_shape_) check_shape();
  check_element_alignment();
  ORVO_LOG(info) << "  ShapeChecking: Finished";
}

template <typename Graph>
int ShapeChecking<Graph>::check_warping() {
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "  Check warping";
  int warnings = 0;
  int errors = 0;
  enum : signed char { fine, warning, error };
  const auto judge = [this](std::uint64_t el, detail::Scratch& scratch) -> signed char {
    const auto type = graph_[el].type();
    if (!LayeredNumIntElement::is(type) && !NumIntElement::is(type)) return fine;
    if (type == entity_base::TETRA4N || type == entity_base::TETRA10N) return fine;
    if (type == entity_base::LAYERED_POLYHEDRON)
      ORVO_RUNTIME_ERROR("check_warping: Warping check is not implemented for element type LayeredPolyhedron.");
    double factor = 0.0;
    // A face collapsed to a line or a point has no plane to measure
    // against; such an element cannot be meshed sensibly, so it is an
    // error rather than slipping through every comparison as NaN.
    bool measurable = true;
    element::faces(graph_, el, scratch.nodes, scratch.faces);
    for (const auto& face : scratch.faces) {
      if (face.size() < 4) continue;
      const double value = eval_warping_factor(face);
      if (!std::isfinite(value)) measurable = false;
      if (value > factor) factor = value;
    }
    if (measurable && factor < warning_tolerance_) return fine;
    return !measurable || factor > error_tolerance ? error : warning;
  };
  judge_in_parallel<signed char, detail::Scratch>(elements_, judge, [&](std::uint64_t el, signed char verdict) {
    if (verdict == error) {
      ++errors;
      bad_elements_.insert(el);
    } else if (verdict == warning) {
      ++warnings;
    }
  });
  ORVO_LOG(info) << "  Warping report:";
  ORVO_LOG(debug) << "    Warning tolerance: " << warning_tolerance_;
  ORVO_LOG(debug) << "    Error tolerance: " << error_tolerance;
  ORVO_LOG(debug) << "    Checked elements:" << elements_.size();
  ORVO_LOG(info) << "    Warnings: " << warnings;
  ORVO_LOG(info) << "    Errors: " << errors;
  ORVO_LOG(info) << "  Finished after " << solid_model::detail::seconds_since(start) << " s.";
  return errors;
}

template <typename Graph>
double ShapeChecking<Graph>::eval_warping_factor(const std::vector<std::uint64_t>& face) const {
  const std::size_t n = face.size();
  if (n < 4 || n == 6) return 0.0;
  if (n != 4 && n != 8)
    ORVO_RUNTIME_ERROR("warping_factor is not implemented for a face with " + std::to_string(n) + ".");
  // Quadratic faces alternate corner and mid-side nodes, corner first.
  const std::size_t step = n == 8 ? 2 : 1;
  std::size_t corners = 0;
  orvo::linalg::Vector3 c[4];
  for (std::size_t i = 0; i < n && corners < 4; i += step)
    c[corners++] = graph_[face[i]].template get_raw<Node>()->coordinates();
  ORVO_ASSERT_TEXT(corners == 4, "corner_nodes.size() == 4", "eval_warping_factor: Number of corner nodes mismatch.");
  return warping_factor(c);
}

template <typename Graph>
int ShapeChecking<Graph>::check_shape() {
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "  Check Shape (detJ > 0):";
  enum { layered_hexa, layered_prism, hexa, prism, pyramid, tetra, groups };
  int counters[groups] = {};
  // The verdict: the group of a failing element, `groups` for a passing one.
  const auto judge = [this](std::uint64_t el, detail::Scratch& scratch) -> signed char {
    const auto type = graph_[el].type();
    int group = groups;
    switch (type) {
      case entity_base::LAYERED_HEXA8N:
      case entity_base::LAYERED_HEXA20N: group = layered_hexa; break;
      case entity_base::LAYERED_PRISM6N:
      case entity_base::LAYERED_PRISM15N: group = layered_prism; break;
      case entity_base::HEXA8N:
      case entity_base::HEXA20N: group = hexa; break;
      case entity_base::PRISM6N:
      case entity_base::PRISM15N: group = prism; break;
      case entity_base::PYRAMID5N:
      case entity_base::PYRAMID13N: group = pyramid; break;
      case entity_base::TETRA4N:
      case entity_base::TETRA10N: group = tetra; break;
      default: {
        const std::string text = Element::is(type) ? graph_[el].template get_raw<Element>()->type_name()
                                                   : "type id " + std::to_string(static_cast<int>(type));
        ORVO_RUNTIME_ERROR("check_shape: Element type " + text + " is not implemented.");
      }
    }
    element::node_pointers(graph_, el, scratch.nodes, scratch.pointers);
    const JacobianTest test =
        group <= layered_prism ? graph_[el].template get_raw<LayeredNumIntElement>()->jacobian_test(scratch.pointers)
                               : graph_[el].template get_raw<NumIntElement>()->jacobian_test(scratch.pointers);
    return static_cast<signed char>(test.second ? groups : group);
  };
  judge_in_parallel<signed char, detail::Scratch>(elements_, judge, [&](std::uint64_t el, signed char group) {
    if (group == groups) return;
    bad_elements_.insert(el);
    ++counters[group];
  });
  ORVO_LOG(info) << "  Shape report: ";
  ORVO_LOG(info) << "    Checked elements: " << elements_.size();
  ORVO_LOG(info) << "    Errors: ";
  ORVO_LOG(info) << "      Layered Hexa 8n and 20n: " << counters[layered_hexa];
  ORVO_LOG(info) << "      Layered Prism 6n and 15n: " << counters[layered_prism];
  ORVO_LOG(info) << "      Non-layered Hexa 8n and 20n: " << counters[hexa];
  ORVO_LOG(info) << "      Non-layered Prism 6n and 15n: " << counters[prism];
  ORVO_LOG(info) << "      Non-layered Pyramid 5n and 13n: " << counters[pyramid];
  ORVO_LOG(info) << "      Non-layered Tetra 4n and 10n: " << counters[tetra];
  ORVO_LOG(info) << "  Finished after " << solid_model::detail::seconds_since(start) << " s.";
  int sum = 0;
  for (const int c : counters) sum += c;
  return sum;
}

template <typename Graph>
void ShapeChecking<Graph>::check_element_alignment() {
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "  Check element alignment.";
  std::size_t pairs = 0;
  std::size_t upside_down = 0;
  const auto unit_normal = [this](std::uint64_t el, detail::Scratch& scratch) {
    element::node_pointers(graph_, el, scratch.nodes, scratch.pointers);
    const orvo::linalg::Vector3 n = graph_[el].template get_raw<LayeredElement>()->normal(scratch.pointers);
    return orvo::linalg::Vector3(n / n.norm());
  };
  // The verdict: (shells stood on, of them turned against the solid).
  using Count = std::pair<std::uint32_t, std::uint32_t>;
  const auto judge = [&](std::uint64_t el, detail::Scratch& scratch) {
    Count count{0, 0};
    if (!graph_[el].template is<LayeredNumIntElement>() || bad_elements_.count(el)) return count;
    const orvo::linalg::Vector3 n = unit_normal(el, scratch);
    for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
      const std::uint64_t shell = target(*it, graph_);
      if (!graph_[shell].template is<LayeredShell>()) continue;
      ++count.first;
      if (!(n.dot(unit_normal(shell, scratch)) > 0.0)) ++count.second;
    }
    return count;
  };
  judge_in_parallel<Count, detail::Scratch>(elements_, judge, [&](std::uint64_t, const Count& count) {
    pairs += count.first;
    upside_down += count.second;
  });
  if (upside_down != 0)
    ORVO_LOG(warning) << "Solid model '" << solid_model_id_ << "' has " << upside_down
                      << " upside down element(s).\nTheir section data can be incorrect. Check your model "
                         "carefully.";
  ORVO_LOG(info) << "      Elements checked: " << pairs;
  ORVO_LOG(info) << "    Finished after " << solid_model::detail::seconds_since(start) << " s.";
}

}  // namespace tamrel::csm::shape_checking
