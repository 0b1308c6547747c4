// Where plies lie through the thickness: the layered-shell offsets of the
// update, the ply offset map of elements and the node offset map of a ply.
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/unordered_set.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/ply_offset_instances.hpp"

namespace {

namespace fx = kest::fixtures;
namespace pg = tamrel::csm::ply_geometries;
using tamrel::csm::edge_base;
using tamrel::csm::ElemWisePlyProperty;
using tamrel::csm::entity_base;
using tamrel::csm::LayeredShell;
using Graph = tamrel::csm::ModelGraph;
using fx::Vd;

using kest::test_support::thrown_text;

// Returns a reference to the property record held for this graph, so a test can switch on
// post_processing_model by plain assignment and the functions under test see it.
auto& record(Graph& g) { return orvo::graph::graph_property_traits<Graph>::get(g); }

/// One ply of the stack: thickness, relative-thickness factor, and whether
/// it stacks along the element normal.
struct Ply {
  // With the defaults below, {0.5} is a full-thickness ply along the normal, while {0.25, 1.0,
  // false} is a reversed one. The effective thickness is t times factor.
  double t;
  double factor = 1.0;
  bool along = true;
};

/// A plate of `nx` x 1 shells carrying one derived ply per entry on every
/// element, with the element-ply values of `plies`.
fx::Plate stack(const std::vector<Ply>& plies, std::size_t nx = 1) {
  fx::PlateOptions o;
  o.nx = nx;
  o.ny = 1;
  // Only the number of plies is taken from the argument here; the layouts themselves are defaults.
  // The requested values go onto the element-ply edges further down, so the modeling plies keep
  // their default data.
  o.plies.assign(plies.size(), fx::PlyLayout{});
  o.derived_plies = true;
  fx::Plate p = fx::make_plate(o);
  for (const Vd el : p.elements)
    for (auto [it, end] = out_edges(el, p.graph); it != end; ++it) {
      if (p.graph[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const Vd ap = target(*it, p.graph);
      for (std::size_t i = 0; i < plies.size(); ++i) {
        // Finds the entry by comparing the edge's target with the plate's analysis plies, so the
        // order in which an element lists its edges does not matter. Entry i belongs to analysis
        // ply i.
        if (p.analysis_plies[i] != ap) continue;
        // The values sit on the edge between element and ply, which is why one ply can have a
        // different thickness or orientation on each element.
        auto* e = p.graph[*it].template get_raw<ElemWisePlyProperty>();
        e->thickness(plies[i].t);
        e->thickness_factor(plies[i].factor);
        e->orientation(plies[i].along);
      }
    }
  return p;
}

// The pointer refers to the object held by the plate's graph, so it is of use only while that
// plate exists.
LayeredShell* shell(fx::Plate& p, std::size_t i = 0) {
  return p.graph[p.elements[i]].template get_raw<LayeredShell>();
}

/// Application id and record flags restored after each test.
class PlyOffsets : public ::testing::Test {
 protected:
  // The application is a single instance shared by the whole test program. Without saving and
  // restoring its id, a test that switches to another application would change the results of
  // those after it.
  void SetUp() override { id_ = app().id(); }
  void TearDown() override { app().id(id_); }
  static tamrel::Application& app() { return orvo::Application<tamrel::Application>::instance(); }
  std::string id_;
};

TEST_F(PlyOffsets, LayeredShellOffsetIsAbsoluteAndCountsWhatLiesBelow) {
  struct Case {
    const char* name;
    std::vector<Ply> plies;
    bool middle;
    double offset;
  };
  // The kind is 3 in all cases, and the value is where the stack begins. Without the middle marker
  // that is minus the reversed thickness: in the second case the 0.25 ply lies below and the 0.5
  // ply above the surface, giving -0.25.
  const std::vector<Case> cases = {
      // 1.5 + 1.0 x 0.5 = 2.0, centred whatever the orientations.
      {"middle", {{1.5, 1.0, true}, {1.0, 0.5, false}}, true, -1.0},
      {"only reversed plies count", {{0.5}, {0.25, 1.0, false}}, false, -0.25},
      {"all along the normal", {{0.5}, {0.25}}, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx::Plate p = stack(c.plies);
    shell(p)->set_offset_is_always_middle(c.middle);
    pg::set_layered_shell_offset(p.graph);
    EXPECT_EQ(shell(p)->offset().first, 3);
    EXPECT_DOUBLE_EQ(shell(p)->offset().second, c.offset);
  }
}

TEST_F(PlyOffsets, ShellsSharedOutAmongThreadsGetTheOffsetsOfOneThread) {
  // More shells than one thread's share, each with its own thicknesses,
  // orientations and middle marker: four threads leave every shell the
  // offset that one thread gives it.
  const auto plate = [] {
    // The thicknesses and orientations given here are overwritten in the loop; what remains is
    // three plies of factor 1.0 on 9000 shells.
    fx::Plate p = stack({{0.5}, {0.25, 1.0, false}, {0.125}}, 9000);
    for (std::size_t i = 0; i < p.elements.size(); ++i) {
      shell(p, i)->set_offset_is_always_middle(i % 5 == 0);
      // Numbers the ply edges of this shell only, as it advances after the other edge types have
      // been skipped.
      unsigned k = 0;
      for (auto [it, end] = out_edges(p.elements[i], p.graph); it != end; ++it) {
        if (p.graph[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
        auto* e = p.graph[*it].template get_raw<ElemWisePlyProperty>();
        // Shell 3 gets 0.13, 0.14 and 0.15, with its first ply reversed because (3 + 0) % 3 is 0.
        // Three successive values of i + k contain exactly one multiple of 3, so each shell has
        // one reversed ply and neighbouring shells differ.
        e->thickness(0.1 + 0.01 * static_cast<double>((i + k) % 7));
        e->orientation((i + k++) % 3 != 0);
      }
    }
    return p;
  };
  fx::Plate one = plate(), four = plate();
  // The thread count set below outlives the call, so the former value is kept and put back before
  // the checks.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  pg::set_layered_shell_offset(one.graph);
  omp_set_num_threads(4);
  pg::set_layered_shell_offset(four.graph);
  omp_set_num_threads(threads);
  std::size_t differing = 0, centred = 0;
  for (std::size_t i = 0; i < one.elements.size(); ++i) {
    // Compares kind and value exactly, without a tolerance: sharing out the shells must not change
    // the arithmetic within a shell.
    differing += shell(four, i)->offset() != shell(one, i)->offset();
    // Counts the shells with a non-zero offset, whether marked as middle or not. It guards the
    // comparison above, which would also hold if both runs had left every offset at zero.
    centred += shell(one, i)->offset().second != 0.0;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(centred, one.elements.size() / 2);
}

TEST_F(PlyOffsets, AnEmptyPlyLinkOnAThreadRaisesWhereOneThreadRaises) {
  // A ply link of a shell well inside another thread's share has lost its
  // object: four threads raise the one thread's error, with the shells
  // before it set and the later ones as they were.
  const std::size_t broken = 6001;
  fx::Plate p = stack({{0.5}, {0.25, 1.0, false}}, 9000);
  // A recognisable start value. The update writes kind 3, so a shell still holding kind 1 has not
  // been reached.
  for (std::size_t i = 0; i < p.elements.size(); ++i) shell(p, i)->offset(1, 0.25);
  for (auto [it, end] = out_edges(p.elements[broken], p.graph); it != end; ++it)
    if (p.graph[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) {
      // The edge keeps its type, so the update still takes it for a ply link and then meets the
      // missing object. One such link is enough, hence the break.
      p.graph[*it].reset_type(edge_base::ELEMENT_ANALYSIS_PLY, false);
      break;
    }
  const int threads = omp_get_max_threads();
  omp_set_num_threads(4);
  // The error is caught and turned into text here, so the next line restores the thread count even
  // though the update fails.
  const std::string text = thrown_text<orvo::assertion_error>([&] { pg::set_layered_shell_offset(p.graph); });
  omp_set_num_threads(threads);
  EXPECT_NE(text.find("Empty pointer"), std::string::npos) << text;
  const std::pair<std::int32_t, double> untouched{1, 0.25};
  for (std::size_t i = 0; i < p.elements.size(); ++i) {
    // The broken shell itself belongs to the second group: its offset must not be written, since
    // its ply data could not be read completely.
    if (i < broken)
      ASSERT_NE(shell(p, i)->offset(), untouched) << "shell " << i;
    else
      ASSERT_EQ(shell(p, i)->offset(), untouched) << "shell " << i;
  }
}

TEST_F(PlyOffsets, PostProcessingModelIsRefusedBeforeAnyShellChanges) {
  fx::Plate p = stack({{1.0}, {1.0, 1.0, false}}, 2);
  // The same marker values as the expected result at the end, so a shell altered before the
  // refusal would show up.
  for (std::size_t i = 0; i < 2; ++i) shell(p, i)->offset(1, 0.25);
  record(p.graph).post_processing_model = true;
  const std::string text = thrown_text<orvo::assertion_error>([&] { pg::set_layered_shell_offset(p.graph); });
  // The message quotes the condition as it is written in the source, so rewording that condition
  // means changing this text too.
  EXPECT_NE(text.find("!GraphPropertyFunc<GraphT>(graph_).post_processing_model()"), std::string::npos) << text;
  EXPECT_NE(text.find("Set layered shell offsets is not implemented for post-processing models."), std::string::npos);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(shell(p, i)->offset(), (std::pair<std::int32_t, double>{1, 0.25}));
}

TEST_F(PlyOffsets, PlyOffsetsByOffsetTypeOrientationAndMiddleMarker) {
  struct Case {
    const char* name;
    std::vector<Ply> plies;
    bool middle;
    int type;
    std::vector<double> offsets;  ///< per ply, in ply order
  };
  // Two plies of 1.0 occupy 0 to 1 and 1 to 2, so the mid-planes are 0.5 and 1.5; centring moves
  // the start to -1. In the mixed case the first ply is 1.0 x 0.5 thick and fills 0 to -0.5, and
  // the third fills -0.5 to -0.75, with its mid-plane at -0.625.
  const std::vector<Case> cases = {
      {"type 2: mid-planes", {{1.0}, {1.0}}, false, 2, {0.5, 1.5}},
      {"type 2, centred", {{1.0}, {1.0}}, true, 2, {-0.5, 0.5}},
      {"type 1: face nearer the start", {{1.0}, {1.0}}, false, 1, {0.0, 1.0}},
      {"type 7: outer face", {{1.0}, {1.0}}, false, 7, {1.0, 2.0}},
      {"a reversed ply stacks below", {{1.0, 1.0, false}}, false, 2, {-0.5}},
      // Reversed plies stack downwards in ply order: 0.5 lands right below
      // the surface, the 0.25 one below it; the factor scales thickness.
      {"mixed", {{1.0, 0.5, false}, {1.0}, {0.25, 1.0, false}}, false, 2, {-0.25, 0.5, -0.625}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx::Plate p = stack(c.plies);
    shell(p)->set_offset_is_always_middle(c.middle);
    // The map is asked for through both a vector and a set holding the same element, since callers
    // may pass either container; the results must be equal.
    const std::vector<Vd> in_vector{p.elements[0]};
    const boost::unordered_set<Vd> in_set{p.elements[0]};
    const auto type = static_cast<entity_base::offset_type>(c.type);
    const auto by_vector = pg::ply_element_offset_map(p.graph, in_vector, entity_base::ANALYSIS_PLIES, 1.0, type, false);
    const auto by_set = pg::ply_element_offset_map(p.graph, in_set, entity_base::ANALYSIS_PLIES, 1.0, type, false);
    EXPECT_EQ(by_vector, by_set);
    ASSERT_EQ(by_vector.count(p.elements[0]), 1u);
    const auto& offsets = by_vector.at(p.elements[0]);
    ASSERT_EQ(offsets.size(), c.offsets.size());
    for (std::size_t i = 0; i < c.offsets.size(); ++i)
      EXPECT_DOUBLE_EQ(offsets.at(p.analysis_plies[i]), c.offsets[i]) << "ply " << i;
  }
}

TEST_F(PlyOffsets, PlyOffsetMapRefusesNoOffsetAndSkipsElementsWithoutPlies) {
  // This plate does carry plies, so the refusals below concern the arguments and not missing data.
  fx::Plate p = stack({{1.0}});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              pg::ply_element_offset_map(p.graph, p.elements, entity_base::ANALYSIS_PLIES, 1.0, entity_base::NO_OFFSET,
                                         false);
            }),
            "No need to evaluate ply_offset_map for with NO_OFFSET option selected!");
  fx::PlateOptions o;
  o.nx = 2;
  o.ny = 1;
  fx::Plate bare = fx::make_plate(o);  // modeling plies only: no element-ply edges
  for (const auto type : {entity_base::MODELING_PLIES, entity_base::PRODUCTION_PLIES, entity_base::ANALYSIS_PLIES})
    EXPECT_TRUE(pg::ply_element_offset_map(bare.graph, bare.elements, type, 1.0, entity_base::MIDDLE_OFFSET, false)
                    .empty());
  // The cast produces a value that is none of the three ply kinds used above; it must be refused
  // instead of giving an empty map.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              pg::ply_element_offset_map(p.graph, p.elements, static_cast<entity_base::ply_evaluation_type>(5), 1.0,
                                         entity_base::MIDDLE_OFFSET, false);
            }),
            "ply_element_offset_map: Unknown entity type.");
}

TEST_F(PlyOffsets, InterfaceLayerTakesItsPlaceWithThicknessZero) {
  fx::PlateOptions o;
  o.nx = 1;
  o.ny = 1;
  o.plies.assign(2, fx::PlyLayout{});
  o.derived_plies = true;
  o.interface_layer = true;
  fx::Plate p = fx::make_plate(o);
  const Vd el = p.elements[0];
  // The layer is tied to the element by hand, otherwise it would not be found among the element's
  // plies.
  boost::add_edge(p.interface_layer, el, p.graph);
  // Ply numbers 1, 3 (the layer), 5: the layer sits between the plies.
  p.graph[p.modeling_plies[1]].template get_raw<tamrel::csm::SequenceEntity>()->ply_nr(5);
  p.graph[p.interface_layer].template get_raw<tamrel::csm::SequenceEntity>()->ply_nr(3);
  const std::vector<Vd> els{el};
  // The last argument asks for interface layers. Each ply is 0.2 thick: the first fills 0 to 0.2,
  // the layer sits at 0.2 without using any height, and the second fills 0.2 to 0.4 with its
  // mid-plane at 0.3. The inner map is copied, so it outlives the temporary result.
  const auto with = pg::ply_element_offset_map(p.graph, els, entity_base::MODELING_PLIES, 1.0,
                                               entity_base::MIDDLE_OFFSET, true).at(el);
  ASSERT_EQ(with.size(), 3u);
  EXPECT_DOUBLE_EQ(with.at(p.modeling_plies[0]), 0.1);
  EXPECT_DOUBLE_EQ(with.at(p.interface_layer), 0.2);
  EXPECT_DOUBLE_EQ(with.at(p.modeling_plies[1]), 0.3);
  const auto without = pg::ply_element_offset_map(p.graph, els, entity_base::MODELING_PLIES, 1.0,
                                                  entity_base::MIDDLE_OFFSET, false).at(el);
  EXPECT_EQ(without.count(p.interface_layer), 0u);
  EXPECT_EQ(without.size(), 2u);
}

TEST_F(PlyOffsets, InitialOffsetByKind) {
  struct Case {
    int kind;
    // With thickness T = 2 and value v = 0.5 the start is -v for kind 0, -(v + T/2) for kind 1,
    // -(v + T) for kind 2 and v itself for kind 3. So kinds 0 to 2 measure against the normal,
    // while kind 3 is already the position of the stack's start.
    double expected;
  };
  // Laminate thickness 2, element offset value 0.5.
  const std::vector<Case> cases = {{0, -0.5}, {1, -1.5}, {2, -2.5}, {3, 0.5}};
  // The ply is 1.0 thick although the calls pass 2.0, so the results show that the laminate
  // thickness is taken from the argument and not summed from the plies.
  fx::Plate p = stack({{1.0}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    shell(p)->offset(c.kind, 0.5);
    EXPECT_DOUBLE_EQ(pg::initial_vintorax_offset(p.graph, p.elements[0], 2.0), c.expected);
  }
  shell(p)->offset(4, 0.5);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { pg::initial_vintorax_offset(p.graph, p.elements[0], 2.0); }),
            "initial_vintorax_offset: Offset type is not supported.");
}

TEST_F(PlyOffsets, StackStartsAtTheElementsOwnOffsetForVintoraxAndPostProcessing) {
  // Each condition alone must be enough, so each pass builds its own plate and switches on just
  // one of the two.
  for (const int which : {0, 1}) {
    SCOPED_TRACE(which == 0 ? "vintorax" : "post-processing model");
    fx::Plate p = stack({{1.0}, {1.0}});
    shell(p)->offset(1, 0.0);  // centred on the laminate: start -T/2
    if (which == 0)
      app().id("vintorax");
    else
      record(p.graph).post_processing_model = true;
    // The laminate is 2.0 thick and its own offset is 0, so the stack starts at -1 and the
    // mid-planes lie at -0.5 and 0.5. Starting at the surface would have given 0.5 and 1.5, as in
    // the table of offset types.
    const auto offsets = pg::ply_element_offset_map(p.graph, p.elements, entity_base::ANALYSIS_PLIES, 1.0,
                                                    entity_base::MIDDLE_OFFSET, false).at(p.elements[0]);
    EXPECT_DOUBLE_EQ(offsets.at(p.analysis_plies[0]), -0.5);
    EXPECT_DOUBLE_EQ(offsets.at(p.analysis_plies[1]), 0.5);
    // Has to happen inside the loop: otherwise the second pass would still run as vintorax and
    // would succeed without the post-processing flag having any effect.
    app().id(id_);
  }
}

TEST_F(PlyOffsets, PlyNumbersAndOrientationsByPlyKind) {
  fx::PlateOptions o;
  o.nx = 1;
  o.ny = 1;
  o.reversed = true;  // the set reverses the element: its plies stack along -z
  o.derived_plies = true;
  fx::Plate p = fx::make_plate(o);
  const Vd el = p.elements[0];
  const auto* pp = p.graph[p.production_plies[0]].template get_raw<tamrel::csm::ProductionPly>();
  const auto* ap = p.graph[p.analysis_plies[0]].template get_raw<tamrel::csm::AnalysisPly>();
  // The modeling ply has number 1 as built. The production and analysis plies store their numbers
  // in members of their own, so the expected values are read from those objects.
  EXPECT_EQ(pg::ply_nr(p.graph, p.modeling_plies[0]), 1u);
  EXPECT_EQ(pg::ply_nr(p.graph, p.production_plies[0]), pp->pp_ply_nr());
  EXPECT_EQ(pg::ply_nr(p.graph, p.analysis_plies[0]), ap->ap_ply_nr());
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { pg::ply_nr(p.graph, p.fabric); }), "ply_nr: Unknown type!");

  for (const Vd ply : {p.modeling_plies[0], p.production_plies[0], p.analysis_plies[0]})
    EXPECT_FALSE(pg::ply_offset_orientation(p.graph, el, ply)) << ply;

  struct Refusal {
    Vd element, ply;
    std::string text;
  };
  // A ply that does not reach the element, and a vertex that is no ply.
  fx::Plate q = stack({{1.0}}, 2);
  // Removes the links of the second shell only; the first keeps its own for the last case. An
  // analysis ply is judged by its direct link to the element, a modeling ply by the element's
  // membership in the oriented set, so each refusal needs a different edge to be gone.
  boost::remove_edge(q.elements[1], q.analysis_plies[0], q.graph);
  boost::remove_edge(q.elements[1], q.oriented_selection_set, q.graph);
  const std::vector<Refusal> refusals = {
      {q.elements[1], q.analysis_plies[0], "ply_offset_orientation: Analysis ply with unknown element normal."},
      {q.elements[1], q.modeling_plies[0], "Element does not belong to the oriented element-set provided!"},
      {q.elements[0], q.fabric, "ply_offset_orientation: Unknown ply type."},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { pg::ply_offset_orientation(q.graph, r.element, r.ply); }),
              r.text);
}

