// The model graph as scripts see it. Every descriptor from a script is
// checked against the graph before use.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "platform/tamrel_application/python/app_core.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/graph_utils.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::app_core {

namespace {

namespace bp = boost::python;
using csm::checked_vertex;
using csm::ModelGraph;
using csm::VertexDesc;
using tamrel::csm::EdgeDesc;
using tamrel::csm::edge_base;
using tamrel::csm::entity_base;
using Traits = orvo::graph::graph_property_traits<ModelGraph>;

VertexDesc add_vertex(ModelGraph& g, const bp::object& entity, bool defining) {
  return csm::add_entity(g, entity, defining);
}

// Both ends are checked before the graph is touched, so a bad v adds nothing. The type is a plain
// number here, of the same kind that edge_types hands back.
EdgeDesc add_edge(ModelGraph& g, VertexDesc u, VertexDesc v, unsigned type) {
  checked_vertex(g, u);
  checked_vertex(g, v);
  return orvo::graph::add_edge(g, u, v, static_cast<edge_base::id_type>(type), false, false);
}

std::size_t n_vertices(const ModelGraph& g) { return num_vertices(g); }
std::size_t n_edges(const ModelGraph& g) { return num_edges(g); }

void remove_vertex(ModelGraph& g, VertexDesc vd) { orvo::graph::remove_vertex(g, checked_vertex(g, vd)); }

// Returned as the enumeration itself, so the conversion to Python relies on register_enumerations
// having run.
entity_base::id_type vertex_type(const ModelGraph& g, VertexDesc vd) { return g[checked_vertex(g, vd)].type(); }

bp::object entity(const ModelGraph& g, VertexDesc vd) { return csm::entity_object(g, vd); }

// Gives one entry per outgoing edge in the graph's edge order. A type repeats when several edges
// carry it, and a vertex without outgoing edges gives an empty array.
bp::object out_edge_types(const ModelGraph& g, VertexDesc vd) {
  std::vector<std::uint32_t> types;
  for (auto [it, end] = out_edges(checked_vertex(g, vd), g); it != end; ++it)
    types.push_back(static_cast<std::uint32_t>(g[*it].type()));
  return csm::to_numpy(types);
}

// v is only compared, never used as an index; without its check an invalid v would look like a
// pair without edges and give an empty array.
bp::object edge_types(const ModelGraph& g, VertexDesc u, VertexDesc v) {
  checked_vertex(g, v);
  std::vector<std::uint32_t> types;
  // Only edges leaving u count: with u to v of types 3 and 5 and u to w of type 3, the result
  // holds one 3 and one 5.
  for (auto [it, end] = out_edges(checked_vertex(g, u), g); it != end; ++it)
    if (target(*it, g) == v) types.push_back(static_cast<std::uint32_t>(g[*it].type()));
  return csm::to_numpy(types);
}

// Reads the `defining` flag of an edge found by its ends and type. A missing edge throws, because
// returning false would be the same answer as for an edge that exists but is not defining.
bool edge_flag(const ModelGraph& g, VertexDesc u, VertexDesc v, unsigned type) {
  checked_vertex(g, v);
  // The first match in edge order decides if parallel edges share the type.
  for (auto [it, end] = out_edges(checked_vertex(g, u), g); it != end; ++it)
    if (target(*it, g) == v && static_cast<unsigned>(g[*it].type()) == type) return g[*it].defining;
  ORVO_RUNTIME_ERROR("No edge of type " + std::to_string(type) + " between vertices " + std::to_string(u) +
                     " and " + std::to_string(v) + ".");
}

// Sets count from 0, so the number of sets is itself out of range. Boost.Python turns
// std::out_of_range into IndexError, and the std::invalid_argument of the setters below into
// ValueError.
unsigned checked_set(unsigned set) {
  if (set >= orvo::graph::state_word::num_selection_sets)
    throw std::out_of_range("selection set " + std::to_string(set) + " is out of range (" +
                            std::to_string(orvo::graph::state_word::num_selection_sets) + " sets)");
  return set;
}

unsigned selection_state(const ModelGraph& g, VertexDesc vd, unsigned set) {
  return g[checked_vertex(g, vd)].selection_state(checked_set(set));
}

// Vertex, set and state are all tested before the write, so a refused call changes nothing and the
// last line can use them directly.
void set_selection_state(ModelGraph& g, VertexDesc vd, unsigned set, unsigned state) {
  checked_vertex(g, vd);
  checked_set(set);
  if (state > 3) throw std::invalid_argument("selection state " + std::to_string(state) + " is not between 0 and 3");
  g[vd].selection_state(set, state);
}

unsigned color(const ModelGraph& g, VertexDesc vd) { return g[checked_vertex(g, vd)].color(); }

void set_color(ModelGraph& g, VertexDesc vd, unsigned value) {
  checked_vertex(g, vd);
  // The value is unsigned, so the upper bound is the only one to test.
  if (value >= orvo::graph::state_word::num_colors)
    throw std::invalid_argument("colour " + std::to_string(value) + " is not between 0 and 8");
  g[vd].color(value);
}

// The call is fully qualified because the plain name would find this wrapper itself.
void set_vertex_colors(ModelGraph& g, int value) { tamrel::csm::graph::set_vertex_colors(g, value); }

bp::object free_slots(const ModelGraph& g) {
  // The slots are copied into 64-bit integers, so the script gets a snapshot that does not follow
  // later additions or removals.
  const auto& slots = Traits::get(g).free_vertex_slots;
  return csm::to_numpy(std::vector<std::uint64_t>(slots.begin(), slots.end()));
}

// The name is resolved before the graph's pointer is replaced, so a throw from make_unit_system
// leaves the previous system in place. Holders of the old shared pointer keep the old object.
void set_unit_system(ModelGraph& g, const std::string& name) {
  Traits::get(g).unit_system = boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::make_unit_system(name));
}

