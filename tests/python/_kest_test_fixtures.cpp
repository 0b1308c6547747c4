// Test-only module: the shared model fixtures for the Python tests, which
// never build models by hand. Each builder returns (graph, roles): the
// graph as the script's ModelGraph, the roles a dict of vertex descriptors
// (arrays of them for lists), roles without a vertex left out.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo/vector_property_map.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/set_boundaries.hpp"
#include "tamrel/src/python/csm/frame.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/fixtures/star_builders.hpp"

namespace kest::python_fixtures {

// Declared ahead of the unnamed namespace to have external linkage. Inside it, the same
// declaration would name a different function, local to this translation unit.
void register_probe_fixtures();

namespace {

namespace bp = boost::python;
namespace fx = kest::fixtures;
using tamrel::csm::ModelGraph;
using tamrel::csm::null_vertex;
using tamrel::python::csm::to_numpy;

/// Collects the roles of one model.
class Roles {
public:
  // A part that the builder left out has no key at all, so scripts test for the key and not for a
  // special value. Adding the same role twice keeps the later vertex.
  void add(const char* role, fx::Vd vd) {
    if (vd != null_vertex) roles_[role] = vd;
  }
  // Lists are entered even when empty, so their key is present for every model and may hold an
  // array of length zero.
  void add(const char* role, const std::vector<fx::Vd>& vds) { roles_[role] = to_numpy(vds); }

