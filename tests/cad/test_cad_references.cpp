/*
 * Tests how CAD references resolve a path to a shape and how a virtual geometry combines the
 * shapes of its references. Most cases build a model with its tree, one virtual geometry and one
 * linked reference, run an update and inspect links, flags, measured properties or the exact error
 * text. The up-to-date flags steer the work: an update passes over what is marked current, so
 * tests clear flags by hand to force a second run. Updating the virtual geometry also updates its
 * references, while rebuilding the CAD geometry drops their links.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tests/cad/cad_test_model.hpp"
#include "tests/support/thrown_text.hpp"

namespace kest::cad_tests {
namespace {

using kest::test_support::thrown_text;
using orvo::linalg::Vector3;

/// The tree model with its tree built, a virtual geometry "v" and a reference "r".
struct RefModel : CadModel {
  Vd vg, ref;
  explicit RefModel(const std::string& path = "geo/C/S/H/F1") {
    // The tree has to be built first, as paths are looked up among its components. The virtual
    // geometry must exist before the reference, because add_reference draws the edge between them.
    // No path is resolved yet; that is left to the update each test calls.
    update();
    vg = add_virtual_geometry("v");
    ref = add_reference("r", path, vg);
  }
  csm::CADReference& r() { return reference(ref); }
  csm::VirtualGeometry& v() { return virtual_geometry(vg); }
  void update_vg() { csm::virtual_geometry::update(g, vg); }
};

TEST(CadReference, MapsByPathCopiesPropertiesAndFollowsRebuilds) {
  RefModel m("geo/U");
  csm::cad_reference::update(m.g, m.ref);
  const Vd solid = m.at("geo/U");
  EXPECT_EQ(csm::cad_reference::linked_shape(m.g, m.ref), solid);
  EXPECT_EQ(csm::cad_reference::cad_geometry_vd(m.g, m.ref), m.geo);
  EXPECT_TRUE(m.r().cad_reference_uptodate());
  EXPECT_FALSE(m.v().virtual_geometry_uptodate());
  EXPECT_EQ(m.r().dimension(), 3u);
  EXPECT_NEAR(m.r().size(), 1.0, 1e-12);
  // A centre of (2.5, 0.5, 0.5), a maximum corner of (3, 1, 1) and size 1 fit a unit cube reaching
  // from x = 2 to x = 3.
  EXPECT_TRUE(m.r().cog().isApprox(Vector3(2.5, 0.5, 0.5)));
  EXPECT_TRUE(m.r().bounding_box_max().isApprox(Vector3(3, 1, 1)));
  // Up to date and active: nothing happens.
  m.r().path("geo/nowhere");
  // Looking up this path would throw, so passing shows that update returned on the flag alone, and
  // that setting a new path does not clear the flag.
  EXPECT_NO_THROW(csm::cad_reference::update(m.g, m.ref));
  // After a rebuild the same path leads to the new vertex.
  m.r().path("geo/U");
  m.update();
  // The rebuild itself clears the flag and removes the link, so the following update has to
  // resolve the path again.
  EXPECT_FALSE(m.r().cad_reference_uptodate());
  EXPECT_EQ(csm::cad_reference::linked_shape(m.g, m.ref), csm::null_vertex);
  csm::cad_reference::update(m.g, m.ref);
  EXPECT_EQ(csm::cad_reference::linked_shape(m.g, m.ref), m.at("geo/U"));
  // A rebuild gives the shape a new descriptor. Descriptors taken before it must not be used
  // afterwards; ask at() again.
  EXPECT_NE(m.at("geo/U"), solid);
}

TEST(CadReference, PathNamingTheGeometryMeasuresTheWholeDocument) {
  RefModel m("geo");
  csm::cad_reference::update(m.g, m.ref);
  EXPECT_EQ(csm::cad_reference::linked_shape(m.g, m.ref), m.geo);
  EXPECT_EQ(m.r().path(), "geo");
  // The expected values are measured on the geometry directly, so this test holds no numbers of
  // the fixture.
  const auto whole = m.geometry().properties(8, 0, "");
  EXPECT_EQ(m.r().dimension(), 3u);
  EXPECT_DOUBLE_EQ(m.r().size(), whole.size);
  EXPECT_DOUBLE_EQ(m.r().cog()[2], whole.cog[2]);
}

TEST(CadReference, PathsThatDoNotResolve) {
  struct Row {
    std::string path, warning;
  };
  // The warning names the step that failed. Doubled, trailing and leading slashes produce an empty
  // step, which shows as a blank name. In the last row C exists but F1 lies deeper, under C/S/H,
  // so a path cannot skip levels.
  const std::vector<Row> rows = {
      {"geo//F3", "map_by_path: Shape   of geo//F3 was not found."},
      {"geo/F3/", "map_by_path: Shape   of geo/F3/ was not found."},
      {"/geo/F3", "map_by_path: CAD Geometry  was not found."},
      {"xyz/F3", "map_by_path: CAD Geometry xyz was not found."},
      {"geo/C/F1", "map_by_path: Shape  F1 of geo/C/F1 was not found."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    // A new model per row keeps the flags and links of one row from affecting the next.
    RefModel m(r.path);
    orvo::log::CaptureSink sink;
    // map_by_path only warns and returns the null vertex; it is update that turns the failed
    // look-up into an exception, naming both the virtual geometry and the reference.
    EXPECT_EQ(csm::cad_reference::map_by_path(m.g, m.ref), csm::null_vertex);
    EXPECT_TRUE(sink.contains(orvo::log::warning, r.warning));
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_reference::update(m.g, m.ref); }),
              "VirtualGeometry v: CADReference r could not be updated. Shape " + r.path + " is not found.");
    // A failed update must not mark the reference as current, or the next run would pass over it.
    EXPECT_FALSE(m.r().cad_reference_uptodate());
  }
}

TEST(CadReference, InactiveReferenceIsClearedWithoutLookUp) {
  RefModel m("geo/U");
  // This first update gives the reference real properties, so the zeros expected below prove that
  // they were cleared.
  csm::cad_reference::update(m.g, m.ref);
  m.r().path("geo//broken");
  // Without clearing the flag, update would return early and never reach the inactive case. The
  // broken path would throw if it were looked up.
  m.r().cad_reference_uptodate(false);
  m.r().active(false);
  EXPECT_NO_THROW(csm::cad_reference::update(m.g, m.ref));
  // A reference that is switched off counts as up to date, although it has no shape.
  EXPECT_TRUE(m.r().cad_reference_uptodate());
  EXPECT_EQ(m.r().size(), 0.0);
  EXPECT_EQ(m.r().dimension(), 0u);
  EXPECT_TRUE(m.r().cog().isZero());
}

TEST(CadReference, SetShapeKeepsOneLinkAndFailsFirstOnTwoVirtualGeometries) {
  RefModel m;
  // Set to true so that the false expected below can only come from set_shape.
  m.v().virtual_geometry_uptodate(true);
  const Vd f1 = m.at("geo/C/S/H/F1"), f2 = m.at("geo/C/S/H/F2");
  csm::cad_reference::set_shape(m.g, m.ref, f1);
  // Repeating the same shape and then changing it must both leave a single shape link. If earlier
  // links were kept, the degree below would be 4 instead of 2.
  csm::cad_reference::set_shape(m.g, m.ref, f1);
  csm::cad_reference::set_shape(m.g, m.ref, f2);
  EXPECT_EQ(csm::cad_reference::linked_shape(m.g, m.ref), f2);
  EXPECT_EQ(boost::degree(m.ref, m.g), 2u);  // the virtual geometry and F2
  // set_shape also rewrites the path to that of the new shape, so a later look-up by path agrees
  // with the link.
  EXPECT_EQ(m.r().path(), "geo/C/S/H/F2");
  EXPECT_FALSE(m.v().virtual_geometry_uptodate());

  const Vd other = m.add_virtual_geometry("w");
  orvo::graph::add_edge(m.g, other, m.ref, csm::edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE, false, false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_reference::set_shape(m.g, m.ref, f1); }),
            "virtual_geometry: CADReference object r is linked to more than one VirtualGeometry.");
  // The call failed before it touched the existing link, so the reference still points at F2.
  EXPECT_EQ(csm::cad_reference::linked_shape(m.g, m.ref), f2);
  // This path cannot be resolved, yet the error is the one about two virtual geometries: update
  // tests that before it looks up the path.
  m.r().path("geo//F3");
  m.r().cad_reference_uptodate(false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_reference::update(m.g, m.ref); }),
            "virtual_geometry: CADReference object r is linked to more than one VirtualGeometry.");
}

TEST(CadReference, TypeAssertions) {
  RefModel m;
  // The asserted expression is part of the message, so renaming the variable inside the library
  // changes the text expected here.
  const std::string expr = "Assertion 'graph_[cad_ref_vd_].template is<CADReference>()' failed. ";
  const std::string tail = ": Vertex (type: 902) is not of type CADReference";
  struct Row {
    const char* name;
    std::function<void()> run;
  };
  // Each call gets the virtual geometry's vertex where a reference belongs, with the other
  // arguments valid, so only that one check can fail. The name is the prefix found in the message,
  // which need not be the function called: get_synthetic_shape reports as virtual_geometry.
  const std::vector<Row> rows = {
      {"cad_reference::cad_geometry_vd", [&] { csm::cad_reference::cad_geometry_vd(m.g, m.vg); }},
      {"linked_shape", [&] { csm::cad_reference::linked_shape(m.g, m.vg); }},
      {"virtual_geometry", [&] { csm::cad_reference::get_synthetic_shape(m.g, m.vg); }},
      {"map_by_path", [&] { csm::cad_reference::map_by_path(m.g, m.vg); }},
      {"set_shape", [&] { csm::cad_reference::set_shape(m.g, m.vg, m.geo); }},
      {"update", [&] { csm::cad_reference::update(m.g, m.vg); }},
      {"update_properties", [&] { csm::cad_reference::update_properties(m.g, m.vg, m.geo); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(thrown_text<orvo::runtime_error>(r.run), expr + r.name + tail);
  }
  // The shape argument has a check of its own, which accepts a component or a geometry and refuses
  // a virtual geometry.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_reference::set_shape(m.g, m.ref, m.vg); }),
            "Assertion 'graph_[cad_comp_vd_].template is<CADComponent>() || graph_[cad_comp_vd_].template "
            "is<CADGeometry>()' failed. set_shape: Vertex (type: 902) is not of type CADComponent or CADGeometry");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_reference::update_properties(m.g, m.ref, m.vg); }),
            "Assertion 'graph_[shape_vd_].template is<CADComponent>() || graph_[shape_vd_].template "
            "is<CADGeometry>()' failed. update_properties: Vertex (type: 902) is not of type CADComponent or "
            "CADGeometry");
}

TEST(VirtualGeometry, CombinesTheChosenShapes) {
  struct Row {
    const char* name;
    std::vector<std::string> paths;
    // True when a reference names the geometry itself.
    bool whole;
    // Number of shapes chosen by label and name rather than by index.
    std::size_t n_names;
    std::vector<std::string> faces;  // the faces chosen by index (shape type 4)
    int count;                       // faces received
  };
  // The last row shows the order of the walk: F3 is recorded by index, "geo" then selects
  // everything and ends the walk, so "geo/C" adds no name. The count is 13 for the whole geometry,
  // with F3 not counted a second time.
  const std::vector<Row> rows = {
      {"a face by its index", {"geo/F3"}, false, 0, {"geo/F3"}, 1},
      {"a compound by label and name", {"geo/C"}, false, 1, {}, 6},
      {"faces in reference order", {"geo/F3", "geo/C/S/H/F1"}, false, 0, {"geo/F3", "geo/C/S/H/F1"}, 2},
      {"a wire brings no faces", {"geo/C/S/H/F1/W1"}, false, 0, {}, 0},
      {"the whole geometry stops the walk", {"geo/F3", "geo", "geo/C"}, true, 0, {"geo/F3"}, 13},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RefModel m(r.paths.front());
    // The first path already belongs to the reference "r" made by the constructor; the others are
    // added in row order, which is the order the face indices must keep.
    for (std::size_t k = 1; k < r.paths.size(); ++k) m.add_reference("r" + std::to_string(k), r.paths[k], m.vg);
    // Set on the geometry to show below that the update copies it to the virtual geometry.
    m.geometry().precision(1e-7);
    m.update_vg();
    const auto& received = m.v().occ_cad_interface();
    EXPECT_TRUE(m.v().virtual_geometry_uptodate());
    EXPECT_EQ(received.whole(), r.whole);
    EXPECT_EQ(received.names().size(), r.n_names);
    if (r.n_names == 1) EXPECT_EQ(received.names().count({m.component(m.at("geo/C")).label(), "C"}), 1u);
    // Searched with find because the entry for faces is absent when no face was chosen by index;
    // the comparison below treats that as an empty list.
    const auto faces = received.indices().find(4);
    std::vector<int> expected;
    for (const auto& path : r.faces) expected.push_back(m.component(m.at(path)).map_index());
    EXPECT_EQ(faces == received.indices().end() ? std::vector<int>{} : faces->second, expected);
    EXPECT_EQ(received.face_count(), r.count);
    EXPECT_EQ(m.v().precision(), 1e-7);
    EXPECT_EQ(m.v().scale_factor(), 1.0);
  }
}

TEST(VirtualGeometry, QueriesThroughTheInterface) {
  RefModel m("geo/F3");
  m.update_vg();
  const std::vector<orvo::straight3D> lines = {orvo::straight3D(Vector3(0.5, 0.5, -1), Vector3(0, 0, 1))};
  // The line runs upwards from z = -1 and meets the single square once, at z = 2, so there is no
  // extent to measure.
  EXPECT_EQ(csm::cad_interface::thickness_sampling(m.g, m.vg, lines, true), std::vector<double>{0.0});
  const auto hits = csm::cad_interface::intersect(m.g, m.vg, lines);
  // Stops the test here on a wrong count, since the next line reads the first hit.
  ASSERT_EQ(hits.front().size(), 1u);
  EXPECT_TRUE(hits.front().front().isApprox(Vector3(0.5, 0.5, 2)));
  // The geometry itself: the unit cube and the three squares, merged at z = 0 and 1.
  EXPECT_EQ(csm::cad_interface::intersect(m.g, m.geo, lines).front().size(), 3u);
  // The hits lie at z = 0, 1 and 2; the expected 2.0 equals the distance from the first to the
  // last.
  EXPECT_EQ(csm::cad_interface::thickness_sampling(m.g, m.geo, lines, false), std::vector<double>{2.0});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_interface::intersect(m.g, m.ref, lines); }),
            "cad_interface::intersect - wrong type of vertex (1210).");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_interface::thickness_sampling(m.g, m.ref, lines, true); }),
            "cad_interface::thickness_sampling - wrong type of vertex (1210).");
  // Nearest points: of the square alone, and of the whole geometry (the
  // cube's top is nearer); the normal points away from the material.
  const std::vector<Vector3> points = {Vector3(0.5, 0.5, 1.4)};
  // The point at z = 1.4 is 0.6 below the square at z = 2 and 0.4 above the cube's top at z = 1.
  // The virtual geometry holds only the square, so the farther surface is the right answer here.
  const auto on_square = csm::cad_interface::nearest(m.g, m.vg, points);
  ASSERT_TRUE(on_square.front().found);
  EXPECT_TRUE(on_square.front().point.isApprox(Vector3(0.5, 0.5, 2)));
  // For the square alone either direction of the normal is accepted; on the cube below the sign is
  // fixed.
  EXPECT_NEAR(std::abs(on_square.front().normal.z()), 1.0, 1e-12);
  const auto on_geometry = csm::cad_interface::nearest(m.g, m.geo, points);
  EXPECT_TRUE(on_geometry.front().point.isApprox(Vector3(0.5, 0.5, 1)));
  EXPECT_TRUE(on_geometry.front().normal.isApprox(Vector3(0, 0, 1)));
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::cad_interface::nearest(m.g, m.ref, points); }),
            "cad_interface::nearest - wrong type of vertex (1210).");
}

TEST(VirtualGeometry, PathChangedWithoutRebuildFollowsTheNewShape) {
  RefModel m;
  m.update_vg();
  m.r().path("geo/C/S/H/F2");
  // Both flags have to be cleared by hand: a new path does not clear the reference's flag, and the
  // virtual geometry is still current from the first update.
  m.r().cad_reference_uptodate(false);
  m.v().virtual_geometry_uptodate(false);
  m.update_vg();
  const Vd f2 = m.at("geo/C/S/H/F2");
  EXPECT_EQ(csm::cad_reference::linked_shape(m.g, m.ref), f2);
  EXPECT_EQ(m.v().occ_cad_interface().indices().at(4), std::vector<int>{m.component(f2).map_index()});
  // Only F2 is left, so the second update replaced the earlier selection with F1 instead of adding
  // to it.
  EXPECT_EQ(m.v().occ_cad_interface().indices().size(), 1u);
}

TEST(VirtualGeometry, NothingToCombine) {
  {
    RefModel m("geo/F3");
    m.r().cad_reference_uptodate(true);  // up to date: not counted
    // A reference that is passed over contributes nothing, so the result is the same error as for
    // a virtual geometry without references, tested below.
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { m.update_vg(); }), "VirtualGeometry v has no shapes assigned.");
    EXPECT_FALSE(m.v().virtual_geometry_uptodate());
  }
  CadModel m;
  const Vd vg = m.add_virtual_geometry("empty");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::virtual_geometry::update(m.g, vg); }),
            "VirtualGeometry empty has no shapes assigned.");
}

TEST(VirtualGeometry, ReferenceWithoutShapeOrUnlockedComponentIsReported) {
  RefModel m("geo/F3");
  const Vd idle = m.add_reference("idle", "geo/C", m.vg);
  // The flag is set although no shape was ever linked, so updates pass over this reference and it
  // stays without one.
  m.reference(idle).cad_reference_uptodate(true);  // switched off earlier: keeps no shape
  m.update_vg();
  const Vd f3 = m.at("geo/F3");
  m.component(f3).locked(false);
  // Clearing both flags makes the second update do its work again. The sink is created after the
  // first update and therefore holds only messages of the second.
  m.r().cad_reference_uptodate(false);
  m.v().virtual_geometry_uptodate(false);
  orvo::log::CaptureSink sink;
  m.update_vg();
  const std::string tail = " linked to the virtual geometry v has no shape. Reassign new shape or remove it from the "
                           "virtual geometry definition.";
  // Both cases are logged as errors and do not throw, because F3 still supplies a shape. The
  // unlocked component is reported but its index is used all the same.
  EXPECT_TRUE(sink.contains(orvo::log::error, "CAD Reference idle" + tail));
  EXPECT_TRUE(sink.contains(orvo::log::error, "CAD Component " + m.component(f3).id() + tail));
  EXPECT_EQ(m.v().occ_cad_interface().indices().at(4), std::vector<int>{m.component(f3).map_index()});
  EXPECT_TRUE(m.v().virtual_geometry_uptodate());
}

TEST(VirtualGeometry, ShapesOfTwoGeometries) {
  RefModel m("geo/F3");
  const Vd other = m.add_geometry(fixtures::tree_document(), "geo2");
  // The second geometry needs its own tree before "geo2/C" can be found.
  m.update(other);
  m.add_reference("r2", "geo2/C", m.vg);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { m.update_vg(); }),
            "Virtual Geometry v is linked to shapes of different CAD Geometries.\n CAD Reference:\ngeo/F3\ngeo2/C\n");
  EXPECT_FALSE(m.v().virtual_geometry_uptodate());
  // With two geometries linked, the smaller descriptor is returned. The failed update has still
  // mapped both references, so the links and shapes below are complete and in reference order.
  EXPECT_EQ(csm::virtual_geometry::cad_geometry_vd(m.g, m.vg, false), std::make_pair(true, std::min(m.geo, other)));
  EXPECT_EQ(csm::virtual_geometry::get_design_links(m.g, m.vg).size(), 2u);
  const auto shapes = csm::virtual_geometry::get_subshapes(m.g, m.vg);
  EXPECT_EQ(shapes, (std::vector<Vd>{m.at("geo/F3"), m.at("geo2/C")}));

  CadModel lone;
  const Vd vg = lone.add_virtual_geometry("x");
  // The last argument decides what a missing geometry means: false returns the pair (false, null
  // vertex), true throws.
  EXPECT_EQ(csm::virtual_geometry::cad_geometry_vd(lone.g, vg, false), std::make_pair(false, csm::null_vertex));
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::virtual_geometry::cad_geometry_vd(lone.g, vg, true); }),
            "virtual_geometry::cad_geometry_vd - VirtualGeometry x is not linked to a CAD Geometry.");
}

TEST(VirtualGeometry, InactiveSwitchesItsReferencesOff) {
  RefModel m("geo//broken");
  m.add_reference("r2", "geo/F3", m.vg);
  m.v().active(false);
  // No exception although the first path cannot be resolved: an inactive virtual geometry switches
  // its references off before any look-up.
  m.update_vg();
  for (const Vd ref : csm::virtual_geometry::get_design_links(m.g, m.vg)) {
    EXPECT_FALSE(m.reference(ref).active());
    EXPECT_TRUE(m.reference(ref).cad_reference_uptodate());
  }
  // The references are marked current, but the virtual geometry itself is not.
  EXPECT_FALSE(m.v().virtual_geometry_uptodate());
  const std::string expr = "Assertion 'graph_[vcg_vd_].template is<VirtualGeometry>()' failed. ";
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::virtual_geometry::get_design_links(m.g, m.ref); }),
            expr + "get_design_links: vertex provided is not a VirtualGeometry.");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::virtual_geometry::update(m.g, m.ref); }),
            expr + "update: vertex provided is not a VirtualGeometry.");
}

}  // namespace
}  // namespace kest::cad_tests
