#pragma once
/// The update of an imported CAD geometry: default offset and precision,
/// re-import of its document, and the rebuild and update of its CAD tree.

#include <cstdint>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/cad_tree.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::cad_geometry {

/// Re-imports an active, out-of-date geometry and rebuilds its tree; an
/// inactive one is only marked up to date, its tree left as it was. The
/// default offset is a tenth of the average element size, 0 in a model
/// without layered shells; a negative offset (only a user-set one can be)
/// is refused before the import. On a failure the geometry stays out of
/// date, so the next update tries again.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) {
  if (graph_[vd].type() != entity_base::CAD_GEOMETRY)
    ORVO_RUNTIME_ERROR("cad_geometry::update - Vertex provided is not a CAD-geometry!");
  auto* sp_cad_geom = graph_[vd].template get_raw<CADGeometry>();
  if (sp_cad_geom->active() && !sp_cad_geom->cad_geometry_uptodate()) {
    auto& record = orvo::graph::graph_property_traits<Graph>::get(graph_);
    if (sp_cad_geom->use_default_offset()) {
      double size = record.average_element_size;
      if (size < 0.0) size = graph::update_average_element_size(graph_);
      // A model without layered shells has no element size to scale from
      // (it stays negative): the default offset is then 0, so that an offset
      // nobody set is never refused as negative.
      sp_cad_geom->offset(size < 0.0 ? 0.0 : 0.1 * size);
      ORVO_LOG(debug) << "  - CAD geometry offset is " << sp_cad_geom->offset();
    }
    if (sp_cad_geom->use_default_precision()) {
      double precision = 1e-9;
      if (record.unit_system && record.unit_system->type() != UNIT_SYSTEM_NONE)
        precision = Quantity(0.001, length(make_unit_system("mpa"))).convert_to(*record.unit_system, false).value();
      sp_cad_geom->precision(precision);
      ORVO_LOG(debug) << "  - CAD geometry default precision is " << sp_cad_geom->precision();
    } else {
      ORVO_LOG(debug) << "  - CAD geometry precision is " << sp_cad_geom->precision();
    }
    ORVO_ASSERT_TEXT(sp_cad_geom->offset() >= 0., "sp_cad_geom->offset() >= 0.",
                     "CAD Geometry " + sp_cad_geom->id() + " has a negative offset.");
    sp_cad_geom->update();
    CADTree<Graph> tree(graph_, vd);
    tree.build();
    tree.update();
    sp_cad_geom->reset_xcaf_doc();
  }
  if (!sp_cad_geom->cad_geometry_uptodate()) sp_cad_geom->cad_geometry_uptodate(true);
}

}  // namespace tamrel::csm::cad_geometry