std::string unit_system(const ModelGraph& g) {
  const auto& system = Traits::get(g).unit_system;
  // A graph whose unit system was never set holds a null pointer and reports "NONE".
  return system ? system->sonel_type_str() : "NONE";
}

// Both ends are read from the descriptor alone, without the graph, so they say nothing about
// whether the edge still exists.
VertexDesc edge_source(const EdgeDesc& e) { return e.m_source; }
VertexDesc edge_target(const EdgeDesc& e) { return e.m_target; }

}  // namespace

// The free functions above become methods because each takes the graph as its first argument,
// which Boost.Python fills with self. EdgeDescriptor has no constructor for scripts; they receive
// one from add_edge.
void register_graph() {
  bp::class_<EdgeDesc>("EdgeDescriptor", bp::no_init)
      .add_property("source", &edge_source)
      .add_property("target", &edge_target);

  // Held by shared pointer: modules and functors that must keep the graph
  // alive take a share of the script's own object.
  bp::class_<ModelGraph, boost::shared_ptr<ModelGraph>, boost::noncopyable>("ModelGraph", bp::init<>())
      .def("add_vertex", &add_vertex, (bp::arg("entity"), bp::arg("defining") = true),
           "Add a script entity to the graph; returns its vertex.")
      .def("add_edge", &add_edge, (bp::arg("u"), bp::arg("v"), bp::arg("type")),
           "Add a relation edge of the given edge type id between two vertices.")
      .def("num_vertices", &n_vertices)
      .def("num_edges", &n_edges)
      .def("remove_vertex", &remove_vertex, (bp::arg("vertex")),
           "Remove the entity at a vertex; its slot is reused by the next addition.")
      .def("vertex_type", &vertex_type, (bp::arg("vertex")))
      .def("entity", &entity, (bp::arg("vertex")), "The entity at a vertex, None for an empty slot.")
      .def("out_edge_types", &out_edge_types, (bp::arg("vertex")))
      .def("edge_types", &edge_types, (bp::arg("u"), bp::arg("v")))
      .def("edge_flag", &edge_flag, (bp::arg("u"), bp::arg("v"), bp::arg("type")))
      .def("selection_state", &selection_state, (bp::arg("vertex"), bp::arg("set")))
      .def("set_selection_state", &set_selection_state, (bp::arg("vertex"), bp::arg("set"), bp::arg("state")))
      .def("color", &color, (bp::arg("vertex")))
      .def("set_color", &set_color, (bp::arg("vertex"), bp::arg("color")))
      .def("set_vertex_colors", &set_vertex_colors, (bp::arg("color")))
      .def("free_slots", &free_slots)
      .def("set_unit_system", &set_unit_system, (bp::arg("name")))
      .def("unit_system", &unit_system);
}

}  // namespace tamrel::python::app_core
