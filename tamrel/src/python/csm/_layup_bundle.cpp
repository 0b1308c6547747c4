// Module `_layup_bundle`: the modeling group for scripts. A group gathers
// modeling plies, interface layers and butt-joint sequences; through it a
// script creates and copies members, lists them in ply order, deletes the
// whole group, and uses it as an entity set.

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/sequence_entity_editing.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::layup_bundle {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using csm::checked_vertex;
using csm::entity_object;
using csm::ModelGraph;
using csm::VertexDesc;
using tc::ModelingGroup;
using GraphPtr = boost::shared_ptr<ModelGraph>;
using SetBase = tc::EntitySetBase<ModelingGroup>;
using VirtualSet = tc::VirtualEntitySet<ModelingGroup>;

// The set members, on whatever class of the chain the script holds.
std::size_t set_size(const VirtualSet& set, const GraphPtr& graph) { return set.size(*graph); }
// The set is const because the change is made in the graph. The descriptor is checked first, so a
// rejected one never reaches `add`.
void set_add(const VirtualSet& set, const GraphPtr& graph, VertexDesc vd) {
  const VertexDesc checked = checked_vertex(*graph, vd);
  set.add(*graph, checked);
}
void set_remove(const VirtualSet& set, const GraphPtr& graph, VertexDesc vd) {
  const VertexDesc checked = checked_vertex(*graph, vd);
  set.remove(*graph, checked);
}
void set_clear(const VirtualSet& set, const GraphPtr& graph) { set.clear(*graph); }
void set_update_from_selection(const VirtualSet& set, const GraphPtr& graph) { set.update_from_selection(*graph); }

/// None or a string; anything else raises TypeError before the graph is touched.
std::optional<std::string> optional_text(const bp::object& value, const char* what) {
  // None becomes an empty optional, which keeps "not given" distinct from a given string for the
  // creation call.
  if (value.is_none()) return std::nullopt;
  bp::extract<std::string> text(value);
  // `check` only asks whether a conversion exists and raises nothing itself, so the error can name
  // the offending argument through `what`.
  if (!text.check()) {
    PyErr_SetString(PyExc_TypeError, (std::string(what) + " must be None or a string").c_str());
    bp::throw_error_already_set();
  }
  // Reached only with a convertible value, since `throw_error_already_set` leaves the function by
  // a C++ exception that Boost.Python turns back into the Python error.
  return text();
}

// Shared body of the three create methods. `T` can't be deduced from the arguments, so each caller
// names it along with its default name.
template <typename T>
boost::shared_ptr<T> create(const ModelingGroup& group, const bp::object& name, const bp::object& id,
                            ModelGraph& graph, const char* default_name) {
  // Both texts are converted before the graph is handed on, so a bad `id` leaves nothing half
  // created. Name goes first: with name 5 and id 7 the script sees "name must be None or a
  // string".
  const auto name_text = optional_text(name, "name");
  const auto id_text = optional_text(id, "id");
  return tc::modeling_group::create_sequence_entity<T>(graph, group, default_name, name_text, id_text);
}

// The arguments are positional, with the graph last: `group.create_modeling_ply(None, None,
// graph)`. The copy methods take the graph first. Boost.Python converts the returned pointer
// through the class registered for ModelingPly, which must exist by the time of the call.
boost::shared_ptr<tc::ModelingPly> create_modeling_ply(const ModelingGroup& group, const bp::object& name,
                                                       const bp::object& id, ModelGraph& graph) {
  return create<tc::ModelingPly>(group, name, id, graph, "ModelingPly.1");
}
boost::shared_ptr<tc::InterfaceLayer> create_interface_layer(const ModelingGroup& group, const bp::object& name,
                                                             const bp::object& id, ModelGraph& graph) {
  return create<tc::InterfaceLayer>(group, name, id, graph, "InterfaceLayer.1");
}
boost::shared_ptr<tc::ButtJointSequence> create_butt_joint_sequence(const ModelingGroup& group,
                                                                    const bp::object& name, const bp::object& id,
                                                                    ModelGraph& graph) {
  return create<tc::ButtJointSequence>(group, name, id, graph, "ButtJointSequence.1");
}

// The group's own vertex is the one deleted, so the script passes only the graph.
void delete_layup_bundle(const ModelingGroup& group, ModelGraph& graph) {
  tc::modeling_group::delete_group(graph, group.vertex(graph));
}

bp::object copy_modeling_ply(const ModelingGroup& group, ModelGraph& graph, VertexDesc source) {
  // `g` is the group's vertex here, not the graph as in the sibling modules.
  const VertexDesc g = group.vertex(graph);
  // Source comes before target group in the copy call. Both are VertexDesc, so the compiler would
  // accept them swapped. The script's descriptor is checked before copying starts, and the vertex
  // that comes back is wrapped as a script object.
  return entity_object(graph, tc::modeling_ply::copy_modeling_ply(graph, checked_vertex(graph, source), g));
}
bp::object copy_interface_layer(const ModelingGroup& group, ModelGraph& graph, VertexDesc source) {
  const VertexDesc g = group.vertex(graph);
  return entity_object(graph, tc::interface_layer::copy_interface_layer(graph, checked_vertex(graph, source), g));
}
bp::object copy_butt_joint_sequence(const ModelingGroup& group, ModelGraph& graph, VertexDesc source) {
  const VertexDesc g = group.vertex(graph);
  return entity_object(graph,
                       tc::butt_joint_sequence::copy_butt_joint_sequence(graph, checked_vertex(graph, source), g));
}

// Builds a new Python list on each call, so changing that list leaves the group alone, and a list
// taken earlier doesn't follow later edits. With no members the script gets an empty list, not
// None.
bp::list get_sequence_entities(const ModelingGroup& group, const ModelGraph& graph) {
  std::vector<boost::shared_ptr<tc::SequenceEntity>> members;
  tc::modeling_group::sequence_entities(graph, group.vertex(graph), members);
  bp::list out;
  // Members arrive as pointers to the common base class. Going back through the vertex and
  // `entity_object` wraps them the same way as the copy methods do, and the order of `members` is
  // kept.
  for (const auto& member : members) out.append(entity_object(graph, member->vertex(graph)));
  return out;
}

}  // namespace

