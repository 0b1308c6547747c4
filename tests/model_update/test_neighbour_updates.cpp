// The updates of the neighbouring entities the model update calls: their
// type checks and data errors, the flags they set, and the solid-model guide
// propagation.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/cad_geometry.hpp"
#include "tamrel/src/csm/plot_data.hpp"
#include "tamrel/src/csm/sampling_point.hpp"
#include "tamrel/src/csm/sensor.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_funcs.hpp"
#include "tamrel/src/csm/virtual_geometry.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace {

namespace fx = kest::fixtures;
namespace csm = tamrel::csm;
using csm::edge_base;
using csm::entity_base;
using Graph = csm::ModelGraph;
using Vd = std::uint64_t;

// Takes a shared pointer to an entity of whichever type and returns the vertex descriptor, so the
// tests can put their own guides, sensors and geometries next to the fixture's vertices and hand
// the descriptor straight to an update.
template <typename T>
Vd add(Graph& g, const boost::shared_ptr<T>& entity) {
  return orvo::graph::add_vertex(g, entity, true);
}

// Turns the outcome of a call into a string that can be compared: the what() text if a
// std::exception arrives, the empty string if the call returns normally. The sensor test relies on
// this, since an empty expected text there means the update must succeed. Anything thrown that is
// not a std::exception passes through and ends the test.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(NeighbourUpdates, RefuseOtherVerticesAndMissingDataWithTheirTexts) {
  struct Case {
    const char* name;
    // Does the whole case, preparation and call, on the plate it is given, so that cases needing
    // an extra vertex or a changed entity fit the same table as those that only pass a wrong
    // vertex.
    std::function<void(fx::Plate&)> run;
    std::string text;
  };
  // The type-mismatch cases all pass the material vertex, which is none of the kinds asked for.
  // The other two use a vertex of the right type with bad data, so they must get past the type
  // check before the expected text can appear.
  const std::vector<Case> cases = {
      {"CAD geometry: other type", [](fx::Plate& p) { csm::cad_geometry::update(p.graph, p.material); },
       "cad_geometry::update - Vertex provided is not a CAD-geometry!"},
      {"CAD geometry: negative offset",
       [](fx::Plate& p) {
         // The name given here comes back in the expected message, so the two must be changed
         // together.
         auto geometry = boost::make_shared<csm::CADGeometry>("Skin");
         geometry->use_default_offset(false);
         geometry->offset(-0.5);
         const Vd vd = add(p.graph, geometry);
         csm::cad_geometry::update(p.graph, vd);
       },
       "Assertion 'sp_cad_geom->offset() >= 0.' failed. CAD Geometry Skin has a negative offset."},
      {"virtual geometry: other type", [](fx::Plate& p) { csm::virtual_geometry::update(p.graph, p.material); },
       "Assertion 'graph_[vcg_vd_].template is<VirtualGeometry>()' failed. update: vertex provided is not a "
       "VirtualGeometry."},
      {"sampling point: zero direction",
       [](fx::Plate& p) {
         auto* point = p.graph[p.sampling_points.front()].get_raw<csm::SamplingPoint>();
         // A zero vector gives no direction to search along, so the update has to refuse the
         // point. The name in the expected text is the one the fixture gave the point.
         point->sampling_direction(csm::SamplingPoint::Vector3::Zero());
         csm::sampling_point::update_probe_location(p.graph, p.sampling_points.front());
       },
       "Sampling direction of sampling point SamplingPoint.1 is (0,.0.,0.)."},
      {"sensor: other type", [](fx::Plate& p) { csm::sensor::update(p.graph, p.material); },
       "Vertex provided is not a sensor!"},
      {"solid model: other type", [](fx::Plate& p) { csm::solid_model::update(p.graph, p.material); },
       "Assertion 'graph_[sm_vd_].template is<SolidModel>()' failed. solid_model update: Vertex is not of type "
       "SolidModel."},
      {"plot: other type", [](fx::Plate& p) { csm::plot_data_interface::update(p.graph, p.material); },
       "Assertion 'graph_[plot_vd_].template is<PlotData>()' failed. Update plot_data.hpp: Bad vertex."},
      {"guide functor: other type",
       [](fx::Plate& p) { csm::solid_model::ExtrusionGuideFunc<Graph>(p.graph, p.material); },
       "Type mismatch or invalid vertex descriptor in EntityFunc constructor."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::PlateOptions o;
    // One case takes the first sampling point of the plate, so each plate gets one on element 0.
    // The plate is rebuilt for each case because the runs alter it.
    o.sampling_point_elements = {0};
    fx::Plate p = fx::make_plate(o);
    // Only a part of the message has to match, so an assertion may add its own text around it. The
    // call after << runs only when the expectation fails, and then on a plate the first call has
    // already changed.
    EXPECT_NE(failure([&] { c.run(p); }).find(c.text), std::string::npos) << failure([&] { c.run(p); });
  }
}

