// Production and analysis plies: naming, numbering, stacking, cut-off
// modes, minimum thickness, orientation, draping values and the links.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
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

// Stands for a cut-off that removes nothing: a ply's mid-height above the base stays below it
// whatever lies underneath.
constexpr double inf = std::numeric_limits<double>::infinity();

/// A plate with one updated ply and a fresh analysis ply of its production
/// ply, for calling the analysis-ply update on hand-made data.
struct OneLayer {
  Plate p;
  Vd m, prod, a;
  // The plate is updated first because the production ply read here is made by that update. The
  // analysis ply "Hand" is added beside those the update made, so results written to it can be
  // read without mixing with theirs.
  explicit OneLayer(PlateOptions options) : p(updated_plate(options)) {
    m = p.modeling_plies[0];
    prod = csm::modeling_ply::production_plies(p.graph, m)[0];
    a = csm::graph::add_new_analysis_ply(p.graph, "Hand", "Hand", false);
  }
  /// The ply's own data with the cut-off values given per element.
  csm::PlyThicknessData data(double scaling, double cut, bool production_cutoff, bool tapering) {
    // Starts from the data the graph really gives and overrides just the cut-off inputs. Both
    // vectors are sized from element_vec_, since the update asserts that their lengths agree.
    auto d = csm::modeling_ply::thickness_data(p.graph, m);
    d.element_thickness_scaling_vec_.assign(d.element_vec_.size(), scaling);
    d.element_cutoff_vec_.assign(d.element_vec_.size(), cut);
    d.production_ply_cutoff = production_cutoff;
    d.ply_tapering = tapering;
    return d;
  }
  // below is both input and output: it holds the thickness under the ply per element, and the
  // update may raise it. The returned number is the count of elements that took the ply. nodal
  // stays empty, so no node-wise thicknesses are given, and the last argument, 0.2, equals the
  // thickness of the plate's first fabric.
  std::uint32_t run(const csm::PlyThicknessData& d, std::vector<double>& below) {
    std::vector<double> nodal;
    // Marks the ply as needing work before each call, so a test can run the same ply several
    // times, as BadThicknessDataRaises does.
    ap(p.graph, a).analysis_ply_uptodate(false);
    return csm::analysis_ply::update(p.graph, m, prod, a, p.fabric, 0.0, d, nodal, below, 0.2);
  }
};

// With a single element, below[0] and props[0] are the whole result. Cut-off rule 1 makes
// thickness_data ask for production-ply cut-off, while rule 2, used further down, asks for
// analysis-ply cut-off.
PlateOptions one_cutoff_ply() {
  PlateOptions options;
  options.nx = 1;
  options.ny = 1;
  PlyLayout layout;
  layout.cutoff_rule = 1;
  options.plies = {layout};
  return options;
}

}  // namespace

// The production ply's flag is left set, unlike in the later tests that clear it before calling
// the update. The call must then return without replacing the analysis plies; comparing vertices
// catches a rebuild, and counting the properties catches lost element links.
TEST(ProductionPlyUpdate, UpToDatePlyKeepsItsAnalysisPlies) {
  Plate p = updated_plate(PlateOptions{});
  auto& g = p.graph;
  const Vd m = p.modeling_plies[0];
  const Vd prod = csm::modeling_ply::production_plies(g, m)[0];
  const auto before = analysis_plies_of(g, m);
  const auto data = csm::modeling_ply::thickness_data(g, m);
  csm::production_ply::update(g, m, prod, data);
  EXPECT_EQ(analysis_plies_of(g, m), before);
  EXPECT_EQ(properties(g, before[0]).size(), p.elements.size());
}

