// Module `_design_part`: the shapes of an imported CAD tree for scripts.
// A script reads a shape's attributes and path, gathers the faces below a
// compound, solid or shell, and deletes a shape with its subtree.

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_component.hpp"
#include "tamrel/src/csm/cad_shape_deletion.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::design_part {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using csm::ModelGraph;
using csm::VertexDesc;
using tc::CADComponent;
using NamedComponent = tamrel::NamedEntity<tc::entity_base, CADComponent>;

boost::shared_ptr<CADComponent> make_component() { return boost::shared_ptr<CADComponent>(new CADComponent("CADComponent.1")); }

// The path is worked out from the shape's vertex in a given graph, so scripts call a method with
// the graph, while `label` needs no graph and can be a property.
std::string get_path(const CADComponent& c, const ModelGraph& g) { return tc::cad_component::path(g, c.vertex(g)); }

/// Faces below a compound or solid, in the order of the name map.
bp::object get_faces_below(const CADComponent& c, const ModelGraph& g) {
  // Keyed by name, so a name holds one descriptor and the result has as many entries as there are
  // distinct names.
  std::unordered_map<std::string, VertexDesc> faces;
  tc::cad_component::get_all_subcomponents<tc::CADFace>(g, c.vertex(g), faces);
  std::vector<std::uint64_t> out;
  // Hash order is unspecified: faces {"F1": 12, "F2": 15} may come out as [12, 15] or [15, 12].
  // Scripts must not read a position in the tree from the index.
  for (const auto& [name, vd] : faces) out.push_back(vd);
  return csm::to_numpy(out);
}

/// A shell's children, which are its faces.
bp::object get_shell_faces(const CADComponent& c, const ModelGraph& g) {
  std::unordered_map<std::string, VertexDesc> faces;
  // Takes the attached children without naming a face type, unlike `get_faces_below`, so the
  // result holds faces only as long as a shell's children are faces.
  tc::cad_component::attached_children(g, c.vertex(g), faces);
  std::vector<std::uint64_t> out;
  for (const auto& [name, vd] : faces) out.push_back(vd);
  return csm::to_numpy(out);
}

// The argument is the common base class, so the template argument is what tells the deletion which
// kind of shape it handles. Each instantiation is bound under its own Python name by
// `expose_shape`.
template <typename Shape>
void delete_shape(const CADComponent& c, ModelGraph& g) {
  tc::cad_component::deletion::delete_shape<Shape>(g, c.vertex(g));
}

/// A shape class: constructed from a name given by position only.
template <typename Shape>
csm::entity_class<Shape, CADComponent> expose_shape(const char* python_name, const char* deleter) {
  // `no_init` keeps Boost.Python from adding a default constructor; the `__init__` defined next is
  // the one scripts get.
  csm::entity_class<Shape, CADComponent> cls(python_name, bp::no_init);
  cls.def("__init__", bp::make_constructor(&csm::detail::make_entity<Shape>));
  csm::detail::add_type_id_and_entry<Shape>(cls, nullptr);
  cls.def(deleter, &delete_shape<Shape>, (bp::arg("graph")), "Delete this shape and every shape below it.");
  // Handing the class back lets the caller chain further methods, as compound, solid and shell do
  // with `get_cad_faces`. Dropping the result is fine too, since the class is already registered
  // in the module.
  return cls;
}

}  // namespace

// The order follows the inheritance chain: the named entity, then CADComponent, then the shapes.
// Boost.Python raises an error on import if a class is registered before its base.
void register_design_part_module() {
  csm::expose_named_entity<CADComponent>("NamedEntityCADComponentT");
  // The casts pick the getter among overloads, and no setter is passed, so assigning to one of
  // these properties raises AttributeError in Python.
  bp::class_<CADComponent, boost::shared_ptr<CADComponent>, bp::bases<NamedComponent>, boost::noncopyable>(
      "CADComponent", bp::no_init)
      .def("__init__", bp::make_constructor(&make_component))
      .add_property("status", &CADComponent::status)
      .add_property("locked", static_cast<bool (CADComponent::*)() const>(&CADComponent::locked))
      .add_property("is_free", static_cast<bool (CADComponent::*)() const>(&CADComponent::free))
      .add_property("map_index", static_cast<int (CADComponent::*)() const>(&CADComponent::map_index))
      .add_property("label", static_cast<std::string (CADComponent::*)() const>(&CADComponent::label))
      .def("get_path", &get_path, (bp::arg("graph")), "Path of this shape in its CAD tree.");
  const char* faces_doc = "Vertex descriptors of the faces below this shape.";
  expose_shape<tc::CADCompound>("CADCompound", "delete_cad_compound")
      .def("get_cad_faces", &get_faces_below, (bp::arg("graph")), faces_doc);
  expose_shape<tc::CADSolid>("CADSolid", "delete_cad_solid")
      .def("get_cad_faces", &get_faces_below, (bp::arg("graph")), faces_doc);
  expose_shape<tc::CADShell>("CADShell", "delete_cad_shell")
      .def("get_cad_faces", &get_shell_faces, (bp::arg("graph")), faces_doc);
  expose_shape<tc::CADFace>("CADFace", "delete_cad_face");
  expose_shape<tc::CADWire>("CADWire", "delete_cad_wire");
  expose_shape<tc::CADEdge>("CADEdge", "delete_cad_edge");
  expose_shape<tc::CADVertex>("CADVertex", "delete_cad_vertex");
}

}  // namespace tamrel::python::design_part

// `_design_link` imports this module by this very name to have the shape classes registered, so
// the two names must change together.
BOOST_PYTHON_MODULE(_design_part) { tamrel::python::design_part::register_design_part_module(); }
