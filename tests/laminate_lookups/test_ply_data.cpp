// Per-ply data on elements, thicknesses at elements and nodes, and the
// directions of plies on elements.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/unordered_map.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_data.hpp"
#include "tamrel/src/csm/ply_directions.hpp"
#include "tamrel/src/csm/ply_thicknesses.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace kest::fixtures;
namespace csm = tamrel::csm;
using csm::edge_base;
using E = csm::entity_base;

// Meant for lengths and volumes around 1. Weights here are about 1e-9, where this would allow an
// error of nearly 0.1 percent, so they are compared with 1e-20 instead.
constexpr double tol = 1e-12;

using kest::test_support::thrown_text;

/// A 1 x 1 plate with plies of thickness 1, 2 and 3 (second fabric and core
/// fabric reused as thickness carriers), every node thickness set.
Plate three_thickness_plate(bool density = true) {
  PlateOptions options;
  options.nx = 1;
  options.ny = 1;
  options.fabric_thickness = 1.0;
  options.second_fabric = true;
  options.second_fabric_thickness = 2.0;
  options.core = true;
  options.core_thickness = 3.0;
  options.density = density;
  // Each entry is an angle and a fabric index: 0 is the first fabric, 1 the second and 2, used
  // further down, the core. The first and third plies therefore share a fabric, which matters for
  // the prices.
  options.plies = {{0.0, 0}, {30.0, 1}, {60.0, 0}};
  options.derived_plies = true;
  Plate plate = make_plate(options);
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  const auto properties = csm::layered_element::ply_properties(g, el);
  // The third ply's fabric is 1 thick, so its 3 is set on this element's ply property and not on
  // the fabric.
  properties[2]->thickness(3.0);
  // One value per corner of the quadrilateral, each equal to the ply's thickness on the element.
  // This has to follow the change to 3, or the third ply's nodes would keep the old thickness.
  for (const auto& p : properties) p->node_thicknesses(std::vector<double>(4, p->thickness()));
  return plate;
}

TEST(PlyData, OffsetsVolumesAndCentres) {
  Plate plate = three_thickness_plate();
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  // Offsets run to the middle of each ply: 1 / 2 = 0.5, then 1 + 2 / 2 = 2, then 1 + 2 + 3 / 2 =
  // 4.5.
  const double expected_offsets[] = {0.5, 2.0, 4.5};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Vd ap = plate.analysis_plies[k];
    EXPECT_NEAR(csm::ply_data::offset(g, el, ap), expected_offsets[k], tol);
    // The element has unit area, so volume and thickness are the same number: 1, 2 and 3.
    EXPECT_NEAR(csm::ply_data::volume(g, el, ap), k + 1.0, tol);
    // The factor 1.58e-9 is the density, multiplied by the ply volume.
    EXPECT_NEAR(csm::ply_data::weight(g, el, ap), 1.58e-9 * (k + 1.0), 1e-20);
    // At the ply's offset along the unit normal, in the laminate (the
    // class normal, twice as long on a unit square, would lift it off).
    const auto cog = csm::ply_data::cog(g, el, ap);
    EXPECT_NEAR((cog - Vector3(0.5, 0.5, expected_offsets[k])).norm(), 0.0, 1e-9);
    // The production and modeling plies sum and average their one analysis ply.
    EXPECT_NEAR(csm::ply_data::offset(g, el, plate.production_plies[k]), expected_offsets[k], tol);
    EXPECT_NEAR(csm::ply_data::volume(g, el, plate.modeling_plies[k]), k + 1.0, tol);
  }
  // A factor of 0.5 on the 2-thick ply counts as 1.
  csm::layered_element::ply_properties(g, el)[1]->thickness_factor(0.5);
  // The thinner second ply also lowers everything above it: 1 + 1 + 3 / 2 = 3.5 instead of 4.5.
  EXPECT_NEAR(csm::ply_data::offset(g, el, plate.analysis_plies[2]), 3.5, tol);
  EXPECT_NEAR(csm::ply_data::volume(g, el, plate.analysis_plies[1]), 1.0, tol);
  // A shell offset shifts every ply.
  g[el].get<csm::LayeredShell>()->offset(3, -1.0);
  // The stack now starts at -1, so the middle of the first ply is at -1 + 0.5. The thickness
  // factor set above stays in effect for the checks that follow.
  EXPECT_NEAR(csm::ply_data::offset(g, el, plate.analysis_plies[0]), -0.5, tol);

  // Plies 1, 1 and 3 thick from z = -1 up, weighed by their volumes; here
  // along the unit normal.
  const auto [centre, weight] = csm::layered_element::cog_weight(g, el);
  // The volumes are 1, 1 and 3 after the thickness factor, which makes 5 in total.
  EXPECT_NEAR(weight, 1.58e-9 * 5.0, 1e-20);
  // The moments -0.5, 0.5 and 7.5 add up to 7.5, so the expected height is 7.5 / 5 = 1.5.
  EXPECT_NEAR(centre[2], (1.0 * -0.5 + 1.0 * 0.5 + 3.0 * 2.5) / 5.0, 1e-9);
}

