/*
 * Computes ply quantities on one element by walking its stack of analysis plies and adding up
 * thicknesses to find where each ply sits. Requests for a modeling ply fan out to its production
 * plies, and from there to the analysis plies on the element, where the actual numbers arise; the
 * results are then summed on the way back, or averaged for offsets. Centres of gravity travel as
 * weight-multiplied sums and are divided once at the end. Prices skip this chain and use element
 * area and material, while the element-wide centre and weight come from a separate single pass
 * over the stack.
 */
#pragma once
/// Volume, weight, offset, centre of gravity and price of a ply on one
/// layered element, and the centre of gravity and weight of the element.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/laminate_measures.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_materials.hpp"

namespace tamrel::csm {

namespace ply_data {

/// (value, vector): the vector is the weight-weighted centre of gravity for
/// "cog" and zero otherwise.
using Data = std::pair<double, orvo::linalg::Vector3>;

namespace detail {

// Walks the stack up to the wanted ply, then derives its four quantities together and picks one at
// the end. A ply that is not in the element's stack never matches, so its volume, weight and
// weighted centre stay zero.
template <typename Graph>
Data ap_data(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& ap_vd_,
             const std::string& quantity) {
  ORVO_ASSERT(graph_[ap_vd_].template is<AnalysisPly>(), "ap_data: Vertex is not an analysis ply.");
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "ap_data: Vertex is not a layered element.");
  std::vector<std::uint64_t> plies;
  layered_element::analysis_ply_vertices(graph_, el_vd_, plies);
  // Must run parallel to the ply list: index i below selects a ply, its property and its thickness
  // alike.
  const auto properties = layered_element::ply_properties(graph_, el_vd_);
  const auto* element = graph_[el_vd_].template get_raw<LayeredElement>();
  // Only shells carry a starting offset, taken as the bottom of the first ply; other layered
  // elements start the stack at zero.
  double offset = graph_[el_vd_].template is<LayeredShell>()
                      ? graph_[el_vd_].template get_raw<LayeredShell>()->offset().second
                      : 0.0;
  double volume = 0.0, weight = 0.0;
  orvo::linalg::Vector3 weighted = orvo::linalg::Vector3::Zero();
  for (unsigned i = 0; i < plies.size(); ++i) {
    const double t = thickness_at_element(*properties[i]);
    // Plies ahead of the wanted one matter only through their thickness, which lifts the running
    // offset to the bottom of the next ply.
    if (plies[i] != ap_vd_) {
      offset += t;
      continue;
    }
    const auto nodes = element::node_pointers(graph_, el_vd_);
    const double rho = measures_detail::density(graph_[ap_vd_].template get_raw<AnalysisPly>()->material().get());
    const std::vector<double> thicknesses = LayeredElement::ply_thicknesses(properties);
    volume = element->ply_volume(nodes, thicknesses, i);
    weight = rho * volume;
    // Moves from the ply's bottom to its middle, and has to precede the centre below, which uses
    // the result. With a start of -0.5 and thicknesses 0.2, 0.3 and 0.5, the second ply begins at
    // -0.3 and its middle is at -0.15.
    offset += 0.5 * t;
    const orvo::linalg::Vector3 cog =
        graph_[el_vd_].template is<LayeredNumIntElement>()
            ? graph_[el_vd_].template get_raw<LayeredNumIntElement>()->ply_cog(nodes, thicknesses, i)
            // The unit normal: the class's own normal is scaled by the
            // element's size and would place the ply off the laminate.
            : orvo::linalg::Vector3(element->center(nodes) + offset * element::normal(graph_, el_vd_));
    weighted = cog * weight;
    // The walk ends at the first match, so later plies cannot shift the offset.
    break;
  }
  if (quantity == "volume") return {volume, orvo::linalg::Vector3::Zero()};
  if (quantity == "weight") return {weight, orvo::linalg::Vector3::Zero()};
  if (quantity == "offset") return {offset, orvo::linalg::Vector3::Zero()};
  // The vector is left multiplied by the weight so that callers can add several plies and still
  // obtain a correct common centre.
  if (quantity == "cog") return {weight, weighted};
  ORVO_RUNTIME_ERROR("ap_data: Unknown quantity " + quantity);
}

// Adds up the analysis plies that the production ply has on this element; weights and weighted
// centres can be summed as they are.
template <typename Graph>
Data pp_data(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& pp_vd_,
             const std::string& quantity) {
  ORVO_ASSERT(graph_[pp_vd_].template is<ProductionPly>(), "pp_data: Vertex is not an production ply.");
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "pp_data: Vertex is not a layered element.");
  std::vector<std::uint64_t> plies;
  production_ply::analysis_plies(graph_, pp_vd_, el_vd_, plies);
  Data sum{0.0, orvo::linalg::Vector3::Zero()};
  for (const auto ap : plies) {
    const Data d = ap_data(graph_, el_vd_, ap, quantity);
    sum.first += d.first;
    sum.second += d.second;
  }
  // An offset is a position, not an amount, so the sum becomes a plain mean, not weighted by
  // thickness: middles at 0.1 and 0.3 give 0.2.
  if (quantity == "offset") sum.first /= static_cast<double>(plies.size());
  return sum;
}

// Repeats the summation one level up, over all production plies of the modeling ply, with each of
// them resolved on the same element.
template <typename Graph>
Data mp_data(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& mp_vd_,
             const std::string& quantity) {
  ORVO_ASSERT(graph_[mp_vd_].template is<ModelingPly>(), "mp_data: Vertex is not an modeling ply.");
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "mp_data: Vertex is not a layered element.");
  const auto plies = modeling_ply::production_plies(graph_, mp_vd_);
  Data sum{0.0, orvo::linalg::Vector3::Zero()};
  for (const auto pp : plies) {
    const Data d = pp_data(graph_, el_vd_, pp, quantity);
    sum.first += d.first;
    sum.second += d.second;
  }
  // This is a mean of means: each production ply counts once, however many analysis plies it has.
  // Production plies at 0.2 and 0.5 give 0.35.
  if (quantity == "offset") sum.first /= static_cast<double>(plies.size());
  return sum;
}

