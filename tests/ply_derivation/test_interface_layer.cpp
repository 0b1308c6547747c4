// Interface layers: element links, open areas, orientation maps.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tests/ply_derivation/ply_test_support.hpp"
#include "tests/support/thrown_text.hpp"

using namespace kest::ply_test;
using kest::test_support::thrown_text;
using E = csm::entity_base;
using csm::edge_base;

namespace {

/// Element -> its link's property.
std::map<Vd, csm::ElemWiseInterfaceProperty*> links(ModelGraph& g, Vd layer) {
  // The pointers refer to the properties held by the graph's edges, so comparing them between two
  // calls tells whether an edge was kept. They must not be used once their edge is removed.
  std::map<Vd, csm::ElemWiseInterfaceProperty*> out;
  // emplace keeps the first link of an element and drops later ones, so a doubled link does not
  // show in the map's size.
  for (auto [it, end] = out_edges(layer, g); it != end; ++it)
    if (g[*it].type() == edge_base::INTERFACE_LAYER_ELEMENT)
      out.emplace(target(*it, g), g[*it].get_raw<csm::ElemWiseInterfaceProperty>());
  return out;
}

csm::InterfaceLayer& layer(Plate& p) { return *p.graph[p.interface_layer].get_raw<csm::InterfaceLayer>(); }

// Marks the layer as stale, so that a repeated update is asked to work on it again.
void touch(Plate& p) { layer(p).interface_layer_uptodate(false); }

}  // namespace

TEST(InterfaceLayerUpdate, LinksElementsWithOrientationAndOpenArea) {
  PlateOptions options;
  options.interface_layer = true;
  options.open_area_elements = {0, 3};
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  csm::interface_layer::update(g, p.interface_layer);
  auto l = links(g, p.interface_layer);
  ASSERT_EQ(l.size(), p.elements.size());
  for (std::size_t i = 0; i < p.elements.size(); ++i) {
    EXPECT_TRUE(l.at(p.elements[i])->orientation());
    EXPECT_EQ(l.at(p.elements[i])->open(), i == 0 || i == 3);
  }
  EXPECT_TRUE(layer(p).interface_layer_uptodate());
  EXPECT_TRUE(layer(p).sequence_number_uptodate());

  // Unchanged sets: the same edges stay (same property objects); the open
  // flags are recomputed.
  l.at(p.elements[1])->open(true);
  // An equal edge count alone would also fit links that were removed and added again; the pointer
  // comparison below rules that out.
  const std::size_t edges = num_edges(g);
  touch(p);
  csm::interface_layer::update(g, p.interface_layer);
  const auto again = links(g, p.interface_layer);
  EXPECT_EQ(num_edges(g), edges);
  for (const auto& [el, q] : l) EXPECT_EQ(again.at(el), q);
  // The flag was set by hand on element 1, which is not in the open area {0, 3}, so the second
  // update has to clear it.
  EXPECT_FALSE(again.at(p.elements[1])->open());
}

TEST(InterfaceLayerUpdate, OpenAreaOutsideTheLayerWarns) {
  PlateOptions options;
  options.nx = 2;
  options.ny = 1;
  options.interface_layer = true;
  options.second_set = true;
  options.second_set_elements = {0};
  // The value acts as a bit mask over the plate's sets: 1 is the first set, 2 the second, 3 both
  // and 0 none. Here only the second set is linked, which holds element 0, while the open area
  // holds only element 1.
  options.interface_sets = 2;
  options.open_area_elements = {1};
  Plate p = fixtures::make_plate(options);
  // Has to exist before the update, or the warning would be missed.
  orvo::log::CaptureSink sink;
  csm::interface_layer::update(p.graph, p.interface_layer);
  EXPECT_TRUE(sink.contains(orvo::log::warning,
                            "Oriented Selection Set(s) and the open area definition of the interface layer "
                            "InterfaceLayer.1 do not overlap. No initial crack will be generated."));
  const auto l = links(p.graph, p.interface_layer);
  // Only element 0 is linked; being in the open area alone gives element 1 no link.
  ASSERT_EQ(l.size(), 1u);
  EXPECT_FALSE(l.begin()->second->open());
  EXPECT_FALSE(l.begin()->second->orientation());  // the second set is reversed
}

TEST(InterfaceLayerUpdate, OnlyOpenAreaLinksRaise) {
  PlateOptions options;
  options.interface_layer = true;
  // Leaves the layer with an open area but no oriented set, which the update must refuse.
  options.interface_sets = 0;
  options.open_area_elements = {0};
  Plate p = fixtures::make_plate(options);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::interface_layer::update(p.graph, p.interface_layer); }),
            "INTERFACE Layer InterfaceLayer.1 has no Oriented Selection Set assigned!");
  // A failed update must not mark the layer as current.
  EXPECT_FALSE(layer(p).interface_layer_uptodate());
  // A vertex of the wrong type raises a runtime_error here, whereas bool_orientation_map raises an
  // assertion_error.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::interface_layer::update(p.graph, p.fabric); }),
            "Vertex provided is not a INTERFACE Layer!");
}