TEST(ProductionPlyUpdate, StackupLayersNamesAndAngles) {
  PlateOptions options;
  options.second_fabric = true;
  options.stackup = true;
  // The first number is the ply angle and the second picks the material, here 3 for the stack-up.
  // Its two layers lie 90 degrees apart, so a ply at 30 gives layers at 30 and 120.
  options.plies = {PlyLayout{30.0, 3}};
  options.plies[0].name = "Top";
  Plate p = updated_plate(options);
  auto& g = p.graph;
  const auto aps = analysis_plies_of(g, p.modeling_plies[0]);
  // A fatal check, because aps[1] is read below and would be out of range if a layer were missing.
  ASSERT_EQ(aps.size(), 2u);
  EXPECT_EQ(ap(g, aps[0]).name(), "P1L1__Top");
  EXPECT_EQ(ap(g, aps[1]).name(), "P1L2__Top");
  EXPECT_EQ(ap(g, aps[0]).angle(), 30.0);
  EXPECT_EQ(ap(g, aps[1]).angle(), 120.0);
  EXPECT_EQ(csm::analysis_ply::get_ply_material(g, aps[0]), p.fabric);
  EXPECT_EQ(csm::analysis_ply::get_ply_material(g, aps[1]), p.second_fabric);
  EXPECT_EQ(ap(g, aps[1]).ap_ply_nr(), 1000000000002ull);
  EXPECT_DOUBLE_EQ(ap(g, aps[1]).thickness(), 0.3);
  // An element's angle is its reference angle plus the layer's angle. The reference is 0 on this
  // plate, so the elements show the layer's 120 unchanged.
  for (const auto* q : properties(g, aps[1])) EXPECT_EQ(q->angle(), 120.0);
  // Stacking order on an element: both layers, the first below.
  EXPECT_EQ(csm::layered_element::analysis_plies_in_sequence(g, p.elements[0]), aps);
}

TEST(ProductionPlyUpdate, TwinPliesKeepUniqueIdsWhenTheirProductionPliesAreMadeAgain) {
  // Two modeling plies of one name: the second's production ply counts on
  // from the first's id. Made again, in either order or alone, each takes
  // the id its own removal freed; the analysis plies follow their names.
  PlateOptions options;
  options.plies = {PlyLayout{}, PlyLayout{45.0}};
  options.plies[0].name = options.plies[1].name = "Twin";
  Plate p = updated_plate(options);
  auto& g = p.graph;
  const Vd first = p.modeling_plies[0], second = p.modeling_plies[1];
  // Looks the plies up in the graph on each call, because an update replaces the production and
  // analysis plies and old vertices can't be kept. at(0) raises if a modeling ply has lost its
  // production ply.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const Vd m : {first, second}) {
      const Vd prod = csm::modeling_ply::production_plies(g, m).at(0);
      out.push_back(pp(g, prod).id());
      for (const Vd a : neighbours(g, prod, E::ANALYSIS_PLY)) out.push_back(ap(g, a).id());
    }
    return out;
  };
  // The suffix that makes the second production ply unique carries over to its layer: "P1__Twin"
  // is taken, so it becomes "P1__Twin.1", and putting L1 before the double underscore gives
  // "P1L1__Twin.1".
  const std::vector<std::string> expected = {"P1__Twin", "P1L1__Twin", "P1__Twin.1", "P1L1__Twin.1"};
  ASSERT_EQ(ids(), expected);
  for (const std::vector<Vd>& again : {std::vector<Vd>{first}, std::vector<Vd>{second},
                                       std::vector<Vd>{first, second}, std::vector<Vd>{second, first}}) {
    for (const Vd m : again) {
      // Without clearing the flag the plies would count as current and nothing would be made
      // again, so the ids would match without testing anything.
      mp(g, m).modeling_ply_uptodate(false);
      csm::modeling_ply::update(g, m);
    }
    EXPECT_EQ(ids(), expected) << again.size() << " " << (again[0] == first ? "first" : "second");
  }
}

TEST(ProductionPlyUpdate, LayerNames) {
  using csm::analysis_ply::detail::layer_name;
  // The layer number goes in front of the first double underscore and later ones are left alone,
  // so a ply name may contain "__" itself. A name without one gets the number at its end.
  EXPECT_EQ(layer_name("P12__Ply__A", 1), "P12L1__Ply__A");
  EXPECT_EQ(layer_name("P12__Ply__A", 2), "P12L2__Ply__A");
  EXPECT_EQ(layer_name("Plain", 3), "PlainL3");
}

