// Draped plies on a dome: the draping's relative thickness becomes the
// element-ply thickness factor when the modeling ply asks for it, and it
// decides which elements pass the minimum analysis-ply thickness.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ply_test_support.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/thickness.hpp"

namespace {

using namespace kest::ply_test;
using E = csm::entity_base;

constexpr double nominal = 0.2;  // the fixture's fabric thickness

/// A 10 x 10 grid on a sphere of radius 3, pole at the plate's centre,
/// one modeling ply at 0 degrees draped from the pole (coefficients 1, 0, 0).
Plate dome(bool correction, double minimum = 0.0) {
  PlateOptions o;
  o.nx = o.ny = 10;
  o.dx = o.dy = 0.5;
  o.surface = fixtures::Surface::sphere;
  o.radius = 3.0;
  o.plies = {PlyLayout{0.0, 0, E::DRAPED}};
  o.seed_point = Vector3(2.5, 2.5, 0.0);
  o.draping_mesh_size = 0.125;
  Plate p = fixtures::make_plate(o);
  auto& g = p.graph;
  g[p.fabric].get_raw<csm::Fabric>()->draping0(1.0);
  mp(g, p.modeling_plies[0]).draping_thickness_correction(correction);
  record(g).minimum_analysis_ply_thickness = minimum;
  csm::modeling_ply::update(g, p.modeling_plies[0]);
  return p;
}

/// The draping of the modeling ply's production ply.
const csm::Draping& draping_of(ModelGraph& g, Vd m) {
  const Vd pp0 = csm::modeling_ply::production_plies(g, m).at(0);
  const auto drapings = neighbours(g, pp0, E::DRAPING);
  EXPECT_EQ(drapings.size(), 1u);
  return *g[drapings.at(0)].get_raw<csm::Draping>();
}

/// Element -> (element-ply edge) of the modeling ply's one analysis ply.
std::map<Vd, fixtures::ModelGraph::edge_descriptor> edges_by_element(ModelGraph& g, Vd m) {
  std::map<Vd, fixtures::ModelGraph::edge_descriptor> out;
  const auto aps = analysis_plies_of(g, m);
  EXPECT_EQ(aps.size(), 1u);
  for (auto [it, end] = out_edges(aps.at(0), g); it != end; ++it)
    if (g[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY) out[target(*it, g)] = *it;
  return out;
}

TEST(DrapedThickness, FactorIsTheDrapingsRelativeThickness) {
  for (const bool correction : {true, false}) {
    SCOPED_TRACE(correction);
    Plate p = dome(correction);
    auto& g = p.graph;
    const Vd m = p.modeling_plies[0];
    const auto& d = draping_of(g, m);
    ASSERT_TRUE(d.draping_uptodate());
    const auto edges = edges_by_element(g, m);
    ASSERT_EQ(edges.size(), p.elements.size());
    double largest = 0.0;
    for (const Vd el : p.elements) {
      const double r = d.local_rel_thickness(csm::element::center(g, el), 3);
      largest = std::max(largest, r);
      const auto* q = g[edges.at(el)].get_raw<csm::ElemWisePlyProperty>();
      EXPECT_EQ(q->thickness(), nominal);
      EXPECT_EQ(q->thickness_factor(), correction ? r : 1.0);
      EXPECT_DOUBLE_EQ(csm::thickness::ap_thickness(g, edges.at(el), 1.0), nominal * (correction ? r : 1.0));
    }
    // The dome shears the fabric: some elements get thicker.
    EXPECT_GT(largest, 1.01);
  }
}

TEST(DrapedThickness, MinimumThicknessKeepsTheThickenedElements) {
  Plate reference = dome(true);
  const auto& d = draping_of(reference.graph, reference.modeling_plies[0]);
  std::vector<double> r;
  for (const Vd el : reference.elements) r.push_back(d.local_rel_thickness(csm::element::center(reference.graph, el), 3));
  const double minimum = nominal * 0.5 * (1.0 + *std::max_element(r.begin(), r.end()));
  Plate p = dome(true, minimum);
  auto& g = p.graph;
  const auto edges = edges_by_element(g, p.modeling_plies[0]);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < p.elements.size(); ++k) {
    const bool above = nominal * r[k] > minimum;
    kept += above;
    EXPECT_EQ(edges.count(p.elements[k]) == 1, above) << k;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, p.elements.size());
  // The stored thickness stays the nominal one.
  for (const auto& [el, edge] : edges) EXPECT_EQ(g[edge].get_raw<csm::ElemWisePlyProperty>()->thickness(), nominal);
}

}  // namespace