TEST(InterfaceLayerUpdate, InactiveLayerLosesItsLinks) {
  PlateOptions options;
  options.interface_layer = true;
  Plate p = fixtures::make_plate(options);
  csm::interface_layer::update(p.graph, p.interface_layer);
  // Makes sure there are links to lose; otherwise the emptiness check further down would pass
  // without proving anything.
  ASSERT_FALSE(links(p.graph, p.interface_layer).empty());
  layer(p).active(false);
  touch(p);
  csm::interface_layer::update(p.graph, p.interface_layer);
  EXPECT_TRUE(links(p.graph, p.interface_layer).empty());
  // Removing the links of an inactive layer counts as a completed update, so the flag is set
  // although nothing is linked.
  EXPECT_TRUE(layer(p).interface_layer_uptodate());
  // Reactivated: linked again.
  layer(p).active(true);
  // This time the sequence number flag is cleared instead of calling touch(), and the update must
  // still bring the links back.
  layer(p).sequence_number_uptodate(false);
  csm::interface_layer::update(p.graph, p.interface_layer);
  EXPECT_EQ(links(p.graph, p.interface_layer).size(), p.elements.size());
}

TEST(InterfaceLayerUpdate, ElementInTwoSetsIsLinkedOnceAndSurvivesLosingOneSet) {
  PlateOptions options;
  options.interface_layer = true;
  options.second_set = true;
  options.interface_sets = 3;
  options.open_area_elements = {0};
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  csm::interface_layer::update(g, p.interface_layer);
  // Counts edges directly, because links() would hide a second edge to the same element.
  EXPECT_EQ(edges_of(g, p.interface_layer, edge_base::INTERFACE_LAYER_ELEMENT), p.elements.size());
  // The later set (reversed) decides the orientation.
  const auto flags = csm::interface_layer::bool_orientation_map(g, p.interface_layer);
  for (const Vd el : p.elements) EXPECT_FALSE(flags.at(el));
  for (const auto& [el, q] : links(g, p.interface_layer)) EXPECT_FALSE(q->orientation());

  // Takes away only the layer's link to the second set. Every element is still in the first set,
  // so no element link may disappear.
  boost::remove_edge(p.interface_layer, p.second_set, g);
  // The edge was removed directly on the graph, so the layer is marked stale by hand.
  touch(p);
  csm::interface_layer::update(g, p.interface_layer);
  const auto l = links(g, p.interface_layer);
  EXPECT_EQ(l.size(), p.elements.size());
  // Element 0 is the one in the open area and stays open after the set is gone.
  EXPECT_TRUE(l.at(p.elements[0])->open());
  // A kept element's orientation is not refreshed.
  EXPECT_FALSE(l.at(p.elements[0])->orientation());
}

TEST(BoolOrientationMap, LinkedSetsAndTypeChecks) {
  PlateOptions options;
  options.interface_layer = true;
  options.second_set = true;
  options.plies = {PlyLayout{}};
  // The ply gets both sets while the layer keeps its default single one. The same element
  // therefore reads true through the layer and false through the ply, where the reversed second
  // set comes last and wins.
  options.plies[0].sets = 3;
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  EXPECT_EQ(csm::modeling_ply::linked_sets(g, p.modeling_plies[0]),
            (std::vector<Vd>{p.oriented_selection_set, p.second_set}));
  EXPECT_EQ(csm::interface_layer::linked_sets(g, p.interface_layer), (std::vector<Vd>{p.oriented_selection_set}));
  EXPECT_TRUE(csm::interface_layer::bool_orientation_map(g, p.interface_layer).at(p.elements[0]));
  EXPECT_FALSE(csm::modeling_ply::bool_orientation_map(g, p.modeling_plies[0]).at(p.elements[0]));
  // Each variant is given the other's vertex, so both type checks are exercised on vertices that
  // do exist in the graph.
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { csm::modeling_ply::bool_orientation_map(g, p.interface_layer); }),
            "Assertion 'graph_[mp_vd_].template is<ModelingPly>()' failed. bool_orientation_map: Vertex is not of "
            "type ModelingPly!");
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { csm::interface_layer::bool_orientation_map(g, p.modeling_plies[0]); }),
            "Assertion 'graph_[mp_vd_].template is<InterfaceLayer>()' failed. bool_orientation_map: Vertex is not of "
            "type InterfaceLayer!");
}
