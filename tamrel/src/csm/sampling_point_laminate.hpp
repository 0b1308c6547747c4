#pragma once
/// The laminate under a sampling point as the laminate theory sees it, and
/// the angle of the point's reference direction on its element.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvo/linalg/angle.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/classical_laminate_theory.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/production_ply_material.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"
#include "tamrel/src/csm/sampling_point.hpp"

namespace tamrel::csm::sampling_point {

/// Degrees from the element x-axis to the point's reference direction,
/// about the element normal. The reference direction must lie in the
/// element plane to within 2 degrees (an unset one does not).
template <typename Graph>
double offset_angle(const Graph& graph_, std::uint64_t sp_vd_) {
  const orvo::linalg::Vector3 ref_dir = graph_[sp_vd_].template get_raw<SamplingPoint>()->reference_direction();
  const std::uint64_t el = get_element_vd(graph_, sp_vd_);
  const orvo::linalg::Matrix3 csys = element::coordinate_system(graph_, el);
  const orvo::linalg::Vector3 x_axis = csys.row(0).transpose();
  const orvo::linalg::Vector3 normal = csys.row(2).transpose();
  ORVO_ASSERT_TEXT(orvo::angle(ref_dir, normal) > (90. - 2.) / 180. * orvo::pi,
                   "orvo::angle(ref_dir,normal) > (90.-2.)/180.*orvo::pi",
                   "Sampling Point: Reference direction is not aligned!");
  return orvo::angle(x_axis, ref_dir, normal) * 57.29577951308232;
}

namespace detail {
/// The standard out-of-range error a script sees as IndexError.
template <typename Map>
std::uint64_t find_key(const Map& map, std::uint64_t key) {
  const auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("Unable to find key in unordered_map.");
  return it->second;
}

/// Thickness sums of the production or modeling ply being walked through.
struct PlyRun {
  std::uint64_t vd = null_vertex;
  double thickness = 0.0, scaled = 0.0;

  /// Adds a ply of `owner`: a new owner hands the previous one's sums to
  /// `flush` (when there was one) and is announced to `start`.
  template <typename Flush, typename Start>
  void add(std::uint64_t owner, double t, double s, Flush&& flush, Start&& start) {
    if (owner == vd) {
      thickness += t;
      scaled += s;
      return;
    }
    if (vd != null_vertex) flush(*this);
    *this = {owner, t, s};
    start(owner);
  }
};
}  // namespace detail

/// The laminate under the point: its element's analysis plies in stacking
/// order (reversed when the sampling direction points against the element
/// normal), each with its element-wise thickness (the core ones scaled by
/// `core_scale_factor` for stacking), angle and material, grouped by
/// production and modeling ply when the plies have modeling plies; the
/// laminate bottom from the element's offset. An out-of-date point is
/// placed first.
template <typename Graph>
ClassicalLaminateTheory configure_clt(Graph& graph_, std::uint64_t sp_vd_, double core_scale_factor) {
  ORVO_LOG(debug) << "Sampling Point: Configure classical laminate theory (core scale factor: " << core_scale_factor
                  << ")";
  if (!graph_[sp_vd_].template is<SamplingPoint>()) ORVO_RUNTIME_ERROR("Vertex provided is not a Sampling Point!");
  if (!graph_[sp_vd_].template get_raw<SamplingPoint>()->sampling_point_uptodate())
    update_probe_location(graph_, sp_vd_);
  const auto [found, el] = graph::first_layered_element(graph_, sp_vd_);
  ORVO_ASSERT_TEXT(found == true, "found==true", "Sampling Point has no element attached!");

  std::vector<std::uint64_t> aps;
  layered_element::analysis_ply_vertices(graph_, el, aps);
  std::vector<boost::shared_ptr<ElemWisePlyProperty>> properties = layered_element::ply_properties(graph_, el);
  const bool aligned = aligned_with_element_normal(graph_, sp_vd_, el);
  if (!aligned) {
    ORVO_LOG(debug) << " - Reverse the order because the sampling direction is not aligned with respect to the "
                       "element normal.";
    std::reverse(aps.begin(), aps.end());
    std::reverse(properties.begin(), properties.end());
  }

  std::unordered_map<std::uint64_t, std::uint64_t> ap_to_pp, ap_to_mp;
  for (const auto& group : plies(graph_, sp_vd_)) {
    const std::uint64_t mp = group.first;
    if (graph_[mp].type() != entity_base::MODELING_PLY) continue;
    for (auto [p, p_end] = adjacent_vertices(mp, graph_); p != p_end; ++p) {
      if (graph_[*p].type() != entity_base::PRODUCTION_PLY) continue;
      for (auto [a, a_end] = adjacent_vertices(*p, graph_); a != a_end; ++a) {
        if (graph_[*a].type() != entity_base::ANALYSIS_PLY) continue;
        ap_to_pp[*a] = *p;
        ap_to_mp[*a] = mp;
      }
    }
  }

  ClassicalLaminateTheory clt;
  offset_angle(graph_, sp_vd_);

  const bool grouped = !ap_to_mp.empty();
  detail::PlyRun pp_run, mp_run;
  const auto flush_pp = [&clt](const detail::PlyRun& run) {
    clt.add_pp_thickness(run.thickness);
    clt.add_pp_scaled_thickness(run.scaled);
  };
  const auto flush_mp = [&clt](const detail::PlyRun& run) {
    clt.add_mp_thickness(run.thickness);
    clt.add_mp_scaled_thickness(run.scaled);
  };
  for (std::size_t i = 0; i < aps.size(); ++i) {
    const auto* ap = graph_[aps[i]].template get_raw<AnalysisPly>();
    const boost::shared_ptr<OrthotropicMaterial> material = ap->material();
    if (!material) ORVO_RUNTIME_ERROR("Sampling Point: analysis ply " + ap->id() + " has no material.");
    const double t = properties[i]->thickness() * properties[i]->thickness_factor();
    const double s = material->is_core() ? t * core_scale_factor : t;
    clt.add_material(material);
    clt.add_ap_thickness(t);
    clt.add_ap_scaled_thickness(s);
    clt.add_ap_angle(properties[i]->angle());
    clt.add_ap_mat_id(material->name());
    if (!grouped) continue;

    pp_run.add(detail::find_key(ap_to_pp, aps[i]), t, s, flush_pp, [&](std::uint64_t pp) {
      clt.add_pp_angle(graph_[pp].template get_raw<ProductionPly>()->angle());
      clt.add_pp_mat_id(production_ply::ply_material(graph_, pp));
    });
    mp_run.add(detail::find_key(ap_to_mp, aps[i]), t, s, flush_mp, [&](std::uint64_t mp) {
      const auto* modeling_ply = graph_[mp].template get_raw<ModelingPly>();
      clt.add_mp_angle(modeling_ply->ply_angle());
      clt.add_mp_mat_id(modeling_ply_material::ply_material(graph_, mp) + " (" + modeling_ply->name() + ")");
    });
  }
  if (grouped && pp_run.vd != null_vertex) {
    flush_pp(pp_run);
    flush_mp(mp_run);
  }

  clt.offset_type(ClassicalLaminateTheory::laminate_bottom);
  const double off = ply_geometries::initial_vintorax_offset(graph_, el, clt.total_thickness());
  clt.offset(aligned ? off : -clt.total_thickness() - off);
  ORVO_LOG(debug) << " - Finished: Configure classical laminate theory";
  return clt;
}

}  // namespace tamrel::csm::sampling_point
