// Oriented selection sets for scripts: orientation and draping settings,
// the links to element sets, rosettes, selection rules, the draping
// material and a reference-direction column, and deleting a set. Changes
// only mark the set out of date; the model update recomputes it.

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/oriented_selection_set_func.hpp"
#include "tamrel/src/csm/oriented_selection_set_links.hpp"
#include "tamrel/src/csm/flat_wrap_export.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/set_boundaries.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/script_functor.hpp"

namespace tamrel::python::csm {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
namespace oss = tamrel::csm::oriented_selection_set;
using Set = tc::OrientedSelectionSet;
using GraphPtr = boost::shared_ptr<ModelGraph>;
using orvo::linalg::Vector3;

// Scripts get a fresh tuple, not a view of the stored vector, so changing one coordinate means
// assigning a whole tuple, which then passes through the setter and its flag.
bp::tuple orientation_point(const Set& s) { return vector3_to_tuple(s.orientation_point()); }
void set_orientation_point(Set& s, const bp::tuple& t) {
  s.orientation_point(tuple_to_vector3(t));
  // The flag is cleared after the new value is stored. If the tuple conversion throws, the set
  // keeps both its old point and its old state.
  s.orientations_uptodate(false);
}
bp::tuple orientation_direction(const Set& s) { return vector3_to_tuple(s.orientation_direction()); }
void set_orientation_direction(Set& s, const bp::tuple& t) {
  s.orientation_direction(tuple_to_vector3(t));
  s.orientations_uptodate(false);
}
// Reading is allowed for an undraped set too; the stored direction is returned whatever
// `draping()` says.
bp::tuple draping_direction(const Set& s) { return vector3_to_tuple(s.draping_direction()); }
/// The direction matters only to a draped set.
void set_draping_direction(Set& s, const bp::tuple& t) {
  s.draping_direction(tuple_to_vector3(t));
  // With `draping()` false the new direction is stored and the draping flag keeps its value; with
  // `draping()` true the flag goes to false, so the next model update drapes again.
  if (s.draping()) s.draping_uptodate(false);
}
bp::tuple seed_point(const Set& s) { return vector3_to_tuple(s.seed_point()); }
void set_seed_point(Set& s, const bp::tuple& t) {
  s.seed_point(tuple_to_vector3(t));
  // Unlike the direction, a new seed point marks the draping out of date whether or not the set is
  // draped.
  s.draping_uptodate(false);
}

/// The objects at `vds`, as a tuple.
bp::tuple objects(const ModelGraph& g, const std::vector<VertexDesc>& vds) {
  // Order and repeats of `vds` carry over to the result, and an empty vector gives an empty tuple
  // rather than None.
  bp::list out;
  for (const auto vd : vds) out.append(entity_object(g, vd));
  return bp::tuple(out);
}

// None stands both for a set without a draping material and for a linked vertex that is neither a
// fabric nor a stackup, so a script cannot tell the two apart.
bp::object get_draping_material(const Set& s, const ModelGraph& g) {
  const VertexDesc m = oss::get_draping_material(g, s.vertex(g));
  // The null vertex has to be ruled out before `g[m]` is read, because it is a marker and not an
  // index into the graph.
  if (m == tc::null_vertex) return bp::object();
  const auto type = g[m].type();
  if (type != tc::entity_base::FABRIC && type != tc::entity_base::STACKUP) return bp::object();
  return entity_object(g, m);
}
void set_draping_material(const Set& s, ModelGraph& g, VertexDesc m) {
  // The set is located first: `vertex` throws when the set is not in `g`, and then no link is
  // attempted.
  const VertexDesc own = s.vertex(g);
  oss::add_draping_material(g, own, checked_vertex(g, m));
}
void remove_draping_material(const Set& s, ModelGraph& g) { oss::remove_draping_material(g, s.vertex(g)); }

bp::tuple get_element_sets(const Set& s, const ModelGraph& g) {
  // The neighbours are gathered as plain vertices first and turned into script objects in one go
  // by `objects`, a pattern the other link getters share.
  std::vector<VertexDesc> sets;
  for (auto [it, end] = adjacent_vertices(s.vertex(g), g); it != end; ++it)
    if (g[*it].type() == tc::entity_base::ELEMENT_SET) sets.push_back(*it);
  return objects(g, sets);
}
// The link editors for element sets, rosettes and rules are static in Python and take vertices, so
// a script needs no set object to call them. The new edge is handed back.
tc::EdgeDesc add_element_set(ModelGraph& g, VertexDesc s, VertexDesc e) {
  // Called for its check alone: the result is dropped and `s` is passed on as given. As a separate
  // statement it is certain to run before the check of `e`.
  checked_vertex(g, s);
  return oss::add_element_set(g, s, checked_vertex(g, e));
}
void remove_element_set(ModelGraph& g, VertexDesc s, VertexDesc e) {
  checked_vertex(g, s);
  oss::remove_element_set(g, s, checked_vertex(g, e));
}
// The count comes straight from the library call; `clear_selection_rules` below has no such result
// and gives None in Python.
std::size_t clear_element_sets(ModelGraph& g, VertexDesc s) { return oss::clear_element_sets(g, checked_vertex(g, s)); }

bp::tuple get_rosettes(const Set& s, const ModelGraph& g) {
  std::vector<VertexDesc> rosettes;
  // This walks edges, not neighbours, because the link type decides: a rosette joined to the set
  // by another type of edge is not listed.
  for (auto [it, end] = out_edges(s.vertex(g), g); it != end; ++it)
    if (g[*it].type() == tc::edge_base::OSS_ROSETTE) rosettes.push_back(target(*it, g));
  return objects(g, rosettes);
}
tc::EdgeDesc add_rosette(ModelGraph& g, VertexDesc s, VertexDesc r) {
  checked_vertex(g, s);
  return oss::add_rosette(g, s, checked_vertex(g, r));
}
void remove_rosette(ModelGraph& g, VertexDesc s, VertexDesc r) {
  checked_vertex(g, s);
  oss::remove_rosette(g, s, checked_vertex(g, r));
}
std::size_t clear_rosettes(ModelGraph& g, VertexDesc s) { return oss::clear_rosettes(g, checked_vertex(g, s)); }

/// Rules of every kind a set can use; a cut-off rule linked by other means
/// is passed over with a warning.
bp::tuple get_selection_rules(const Set& s, const ModelGraph& g) {
  std::vector<VertexDesc> rules;
  for (auto [it, end] = adjacent_vertices(s.vertex(g), g); it != end; ++it) {
    const auto type = g[*it].type();
    // Neighbours outside the rule family, such as element sets, drop out silently here; the
    // warning below is kept for cut-off rules. A set linked to one tube rule, one cut-off rule and
    // one element set yields a single rule and a single warning.
    if (!tc::ElementSelectionRule::is(type)) continue;
    if (type == tc::entity_base::CUTOFF_SELECTION_RULE) {
      ORVO_LOG(warning) << "oriented selection set: get_selection_rules - Object " << static_cast<int>(type)
                        << " is not supported";
      // Skipping instead of raising keeps the remaining rules available to the script.
      continue;
    }
    rules.push_back(*it);
  }
  return objects(g, rules);
}
tc::EdgeDesc add_selection_rule(ModelGraph& g, VertexDesc s, VertexDesc r) {
  checked_vertex(g, s);
  return oss::add_selection_rule(g, s, checked_vertex(g, r));
}
void remove_selection_rule(ModelGraph& g, VertexDesc s, VertexDesc r) {
  checked_vertex(g, s);
  oss::remove_selection_rule(g, s, checked_vertex(g, r));
}
void clear_selection_rules(ModelGraph& g, VertexDesc s) { oss::clear_selection_rules(g, checked_vertex(g, s)); }

bp::object get_draping_obj(const Set& s, const ModelGraph& g) {
  const auto [draping, found] = oss::get_draping(g, s.vertex(g));
  // The vertex in `draping` is used only when `found` is true; otherwise the script gets None.
  return found ? entity_object(g, draping) : bp::object();
}

// Static in Python, and keyed by element label instead of vertex. The result stays a `Vector3`, so
// a Python conversion for that type must be registered by the time of the call, whereas the
// properties above return tuples.
Vector3 normal_from_id(const ModelGraph& g, std::uint32_t label) {
  return tc::layered_element::normal_from_id(g, label);
}

// The result reflects the links the graph holds now. Nothing is recomputed, so after an edit the
// set may list its former elements until the model is updated.
bp::object elements(const Set& s, const ModelGraph& g) {
  const tc::entity_type_set types = Set::element_types();
  std::vector<std::uint32_t> labels;
  for (auto [it, end] = adjacent_vertices(s.vertex(g), g); it != end; ++it)
    if (types.count(g[*it].type()) != 0) labels.push_back(g[*it].template get_raw<tc::Element>()->label());
  // The labels follow the order in which the graph gives the neighbours and are not sorted.
  return to_numpy(labels);
}

// The current orientation point goes into the search even while the orientations are marked out of
// date. The vertex found is translated to its label, the number scripts use for elements.
std::uint32_t reference_element_id(const Set& s, const ModelGraph& g) {
  const VertexDesc el = oss::reference_element(g, s.vertex(g), s.orientation_point());
  return g[el].template get_raw<tc::Element>()->label();
}

void delete_aligned_pick_group(Set& s, ModelGraph& g) {
  // The vertex is looked up before any flag changes, so a set that is not in the graph raises with
  // its state intact.
  const VertexDesc vd = s.vertex(g);
  s.elements_uptodate(false);
  s.orientations_uptodate(false);
  s.local_element_ref_angles_uptodate(false);
  s.draping_uptodate(false);
  // Dependents have to be told while the vertex still has its links; once it is removed, nothing
  // in the graph leads from the set to them.
  tc::update_aligned_pick_group_dependencies(g, vd);
  orvo::graph::remove_vertex(g, vd);
}

/// (points as an (n, 3) array, loops as (m, 2) arrays of point indices).
bp::tuple boundaries(const Set& s, const ModelGraph& g) {
  ORVO_LOG(debug) << "Get Boundaries of Oriented Selection Set";
  std::vector<VertexDesc> elements;
  // Only layered elements are taken, while `elements` goes by `Set::element_types()`, so the two
  // need not cover the same elements.
  for (auto [it, end] = adjacent_vertices(s.vertex(g), g); it != end; ++it)
    if (tc::LayeredElement::is(g[*it].type())) elements.push_back(*it);
  const auto [points, loops] = tc::graph::boundaries(g, elements, tc::NodeOffsets());
  std::vector<double> xyz;
  xyz.reserve(3 * points.size());
  // Coordinates are laid out point by point to suit the reshape below: (0, 0, 0) and (1, 0, 0)
  // become 0, 0, 0, 1, 0, 0 and then a (2, 3) array.
  for (const auto& p : points) xyz.insert(xyz.end(), {p.x(), p.y(), p.z()});
  bp::list loop_list;
  for (const auto& loop : loops) {
    std::vector<std::uint64_t> ij;
    ij.reserve(2 * loop.size());
    // Each loop entry is a pair of point indices. The pairs (0, 1), (1, 2), (2, 0) are flattened
    // to 0, 1, 1, 2, 2, 0 and reshaped to (3, 2).
    for (const auto& [i, j] : loop) ij.insert(ij.end(), {i, j});
    // Loops can differ in length, so each gets its own array in a list instead of all sharing one
    // array.
    loop_list.append(to_numpy(ij).attr("reshape")(loop.size(), 2));
  }
  // Passing the row count explicitly keeps the second dimension at 3 even without points: the
  // result is then an empty (0, 3) array.
  return bp::make_tuple(to_numpy(xyz).attr("reshape")(points.size(), 3), loop_list);
}

}  // namespace

