// Element direction maps of plies and oriented selection sets, the
// set-element accessors and the set membership.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/ply_direction_maps.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/direction_map_instances.hpp"
#include "vexa/cpp/kest/vexa/draping_instances.hpp"

namespace {

using namespace kest::fixtures;
namespace csm = tamrel::csm;
using csm::edge_base;
using E = csm::entity_base;
using kest::test_support::thrown_text;

constexpr double tol = 1e-12;

// The norm of the difference gives one absolute bound for the whole vector, so a flipped unit
// direction fails with 2.0, and a NaN component fails as well.
void expect_near(const Vector3& a, const Vector3& b, double t = tol) {
  EXPECT_NEAR((a - b).norm(), 0.0, t) << a.transpose() << " vs " << b.transpose();
}

/// A second set over the plate's first two elements, with reference
/// direction y and orientation -z, linked to the first modeling ply after
/// the plate's own set.
Vd add_second_set(Plate& p) {
  auto& g = p.graph;
  const Vd oss = orvo::graph::add_vertex(
      g, boost::make_shared<csm::OrientedSelectionSet>("Second", Vector3::Zero(), Vector3::UnitZ()), true);
  // Elements 0 and 1 already belong to the plate's own set with normal +z and reference x, so from
  // here on they carry two contradicting informations, while elements 2 and 3 keep one.
  for (int k = 0; k < 2; ++k)
    orvo::graph::add_edge(g, oss, p.elements[k],
                          new csm::ElemWiseOssInformation(-Vector3::UnitZ(), Vector3::UnitY(), 0.0, 90.0, 0.0),
                          false, false);
  // The link goes in behind that of the plate's own set. Look-ups that depend on the first or last
  // set follow this order, so adding it earlier would swap the answers in ElementInTwoSets.
  orvo::graph::add_edge(g, p.modeling_plies[0], oss, edge_base::MODELING_PLY_OSS, false, false);
  return oss;
}

// The set accessors report a missing element by a zero vector and do not throw, unlike the
// modeling-ply look-ups further down. A caller has to check for zero before using the result as a
// direction.
TEST(SetAccessors, ElementOutsideTheSetGivesZero) {
  Plate p = make_plate();
  const Vd oss = add_second_set(p);
  const Vd outside = p.elements[3];
  const auto& g = p.graph;
  EXPECT_EQ(csm::oriented_selection_set::element_orientation(g, oss, outside), Vector3::Zero());
  EXPECT_EQ(csm::oriented_selection_set::element_ref_direction(g, oss, outside, true), Vector3::Zero());
  EXPECT_EQ(csm::oriented_selection_set::element_fiber_direction(g, oss, outside, 30.0), Vector3::Zero());
  // Inside: y turned by 90 degrees about -z is +x.
  expect_near(csm::oriented_selection_set::element_fiber_direction(g, oss, p.elements[0], 90.0), Vector3::UnitX());
}

// The fibre is the stored reference direction turned about the element's normal, with its length
// carried through: (2, 0, 0) turned by 90 degrees about +z gives (0, 2, 0).
TEST(SetAccessors, FiberDirectionIsNotNormalised) {
  Plate p = make_plate();
  auto& g = p.graph;
  const auto [edge, found] = csm::oriented_selection_set::element_edge(g, p.oriented_selection_set, p.elements[0]);
  ASSERT_TRUE(found);
  g[edge].get_raw<csm::ElemWiseOssInformation>()->element_ref_direction(Vector3(2.0, 0.0, 0.0));
  expect_near(csm::oriented_selection_set::element_fiber_direction(g, edge, 90.0), Vector3(0.0, 2.0, 0.0));
}

// Single look-ups still answer for an element in two sets, but fibre and orientation come from
// different ends of the link order. The map over the whole ply refuses the same model with an
// error.
TEST(ModelingPlyDirections, ElementInTwoSets) {
  Plate p = make_plate();
  add_second_set(p);
  const auto& g = p.graph;
  const Vd mp = p.modeling_plies[0];
  // Fibre from the last set (reference y), orientation from the first (+z).
  expect_near(csm::modeling_ply::element_fiber_direction(g, mp, p.elements[0]), Vector3::UnitY());
  expect_near(csm::modeling_ply::element_orientation(g, mp, p.elements[0]), Vector3::UnitZ());
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::orientation_map(g, mp); }),
            "Oriented element-sets linked to the modeling-ply are overlapping!");
}