/// The data of a modeling, production or analysis ply; `what` names the
/// operation in the type error.
template <typename Graph>
Data data(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& ply,
          const std::string& quantity, const std::string& what) {
  switch (graph_[ply].type()) {
    case entity_base::MODELING_PLY:
      return mp_data(graph_, el_vd_, ply, quantity);
    case entity_base::PRODUCTION_PLY:
      return pp_data(graph_, el_vd_, ply, quantity);
    case entity_base::ANALYSIS_PLY:
      return ap_data(graph_, el_vd_, ply, quantity);
    default:
      ORVO_RUNTIME_ERROR(what + ": Vertex is not of type MP, PP or AP.");
  }
}

}  // namespace detail

template <typename Graph>
double volume(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& ply) {
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "Ply Volume: Vertex is not a layered element.");
  return detail::data(graph_, el_vd_, ply, "volume", "Ply Volume").first;
}

template <typename Graph>
double weight(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& ply) {
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "Ply Weight: Vertex is not a layered element.");
  return detail::data(graph_, el_vd_, ply, "weight", "Ply Weight").first;
}

// Position of the ply's middle along the element normal; for production and modeling plies it is
// the averaged position of their parts.
template <typename Graph>
double offset(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& ply) {
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "");
  return detail::data(graph_, el_vd_, ply, "offset", "Ply Offset").first;
}

/// Not finite for a ply without weight or density.
template <typename Graph>
orvo::linalg::Vector3 cog(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& ply) {
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "Ply CoG: Vertex is not a layered element.");
  const Data d = detail::data(graph_, el_vd_, ply, "cog", "Ply CoG");
  // The single division that turns the weighted sum into a point. Two plies of weight 2 and 6
  // centred at heights 0 and 4 arrive as sum 24 and weight 8, giving height 3.
  return d.second / d.first;
}