TEST(ProductionPlyUpdate, PliesLeftWithoutElements) {
  {  // A fabric of thickness 0 selects nothing.
    PlateOptions options;
    options.zero_fabric = true;
    options.plies = {PlyLayout{0.0, 5}};
    Plate p = updated_plate(options);
    const auto plies = csm::modeling_ply::production_plies(p.graph, p.modeling_plies[0]);
    ASSERT_EQ(plies.size(), 1u);
    EXPECT_TRUE(neighbours(p.graph, plies[0], E::ANALYSIS_PLY).empty());
    // The production ply exists and is marked up to date even with no analysis plies under it.
    // Having no layers is a finished result, not a pending one.
    EXPECT_TRUE(pp(p.graph, plies[0]).production_ply_uptodate());
  }
  {  // Thickness equal to the minimum: the test is strict.
    // make_plate leaves the plies not yet updated, so the minimum can be set before the first
    // update reads it. An element takes the ply if 0.2 > minimum: 0.2 > 0.2 fails, and the
    // modeling ply's own thickness ends at 0.
    Plate p = fixtures::make_plate(PlateOptions{});
    record(p.graph).minimum_analysis_ply_thickness = 0.2;
    csm::modeling_ply::update(p.graph, p.modeling_plies[0]);
    EXPECT_TRUE(analysis_plies_of(p.graph, p.modeling_plies[0]).empty());
    EXPECT_EQ(mp(p.graph, p.modeling_plies[0]).thickness(), 0.0);
  }
  {  // Just below the fabric thickness every element takes it.
    Plate p = fixtures::make_plate(PlateOptions{});
    record(p.graph).minimum_analysis_ply_thickness = 0.1999;
    csm::modeling_ply::update(p.graph, p.modeling_plies[0]);
    EXPECT_EQ(properties(p.graph, analysis_plies_of(p.graph, p.modeling_plies[0])[0]).size(), p.elements.size());
  }
}

TEST(AnalysisPlyUpdate, ClearedOrientationFlagNegatesAngleAndCorrections) {
  PlateOptions options;
  options.reversed = true;
  options.plies = {PlyLayout{30.0}};
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  // The reference angles sit on the edges from the oriented selection set to its elements. They
  // must be written before the update, which copies them into the ply's data.
  for (auto [it, end] = out_edges(p.oriented_selection_set, g); it != end; ++it)
    if (g[*it].type() == edge_base::OSS_ELEMENT) g[*it].get_raw<csm::ElemWiseOssInformation>()->local_element_ref_angle(5.0);
  csm::modeling_ply::update(g, p.modeling_plies[0]);
  for (const auto* q : properties(g, analysis_plies_of(g, p.modeling_plies[0])[0])) {
    EXPECT_FALSE(q->orientation());
    // Just the ply angle changes sign; the reference angle keeps its own. 5 + 30 would be 35 on
    // the normal side, and here it is 5 - 30 = -25.
    EXPECT_EQ(q->angle(), 5.0 - 30.0);
    EXPECT_EQ(q->rel_draping_angle_1(), 0.0);
    // The second direction is 90 degrees from the first, and the reversed side negates it too. The
    // thickness factor below is no angle and keeps its value of 1.
    EXPECT_EQ(q->rel_draping_angle_2(), -90.0);
    EXPECT_EQ(q->thickness_factor(), 1.0);
  }
}

