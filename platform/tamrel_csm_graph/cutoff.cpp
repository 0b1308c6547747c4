#include "tamrel/csm/solid_model_graph.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/unordered_map.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "columns.hpp"
#include "orvo/linalg/straight3d.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/solid_model_graph_solids.hpp"
#include "tamrel/src/csm/cad_interface.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::csm::solid_model {

namespace {

using Vd = std::uint64_t;
using orvo::linalg::Vector3;

constexpr const char* cut_function = "update_cutoff_skins_alogirthm";
constexpr const char* midside_function = "move_midside_nodes_onto_cutoff_geometry";

void check_solid_model(const ModelGraph& g, Vd sm_vd, const char* function) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(g, sm_vd), "graph_[sm_vd_].template is<SolidModelBase>()",
                   std::string(function) + ": Vertex is not of type SolidModelBase.");
}

Vector3 position(const ModelGraph& g, Vd node) { return g[node].get_raw<Node>()->coordinates(); }

/// An active cut-off geometry of the solid model and the geometry it cuts at.
struct Cut {
  const CutOffGeometry* cut = nullptr;
  Vd geometry = null_vertex;
  bool keep_below() const { return cut->orientation() == CutOffGeometry::down; }
};

/// The active cut-off geometries in adjacency order, every one checked
/// before the first is applied.
std::vector<Cut> active_cuts(const ModelGraph& g, Vd sm_vd) {
  std::vector<Cut> out;
  for (auto [it, end] = adjacent_vertices(sm_vd, g); it != end; ++it) {
    if (g[*it].type() != entity_base::CUT_OFF_GEOMETRY) continue;
    Cut cut;
    cut.cut = g[*it].get_raw<CutOffGeometry>();
    if (!cut.cut->active()) continue;
    const std::string prefix = std::string(cut_function) + ": Cut-off geometry " + cut.cut->id();
    for (auto [n, n_end] = adjacent_vertices(*it, g); n != n_end && cut.geometry == null_vertex; ++n) {
      const auto type = g[*n].type();
      if (type == entity_base::CAD_GEOMETRY || type == entity_base::VIRTUAL_GEOMETRY) cut.geometry = *n;
    }
    if (cut.geometry == null_vertex || !columns::has_surface(g, cut.geometry)) ORVO_RUNTIME_ERROR(prefix + " has no geometry.");
    const auto orientation = static_cast<std::int32_t>(cut.cut->orientation());
    if (orientation != CutOffGeometry::up && orientation != CutOffGeometry::down)
      ORVO_RUNTIME_ERROR(prefix + " has orientation " + std::to_string(orientation) + "; 0 (up) or 1 (down) expected.");
    if (!(cut.cut->rel_merge_tolerance() >= 0.0))
      ORVO_RUNTIME_ERROR(prefix + " has a merge tolerance that is negative or not a number.");
    out.push_back(cut);
  }
  return out;
}

/// The corners of a generated element as a solid: interface elements list
/// their bottom and top corners first.
detail::SolidNodes corners_of(const ModelGraph& g, Vd el, const char* function) {
  if (!InterfaceElement::is(g[el].type())) return detail::solid_nodes(g, el, function);
  detail::SolidNodes out;
  element::all_nodes(g, el, out.corners);
  out.n = g[el].get_raw<Element>()->num_corner_nodes() / 2;
  out.corners.resize(2 * out.n);
  return out;
}

/// The generated mesh as the cut reads it: per layered solid or interface
/// element of the solid model its shell and its corners, and the solid
/// model's shells. One walk of the solid model's neighbours and of each
/// element's: the mesh is most of the graph, and every further walk of it
/// costs as much as the cut itself.
struct Mesh {
  std::vector<Vd> shells;    // of the solid model, in adjacency order
  std::vector<Vd> elements;  // generated, in adjacency order
  std::vector<Vd> element_shell;
  /// Per element its n bottom corners, then its n top ones, from
  /// corners[first[i]]; n = (first[i + 1] - first[i]) / 2.
  std::vector<std::size_t> first{0};
  std::vector<Vd> corners;

  std::size_t size() const { return elements.size(); }
  std::size_t n(std::size_t i) const { return (first[i + 1] - first[i]) / 2; }
  const Vd* corners_of(std::size_t i) const { return corners.data() + first[i]; }
};

