// The stacking order of an element's analysis plies: plies stacking
// against the normal first and reversed, each group by global ply number
// when every ply has one and nothing switches sorting off.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

namespace {

using namespace kest::fixtures;
namespace csm = tamrel::csm;
namespace layered_element = csm::layered_element;
using csm::edge_base;

/// A 1 x 1 plate with three plies at 0, 45 and 90 degrees, in that
/// adjacency order at the shell.
Plate three_ply_plate() {
  PlateOptions options;
  options.nx = 1;
  options.ny = 1;
  options.plies = {{0.0, 0}, {45.0, 0}, {90.0, 0}};
  // The shell gets its analysis plies from this option. A plate made with default options gives
  // empty ply lists, as ElementWithoutPliesGivesEmptyLists shows.
  options.derived_plies = true;
  return make_plate(options);
}

// Index k means the same ply in both arrays. The number is stored on the ply and so holds for the
// whole plate, while the flag sits on the edge between shell and ply; true means stacking along
// the normal. ASSERT_TRUE needs a void function and leaves only this helper, not the calling test.
void set_flags_and_numbers(Plate& plate, const bool (&flags)[3], const std::uint64_t (&numbers)[3]) {
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  for (int k = 0; k < 3; ++k) {
    g[plate.analysis_plies[k]].get<csm::AnalysisPly>()->ap_ply_nr(numbers[k]);
    const auto [e, found] = boost::edge(el, plate.analysis_plies[k], g);
    ASSERT_TRUE(found);
    g[e].get<csm::ElemWisePlyProperty>()->orientation(flags[k]);
  }
}

/// Positions of `plies` in the plate's analysis plies.
std::vector<int> positions(const Plate& plate, const std::vector<Vd>& plies) {
  // Turning descriptors into indices makes the expected lists readable. A vertex that is not among
  // the analysis plies shows up as their count, 3 for this plate, and not as a valid index.
  std::vector<int> out;
  for (const Vd ply : plies)
    out.push_back(static_cast<int>(
        std::find(plate.analysis_plies.begin(), plate.analysis_plies.end(), ply) -
        plate.analysis_plies.begin()));
  return out;
}

TEST(StackingOrder, GroupsByFlagAndSortsByPlyNumber) {
  // `stacking` is the order that honors the flags, `in_sequence` the one that ignores them. For
  // "against ones reversed", plies 0 and 2 stack against the normal with numbers 1 and 2; sorted
  // they are 0, 2, reversed 2, 0, and ply 1 follows, giving {2, 0, 1}. By number alone the order
  // is {0, 2, 1}. A number of 0 means the ply has none, which leaves the groups in adjacency
  // order.
  struct Row {
    const char* what;
    bool flags[3];
    std::uint64_t numbers[3];
    bool link_130;
    std::vector<int> stacking;
    std::vector<int> in_sequence;
  };
  const Row rows[] = {
      {"all along the normal", {true, true, true}, {3, 1, 2}, false, {1, 2, 0}, {1, 2, 0}},
      {"all against the normal", {false, false, false}, {3, 1, 2}, false, {0, 2, 1}, {1, 2, 0}},
      {"one against, first", {true, false, true}, {3, 1, 2}, false, {1, 2, 0}, {1, 2, 0}},
      {"against ones reversed", {false, true, false}, {1, 3, 2}, false, {2, 0, 1}, {0, 2, 1}},
      {"a ply without number", {true, false, true}, {3, 0, 2}, false, {1, 0, 2}, {0, 1, 2}},
      {"a type-130 edge", {false, true, false}, {3, 1, 2}, true, {2, 0, 1}, {0, 1, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Plate plate = three_ply_plate();
    auto& g = plate.graph;
    const Vd el = plate.element(0, 0);
    set_flags_and_numbers(plate, r.flags, r.numbers);
    // The presence of this edge at the shell is enough to switch sorting off; where it leads plays
    // no part in the expected order. Numbers 3, 1, 2 are then ignored, but the plies against the
    // normal are still reversed.
    if (r.link_130) orvo::graph::add_edge(g, el, plate.element_set, edge_base::ELEMENT_LINK_130, false, false);

    std::vector<Vd> plies;
    layered_element::analysis_ply_vertices(g, el, plies);
    EXPECT_EQ(positions(plate, plies), r.stacking);

    const auto objects = layered_element::analysis_plies(g, el);
    const auto properties = layered_element::ply_properties(g, el);
    ASSERT_EQ(objects.size(), 3u);
    ASSERT_EQ(properties.size(), 3u);
    // Vertices, ply objects and properties come from three separate calls. Callers may pair them
    // by index only because all three follow the same stacking order, which this loop checks.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(objects[i], g[plies[i]].get<csm::AnalysisPly>());
      // The ply angles tell which edge a property came from.
      EXPECT_EQ(properties[i]->angle(), 45.0 * r.stacking[i]);
    }
    EXPECT_EQ(positions(plate, layered_element::analysis_plies_in_sequence(g, el)), r.in_sequence);
    std::vector<Vd> from_edges;
    // The edge list follows the sequence order and not the stacking order. Comparing the angle on
    // the edge with the one on the ply shows that each property belongs to the ply beside it.
    for (const auto& [source, ply, property] : layered_element::analysis_ply_edges(g, el)) {
      EXPECT_EQ(source, el);
      EXPECT_EQ(property->angle(), g[ply].get<csm::AnalysisPly>()->angle());
      from_edges.push_back(ply);
    }
    EXPECT_EQ(positions(plate, from_edges), r.in_sequence);
  }
}

TEST(StackingOrder, AppendsToWhatTheOutputHeld) {
  Plate plate = three_ply_plate();
  // 42 stands for earlier content. The call appends and hands back the same vector, so a caller
  // who reuses a vector must clear it first.
  std::vector<Vd> out = {42};
  const auto& result = layered_element::analysis_ply_vertices(plate.graph, plate.element(0, 0), out);
  EXPECT_EQ(&result, &out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], 42u);
  EXPECT_EQ(out[1], plate.analysis_plies[0]);
}

TEST(StackingOrder, AdjacentPliesKeepAdjacencyOrder) {
  Plate plate = three_ply_plate();
  // With these flags and numbers the stacking order would be 2, 1, 0. Getting 0, 45 and 90 degrees
  // shows that this lookup uses neither the flags nor the numbers.
  set_flags_and_numbers(plate, {false, false, false}, {1, 2, 3});
  const auto plies = layered_element::adjacent_analysis_plies(plate.graph, plate.element(0, 0));
  ASSERT_EQ(plies.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(plies[k]->angle(), 45.0 * k);
}

TEST(StackingOrder, ElementWithoutPliesGivesEmptyLists) {
  const Plate plate = make_plate();
  const Vd el = plate.element(0, 0);
  EXPECT_TRUE(layered_element::ply_order(plate.graph, el).empty());
  EXPECT_TRUE(layered_element::ply_properties(plate.graph, el).empty());
  EXPECT_TRUE(layered_element::analysis_ply_edges(plate.graph, el).empty());
}

// A link to an analysis ply that is not a ply edge carries no flag: the
// order cannot be read, and saying so beats reading a foreign object.
TEST(StackingOrder, RefusesAPlyLinkWithoutPlyProperty) {
  Plate plate = three_ply_plate();
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  // This edge is parallel to the proper ply edge made by the builder and has no ply property. One
  // such link is enough to make both lookups raise, although the other three edges are complete.
  boost::add_edge(el, plate.analysis_plies[0], g);
  EXPECT_THROW(layered_element::ply_order(g, el), orvo::assertion_error);
  EXPECT_THROW(layered_element::ply_properties(g, el), orvo::assertion_error);
}

TEST(PlyChain, KeysAndChainsUpToTheModelingPly) {
  Plate plate = three_ply_plate();
  auto& g = plate.graph;
  const Vd ap = plate.analysis_plies[1];
  EXPECT_EQ(csm::sequence_entity::get_production_ply_from_analysis_ply(g, ap),
            std::make_pair(plate.production_plies[1], true));
  EXPECT_EQ(csm::sequence_entity::get_modeling_ply_from_analysis_ply(g, ap),
            std::make_pair(plate.modeling_plies[1], true));
  EXPECT_EQ(csm::sequence_entity::get_sequence_entity(g, ap), plate.modeling_plies[1]);
  EXPECT_EQ(csm::sequence_entity::get_sequence_entity(g, plate.production_plies[1]), plate.modeling_plies[1]);
  EXPECT_EQ(csm::sequence_entity::ap_ply_nr(g, ap), 2000000000001ull);
  EXPECT_EQ(csm::sequence_entity::id(g, ap), "P2__1.1");

  auto layer = boost::make_shared<csm::InterfaceLayer>("IL");
  layer->ply_nr(2);
  const Vd il = orvo::graph::add_vertex(g, layer, true);
  // Ply number 2 becomes 2 x 1,000,000,000,000 for the layer, one less than the analysis ply of P2
  // checked above. Sorted by this number, the layer comes directly before that ply.
  EXPECT_EQ(csm::sequence_entity::ap_ply_nr(g, il), 2000000000000ull);
  EXPECT_EQ(csm::sequence_entity::get_modeling_ply_from_analysis_ply(g, il), std::make_pair(il, true));
  EXPECT_EQ(csm::sequence_entity::get_sequence_entity(g, il), il);

  // An analysis ply cut off from its production ply.
  const Vd orphan = orvo::graph::add_vertex(g, boost::make_shared<csm::AnalysisPly>("Orphan"), true);
  // The vertex in a failed result is 0, which is also a valid descriptor in this graph. Only the
  // flag tells the two cases apart, so it has to be read first.
  EXPECT_EQ(csm::sequence_entity::get_production_ply_from_analysis_ply(g, orphan), std::make_pair(Vd{0}, false));
  EXPECT_EQ(csm::sequence_entity::get_modeling_ply_from_analysis_ply(g, orphan), std::make_pair(Vd{0}, false));
}

TEST(PlyChain, WrongVertexTypesRaiseThePartsTexts) {
  Plate plate = three_ply_plate();
  const auto& g = plate.graph;
  const Vd mp = plate.modeling_plies[0];
  const Vd el = plate.element(0, 0);
  // Returns an empty string when nothing is thrown, so a missing error appears as a text mismatch
  // below. Exceptions of other types are not caught and fail the test directly.
  auto text = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const orvo::runtime_error& e) {
      return e.what();
    }
    return "";
  };
  namespace se = csm::sequence_entity;
  EXPECT_EQ(text([&] { se::get_production_ply_from_analysis_ply(g, mp); }),
            "Vertex provided is not a analysis_ply!");
  EXPECT_EQ(text([&] { se::get_modeling_ply_from_production_ply(g, mp); }),
            "Vertex provided is not a production_ply!");
  EXPECT_EQ(text([&] { se::get_modeling_ply_from_analysis_ply(g, mp); }),
            "get_modeling_ply_from_analysis_ply: Unknown ply type.");
  EXPECT_EQ(text([&] { se::ap_ply_nr(g, mp); }), "Modeling ply number for entity at hand is not available!");
  EXPECT_EQ(text([&] { se::id(g, el); }), "id: Unknown type!");
  EXPECT_EQ(text([&] { se::get_sequence_entity(g, el); }), "get_sequence_entity: Unknown type!");
}

}  // namespace
