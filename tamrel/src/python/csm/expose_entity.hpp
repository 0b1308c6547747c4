#pragma once
/// Registering entity classes for scripts: the named-entity base of a class
/// with its graph-aware members, the class itself with its constructor from
/// a name and its type id, and its entry in the frame's type table.
/// Include in binding sources only (Boost.Python).

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/named_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::csm {

namespace detail {

/// True once some module has registered a script class for `T`: the
/// registry is shared by all modules, and a second registration would only
/// raise a RuntimeWarning and be ignored.
template <typename T>
bool class_registered() {
  const boost::python::converter::registration* r =
      boost::python::converter::registry::query(boost::python::type_id<T>());
  return r != nullptr && r->m_class_object != nullptr;
}

template <typename T>
VertexDesc add_entity_of(ModelGraph& graph, const boost::python::object& entity, bool defining) {
  // The script's own object: the graph then holds the very object the script does.
  boost::shared_ptr<T> held = boost::python::extract<boost::shared_ptr<T>>(entity);
  const auto n = num_vertices(graph);
  for (VertexDesc vd = 0; vd < n; ++vd) {
    const auto& wrapper = graph[vd];
    if (wrapper.type() == T::type() && wrapper.template get_raw<T>()->uid() == held->uid())
      ORVO_RUNTIME_ERROR("Entity " + held->id() + " is already in the graph at vertex " + std::to_string(vd) + ".");
  }
  const VertexDesc vd = orvo::graph::add_vertex(graph, held, defining);
  held->vd_cache(vd);
  return vd;
}

template <typename T>
boost::python::object entity_to_python(const boost::shared_ptr<tamrel::csm::entity_base>& entity) {
  return boost::python::object(boost::static_pointer_cast<T>(entity));
}

template <typename NE>
boost::shared_ptr<NE> make_named_entity() {
  return boost::shared_ptr<NE>(new NE("", "", true));
}

template <typename T>
boost::shared_ptr<T> make_entity(const std::string& name) {
  return boost::shared_ptr<T>(new T(name));
}

template <typename T>
tamrel::csm::entity_base::id_type type_id_of() {
  return T::type();
}

template <typename NE>
std::uint64_t vertex_of(const NE& entity, const ModelGraph& graph) {
  return entity.vertex(graph);
}

template <typename NE>
void update_id_of(NE& entity, const ModelGraph& graph) {
  entity.update_id(graph);
}

template <typename NE>
void update_name_of(NE& entity, const std::string& name, const ModelGraph& graph) {
  entity.update_name(name, graph);
}

/// The read-only class property `type_id` and T's entry in the type table.
/// A `setter_text` stands where a setter would: reading is unchanged and an
/// assignment fails on calling the text (TypeError rather than
/// AttributeError), as the modules that register one have always shown it.
template <typename T, typename Class>
void add_type_id_and_entry(Class& cls, const char* setter_text) {
  if (setter_text == nullptr)
    cls.add_static_property("type_id", &type_id_of<T>);
  else
    cls.add_static_property("type_id", &type_id_of<T>, setter_text);
  register_entity_type(static_cast<int>(T::type()), EntityTypeEntry{&add_entity_of<T>, &entity_to_python<T>});
}

}  // namespace detail

/// Registers `tamrel::NamedEntity<entity_base, T>` as `python_name` (held by
/// shared pointer, base `entity_base`) with the members every named entity
/// shows to scripts. Several classes share the base of their family, and
/// modules may each expose one of them: the first registration stands.
template <typename T>
void expose_named_entity(const char* python_name) {
  namespace bp = boost::python;
  using NE = tamrel::NamedEntity<tamrel::csm::entity_base, T>;
  if (detail::class_registered<NE>()) return;
  bp::class_<NE, boost::shared_ptr<NE>, bp::bases<tamrel::csm::entity_base>, boost::noncopyable>(python_name,
                                                                                              bp::no_init)
      .def("__init__", bp::make_constructor(&detail::make_named_entity<NE>))
      .add_property("name", static_cast<std::string (NE::*)() const>(&NE::name))
      .def("update_name", &detail::update_name_of<NE>, (bp::arg("name"), bp::arg("graph")),
           "Update name and unique ID of object based on given name and other ID's of the same object type in the "
           "graph.")
      .add_property("id", static_cast<std::string (NE::*)() const>(&NE::id))
      .add_property("uid", &NE::uid)
      .def("update_id", &detail::update_id_of<NE>, (bp::arg("graph")),
           "Update unique ID of object based on its name and other ID's of the same object type in the graph.")
      .def("vertex", &detail::vertex_of<NE>, (bp::arg("graph")), "Retrieve graph vertex descriptor of current object")
      .add_property("status_changed", static_cast<bool (NE::*)() const>(&NE::status_changed),
                    static_cast<void (NE::*)(bool)>(&NE::status_changed))
      .add_property("active", &NE::get_active, &NE::set_active);
}

template <typename T, typename Base>
using entity_class = boost::python::class_<T, boost::shared_ptr<T>, boost::python::bases<Base>, boost::noncopyable>;

/// Registers the entity class `T` as `python_name` on the script class of
/// `Base` (its named-entity base or its family class): constructor from a
/// name (keyword `name`), the read-only class property `type_id` (with
/// `type_id_setter_text` in its setter position when given), and T's entry
/// in the type table. Returns the class for the module to add T's own
/// members to. One module registers each class, once.
template <typename T, typename Base>
entity_class<T, Base> expose_entity(const char* python_name, const char* type_id_setter_text = nullptr) {
  namespace bp = boost::python;
  entity_class<T, Base> cls(python_name, bp::no_init);
  cls.def("__init__", bp::make_constructor(&detail::make_entity<T>, bp::default_call_policies(), (bp::arg("name"))));
  detail::add_type_id_and_entry<T>(cls, type_id_setter_text);
  return cls;
}

/// The same for a class whose scripts construct it without arguments:
/// `make` gives the entity its default name.
template <typename T, typename Base>
entity_class<T, Base> expose_entity_named_by_default(const char* python_name, boost::shared_ptr<T> (*make)(),
                                                     const char* type_id_setter_text = nullptr) {
  namespace bp = boost::python;
  entity_class<T, Base> cls(python_name, bp::no_init);
  cls.def("__init__", bp::make_constructor(make));
  detail::add_type_id_and_entry<T>(cls, type_id_setter_text);
  return cls;
}

/// Registers a family class `T` (no type id of its own, not constructible
/// by scripts) as `python_name` on the script class of `Base`.
template <typename T, typename Base>
entity_class<T, Base> expose_family(const char* python_name) {
  return entity_class<T, Base>(python_name, boost::python::no_init);
}

}  // namespace tamrel::python::csm