/// The corner count of the layered solids and interface elements whose
/// corners lead their node list; 0 for the others (polyhedra).
std::size_t leading_corners(const ModelGraph& g, Vd el) {
  const auto type = g[el].type();
  if (type == entity_base::LAYERED_HEXA8N || type == entity_base::LAYERED_HEXA20N) return 8;
  if (type == entity_base::LAYERED_PRISM6N || type == entity_base::LAYERED_PRISM15N) return 6;
  if (InterfaceElement::is(type)) return 2 * (g[el].get_raw<Element>()->num_corner_nodes() / 2);
  return 0;
}

Mesh read_mesh(const ModelGraph& g, Vd sm_vd, const char* function) {
  Mesh out;
  // Nearly all neighbours of the solid model are its solids.
  const std::size_t around = out_degree(sm_vd, g);
  out.elements.reserve(around);
  out.element_shell.reserve(around);
  out.first.reserve(around + 1);
  out.corners.reserve(8 * around);
  std::vector<Vd> nodes;
  for (auto [it, end] = adjacent_vertices(sm_vd, g); it != end; ++it) {
    const Vd el = *it;
    const auto type = g[el].type();
    if (LayeredShell::is(type)) out.shells.push_back(el);
    if (!LayeredNumIntElement::is(type) && !InterfaceElement::is(type)) continue;
    Vd shell = null_vertex;
    nodes.clear();
    for (auto [n, n_end] = adjacent_vertices(el, g); n != n_end; ++n) {
      const auto& neighbour = g[*n];
      if (neighbour.type() == entity_base::NODE)
        nodes.push_back(*n);
      else if (shell == null_vertex && neighbour.is<LayeredShell>())
        shell = *n;
    }
    if (shell == null_vertex) continue;
    const std::size_t leading = leading_corners(g, el);
    if (leading != 0 && nodes.size() >= g[el].get_raw<Element>()->num_nodes()) {
      out.corners.insert(out.corners.end(), nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(leading));
    } else {
      // Polyhedra read their corners from their faces; anything malformed
      // raises the error it always did.
      const auto solid = corners_of(g, el, function);
      out.corners.insert(out.corners.end(), solid.corners.begin(), solid.corners.end());
    }
    out.elements.push_back(el);
    out.element_shell.push_back(shell);
    out.first.push_back(out.corners.size());
  }
  return out;
}

/// A corner column: the nodes above one shell corner, ordered along the
/// line from its lowest to its highest node.
struct Column {
  std::vector<Vd> nodes;
  std::vector<double> s;  // along `unit` from `base`
  Vector3 base = Vector3::Zero();
  Vector3 unit = Vector3::UnitZ();
  double length = 0.0;
};

constexpr std::uint32_t no_column = std::numeric_limits<std::uint32_t>::max();

struct Columns {
  std::vector<Column> columns;
  /// Per vertex the column holding it, `no_column` for none: flat, as
  /// nearly every vertex of the graph is a node of the mesh.
  std::vector<std::uint32_t> of_node;

  const Column* holding(Vd node) const {
    return node < of_node.size() && of_node[node] != no_column ? &columns[of_node[node]] : nullptr;
  }
};