TEST(AnalysisPlyUpdate, AnElementMissingFromThePlysTablesRaisesWithItsEdgeAsTheSettersLeaveIt) {
  // The ply's edge on the element is there with its property as made, the
  // orientation stored when its table holds the element, then the look-up
  // raises: the same state and error as setting the property field by field.
  struct Row {
    const char* what;
    // True means the orientation table has the element and the reference-angle table is emptied;
    // false means the orientation table itself is emptied.
    bool flags_hold_it;
  };
  for (const Row row : {Row{"no orientation flag", false}, Row{"no reference angle", true}}) {
    SCOPED_TRACE(row.what);
    PlateOptions options;
    options.nx = options.ny = 1;
    OneLayer l(options);
    auto d = csm::modeling_ply::thickness_data(l.p.graph, l.m);
    ASSERT_EQ(d.element_vec_.size(), 1u);
    const Vd e = d.element_vec_[0];
    if (row.flags_hold_it) {
      // A new property starts with orientation true, so storing false here shows that the flag was
      // written before the angle look-up raised.
      d.orientation_flags[e] = false;
      d.local_ref_angles.clear();
    } else {
      d.orientation_flags.clear();
    }
    std::vector<double> below;
    EXPECT_EQ(thrown_text<std::out_of_range>([&] { l.run(d, below); }),
              "ElementValueMap::at: vertex " + std::to_string(e) + " has no value.");
    const auto props = properties(l.p.graph, l.a);
    ASSERT_EQ(props.size(), 1u);
    // Reads false when the flag was stored before the error, and still true when the flag look-up
    // itself failed. The values checked after it are those of a property as first made, since the
    // error comes before any of them is set.
    EXPECT_EQ(props[0]->orientation(), !row.flags_hold_it);
    EXPECT_EQ(props[0]->angle(), 0.0);
    EXPECT_EQ(props[0]->thickness(), 0.0);
    EXPECT_EQ(props[0]->thickness_factor(), 1.0);
    EXPECT_EQ(props[0]->rel_draping_angle_1(), 0.0);
    EXPECT_EQ(props[0]->rel_draping_angle_2(), 90.0);
  }
}

TEST(AnalysisPlyUpdate, CutoffModes) {
  struct Row {
    const char* what;
    double scaling, cut, below;
    bool production_cutoff, tapering;
    // On a plate of one element this is both the returned count and the number of element links, 0
    // or 1.
    std::uint32_t kept;
    // thickness is compared just for rows that keep the ply. below_after is compared in every row,
    // as a dropped ply must leave the thickness underneath unchanged.
    double thickness, below_after;
  };
  // Without tapering a ply stays if the cut lies strictly above its mid-height: 0.3 + 0.2 / 2 =
  // 0.4, so a cut of 0.4 drops it and 0.41 keeps it. With tapering the scaled thickness 1.5 * 0.2
  // = 0.3 is trimmed to the room left, 0.5 - 0.4 = 0.1, and no room means no ply. Under
  // production-ply cut-off the update leaves below as it was, even for a kept ply, so the layers
  // of one production ply share a level.
  const std::vector<Row> rows = {
      {"analysis-ply cut-off, nothing cut", 1.0, inf, 0.3, false, false, 1, 0.2, 0.5},
      {"analysis-ply cut-off, half above the cut", 1.0, 0.4, 0.3, false, false, 0, 0.0, 0.3},
      {"tapering trims to the cut", 1.5, 0.5, 0.4, false, true, 1, 0.1, 0.5},
      {"tapering at the cut drops", 1.5, 0.4, 0.4, false, true, 0, 0.0, 0.4},
      {"production-ply cut-off above half the nominal", 1.0, 0.41, 0.3, true, false, 1, 0.2, 0.3},
      {"production-ply cut-off below half the nominal", 1.0, 0.4, 0.3, true, false, 0, 0.0, 0.3},
  };
  for (const auto& row : rows) {
    // A new plate for each row, so links made by an earlier row can't be counted in this one.
    OneLayer l(one_cutoff_ply());
    const auto d = l.data(row.scaling, row.cut, row.production_cutoff, row.tapering);
    std::vector<double> below(d.element_vec_.size(), row.below);
    EXPECT_EQ(l.run(d, below), row.kept) << row.what;
    const auto props = properties(l.p.graph, l.a);
    ASSERT_EQ(props.size(), row.kept) << row.what;
    if (row.kept) {
      EXPECT_NEAR(props[0]->thickness(), row.thickness, 1e-12) << row.what;
    }
    EXPECT_NEAR(below[0], row.below_after, 1e-12) << row.what;
  }
}