/// Element area times the price of the ply's material; whether the ply lies
/// on the element is not asked.
template <typename Graph>
double price(const Graph& graph_, const std::uint64_t& el_vd_, const std::uint64_t& ply) {
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(), "Ply Area: Vertex is not a layered element.");
  const double area = layered_element::area(graph_, el_vd_);
  // The modeling ply is priced from its own vertex, whereas production and analysis plies are
  // first resolved to their material.
  switch (graph_[ply].type()) {
    case entity_base::MODELING_PLY:
      return area * modeling_ply::area_price(graph_, ply);
    case entity_base::PRODUCTION_PLY:
      return area * modeling_ply_material::area_price(
                        graph_, production_ply::get_production_ply_material(graph_, ply).first);
    case entity_base::ANALYSIS_PLY:
      return area * modeling_ply_material::area_price(graph_, analysis_ply::get_ply_material(graph_, ply));
    default:
      ORVO_RUNTIME_ERROR("Ply price: Vertex is not of type ply.");
  }
}

}  // namespace ply_data

namespace layered_element {

/// (centre of gravity, weight) of the element's plies; the centre is the
/// weighted sum, undivided, when the weight is not positive.
template <typename Graph>
std::pair<orvo::linalg::Vector3, double> cog_weight(const Graph& graph_, std::uint64_t el_vd_) {
  ORVO_ASSERT(graph_[el_vd_].template is<LayeredElement>(),
              "layered_element::cog_weight - Vertex is not of type LayeredElement. Type is " +
                  measures_detail::type_name(graph_, el_vd_) + ".");
  // Polyhedra are refused up front because neither branch below is meant for them; a layered
  // element matching neither branch would come out with zero weight and a zero vector.
  ORVO_ASSERT(!graph_[el_vd_].template is<LayeredPolyhedron>(),
              "layered_element::cog_weight - LayeredPolyhedron is not supported.");
  const auto nodes = element::node_pointers(graph_, el_vd_);
  const auto plies = analysis_plies(graph_, el_vd_);
  const auto properties = ply_properties(graph_, el_vd_);
  const std::vector<double> thicknesses = LayeredElement::ply_thicknesses(properties);
  orvo::linalg::Vector3 sum = orvo::linalg::Vector3::Zero();
  double weight = 0.0;
  if (graph_[el_vd_].template is<LayeredNumIntElement>()) {
    const auto* solid = graph_[el_vd_].template get_raw<LayeredNumIntElement>();
    for (unsigned i = 0; i < plies.size(); ++i) {
      const double w = measures_detail::density(plies[i]->material().get()) * solid->ply_volume(nodes, thicknesses, i);
      sum += w * solid->ply_cog(nodes, thicknesses, i);
      weight += w;
    }
  } else if (graph_[el_vd_].template is<LayeredShell>()) {
    const auto* shell = graph_[el_vd_].template get_raw<LayeredShell>();
    // Holds the bottom of the current ply, measured along the normal from the element centre.
    double g = shell->offset().second;
    const orvo::linalg::Vector3 m = element::center(graph_, el_vd_);
    const orvo::linalg::Vector3 n = element::normal(graph_, el_vd_);
    for (unsigned i = 0; i < plies.size(); ++i) {
      const double w = measures_detail::density(plies[i]->material().get()) * shell->ply_volume(nodes, thicknesses, i);
      // Places the ply's weight at its middle. Starting at -0.2 with thicknesses 0.1 and 0.3, the
      // middles are -0.15 and 0.05; weights 1 and 3 then cancel to a centre at 0.
      sum += w * (m + (g + 0.5 * thicknesses[i]) * n);
      weight += w;
      // Advanced only after the ply has been placed, since the line above needs its bottom, not
      // its top.
      g += thicknesses[i];
    }
  }
  // The guard keeps a weightless stack, such as one without plies, from dividing zero by zero.
  if (weight > 0.0) sum /= weight;
  return {sum, weight};
}

}  // namespace layered_element

}  // namespace tamrel::csm
