/*
 * Extrudes the layered shells of a solid model into layered solids and interface elements. The
 * shell stacks are read first and merged into one global ply order, which is cut into layers
 * shared by the whole mesh. Each shell node then gets a column of height levels, and a layer's
 * element in a shell spans the bottom and top levels of that layer at the shell's corners.
 * Elements are planned before guides and snap-to geometries move the columns, and vertices are
 * added only after that. Shells, points and layers are addressed by index, so their lists must
 * keep their order once filled.
 */
#include "tamrel/csm/ply_thickness.hpp"
#include "tamrel/csm/solid_model_graph.hpp"

#include <boost/make_shared.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <utility>

#include "columns.hpp"
#include "extrusion_settings.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/butt_joint_sequence.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/csm/solid_model_graph_shapes.hpp"
#include "tamrel/csm/solid_model_graph_solids.hpp"
#include "quadratic.hpp"

namespace tamrel::csm::solid_model {

namespace {

using Vd = std::uint64_t;
using orvo::linalg::Vector3;

// Scales an interface layer's ply number so that it compares with ap_ply_nr: ply_nr 3 gives
// 3000000000000, which sorts after an analysis ply numbered 2000000000001 and before one numbered
// 3000000000001.
constexpr std::uint64_t interface_key_factor = 1000000000000ull;

/// One layer of a shell's laminate: an analysis ply with its ply edge, or an
/// active interface layer.
struct ShellLayer {
  Vd ply;
  const ElemWisePlyProperty* property;  // null for an interface layer
  // Stays 0 until the partition exists; later it selects the ply edges that belong to one solid.
  std::size_t layer = 0;                // in the partition
};

struct Shell {
  Vd vd;
  // First receives all nodes of the element and is then cut down to the corners, so its final size
  // is 3 or 4.
  std::vector<Vd> corners;
  std::vector<std::uint32_t> points;  // compact indices of the corners
  std::vector<Vd> midsides;           // quadratic shells: edge k between corners k and k + 1
  Vector3 normal;
  Vector3 x_dir;
  std::vector<ShellLayer> layers;  // bottom to top along the normal
};

/// A layer of the partition, the same for every shell: a block of plies
/// that one layered solid carries, or an interface layer.
struct Layer {
  bool interface = false;
  // Holds at least one ply; an interface layer holds exactly one entry, itself.
  std::vector<Vd> plies;  // in the global order
};

// Anything that is not an interface layer is read as an AnalysisPly, so callers must pass one of
// these two types.
std::uint64_t sort_key(const ModelGraph& g, Vd ply) {
  if (g[ply].type() == entity_base::INTERFACE_LAYER)
    return std::uint64_t(g[ply].get_raw<InterfaceLayer>()->ply_nr()) * interface_key_factor;
  return g[ply].get_raw<AnalysisPly>()->ap_ply_nr();
}

std::string ply_id(const ModelGraph& g, Vd ply) {
  if (g[ply].type() == entity_base::INTERFACE_LAYER) return g[ply].get_raw<InterfaceLayer>()->id();
  return g[ply].get_raw<AnalysisPly>()->id();
}

std::uint32_t label_of(const ModelGraph& g, Vd vd) {
  if (g[vd].type() == entity_base::NODE) return g[vd].get_raw<Node>()->label();
  return g[vd].get_raw<Element>()->label();
}

/// The shell's plies in stacking order with its active interface layers
/// placed among them by their keys.
std::vector<ShellLayer> shell_layers(const ModelGraph& g, Vd shell) {
  layered_element::detail::Stack<ModelGraph> stack;
  layered_element::detail::stacking(g, shell, stack);
  std::vector<ShellLayer> out;
  std::vector<std::uint64_t> keys;
  for (const auto& entry : stack) {
    // The raw property pointers are read again when the elements are made, so the shell's ply
    // edges must stay alive until then.
    out.push_back({entry.ply, entry.edge->template get_raw<ElemWisePlyProperty>(), 0});
    keys.push_back(entry.key);
  }
  // Keys that fall from bottom to top flip the comparison used below. Only the first and last key
  // are compared, so a stack of zero or one ply counts as ascending.
  const bool descending = keys.size() > 1 && keys.front() > keys.back();
  std::vector<std::pair<std::uint64_t, Vd>> interfaces;
  for (auto [it, end] = adjacent_vertices(shell, g); it != end; ++it)
    if (g[*it].type() == entity_base::INTERFACE_LAYER && g[*it].get_raw<InterfaceLayer>()->active())
      interfaces.emplace_back(sort_key(g, *it), *it);
  // Several edges to the same interface layer give equal pairs; sorting makes them neighbours and
  // unique drops the repeats, so the layer is placed once.
  std::sort(interfaces.begin(), interfaces.end());
  interfaces.erase(std::unique(interfaces.begin(), interfaces.end()), interfaces.end());
  for (const auto& [key, layer] : interfaces) {
    // Walks past plies that lie below the key and past interface layers already placed. With ply
    // keys 1000000000001 and 2000000000001 and an interface key of 2000000000000 it stops at index
    // 1, between the two plies. An equal key also stops the walk, which puts the interface below
    // that ply; if nothing stops it, the interface lands on top.
    std::size_t at = 0;
    while (at < out.size() && (out[at].property == nullptr ||
                               (descending ? sort_key(g, out[at].ply) > key : sort_key(g, out[at].ply) < key)))
      ++at;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), ShellLayer{layer, nullptr, 0});
  }
  return out;
}