/// Columns rebuilt from the mesh: an element's corner k and corner k + n
/// stand above its shell's corner k; the nodes are ordered along the unit
/// mean of the normals of the shells at that corner, the lowest first.
Columns build_columns(const ModelGraph& g, const Mesh& mesh) {
  Columns out;
  const std::size_t vertices = num_vertices(g);
  std::vector<std::uint32_t> of_shell_node(vertices, no_column);
  // Each shell's corners once, not once per solid standing on it.
  std::vector<std::uint32_t> shell_slot(vertices, no_column);
  std::vector<std::size_t> shell_first{0};
  std::vector<Vd> shell_corners, all_shell_corners;
  std::vector<Vector3> normal_sum;
  for (const Vd shell : mesh.shells) {
    element::corner_nodes(g, shell, shell_corners);
    const Vector3 normal = element::coordinate_system(g, shell).row(2).transpose();
    for (const Vd c : shell_corners) {
      if (of_shell_node[c] == no_column) {
        of_shell_node[c] = static_cast<std::uint32_t>(out.columns.size());
        out.columns.emplace_back();
        out.columns.back().base = position(g, c);
        normal_sum.push_back(Vector3::Zero());
      }
      normal_sum[of_shell_node[c]] += normal;
    }
    if (shell_slot[shell] == no_column) {
      shell_slot[shell] = static_cast<std::uint32_t>(shell_first.size() - 1);
      all_shell_corners.insert(all_shell_corners.end(), shell_corners.begin(), shell_corners.end());
      shell_first.push_back(all_shell_corners.size());
    }
  }
  out.of_node.assign(vertices, no_column);
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const Vd shell = mesh.element_shell[i];
    const Vd* corners = nullptr;
    std::size_t count = 0;
    if (shell_slot[shell] != no_column) {
      corners = all_shell_corners.data() + shell_first[shell_slot[shell]];
      count = shell_first[shell_slot[shell] + 1] - shell_first[shell_slot[shell]];
    } else {
      // A solid on a shell the solid model does not list: none of its
      // corners has a column unless a listed shell shares it.
      element::corner_nodes(g, shell, shell_corners);
      corners = shell_corners.data();
      count = shell_corners.size();
    }
    const std::size_t n = mesh.n(i);
    if (count != n) continue;
    const Vd* solid = mesh.corners_of(i);
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t column = of_shell_node[corners[k]];
      if (column == no_column) continue;
      for (const Vd node : {solid[k], solid[k + n]})
        if (out.of_node[node] == no_column) {
          out.of_node[node] = column;
          out.columns[column].nodes.push_back(node);
        }
    }
  }
  std::vector<std::pair<double, Vd>> along;
  for (std::size_t c = 0; c < out.columns.size(); ++c) {
    Column& column = out.columns[c];
    if (column.nodes.empty()) continue;
    const double norm = normal_sum[c].norm();
    const Vector3 d = norm > 0.0 ? Vector3(normal_sum[c] / norm) : Vector3::UnitZ();
    along.clear();
    for (const Vd node : column.nodes) along.emplace_back((position(g, node) - column.base).dot(d), node);
    std::sort(along.begin(), along.end());
    const Vector3 bottom = position(g, along.front().second), top = position(g, along.back().second);
    column.base = bottom;
    column.length = (top - bottom).norm();
    column.unit = column.length > 0.0 ? Vector3((top - bottom) / column.length) : d;
    column.nodes.clear();
    for (const auto& [ignored, node] : along) {
      column.nodes.push_back(node);
      column.s.push_back((position(g, node) - bottom).dot(column.unit));
    }
  }
  return out;
}

/// Per column the crossings of its line with the geometry, as positions
/// along the column; columns without nodes meet nothing.
std::vector<std::vector<double>> crossings(const ModelGraph& g, Vd geometry, const std::vector<Column>& columns) {
  std::vector<orvo::straight3D> lines;
  std::vector<std::size_t> which;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (!columns[c].nodes.empty()) {
      lines.emplace_back(columns[c].base, columns[c].unit);
      which.push_back(c);
    }
  auto found = columns::crossings(g, geometry, lines);
  std::vector<std::vector<double>> out(columns.size());
  for (std::size_t i = 0; i < which.size(); ++i) out[which[i]] = std::move(found[i]);
  return out;
}

/// What one cut-off geometry does to the nodes: where the node at the cut
/// moves, and which nodes beyond it merge into it.
struct NodeChanges {
  boost::unordered_map<Vd, Vector3> moved;
  boost::unordered_map<Vd, Vd> merged;
  bool met = false;

  Vd target(Vd node) const {
    const auto it = merged.find(node);
    return it == merged.end() ? node : it->second;
  }
  bool touched(Vd node) const { return moved.count(node) || merged.count(node); }
};