TEST(ModelingPlyDirections, ElementNotInThePly) {
  Plate p = make_plate();
  auto& g = p.graph;
  // The new shell reuses the corner nodes of the first element but gets no set edge. Membership in
  // a ply goes by graph edges, so shared nodes do not make it part of the ply.
  const Vd stray = add_element(g, E::LAYERED_SHELL4N, 99, {p.nodes[0], p.nodes[1], p.nodes[4], p.nodes[3]});
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::modeling_ply::element_fiber_direction(g, p.modeling_plies[0], stray); }),
            "No Oriented Selection Set assigned to Modeling Ply.");
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::modeling_ply::element_orientation(g, p.modeling_plies[0], stray); }),
            "element_orientation: element is not part of the provided modeling-ply!");
}

/// The set-side scan that the element-side look-up replaces.
Vector3 scan_from_set(const ModelGraph& g, Vd oss, Vd el) {
  // The first edge that leads to the element decides: it either returns or throws, so edges behind
  // it are not examined.
  for (auto [e, end] = out_edges(oss, g); e != end; ++e) {
    if (target(*e, g) != el) continue;
    if (g[*e].type() != edge_base::OSS_ELEMENT) throw std::logic_error("wrong edge");
    return g[*e].get_raw<csm::ElemWiseOssInformation>()->element_orientation();
  }
  throw std::logic_error("none");
}

// The look-up walks from the element, the scan from the set. With parallel edges the two agree
// only if both stop at the edge inserted first.
TEST(ModelingPlyDirections, ElementSideLookUpMatchesTheSetScan) {
  // Parallel edges between one set and one element, in insertion order.
  struct Row {
    std::vector<int> edges;  // 1: information with normal +z, 2: with -x, 0: plain relation
    bool wrong_edge;
  };
  // {1, 2} answers +z and {2, 1} answers -x, the information inserted first. {0, 1} stops at the
  // plain relation and fails, although a usable edge follows; {1, 0} finds +z before it gets to
  // the plain one.
  for (const Row& row : {Row{{1, 2}, false}, Row{{2, 1}, false}, Row{{0, 1}, true}, Row{{1, 0}, false}}) {
    Mesh m = reference_element(E::LAYERED_SHELL4N);
    auto& g = m.graph;
    const Vd el = m.elements[0];
    const Vd oss = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("S"), true);
    const Vd mp = orvo::graph::add_vertex(g, boost::make_shared<csm::ModelingPly>("M"), true);
    orvo::graph::add_edge(g, mp, oss, edge_base::MODELING_PLY_OSS, false, false);
    for (const int kind : row.edges) {
      // Plain boost::add_edge leaves the edge property at its default, whose type is not
      // OSS_ELEMENT, so the search meets an edge without set information.
      if (kind == 0)
        boost::add_edge(oss, el, g);
      else
        orvo::graph::add_edge(g, oss, el,
                              new csm::ElemWiseOssInformation(kind == 1 ? Vector3::UnitZ() : Vector3(-1, 0, 0),
                                                              Vector3::UnitX(), 0.0, 90.0, 0.0),
                              false, false);
    }
    if (row.wrong_edge) {
      EXPECT_NE(thrown_text<orvo::assertion_error>([&] { csm::modeling_ply::element_orientation(g, mp, el); })
                    .find("element_orientation: Wrong edge property!"),
                std::string::npos);
      EXPECT_THROW(scan_from_set(g, oss, el), std::logic_error);
    } else {
      EXPECT_EQ(csm::modeling_ply::element_orientation(g, mp, el), scan_from_set(g, oss, el));
    }
  }
}