/// The group a ply belongs to under user-defined extrusion: the index of the
/// first extrusion ply group that is its modeling ply or holds it; -1: none.
long ply_group(const ModelGraph& g, Vd ply, const std::vector<Vd>& groups) {
  // Plies that end up with -1 can still share a layer, because the partition only compares the
  // group numbers.
  if (groups.empty()) return -1;
  const auto [mp, found] = sequence_entity::get_modeling_ply_from_analysis_ply(g, ply);
  if (!found) return -1;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i] == mp) return static_cast<long>(i);
    for (auto [it, end] = adjacent_vertices(groups[i], g); it != end; ++it)
      if (*it == mp) return static_cast<long>(i);
  }
  return -1;
}

/// The shell nodes in ascending vertex order, each with the shells around it.
struct Points {
  std::vector<Vd> nodes;
  // The shells at point p are the entries from first[p] up to, but not including, first[p + 1].
  // With first = 0, 2, 3, point 0 has two shells and point 1 has one.
  std::vector<std::uint32_t> first;   // into `shells`, one more entry than nodes
  std::vector<std::uint32_t> shells;  // indices into the shell list

  std::size_t size() const { return nodes.size(); }
  std::vector<std::uint32_t> around(std::size_t p) const {
    return {shells.begin() + first[p], shells.begin() + first[p + 1]};
  }
};

/// Fills the points and each shell's corner indices into them.
Points gather_points(const ModelGraph& g, std::vector<Shell>& shells) {
  Points out;
  for (const auto& shell : shells) out.nodes.insert(out.nodes.end(), shell.corners.begin(), shell.corners.end());
  std::sort(out.nodes.begin(), out.nodes.end());
  out.nodes.erase(std::unique(out.nodes.begin(), out.nodes.end()), out.nodes.end());
  // Maps a vertex to its compact index and is sized by the vertex count, so vertex descriptors
  // must run from 0 to num_vertices - 1. Other vertices keep 0, which is not read, as only corners
  // are looked up.
  std::vector<std::uint32_t> slot(num_vertices(g), 0);
  for (std::size_t p = 0; p < out.nodes.size(); ++p) slot[out.nodes[p]] = static_cast<std::uint32_t>(p);
  out.first.assign(out.nodes.size() + 1, 0);
  for (auto& shell : shells) {
    shell.points.clear();
    for (const Vd c : shell.corners) {
      shell.points.push_back(slot[c]);
      // Counts are written one place to the right so that the running sum turns them into start
      // offsets: counts 2, 1, 1 are stored as 0, 2, 1, 1 and become 0, 2, 3, 4.
      ++out.first[slot[c] + 1];
    }
  }
  for (std::size_t p = 0; p < out.nodes.size(); ++p) out.first[p + 1] += out.first[p];
  // Without shells, first is the single entry 0, so back() is still valid and the list stays
  // empty.
  out.shells.resize(out.first.back());
  // Holds the next free place per point. Shells are visited by index, so the shells at a point
  // come out in ascending order.
  std::vector<std::uint32_t> fill(out.first.begin(), out.first.end() - 1);
  for (std::uint32_t s = 0; s < shells.size(); ++s)
    for (const auto p : shells[s].points) out.shells[fill[p]++] = s;
  return out;
}

/// The node whose adjacent shells stack two common plies in opposite order,
/// or the null vertex.
Vd conflicting_node(const std::vector<Shell>& shells, const Points& points) {
  for (std::size_t p = 0; p < points.size(); ++p) {
    const Vd node = points.nodes[p];
    const auto adjacent = points.around(p);
    for (std::size_t a = 0; a < adjacent.size(); ++a)
      for (std::size_t b = a + 1; b < adjacent.size(); ++b) {
        const auto& la = shells[adjacent[a]].layers;
        const auto& lb = shells[adjacent[b]].layers;
        // Both lists hold the shared plies, one in the order of la and the other in the order of
        // lb, so a difference between them is a difference in stacking. Stacks A, B, C and C, X, A
        // give A, C against C, A.
        std::vector<Vd> common_a, common_b;
        for (const auto& l : la)
          for (const auto& m : lb)
            if (l.ply == m.ply) common_a.push_back(l.ply);
        for (const auto& m : lb)
          if (std::find(common_a.begin(), common_a.end(), m.ply) != common_a.end()) common_b.push_back(m.ply);
        if (common_a != common_b) return node;
      }
  }
  return null_vertex;
}