NodeChanges node_changes(const std::vector<Column>& columns, const std::vector<std::vector<double>>& hits,
                         bool keep_below, double tolerance) {
  NodeChanges out;
  for (std::size_t ci = 0; ci < columns.size(); ++ci) {
    const Column& column = columns[ci];
    if (column.nodes.empty() || hits[ci].empty()) continue;
    const double H = column.length;
    const double eps = 1e-9 * std::max(H, 1e-12);
    const double kept_end = keep_below ? 0.0 : H;
    double c = hits[ci].front();
    for (const double h : hits[ci]) {
      if (h >= -eps && h <= H + eps) out.met = true;
      if (std::abs(h - kept_end) < std::abs(c - kept_end)) c = h;
    }
    if (!(H > 0.0)) continue;
    c = std::clamp(c, 0.0, H);
    // The distinct levels and the layer that holds c.
    std::vector<double> levels;
    for (const double s : column.s)
      if (levels.empty() || s > levels.back() + eps) levels.push_back(s);
    for (std::size_t l = 0; l + 1 < levels.size(); ++l) {
      if (c < levels[l] - eps || c > levels[l + 1] + eps) continue;
      const double snap = tolerance * (levels[l + 1] - levels[l]);
      const double below = c - levels[l], above = levels[l + 1] - c;
      if (std::min(below, above) <= snap) c = below <= above ? levels[l] : levels[l + 1];
      break;
    }
    // Nodes in column order, seen from the kept end.
    std::vector<std::size_t> order(column.nodes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = keep_below ? i : order.size() - 1 - i;
    auto beyond = [&](std::size_t i) { return keep_below ? column.s[i] > c + eps : column.s[i] < c - eps; };
    auto at_cut = [&](std::size_t i) { return std::abs(column.s[i] - c) <= eps; };
    Vd target = null_vertex;
    for (const std::size_t i : order) {
      if (at_cut(i)) target = column.nodes[i];  // the last one at the cut, seen from the kept end
      if (beyond(i)) {
        if (target == null_vertex) {
          target = column.nodes[i];
          out.moved[target] = column.base + c * column.unit;
        } else {
          out.merged[column.nodes[i]] = target;
        }
      }
    }
  }
  return out;
}

/// The element that now carries a solid whose corners changed.
struct Change {
  Vd element;
  Vd shell;
  detail::SolidNodes solid;
};

void set_shape(ModelGraph& g, const Change& change) {
  const auto shape = detail::solid_shape(change.solid);
  if (shape.type == entity_base::LAYERED_POLYHEDRON) {
    if (g[change.element].type() != entity_base::LAYERED_POLYHEDRON) {
      const auto label = g[change.element].get_raw<Element>()->label();
      g[change.element].reset(boost::make_shared<LayeredPolyhedron>(label), g[change.element].defining);
    }
    auto* polyhedron = g[change.element].get_raw<LayeredPolyhedron>();
    polyhedron->polyhedron_faces(shape.faces);
    const auto frame = element::coordinate_system(g, change.shell);
    polyhedron->normal(frame.row(2).transpose());
    polyhedron->x_dir(frame.row(0).transpose());
  }
  detail::relink_nodes(g, change.element, shape.nodes);
}

std::vector<Vd> solver_elements_of(const ModelGraph& g, Vd el) {
  std::vector<Vd> out;
  for (auto [it, end] = out_edges(el, g); it != end; ++it)
    if (g[*it].type() == edge_base::SOLVER_ELEMENT) out.push_back(target(*it, g));
  return out;
}

bool used_by_an_element(const ModelGraph& g, Vd node) {
  for (auto [it, end] = adjacent_vertices(node, g); it != end; ++it)
    if (g[*it].is<Element>()) return true;
  return false;
}

/// Applies one cut-off geometry: everything is worked out first, then the
/// graph changes in one go.
void apply_cut(ModelGraph& g, Vd sm_vd, const Cut& cut) {
  auto* sm = g[sm_vd].get_raw<SolidModelBase>();
  const Mesh mesh = read_mesh(g, sm_vd, cut_function);
  const Columns columns = build_columns(g, mesh);
  const auto hits = crossings(g, cut.geometry, columns.columns);
  const NodeChanges nodes = node_changes(columns.columns, hits, cut.keep_below(), cut.cut->rel_merge_tolerance());
  if (!nodes.met) {
    ORVO_LOG(warning) << "Cut-off geometry " << cut.cut->id() << " does not meet solid model " << sm->id() << ".";
    return;
  }
  if (nodes.moved.empty() && nodes.merged.empty()) return;

  std::vector<Vd> doomed;      // elements with their solver elements
  std::vector<Change> changes;
  std::vector<Vd> old_solver;  // of the changed elements
  std::vector<Vd> loose;       // nodes that may be left without an element
  boost::unordered_map<Vd, Vector3> midpoints;
  std::vector<Vd> element_nodes;
  // The cut reaches few of the elements: flags find them without a hashed
  // look-up per corner.
  std::vector<char> touched_node(num_vertices(g), 0);
  for (const auto& entry : nodes.moved) touched_node[entry.first] = 1;
  for (const auto& entry : nodes.merged) touched_node[entry.first] = 1;
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const Vd* corners = mesh.corners_of(i);
    if (std::none_of(corners, corners + 2 * mesh.n(i), [&](Vd c) { return touched_node[c] != 0; })) continue;
    const Vd el = mesh.elements[i];
    auto solid = corners_of(g, el, cut_function);
    element::all_nodes(g, el, element_nodes);
    loose.insert(loose.end(), element_nodes.begin(), element_nodes.end());
    const auto solver = solver_elements_of(g, el);
    for (Vd& c : solid.corners) c = nodes.target(c);
    if (InterfaceElement::is(g[el].type()) || solid.collapsed_count() == solid.n) {
      doomed.push_back(el);
      doomed.insert(doomed.end(), solver.begin(), solver.end());
      for (const Vd s : solver) {
        element::all_nodes(g, s, element_nodes);
        loose.insert(loose.end(), element_nodes.begin(), element_nodes.end());
      }
      continue;
    }
    old_solver.insert(old_solver.end(), solver.begin(), solver.end());
    for (const Vd s : solver) {
      element::all_nodes(g, s, element_nodes);
      loose.insert(loose.end(), element_nodes.begin(), element_nodes.end());
    }
    // Mid-side nodes of edges with a moved end go halfway between the ends.
    const auto& edges = detail::solid_edges(solid.n);
    for (std::size_t e = 0; e < solid.midsides.size(); ++e) {
      const Vd a = solid.corners[edges[e].first], b = solid.corners[edges[e].second];
      if (a == b || solid.midsides[e] == null_vertex || (!nodes.touched(a) && !nodes.touched(b))) continue;
      auto at = [&](Vd n) {
        const auto m = nodes.moved.find(n);
        return m == nodes.moved.end() ? position(g, n) : m->second;
      };
      midpoints[solid.midsides[e]] = 0.5 * (at(a) + at(b));
    }
    changes.push_back({el, mesh.element_shell[i], std::move(solid)});
  }

  // From here on the graph changes.
  for (const auto& [node, at] : nodes.moved) g[node].get_raw<Node>()->coordinates(at);
  for (const auto& [node, at] : midpoints) g[node].get_raw<Node>()->coordinates(at);
  std::vector<Vd> removed = doomed;
  removed.insert(removed.end(), old_solver.begin(), old_solver.end());
  std::sort(removed.begin(), removed.end());
  graph::remove_vertices(g, removed);
  for (const auto& change : changes) set_shape(g, change);
  std::sort(loose.begin(), loose.end());
  loose.erase(std::unique(loose.begin(), loose.end()), loose.end());
  std::vector<Vd> gone_nodes;
  for (const Vd node : loose)
    if (!used_by_an_element(g, node)) gone_nodes.push_back(node);
  graph::remove_vertices(g, gone_nodes);

  // The named sets forget the removed vertices before their slots are reused.
  std::vector<std::string> names;
  for (const auto& entry : sm->element_sets()) names.push_back(entry.first);
  for (const auto& name : names) sm->remove_elements_from_element_set(name, removed);
  names.clear();
  for (const auto& entry : sm->node_sets()) names.push_back(entry.first);
  for (const auto& name : names) sm->remove_nodes_from_node_set(name, gone_nodes);
  std::vector<Vd> changed;
  for (const auto& change : changes) changed.push_back(change.element);
  sm->remove_elements_from_element_set("DropOffSet", changed);

  GraphPropertyFunc<ModelGraph> properties(g);
  std::uint32_t element_label = properties.update_max_global_element_index() + 1;
  std::uint32_t node_label = properties.update_max_global_node_index() + 1;
  std::vector<Vd> solver;
  for (const auto& change : changes) {
    const auto added = detail::add_solver_elements(g, change.element, change.solid, element_label, node_label);
    solver.insert(solver.end(), added.begin(), added.end());
  }
  if (!changed.empty()) sm->add_to_element_set("CutOffSet", changed.begin(), changed.end());
  if (!solver.empty()) sm->add_to_element_set("SolverElementSet", solver.begin(), solver.end());
  // The labels handed out lie above every label of the graph, so the
  // largest ones are known without another walk of all vertices.
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);
  record.max_element_label = std::max(record.max_element_label, element_label - 1);
  record.max_node_label = std::max(record.max_node_label, node_label - 1);
}

}  // namespace