namespace oes_detail {

/// Writes the set's flat wrap in the format the path's extension names.
void export_flat_wrap(const Set& s, const ModelGraph& g, const std::string& path, const std::string& text) {
  const VertexDesc vd = s.vertex(g);
  // Only the last extension counts, with its dot and in lower case: "wing.v2.DXF" gives ".dxf". A
  // path without an extension gives an empty string and ends in the error below.
  const std::string ext = boost::algorithm::to_lower_copy(boost::filesystem::path(path).extension().string());
  if (ext == ".dxf") {
    // `text` is used for DXF alone; the STEP and IGES branch ignores it.
    tc::draping::write_flatwrap_dxf(g, vd, path, text);
    return;
  }
  if (ext == ".stp" || ext == ".step" || ext == ".igs" || ext == ".iges") {
    // The exporter accepts several sets, so this one is passed as a list of one. It receives the
    // path as the script wrote it, not the lower-case extension.
    tc::draping::export_flat_wraps(path, g, {vd}, 1);
    return;
  }
  // Reached before anything is written, so an unsupported extension leaves no output from this
  // function.
  ORVO_RUNTIME_ERROR("export_flat_wrap: " + ext + " is none of the supported formats DXF, STP or IGS.");
}

}  // namespace oes_detail

namespace {

// The graph comes in as a shared pointer because the functor returned to the script is constructed
// from that pointer, not from a reference.
bp::tuple get_reference_direction_field(const Set& s, const GraphPtr& g) {
  const tc::OrientedSelectionSetFunc<ModelGraph> set(*g, s.vertex(*g));
  const auto [table, column] = set.reference_direction_field();
  // The column name is returned even without a table, so the result is a pair in every case and
  // can be unpacked without a test.
  if (table == tc::null_vertex) return bp::make_tuple(bp::object(), column);
  const auto type = (*g)[table].type();
  // Each table type has its own functor class, so the vertex type has to be known before the
  // functor is made. A new table type needs a branch here, or it ends in the warning with None.
  if (type == tc::entity_base::LOOKUP_TABLE3D)
    return bp::make_tuple(boost::make_shared<ScriptFunctor<tc::LookUpTable3DFunc>>(g, table), column);
  if (type == tc::entity_base::LOOKUP_TABLE1D)
    return bp::make_tuple(boost::make_shared<ScriptFunctor<tc::LookUpTable1DFunc>>(g, table), column);
  ORVO_LOG(warning) << "oriented selection set: get_reference_direction_field - Object " << static_cast<int>(type)
                    << " is not supported";
  return bp::make_tuple(bp::object(), column);
}
void set_reference_direction_field(const Set& s, ModelGraph& g, VertexDesc table, const std::string& column) {
  const VertexDesc own = s.vertex(g);
  // The set's vertex was resolved on the line before, so a set outside the graph raises before
  // `table` is checked.
  tc::OrientedSelectionSetFunc<ModelGraph>(g, own).set_reference_direction_field(checked_vertex(g, table), column);
}
void remove_reference_direction_field(const Set& s, ModelGraph& g) {
  tc::OrientedSelectionSetFunc<ModelGraph>(g, s.vertex(g)).remove_reference_direction_field();
}

}  // namespace