TEST(PlyData, ProductionPlyAveragesItsAnalysisPlies) {
  Plate plate = three_thickness_plate();
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  // Move the third analysis ply under the first production ply: offsets
  // 0.5 and 4.5 average to 2.5, volumes 1 and 3 add up.
  boost::remove_edge(plate.production_plies[2], plate.analysis_plies[2], g);
  // The ply is attached here only after its old edge was removed; otherwise it would count under
  // both production plies.
  orvo::graph::add_edge(g, plate.production_plies[0], plate.analysis_plies[2],
                        edge_base::PRODUCTION_PLY_ANALYSIS_PLY, false, false);
  // The average is not weighted. Weighting by volume would give (0.5 * 1 + 4.5 * 3) / 4 = 3.5
  // instead.
  EXPECT_NEAR(csm::ply_data::offset(g, el, plate.production_plies[0]), 2.5, tol);
  EXPECT_NEAR(csm::ply_data::volume(g, el, plate.production_plies[0]), 4.0, tol);
  EXPECT_TRUE(std::isnan(csm::ply_data::offset(g, el, plate.production_plies[2]))) << "no plies: 0/0";
}

// A material without density doesn't raise. The missing value spreads as NaN through the weight of
// a ply and the total for the element, so callers have to test for it.
TEST(PlyData, NoDensityGivesNaNAndNoFiniteCentre) {
  Plate plate = three_thickness_plate(false);
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  EXPECT_TRUE(std::isnan(csm::ply_data::weight(g, el, plate.analysis_plies[0])));
  // Adding the three components gives a non-finite sum as soon as one of them is infinite or NaN,
  // so a single check covers the whole vector.
  EXPECT_FALSE(std::isfinite(csm::ply_data::cog(g, el, plate.analysis_plies[0]).sum()));
  EXPECT_TRUE(std::isnan(csm::layered_element::cog_weight(g, el).second));
}

TEST(PlyData, WrongVerticesRaise) {
  Plate plate = three_thickness_plate();
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::ply_data::volume(g, el, plate.fabric); }),
            "Ply Volume: Vertex is not of type MP, PP or AP.");
  // The fabric is passed both as element and as ply. The expected text shows that the element is
  // checked first.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::ply_data::cog(g, plate.fabric, plate.fabric); }),
            "Assertion 'graph_[el_vd_].template is<LayeredElement>()' failed. Ply CoG: Vertex is not a "
            "layered element.");
  // Quantities are picked by name in this helper, and an unknown name raises instead of returning
  // a default.
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::ply_data::detail::ap_data(g, el, plate.analysis_plies[0], "mass"); }),
            "ap_data: Unknown quantity mass");
  const SolidStack stack = make_solid_stack();
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { csm::layered_element::cog_weight(stack.graph, stack.polyhedron); }),
            "Assertion '!graph_[el_vd_].template is<LayeredPolyhedron>()' failed. "
            "layered_element::cog_weight - LayeredPolyhedron is not supported.");
  // Layered solids weigh their plies at the plies' own centres.
  const auto [centre, weight] = csm::layered_element::cog_weight(stack.graph, stack.solids[1]);
  // The solid's ply has volume 1, so its weight equals the density.
  EXPECT_NEAR(weight, 1.58e-9 * 1.0, 1e-20);
  EXPECT_NEAR(centre[2], 1.0, tol);
}