  // Takes over the graph, so anything that still has to read or extend it must be done before this
  // call. The descriptors in the dict are plain indices and stay valid after the move.
  bp::tuple with(ModelGraph&& graph) const {
    return bp::make_tuple(boost::make_shared<ModelGraph>(std::move(graph)), roles_);
  }

private:
  // Creating this member makes a Python dict, so a Roles object needs a running interpreter.
  // Copies of the handle share one dict, and the returned tuple refers to that same dict.
  bp::dict roles_;
};

// Only the first field of each layout is taken from the script; the others keep their defaults. An
// item that does not convert to a number raises a TypeError in the script.
std::vector<fx::PlyLayout> plies_at(const bp::object& angles) {
  std::vector<fx::PlyLayout> plies;
  for (bp::ssize_t i = 0; i < bp::len(angles); ++i) plies.push_back(fx::PlyLayout{bp::extract<double>(angles[i])});
  return plies;
}

// Builds a new list on every read, so a script that edits the list has to assign it back to change
// the options.
bp::list ply_angles(const fx::PlateOptions& options) {
  bp::list angles;
  for (const auto& ply : options.plies) angles.append(ply.angle);
  return angles;
}

// Replaces the plies as a whole. Fabrics, names, set counts and the like given earlier through
// `plies` are lost, so angles must be set first and details after.
void set_ply_angles(fx::PlateOptions& options, const bp::object& angles) { options.plies = plies_at(angles); }

/// A script sequence as a vector of T.
template <typename T>
std::vector<T> vector_of(const bp::object& items) {
  // Needs an object with a length and integer indexing, such as a list, tuple or array; a
  // generator or a set fails. The elements are copied, so later edits of the script's object have
  // no effect.
  std::vector<T> out;
  for (bp::ssize_t i = 0; i < bp::len(items); ++i) out.push_back(bp::extract<T>(items[i]));
  return out;
}

// Reverse of vector_of. Items reach Python as copies, so `options.plies[0].angle = 45` changes a
// temporary only: a script reads the list, edits it and assigns it back.
template <typename T>
bp::list list_of(const std::vector<T>& items) {
  bp::list out;
  for (const auto& item : items) out.append(item);
  return out;
}

// Members of the extended plate that are vectors, as list properties.
#define KEST_LIST_PROPERTY(Owner, member, T)                                                      \
  bp::list get_##member(const Owner& o) { return list_of(o.member); }                            \
  void set_##member(Owner& o, const bp::object& items) { o.member = vector_of<T>(items); }
// Each use makes a getter and a setter named after the member, here get_plies and set_plies. A
// second owner with a member of the same name would overload them and make `&get_plies` ambiguous
// at registration.
KEST_LIST_PROPERTY(fx::PlateOptions, plies, fx::PlyLayout)
KEST_LIST_PROPERTY(fx::PlateOptions, sensor_types, int)
KEST_LIST_PROPERTY(fx::PlateOptions, sampling_point_elements, long)
KEST_LIST_PROPERTY(fx::PlateOptions, modeling_group, std::size_t)
KEST_LIST_PROPERTY(fx::PlateOptions, butt_joints, fx::ButtJointLayout)
KEST_LIST_PROPERTY(fx::PlateOptions, second_set_elements, std::size_t)
KEST_LIST_PROPERTY(fx::PlateOptions, open_area_elements, std::size_t)
KEST_LIST_PROPERTY(fx::ButtJointLayout, links, fx::ButtJointLink)
#undef KEST_LIST_PROPERTY

bp::tuple plate_roles(fx::Plate&& p) {
  // The overload of `add` follows from the type of each member: a single vertex may be left out, a
  // vector always gives an array. Plates and strips share this function and so the same role
  // names.
  Roles r;
  r.add("nodes", p.nodes);
  r.add("elements", p.elements);
  r.add("material", p.material);
  r.add("core_material", p.core_material);
  r.add("fabric", p.fabric);
  r.add("second_fabric", p.second_fabric);
  r.add("core_fabric", p.core_fabric);
  r.add("element_set", p.element_set);
  r.add("oriented_selection_set", p.oriented_selection_set);
  r.add("modeling_plies", p.modeling_plies);
  r.add("production_plies", p.production_plies);
  r.add("analysis_plies", p.analysis_plies);
  r.add("stackup", p.stackup);
  r.add("sublaminate", p.sublaminate);
  r.add("second_set", p.second_set);
  r.add("interface_layer", p.interface_layer);
  r.add("open_area", p.open_area);
  r.add("cutoff_rule", p.cutoff_rule);
  r.add("taper_edge_set", p.taper_edge_set);
  r.add("sensors", p.sensors);
  r.add("sampling_points", p.sampling_points);
  r.add("section_cuts", p.section_cuts);
  r.add("solid_model", p.solid_model);
  r.add("modeling_group", p.modeling_group);
  r.add("butt_joints", p.butt_joints);
  r.add("solutions", p.solutions);
  r.add("plots", p.plots);
  r.add("user_defined_plot", p.user_defined_plot);
  // Only the graph is moved out of the plate; the roles already hold their own copies of the
  // descriptors.
  return r.with(std::move(p.graph));
}

// Every call builds a separate model and leaves the options unchanged, so a script can reuse one
// options object for several plates.
bp::tuple make_plate(const fx::PlateOptions& options) { return plate_roles(fx::make_plate(options)); }
bp::tuple make_strip(std::size_t n) { return plate_roles(fx::make_strip(n)); }

// Offers just the one switch to scripts; all other options of the stack keep their defaults.
bp::tuple make_solid_stack(bool solid_model) {
  fx::SolidStackOptions options;
  options.solid_model = solid_model;
  fx::SolidStack s = fx::make_solid_stack(options);
  Roles r;
  r.add("shells", s.shells);
  r.add("plies", s.plies);
  r.add("solids", s.solids);
  r.add("polyhedron", s.polyhedron);
  r.add("solver_elements", s.solver_elements);
  r.add("interface_element", s.interface_element);
  r.add("interface_layer", s.interface_layer);
  r.add("material", s.material);
  r.add("element_set", s.element_set);
  r.add("solid_model", s.solid_model);
  return r.with(std::move(s.graph));
}

// A bare mesh: the roles name nodes and elements only, for tests that need no plies, sets or
// materials.
bp::tuple shell_grid(std::size_t nx, std::size_t ny) {
  fx::Grid grid = fx::shell_grid(nx, ny);
  Roles r;
  r.add("nodes", grid.mesh.nodes);
  r.add("elements", grid.mesh.elements);
  return r.with(std::move(grid.mesh.graph));
}

// The rule is marked up to date and unchanged before it enters the graph, so a test starts from a
// settled state and sees only the marks that its own steps leave.
template <typename Rule>
fx::Vd add_rule(ModelGraph& g, Roles& r, const char* role) {
  auto rule = boost::make_shared<Rule>();
  rule->rule_uptodate(true);
  rule->status_changed(false);
  const fx::Vd vd = fx::add_entity(g, rule);
  r.add(role, vd);
  return vd;
}

/// An oriented selection set linked to `elements` (type-22 relations).
fx::Vd add_set_over(ModelGraph& g, const std::vector<fx::Vd>& elements) {
  // An empty element list is allowed and gives a set without element relations, which is what the
  // "empty" outline needs.
  const fx::Vd set = fx::add_entity(g, boost::make_shared<tamrel::csm::OrientedSelectionSet>("Outline"));
  for (const fx::Vd el : elements)
    orvo::graph::add_edge(g, set, el, tamrel::csm::edge_base::OSS_ELEMENT, false, false);
  return set;
}

/// A set over a mesh whose outline is of interest: "patch" (2 x 2 quads),
/// "two_patches" (two 1 x 1 patches apart), "touching" (two quads sharing
/// one corner), "quad8" (2 x 2 eight-node shells), "empty" (no element).
bp::tuple outline_model(const std::string& kind) {
  namespace tc = tamrel::csm;
  ModelGraph g;
  std::vector<fx::Vd> nodes, elements;
  // Adds one unit quad with its lower left corner at (x0, y0), reusing nodes that already exist at
  // a corner's position. Both vectors grow with each call, so later quads can find the nodes of
  // earlier ones.
  auto quad = [&](std::uint32_t label, double x0, double y0, std::uint32_t first_node) {
    std::vector<fx::Vd> corners;
    // The corners run counter-clockwise seen from +z, starting at the lower left, so all quads
    // face the same way.
    const double xs[] = {0, 1, 1, 0}, ys[] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
      const orvo::linalg::Vector3 x(x0 + xs[k], y0 + ys[k], 0.0);
      // The tolerance only absorbs rounding. Since a position never gets a second node, at most
      // one node can match and the loop needs no early exit.
      fx::Vd found = tc::null_vertex;
      for (const fx::Vd n : nodes)
        if ((g[n].template get_raw<tc::Node>()->coordinates() - x).norm() < 1e-12) found = n;
      if (found == tc::null_vertex) {
        // A label is used up even when its corner is shared. For "touching", the second quad
        // starts at 11, finds node 3 at (1, 1) and creates only 12, 13 and 14.
        found = fx::add_node(g, first_node + k, x);
        nodes.push_back(found);
      }
      corners.push_back(found);
    }
    elements.push_back(fx::add_element(g, tc::entity_base::LAYERED_SHELL4N, label, corners));
  };
  if (kind == "patch" || kind == "quad8") {
    fx::Grid grid = fx::shell_grid(2, 2, 1.0, 1.0,
                                   kind == "patch" ? tc::entity_base::LAYERED_SHELL4N : tc::entity_base::LAYERED_SHELL8N);
    // Replaces the local graph as a whole, which is sound because nothing has been added to it
    // yet. The node and element descriptors taken next belong to the graph moved in.
    g = std::move(grid.mesh.graph);
    nodes = grid.mesh.nodes;
    elements = grid.mesh.elements;
  } else if (kind == "two_patches") {
    quad(1, 0.0, 0.0, 1);
    // Starts at x = 5, well away from the first quad that ends at x = 1, so no corner is shared
    // and the model has eight nodes.
    quad(2, 5.0, 0.0, 11);
  } else if (kind == "touching") {
    quad(1, 0.0, 0.0, 1);
    // Its lower left corner is the upper right corner of the first quad. The two share that node
    // but no edge, which leaves seven nodes in all.
    quad(2, 1.0, 1.0, 11);
  } else if (kind != "empty") {
    // Boost.Python turns this into a ValueError, so a misspelt kind fails in the script and does
    // not pass for the empty model.
    throw std::invalid_argument("outline_model: unknown kind " + kind);
  }
  Roles r;
  r.add("nodes", nodes);
  r.add("elements", elements);
  // The set is created here, while the graph is still held locally; the next statement gives the
  // graph away.
  r.add("set", add_set_over(g, elements));
  return r.with(std::move(g));
}

/// The outline of the set's layered elements with node offsets, which the
/// script member never passes: (points, loops) as lists.
bp::tuple outline_with_offsets(const ModelGraph& g, fx::Vd set, const bp::dict& offsets) {
  tamrel::csm::NodeOffsets map;
  // Taken as a list because the loop goes by index, which a Python 3 view of the keys would not
  // allow.
  const bp::list keys = offsets.keys();
  for (bp::ssize_t i = 0; i < bp::len(keys); ++i) {
    // The offset has to be a real tuple. A list or an array of three numbers is refused with a
    // TypeError.
    const bp::tuple t = bp::extract<bp::tuple>(offsets[keys[i]]);
    map[bp::extract<fx::Vd>(keys[i])] = tamrel::python::csm::tuple_to_vector3(t);
  }
  std::vector<fx::Vd> elements;
  // The set can have neighbours that are not elements, such as plies or a draping, so the type is
  // tested before a vertex counts towards the outline.
  for (auto [it, end] = adjacent_vertices(set, g); it != end; ++it)
    if (tamrel::csm::LayeredElement::is(g[*it].type())) elements.push_back(*it);
  const auto [points, loops] = tamrel::csm::graph::boundaries(g, elements, map);
  bp::list point_list, loop_list;
  for (const auto& p : points) point_list.append(tamrel::python::csm::vector3_to_tuple(p));
  for (const auto& loop : loops) {
    bp::list segments;
    // Each segment stays a pair, and the segments stay grouped by loop, so a test can tell
    // separate outlines from one another.
    for (const auto& [i, j] : loop) segments.append(bp::make_tuple(i, j));
    loop_list.append(segments);
  }
  return bp::make_tuple(point_list, loop_list);
}

/// One 2 x 1 quad (label 7) tilted by `degrees` about the x axis.
bp::tuple tilted_quad(double degrees) {
  // The standard cosine takes radians. `up` has length 1 and is the quad's short side: 0 degrees
  // gives (0, 1, 0), flat in the xy plane, and 90 degrees gives (0, 0, 1), upright.
  const double a = degrees * M_PI / 180.0;
  const orvo::linalg::Vector3 up(0.0, std::cos(a), std::sin(a));
  ModelGraph g;
  // The long side of length 2 stays on the x axis for any angle. The corners go round so that the
  // normal is (0, -sin a, cos a), which is +z without a tilt.
  const std::vector<fx::Vd> nodes{fx::add_node(g, 1, orvo::linalg::Vector3::Zero()),
                                  fx::add_node(g, 2, orvo::linalg::Vector3(2.0, 0.0, 0.0)),
                                  fx::add_node(g, 3, orvo::linalg::Vector3(2.0, 0.0, 0.0) + up),
                                  fx::add_node(g, 4, up)};
  Roles r;
  r.add("nodes", nodes);
  // Entered as a single vertex under "element", unlike the "elements" array of the other meshes.
  r.add("element", fx::add_element(g, tamrel::csm::entity_base::LAYERED_SHELL4N, 7, nodes));
  return r.with(std::move(g));
}

/// A 2 x 2 plate with a rule of each kind, all up to date; the tube rule
/// drives the first modeling ply. Beside them: two edge sets, two virtual
/// geometries and a one-dimensional table with the scalar columns "offset"
/// and "angle" and the direction column "dir".
bp::tuple rule_model() {
  namespace tc = tamrel::csm;
  // The mesh size comes from the defaults; only the second fabric and the stackup are asked for in
  // addition.
  fx::PlateOptions options;
  options.second_fabric = true;
  options.stackup = true;
  fx::Plate p = fx::make_plate(options);
  ModelGraph& g = p.graph;
  Roles r;
  r.add("fabric", p.fabric);
  r.add("stackup", p.stackup);
  r.add("rosettes", std::vector<fx::Vd>{fx::add_entity(g, boost::make_shared<tc::Rosette>("R1")),
                                        fx::add_entity(g, boost::make_shared<tc::Rosette>("R2"))});
  r.add("nodes", p.nodes);
  r.add("elements", p.elements);
  r.add("element_set", p.element_set);
  r.add("oriented_selection_set", p.oriented_selection_set);
  r.add("modeling_plies", p.modeling_plies);
  add_rule<tc::ParallelSelectionRule>(g, r, "parallel");
  add_rule<tc::CylindricalSelectionRule>(g, r, "cylindrical");
  add_rule<tc::SphericalSelectionRule>(g, r, "spherical");
  // The one rule whose vertex is kept, since it is linked to a ply below. The other rules stand in
  // the graph without such a link, free for a test to attach.
  const fx::Vd tube = add_rule<tc::TubeSelectionRule>(g, r, "tube");
  add_rule<tc::CutoffSelectionRule>(g, r, "cutoff");
  add_rule<tc::VariableOffsetSelectionRule>(g, r, "variable_offset");
  add_rule<tc::CADSelectionRule>(g, r, "cad");
  fx::link_rule(g, p.modeling_plies.front(), tube);
  // The first three and the last three of the plate's nine nodes, so the two edge sets have no
  // node in common.
  r.add("edge_sets", std::vector<fx::Vd>{fx::add_edge_set(g, {p.nodes[0], p.nodes[1], p.nodes[2]}, false, "Edges1"),
                                         fx::add_edge_set(g, {p.nodes[6], p.nodes[7], p.nodes[8]}, false, "Edges2")});
  r.add("virtual_geometries",
        std::vector<fx::Vd>{fx::add_virtual_geometry(g, fx::rectangle(0, 1, 0, 1)).virtual_geometry,
                            fx::add_virtual_geometry(g, fx::rectangle(1, 2, 0, 1)).virtual_geometry});
  auto table = boost::make_shared<tc::LookUpTable1D>("Table");
  // Two coordinates mean that every column added below must bring two values, one for each row.
  table->set_coordinates({0.0, 2.0});
  table->add_column("offset", std::vector<double>{1.0, 2.0});
  table->add_column("angle", std::vector<double>{10.0, 20.0});
  table->add_column("dir", std::vector<orvo::linalg::Vector3>{orvo::linalg::Vector3::UnitX(),
                                                              orvo::linalg::Vector3::UnitY()});
  // Called after the last column, so that the table is brought up to date with all of its content
  // before it enters the graph.
  table->update();
  r.add("table", fx::add_entity(g, table));
  // The set's draping with a flat wrap: a 2 x 1 triangle outline.
  auto draping = boost::make_shared<tc::Draping>("Wrap");
  // Only the last two arguments are filled: points by label and edges as pairs of those labels.
  // The edges 1-2, 2-3 and 3-1 close the triangle (0, 0), (2, 0), (2, 1).
  draping->initialize({}, {}, {}, {}, {{1, {0.0, 0.0}}, {2, {2.0, 0.0}}, {3, {2.0, 1.0}}},
                      {{1, {1, 2}}, {2, {2, 3}}, {3, {3, 1}}});
  const fx::Vd draping_vd = fx::add_entity(g, draping);
  // The relation makes this the draping of the plate's own set, so code that starts from the set
  // can reach the wrap.
  orvo::graph::add_edge(g, p.oriented_selection_set, draping_vd, tc::edge_base::OSS_DRAPING, false, false);
  r.add("draping", draping_vd);
  return r.with(std::move(p.graph));
}

/// Adds the T300/5208 ply material; returns its vertex.
fx::Vd add_t300_5208(ModelGraph& graph) { return orvo::graph::add_vertex(graph, fx::t300_5208(), true); }

/// A graph function that returns a 3-vector as it is: scripts get a
/// `vector_3_of_float` once `_linear_algebra` is imported.
orvo::linalg::Vector3 element_center(const ModelGraph& graph, fx::Vd vd) {
  // The number from the script goes through checked_vertex before the graph is used with it, as in
  // the other functions here that take a single vertex.
  return tamrel::csm::element::center(graph, tamrel::python::csm::checked_vertex(graph, vd));
}

/// Entries a float property map holds, which scripts cannot ask the map.
std::size_t property_map_size(const orvo::vector_property_map<double>& map) { return map.size(); }

/// Address of a vector's storage modulo 16: Eigen's aligned loads need 0.
std::size_t storage_alignment(const orvo::linalg::Vector6& v) {
  // Taken by reference on purpose: a copy would have an address of its own and hide that of the
  // script's object. A result of 8 means that the data starts halfway between two 16-byte
  // boundaries.
  return reinterpret_cast<std::uintptr_t>(v.data()) % 16;
}

/// Scripts cannot clear the id-follows-name flag of a ply; tests of the
/// renaming need it clear.
void set_id_follows_name(tamrel::NamedEntity<tamrel::csm::entity_base, tamrel::csm::SequenceEntity>& entity,
                         bool value) {
  entity.id_follows_name(value);
}

/// The set's up-to-date flags by name, which scripts see only as one status.
bp::dict oss_flags(const tamrel::csm::OrientedSelectionSet& s) {
  // The keys are shorter than the member names; "local_angles" is the flag of the local element
  // reference angles. The dict is a snapshot and does not follow later changes.
  bp::dict flags;
  flags["elements"] = s.elements_uptodate();
  flags["orientations"] = s.orientations_uptodate();
  flags["draping"] = s.draping_uptodate();
  flags["local_angles"] = s.local_element_ref_angles_uptodate();
  return flags;
}

/// Marks the set up to date and unchanged, as after a model update.
void set_oss_uptodate(tamrel::csm::OrientedSelectionSet& s) {
  // Raises the same four flags that oss_flags reports, and drops the changed mark after them.
  s.elements_uptodate(true);
  s.orientations_uptodate(true);
  s.draping_uptodate(true);
  s.local_element_ref_angles_uptodate(true);
  s.status_changed(false);
}

/// The entity's up-to-date flags by name.
bp::dict entity_flags(const ModelGraph& graph, fx::Vd vd) {
  // Works for any kind of entity, as the names come with the flags. Writing to the returned dict
  // does not touch the entity; set_entity_flags does that.
  bp::dict out;
  for (const auto& [name, value] : fx::flags(graph, tamrel::python::csm::checked_vertex(graph, vd))) out[name] = value;
  return out;
}

/// Sets the named flags (all of them when `names` is None) and clears the changed mark.
void set_entity_flags(ModelGraph& graph, fx::Vd vd, const bp::object& names, bool value) {
  vd = tamrel::python::csm::checked_vertex(graph, vd);
  // None and an empty list differ: None selects every flag, while an empty list is passed on as an
  // empty selection.
  if (names.is_none()) return fx::set_all_flags(graph, vd, value);
  // The names go through a set, so their order does not matter and a repeated name counts once.
  const auto list = vector_of<std::string>(names);
  fx::set_flags(graph, vd, std::set<std::string>(list.begin(), list.end()), value);
}

// The vertex must hold a sequence entity, that is a ply, an interface layer or a butt joint,
// because the number is read through that base.
std::uint32_t ply_nr(const ModelGraph& graph, fx::Vd vd) {
  return graph[tamrel::python::csm::checked_vertex(graph, vd)].get_raw<tamrel::csm::SequenceEntity>()->ply_nr();
}
// Stores the number as given, without looking at other entities. A 0 or a number already in use
// stays until the sequence step of a model update renumbers.
void set_ply_nr(ModelGraph& graph, fx::Vd vd, std::uint32_t nr) {
  graph[tamrel::python::csm::checked_vertex(graph, vd)].get_raw<tamrel::csm::SequenceEntity>()->ply_nr(nr);
}

/// (other end, ply type, level) of every butt-joint edge (170) at the
/// vertex, in edge order: scripts see neither edge objects nor their order.
bp::list butt_joint_links(const ModelGraph& graph, fx::Vd vd) {
  vd = tamrel::python::csm::checked_vertex(graph, vd);
  bp::list out;
  // Walks all edges at the vertex and keeps only the butt-joint ones; the type test also guards
  // the cast below, since other edges carry other properties.
  for (auto [it, end] = out_edges(vd, graph); it != end; ++it)
    if (graph[*it].type() == tamrel::csm::edge_base::BUTT_JOINT) {
      const auto* p = graph[*it].get_raw<tamrel::csm::ButtJointEdgeProperty>();
      // The ply type is handed over as an int, so scripts can compare it without a Python type for
      // the enumeration.
      out.append(bp::make_tuple(target(*it, graph), static_cast<int>(p->ply_type()), p->level()));
    }
  return out;
}

/// Records the log while it lives: `records()` gives (level, text) pairs.
class LogCapture {
public:
  bp::list records() const {
    // Indexed by the numeric level, so the order of the names must match the order of the log
    // levels, with trace as 0 and fatal as 5.
    static const char* const levels[] = {"trace", "debug", "info", "warning", "error", "fatal"};
    bp::list out;
    for (const auto& [level, text] : sink_->records()) out.append(bp::make_tuple(levels[level], text));
    return out;
  }
  // Forgets what was recorded so far but keeps listening, so a script can set up a model, clear,
  // and then check the messages of one step.
  void clear() { sink_->clear(); }

private:
  // Recording starts when the object is created. The shared pointer lets Boost.Python copy the
  // object: copies use the same sink, and it lives until the last one is gone.
  std::shared_ptr<orvo::log::CaptureSink> sink_ = std::make_shared<orvo::log::CaptureSink>();
};

}  // namespace