void register_aligned_pick_group_module() {
  register_index_converters();
  bp::enum_<Set::rosette_selection_method_enum>("rosette_selection_method")
      .value("minimum_angle", Set::minimum_angle)
      .value("maximum_angle", Set::maximum_angle)
      .value("minimum_distance", Set::minimum_distance)
      .value("minimum_angle_superposed", Set::minimum_angle_superposed)
      .value("maximum_angle_superposed", Set::maximum_angle_superposed)
      .value("minimum_distance_superposed", Set::minimum_distance_superposed)
      .value("kelvo_classic", Set::kelvo_classic)
      .value("tabular_values", Set::tabular_values);
  // The base has to be registered before the set class: Boost.Python looks up the Python type of
  // each base while it creates the derived class.
  expose_named_entity<Set>("NamedEntityOrientedSelectionSetT");
  // The constructor from a name: orientation point (0, 0, 0), direction
  // (0, 0, 1), the minimum-angle rosette choice.
  auto cls = expose_entity<Set, tamrel::NamedEntity<tc::entity_base, Set>>("OrientedSelectionSet");
  // The vector properties use the wrappers above, which convert tuples and clear flags. The scalar
  // ones bind the set's own accessors directly, so any flag handling for them lies in `Set`. The
  // casts pick getter or setter, as both share one name.
  cls.add_property("orientation_point", &orientation_point, &set_orientation_point)
      .add_property("orientation_direction", &orientation_direction, &set_orientation_direction)
      .add_property("draping_direction", &draping_direction, &set_draping_direction)
      .add_property("draping_seed_point", &seed_point, &set_seed_point)
      .add_property("draping_mesh_size", static_cast<double (Set::*)() const>(&Set::draping_mesh_size),
                    static_cast<void (Set::*)(double)>(&Set::draping_mesh_size))
      .add_property("auto_draping_direction", static_cast<bool (Set::*)() const>(&Set::auto_draping_direction),
                    static_cast<void (Set::*)(bool)>(&Set::auto_draping_direction))
      .add_property("draping", static_cast<bool (Set::*)() const>(&Set::draping),
                    static_cast<void (Set::*)(bool)>(&Set::draping))
      .add_property("status", &Set::status)
      .def("get_draping_material", &get_draping_material)
      .def("set_draping_material", &set_draping_material)
      .def("remove_draping_material", &remove_draping_material)
      .def("get_element_sets", &get_element_sets)
      .def("add_element_set", &add_element_set)
      .staticmethod("add_element_set")
      .def("remove_element_set", &remove_element_set)
      .staticmethod("remove_element_set")
      .def("clear_element_sets", &clear_element_sets)
      .staticmethod("clear_element_sets")
      .def("get_rosettes", &get_rosettes)
      .def("add_rosette", &add_rosette)
      .staticmethod("add_rosette")
      .def("remove_rosette", &remove_rosette)
      .staticmethod("remove_rosette")
      .def("clear_rosettes", &clear_rosettes)
      .staticmethod("clear_rosettes")
      .def("get_selection_rules", &get_selection_rules)
      .def("add_selection_rule", &add_selection_rule)
      .staticmethod("add_selection_rule")
      .def("remove_selection_rule", &remove_selection_rule)
      .staticmethod("remove_selection_rule")
      .def("clear_selection_rules", &clear_selection_rules)
      .staticmethod("clear_selection_rules")
      .def("get_draping_obj", &get_draping_obj)
      .def("normal_from_id", &normal_from_id)
      .staticmethod("normal_from_id")
      .add_property("rosette_selection_method",
                    static_cast<Set::rosette_selection_method_enum (Set::*)() const>(&Set::rosette_selection_method),
                    static_cast<void (Set::*)(Set::rosette_selection_method_enum)>(&Set::rosette_selection_method))
      .def("elements", &elements)
      .def("reference_element_id", &reference_element_id)
      .def("delete_aligned_pick_group", &delete_aligned_pick_group)
      .def("boundaries", &boundaries)
      .def("export_flat_wrap", &oes_detail::export_flat_wrap)
      .def("get_reference_direction_field", &get_reference_direction_field)
      .def("set_reference_direction_field", &set_reference_direction_field)
      .def("remove_reference_direction_field", &remove_reference_direction_field);
}

}  // namespace tamrel::python::csm

// The name given here must equal the file name of the built extension, since Python derives the
// init function it looks for from that name.
BOOST_PYTHON_MODULE(_aligned_pick_group) { tamrel::python::csm::register_aligned_pick_group_module(); }