TEST(PlyData, PricesByPlyKind) {
  Plate plate = three_thickness_plate();
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  // Only the second ply uses this fabric, so the other two keep the price of 1 per area that the
  // sums below count on.
  g[plate.second_fabric].get<csm::Fabric>()->area_price(4.0);
  EXPECT_EQ(csm::ply_data::price(g, el, plate.analysis_plies[1]), 4.0);
  EXPECT_EQ(csm::ply_data::price(g, el, plate.production_plies[1]), 4.0);
  g[plate.modeling_plies[1]].get<csm::ModelingPly>()->number_of_layers(2);
  // The modeling ply multiplies by its number of layers, 2 * 4. The analysis and production plies
  // are priced at a single layer.
  EXPECT_EQ(csm::ply_data::price(g, el, plate.modeling_plies[1]), 8.0);
  // The total stays at 6 although the modeling ply now has two layers: the sum follows the
  // production plies present on the element, not the layer count.
  EXPECT_EQ(csm::layered_element::area_price(g, el), 1.0 + 4.0 + 1.0);
  // Two analysis plies of one production ply are priced once.
  boost::remove_edge(plate.production_plies[2], plate.analysis_plies[2], g);
  orvo::graph::add_edge(g, plate.production_plies[0], plate.analysis_plies[2],
                        edge_base::PRODUCTION_PLY_ANALYSIS_PLY, false, false);
  // The third analysis ply now shares the first production ply, so its fabric price is no longer
  // added a second time.
  EXPECT_EQ(csm::layered_element::area_price(g, el), 1.0 + 4.0);
}

TEST(PlyThickness, MapsByPlyKindAndCoreFactor) {
  PlateOptions options;
  options.core = true;
  // The middle ply is the core, 10 thick, between two plies of 0.2.
  options.plies = {{0.0, 0}, {0.0, 2}, {0.0, 0}};
  options.derived_plies = true;
  Plate plate = make_plate(options);
  auto& g = plate.graph;
  const Vd el = plate.element(1, 0);
  namespace th = csm::thickness;
  // The last argument scales core plies only. With 0.5 the core drops from 10 to 5 while the
  // fabric ply stays at 0.2.
  const auto aps = th::ply_thicknesses(g, E::ANALYSIS_PLIES, el, 0.5);
  EXPECT_EQ(aps.size(), 3u);
  EXPECT_NEAR(aps.at(plate.analysis_plies[1]), 5.0, tol);
  EXPECT_NEAR(aps.at(plate.analysis_plies[2]), 0.2, tol);
  EXPECT_NEAR(th::ply_thicknesses(g, E::PRODUCTION_PLIES, el, 1.0).at(plate.production_plies[1]), 10.0, tol);
  EXPECT_NEAR(th::ply_thicknesses(g, E::MODELING_PLIES, el, 1.0).at(plate.modeling_plies[0]), 0.2, tol);
  // The literal 3 is not one of the accepted ply kinds, so the selection itself raises.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { th::ply_thicknesses(g, 3, el, 1.0); }),
            "No valid ply-evaluation-type specified!");

  auto layer = boost::make_shared<csm::InterfaceLayer>("IL");
  const Vd il = orvo::graph::add_vertex(g, layer, true);
  const Vd stray = orvo::graph::add_vertex(g, boost::make_shared<csm::ModelingPly>("Stray"), true);
  // An interface layer counts as a ply without thickness, so 0 is a regular answer here and not a
  // failure.
  EXPECT_EQ(th::ply_thickness(g, il, el, 1.0), 0.0);
  // A modeling ply with nothing below it in the graph also gives 0, unlike the fabric below, which
  // is no ply at all and raises.
  EXPECT_EQ(th::ply_thickness(g, stray, el, 1.0), 0.0);
  EXPECT_NEAR(th::ply_thickness(g, plate.modeling_plies[2], el, 1.0), 0.2, tol);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { th::ply_thickness(g, plate.fabric, el, 1.0); }),
            "ply_thickness: No valid ply-vertex specified!");
  boost::remove_edge(el, plate.analysis_plies[0], g);
  // An analysis ply is looked up through its edge to the element. With that edge gone there is
  // nothing to read, and this raises instead of returning 0. The removal alters the plate, so it
  // comes last.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { th::ap_thickness(g, plate.analysis_plies[0], el, 1.0); }),
            "Assertion 'edge_found' failed. ap_thickness: Edge between ply P1__1.1 and element does not exist!");
}

