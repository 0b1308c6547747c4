// The CAD tree and result-plot fixtures of the Python tests, registered
// into `_kest_test_fixtures`; same (graph, roles) form as its other builders.

#include <boost/make_shared.hpp>
#include <boost/python.hpp>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "orvo_occ/cad_document.hpp"
#include "tests/support/cad_curves.hpp"
#include "tamrel/src/python/csm/frame.hpp"
#include "tests/fixtures/cad_tree_builders.hpp"

namespace kest::python_fixtures {

namespace {

namespace bp = boost::python;
namespace fx = kest::fixtures;
using tamrel::csm::ModelGraph;

// Works through len() and integer indexing, so a tuple or a list will do, while a generator raises
// at len(). An item that does not convert to a 32-bit unsigned integer raises too, and the
// exception reaches the calling script.
std::vector<std::uint32_t> dimensions_of(const bp::object& items) {
  std::vector<std::uint32_t> out;
  for (bp::ssize_t i = 0; i < bp::len(items); ++i) out.push_back(bp::extract<std::uint32_t>(items[i]));
  return out;
}

// Keeps the order of the vector, so a position in the Python list is the same position in the
// builder's result.
bp::list list_of(const std::vector<fx::Vd>& vds) {
  bp::list out;
  for (const auto vd : vds) out.append(vd);
  return out;
}

// The graph moves into a shared_ptr, so the Python object keeps it alive after the builder
// returns. The descriptors in `roles` belong to this graph and mean nothing for another one.
// Boost.Python looks up the converter at run time, so ModelGraph has to be registered before a
// script calls a builder.
bp::tuple with(ModelGraph&& graph, const bp::dict& roles) {
  return bp::make_tuple(boost::make_shared<ModelGraph>(std::move(graph)), roles);
}

bp::tuple make_cad_tree(const bp::object& dimensions1, const bp::object& dimensions2) {
  fx::CadTree t = fx::make_cad_tree(dimensions_of(dimensions1), dimensions_of(dimensions2));
  bp::dict r;
  r["geometry"] = t.geometry;
  r["compound"] = t.compound;
  r["solid"] = t.solid;
  r["shell1"] = t.shell1;
  r["shell2"] = t.shell2;
  r["face3"] = t.face3;
  r["face4"] = t.face4;
  r["wire3"] = t.wire3;
  r["wire4"] = t.wire4;
  r["edge3"] = t.edge3;
  r["edge4"] = t.edge4;
  r["vertex3"] = t.vertex3;
  r["vertex4"] = t.vertex4;
  r["loose_edge"] = t.loose_edge;
  r["loose_vertex"] = t.loose_vertex;
  r["shared_face"] = t.shared_face;
  r["virtual_geometry1"] = t.virtual_geometry1;
  r["virtual_geometry2"] = t.virtual_geometry2;
  r["references1"] = list_of(t.references1);
  r["references2"] = list_of(t.references2);
  // The graph is moved out last, after the descriptors have been copied into the dict.
  return with(std::move(t.graph), r);
}

bp::tuple make_result_plots() {
  fx::ResultPlots p = fx::make_result_plots();
  bp::dict r;
  r["elements"] = list_of(p.elements);
  r["solution"] = p.solution;
  r["envelope"] = p.envelope;
  r["user_defined"] = p.user_defined;
  r["strain"] = p.strain;
  r["table1d"] = p.table1d;
  r["table3d"] = p.table3d;
  return with(std::move(p.graph), r);
}

/// Per name in a STEP or IGES file (a compound's, or a free curve's) the
/// sorted distinct points of its curves, through the CAD document reader.
bp::dict read_cad_curves(const std::string& path) {
  bp::dict out;
  for (const auto& [name, curves] : kest::test_support::named_curves(orvo_occ::CadDocument::read(path))) {
    // The set orders the tuples by x, then y, then z and drops exact repeats: (0,0,1), (0,0,0),
    // (0,0,1) becomes (0,0,0), (0,0,1). Points that differ only by rounding both stay.
    std::set<std::tuple<double, double, double>> points;
    for (const auto& p : curves.points) points.insert({p[0], p[1], p[2]});
    bp::list list;
    for (const auto& [x, y, z] : points) list.append(bp::make_tuple(x, y, z));
    out[name] = list;
  }
  return out;
}

}  // namespace

void register_cad_plot_fixtures() {
  bp::def("read_cad_curves", &read_cad_curves, (bp::arg("path")));
  // The defaults are built once, at registration, which therefore needs a running interpreter.
  // bp::make_tuple(1) is a tuple of one item, so it passes through dimensions_of like (2, 2).
  bp::def("make_cad_tree", &make_cad_tree,
          (bp::arg("dimensions1") = bp::make_tuple(2, 2), bp::arg("dimensions2") = bp::make_tuple(1)));
  bp::def("make_result_plots", &make_result_plots);
}

}  // namespace kest::python_fixtures