/// (x, y, z) of node `vd` of the map, NaN-aware comparison by the caller.
orvo::linalg::Vector3 at(const pg::NodeOffsetMap& map, Vd vd) { return map.at(vd); }

TEST_F(PlyOffsets, NodeOffsetsFollowThePlysSideOfTheSurface) {
  struct Case {
    const char* name;
    bool reversed;
    double z;
  };
  // One ply of 0.2 on a 2 x 1 plate, mid-plane offsets; shared nodes combine
  // two equal contributions into the same vector.
  for (const Case& c : {Case{"along +z", false, 0.1}, Case{"set reversed", true, -0.1}}) {
    SCOPED_TRACE(c.name);
    fx::PlateOptions o;
    o.nx = 2;
    o.ny = 1;
    o.reversed = c.reversed;
    o.derived_plies = true;
    fx::Plate p = fx::make_plate(o);
    // All three kinds describe the same physical ply here, so each must lead to the same node
    // vectors.
    for (const Vd ply : {p.modeling_plies[0], p.production_plies[0], p.analysis_plies[0]}) {
      const auto map = pg::node_offset_map(p.graph, ply, entity_base::MIDDLE_OFFSET);
      // A 2 x 1 plate has six nodes, and the ply covers both shells. The middle nodes belong to
      // two shells, yet must show 0.1, half the ply thickness, and not the sum of 0.2.
      ASSERT_EQ(map.size(), p.nodes.size()) << ply;
      for (const Vd n : p.nodes) EXPECT_TRUE(at(map, n).isApprox(orvo::linalg::Vector3(0, 0, c.z), 1e-12)) << n;
    }
  }
}

