/*
 * Stretches or shortens columns so that one end lands on a geometry. Reading collects the active
 * snap-to entities and checks them. Applying them first settles which columns each one moves, then
 * computes all crossings from the untouched columns, and then works out new heights in a separate
 * array that is swapped in at the end. Every refusal is raised before that swap, and new steps
 * that can fail must stay ahead of it.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "extrusion_settings.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"

namespace tamrel::csm::solid_model::settings {

std::vector<SnapTo> read_snap_tos(const ModelGraph& g, std::uint64_t sm_vd) {
  std::vector<SnapTo> out;
  for (auto [it, end] = adjacent_vertices(sm_vd, g); it != end; ++it) {
    if (g[*it].type() != entity_base::SNAP_TO_GEOMETRY) continue;
    const auto* entity = g[*it].get_raw<SnapToGeometry>();
    if (!entity->active()) continue;
    SnapTo snap;
    snap.id = entity->id();
    const std::string s = "active_extrusion_set: Snap-to geometry " + snap.id;
    for (auto [n, n_end] = adjacent_vertices(*it, g); n != n_end; ++n) {
      const auto type = g[*n].type();
      // The first CAD or virtual geometry met is used, whichever kind it is; later ones are
      // ignored.
      if ((type == entity_base::CAD_GEOMETRY || type == entity_base::VIRTUAL_GEOMETRY) && snap.geometry == null_vertex)
        snap.geometry = *n;
      if (type == entity_base::ORIENTED_SELECTION_SET && snap.oriented_selection_set == null_vertex)
        snap.oriented_selection_set = *n;
    }
    if (snap.geometry == null_vertex || !columns::has_surface(g, snap.geometry))
      ORVO_RUNTIME_ERROR(s + " has no geometry.");
    if (snap.oriented_selection_set == null_vertex) ORVO_RUNTIME_ERROR(s + " has no oriented selection set.");
    // Any orientation value other than these two is refused, so the flag below can treat "not top"
    // as bottom.
    if (entity->orientation() != SnapToGeometry::top && entity->orientation() != SnapToGeometry::bottom)
      ORVO_RUNTIME_ERROR(s + " has no orientation (top or bottom).");
    snap.top = entity->orientation() == SnapToGeometry::top;
    out.push_back(snap);
  }
  return out;
}

void apply_snap_tos(const ModelGraph& g, const std::vector<SnapTo>& snaps,
                    const std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>>& shell_columns,
                    std::vector<Column>& columns) {
  if (snaps.empty()) return;
  // Holds pointers into `shell_columns`, which must not change while the map is in use.
  std::map<std::uint64_t, const std::vector<std::uint32_t>*> by_shell;
  for (const auto& [shell, corners] : shell_columns) by_shell.emplace(shell, &corners);
  // Which snap-to geometry moves each end of each column.
  std::map<std::uint32_t, std::size_t> top_of, bottom_of;
  std::vector<std::vector<std::uint32_t>> moved(snaps.size());
  for (std::size_t k = 0; k < snaps.size(); ++k) {
    // Neighbouring shells share corner columns. Without the set, a column met twice would find
    // itself already owned and be reported as a clash of the geometry with itself.
    std::set<std::uint32_t> mine;
    for (auto [it, end] = adjacent_vertices(snaps[k].oriented_selection_set, g); it != end; ++it) {
      // Members of the selection set that are not shells of this solid model are passed over.
      const auto found = by_shell.find(*it);
      if (found == by_shell.end()) continue;
      for (const auto c : *found->second)
        if (!columns[c].heights.empty()) mine.insert(c);
    }
    // Ownership is kept per end, so one geometry may move a column's top and another its bottom.
    auto& owner = snaps[k].top ? top_of : bottom_of;
    for (const auto c : mine) {
      const auto [at, fresh] = owner.emplace(c, k);
      if (!fresh)
        ORVO_RUNTIME_ERROR("active_extrusion_set: Snap-to geometries " + snaps[at->second].id + " and " + snaps[k].id +
                           " both move the " + (snaps[k].top ? "top" : "bottom") + " of node " +
                           std::to_string(g[columns[c].node].get_raw<Node>()->label()) + ".");
    }
    moved[k].assign(mine.begin(), mine.end());
  }
  // Every crossing first, so that a miss refuses before any column changes.
  std::vector<std::vector<std::vector<double>>> crossings(snaps.size());
  for (std::size_t k = 0; k < snaps.size(); ++k) {
    // Entry i holds the heights at which the line of column moved[k][i] meets the geometry.
    crossings[k] = columns::crossings(g, snaps[k].geometry, columns, moved[k]);
    for (std::size_t i = 0; i < moved[k].size(); ++i)
      if (crossings[k][i].empty())
        ORVO_RUNTIME_ERROR("active_extrusion_set: Snap-to geometry " + snaps[k].id + " misses node " +
                           std::to_string(g[columns[moved[k][i]].node].get_raw<Node>()->label()) +
                           ": its extrusion line does not meet the geometry.");
  }
  // The moved columns' new heights apart, so that a refusal leaves every
  // column as it was without a copy of all of them; the bottoms move after
  // the tops, on the heights the tops left.
  std::vector<std::vector<double>> stretched(columns.size());
  // The order matters for columns with both ends moved: the bottom is scaled from the new top, not
  // from the original one.
  for (const bool top : {true, false})
    for (std::size_t k = 0; k < snaps.size(); ++k) {
      if (snaps[k].top != top) continue;
      for (std::size_t i = 0; i < moved[k].size(); ++i) {
        const Column& column = columns[moved[k][i]];
        std::vector<double>& heights = stretched[moved[k][i]];
        // The first move copies the column's heights; a second one continues from the result of
        // the first.
        if (heights.empty()) heights = column.heights;
        const double low = heights.front(), high = heights.back();
        // A line may cross the geometry several times; the crossing closest to the end being moved
        // is taken.
        const double to = columns::nearest_height(crossings[k][i], top ? high : low);
        const double span = high - low;
        const double fresh = top ? to - low : high - to;
        // A column without height has nothing to stretch; one whose new
        // span is not positive would turn its solids over.
        if (!(fresh > 0.0) && span > 0.0)
          ORVO_RUNTIME_ERROR("active_extrusion_set: Snap-to geometry " + snaps[k].id +
                             " turns the solids at node " +
                             std::to_string(g[column.node].get_raw<Node>()->label()) + " inside out.");
        // A column without height stays where it is, which also avoids dividing by zero below.
        if (!(span > 0.0)) continue;
        const double scale = fresh / span;
        // Heights 0, 1, 2 with the top sent to 3 scale by 1.5 to 0, 1.5, 3. If the bottom then
        // goes to 1, the scale is 2/3 and they become 1, 2, 3. The fixed end keeps its value,
        // since its distance to itself is zero.
        for (double& h : heights) h = top ? low + (h - low) * scale : high - (high - h) * scale;
      }
    }
  // An empty entry means no geometry changed the column, so its heights stay.
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (!stretched[c].empty()) columns[c].heights.swap(stretched[c]);
}

}  // namespace tamrel::csm::solid_model::settings