TEST(AnalysisPlyUpdate, ProductionPlyCutoffTestsEveryLayerAtOneLevel) {
  PlateOptions options = one_cutoff_ply();
  options.second_fabric = true;
  options.stackup = true;
  options.plies[0].fabric = 3;
  Plate p = updated_plate(options);
  auto& g = p.graph;
  const Vd m = p.modeling_plies[0];
  const Vd prod = csm::modeling_ply::production_plies(g, m)[0];
  auto d = csm::modeling_ply::thickness_data(g, m);
  // Stack-up 0.2 + 0.3 = 0.5: half of it (0.25) is the level for both layers.
  d.element_cutoff_vec_.assign(d.element_vec_.size(), 0.26);
  // With the flag still set, production_ply::update would return early and the new cut-off values
  // would go unused.
  pp(g, prod).production_ply_uptodate(false);
  csm::production_ply::update(g, m, prod, d);
  // Tested one by one, the second layer's mid-height would be 0.2 + 0.15 = 0.35 and a cut of 0.26
  // would drop it. Both stay because 0.26 > 0.25 is the single test for the two.
  EXPECT_EQ(neighbours(g, prod, E::ANALYSIS_PLY).size(), 2u);
  d.element_cutoff_vec_.assign(d.element_vec_.size(), 0.25);
  pp(g, prod).production_ply_uptodate(false);
  csm::production_ply::update(g, m, prod, d);
  // Equality drops both layers. The first layer alone, with its mid-height at 0.1, would have
  // passed, so this also shows the shared level.
  EXPECT_TRUE(neighbours(g, prod, E::ANALYSIS_PLY).empty());
}

TEST(ProductionPlyUpdate, ThicknessBelowCountsEarlierPliesOfTheSameSide) {
  // Ply 2 with analysis-ply cut-off at 0.3: kept when nothing lies below
  // (0.3 > 0.1), dropped on top of ply 1's 0.2 (0.3 > 0.3 fails). Ply 1 on
  // the reversed set lies on the other side and does not count.
  for (const bool same_side : {true, false}) {
    PlateOptions options;
    options.nx = options.ny = 1;
    options.second_set = true;
    PlyLayout first, second;
    // Set 1 is the set the second ply uses as well; set 2 is the reversed one.
    first.sets = same_side ? 1 : 2;
    second.cutoff_rule = 2;
    options.plies = {first, second};
    Plate p = updated_plate(options);
    auto& g = p.graph;
    const Vd m = p.modeling_plies[1];
    const Vd prod = csm::modeling_ply::production_plies(g, m)[0];
    auto d = csm::modeling_ply::thickness_data(g, m);
    EXPECT_FALSE(d.production_ply_cutoff);
    d.element_cutoff_vec_.assign(d.element_vec_.size(), 0.3);
    pp(g, prod).production_ply_uptodate(false);
    // No thickness below is passed in here, unlike in OneLayer::run: the production-ply update
    // gathers it from the plies already in the graph. Ply 1 was handled by updated_plate, so its
    // 0.2 can be found.
    csm::production_ply::update(g, m, prod, d);
    EXPECT_EQ(neighbours(g, prod, E::ANALYSIS_PLY).empty(), same_side);
  }
}

TEST(AnalysisPlyUpdate, DrapedProductionPlyWithoutResultOrDraping) {
  PlateOptions options;
  options.plies = {PlyLayout{0.0, 0, E::DRAPED}};
  Plate p = updated_plate(options);
  auto& g = p.graph;
  const Vd m = p.modeling_plies[0];
  const Vd prod = csm::modeling_ply::production_plies(g, m)[0];
  const Vd draping = csm::graph::get_draping_attached_to_production_ply(g, prod).first;
  // Fatal, because the next step writes through the draping vertex.
  ASSERT_NE(draping, csm::null_vertex);
  // Take the result away: the draping is there but holds nothing.
  g[draping].get_raw<csm::Draping>()->initialize({}, {}, {}, {}, {}, {});
  const auto d = csm::modeling_ply::thickness_data(g, m);
  const Vd a = csm::graph::add_new_analysis_ply(g, "Hand", "Hand", false);
  // An empty below is accepted for this ply, which has no cut-off rule. Once cut-off values are
  // filled in, its length must match the elements, as BadThicknessDataRaises shows.
  std::vector<double> nodal, below;
  EXPECT_EQ(csm::analysis_ply::update(g, m, prod, a, p.fabric, 0.0, d, nodal, below, 0.2), p.elements.size());
  for (const auto* q : properties(g, a)) {
    // A draping without results gives the neutral corrections 0 and 90 and a thickness factor of
    // 1, not an error. A draped ply with no draping vertex at all does raise, as checked at the
    // end of the test.
    EXPECT_EQ(q->rel_draping_angle_1(), 0.0);
    EXPECT_EQ(q->rel_draping_angle_2(), 90.0);
    EXPECT_EQ(q->thickness_factor(), 1.0);
  }
  csm::modeling_ply::remove_drapings(g, m);
  // A second ply is needed because the first already carries its element links from the successful
  // call.
  const Vd b = csm::graph::add_new_analysis_ply(g, "Hand2", "Hand2", false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::analysis_ply::update(g, m, prod, b, p.fabric, 0.0, d, nodal, below, 0.2); }),
            "No draping available!");
}