// For a fibre f in the plane of an element with unit normal n, a turn by +90 degrees equals n x f;
// with n = z and f = x that is y. This is checked for three kinds of ply, which keep their angles
// in different places.
TEST(PlyMaps, TransverseIsFiberAtPlus90ForEveryPlyKind) {
  PlateOptions options;
  options.plies = {PlyLayout{30.0}};
  options.derived_plies = true;
  options.surface = Surface::cylinder;
  options.radius = 3.0;
  Plate p = make_plate(options);
  const auto& g = p.graph;
  for (const Vd ply : {p.modeling_plies[0], p.production_plies[0], p.analysis_plies[0]}) {
    SCOPED_TRACE(ply);
    const auto fibre = csm::ply::element_fiber_direction_map(g, ply);
    const auto transverse = csm::ply::transvers_element_fiber_direction_map(g, ply);
    ASSERT_EQ(fibre.size(), p.elements.size());
    ASSERT_EQ(transverse.size(), p.elements.size());
    for (const Vd el : p.elements) {
      const Vector3 n = csm::element::normal(g, el);
      expect_near(transverse.at(el), n.cross(fibre.at(el)), 1e-12);
      // The cross product stands for a turn by 90 degrees only while the fibre has no part along
      // the normal.
      EXPECT_NEAR(fibre.at(el).dot(n), 0.0, 1e-12);
    }
  }
  // The modeling ply's fibre is the set's reference turned by 30 degrees.
  const Vd el = p.elements[0];
  const auto fibre = csm::ply::element_fiber_direction_map(g, p.modeling_plies[0]);
  expect_near(fibre.at(el), csm::oriented_selection_set::element_fiber_direction(g, p.oriented_selection_set, el, 30.0));
}

TEST(PlyMaps, ProductionPlyDrawsAtItsOwnAngle) {
  PlateOptions options;
  options.derived_plies = true;
  Plate p = make_plate(options);
  auto& g = p.graph;
  // The angle is changed after the plate is built and is read at call time. The set's reference is
  // x, and 90 degrees about +z turn it into y.
  g[p.production_plies[0]].get_raw<csm::ProductionPly>()->angle(90.0);
  for (const auto& [el, d] : csm::ply::element_fiber_direction_map(g, p.production_plies[0]))
    expect_near(d, Vector3::UnitY());
}

TEST(PlyMaps, WrongVertexTypes) {
  Plate p = make_plate();
  const auto& g = p.graph;
  const Vd fabric = p.fabric;
  struct Row {
    std::function<void()> call;
    std::string text;
  };
  // The digit at the end of a text tells which function refused: the transverse map has 2, the
  // other three share 1. Storing the calls as std::function<void()> drops the returned maps.
  const std::vector<Row> rows = {
      {[&] { csm::ply::element_fiber_direction_map(g, fabric); }, "Vertex provided is not a ply 1!"},
      {[&] { csm::ply::transvers_element_fiber_direction_map(g, fabric); }, "Vertex provided is not a ply 2!"},
      {[&] { csm::ply::element_orientation_map(g, fabric); }, "Vertex provided is not a ply 1!"},
      {[&] { csm::ply::element_reference_direction_map(g, fabric); }, "Vertex provided is not a ply 1!"},
  };
  for (const Row& row : rows) EXPECT_EQ(thrown_text<orvo::runtime_error>(row.call), row.text);
}

TEST(PlyMaps, ProductionPlyWithoutModelingPly) {
  PlateOptions options;
  options.derived_plies = true;
  Plate p = make_plate(options);
  auto& g = p.graph;
  // Cutting this one edge leaves the production ply linked to its analysis ply but with no way up
  // to the set, so the four maps throw for it.
  boost::remove_edge(p.modeling_plies[0], p.production_plies[0], g);
  const Vd pp = p.production_plies[0];
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { csm::ply::element_fiber_direction_map(g, pp); },
           [&] { csm::ply::transvers_element_fiber_direction_map(g, pp); },
           [&] { csm::ply::element_orientation_map(g, pp); },
           [&] { csm::ply::element_reference_direction_map(g, pp); }})
    EXPECT_EQ(thrown_text<orvo::runtime_error>(call), "Production-ply has no parent modeling-ply!");
  // The analysis ply then falls back to each element's in-plane first axis.
  const auto map = csm::ply::element_reference_direction_map(g, p.analysis_plies[0]);
  ASSERT_EQ(map.size(), p.elements.size());
  for (const auto& [el, d] : map) expect_near(d, csm::element::in_plane_reference_axis(g, el));
}

