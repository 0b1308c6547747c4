#pragma once
// The models the plane-cut and measures tests share: the two-shell plate
// with plies of 0.1 and 0.2 cut by the plane x = 0.5, and small meshes of
// shells whose analysis plies are linked by hand.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "tests/support/thrown_text.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"

namespace kest::section_cut_test {

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
using csm::entity_base;
using csm::ModelGraph;
using fx::Vd;
using fx::Vector3;

/// Plies "Fabric.1" (0.1) and "Fabric.2" (0.2) on 2 x 1 unit shells in z = 0,
/// stacked along +z from the bottom, derived plies present.
inline fx::PlateOptions two_ply_options() {
  fx::PlateOptions o;
  o.nx = 2;
  o.ny = 1;
  o.fabric_thickness = 0.1;
  o.second_fabric = true;
  o.second_fabric_thickness = 0.2;
  o.plies = {fx::PlyLayout{30.0, 0}, fx::PlyLayout{60.0, 1}};
  o.derived_plies = true;
  return o;
}

/// A section cut through `point` normal to `normal`, evaluated on `type`;
/// its in-plane reference direction is +y.
inline Vd add_cut(ModelGraph& g, const Vector3& point, const Vector3& normal,
                  entity_base::ply_evaluation_type type = entity_base::MODELING_PLIES,
                  csm::SectionCut::intersection_type_enum intersection = csm::SectionCut::normal_to_surface) {
  auto cut = boost::make_shared<csm::SectionCut>("Cut");
  cut->plane_point(point);
  cut->plane_direction(normal);
  cut->in_plane_reference_direction1(Vector3::UnitY());
  cut->section_cut_type(type);
  cut->intersection_type(intersection);
  return orvo::graph::add_vertex(g, cut, true);
}

/// The plate's cut plane x = 0.5.
inline Vd add_x_cut(fx::Plate& p, entity_base::ply_evaluation_type type = entity_base::MODELING_PLIES) {
  return add_cut(p.graph, Vector3(0.5, 0, 0), Vector3(1, 0, 0), type);
}

inline csm::SectionCut& cut_of(ModelGraph& g, Vd vd) { return *g[vd].get_raw<csm::SectionCut>(); }

/// Shells on nodes at given positions; analysis plies linked by hand.
struct HandMesh {
  ModelGraph g;
  std::vector<Vd> nodes, shells, plies;

  Vd node(const Vector3& x) {
    nodes.push_back(fx::add_node(g, static_cast<std::uint32_t>(nodes.size() + 1), x));
    return nodes.back();
  }
  Vd shell(const std::vector<Vd>& corners) {
    shells.push_back(fx::add_element(g, entity_base::LAYERED_SHELL4N, static_cast<std::uint32_t>(shells.size() + 1),
                                     corners));
    return shells.back();
  }
  /// Analysis ply number `nr` (10^12 nr + 1) named "P<nr>".
  Vd ply(std::uint64_t nr) {
    auto ap = boost::make_shared<csm::AnalysisPly>("P" + std::to_string(nr));
    ap->ap_ply_nr(nr * 1000000000000ull + 1);
    plies.push_back(orvo::graph::add_vertex(g, ap, true));
    return plies.back();
  }
  /// `ply` on `shell` with this thickness, along the normal when `along`.
  void cover(Vd shell_vd, Vd ply_vd, double thickness, bool along = true) {
    orvo::graph::add_edge(g, shell_vd, ply_vd, new csm::ElemWisePlyProperty(0.0, 0.0, 90.0, thickness, 1.0, along, 0),
                          false, false);
  }
};

/// Quad (0,0,0) (1,0,0) (1,1,0) (0,1,0), normal +z, and beside it across
/// the x axis a quad folded down by 45 degrees, normal (0, -1, 1)/sqrt 2;
/// they share the edge from the origin to (1, 0, 0).
inline HandMesh folded_pair() {
  HandMesh m;
  const Vd o = m.node(Vector3(0, 0, 0)), x = m.node(Vector3(1, 0, 0));
  m.shell({o, x, m.node(Vector3(1, 1, 0)), m.node(Vector3(0, 1, 0))});
  m.shell({m.node(Vector3(0, -1, -1)), m.node(Vector3(1, -1, -1)), x, o});
  return m;
}

/// One quad whose corners alternate between z = 1 and z = -1.
inline HandMesh warped_quad() {
  HandMesh m;
  m.shell({m.node(Vector3(0, 0, 1)), m.node(Vector3(1, 0, -1)), m.node(Vector3(1, 1, 1)), m.node(Vector3(0, 1, -1))});
  return m;
}

template <typename Error = orvo::runtime_error, typename F>
std::string thrown_text(F&& f) {
  return kest::test_support::thrown_text<Error>(std::forward<F>(f), "(no error)");
}

inline void expect_near(const Vector3& actual, const Vector3& expected, double tolerance = 1e-12) {
  EXPECT_TRUE((actual - expected).norm() <= tolerance) << actual.transpose() << " vs " << expected.transpose();
}

}  // namespace kest::section_cut_test