TEST_F(PlyOffsets, NodesWithoutContributionStayNaN) {
  fx::Plate p = stack({{0.2}}, 2);
  // The second shell loses the ply: its own nodes get no offset.
  boost::remove_edge(p.elements[1], p.analysis_plies[0], p.graph);
  // The map is requested for the modeling ply, although only the analysis ply's link was cut: the
  // element-ply edges decide which shells contribute. Nodes without a contribution still have an
  // entry, hence the unchanged size.
  const auto map = pg::node_offset_map(p.graph, p.modeling_plies[0], entity_base::MIDDLE_OFFSET);
  ASSERT_EQ(map.size(), p.nodes.size());
  for (std::size_t i = 0; i <= 2; ++i)
    for (std::size_t j = 0; j <= 1; ++j) {
      const auto v = at(map, p.node(i, j));
      // Column 2 belongs to the second shell alone. The nodes of column 1 are shared and keep the
      // full 0.1 from the first shell, so the missing neighbour neither halves the value nor turns
      // it into NaN.
      if (i == 2)
        EXPECT_TRUE(std::isnan(v.x()) && std::isnan(v.y()) && std::isnan(v.z())) << i << "," << j;
      else
        EXPECT_TRUE(v.isApprox(orvo::linalg::Vector3(0, 0, 0.1), 1e-12)) << i << "," << j;
    }
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { pg::node_offset_map(p.graph, p.fabric, entity_base::MIDDLE_OFFSET); }),
            "Node offset map evaluation: Vertex provided is not a ply!");
}