TEST(AnalysisPlyUpdate, TabularAnglesWithoutTheSecondColumn) {
  for (const bool reversed : {false, true}) {
    PlateOptions options;
    options.nx = 2;
    options.ny = 1;
    options.reversed = reversed;
    options.angle_1 = {0.0, 20.0};  // linear along x: 5 and 15 at the centres
    options.plies = {PlyLayout{0.0, 0, E::TABULAR_DRAPING}};
    Plate p = updated_plate(options);
    auto& g = p.graph;
    const double sign = reversed ? -1.0 : 1.0;
    for (auto [it, end] = out_edges(analysis_plies_of(g, p.modeling_plies[0])[0], g); it != end; ++it) {
      // The ply has links of other types too, such as the one to its fabric, and those hold no
      // ElemWisePlyProperty to read.
      if (g[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const auto* q = g[*it].get_raw<csm::ElemWisePlyProperty>();
      const double a1 = 20.0 * csm::element::center(g, target(*it, g)).x() / 2.0;
      EXPECT_NEAR(q->rel_draping_angle_1(), sign * a1, 1e-12);
      // With no second column the second direction follows the first at a right angle: 5 gives 95
      // and 15 gives 105, so there is no shear. On the reversed side both signs flip, giving -5
      // and -95.
      EXPECT_NEAR(q->rel_draping_angle_2(), sign * (90.0 + a1), 1e-12);
      if (!reversed) {
        EXPECT_NEAR(q->shear_angle(), 0.0, 1e-12);
      }
    }
  }
}

TEST(ElemWisePlyProperty, SecondCorrectionSetterStoresTheAngleFromTheFibre) {
  csm::ElemWisePlyProperty q(0.0, 0.0, 90.0, 0.1, 1.0, true, 0);
  // The setter takes the deviation from a right angle and stores 90 plus it, while the getter
  // returns the stored angle: 0 reads back as 90, and 7 as 97. The rel_ setters store their
  // argument as it is, so 93 stays 93.
  q.angle_2_draping_correction(0.0);
  EXPECT_EQ(q.angle_2_draping_correction(), 90.0);
  EXPECT_EQ(q.shear_angle(), 0.0);
  q.angle_2_draping_correction(7.0);
  EXPECT_EQ(q.rel_draping_angle_2(), 97.0);
  q.rel_draping_angle_2(93.0);
  q.rel_draping_angle_1(3.0);
  EXPECT_EQ(q.angle_2_draping_correction(), 93.0);
  EXPECT_EQ(q.angle_1_draping_correction(), 3.0);
}

TEST(PlyLinks, MaterialLinksKeepOneEdgeToTheLast) {
  PlateOptions options;
  options.second_fabric = true;
  Plate p = updated_plate(options);
  auto& g = p.graph;
  const Vd prod = csm::modeling_ply::production_plies(g, p.modeling_plies[0])[0];
  const Vd a = analysis_plies_of(g, p.modeling_plies[0])[0];
  // The update has already linked the first fabric, so this call must replace that link, and the
  // repeated call must not add a second one.
  csm::analysis_ply::add_ply_material(g, a, p.second_fabric);
  csm::analysis_ply::add_ply_material(g, a, p.second_fabric);
  EXPECT_EQ(edges_of(g, a, edge_base::ANALYSIS_PLY_FABRIC), 1u);
  EXPECT_EQ(csm::analysis_ply::get_ply_material(g, a), p.second_fabric);
  csm::production_ply::add_production_ply_material(g, prod, p.second_fabric);
  // Going back to the earlier fabric shows that the last call decides, not the first link made.
  csm::production_ply::add_production_ply_material(g, prod, p.fabric);
  EXPECT_EQ(edges_of(g, prod, edge_base::PRODUCTION_PLY_MATERIAL), 1u);
  EXPECT_EQ(csm::production_ply::get_production_ply_material(g, prod).first, p.fabric);

  // Counted before the failing calls so that the last check can show they raise before adding an
  // edge.
  const std::size_t before = num_edges(g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::production_ply::add_analysis_ply(g, a, a); }),
            "Vertex provided is not a production-ply 2!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::production_ply::add_analysis_ply(g, prod, prod); }),
            "Vertex provided is not a analysis-ply!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::add_production_ply(g, prod, prod); }),
            "Vertex provided is not a modeling-ply!");
  // Here the first vertex is valid and the second is wrong, so both ends of the link are checked,
  // each with its own message.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::modeling_ply::add_production_ply(g, p.modeling_plies[0], a); }),
            "Vertex provided is not a production-ply!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::production_ply::add_production_ply_material(g, a, p.fabric); }),
            "Vertex provided is not a production-ply 4!");
  // This check is an assertion, so it raises assertion_error where the other link functions raise
  // runtime_error.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::analysis_ply::add_ply_material(g, a, prod); }),
            "Assertion 'graph_[ply_material_vd_].template is<Fabric>()' failed. add_ply_material: Vertex provided is "
            "not a fabric!");
  EXPECT_EQ(num_edges(g), before);
}