TEST(NeighbourUpdates, SensorsNeedEntitiesOfTheirKind) {
  // Stands for a type that no target vertex below has, so the linking loop adds no edge for it.
  constexpr auto nothing = static_cast<entity_base::id_type>(0);
  struct Case {
    csm::Sensor::sensor_type_enum kind;
    entity_base::id_type linked;  ///< `nothing`: no link
    std::string text;             ///< empty: accepted
  };
  // The refused cases other than `nothing` link an entity that another sensor kind accepts, such
  // as a fabric for a sensor by plies. This shows that the update looks at the type of the linked
  // entity and not merely at whether a link exists.
  const std::vector<Case> cases = {
      {csm::Sensor::by_area, entity_base::ELEMENT_SET, ""},
      {csm::Sensor::by_area, entity_base::ORIENTED_SELECTION_SET, ""},
      {csm::Sensor::by_area, nothing, "Sensor by area Sensor has no area-entities assigned!"},
      {csm::Sensor::by_material, entity_base::FABRIC, ""},
      {csm::Sensor::by_material, entity_base::ELEMENT_SET, "Sensor by material Sensor has no material-entities assigned!"},
      {csm::Sensor::by_plies, entity_base::MODELING_PLY, ""},
      {csm::Sensor::by_plies, entity_base::FABRIC, "Sensor by plies Sensor has no Modeling Ply assigned!"},
      {csm::Sensor::by_solid_models, entity_base::SOLID_MODEL, ""},
      {csm::Sensor::by_solid_models, entity_base::MODELING_PLY, "Sensor by solid models Sensor has no Solid Model assigned!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.empty() ? std::to_string(c.kind) : c.text);
    fx::PlateOptions o;
    o.solid_model = true;
    fx::Plate p = fx::make_plate(o);
    const Vd sensor = add(p.graph, boost::make_shared<csm::Sensor>("Sensor", c.kind));
    // One candidate for each type the table names. The loop links the sensor to the one whose type
    // equals c.linked, so FABRIC adds just the edge to p.fabric; the solid model is there because
    // the option above asks for it.
    const Vd targets[] = {p.element_set, p.oriented_selection_set, p.fabric, p.modeling_plies.front(), p.solid_model};
    for (const Vd t : targets)
      if (p.graph[t].type() == c.linked) boost::add_edge(sensor, t, p.graph);
    auto* s = p.graph[sensor].get_raw<csm::Sensor>();
    // Compares the whole text, unlike the search for a part in the test above: an accepted sensor
    // must give exactly the empty string. The flag checked next must follow the outcome, so a
    // refused sensor stays out of date.
    EXPECT_EQ(failure([&] { csm::sensor::update(p.graph, sensor); }), c.text);
    EXPECT_EQ(s->sensor_uptodate(), c.text.empty());
  }
  // An inactive sensor is only marked, whatever it lacks.
  fx::Plate p = fx::make_plate();
  // This sensor has no link at all, so an active one would lack the Modeling Ply that its kind
  // requires.
  const Vd sensor = add(p.graph, boost::make_shared<csm::Sensor>("Sensor", csm::Sensor::by_plies));
  p.graph[sensor].get_raw<csm::Sensor>()->active(false);
  EXPECT_NO_THROW(csm::sensor::update(p.graph, sensor));
  EXPECT_TRUE(p.graph[sensor].get_raw<csm::Sensor>()->sensor_uptodate());
}

TEST(NeighbourUpdates, UpdatesMarkTheirEntityUpToDate) {
  // The plate has to bring a solid model, a sampling point and a plot, as the first of each is
  // updated below. The CAD and the virtual geometry are added by hand.
  fx::PlateOptions o;
  o.solid_model = true;
  o.sampling_point_elements = {0};
  o.solutions = 1;
  fx::Plate p = fx::make_plate(o);
  Graph& g = p.graph;
  const Vd cad = add(g, boost::make_shared<csm::CADGeometry>("Skin"));
  const Vd virt = add(g, boost::make_shared<csm::VirtualGeometry>("Virtual"));
  csm::cad_geometry::update(g, cad);
  // Without a reference there is nothing to combine, and the virtual geometry stays out of date.
  EXPECT_EQ(failure([&] { csm::virtual_geometry::update(g, virt); }), "VirtualGeometry Virtual has no shapes assigned.");
  csm::sampling_point::update_probe_location(g, p.sampling_points.front());
  csm::solid_model::update(g, p.solid_model);
  csm::plot_data_interface::update(g, p.plots.front());
  EXPECT_TRUE(g[cad].get_raw<csm::CADGeometry>()->cad_geometry_uptodate());
  EXPECT_FALSE(g[virt].get_raw<csm::VirtualGeometry>()->virtual_geometry_uptodate());
  EXPECT_TRUE(g[p.sampling_points.front()].get_raw<csm::SamplingPoint>()->sampling_point_uptodate());
  // The default plate carries no analysis plies, so the solid model is
  // current with an empty mesh.
  const auto* sm = g[p.solid_model].get_raw<csm::solid_model::SolidModelBase>();
  EXPECT_EQ(sm->status(), 1);
  // std::as_const passes the graph as const, so the elements are read through the read-only
  // interface and the check does not itself alter the model.
  EXPECT_TRUE(csm::solid_model::base::solid_elements(std::as_const(g), p.solid_model, true, true).empty());
  EXPECT_TRUE(g[p.plots.front()].get_raw<csm::PlotData>()->plot_uptodate());
}

// Runs the same sequence for three guide types: propagate from a stale guide, update the guide,
// propagate again. The first pass must reset the solid model and warn about the foreign link, the
// second must do neither.
TEST(NeighbourUpdates, StaleGuidesMakeTheirSolidModelsStaleAndReportStrangers) {
  struct Case {
    const char* name;
    std::function<Vd(Graph&)> make;
    // Both build the functor anew from graph and vertex, so nothing is carried from one call to
    // the next except what is stored in the graph.
    std::function<void(Graph&, Vd)> propagate, update;
    std::function<bool(Graph&, Vd)> uptodate;
    entity_base::id_type own;  ///< a neighbour type passed over silently
    std::string warning;
  };
  using namespace csm::solid_model;
  const std::vector<Case> cases = {
      // Each guide is complete enough for its update's checks.
      {"extrusion guide",
       [](Graph& g) { return add(g, boost::make_shared<ExtrusionGuide>("Guide", orvo::linalg::Vector3(0.0, 0.0, 1.0))); },
       [](Graph& g, Vd vd) { ExtrusionGuideFunc<Graph>(g, vd).update_dependencies(); },
       [](Graph& g, Vd vd) { ExtrusionGuideFunc<Graph>(g, vd).update(); },
       [](Graph& g, Vd vd) { return g[vd].get_raw<ExtrusionGuide>()->extrusion_guide_uptodate(); },
       entity_base::EDGE_SET, "extrusion-guide does not update link to entity_type: 51\n"},
      {"snap-to geometry",
       [](Graph& g) {
         const Vd snap = add(g, boost::make_shared<SnapToGeometry>("Snap"));
         // The linked shape is what lets the later update succeed. It must also be passed over
         // without a warning, since the test expects a single record for all links together.
         boost::add_edge(snap, add(g, boost::make_shared<csm::VirtualGeometry>("Shape")), g);
         return snap;
       },
       [](Graph& g, Vd vd) { SnapToGeometryFunc<Graph>(g, vd).update_dependencies(); },
       [](Graph& g, Vd vd) { SnapToGeometryFunc<Graph>(g, vd).update(); },
       [](Graph& g, Vd vd) { return g[vd].get_raw<SnapToGeometry>()->snap_to_geometry_uptodate(); },
       entity_base::ORIENTED_SELECTION_SET, "snap-to-geometry does not update link to entity_type: 51\n"},
      {"cut-off geometry", [](Graph& g) { return add(g, boost::make_shared<CutOffGeometry>("Cut")); },
       [](Graph& g, Vd vd) { CutOffGeometryFunc<Graph>(g, vd).update_dependencies(); },
       [](Graph& g, Vd vd) { CutOffGeometryFunc<Graph>(g, vd).update(); },
       [](Graph& g, Vd vd) { return g[vd].get_raw<CutOffGeometry>()->cut_off_geometry_uptodate(); },
       entity_base::CAD_GEOMETRY, "cut-off-geometry does not update link to entity_type: 51\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::PlateOptions o;
    o.solid_model = true;
    fx::Plate p = fx::make_plate(o);
    Graph& g = p.graph;
    const Vd guide = c.make(g);
    // The snap-to case uses the set the plate already has; the other two replace it with a new
    // vertex of the type they pass over.
    Vd own = p.oriented_selection_set;
    if (c.own == entity_base::EDGE_SET) own = add(g, boost::make_shared<csm::EdgeSet>("Edges"));
    if (c.own == entity_base::CAD_GEOMETRY) own = add(g, boost::make_shared<csm::CADGeometry>("Skin"));
    // The solid model is the source of its edge to the guide, while the guide is the source of the
    // edges to its own neighbour and to the fabric. The fabric is the stranger that causes the one
    // warning.
    boost::add_edge(p.solid_model, guide, g);
    boost::add_edge(guide, own, g);
    boost::add_edge(guide, p.fabric, g);
    auto* sm = g[p.solid_model].get_raw<SolidModelBase>();
    // Set by hand first, so that a false value afterwards can only come from the propagation. The
    // sink is created after the setup for the same reason: the records counted below belong to
    // that call.
    sm->solids_uptodate(true);
    orvo::log::CaptureSink sink;
    c.propagate(g, guide);
    EXPECT_FALSE(sm->solids_uptodate());
    EXPECT_EQ(sink.records().size(), 1u);
    EXPECT_TRUE(sink.contains(orvo::log::warning, c.warning));
    // Once updated, the guide passes nothing on.
    c.update(g, guide);
    EXPECT_TRUE(c.uptodate(g, guide));
    // The first propagation cleared this flag, and the update may have written to the log. Both
    // are reset so the last checks see only what the second propagation does.
    sm->solids_uptodate(true);
    sink.clear();
    c.propagate(g, guide);
    EXPECT_TRUE(sm->solids_uptodate());
    EXPECT_TRUE(sink.records().empty());
  }
}

}  // namespace
