// Module `_synthetic_shape`: virtual geometries for scripts. A virtual
// geometry groups CAD references into one shape; a script creates, lists,
// removes and clears its references, copies and deletes it, finds its CAD
// geometry and asks for the dimension of its shapes.

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/virtual_geometry.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::synthetic_shape {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using csm::ModelGraph;
using csm::VertexDesc;
using tc::VirtualGeometry;
namespace vg = tc::virtual_geometry;

// Free functions give make_function plain pointers that take a VirtualGeometry, whichever base a
// member comes from and however it is overloaded.
void update(VirtualGeometry& g) { g.update(); }
void reverse(VirtualGeometry& g) { g.reverse(); }
double precision(const VirtualGeometry& g) { return g.precision(); }
tc::entity_base::status_type status(const VirtualGeometry& g) { return g.status(); }

// Needs the graph, unlike precision and status, because the references are found through the
// geometry's vertex and not in the object itself.
std::uint32_t dimension(const VirtualGeometry& self, const ModelGraph& g) { return vg::dimension(g, self.vertex(g)); }
void delete_synthetic_shape(const VirtualGeometry& self, ModelGraph& g) { vg::delete_synthetic_shape(g, self.vertex(g)); }
void clear_design_links(const VirtualGeometry& self, ModelGraph& g) { vg::clear_design_links(g, self.vertex(g)); }

bp::object create_design_link(const VirtualGeometry& self, ModelGraph& g, const std::string& name,
                              const std::string& id) {
  // The new reference comes back as a vertex, which entity_object turns into the script's object.
  // Name and id are both strings, so swapping them would compile without a complaint.
  return csm::entity_object(g, tc::cad_reference::create_design_link(g, name, id, self.vertex(g)));
}

void remove_design_link(const VirtualGeometry& self, ModelGraph& g, VertexDesc ref) {
  // The script's number is checked before anything is removed.
  const VertexDesc checked = csm::checked_vertex(g, ref);
  vg::remove_design_link(g, self.vertex(g), checked);
}

/// Not strict: references into several CAD geometries give one of them.
bp::object get_cad_geometry(const VirtualGeometry& self, const ModelGraph& g) {
  const auto [found, geometry] = vg::cad_geometry_vd(g, self.vertex(g), false);
  // No CAD geometry is an ordinary result here and becomes None.
  if (!found) return bp::object();
  return csm::entity_object(g, geometry);
}

bp::object copy_synthetic_shape(const VirtualGeometry& self, ModelGraph& g) {
  // Returns the object at the copy's vertex, not this geometry.
  return csm::entity_object(g, vg::copy_synthetic_shape(g, self.vertex(g)));
}

// The list is built anew on each call, so references created or removed later do not show in a
// list the script already holds.
bp::list get_design_links(const VirtualGeometry& self, const ModelGraph& g) {
  bp::list out;
  for (const auto ref : vg::get_design_links(g, self.vertex(g))) out.append(csm::entity_object(g, ref));
  return out;
}

/// The script class of the virtual geometry. The application's layer may
/// have registered it already, since other modules return virtual
/// geometries; the members are then added to that class.
bp::object virtual_geometry_class() {
  using NamedGeometry = tamrel::NamedEntity<tc::entity_base, VirtualGeometry>;
  // One test covers both registrations: Boost.Python accepts a class only when its bases are
  // registered, so an existing VirtualGeometry class already brings its base. In the other case
  // the base has to be exposed first.
  if (!csm::detail::class_registered<VirtualGeometry>()) {
    csm::expose_named_entity<VirtualGeometry>("NamedEntityVirtualGeometryT");
    csm::expose_entity<VirtualGeometry, NamedGeometry>("VirtualGeometry");
  }
  // The result can be used without a null test because the class is registered on both paths by
  // now.
  PyTypeObject* cls = bp::converter::registry::query(bp::type_id<VirtualGeometry>())->m_class_object;
  // The registry keeps its own reference to the class. Marking the pointer as borrowed makes the
  // handle take an extra one, so releasing the handle does not drop the registry's.
  return bp::object(bp::handle<>(bp::borrowed(reinterpret_cast<PyObject*>(cls))));
}

// Does the work of class_::def for a class known only as a Python object, as it is when another
// module registered it. If the class itself already has a Boost.Python function of that name, the
// new one joins it as an overload instead of replacing it.
template <typename F, typename Keywords>
void add_method(const bp::object& cls, const char* name, F f, const Keywords& keywords, const char* doc) {
  bp::objects::add_to_namespace(cls, name, bp::make_function(f, bp::default_call_policies(), keywords), doc);
}
// For methods that take nothing besides the object, which have no keywords to name.
template <typename F>
void add_method(const bp::object& cls, const char* name, F f, const char* doc) {
  bp::objects::add_to_namespace(cls, name, bp::make_function(f), doc);
}

}  // namespace

void register_synthetic_shape_module() {
  // References come back as `CADReference` objects.
  bp::import("_design_link");
  csm::register_index_converters();
  const bp::object cls = virtual_geometry_class();
  // Scripts find both classes in this module, whoever registered them.
  bp::scope().attr("VirtualGeometry") = cls;
  // Read from the class itself, so it is the base that class really has, even if another module
  // registered it. Index 0 is the named-entity base when virtual_geometry_class made the class, as
  // it is the only one given there.
  bp::scope().attr("NamedEntityVirtualGeometryT") = cls.attr("__bases__")[0];
  // cls is a plain object without add_property, so the property is made with Python's own type.
  const bp::object property = bp::import("builtins").attr("property");
  add_method(cls, "update", &update, "Build the combined shape from what the CAD geometry handed over.");
  // Only a getter is given, so assigning to status raises AttributeError. Unlike add_method,
  // setattr replaces an attribute of that name.
  bp::setattr(cls, "status", property(bp::make_function(&status)));
  add_method(cls, "reverse", &reverse, "Turn the combined shape over.");
  add_method(cls, "dimension", &dimension, (bp::arg("graph")), "Largest dimension of the referenced shapes.");
  add_method(cls, "precision", &precision, "Tolerance of geometric queries.");
  add_method(cls, "delete_synthetic_shape", &delete_synthetic_shape, (bp::arg("graph")),
             "Delete this virtual geometry and its CAD references.");
  add_method(cls, "clear_design_links", &clear_design_links, (bp::arg("graph")),
             "Delete all CAD references of this virtual geometry.");
  // The keywords name the last three parameters in order; the object itself stays unnamed.
  add_method(cls, "create_design_link", &create_design_link, (bp::arg("graph"), bp::arg("name"), bp::arg("id")),
             "Create a CAD reference in this virtual geometry.");
  add_method(cls, "remove_design_link", &remove_design_link, (bp::arg("graph"), bp::arg("reference")),
             "Delete the CAD reference at the given vertex.");
  add_method(cls, "get_cad_geometry", &get_cad_geometry, (bp::arg("graph")),
             "The CAD geometry of the references, or None.");
  add_method(cls, "copy_synthetic_shape", &copy_synthetic_shape, (bp::arg("graph")),
             "Copy this virtual geometry with all its CAD references.");
  add_method(cls, "get_design_links", &get_design_links, (bp::arg("graph")),
             "The CAD references of this virtual geometry.");
}

}  // namespace tamrel::python::synthetic_shape

// Must match the file name of the built extension, as Python looks up the init function by that
// name.
BOOST_PYTHON_MODULE(_synthetic_shape) { tamrel::python::synthetic_shape::register_synthetic_shape_module(); }
