// Element selection rules for scripts: their settings, the links to the
// sets, geometries and table columns they work with, and their deletion.
// Evaluating a rule is the model update's job; this module only edits a
// rule and leaves it out of date when it does.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/data_selection_rules.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/element_selection_rule_filter.hpp"
#include "tamrel/src/csm/element_selection_rule_links.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/script_functor.hpp"

namespace tamrel::python::csm {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
namespace filter = tamrel::csm::element_selection_rule_filter;
using Rule = tc::ElementSelectionRule;
using Column = tc::LookUpTableColumnProperty;
using TableFunctor = ScriptFunctor<tc::LookUpTable1DFunc>;
using GraphPtr = boost::shared_ptr<ModelGraph>;
using orvo::linalg::Vector3;

// Shared by the setters here and by deletion. `status` reads only the first flag; the second is
// the entity's general change flag from `NamedEntity`.
void mark_changed(Rule& rule) {
  rule.rule_uptodate(false);
  rule.status_changed(true);
}

// The family class is given its name here, whereas the concrete rules made by `make_rule` take the
// default name of their own class.
boost::shared_ptr<Rule> make_base_rule() { return boost::make_shared<Rule>("ElementSelectionRule"); }

template <typename T>
boost::shared_ptr<T> make_rule() {
  // Relies on `T` being default constructible; a rule class without such a constructor cannot be
  // exposed through `expose_rule`.
  return boost::make_shared<T>();
}

bool relative_rule_type(const Rule& r) { return r.relative_rule_type(); }
void set_relative_rule_type(Rule& r, bool v) {
  r.relative_rule_type(v);
  // There is no comparison with the old value, so assigning the same value again also puts the
  // rule out of date.
  mark_changed(r);
}
bool include_rule_type(const Rule& r) { return r.include_rule_type(); }
void set_include_rule_type(Rule& r, bool v) {
  r.include_rule_type(v);
  // As with the relative flag, every assignment counts as a change, even one that repeats the
  // current value.
  mark_changed(r);
}
double extend(const Rule& r) { return r.extend(); }
tc::entity_base::status_type status(const Rule& r) {
  // Derived from the flag on each read and never stored. Only these two values can come out: after
  // `mark_changed` a script sees NOT_UPTODATE until the flag is set again.
  return r.rule_uptodate() ? tc::entity_base::UPTODATE : tc::entity_base::NOT_UPTODATE;
}

/// A 3-vector property through the library's accessor pair.
template <typename T, Vector3 (T::*Get)() const>
bp::tuple get_vector(const T& r) {
  // `Get` is a template argument, so each property gets a plain function of its own that
  // Boost.Python can bind. Its declared type also selects the getter among overloads of the same
  // name.
  return vector3_to_tuple((r.*Get)());
}
// Sets no flag itself: marking the rule is left to the accessor of `T`. Use `store_vector` for a
// vector whose accessor only stores.
template <typename T, void (T::*Set)(const Vector3&)>
void set_vector(T& r, const bp::tuple& t) {
  (r.*Set)(tuple_to_vector3(t));
}
/// The same for a vector this module stores itself: the rule is left to
/// be recomputed.
template <typename T, void (T::*Set)(const Vector3&)>
void store_vector(T& r, const bp::tuple& t) {
  (r.*Set)(tuple_to_vector3(t));
  // Comes after the store, so a tuple that fails to convert leaves the rule's value and flags
  // alone.
  mark_changed(r);
}

template <typename T>
VertexDesc own_vertex(const T& rule, const ModelGraph& g) {
  // The search goes by uid over the whole rule family, so a renamed rule is still found. A rule
  // that is not in the graph raises.
  return rule.vertex(g);
}

bp::object entity_or_none(const ModelGraph& g, VertexDesc vd, bool found) {
  // The vertex is looked at only when `found` is true, so queries may return any placeholder along
  // with false.
  return found ? entity_object(g, vd) : bp::object();
}

void delete_rule(ModelGraph& g, VertexDesc vd) {
  // The index has to be checked before the next line reads `g[vd]`.
  checked_vertex(g, vd);
  ORVO_ASSERT_TEXT(g[vd].template is<Rule>(), "graph_[rule_vd_].template is<ElementSelectionRule>()",
                   "delete_rule: Vertex provided is not an element selection rule.");
  // The flags are set on the object held by the graph, because the caller passes only a vertex.
  // The type test above has to come first, as `get<Rule>` relies on it.
  mark_changed(*g[vd].template get<Rule>());
  // Has to precede the removal: the dependents are reached through the links of this vertex, which
  // vanish with it.
  tc::update_rule_dependencies(g, vd);
  orvo::graph::remove_vertex(g, vd);
}

/// A link setter: the rule's own vertex first, then the other end checked.
template <typename T, auto Add>
void set_link(const T& r, ModelGraph& g, VertexDesc vd) {
  const VertexDesc own = own_vertex(r, g);
  // The result of `Add` is dropped, so link setters return None in Python. `Add` is a template
  // argument, which lets one function body serve edge sets, element sets, shapes and cut-off
  // geometries.
  Add(g, own, checked_vertex(g, vd));
}
template <typename T, auto Remove>
void remove_link(const T& r, ModelGraph& g) {
  // No target is asked for: the rule's vertex and the kind of link built into `Remove` say what
  // goes.
  Remove(g, own_vertex(r, g));
}
/// A link getter over a graph query that gives (vertex, found).
template <typename T, auto Get>
bp::object get_link(const T& r, const ModelGraph& g) {
  // Any function that takes a graph and a vertex and gives such a pair fits, whether from the
  // library or local like `last_cutoff_geometry`.
  const auto [vd, found] = Get(g, own_vertex(r, g));
  return entity_or_none(g, vd, found);
}

/// The last cut-off geometry link in the rule's edge order.
std::pair<VertexDesc, bool> last_cutoff_geometry(const ModelGraph& g, VertexDesc rule) {
  // The null vertex doubles as the "nothing found" mark. The loop has no early exit, so later
  // links overwrite earlier ones: edges to 7 and then 9 give (9, true), and no such edge gives
  // (null, false).
  VertexDesc found = tc::null_vertex;
  for (auto [it, end] = out_edges(rule, g); it != end; ++it)
    if (g[*it].type() == tc::edge_base::CUTOFF_RULE_GEOMETRY) found = target(*it, g);
  return {found, found != tc::null_vertex};
}

/// (table functor, column) of the rule's column in `Role`; the functor is
/// None unless it designates a one-dimensional table of the graph.
template <typename T, Column::role_type Role>
bp::tuple get_field(const T& r, const GraphPtr& g) {
  const auto [table, column] = filter::get_lookup_table_field(*g, own_vertex(r, *g), Role);
  // The query gives a table functor instead of a vertex, so the vertex is taken from it for the
  // tests and for the new functor.
  const VertexDesc vd = table.vertex();
  // The order of the tests matters: for a null vertex the second half is skipped and the graph is
  // not indexed with it. The column name is returned in either case.
  if (vd == tc::null_vertex || (*g)[vd].type() != tc::entity_base::LOOKUP_TABLE1D)
    return bp::make_tuple(bp::object(), column);
  return bp::make_tuple(boost::make_shared<TableFunctor>(g, vd), column);
}
template <typename T, Column::role_type Role>
void set_field(const T& r, ModelGraph& g, const TableFunctor& table, const std::string& column) {
  // The table arrives as a functor object, the same kind `get_field` returns, so a result can be
  // passed from one rule to another. None is refused by the argument conversion; clearing is done
  // with `remove_field`.
  filter::set_lookup_table_field(g, own_vertex(r, g), table.functor(), Role, column);
}
template <typename T, Column::role_type Role>
void remove_field(const T& r, ModelGraph& g) {
  // Only the column in `Role` is addressed, so removing the offset field names no angle column,
  // and the reverse.
  filter::remove_lookup_table_field(g, own_vertex(r, g), Role);
}

/// Registers a concrete rule class: constructor without arguments (the
/// class's own default name), `type_id`, and the static `delete_rule`.
template <typename T>
entity_class<T, Rule> expose_rule(const char* name) {
  // `Rule` is named as the Python base, so the family class must already be registered when this
  // runs.
  return expose_entity_named_by_default<T, Rule>(name, &make_rule<T>, "type key");
}

template <typename C>
void add_delete_rule(C& cls) {
  // Each class gets the same function, and its type test is for `Rule`, not for the class it is
  // called on: `TubeSelectionRule.delete_rule` also accepts the vertex of a spherical rule.
  cls.def("delete_rule", &delete_rule).staticmethod("delete_rule");
}

template <typename T, typename C>
void add_edge_set_members(C& cls) {
  // `T` must be given explicitly because it appears only in the template arguments of the bound
  // functions; `C` is deduced from `cls`.
  cls.def("get_edge_set", &get_link<T, &filter::get_edge_set<ModelGraph>>)
      .def("set_edge_set", &set_link<T, &filter::add_edge_set<ModelGraph>>)
      .def("remove_edge_set", &remove_link<T, &filter::remove_edge_set<ModelGraph>>);
}

template <typename T, typename C>
void add_field_members(C& cls) {
  // All six members come from three templates, with the column role fixed at compile time. A
  // further role needs three more lines here and no new function.
  cls.def("get_offset_field", &get_field<T, Column::OFFSET>)
      .def("set_offset_field", &set_field<T, Column::OFFSET>)
      .def("remove_offset_field", &remove_field<T, Column::OFFSET>)
      .def("get_angle_field", &get_field<T, Column::ANGLE_1>)
      .def("set_angle_field", &set_field<T, Column::ANGLE_1>)
      .def("remove_angle_field", &remove_field<T, Column::ANGLE_1>);
}

void register_parallel_to_tube() {
  using P = tc::ParallelSelectionRule;
  auto parallel = expose_rule<P>("ParallelSelectionRule");
  // The point is stored through `store_vector`, which marks the rule here; the direction goes
  // through `set_vector`, which leaves that to the class's own setter.
  parallel.add_property("pos_distance", static_cast<double (P::*)() const>(&P::pos_distance),
                        static_cast<void (P::*)(double)>(&P::pos_distance))
      .add_property("neg_distance", static_cast<double (P::*)() const>(&P::neg_distance),
                    static_cast<void (P::*)(double)>(&P::neg_distance))
      .add_property("filter_point", &get_vector<P, &P::filter_point>, &store_vector<P, &P::filter_point>)
      .add_property("filter_direction", &get_vector<P, &P::filter_direction>, &set_vector<P, &P::filter_direction>);
  add_delete_rule(parallel);

  using C = tc::CylindricalSelectionRule;
  auto cylindrical = expose_rule<C>("CylindricalSelectionRule");
  // Both vectors use `store_vector`, so assigning either one marks the rule out of date in this
  // module.
  cylindrical
      .add_property("radius", static_cast<double (C::*)() const>(&C::radius),
                    static_cast<void (C::*)(double)>(&C::radius))
      .add_property("filter_point", &get_vector<C, &C::filter_point>, &store_vector<C, &C::filter_point>)
      .add_property("filter_direction", &get_vector<C, &C::filter_direction>,
                    &store_vector<C, &C::filter_direction>);
  add_delete_rule(cylindrical);

  using S = tc::SphericalSelectionRule;
  auto spherical = expose_rule<S>("SphericalSelectionRule");
  // A sphere has no axis, so only the radius and the centre point are offered.
  spherical
      .add_property("radius", static_cast<double (S::*)() const>(&S::radius),
                    static_cast<void (S::*)(double)>(&S::radius))
      .add_property("filter_point", &get_vector<S, &S::filter_point>, &store_vector<S, &S::filter_point>);
  add_delete_rule(spherical);

  using T = tc::TubeSelectionRule;
  auto tube = expose_rule<T>("TubeSelectionRule");
  // No point or direction is exposed for the tube; the graph link it offers is the edge set added
  // below.
  tube.add_property("outer_radius", static_cast<double (T::*)() const>(&T::outer_radius),
                    static_cast<void (T::*)(double)>(&T::outer_radius))
      .add_property("inner_radius", static_cast<double (T::*)() const>(&T::inner_radius),
                    static_cast<void (T::*)(double)>(&T::inner_radius));
  add_delete_rule(tube);
  add_edge_set_members<T>(tube);
}

void register_cutoff() {
  using C = tc::CutoffSelectionRule;
  auto cutoff = expose_rule<C>("CutoffSelectionRule");
  // Origin and direction go through `set_vector`, so like the scalar properties they depend on the
  // class's own setters for any flagging.
  cutoff
      .add_property("cutoff_rule_type", static_cast<tc::entity_base::cutoff_rule_type (C::*)() const>(&C::cutoff_rule_type),
                    static_cast<void (C::*)(tc::entity_base::cutoff_rule_type)>(&C::cutoff_rule_type))
      .add_property("offset", static_cast<double (C::*)() const>(&C::offset),
                    static_cast<void (C::*)(double)>(&C::offset))
      .add_property("offset_type", static_cast<C::offset_type_enum (C::*)() const>(&C::offset_type),
                    static_cast<void (C::*)(C::offset_type_enum)>(&C::offset_type))
      .add_property("angle", static_cast<double (C::*)() const>(&C::angle),
                    static_cast<void (C::*)(double)>(&C::angle))
      .add_property("origin", &get_vector<C, &C::origin>, &set_vector<C, &C::origin>)
      .add_property("direction", &get_vector<C, &C::direction>, &set_vector<C, &C::direction>)
      .add_property("distance_type", static_cast<C::distance_type_enum (C::*)() const>(&C::distance_type),
                    static_cast<void (C::*)(C::distance_type_enum)>(&C::distance_type))
      .add_property("ply_cutoff_type", static_cast<C::ply_cutoff_type_enum (C::*)() const>(&C::ply_cutoff_type),
                    static_cast<void (C::*)(C::ply_cutoff_type_enum)>(&C::ply_cutoff_type))
      .add_property("ply_tapering", static_cast<bool (C::*)() const>(&C::ply_tapering),
                    static_cast<void (C::*)(bool)>(&C::ply_tapering))
      .add_property("offset_method", static_cast<C::offset_method_enum (C::*)() const>(&C::offset_method),
                    static_cast<void (C::*)(C::offset_method_enum)>(&C::offset_method));
  add_delete_rule(cutoff);
  // Reading uses the local query while setting and removing use the library's functions. With
  // several geometry links present, the script sees the last one in edge order.
  cutoff.def("get_cutoff_geometry", &get_link<C, &last_cutoff_geometry>)
      .def("set_cutoff_geometry", &set_link<C, &filter::add_cutoff_geometry<ModelGraph>>)
      .def("remove_cutoff_geometry", &remove_link<C, &filter::remove_cutoff_geometry<ModelGraph>>);
  add_edge_set_members<C>(cutoff);
  add_field_members<C>(cutoff);
}

void register_cutoff_enumerations() {
  using C = tc::CutoffSelectionRule;
  using E = tc::entity_base;
  // Only this enumeration exports its values, so `production_ply_cutoff` can also be reached
  // directly in the module. Values of the others need the enumeration's name, as in
  // `cutoff_rule_type.taper`.
  bp::enum_<C::ply_cutoff_type_enum>("ply_cutoff_type")
      .value("production_ply_cutoff", C::production_ply_cutoff)
      .value("analysis_ply_cutoff", C::analysis_ply_cutoff)
      .export_values();
  // Defined in the entity base, not in the cut-off class, hence the second alias.
  bp::enum_<E::cutoff_rule_type>("cutoff_rule_type")
      .value("geometry", E::GEOMETRY)
      .value("taper", E::TAPER)
      .value("variable_taper", E::VARIABLE_TAPER);
  bp::enum_<C::offset_type_enum>("offset_type").value("in_plane", C::in_plane).value("out_of_plane", C::out_of_plane);
  bp::enum_<C::distance_type_enum>("distance_type")
      .value("along_direction", C::along_direction)
      .value("along_edge", C::along_edge);
  bp::enum_<C::offset_method_enum>("offset_method")
      .value("laminate_stack", C::laminate_stack)
      .value("attached_plies", C::attached_plies);
}

void register_variable_offset_and_cad() {
  using V = tc::VariableOffsetSelectionRule;
  auto variable = expose_rule<V>("VariableOffsetSelectionRule");
  add_delete_rule(variable);
  add_edge_set_members<V>(variable);
  // This rule links an element set besides its edge set. The two are separate links, each with its
  // own getter, setter and removal.
  variable.def("get_element_set", &get_link<V, &filter::get_element_set<ModelGraph>>)
      .def("set_element_set", &set_link<V, &filter::add_element_set<ModelGraph>>)
      .def("remove_element_set", &remove_link<V, &filter::remove_element_set<ModelGraph>>);
  add_field_members<V>(variable);
  // Both vectors are passed to the class's setters through `set_vector`, with no flag added here.
  variable.add_property("origin", &get_vector<V, &V::origin>, &set_vector<V, &V::origin>)
      .add_property("direction", &get_vector<V, &V::direction>, &set_vector<V, &V::direction>)
      .add_property("use_offset_correction", static_cast<bool (V::*)() const>(&V::use_offset_correction),
                    static_cast<void (V::*)(bool)>(&V::use_offset_correction))
      .add_property("distance_along_edge", static_cast<bool (V::*)() const>(&V::distance_along_edge),
                    static_cast<void (V::*)(bool)>(&V::distance_along_edge));

  using C = tc::CADSelectionRule;
  auto cad = expose_rule<C>("CADSelectionRule");
  // The tolerances can be read and set whatever `use_defaults` holds; this layer does not couple
  // them.
  cad.add_property("use_defaults", static_cast<bool (C::*)() const>(&C::use_defaults),
                   static_cast<void (C::*)(bool)>(&C::use_defaults))
      .add_property("in_plane_capture_tolerance", static_cast<double (C::*)() const>(&C::in_plane_capture_tolerance),
                    static_cast<void (C::*)(double)>(&C::in_plane_capture_tolerance))
      .add_property("neg_capture_tolerance", static_cast<double (C::*)() const>(&C::neg_capture_tolerance),
                    static_cast<void (C::*)(double)>(&C::neg_capture_tolerance))
      .add_property("pos_capture_tolerance", static_cast<double (C::*)() const>(&C::pos_capture_tolerance),
                    static_cast<void (C::*)(double)>(&C::pos_capture_tolerance))
      .add_property("use_projection_normal", static_cast<bool (C::*)() const>(&C::use_projection_normal),
                    static_cast<void (C::*)(bool)>(&C::use_projection_normal))
      .add_property("projection_normal", &get_vector<C, &C::projection_normal>,
                    &set_vector<C, &C::projection_normal>);
  add_delete_rule(cad);
  // The getter gives None without a linked shape, and the setter takes a vertex rather than a
  // shape object.
  cad.def("get_synthetic_shape", &get_link<C, &filter::get_synthetic_shape<ModelGraph>>)
      .def("set_synthetic_shape", &set_link<C, &filter::add_synthetic_shape<ModelGraph>>)
      .def("remove_synthetic_shape", &remove_link<C, &filter::remove_synthetic_shape<ModelGraph>>);
}

}  // namespace

void register_cell_pick_criteria_module() {
  register_index_converters();
  // One id space for every rule: the family test, not one type id.
  expose_named_entity<Rule>("NamedEntityForElementSelectionRuleFilter");
  // Has to come before the concrete rules, which name this class as their base. `extend` and
  // `status` have no setter, so assigning to them raises an AttributeError in Python.
  expose_family<Rule, tamrel::NamedEntity<tc::entity_base, Rule>>("ElementSelectionRule")
      .def("__init__", bp::make_constructor(&make_base_rule))
      .add_property("relative_rule_type", &relative_rule_type, &set_relative_rule_type)
      .add_property("include_rule_type", &include_rule_type, &set_include_rule_type)
      .add_property("extend", &extend)
      .add_property("status", &status, "status");
  register_parallel_to_tube();
  register_cutoff();
  // May follow the class that uses these types: Boost.Python converts a property's value when it
  // is accessed, not when the property is defined.
  register_cutoff_enumerations();
  register_variable_offset_and_cad();
}

}  // namespace tamrel::python::csm

// Must match the file name of the built extension, or Python will not find the init function on
// import.
BOOST_PYTHON_MODULE(_cell_pick_criteria) { tamrel::python::csm::register_cell_pick_criteria_module(); }
