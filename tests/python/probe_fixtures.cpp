// Test-only: the sampling-point fixtures for the Python tests, part of
// `_kest_test_fixtures`.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "tamrel/src/csm/sampling_point.hpp"
#include "tamrel/src/python/csm/frame.hpp"
#include "tests/fixtures/probe_builders.hpp"

namespace kest::python_fixtures {

namespace {

namespace bp = boost::python;
namespace fx = kest::fixtures;
using tamrel::csm::ModelGraph;
using tamrel::python::csm::checked_vertex;
using tamrel::python::csm::to_numpy;

// Lets a script pass None for an optional vertex. Anything else has to convert to a descriptor and
// goes through checked_vertex with this graph.
fx::Vd vertex_or_null(const ModelGraph& g, const bp::object& vd) {
  return vd.is_none() ? tamrel::csm::null_vertex : checked_vertex(g, bp::extract<fx::Vd>(vd));
}

/// (graph, roles) of the probe plate; `unlinked_plies` a sequence of ply indices.
bp::tuple make_probe_plate(const fx::PlateOptions& plate, int offset_type, double offset_value,
                           const bp::object& unlinked_plies) {
  fx::ProbePlateOptions options;
  options.plate = plate;
  options.offset_type = offset_type;
  options.offset_value = offset_value;
  for (bp::ssize_t i = 0; i < bp::len(unlinked_plies); ++i)
    options.unlinked_plies.push_back(bp::extract<std::size_t>(unlinked_plies[i]));
  fx::Plate p = fx::make_probe_plate(options);
  bp::dict roles;
  // Stores a role through to_numpy, unlike the plain lists of the CAD tree roles. A role with no
  // vertices still gets its key.
  const auto put = [&roles](const char* role, const std::vector<fx::Vd>& vds) { roles[role] = to_numpy(vds); };
  put("elements", p.elements);
  put("modeling_plies", p.modeling_plies);
  put("production_plies", p.production_plies);
  put("analysis_plies", p.analysis_plies);
  put("solutions", p.solutions);
  put("plots", p.plots);
  // The key is left out when the plate has no modeling group, so a script has to test for the key
  // and never sees the null descriptor.
  if (p.modeling_group != tamrel::csm::null_vertex) roles["modeling_group"] = p.modeling_group;
  return bp::make_tuple(boost::make_shared<ModelGraph>(std::move(p.graph)), roles);
}

// The graph comes in by reference, so the script's own graph is changed and descriptors are
// returned for use with that same graph.
fx::Vd add_parallel_rosette(ModelGraph& g, const bp::tuple& direction) {
  return fx::add_parallel_rosette(g, tamrel::python::csm::tuple_to_vector3(direction));
}

// The element is required, while rosette and solution may be None and then become null_vertex. The
// descriptors are checked while the options are filled, before the builder runs, so a refused one
// leaves the graph without a new probe.
fx::Vd add_probe(ModelGraph& g, fx::Vd element, double height, bool downward, const bp::object& rosette,
                 const bp::object& solution, int solution_set) {
  fx::ProbeOptions options;
  options.element = checked_vertex(g, element);
  options.height = height;
  options.downward = downward;
  options.rosette = vertex_or_null(g, rosette);
  options.solution = vertex_or_null(g, solution);
  options.solution_set = solution_set;
  return fx::add_probe(g, options);
}

void update_probe_location(ModelGraph& g, fx::Vd vd) {
  tamrel::csm::sampling_point::update_probe_location(g, checked_vertex(g, vd));
}

/// The stiffness matrix of the laminate set up at the point, row by row,
/// straight from the graph operations (no script crossing on the way).
bp::list clt_stiffness(ModelGraph& g, fx::Vd vd, double core_scale_factor) {
  // The descriptor is checked first, then the laminate is configured from the graph and asked for
  // its matrix in one expression.
  const auto k = tamrel::csm::sampling_point::configure_clt(g, checked_vertex(g, vd), core_scale_factor)
                     .eval_stiffness_matrix();
  bp::list rows;
  // Copies an 8 by 8 matrix into nested lists, so rows[i][j] in Python is k(i, j).
  for (int i = 0; i < 8; ++i) {
    bp::list row;
    for (int j = 0; j < 8; ++j) row.append(k(i, j));
    rows.append(row);
  }
  return rows;
}

}  // namespace

void register_probe_fixtures() {
  // The default list is one object shared by the calls that omit the argument. That works because
  // make_probe_plate only reads it; appending to it there would carry over into later calls.
  bp::def("make_probe_plate", &make_probe_plate,
          (bp::arg("options"), bp::arg("offset_type") = 0, bp::arg("offset_value") = 0.0,
           bp::arg("unlinked_plies") = bp::list()));
  bp::def("add_parallel_rosette", &add_parallel_rosette, (bp::arg("graph"), bp::arg("direction")));
  // bp::object() is None, which vertex_or_null turns into null_vertex. A call with only graph and
  // element therefore gives height 0.5, not downward, no rosette, no solution and solution set 1.
  bp::def("add_probe", &add_probe,
          (bp::arg("graph"), bp::arg("element"), bp::arg("height") = 0.5, bp::arg("downward") = false,
           bp::arg("rosette") = bp::object(), bp::arg("solution") = bp::object(), bp::arg("solution_set") = 1));
  bp::def("update_probe_location", &update_probe_location, (bp::arg("graph"), bp::arg("vertex")));
  bp::def("clt_stiffness", &clt_stiffness, (bp::arg("graph"), bp::arg("vertex"), bp::arg("core_scale_factor")));
}

}  // namespace kest::python_fixtures