TEST(NodalThickness, MeanAlongTheNodalDirection) {
  PlateOptions options;
  options.plies = {{0.0, 0}, {45.0, 0}};
  options.derived_plies = true;
  Plate plate = make_plate(options);
  auto& g = plate.graph;
  for (const Vd el : plate.elements)
    for (const auto& p : csm::layered_element::ply_properties(g, el))
      p->node_thicknesses(std::vector<double>(4, p->thickness()));
  const Vd centre = plate.node(1, 1);
  // Returns the nodal direction of the ply and a factor that goes with it. On a flat plate the
  // direction is the plate normal and the factor is 1.
  const auto [d, k] = csm::nodal_properties::direction(g, centre, plate.analysis_plies[0]);
  EXPECT_NEAR((d - Vector3::UnitZ()).norm(), 0.0, tol);
  EXPECT_NEAR(k, 1.0, tol);
  EXPECT_NEAR(csm::nodal_properties::thickness(g, centre, plate.analysis_plies[1], 1.0), 0.2, tol);
  // The same function also takes a node in the place of the element and must then agree with the
  // nodal thickness above.
  EXPECT_NEAR(csm::thickness::ap_thickness(g, plate.analysis_plies[1], centre, 1.0), 0.2, tol);
  // The map has one entry per analysis ply, however many elements meet at the node.
  EXPECT_EQ(csm::thickness::ap_thicknesses(g, centre, 1.0).size(), 2u);
  EXPECT_EQ(csm::nodal_properties::adj_analysis_plies(g, centre).size(), 2u);
  // The element stands where a node is required.
  EXPECT_THROW(csm::nodal_properties::thickness(g, plate.element(0, 0), plate.analysis_plies[1], 1.0),
               orvo::assertion_error);
}

// Each row changes one condition for the middle of three plies, each 0.2 thick, and measures the
// stack at one node. A ply counts only if it has a lower number, is up to date, isn't left out and
// follows the nodal direction.
TEST(NodalThickness, StackBelowCountsOnlyQualifyingPlies) {
  struct Row {
    const char* what;
    bool uptodate;
    bool left_out;
    bool against;
    int below_ply;  // ply under which the stack is measured
    double expected;
  };
  // Below the third ply lie two plies, 0.2 + 0.2, and below the first there is nothing. In the
  // last three rows the middle ply is disqualified, which leaves the 0.2 of the first.
  for (const Row& r : {Row{"counted", true, false, false, 2, 0.2 + 0.2},
                       Row{"same or higher number", true, false, false, 0, 0.0},
                       Row{"out of date", false, false, false, 2, 0.2},
                       Row{"left out", true, true, false, 2, 0.2},
                       Row{"against the nodal direction", true, false, true, 2, 0.2}}) {
    SCOPED_TRACE(r.what);
    PlateOptions options;
    options.plies = {{0.0, 0}, {45.0, 0}, {90.0, 0}};
    options.derived_plies = true;
    // The plate is built anew for every row because the flags and edges changed below would
    // otherwise carry over to the next.
    Plate plate = make_plate(options);
    auto& g = plate.graph;
    for (const Vd el : plate.elements)
      for (const auto& p : csm::layered_element::ply_properties(g, el))
        p->node_thicknesses(std::vector<double>(4, p->thickness()));
    // All plies are marked up to date first, so that the row's own flag, applied afterwards, is
    // the only difference.
    for (const Vd ap : plate.analysis_plies) g[ap].get<csm::AnalysisPly>()->analysis_ply_uptodate(true);
    // Ply 1 (the second) is the one each row tampers with.
    const Vd tampered = plate.analysis_plies[1];
    g[tampered].get<csm::AnalysisPly>()->analysis_ply_uptodate(r.uptodate);
    if (r.against) {
      // A set of its own that turns every shell over.
      auto oss = boost::make_shared<csm::OrientedSelectionSet>("Flipped");
      const Vd flipped = orvo::graph::add_vertex(g, oss, true);
      for (const Vd el : plate.elements)
        orvo::graph::add_edge(g, flipped, el,
                              new csm::ElemWiseOssInformation(-Vector3::UnitZ(), Vector3::UnitX(), 0, 90, 0),
                              false, false);
      const Vd mp = plate.modeling_plies[1];
      // The ply's existing selection set edges go first. If they stayed, the ply would belong to
      // both the original and the flipped set, and its direction would not be clearly reversed.
      orvo::graph::remove_out_edges_of_type(g, mp, edge_base::MODELING_PLY_OSS);
      orvo::graph::add_edge(g, mp, flipped, edge_base::MODELING_PLY_OSS, false, false);
    }
    // Stays empty except in the row that leaves the ply out, so in the other rows no ply is
    // excluded this way.
    boost::unordered_map<Vd, int> left_out;
    if (r.left_out) left_out[tampered] = 1;
    EXPECT_NEAR(csm::nodal_properties::thickness_below(g, plate.node(1, 1), plate.analysis_plies[r.below_ply],
                                                       left_out),
                r.expected, tol);
  }
}