TEST_F(PlyOffsets, AnalysisPlyWithoutModelingPlyUsesTheSignedNormal) {
  fx::Plate p = stack({{0.2, 1.0, false}}, 2);
  // Cuts the chain from the analysis ply up to its modeling ply, so the direction has to come from
  // the orientation stored on the element-ply edge. The ply is reversed, which puts its mid-plane
  // at -0.1, half of 0.2 below the surface.
  boost::remove_edge(p.production_plies[0], p.analysis_plies[0], p.graph);
  const auto map = pg::node_offset_map(p.graph, p.analysis_plies[0], entity_base::MIDDLE_OFFSET);
  for (const Vd n : p.nodes) EXPECT_TRUE(at(map, n).isApprox(orvo::linalg::Vector3(0, 0, -0.1), 1e-12)) << n;
}

TEST_F(PlyOffsets, NodeOffsetBelowTheSurfacePointsBelowItWhateverTheMarker) {
  // A post-processing shell whose stack ends at the surface (kind 2): the
  // ply along +z lies below, at -0.1, and so must its node vectors.
  fx::Plate p = stack({{0.2}}, 2);
  // The flag makes the stack start from each shell's own offset. Kind 2 with value 0 and thickness
  // 0.2 gives a start of -(0 + 0.2) = -0.2, so the mid-plane is at -0.1.
  record(p.graph).post_processing_model = true;
  // Both shells need the same offset, because the shared nodes combine the contributions of the
  // two.
  for (std::size_t i = 0; i < 2; ++i) shell(p, i)->offset(2, 0.0);
  const auto map = pg::node_offset_map(p.graph, p.modeling_plies[0], entity_base::MIDDLE_OFFSET);
  for (const Vd n : p.nodes) EXPECT_TRUE(at(map, n).isApprox(orvo::linalg::Vector3(0, 0, -0.1), 1e-12)) << n;
}

}  // namespace