TEST(PlyDerivation, PlateWithFabricStackupAndDrapedSubLaminate) {
  PlateOptions options;
  options.second_fabric = true;
  options.stackup = true;
  options.sublaminate = true;
  options.stack_angles = {0.0, 45.0};
  options.plies = {PlyLayout{0.0}, PlyLayout{10.0, 3}, PlyLayout{20.0, 4, E::DRAPED}};
  Plate p = updated_plate(options);
  auto& g = p.graph;
  std::vector<std::string> names;
  for (const Vd a : csm::layered_element::analysis_plies_in_sequence(g, p.elements[0]))
    names.push_back(ap(g, a).name());
  // P counts the production plies within one modeling ply and L the layers within one production
  // ply. The stack-up is one production ply with two layers (P1L1, P1L2), while the sub-laminate
  // gives two production plies of one layer each (P1L1, P2L1). With the single fabric that makes
  // five.
  EXPECT_EQ(names, (std::vector<std::string>{"P1L1__ModelingPly.1", "P1L1__ModelingPly.2", "P1L2__ModelingPly.2",
                                             "P1L1__ModelingPly.3", "P2L1__ModelingPly.3"}));
  for (const Vd el : p.elements) EXPECT_EQ(edges_of(g, el, edge_base::ELEMENT_ANALYSIS_PLY), 5u);
  EXPECT_NEAR(mp(g, p.modeling_plies[1]).thickness(), 0.5, 1e-12);
  EXPECT_NEAR(mp(g, p.modeling_plies[2]).thickness(), 0.5, 1e-12);
}

TEST(AnalysisPlyUpdate, BadThicknessDataRaises) {
  OneLayer l(one_cutoff_ply());
  // One entry for the one element, so the length check on below passes and the scaling vector is
  // the one at fault.
  std::vector<double> below(1, 0.0);
  auto d = l.data(1.0, inf, false, false);
  d.element_thickness_scaling_vec_.clear();
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { l.run(d, below); }),
            "Assertion 'element_vec_.size() == element_thickness_scaling_vec_.size()' failed. update_analysis_ply: "
            "Sizes of element_vec and element_thickness_scaling_vec_ mismatch!");
  // Takes intact data again, since the scaling vector was emptied for the previous case.
  d = l.data(1.0, inf, false, false);
  std::vector<double> short_below;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { l.run(d, short_below); }),
            "Assertion 'element_vec_.size() == element_cutoff_offset_vec_.size()' failed. update_analysis_ply: Sizes "
            "of element_vec_ and element_cutoff_offset_vec_ mismatch!");
  // d is still complete here, because the previous error came from the short below vector, so the
  // missing flags are the one cause of this error.
  d.orientation_flags.clear();
  EXPECT_THROW(l.run(d, below), std::out_of_range);
  d = l.data(1.0, inf, false, false);
  d.local_ref_angles.clear();
  EXPECT_THROW(l.run(d, below), std::out_of_range);
}