// Registers the chain from the base down: named entity, EntitySetBase, VirtualEntitySet,
// ModelingGroup. Each step names the one before as its base, so the steps can't be reordered.
void register_layup_bundle_module() {
  csm::expose_named_entity<ModelingGroup>("NamedEntityModelingGroupT");
  bp::class_<SetBase, boost::shared_ptr<SetBase>, bp::bases<tamrel::NamedEntity<tc::entity_base, ModelingGroup>>,
             boost::noncopyable>("EntitySetBaseModelingGroupT", bp::no_init)
      .def("__init__", bp::make_constructor(&csm::detail::make_entity<SetBase>));
  // The set methods are defined once on this class and reach ModelingGroup by inheritance, which
  // is why the wrappers above take a VirtualSet.
  bp::class_<VirtualSet, boost::shared_ptr<VirtualSet>, bp::bases<SetBase>, boost::noncopyable>(
      "VirtualEntitySetModelingGroupT", bp::no_init)
      .def("__init__", bp::make_constructor(&csm::detail::make_entity<VirtualSet>))
      .def("size", &set_size, (bp::arg("graph")), "Number of entities in this set.")
      .def("add", &set_add, (bp::arg("graph"), bp::arg("vertex")), "Add entity with given vertex to the set.")
      .def("remove", &set_remove, (bp::arg("graph"), bp::arg("vertex")),
           "Remove entity with given vertex from the set.")
      .def("clear", &set_clear, (bp::arg("graph")), "Clear all entities in this set.")
      .def("update_from_selection", &set_update_from_selection, (bp::arg("graph")),
           "Update entities in set from current selection.");
  // No argument names are given for these methods, so scripts must pass everything by position,
  // unlike the set methods above, which also accept keywords.
  csm::expose_entity<ModelingGroup, VirtualSet>("ModelingGroup", "type key")
      .def("create_modeling_ply", &create_modeling_ply)
      .def("create_interface_layer", &create_interface_layer)
      .def("create_butt_joint_sequence", &create_butt_joint_sequence)
      .def("delete_layup_bundle", &delete_layup_bundle)
      .def("copy_modeling_ply", &copy_modeling_ply)
      .def("copy_interface_layer", &copy_interface_layer)
      .def("copy_butt_joint_sequence", &copy_butt_joint_sequence)
      .def("get_sequence_entities", &get_sequence_entities);
}

}  // namespace tamrel::python::layup_bundle

// The body runs when Python first imports the module, and the classes land in that module's scope.
BOOST_PYTHON_MODULE(_layup_bundle) { tamrel::python::layup_bundle::register_layup_bundle_module(); }
