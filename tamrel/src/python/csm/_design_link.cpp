// Module `_design_link`: CAD references for scripts. A reference names one
// shape of a CAD tree by its path and keeps the shape's measures; a script
// reads and writes them, links the reference to a shape, finds its shape
// and CAD geometry, and deletes it.

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_reference.hpp"
#include "tamrel/src/csm/cad_reference_editing.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::design_link {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using csm::ModelGraph;
using csm::VertexDesc;
using tc::CADReference;
using orvo::linalg::Vector3;

// The returned pointer becomes the holder of the new Python object, and no graph is involved at
// this point. Each call passes the same starting name.
boost::shared_ptr<CADReference> make_reference() {
  return boost::shared_ptr<CADReference>(new CADReference("CADReference.1"));
}

// The method is a template argument, so one wrapper serves `cog` and both box corners.
// `&CADReference::cog` is overloaded; the parameter's type, const and without arguments, picks the
// getter. A script receives a tuple, so it can't change one coordinate in place and has to assign
// a whole new tuple to the property.
template <Vector3 (CADReference::*Get)() const>
bp::tuple get_vector(const CADReference& r) {
  return csm::vector3_to_tuple((r.*Get)());
}
// Here the parameter's type picks the overload that takes a vector. Only a Python tuple matches
// `t`; Boost.Python turns a list away before the setter runs.
template <void (CADReference::*Set)(const Vector3&)>
void set_vector(CADReference& r, const bp::tuple& t) {
  (r.*Set)(csm::tuple_to_vector3(t));
}

/// The linked CAD component or CAD geometry as its script object; None without one.
bp::object linked_shape(const CADReference& r, const ModelGraph& g) {
  const VertexDesc shape = tc::cad_reference::linked_shape(g, r.vertex(g));
  // The null test comes first because the null descriptor names no vertex, so its type can't be
  // read from the graph.
  if (shape == tc::null_vertex) return bp::object();
  const auto type = g[shape].type();
  // Passing either test is enough. A vertex of some other type gives None, which a script can't
  // tell apart from having no link.
  if (!tc::CADComponent::is(type) && type != tc::entity_base::CAD_GEOMETRY) return bp::object();
  return csm::entity_object(g, shape);
}

void set_shape(const CADReference& r, ModelGraph& g, VertexDesc shape) {
  // The descriptor comes from the script, so it goes through the check before the link is edited,
  // and only the checked value is passed on.
  const VertexDesc checked = csm::checked_vertex(g, shape);
  tc::cad_reference::set_shape(g, r.vertex(g), checked);
}

void delete_design_link(const CADReference& r, ModelGraph& g) {
  tc::cad_reference::delete_design_link(g, r.vertex(g));
}

// Unlike `linked_shape`, this applies no type filter: a vertex that is not null is wrapped as it
// is.
bp::object get_cad_geometry(const CADReference& r, const ModelGraph& g) {
  const VertexDesc geometry = tc::cad_reference::cad_geometry_vd(g, r.vertex(g));
  if (geometry == tc::null_vertex) return bp::object();
  return csm::entity_object(g, geometry);
}

}  // namespace

void register_design_link_module() {
  // Linked shapes come back as objects of the shape classes.
  bp::import("_design_part");
  csm::register_index_converters();
  using NamedReference = tamrel::NamedEntity<tc::entity_base, CADReference>;
  // Boost.Python needs a base class registered before a class that derives from it, so this line
  // stays ahead of the CADReference one.
  csm::expose_named_entity<CADReference>("NamedEntityCADReferenceT");
  csm::expose_entity_named_by_default<CADReference, NamedReference>("CADReference", &make_reference)
      .add_property("status", &CADReference::status)
      .add_property("path", static_cast<std::string (CADReference::*)() const>(&CADReference::path),
                    static_cast<void (CADReference::*)(const std::string&)>(&CADReference::path))
      .add_property("size", static_cast<double (CADReference::*)() const>(&CADReference::size),
                    static_cast<void (CADReference::*)(double)>(&CADReference::size))
      .add_property("cog", &get_vector<&CADReference::cog>, &set_vector<&CADReference::cog>)
      .add_property("dimension", static_cast<std::uint32_t (CADReference::*)() const>(&CADReference::dimension),
                    static_cast<void (CADReference::*)(std::uint32_t)>(&CADReference::dimension))
      .add_property("bounding_box_min", &get_vector<&CADReference::bounding_box_min>,
                    &set_vector<&CADReference::bounding_box_min>)
      .add_property("bounding_box_max", &get_vector<&CADReference::bounding_box_max>,
                    &set_vector<&CADReference::bounding_box_max>)
      .def("linked_shape", &linked_shape, (bp::arg("graph")), "The shape this reference is linked to, or None.")
      .def("set_shape", &set_shape, (bp::arg("graph"), bp::arg("shape")), "Link this reference to a shape.")
      .def("delete_design_link", &delete_design_link, (bp::arg("graph")), "Delete this reference from the graph.")
      .def("get_cad_geometry", &get_cad_geometry, (bp::arg("graph")),
           "The CAD geometry this reference leads to, or None.");
}

}  // namespace tamrel::python::design_link

// The name must match the extension's file name, because Python looks for an init function built
// from it.
BOOST_PYTHON_MODULE(_design_link) { tamrel::python::design_link::register_design_link_module(); }