TEST(PlyMaps, AnalysisPlyOrientationFollowsItsFlag) {
  PlateOptions options;
  options.derived_plies = true;
  options.reversed = true;  // the ply edges' flag is cleared
  Plate p = make_plate(options);
  const auto& g = p.graph;
  // With the flag cleared the map gives -z for the flat plate. The set built with the same option
  // gives -z as well, so ply and set agree on the side.
  const auto map = csm::ply::element_orientation_map(g, p.analysis_plies[0]);
  ASSERT_EQ(map.size(), p.elements.size());
  for (const auto& [el, d] : map) expect_near(d, -Vector3::UnitZ());
  const auto set_map = csm::ply::element_orientation_map(g, p.oriented_selection_set);
  for (const auto& [el, d] : set_map) expect_near(d, -Vector3::UnitZ());
}

// The analysis ply's maps take each shell's frame from what the graph keeps
// between calls; whatever changed between two calls, the second answers as the
// element functions do on the changed graph, exactly.
TEST(PlyMaps, AnalysisPlyMapsSeeEveryChangeBetweenCalls) {
  using DirectionMap = csm::ElementDirectionMap;
  using DataMap = csm::ElementFiberDataMap;
  struct Maps {
    DirectionMap fibre, transverse;
    DataMap data;
  };
  const auto maps = [](const ModelGraph& g, Vd ply) {
    return Maps{csm::ply::element_fiber_direction_map(g, ply), csm::ply::transvers_element_fiber_direction_map(g, ply),
                csm::ply::element_fiber_data_map(g, ply)};
  };
  // From the graph alone, in edge order: a later edge to an element stores last.
  const auto expected = [](const ModelGraph& g, Vd ply) {
    Maps out;
    for (auto [it, end] = out_edges(ply, g); it != end; ++it) {
      // The ply has edges of other types too, such as the link to its production ply, and their
      // property is not an ElemWisePlyProperty.
      if (g[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const Vd el = target(*it, g);
      const auto frame = csm::element::in_plane_frame(g, el);
      const double angle = g[*it].get_raw<csm::ElemWisePlyProperty>()->angle();
      const Vector3 fibre = csm::element::frame_direction(frame, angle);
      const Vector3 transverse = csm::element::frame_direction(frame, angle + 90.0);
      // Assigning through operator[] lets a later edge to the same element replace the earlier
      // entry; insert would keep the first.
      out.fibre[el] = fibre;
      out.transverse[el] = transverse;
      out.data[el] = csm::DrapedData{{fibre, 0.0}, {transverse, 90.0}};
    }
    return out;
  };
  const auto same = [](const Maps& a, const Maps& b) {
    return a.fibre == b.fibre && a.transverse == b.transverse && a.data == b.data;
  };
  const auto ply_property = [](ModelGraph& g, Vd el, Vd ply) {
    // boost::edge also returns a found flag, which is dropped here, so the element and the ply
    // must be linked when this is called.
    return g[boost::edge(el, ply, g).first].get_raw<csm::ElemWisePlyProperty>();
  };
  struct Case {
    const char* change;
    std::function<void(Plate&, Vd ply)> apply;
  };
  // The changes go through setters, whole-object assignment, vertex removal and bare edge edits,
  // since each is a separate way for kept frames or angles to go stale. Node (1, 1) is interior to
  // the 3 x 2 grid and belongs to four elements, so one move alters four frames.
  const std::vector<Case> cases = {
      {"a corner moved out of the plane",
       [](Plate& p, Vd) { p.graph[p.node(1, 1)].get_raw<csm::Node>()->coordinates(Vector3(1.25, 0.75, 0.5)); }},
      {"a node assigned another",
       [](Plate& p, Vd) { *p.graph[p.node(2, 1)].get_raw<csm::Node>() = csm::Node(77, Vector3(1.75, 1.25, -0.5)); }},
      {"a ply edge's angle set", [&](Plate& p, Vd ply) { ply_property(p.graph, p.element(1, 0), ply)->angle(-15.0); }},
      {"a ply edge's property assigned another",
       [&](Plate& p, Vd ply) {
         *ply_property(p.graph, p.element(0, 1), ply) = csm::ElemWisePlyProperty(70.0, 0.0, 90.0, 0.2, 1.0, false, 0);
       }},
      {"an element removed", [](Plate& p, Vd) { orvo::graph::remove_vertex(p.graph, p.element(1, 1)); }},
      {"a second edge of the ply to an element",
       [](Plate& p, Vd ply) {
         // The edge is added from element to ply while the maps walk from the ply; the graph
         // offers it from both ends. The element is then met twice, and the 55 degrees inserted
         // last win.
         orvo::graph::add_edge(p.graph, p.element(2, 0), ply,
                               new csm::ElemWisePlyProperty(55.0, 0.0, 90.0, 0.2, 1.0, true, 0), false, false);
       }},
      {"an element's ply edge removed", [](Plate& p, Vd ply) { boost::remove_edge(p.element(0, 0), ply, p.graph); }},
  };
  PlateOptions options;
  options.nx = 3;
  options.ny = 2;
  options.plies = {PlyLayout{30.0}};
  options.derived_plies = true;
  options.surface = Surface::sphere;  // no two shells share a frame
  options.radius = 3.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Plate p = make_plate(options);
    ModelGraph& g = p.graph;
    const Vd ply = p.analysis_plies[0];
    // The first call lets the graph build whatever it keeps, so that the second call could meet
    // something stale. Without it the test would see a fresh computation and prove nothing.
    const Maps before = maps(g, ply);
    ASSERT_TRUE(same(before, expected(g, ply)));
    c.apply(p, ply);
    const Maps after = maps(g, ply);
    EXPECT_TRUE(same(after, expected(g, ply)));
    // Guards the case itself: if a change left the maps as they were, a stale answer would pass
    // the line above unnoticed.
    EXPECT_FALSE(same(after, before));
    EXPECT_TRUE(same(maps(g, ply), after));  // and kept so for the call after
  }
}

TEST(PlyMaps, InterfaceLayerAndSetMaps) {
  Plate p = make_plate();
  auto& g = p.graph;
  const Vd layer = orvo::graph::add_vertex(g, boost::make_shared<csm::InterfaceLayer>("IL"), true);
  orvo::graph::add_edge(g, layer, p.oriented_selection_set, edge_base::INTERFACE_LAYER_OSS, false, false);
  const auto map = csm::interface_layer::orientation_map(g, layer);
  ASSERT_EQ(map.size(), p.elements.size());
  for (const auto& [el, d] : map) EXPECT_EQ(d, Vector3::UnitZ());
  // The layer reaches the elements through INTERFACE_LAYER_OSS. The modeling-ply look-up does not
  // follow that edge type, so the element counts as not being part of it.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::element_orientation(g, layer, p.elements[0]); }),
            "element_orientation: element is not part of the provided modeling-ply!");
  const auto references = csm::ply::element_reference_direction_map(g, p.oriented_selection_set);
  ASSERT_EQ(references.size(), p.elements.size());
  for (const auto& [el, d] : references) EXPECT_EQ(d, Vector3::UnitX());

  const Vd oss = add_second_set(p);
  // add_second_set links the new set to the modeling ply alone; the layer needs its own link
  // before its sets overlap. The error text is the one used for modeling plies.
  orvo::graph::add_edge(g, layer, oss, edge_base::INTERFACE_LAYER_OSS, false, false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::interface_layer::orientation_map(g, layer); }),
            "Oriented element-sets linked to the modeling-ply are overlapping!");
}