/// Per layer the butt joint whose plies it holds and its side there (0
/// master, 1 slave); -1 for a layer outside every active joint.
struct LayerJoint {
  Vd joint = null_vertex;
  // Set together with joint, so it can serve as an array index once joint is not null.
  int side = -1;
};

std::vector<LayerJoint> layer_joints(const ModelGraph& g, const std::vector<Layer>& layers) {
  std::vector<LayerJoint> out(layers.size());
  for (std::size_t li = 0; li < layers.size(); ++li) {
    if (layers[li].interface) continue;
    // The first ply that has both a modeling ply and a butt joint decides for the whole layer; the
    // plies after it are not looked at.
    for (const Vd ply : layers[li].plies) {
      if (!sequence_entity::get_modeling_ply_from_analysis_ply(g, ply).second) continue;
      const auto [joint, found] = butt_joint_sequence::butt_joint_sequence_from_ply(g, ply);
      if (!found) continue;
      out[li].joint = joint;
      // Any edge type other than master counts as slave.
      out[li].side = butt_joint_sequence::edge_type(g, joint, ply).first == ButtJointEdgeProperty::master ? 0 : 1;
      break;
    }
  }
  return out;
}

}  // namespace

// Returns the number of elements added, interface elements included. It can be lower than the
// number planned, since solids collapsed at all corners are skipped. The errors raised directly in
// this function come before the first vertex is added.
std::uint64_t active_extrusion_set(ModelGraph& g, std::uint64_t sm_vd, std::vector<std::uint64_t> groups) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModel>(g, sm_vd), "graph_[sm_vd_].template is<SolidModel>()",
                   "active_extrusion_set: Vertex is not of type SolidModel.");
  const auto sm = g[sm_vd].get<SolidModel>();
  // The value is later multiplied by 0.5, so 0, 1 and 2 shift a column down by none, half or all
  // of its height.
  const int offset = static_cast<int>(sm->offset());
  if (offset < 0 || offset > 2)
    ORVO_RUNTIME_ERROR("active_extrusion_set: Offset type " + std::to_string(offset) + " is not supported.");
  // With no groups, ply_group returns -1 for each ply, so groups no longer split layers.
  if (sm->extrusion() != SolidModel::user_defined) groups.clear();
  const auto guides = settings::read_guides(g, sm_vd);
  const auto snaps = settings::read_snap_tos(g, sm_vd);
  const bool outside = sm->drop_off() == SolidModel::outside_ply;

  // Shells, their laminates and the shells at each node.
  std::vector<Vd> shell_vds = base::shell_elements(g, sm_vd);
  // Shell indices follow this order, and with them the order in which elements are created and
  // labelled.
  std::sort(shell_vds.begin(), shell_vds.end());
  std::vector<Shell> shells;
  shells.reserve(shell_vds.size());
  std::size_t quadratic_shells = 0;
  for (const Vd vd : shell_vds) {
    const auto type = g[vd].type();
    const bool quadratic = type == entity_base::LAYERED_SHELL8N || type == entity_base::LAYERED_SHELL6N;
    if (type != entity_base::LAYERED_SHELL3N && type != entity_base::LAYERED_SHELL4N &&
        type != entity_base::LAYERED_SHELL4NQM6 && !quadratic)
      ORVO_RUNTIME_ERROR("active_extrusion_set: Extrusion of " + g[vd].get_raw<Element>()->type_name() +
                         " elements is not supported.");
    quadratic_shells += quadratic;
    Shell shell;
    shell.vd = vd;
    element::all_nodes(g, vd, shell.corners);
    const std::size_t n = g[vd].get_raw<Element>()->num_corner_nodes();
    // The mid-side nodes follow the corners in the list, so they must be copied out before it is
    // cut. For an 8-node shell, entries 0 to 3 stay and entries 4 to 7 move to midsides.
    if (quadratic) shell.midsides.assign(shell.corners.begin() + static_cast<std::ptrdiff_t>(n), shell.corners.end());
    shell.corners.resize(n);
    const auto csys = element::coordinate_system(g, vd);
    shell.x_dir = csys.row(0).transpose();
    shell.normal = csys.row(2).transpose();
    shell.layers = shell_layers(g, vd);
    shells.push_back(std::move(shell));
  }
  // One element order for the whole mesh: mid-side nodes must be shared
  // along every edge.
  if (quadratic_shells != 0 && quadratic_shells != shells.size())
    ORVO_RUNTIME_ERROR("active_extrusion_set: Solid model " + sm->id() + " mixes linear and quadratic shells.");
  const bool quadratic = quadratic_shells != 0;
  const Points points = gather_points(g, shells);
  std::vector<std::vector<Vd>> shell_midsides;
  std::vector<Vector3> shell_normals;
  for (const auto& shell : shells) {
    shell_midsides.push_back(shell.midsides);
    shell_normals.push_back(shell.normal);
  }
  std::vector<columns::Column> midside_cols =
      quadratic ? detail::midside_columns(g, shell_midsides, shell_normals) : std::vector<columns::Column>{};

  // Extrusion directions; normals that cancel leave no direction.
  std::vector<columns::Column> cols(points.size());
  for (std::size_t p = 0; p < points.size(); ++p) {
    columns::Column& col = cols[p];
    col.node = points.nodes[p];
    col.base = g[col.node].get_raw<Node>()->coordinates();
    // Each shell at the node contributes its normal once and without weighting, whether or not it
    // carries layers.
    for (auto i = points.first[p]; i < points.first[p + 1]; ++i) col.normals.push_back(shells[points.shells[i]].normal);
    if (!columns::unit_mean(col.normals, col.direction))
      ORVO_RUNTIME_ERROR("active_extrusion_set: The normals of the shells at node " +
                         std::to_string(label_of(g, points.nodes[p])) + " cancel each other.");
  }

  // One order of all plies and interface layers that every shell's stack
  // follows: shell by shell "below" relations, ties broken by ply key.
  std::map<Vd, std::set<Vd>> above;
  // Start of a topological sort: the count is the number of distinct plies found directly below a
  // ply in some shell. Stacks A, B and A, C, B give counts A 0, C 1, B 2. Taking A lowers B to 1
  // and frees C, and taking C frees B, so the order is A, C, B.
  std::map<Vd, std::size_t> below_count;
  for (const auto& shell : shells)
    for (std::size_t i = 0; i < shell.layers.size(); ++i) {
      // Gives the bottom ply of a stack an entry too; emplace leaves a count that already exists
      // unchanged.
      below_count.emplace(shell.layers[i].ply, 0);
      // Counts a relation only when it is new. The sort below lowers a count once per distinct
      // pair, so counting a pair once per shell would leave the upper ply waiting forever.
      if (i + 1 < shell.layers.size() && above[shell.layers[i].ply].insert(shell.layers[i + 1].ply).second)
        ++below_count[shell.layers[i + 1].ply];
    }
  std::vector<Vd> order;
  {
    using Entry = std::pair<std::uint64_t, Vd>;
    // std::greater makes the lowest key come out first; equal keys are ordered by vertex.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> ready;
    for (const auto& [ply, count] : below_count)
      if (count == 0) ready.emplace(sort_key(g, ply), ply);
    while (!ready.empty()) {
      const Vd ply = ready.top().second;
      ready.pop();
      order.push_back(ply);
      for (const Vd next : above[ply])
        if (--below_count[next] == 0) ready.emplace(sort_key(g, next), next);
    }
  }
  // Plies on or above a cycle never reach count 0 and are missing from the order. A cycle need not
  // show at one node: stacks A, B and B, C and C, A share only one ply per pair, so
  // conflicting_node finds nothing and the general message is used.
  if (order.size() != below_count.size()) {
    const Vd node = conflicting_node(shells, points);
    if (node != null_vertex)
      ORVO_RUNTIME_ERROR("active_extrusion_set: The shells at node " + std::to_string(label_of(g, node)) +
                         " stack common plies in different orders.");
    ORVO_RUNTIME_ERROR("active_extrusion_set: The shells of solid model " + sm->id() +
                       " stack common plies in different orders.");
  }

  // Which shells carry each ply, and its largest thickness.
  std::map<Vd, std::vector<std::uint32_t>> carriers;
  std::map<Vd, double> ply_thickness;
  for (std::uint32_t s = 0; s < shells.size(); ++s)
    for (const auto& l : shells[s].layers) {
      // Shells are visited in ascending order, so plies carried by the same shells have equal
      // lists and the partition can compare them directly.
      carriers[l.ply].push_back(s);
      const double t = l.property ? thickness_at_element(*l.property) : 0.0;
      auto& max_t = ply_thickness[l.ply];
      max_t = std::max(max_t, t);
    }

  // The partition into layers.
  std::vector<Layer> layers;
  std::map<Vd, std::size_t> layer_of;
  {
    double block_thickness = 0.0;
    long block_group = -2;
    // The relative margin absorbs rounding: with a maximum of 0.6, three plies of 0.2 add up to
    // 0.6000000000000001 and would otherwise be split.
    const double limit = sm->max_thickness() * (1.0 + 1e-9);
    for (const Vd ply : order) {
      const bool interface = g[ply].type() == entity_base::INTERFACE_LAYER;
      const long group = interface ? -1 : ply_group(g, ply, groups);
      const double t = ply_thickness[ply];
      // An interface layer stands alone, and the ply after it opens a new block even if it would
      // fit into the one before.
      bool join = !interface && !layers.empty() && !layers.back().interface;
      if (join) {
        const Vd first = layers.back().plies.front();
        // Equal carriers mean that a shell holds either all plies of a layer or none. The limit
        // only decides about joining, so a single ply thicker than it still gets its own layer.
        join = carriers[first] == carriers[ply] && group == block_group && block_thickness + t <= limit;
      }
      if (join) {
        layers.back().plies.push_back(ply);
        // Adds each ply's largest thickness in the mesh, so the sum is an upper bound for the
        // block's thickness in any one shell.
        block_thickness += t;
      } else {
        layers.push_back(Layer{interface, {ply}});
        block_thickness = t;
        block_group = group;
      }
      layer_of[ply] = layers.size() - 1;
    }
  }

  // Per shell the layers it carries, and per layer its thickness there.
  std::vector<std::vector<std::pair<std::size_t, double>>> shell_layer_list(shells.size());
  for (std::size_t s = 0; s < shells.size(); ++s)
    for (auto& l : shells[s].layers) {
      const std::size_t li = layer_of.at(l.ply);
      l.layer = li;
      auto& list = shell_layer_list[s];
      // Layers are runs of the global order and each shell follows that order, so plies of one
      // layer are neighbours here. Looking at the last entry is enough, and the layer indices come
      // out ascending.
      if (list.empty() || list.back().first != li) list.emplace_back(li, 0.0);
      if (l.property) list.back().second += thickness_at_element(*l.property);
    }

  // The columns: per point one level per node, each layer spanning two.
  GraphPropertyFunc<ModelGraph> properties(g);
  const std::size_t L = layers.size();
  const auto joints = sm->connect_butt_joined_plies() ? layer_joints(g, layers) : std::vector<LayerJoint>(L);
  // The first and last layer of each joint, for the joint columns' ranges.
  std::map<Vd, std::pair<std::size_t, std::size_t>> joint_range;
  for (std::size_t li = 0; li < L; ++li)
    if (joints[li].joint != null_vertex) {
      const auto [it, fresh] = joint_range.emplace(joints[li].joint, std::make_pair(li, li));
      // As li rises, the last write is the joint's last layer. The range may enclose layers
      // outside the joint, which the column loop handles separately.
      if (!fresh) it->second.second = li;
    }
  const double tolerance = 0.1 * properties.minimum_analysis_ply_thickness();
  const double offset_fraction = 0.5 * offset;
  // Layers at points that a connected joint shaped; outside drop-offs do
  // not spread them onto the other side's shells.
  std::vector<char> joint_shaped(points.size() * L, 0);
  {
    std::vector<double> thickness(L), carried_sum(L);
    std::vector<std::uint32_t> carriers_here(L);
    std::vector<char> seen(L);
    for (std::size_t point = 0; point < points.size(); ++point) {
      columns::Column& col = cols[point];
      const auto adjacent = points.around(point);
      std::fill(carried_sum.begin(), carried_sum.end(), 0.0);
      std::fill(carriers_here.begin(), carriers_here.end(), 0u);
      bool any = false;
      // Per adjacent shell the joint sides it carries.
      std::map<Vd, std::array<std::vector<std::uint32_t>, 2>> sides;
      for (const auto s : adjacent) {
        std::fill(seen.begin(), seen.end(), char(0));
        for (const auto& [li, t] : shell_layer_list[s]) {
          if (!seen[li]) ++carriers_here[li];
          seen[li] = 1;
          carried_sum[li] += t;
          any = true;
          if (joints[li].joint != null_vertex) {
            auto& side = sides[joints[li].joint][static_cast<std::size_t>(joints[li].side)];
            // A shell's layers are handled in one go, so comparing with the last entry is enough
            // to list it once per side.
            if (side.empty() || side.back() != s) side.push_back(s);
          }
        }
      }
      // Leaves the column without levels, so later code must test heights before using bottom or
      // top. With outside drop-offs the column is built anyway and has at least one level.
      if (!any && !outside) continue;
      for (std::size_t li = 0; li < L; ++li) {
        const bool all = carriers_here[li] == adjacent.size();
        // Without outside drop-offs a layer has thickness only where all adjacent shells carry it;
        // with them, one carrier is enough. If two of three shells carry 0.2 and 0.4, the mean
        // over the carriers gives 0.3 with outside drop-offs and 0 without.
        const bool counts = layers[li].interface ? all : (outside ? carriers_here[li] > 0 : all);
        thickness[li] = counts && carriers_here[li] > 0 ? carried_sum[li] / double(carriers_here[li]) : 0.0;
        if (layers[li].interface) thickness[li] = 0.0;
      }
      // Joints met here from both sides, by their first layer.
      std::map<std::size_t, Vd> connected;
      for (const auto& [joint, side] : sides) {
        // A joint met from one side only is not merged here; its layers stack like any others.
        if (side[0].empty() || side[1].empty()) continue;
        // The merge puts both sides between the same levels, while one shell stacks its layers on
        // top of each other, so a shell on both sides cannot be connected.
        for (const auto s : side[0])
          if (std::find(side[1].begin(), side[1].end(), s) != side[1].end())
            ORVO_RUNTIME_ERROR("active_extrusion_set: Butt joint " + g[joint].get_raw<SequenceEntity>()->id() +
                               " cannot be connected at node " + std::to_string(label_of(g, col.node)) +
                               ": both sides lie on shell " + std::to_string(label_of(g, shells[s].vd)) + ".");
        connected.emplace(joint_range.at(joint).first, joint);
      }
      col.bottom.assign(L, 0);
      col.top.assign(L, 0);
      col.heights.assign(1, 0.0);
      std::uint32_t current = 0;
      // The header has no increment: a plain layer advances by one, a joint jumps past its last
      // layer.
      for (std::size_t li = 0; li < L;) {
        const auto joint_here = connected.find(li);
        if (joint_here == connected.end()) {
          // An interface layer carried by all adjacent shells opens a new level at unchanged
          // height, giving two nodes at the same place so that the layers below and above are not
          // joined. A layer that is not fresh has the same level as bottom and top, which marks it
          // as collapsed at this point.
          const bool fresh = layers[li].interface ? carriers_here[li] == adjacent.size() : thickness[li] > 0.0;
          col.bottom[li] = current;
          if (fresh) {
            col.heights.push_back(col.heights[current] + thickness[li]);
            current = static_cast<std::uint32_t>(col.heights.size() - 1);
          }
          col.top[li] = current;
          ++li;
          continue;
        }
        // The joint's merged column from the current level.
        const Vd joint = joint_here->second;
        const auto [first, last] = joint_range.at(joint);
        std::vector<double> side_thickness[2];
        std::vector<std::size_t> side_layers[2];
        for (std::size_t k = first; k <= last; ++k) {
          if (joints[k].joint == joint) {
            const auto side = static_cast<std::size_t>(joints[k].side);
            side_layers[side].push_back(k);
            // Uses the mean over the carriers whatever the drop-off setting. The two sides lie on
            // different shells, so the test for all adjacent shells would give 0 for both.
            side_thickness[side].push_back(carriers_here[k] > 0 ? carried_sum[k] / double(carriers_here[k]) : 0.0);
            joint_shaped[point * L + k] = 1;
            continue;
          }
          // A layer in the range that is not part of the joint is accepted only if it is collapsed
          // here; it is then pinned to the level below the joint.
          const bool stands = layers[k].interface ? carriers_here[k] == adjacent.size() : thickness[k] > 0.0;
          if (stands)
            ORVO_RUNTIME_ERROR("active_extrusion_set: Butt joint " + g[joint].get_raw<SequenceEntity>()->id() +
                               " cannot be connected at node " + std::to_string(label_of(g, col.node)) + ": ply " +
                               ply_id(g, layers[k].plies.front()) + " lies between its plies.");
          col.bottom[k] = col.top[k] = current;
        }
        const auto merged =
            settings::merge_joint(side_thickness[0], side_thickness[1], tolerance, sm->drop_hanging_nodes());
        // The merged levels are heights above the current level. Entry 0 stands for that level
        // itself, so only entries from 1 on add new ones.
        const double base = col.heights[current];
        std::vector<std::uint32_t> level_node(merged.levels.size(), current);
        for (std::size_t k = 1; k < merged.levels.size(); ++k) {
          col.heights.push_back(base + merged.levels[k]);
          level_node[k] = static_cast<std::uint32_t>(col.heights.size() - 1);
        }
        // Both sides start at the same level, and each layer's top is the next one's bottom. If
        // the levels are 0, 0.2, 0.4 with master_top 2 and slave_top 1, 2, one master layer spans
        // 0 to 0.4 beside two slave layers of 0.2.
        for (std::size_t side = 0; side < 2; ++side) {
          std::uint32_t below = current;
          const auto& tops = side == 0 ? merged.master_top : merged.slave_top;
          for (std::size_t e = 0; e < side_layers[side].size(); ++e) {
            col.bottom[side_layers[side][e]] = below;
            below = col.top[side_layers[side][e]] = level_node[tops[e]];
          }
        }
        current = level_node.back();
        li = last + 1;
      }
      // Makes the heights relative to the shell node: a column 4 high with offset 1 moves by -2
      // and runs from -2 to 2.
      const double shift = -offset_fraction * col.heights[current];
      for (double& h : col.heights) h += shift;
    }
  }

  // Each shell's stack: (layer, the shell whose ply edges it takes), bottom
  // to top. Outside drop-offs also give a shell the layers it does not carry
  // but that have height at one of its corners, with the ply edges of the
  // carrier sharing most corners with it (ties: the lower label). Planned
  // before the settings turn the columns, since the quadratic columns stand
  // only where an element will use them.
  const auto carries = [&](std::size_t s, std::size_t li) {
    for (const auto& entry : shell_layer_list[s])
      if (entry.first == li) return true;
    return false;
  };
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> stacks(shells.size());
  for (std::size_t s = 0; s < shells.size(); ++s) {
    const Shell& shell = shells[s];
    auto& stack = stacks[s];
    for (const auto& entry : shell_layer_list[s]) stack.emplace_back(entry.first, s);
    if (!outside) continue;
    // A set, so that a layer standing at several corners is borrowed only once.
    std::set<std::size_t> spread;
    for (const auto p : shell.points)
      if (!cols[p].heights.empty())
        for (std::size_t li = 0; li < L; ++li)
          if (!layers[li].interface && cols[p].top[li] != cols[p].bottom[li] && !joint_shaped[p * L + li] &&
              !carries(s, li))
            spread.insert(li);
    for (const std::size_t li : spread) {
      std::map<std::size_t, std::size_t> shared;
      for (const auto p : shell.points)
        for (const auto other : points.around(p))
          if (other != s && carries(other, li)) ++shared[other];
      // While best equals s there is no candidate yet. A carrier that shares an edge counts 2 and
      // beats one that touches at a single corner with 1.
      std::size_t best = s;
      for (const auto& [other, count] : shared)
        if (best == s || count > shared[best] ||
            (count == shared[best] && label_of(g, shells[other].vd) < label_of(g, shells[best].vd)))
          best = other;
      if (best != s) stack.emplace_back(li, best);
    }
    // Borrowed layers were appended at the end; this puts them back in their place from bottom to
    // top.
    std::stable_sort(stack.begin(), stack.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Quadratic shells: which shells get an element of each layer (a solid
  // with a standing corner, or an interface element), and so which mid-side
  // columns carry nodes.
  std::vector<char> used, midside_stands(midside_cols.size(), 0);
  if (quadratic) {
    used.assign(shells.size() * L, 0);
    for (std::size_t s = 0; s < shells.size(); ++s) {
      bool any = false;
      for (const auto& [li, source] : stacks[s]) {
        // Has to match the element loop at the end: an interface layer gets an element even where
        // it is collapsed, a solid only if some corner has height. The mid-side nodes are made
        // from this plan.
        bool stands = layers[li].interface;
        for (const auto p : shells[s].points)
          stands = stands || (!cols[p].heights.empty() && cols[p].top[li] != cols[p].bottom[li]);
        used[s * L + li] = stands;
        any = any || stands;
      }
      if (!any) continue;
      for (const Vd m : shells[s].midsides) {
        // The search needs midside_cols in ascending node order with a column for each mid-side
        // node; the result is used without a check.
        const auto it = std::lower_bound(midside_cols.begin(), midside_cols.end(), m,
                                         [](const columns::Column& c, Vd node) { return c.node < node; });
        midside_stands[static_cast<std::size_t>(it - midside_cols.begin())] = 1;
      }
    }
  }

  // Guides turn the columns, snap-to geometries stretch them.
  settings::apply_guides(g, guides, cols, midside_cols, midside_stands);
  // Must come before the nodes are created, because their coordinates are taken from the columns.
  if (!snaps.empty()) {
    std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>> shell_columns;
    for (const auto& shell : shells) shell_columns.emplace_back(shell.vd, shell.points);
    settings::apply_snap_tos(g, snaps, shell_columns, cols);
  }

  // Nothing has been added so far; from here on the graph grows.
  std::uint32_t node_label = properties.update_max_global_node_index() + 1;
  std::uint32_t element_label = properties.update_max_global_element_index() + 1;
  // Start of each column in the flat node list: columns with 3, 0 and 2 levels give 0, 3, 3, 5.
  std::vector<std::size_t> first_node(points.size() + 1, 0);
  for (std::size_t p = 0; p < points.size(); ++p) first_node[p + 1] = first_node[p] + cols[p].heights.size();
  std::vector<Vd> column_nodes(first_node.back(), null_vertex);
  for (std::size_t p = 0; p < points.size(); ++p)
    for (std::size_t k = 0; k < cols[p].heights.size(); ++k)
      column_nodes[first_node[p] + k] =
          orvo::graph::add_vertex(g, boost::make_shared<Node>(node_label++, cols[p].at(k)), true);
  // Null comes back only for a point without levels. A shell with planned elements has levels at
  // all its corners, because its own layers or the outside drop-offs caused those columns to be
  // built.
  const auto bottom_node = [&](std::uint32_t p, std::size_t li) {
    return cols[p].heights.empty() ? null_vertex : column_nodes[first_node[p] + cols[p].bottom[li]];
  };
  const auto top_node = [&](std::uint32_t p, std::size_t li) {
    return cols[p].heights.empty() ? null_vertex : column_nodes[first_node[p] + cols[p].top[li]];
  };

  // Quadratic shells: the mid-side columns' nodes and the nodes halfway up
  // each layer, from the layers' ends on the corner columns.
  detail::QuadraticLevels quadratic_levels;
  if (quadratic) {
    detail::CornerLayers ends;
    // Indexed by p * L + li, like joint_shaped. Points without levels keep null nodes and zero
    // heights.
    ends.bottom.assign(points.size() * L, null_vertex);
    ends.top.assign(points.size() * L, null_vertex);
    ends.bottom_height.assign(points.size() * L, 0.0);
    ends.top_height.assign(points.size() * L, 0.0);
    for (std::uint32_t p = 0; p < points.size(); ++p) {
      if (cols[p].heights.empty()) continue;
      for (std::size_t li = 0; li < L; ++li) {
        ends.bottom[p * L + li] = bottom_node(p, li);
        ends.top[p * L + li] = top_node(p, li);
        ends.bottom_height[p * L + li] = cols[p].heights[cols[p].bottom[li]];
        ends.top_height[p * L + li] = cols[p].heights[cols[p].top[li]];
      }
    }
    std::vector<std::vector<std::uint32_t>> shell_points;
    std::vector<char> interface_layer;
    for (const auto& shell : shells) shell_points.push_back(shell.points);
    for (const auto& layer : layers) interface_layer.push_back(layer.interface);
    quadratic_levels = detail::add_quadratic_levels(g, shell_points, shell_midsides, midside_cols, ends,
                                                    interface_layer, used, node_label);
  }

  // Elements shell by shell, bottom to top, as planned.
  std::vector<Vd> drop_offs;
  std::uint64_t generated = 0;
  for (std::size_t s = 0; s < shells.size(); ++s) {
    const Shell& shell = shells[s];
    const std::size_t n = shell.corners.size();
    for (const auto& [li, source] : stacks[s]) {
      detail::SolidNodes solid;
      solid.n = n;
      // All bottom corners precede all top corners in the same order, so entries i and i + n are
      // the two ends of one column. At a collapsed corner both are the same vertex.
      for (const auto p : shell.points) solid.corners.push_back(bottom_node(p, li));
      for (const auto p : shell.points) solid.corners.push_back(top_node(p, li));
      if (quadratic) {
        for (const Vd m : shell.midsides) solid.midsides.push_back(quadratic_levels.bottom(m, li));
        for (const Vd m : shell.midsides) solid.midsides.push_back(quadratic_levels.top(m, li));
        for (const auto p : shell.points) solid.midsides.push_back(quadratic_levels.middle(p, li));
      }
      const Layer& layer = layers[li];
      if (layer.interface) {
        // Bottom and top corners, then the bottom and the top mid-side nodes.
        const auto type = quadratic ? (n == 4 ? entity_base::INTERFACE_ELEMENT16N : entity_base::INTERFACE_ELEMENT12N)
                                    : (n == 4 ? entity_base::INTERFACE_ELEMENT8N : entity_base::INTERFACE_ELEMENT6N);
        const Vd el = create_element(g, type, element_label++);
        for (const Vd c : solid.corners) boost::add_edge(el, c, g);
        // Leaves out the third group, the nodes halfway up. With n = 4 this gives 8 corners and 8
        // mid-side nodes for the 16-node type, with n = 3 it gives 6 and 6 for the 12-node type.
        for (std::size_t i = 0; quadratic && i < 2 * n; ++i) boost::add_edge(el, solid.midsides[i], g);
        orvo::graph::add_edge(g, layer.plies.front(), el, new ElemWiseInterfaceProperty(true, false), false, false);
        boost::add_edge(el, shell.vd, g);
        boost::add_edge(sm_vd, el, g);
        ++generated;
        continue;
      }
      // The layer has no volume in this shell. Skipping happens before a label is taken, so
      // element labels stay without gaps.
      if (solid.collapsed_count() == n) {
        std::string ids;
        for (const Vd ply : layer.plies) ids += (ids.empty() ? "" : ", ") + ply_id(g, ply);
        ORVO_LOG(warning) << "active_extrusion_set: Ply " << ids << " has no thickness at any corner of shell "
                          << label_of(g, shell.vd) << "; no solid is generated there.";
        continue;
      }
      const auto shape = detail::solid_shape(solid);
      const Vd el = create_element(g, shape.type, element_label++);
      for (const Vd c : shape.nodes) boost::add_edge(el, c, g);
      // A polyhedron is given its faces and directions explicitly. The directions come from the
      // shell it stands on, even if its plies are borrowed from another.
      if (shape.type == entity_base::LAYERED_POLYHEDRON) {
        auto* polyhedron = g[el].get_raw<LayeredPolyhedron>();
        polyhedron->polyhedron_faces(shape.faces);
        polyhedron->normal(shell.normal);
        polyhedron->x_dir(shell.x_dir);
        drop_offs.push_back(el);
      }
      // Copies the ply data of the source shell, which is a neighbour for a borrowed layer; the
      // filter on l.layer keeps only this layer's plies.
      for (const auto& l : shells[source].layers)
        if (l.property && l.layer == li)
          orvo::graph::add_edge(g, el, l.ply, new ElemWisePlyProperty(*l.property), false, false);
      // Ties the element to the shell it stands on, not to the source of its plies.
      boost::add_edge(el, shell.vd, g);
      boost::add_edge(sm_vd, el, g);
      ++generated;
    }
  }
  if (!drop_offs.empty()) sm->add_to_element_set("DropOffSet", drop_offs.begin(), drop_offs.end());
  // Repeated now that the new nodes and elements are in the graph, so that the maxima cover their
  // labels.
  properties.update_max_global_node_index();
  properties.update_max_global_element_index();
  return generated;
}

}  // namespace tamrel::csm::solid_model