TEST(AnalysisPlyUpdate, ElementWithoutItsValueKeepsTheLinksMadeBeforeTheError) {
  // Each element is linked before its flag and angle are read: the ply ends
  // linked to the elements before the one without a value and to that one,
  // in element order, at both ends of each link.
  for (const bool flag : {true, false}) {
    SCOPED_TRACE(flag ? "orientation flag missing" : "reference angle missing");
    PlateOptions options;
    options.nx = 3;
    options.ny = 1;
    OneLayer l(options);
    auto& g = l.p.graph;
    auto d = l.data(1.0, inf, false, false);
    ASSERT_EQ(d.element_vec_.size(), 3u);
    // The first two elements: the second is the one that will lack a value. The third keeps its
    // values, so its missing link shows that the update stopped at the error.
    const std::vector<Vd> linked(d.element_vec_.begin(), d.element_vec_.begin() + 2);
    csm::ElementValueMap<bool> flags;
    csm::ElementValueMap<double> angles;
    for (const Vd e : d.element_vec_) {
      if (e == linked.back()) continue;
      flags[e] = d.orientation_flags.at(e);
      angles[e] = d.local_ref_angles.at(e);
    }
    if (flag)
      d.orientation_flags = flags;
    else
      d.local_ref_angles = angles;
    std::vector<double> below(3, 0.0);
    EXPECT_THROW(l.run(d, below), std::out_of_range);
    std::vector<Vd> ends;
    for (auto [it, end] = out_edges(l.a, g); it != end; ++it)
      if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) ends.push_back(target(*it, g));
    EXPECT_EQ(ends, linked);
    // The plate's own update linked these elements earlier, so the link to this ply must be the
    // last edge on each of them.
    for (const Vd e : linked) EXPECT_EQ(target(*(out_edges(e, g).second - 1), g), l.a);
    // The first element was finished before the error, so its thickness is already set.
    EXPECT_GT(properties(g, l.a)[0]->thickness(), 0.0);
  }
}

TEST(AnalysisPlyUpdate, NodeWiseThicknessesOnATaperedPly) {
  // Constant ply below, tapered ply on top with node-wise thicknesses: every
  // property of the tapered ply holds one thickness per node, none above
  // the fabric's, and the nodes on the taper edge get 0.
  PlateOptions options;
  PlyLayout taper;
  taper.taper_edge = true;
  taper.cutoff_rule = 2;
  options.plies = {PlyLayout{}, taper};
  Plate p = fixtures::make_plate(options);
  auto& g = p.graph;
  // Set before any ply is updated, because the update decides then whether to store thicknesses
  // per node.
  record(g).use_nodal_thicknesses = true;
  // Goes from the bottom ply up, since the tapered ply's cut-off depends on the thickness already
  // lying below it.
  for (const Vd m : p.modeling_plies) csm::modeling_ply::update(g, m);
  const auto aps = analysis_plies_of(g, p.modeling_plies[1]);
  ASSERT_EQ(aps.size(), 1u);
  const auto props = properties(g, aps[0]);
  // Elements on the taper edge keep the ply although two of their nodes have thickness 0.
  ASSERT_EQ(props.size(), p.elements.size());
  for (const auto* q : props) {
    ASSERT_EQ(q->node_thicknesses().size(), 4u);
    for (const double t : q->node_thicknesses()) {
      EXPECT_GE(t, 0.0);
      EXPECT_LE(t, 0.2 + 1e-12);
    }
  }
  const auto data = csm::modeling_ply::thickness_data(g, p.modeling_plies[1]);
  // nodal_thickness_scaling_vec_ runs parallel to node_vec_, so one index serves both. The taper
  // edge is the side y = 0, where the scaling must be exactly 0.
  for (std::size_t j = 0; j < data.node_vec_.size(); ++j)
    if (g[data.node_vec_[j]].get_raw<csm::Node>()->coordinates().y() == 0.0) {
      EXPECT_EQ(data.nodal_thickness_scaling_vec_[j], 0.0);
    }
}