TEST(PlyDirections, FibreTransverseAndReference) {
  PlateOptions options;
  options.nx = 1;
  options.ny = 1;
  options.plies = {{0.0, 0}, {30.0, 0}};
  options.derived_plies = true;
  Plate plate = make_plate(options);
  auto& g = plate.graph;
  const Vd el = plate.element(0, 0);
  const Vector3 u = csm::element::in_plane_reference_axis(g, el);
  EXPECT_NEAR((u - Vector3::UnitX()).norm(), 0.0, tol);
  const Vector3 n = csm::element::normal(g, el);
  // At angle 0 the transverse direction is the normal crossed with the reference axis, in that
  // order. Swapping the factors would reverse the sign.
  EXPECT_NEAR((csm::element::transverse_direction(g, el, 0.0) - n.cross(u)).norm(), 0.0, tol);
  for (auto [it, end] = out_edges(el, g); it != end; ++it) {
    // An element has edges of other kinds too. Only this kind is read as a ply property, so the
    // rest are skipped before the cast.
    if (g[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
    // The property holds degrees, while std::cos and std::sin take radians. The 30 degree ply
    // gives a fibre along (0.866, 0.5, 0).
    const double angle = g[*it].get<csm::ElemWisePlyProperty>()->angle() * M_PI / 180.0;
    const Vector3 fibre = csm::layered_element::ply_fiber_direction(g, *it, el);
    EXPECT_NEAR((fibre - Vector3(std::cos(angle), std::sin(angle), 0)).norm(), 0.0, tol);
  }
  const Vd ply = plate.analysis_plies[1];
  const Vector3 transverse = csm::layered_element::ply_direction(g, el, ply);
  // This is the fibre of the 30 degree ply turned by a further 90 degrees in the plane: (-sin 30,
  // cos 30, 0).
  EXPECT_NEAR((transverse - Vector3(-0.5, std::sqrt(3.0) / 2, 0)).norm(), 0.0, tol);
  csm::layered_element::ply_properties(g, el)[1]->orientation(false);
  // Two opposite vectors add up to zero, so a vanishing sum proves the half turn. `transverse` was
  // taken before the flag was cleared.
  EXPECT_NEAR((csm::layered_element::ply_direction(g, el, ply) + transverse).norm(), 0.0, tol)
      << "a cleared flag turns it by 180 degrees";
  // A vertex that is no ply on this element yields the zero vector and no exception, so callers
  // can't rely on the result having unit length.
  EXPECT_EQ(csm::layered_element::ply_direction(g, el, plate.material), Vector3::Zero());

  EXPECT_EQ(csm::modeling_ply::element_orientation(g, plate.modeling_plies[0], el), Vector3::UnitZ());
  // This ply has no connection to the element. Unlike the lookup of a ply direction, asking for
  // its orientation there raises.
  const Vd stray = orvo::graph::add_vertex(g, boost::make_shared<csm::ModelingPly>("Stray"), true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply::element_orientation(g, stray, el); }),
            "element_orientation: element is not part of the provided modeling-ply!");
}

}  // namespace