void update_cutoff_skins_alogirthm(ModelGraph& g, std::uint64_t sm_vd) {
  check_solid_model(g, sm_vd, cut_function);
  for (const Cut& cut : active_cuts(g, sm_vd)) apply_cut(g, sm_vd, cut);
}

void move_midside_nodes_onto_cutoff_geometry(ModelGraph& g, std::uint64_t sm_vd) {
  check_solid_model(g, sm_vd, midside_function);
  const auto cuts = active_cuts(g, sm_vd);
  if (cuts.empty()) return;
  const auto* sm = g[sm_vd].get_raw<SolidModelBase>();
  // The quadratic solids the cut reached.
  std::vector<detail::SolidNodes> solids;
  for (const Vd el : sm->element_set("CutOffSet")) {
    const auto type = g[el].type();
    // Linear solids have no mid-side node to move.
    if (!LayeredNumIntElement::is(type) || type == entity_base::LAYERED_HEXA8N || type == entity_base::LAYERED_PRISM6N)
      continue;
    auto solid = detail::solid_nodes(g, el, midside_function);
    if (solid.quadratic()) solids.push_back(std::move(solid));
  }
  if (solids.empty()) return;
  const Columns columns = build_columns(g, read_mesh(g, sm_vd, midside_function));
  auto unit_of = [&columns](Vd node) {
    const Column* column = columns.holding(node);
    return column ? column->unit : Vector3(Vector3::Zero());
  };

  for (const Cut& cut : cuts) {
    // The corners lie on the cut when a crossing along their column is
    // within the merge tolerance of the layer below or above them.
    std::map<Vd, double> reach;
    for (const auto& solid : solids)
      for (std::size_t k = 0; k < solid.n; ++k) {
        const double height = (position(g, solid.corners[k + solid.n]) - position(g, solid.corners[k])).norm();
        for (const Vd c : {solid.corners[k], solid.corners[k + solid.n]}) {
          double& r = reach[c];
          r = std::max(r, cut.cut->rel_merge_tolerance() * height);
        }
      }
    std::vector<Vd> corners;
    std::vector<orvo::straight3D> lines;
    for (const auto& [node, r] : reach) {
      corners.push_back(node);
      const Vector3 u = unit_of(node);
      lines.emplace_back(position(g, node), u.norm() > 0.0 ? u : Vector3(Vector3::UnitZ()));
    }
    const auto corner_hits = cad_interface::intersect(g, cut.geometry, lines);
    std::set<Vd> on_cut;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const Vector3 x = position(g, corners[i]);
      const double r = reach[corners[i]] + 1e-9 * std::max(1.0, x.norm());
      for (const auto& p : corner_hits[i])
        if ((p - x).norm() <= r) on_cut.insert(corners[i]);
    }
    // In-plane edges with both ends on the cut, each mid-side node once.
    std::map<Vd, Vector3> directions;
    for (const auto& solid : solids) {
      const auto& edges = detail::solid_edges(solid.n);
      for (std::size_t e = 0; e < 2 * solid.n; ++e) {
        const Vd a = solid.corners[edges[e].first], b = solid.corners[edges[e].second];
        if (a == b || solid.midsides[e] == null_vertex || !on_cut.count(a) || !on_cut.count(b)) continue;
        const Vector3 d = unit_of(a) + unit_of(b);
        if (d.norm() > 0.0) directions.emplace(solid.midsides[e], d.normalized());
      }
    }
    std::vector<Vd> midsides;
    lines.clear();
    for (const auto& [node, d] : directions) {
      midsides.push_back(node);
      lines.emplace_back(position(g, node), d);
    }
    const auto hits = cad_interface::intersect(g, cut.geometry, lines);
    for (std::size_t i = 0; i < midsides.size(); ++i) {
      const Vector3 x = position(g, midsides[i]);
      if (hits[i].empty()) {
        ORVO_LOG(debug) << midside_function << ": Mid-side node " << g[midsides[i]].get_raw<Node>()->label()
                        << " does not meet cut-off geometry " << cut.cut->id() << "; it stays.";
        continue;
      }
      Vector3 best = hits[i].front();
      for (const auto& p : hits[i])
        if ((p - x).norm() < (best - x).norm()) best = p;
      g[midsides[i]].get_raw<Node>()->coordinates(best);
    }
  }
}

}  // namespace tamrel::csm::solid_model
