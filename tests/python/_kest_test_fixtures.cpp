// Test-only module: the shared model fixtures for the Python tests, which
// never build models by hand. Each builder returns (graph, roles): the
// graph as the script's ModelGraph, the roles a dict of vertex descriptors
// (arrays of them for lists), roles without a vertex left out.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo/vector_property_map.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/python/csm/frame.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/star_builders.hpp"

namespace kest::python_fixtures {

namespace {

namespace bp = boost::python;
namespace fx = kest::fixtures;
using tamrel::csm::ModelGraph;
using tamrel::csm::null_vertex;
using tamrel::python::csm::to_numpy;

/// Collects the roles of one model.
class Roles {
public:
  void add(const char* role, fx::Vd vd) {
    if (vd != null_vertex) roles_[role] = vd;
  }
  void add(const char* role, const std::vector<fx::Vd>& vds) { roles_[role] = to_numpy(vds); }

  bp::tuple with(ModelGraph&& graph) const {
    return bp::make_tuple(boost::make_shared<ModelGraph>(std::move(graph)), roles_);
  }

private:
  bp::dict roles_;
};

std::vector<fx::PlyLayout> plies_at(const bp::object& angles) {
  std::vector<fx::PlyLayout> plies;
  for (bp::ssize_t i = 0; i < bp::len(angles); ++i) plies.push_back(fx::PlyLayout{bp::extract<double>(angles[i])});
  return plies;
}

bp::list ply_angles(const fx::PlateOptions& options) {
  bp::list angles;
  for (const auto& ply : options.plies) angles.append(ply.angle);
  return angles;
}

void set_ply_angles(fx::PlateOptions& options, const bp::object& angles) { options.plies = plies_at(angles); }

/// A script sequence as a vector of T.
template <typename T>
std::vector<T> vector_of(const bp::object& items) {
  std::vector<T> out;
  for (bp::ssize_t i = 0; i < bp::len(items); ++i) out.push_back(bp::extract<T>(items[i]));
  return out;
}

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
  return r.with(std::move(p.graph));
}

bp::tuple make_plate(const fx::PlateOptions& options) { return plate_roles(fx::make_plate(options)); }
bp::tuple make_strip(std::size_t n) { return plate_roles(fx::make_strip(n)); }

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

bp::tuple shell_grid(std::size_t nx, std::size_t ny) {
  fx::Grid grid = fx::shell_grid(nx, ny);
  Roles r;
  r.add("nodes", grid.mesh.nodes);
  r.add("elements", grid.mesh.elements);
  return r.with(std::move(grid.mesh.graph));
}

/// Adds the T300/5208 ply material; returns its vertex.
fx::Vd add_t300_5208(ModelGraph& graph) { return orvo::graph::add_vertex(graph, fx::t300_5208(), true); }

/// A graph function that returns a 3-vector as it is: scripts get a
/// `vector_3_of_float` once `_linear_algebra` is imported.
orvo::linalg::Vector3 element_center(const ModelGraph& graph, fx::Vd vd) {
  return tamrel::csm::element::center(graph, tamrel::python::csm::checked_vertex(graph, vd));
}

/// Entries a float property map holds, which scripts cannot ask the map.
std::size_t property_map_size(const orvo::vector_property_map<double>& map) { return map.size(); }

/// Address of a vector's storage modulo 16: Eigen's aligned loads need 0.
std::size_t storage_alignment(const orvo::linalg::Vector6& v) {
  return reinterpret_cast<std::uintptr_t>(v.data()) % 16;
}

/// Scripts cannot clear the id-follows-name flag of a ply; tests of the
/// renaming need it clear.
void set_id_follows_name(tamrel::NamedEntity<tamrel::csm::entity_base, tamrel::csm::SequenceEntity>& entity,
                         bool value) {
  entity.id_follows_name(value);
}

/// The entity's up-to-date flags by name.
bp::dict entity_flags(const ModelGraph& graph, fx::Vd vd) {
  bp::dict out;
  for (const auto& [name, value] : fx::flags(graph, tamrel::python::csm::checked_vertex(graph, vd))) out[name] = value;
  return out;
}

/// Sets the named flags (all of them when `names` is None) and clears the changed mark.
void set_entity_flags(ModelGraph& graph, fx::Vd vd, const bp::object& names, bool value) {
  vd = tamrel::python::csm::checked_vertex(graph, vd);
  if (names.is_none()) return fx::set_all_flags(graph, vd, value);
  const auto list = vector_of<std::string>(names);
  fx::set_flags(graph, vd, std::set<std::string>(list.begin(), list.end()), value);
}

std::uint32_t ply_nr(const ModelGraph& graph, fx::Vd vd) {
  return graph[tamrel::python::csm::checked_vertex(graph, vd)].get_raw<tamrel::csm::SequenceEntity>()->ply_nr();
}
void set_ply_nr(ModelGraph& graph, fx::Vd vd, std::uint32_t nr) {
  graph[tamrel::python::csm::checked_vertex(graph, vd)].get_raw<tamrel::csm::SequenceEntity>()->ply_nr(nr);
}

/// Records the log while it lives: `records()` gives (level, text) pairs.
class LogCapture {
public:
  bp::list records() const {
    static const char* const levels[] = {"trace", "debug", "info", "warning", "error", "fatal"};
    bp::list out;
    for (const auto& [level, text] : sink_->records()) out.append(bp::make_tuple(levels[level], text));
    return out;
  }
  void clear() { sink_->clear(); }

private:
  std::shared_ptr<orvo::log::CaptureSink> sink_ = std::make_shared<orvo::log::CaptureSink>();
};

}  // namespace

void register_kest_test_fixtures_module() {
  bp::class_<LogCapture>("LogCapture").def("records", &LogCapture::records).def("clear", &LogCapture::clear);
  bp::def("flags", &entity_flags, (bp::arg("graph"), bp::arg("vertex")));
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
  bp::class_<fx::ButtJointLink>("ButtJointLink")
      .def_readwrite("ply", &fx::ButtJointLink::ply)
      .def_readwrite("side", &fx::ButtJointLink::side)
      .def_readwrite("level", &fx::ButtJointLink::level);
  bp::class_<fx::ButtJointLayout>("ButtJointLayout")
      .def_readwrite("ply_nr", &fx::ButtJointLayout::ply_nr)
      .def_readwrite("active", &fx::ButtJointLayout::active)
      .add_property("links", &get_links, &set_links);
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
  bp::def("make_plate", &make_plate, (bp::arg("options") = fx::PlateOptions{}));
  bp::def("make_strip", &make_strip, (bp::arg("n")));
  bp::def("make_solid_stack", &make_solid_stack, (bp::arg("solid_model") = false));
  bp::def("shell_grid", &shell_grid, (bp::arg("nx"), bp::arg("ny")));
  bp::def("add_t300_5208", &add_t300_5208, (bp::arg("graph")));
  bp::def("element_center", &element_center, (bp::arg("graph"), bp::arg("vertex")));
  bp::def("set_id_follows_name", &set_id_follows_name, (bp::arg("entity"), bp::arg("value")));
  bp::def("property_map_size", &property_map_size, (bp::arg("map")));
  bp::def("storage_alignment", &storage_alignment, (bp::arg("vector")));
}

}  // namespace kest::python_fixtures

BOOST_PYTHON_MODULE(_kest_test_fixtures) { kest::python_fixtures::register_kest_test_fixtures_module(); }