void register_kest_test_fixtures_module() {
  // Definitions go into the current Boost.Python scope, so this function has to run during the
  // module's initialisation.
  bp::class_<LogCapture>("LogCapture").def("records", &LogCapture::records).def("clear", &LogCapture::clear);
  bp::def("flags", &entity_flags, (bp::arg("graph"), bp::arg("vertex")));
  // The default for `names` is None, so set_flags(graph, vertex) with no more arguments marks
  // every flag of the entity up to date.
  bp::def("set_flags", &set_entity_flags,
          (bp::arg("graph"), bp::arg("vertex"), bp::arg("names") = bp::object(), bp::arg("value") = true));
  bp::def("ply_nr", &ply_nr, (bp::arg("graph"), bp::arg("vertex")));
  bp::def("set_ply_nr", &set_ply_nr, (bp::arg("graph"), bp::arg("vertex"), bp::arg("nr")));
  // The extended plate of the propagation tests: groups, butt joints,
  // sensors, sampling points, section cuts, solid models, solutions.
  bp::class_<fx::PlyLayout>("PlyLayout")
      .def_readwrite("angle", &fx::PlyLayout::angle)
      .def_readwrite("fabric", &fx::PlyLayout::fabric)
      .def_readwrite("name", &fx::PlyLayout::name)
      .def_readwrite("sets", &fx::PlyLayout::sets)
      .def_readwrite("cutoff_rule", &fx::PlyLayout::cutoff_rule)
      .def_readwrite("taper_edge", &fx::PlyLayout::taper_edge)
      .def_readwrite("core_geometry", &fx::PlyLayout::core_geometry);
  // Registering the type gives it the converters that `links` of a joint layout needs in both
  // directions; without them, reading or assigning that list would fail.
  bp::class_<fx::ButtJointLink>("ButtJointLink")
      .def_readwrite("ply", &fx::ButtJointLink::ply)
      .def_readwrite("side", &fx::ButtJointLink::side)
      .def_readwrite("level", &fx::ButtJointLink::level);
  // `links` goes through its getter and setter because a std::vector has no converter of its own;
  // the plain members can be exposed directly.
  bp::class_<fx::ButtJointLayout>("ButtJointLayout")
      .def_readwrite("ply_nr", &fx::ButtJointLayout::ply_nr)
      .def_readwrite("active", &fx::ButtJointLayout::active)
      .add_property("links", &get_links, &set_links);
  // `ply_angles` and `plies` both write the same vector, so the later assignment wins. Assigning
  // [0, 90] to `ply_angles` leaves two plies with default layouts apart from the angle.
  bp::class_<fx::PlateOptions>("PlateOptions")
      .def_readwrite("nx", &fx::PlateOptions::nx)
      .def_readwrite("ny", &fx::PlateOptions::ny)
      .def_readwrite("dx", &fx::PlateOptions::dx)
      .def_readwrite("dy", &fx::PlateOptions::dy)
      .def_readwrite("fabric_thickness", &fx::PlateOptions::fabric_thickness)
      .def_readwrite("derived_plies", &fx::PlateOptions::derived_plies)
      .def_readwrite("second_fabric", &fx::PlateOptions::second_fabric)
      .def_readwrite("core", &fx::PlateOptions::core)
      .def_readwrite("stackup", &fx::PlateOptions::stackup)
      .def_readwrite("sublaminate", &fx::PlateOptions::sublaminate)
      .def_readwrite("second_set", &fx::PlateOptions::second_set)
      .def_readwrite("interface_layer", &fx::PlateOptions::interface_layer)
      .add_property("ply_angles", &ply_angles, &set_ply_angles)
      .add_property("plies", &get_plies, &set_plies)
      .add_property("sensor_types", &get_sensor_types, &set_sensor_types)
      .add_property("sampling_point_elements", &get_sampling_point_elements, &set_sampling_point_elements)
      .add_property("modeling_group", &get_modeling_group, &set_modeling_group)
      .add_property("butt_joints", &get_butt_joints, &set_butt_joints)
      .add_property("second_set_elements", &get_second_set_elements, &set_second_set_elements)
      .def_readwrite("second_set_reversed", &fx::PlateOptions::second_set_reversed)
      .def_readwrite("section_cuts", &fx::PlateOptions::section_cuts)
      .def_readwrite("solid_model", &fx::PlateOptions::solid_model)
      .def_readwrite("solutions", &fx::PlateOptions::solutions)
      .def_readwrite("user_defined_plot", &fx::PlateOptions::user_defined_plot)
      .def_readwrite("interface_sets", &fx::PlateOptions::interface_sets)
      .add_property("open_area_elements", &get_open_area_elements, &set_open_area_elements);
  // The default argument is converted to a Python object right here, so PlateOptions must be
  // registered above this line or the import fails. That one object serves all calls without
  // options, which is fine as make_plate only reads it.
  bp::def("make_plate", &make_plate, (bp::arg("options") = fx::PlateOptions{}));
  bp::def("make_strip", &make_strip, (bp::arg("n")));
  bp::def("make_solid_stack", &make_solid_stack, (bp::arg("solid_model") = false));
  bp::def("rule_model", &rule_model);
  bp::def("oss_flags", &oss_flags, (bp::arg("set")));
  bp::def("set_oss_uptodate", &set_oss_uptodate, (bp::arg("set")));
  bp::def("outline_model", &outline_model, (bp::arg("kind")));
  bp::def("outline_with_offsets", &outline_with_offsets, (bp::arg("graph"), bp::arg("set"), bp::arg("offsets")));
  bp::def("tilted_quad", &tilted_quad, (bp::arg("degrees")));
  bp::def("shell_grid", &shell_grid, (bp::arg("nx"), bp::arg("ny")));
  bp::def("add_t300_5208", &add_t300_5208, (bp::arg("graph")));
  bp::def("element_center", &element_center, (bp::arg("graph"), bp::arg("vertex")));
  bp::def("set_id_follows_name", &set_id_follows_name, (bp::arg("entity"), bp::arg("value")));
  bp::def("property_map_size", &property_map_size, (bp::arg("map")));
  bp::def("storage_alignment", &storage_alignment, (bp::arg("vector")));
  bp::def("butt_joint_links", &butt_joint_links, (bp::arg("graph"), bp::arg("vertex")));
  // Runs inside the same scope, so what it defines lands in this module beside the functions
  // above.
  register_probe_fixtures();
}

}  // namespace kest::python_fixtures

namespace kest::python_fixtures {
void register_cad_plot_fixtures();
void register_log_fixtures();
}  // namespace kest::python_fixtures

// The name must equal the file name of the extension module, since Python looks for an
// initialisation function built from it.
BOOST_PYTHON_MODULE(_kest_test_fixtures) {
  // Runs first, so the shared option and layout types are registered before the other two groups
  // add their definitions to the same module.
  kest::python_fixtures::register_kest_test_fixtures_module();
  kest::python_fixtures::register_cad_plot_fixtures();
  kest::python_fixtures::register_log_fixtures();
}