TEST(OverlapCheck, LeavesTheStateWordsAlone) {
  Plate p = make_plate();
  auto& g = p.graph;
  add_second_set(p);
  // Vertices get distinct values (7, 34, 61 and so on), so a check that marks vertices and then
  // resets them to one common value would be noticed. The loop runs after the second set is added,
  // so that set's vertex is covered too.
  for (Vd vd = 0; vd < num_vertices(g); ++vd) g[vd].state_word = 7 + 27 * vd;  // colour 7, a selection digit
  const Vd mp = p.modeling_plies[0];
  EXPECT_FALSE(csm::graph::oriented_selection_set_overlap_check(g, mp, false));
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::graph::oriented_selection_set_overlap_check(g, mp, true); }),
            "Oriented element-set provided is overlapping with oriented element-sets already assigned!");
  for (Vd vd = 0; vd < num_vertices(g); ++vd) EXPECT_EQ(g[vd].state_word, 7 + 27 * vd);
  // Without a second set the answer is true even in throwing mode. The descriptor from p fits the
  // temporary graph because both plates come from the same builder call.
  EXPECT_TRUE(csm::graph::oriented_selection_set_overlap_check(make_plate().graph, p.modeling_plies[0], true));
}

TEST(SetMembership, SetsAndElements) {
  Plate p = make_plate();
  auto& g = p.graph;
  const Vd oss = add_second_set(p);
  EXPECT_TRUE(csm::oriented_selection_set::is_element_in_set(g, oss, p.elements[1]));
  EXPECT_FALSE(csm::oriented_selection_set::is_element_in_set(g, oss, p.elements[2]));
  // The modeling ply is linked to this set too, so being a neighbour in the graph is not enough to
  // count as an element.
  EXPECT_FALSE(csm::oriented_selection_set::is_element_in_set(g, oss, p.modeling_plies[0]));
  // (1.6, 0.6) lies nearest to the centre (1.5, 0.5) of the second element.
  EXPECT_EQ(csm::oriented_selection_set::reference_element(g, p.oriented_selection_set, Vector3(1.6, 0.6, 3.0)),
            p.elements[1]);
  const Vd empty = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("Empty"), true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::oriented_selection_set::reference_element(g, empty, Vector3::Zero()); }),
            "No elements associated with current oriented element-set!");

  std::vector<csm::EdgeDesc> edges;
  csm::oriented_selection_set::element_edges_of_sequence_entity(g, p.modeling_plies[0], edges);
  // Edges are listed set by set without merging, so elements 0 and 1 appear twice: 4 + 2 = 6.
  ASSERT_EQ(edges.size(), p.elements.size() + 2);  // the plate's set first, then the second set's two
  EXPECT_EQ(source(edges.back(), g), oss);
  EXPECT_EQ(target(edges.front(), g), p.elements[0]);

  boost::unordered_set<std::size_t> elements;
  {
    orvo::log::CaptureSink sink;
    // Unlike the edge list, the unordered set merges elements that belong to two sets: the count
    // is 4, not 6, and the overlap raises no log message.
    EXPECT_EQ(csm::oriented_selection_set::elements_attached_to_sequence_entity_uset(g, p.modeling_plies[0], elements),
              p.elements.size());
    EXPECT_TRUE(sink.messages().empty());
  }
}

