#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tests/cad/cad_test_model.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"

namespace kest::cad_tests {
namespace {

using kest::test_support::thrown_text;

std::size_t n_components(const csm::ModelGraph& g) {
  std::size_t n = 0;
  for (Vd vd = 0; vd < num_vertices(g); ++vd) n += csm::CADComponent::is(g[vd].type()) ? 1 : 0;
  return n;
}

auto& record(csm::ModelGraph& g) { return orvo::graph::graph_property_traits<csm::ModelGraph>::get(g); }

const std::string bracket = std::string(CAD_DATA_DIR) + "/bracket.step";

TEST(CadGeometryUpdate, DefaultOffsetFromTheAverageElementSize) {
  CadModel m;
  m.geometry().use_default_offset(true);
  record(m.g).average_element_size = 2.5;
  m.update();
  EXPECT_DOUBLE_EQ(m.geometry().offset(), 0.25);
  EXPECT_TRUE(m.geometry().cad_geometry_uptodate());

  // A stored -1 means "not computed": the step computes it from the shells.
  fixtures::Plate p = fixtures::make_plate();
  record(p.graph).average_element_size = -1.0;
  auto geometry = boost::make_shared<csm::CADGeometry>("geo");
  geometry->document(fixtures::tree_document());
  const Vd vd = add(p.graph, geometry);
  csm::cad_geometry::update(p.graph, vd);
  EXPECT_GT(record(p.graph).average_element_size, 0.0);
  EXPECT_DOUBLE_EQ(geometry->offset(), 0.1 * record(p.graph).average_element_size);
}

/// Without layered shells there is no element size to scale a default
/// offset from (the stored size stays -1): the default offset is 0 and the
/// update goes through; a stored size still scales, and an offset the user
/// set negative is still refused.
TEST(CadGeometryUpdate, DefaultOffsetWithoutShellsIsZero) {
  struct Row {
    const char* what;
    bool use_default;
    double stored_size;  // the graph record's average element size
    double user_offset;
    double offset;       // expected; NaN: refused
  };
  const double refused = std::nan("");
  const Row rows[] = {
      {"no shells, size not computed", true, -1.0, 0.0, 0.0},
      {"no shells, a user offset is replaced", true, -1.0, 0.7, 0.0},
      {"no shells, stored size", true, 2.5, 0.0, 0.25},
      {"user offset kept", false, -1.0, 0.7, 0.7},
      {"user offset 0", false, -1.0, 0.0, 0.0},
      {"user offset negative", false, -1.0, -0.5, refused},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CadModel m;
    m.geometry().use_default_offset(r.use_default);
    m.geometry().offset(r.user_offset);
    record(m.g).average_element_size = r.stored_size;
    if (std::isnan(r.offset)) {
      EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { m.update(); }),
                "Assertion 'sp_cad_geom->offset() >= 0.' failed. CAD Geometry geo has a negative offset.");
      EXPECT_FALSE(m.geometry().cad_geometry_uptodate());
      continue;
    }
    orvo::log::CaptureSink sink;
    EXPECT_NO_THROW(m.update());
    EXPECT_EQ(m.geometry().offset(), r.offset);
    EXPECT_TRUE(m.geometry().cad_geometry_uptodate());
    EXPECT_GT(n_components(m.g), 0u);
    EXPECT_EQ(record(m.g).average_element_size, r.stored_size);
  }
}

TEST(CadGeometryUpdate, DefaultPrecisionFromTheUnitSystem) {
  struct Row {
    const char* system;
    double precision;
  };
  for (const Row& r : {Row{"", 1e-9}, Row{"NONE", 1e-9}, Row{"SI", 1e-6}, Row{"MPA", 1e-3}}) {
    SCOPED_TRACE(r.system);
    CadModel m;
    record(m.g).unit_system = std::string(r.system).empty()
                                  ? boost::shared_ptr<csm::UnitSystem>()
                                  : boost::make_shared<csm::UnitSystem>(csm::make_unit_system(r.system));
    m.update();
    EXPECT_NEAR(m.geometry().precision(), r.precision, 1e-15);
  }
  CadModel m;
  m.geometry().use_default_precision(false);
  m.geometry().precision(0.5);
  orvo::log::CaptureSink sink;
  m.update();
  EXPECT_EQ(m.geometry().precision(), 0.5);
  EXPECT_TRUE(sink.contains(orvo::log::debug, "  - CAD geometry precision is 0.5"));
}

TEST(CadGeometryUpdate, NegativeOffsetFailsBeforeAnyRead) {
  CadModel m;
  m.geometry().offset(-0.5);
  m.geometry().external_file_path("/nonexistent/part.json");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { m.update(); }),
            "Assertion 'sp_cad_geom->offset() >= 0.' failed. CAD Geometry geo has a negative offset.");
  EXPECT_EQ(n_components(m.g), 0u);
  EXPECT_FALSE(m.geometry().cad_geometry_uptodate());
}

TEST(CadGeometryUpdate, UnreadableDocumentChangesNothing) {
  CadModel m;
  m.update();
  const std::size_t before = n_components(m.g);
  m.geometry().external_file_path("/nonexistent/part.json");
  const std::string text = thrown_text<orvo::runtime_error>([&] { m.update(); });
  EXPECT_EQ(text.rfind("CAD Geometry geo: cannot read CAD document /nonexistent/part.json: ", 0), 0u) << text;
  EXPECT_EQ(n_components(m.g), before);
  EXPECT_EQ(m.geometry().document().count(orvo_occ::FACE), 13);
  EXPECT_FALSE(m.geometry().cad_geometry_uptodate());
}