TEST(NodalOrientation, FollowsTheCylinderNormal) {
  PlateOptions options;
  // An even number of columns puts a row of nodes on the crest, and two rows make node (2, 1) an
  // interior one with four elements around it.
  options.nx = 4;
  options.ny = 2;
  options.surface = Surface::cylinder;
  options.radius = 4.0;
  Plate p = make_plate(options);
  const auto& g = p.graph;
  const std::vector<std::size_t> nodes(p.nodes.begin(), p.nodes.end());
  const std::vector<std::size_t> elements(p.elements.begin(), p.elements.end());
  const auto map = csm::modeling_ply::nodal_orientation_map(g, p.modeling_plies[0], nodes, elements);
  ASSERT_EQ(map.size(), nodes.size());
  // The interior node on the crest: both neighbours tilt symmetrically.
  const Vector3 crest = map.at(p.node(2, 1));
  EXPECT_NEAR(crest.x(), 0.0, 1e-12);
  EXPECT_GT(crest.z(), 0.99);
  EXPECT_TRUE(map.at(p.node(0, 0)).allFinite());

  std::vector<std::size_t> with_stray = elements;
  // The fabric has no orientation in the ply. A foreign entry in the element list ends in
  // out_of_range and is not skipped silently.
  with_stray.push_back(p.fabric);
  EXPECT_THROW(csm::modeling_ply::nodal_orientation_map(g, p.modeling_plies[0], nodes, with_stray),
               std::out_of_range);
  EXPECT_NE(thrown_text<orvo::assertion_error>(
                [&] { csm::modeling_ply::nodal_orientation_map(g, p.fabric, nodes, elements); })
                .find("nodal_orientation_map: Vertex is not of type ModelingPly!"),
            std::string::npos);
}

}  // namespace