TEST(CadGeometryUpdate, InactiveOrUpToDateGeometryIsNotImported) {
  CadModel m;
  m.geometry().active(false);
  m.geometry().offset(-1.0);  // would fail an import
  m.update();
  EXPECT_TRUE(m.geometry().cad_geometry_uptodate());
  EXPECT_EQ(n_components(m.g), 0u);
  m.geometry().active(true);
  csm::cad_geometry::update(m.g, m.geo);  // up to date: nothing at all
  EXPECT_EQ(n_components(m.g), 0u);
}

TEST(CadGeometryUpdate, ReadsTheExternalFileScaledAndReleasesItsText) {
  CadModel m(orvo_occ::CadDocument{});
  m.geometry().external_file_path(bracket);
  m.geometry().scale_factor(10.0);
  m.update();
  const auto& doc = m.geometry().document();
  EXPECT_FALSE(doc.has_xcaf_doc());
  EXPECT_NEAR(doc.properties(orvo_occ::SOLID, 1, "").size, 20 * 10 * 2, 1e-9);
  EXPECT_NE(m.at("geo/Bracket/Block/Skin/Top"), csm::null_vertex);
  EXPECT_EQ(m.component(m.at("geo/Bracket/Block/Skin/Top")).label(), "0:1:1:2:9");
  EXPECT_EQ(m.geometry().length_unit(), "millimetre");
  EXPECT_NE(m.at("geo/Flange"), csm::null_vertex);
  // The corner P4 hangs below the first edge that reaches it, on the left face.
  EXPECT_NE(m.at("geo/Bracket/Block/Skin/Left/Wire 1/Edge 2/P4"), csm::null_vertex);
  EXPECT_NE(m.at("geo/Bracket/Block/Skin/Bottom/Outline"), csm::null_vertex);
  // Thickness of the block along z, through the tree the update built.
  const auto t = csm::cad_interface::thickness_sampling(
      m.g, m.geo, {orvo::straight3D(orvo::linalg::Vector3(5, 5, -100), orvo::linalg::Vector3(0, 0, 1))}, true);
  EXPECT_NEAR(t.front(), 10.0, 1e-9);  // block bottom at 0 to the flange at 10
}

/// A plate, the bracket geometry and a virtual geometry of two references,
/// through the model update driver.
TEST(CadModelUpdate, BuildsRebuildsAndLeavesAnUnchangedModelAlone) {
  // Draping coefficients the fabric check accepts and a rosette giving the
  // set its reference directions, as a model update needs them.
  fixtures::Plate p = fixtures::make_plate();
  p.graph[p.fabric].get_raw<csm::Fabric>()->draping0(1.0);
  fixtures::add_rosette(p.graph, p.oriented_selection_set);
  csm::ModelGraph& g = p.graph;
  auto geometry = boost::make_shared<csm::CADGeometry>("bracket");
  geometry->external_file_path(bracket);
  const Vd geo = add(g, geometry);
  const Vd vg = add(g, boost::make_shared<csm::VirtualGeometry>("v"));
  const auto link_ref = [&](const std::string& name, const std::string& path) {
    auto ref = boost::make_shared<csm::CADReference>(name);
    ref->path(path);
    const Vd vd = add(g, ref);
    orvo::graph::add_edge(g, vg, vd, csm::edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE, false, false);
    return vd;
  };
  const Vd top = link_ref("top", "bracket/Bracket/Block/Skin/Top");
  const Vd flange = link_ref("flange", "bracket/Flange");
  const auto linked = [&](Vd ref) { return csm::cad_reference::linked_shape(g, ref); };

  csm::model::update(g);
  auto* v = g[vg].get_raw<csm::VirtualGeometry>();
  EXPECT_TRUE(geometry->cad_geometry_uptodate());
  EXPECT_TRUE(v->virtual_geometry_uptodate());
  // The top face by index; the flange, a lone face, reads back as a free shell.
  EXPECT_EQ(v->occ_cad_interface().indices().at(orvo_occ::FACE), (std::vector<int>{6}));
  EXPECT_EQ(v->occ_cad_interface().indices().at(orvo_occ::SHELL), (std::vector<int>{2}));
  EXPECT_EQ(v->occ_cad_interface().face_count(), 2);
  EXPECT_NEAR(g[top].get_raw<csm::CADReference>()->size(), 2.0, 1e-12);
  const Vd top_shape = linked(top), flange_shape = linked(flange);
  ASSERT_NE(top_shape, csm::null_vertex);
  EXPECT_EQ(csm::cad_component::path(g, top_shape), "bracket/Bracket/Block/Skin/Top");
  const std::size_t vertices = num_vertices(g);

  // Unchanged: nothing is created or removed.
  csm::model::update(g);
  EXPECT_EQ(num_vertices(g), vertices);
  EXPECT_EQ(linked(top), top_shape);
  EXPECT_EQ(linked(flange), flange_shape);

  // Out of date: a new tree, and the references follow it.
  geometry->cad_geometry_uptodate(false);
  csm::model::update(g);
  EXPECT_TRUE(v->virtual_geometry_uptodate());
  EXPECT_NE(linked(top), top_shape);
  EXPECT_EQ(csm::cad_component::path(g, linked(top)), "bracket/Bracket/Block/Skin/Top");
  EXPECT_EQ(csm::cad_component::path(g, linked(flange)), "bracket/Flange");
  EXPECT_EQ(v->occ_cad_interface().face_count(), 2);
}

}  // namespace
}  // namespace kest::cad_tests
