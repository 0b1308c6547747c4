// Ply materials expanded into layers, their thicknesses, prices and the
// checks of the material-data step.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/csm/ply_material_update.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace kest::fixtures;
namespace csm = tamrel::csm;
using csm::edge_base;
using E = csm::entity_base;
using List = csm::ply_sequence_material::MaterialList;

using kest::test_support::thrown_text;

/// Fabrics F1 (0.2), F2 (0.3), F3 (0.5) of one material; a stack-up S of F1
/// at 0 and F2 at 45, top-down, symmetry 1.
struct Materials {
  // The vertices below belong to this graph, so they must not be used with the graph of another
  // instance.
  ModelGraph g;
  Vd material, f1, f2, f3, stackup;

  // The order matters: fabric() links to the material, which must exist by then, and the stack-up
  // needs both fabrics. F1 is linked before F2, which is the top-down layer order the tests
  // expect.
  Materials() {
    auto m = boost::make_shared<csm::OrthotropicMaterial>("M");
    m->ply_type(csm::OrthotropicMaterial::PlyTypes::REGULAR);
    material = orvo::graph::add_vertex(g, m, true);
    f1 = fabric("F1", 0.2, 10.0);
    f2 = fabric("F2", 0.3, 20.0);
    f3 = fabric("F3", 0.5, 40.0);
    auto s = boost::make_shared<csm::Stackup>("S");
    s->topdown(true);
    s->symmetry(csm::symmetry::EVEN_SYMMETRY);
    // The stack-up's own price differs from the sum of its fabrics, 10 + 20 or 60 when mirrored,
    // so the price test can tell which of them was used.
    s->area_price(7.0);
    stackup = orvo::graph::add_vertex(g, s, true);
    in_stackup(stackup, f1, 0.0);
    in_stackup(stackup, f2, 45.0);
  }
  // Adds a fabric already linked to the regular material. A test that needs another material, or
  // none, has to remove that edge first.
  Vd fabric(const std::string& name, double t, double price) {
    auto f = boost::make_shared<csm::Fabric>(name);
    f->thickness(t);
    f->area_price(price);
    // One positive coefficient is enough for the fabric to pass the check that refuses
    // coefficients that are all zero.
    f->draping0(1.0);
    const Vd vd = orvo::graph::add_vertex(g, f, true);
    orvo::graph::add_edge(g, vd, material, edge_base::FABRIC_MATERIAL, false, false);
    return vd;
  }
  // The angle is stored on the edge and not on the fabric, so one fabric can lie at different
  // angles in different laminates.
  void in_stackup(Vd s, Vd f, double angle) {
    auto* e = new csm::StackupFabricAngle;
    e->angle(angle);
    orvo::graph::add_edge(g, s, f, e, false, false);
  }
  // Links the entries in the given order, which top-down expansion keeps. The entry type isn't
  // checked: tests also pass other sub-laminates, a bare material, or no entries at all to reach
  // the error cases.
  Vd sublaminate(const std::string& name, const std::vector<std::pair<Vd, double>>& entries) {
    const Vd vd = orvo::graph::add_vertex(g, boost::make_shared<csm::SubLaminate>(name), true);
    g[vd].get<csm::SubLaminate>()->topdown(true);
    for (const auto& [entry, angle] : entries) {
      auto* e = new csm::SublaminatePlymaterialAngle;
      e->angle(angle);
      orvo::graph::add_edge(g, vd, entry, e, false, false);
    }
    return vd;
  }
  // Gives access to the object held by the graph, so a change made through it is seen by the next
  // lookup.
  csm::Stackup& s() { return *g[stackup].get<csm::Stackup>(); }
};

TEST(ApMaterials, ExpansionBySymmetryAndOrder) {
  Materials m;
  // The stack-up is nested at 30 degrees, which is added to the angle of each of its layers: F2 at
  // 45 becomes 75.
  const Vd sub = m.sublaminate("Sub", {{m.stackup, 30.0}, {m.f3, 90.0}});
  struct Row {
    const char* what;
    bool topdown;
    csm::symmetry::symmetry_type symmetry;
    bool apply;
    Vd vd;
    double offset;
    List expected;
  };
  // In the first row the offset 10 turns angles 0 and 45 into 10 and 55, and even symmetry repeats
  // the whole sequence backwards. In the second, bottom-up order starts with F2, and odd symmetry
  // mirrors around F1 without doubling it, giving three layers. With symmetry off the bottom-up
  // setting has no effect either. In the nested row only the stack-up is mirrored, and F3 follows
  // once. A bare material expands to nothing.
  const Row rows[] = {
      {"top-down, even", true, csm::symmetry::EVEN_SYMMETRY, true, m.stackup, 10.0,
       {{m.f1, 10}, {m.f2, 55}, {m.f2, 55}, {m.f1, 10}}},
      {"bottom-up, odd", false, csm::symmetry::ODD_SYMMETRY, true, m.stackup, 10.0,
       {{m.f2, 55}, {m.f1, 10}, {m.f2, 55}}},
      {"symmetry off", false, csm::symmetry::ODD_SYMMETRY, false, m.stackup, 10.0, {{m.f1, 10}, {m.f2, 55}}},
      {"sub-laminate", true, csm::symmetry::EVEN_SYMMETRY, true, sub, 0.0,
       {{m.f1, 30}, {m.f2, 75}, {m.f2, 75}, {m.f1, 30}, {m.f3, 90}}},
      {"a fabric", true, csm::symmetry::EVEN_SYMMETRY, true, m.f3, -5.0, {{m.f3, -5}}},
      {"a material", true, csm::symmetry::EVEN_SYMMETRY, true, m.material, 0.0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row sets both values again because the rows share one stack-up; otherwise the settings
    // of the row before would carry over.
    m.s().topdown(r.topdown);
    m.s().symmetry(r.symmetry);
    EXPECT_EQ(csm::ply_sequence_material::ap_materials(m.g, r.vd, r.apply, r.offset), r.expected);
  }
}

TEST(PpMaterials, DirectEntriesRepeatedPerLayer) {
  Materials m;
  const Vd sub = m.sublaminate("Sub", {{m.f1, 0.0}, {m.f2, 15.0}});
  namespace psm = csm::ply_sequence_material;
  EXPECT_EQ(psm::pp_materials(m.g, m.f1, true, 45.0, 3), (List{{m.f1, 45}, {m.f1, 45}, {m.f1, 45}}));
  // The stack-up stays a single entry here, where ap_materials would expand it into its fabrics.
  EXPECT_EQ(psm::pp_materials(m.g, m.stackup, true, 0.0, 1), (List{{m.stackup, 0}}));
  // The whole sequence is repeated per layer, F1 F2 F1 F2, rather than each entry being doubled in
  // place.
  EXPECT_EQ(psm::pp_materials(m.g, sub, true, 0.0, 2), (List{{m.f1, 0}, {m.f2, 15}, {m.f1, 0}, {m.f2, 15}}));
  // Zero layers gives the same two entries as one layer, not an empty list.
  for (const unsigned layers : {0u, 1u}) EXPECT_EQ(psm::pp_materials(m.g, sub, true, 0.0, layers).size(), 2u);
}

TEST(ApMaterials, ProductionPlyMaterials) {
  Materials m;
  const Vd pp = orvo::graph::add_vertex(m.g, boost::make_shared<csm::ProductionPly>("P"), true);
  // Without a material the three lookups answer differently: an empty list, a thickness of -1.0,
  // and the production ply itself paired with false. The returned vertex is therefore no proof
  // that a material was found; the flag is.
  EXPECT_TRUE(csm::ply_sequence_material::ap_materials(m.g, pp, true, 0.0).empty());
  EXPECT_EQ(csm::ply_sequence_material::thickness(m.g, pp, 1.0), -1.0);
  EXPECT_EQ(csm::production_ply::get_production_ply_material(m.g, pp), std::make_pair(pp, false));
  orvo::graph::add_edge(m.g, pp, m.f2, edge_base::PRODUCTION_PLY_MATERIAL, false, false);
  EXPECT_EQ(csm::ply_sequence_material::ap_materials(m.g, pp, true, 5.0), (List{{m.f2, 5}}));
  // With F2 and F3 both linked the material is ambiguous, and both lookups throw instead of
  // choosing one.
  orvo::graph::add_edge(m.g, pp, m.f3, edge_base::PRODUCTION_PLY_MATERIAL, false, false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::ply_sequence_material::ap_materials(m.g, pp, true, 0.0); }),
            "More than one production-ply material linked to the production-ply!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::production_ply::get_production_ply_material(m.g, pp); }),
            "More than one production-ply material linked to the production-ply!");
}

// Seen from the inner one, the outer sub-laminate is one of its entries:
// the expansion must stop instead of recursing without end.
TEST(ApMaterials, SubLaminatesHoldingEachOtherAreRefused) {
  Materials m;
  const Vd inner = m.sublaminate("Inner", {{m.f1, 0.0}});
  // No edge is added from the inner to the outer one. This single link is enough for a cycle
  // because it is read from both ends.
  const Vd outer = m.sublaminate("Outer", {{inner, 0.0}, {m.f2, 0.0}});
  // Only the two names are checked, so the rest of the message may change as long as it says which
  // sub-laminates are involved.
  const std::string text = thrown_text<orvo::runtime_error>(
      [&] { csm::ply_sequence_material::ap_materials(m.g, outer, true, 0.0); });
  EXPECT_NE(text.find("Inner"), std::string::npos) << text;
  EXPECT_NE(text.find("Outer"), std::string::npos) << text;
  // Starting from the inner one must fail as well, and thickness has to pass the refusal on.
  EXPECT_THROW(csm::sublaminate::thickness(m.g, inner, 1.0), orvo::runtime_error);
}

TEST(Thickness, NominalThicknessOfMaterialsAndPlies) {
  Materials m;
  auto core = boost::make_shared<csm::OrthotropicMaterial>("Core");
  core->ply_type(csm::OrthotropicMaterial::PlyTypes::HONEYCOMB_CORE);
  const Vd core_material = orvo::graph::add_vertex(m.g, core, true);
  const Vd core_fabric = m.fabric("C", 10.0, 1.0);
  // The helper has linked the regular material. That edge must go before the core is linked, or
  // the fabric would have two materials.
  boost::remove_edge(core_fabric, m.material, m.g);
  orvo::graph::add_edge(m.g, core_fabric, core_material, edge_base::FABRIC_MATERIAL, false, false);
  const Vd empty = orvo::graph::add_vertex(m.g, boost::make_shared<csm::Stackup>("Empty"), true);
  const Vd sub = m.sublaminate("Sub", {{m.stackup, 30.0}, {m.f3, 90.0}});
  const Vd loose = orvo::graph::add_vertex(m.g, boost::make_shared<csm::Fabric>("Loose"), true);

  namespace mpm = csm::modeling_ply_material;
  // The last argument scales only the core: 10.0 x 0.5 gives 5.0, while F3 of regular material
  // stays at 0.5 with the same factor.
  EXPECT_DOUBLE_EQ(mpm::thickness(m.g, core_fabric, 0.5), 5.0);
  EXPECT_DOUBLE_EQ(mpm::thickness(m.g, m.f3, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(mpm::thickness(m.g, m.stackup, 1.0), 1.0);  // mirrored: 2 x (0.2 + 0.3)
  // The mirrored stack-up gives 1.0 and F3 adds 0.5. Angles play no part.
  EXPECT_DOUBLE_EQ(mpm::thickness(m.g, sub, 1.0), 1.5);
  // An empty stack-up and a vertex of another type yield -1.0, whereas a fabric without a material
  // throws.
  EXPECT_EQ(mpm::thickness(m.g, empty, 1.0), -1.0);
  EXPECT_EQ(mpm::thickness(m.g, m.material, 1.0), -1.0);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { mpm::thickness(m.g, loose, 1.0); }),
            "No orthotropic material linked to the fabric!");

  auto ply = boost::make_shared<csm::ModelingPly>("MP");
  ply->number_of_layers(3);
  const Vd mp = orvo::graph::add_vertex(m.g, ply, true);
  // The -1.0 for a missing material is multiplied by the three layers, so a caller must test for a
  // negative value and not for exactly -1.0.
  EXPECT_EQ(csm::modeling_ply::nominal_thickness(m.g, mp, 1.0), -3.0) << "no material counts as another type";
  orvo::graph::add_edge(m.g, mp, m.f1, edge_base::MODELING_PLY_MATERIAL, false, false);
  // Three layers of F1 at 0.2 each.
  EXPECT_DOUBLE_EQ(csm::modeling_ply::nominal_thickness(m.g, mp, 1.0), 0.6);
  EXPECT_THROW(csm::modeling_ply::nominal_thickness(m.g, m.f1, 1.0), orvo::assertion_error);
}

TEST(Prices, MaterialsAndModelingPlies) {
  Materials m;
  namespace mpm = csm::modeling_ply_material;
  const Vd sub = m.sublaminate("Sub", {{m.stackup, 0.0}, {m.f3, 0.0}});
  EXPECT_EQ(mpm::area_price(m.g, m.f2), 20.0);
  EXPECT_EQ(mpm::area_price(m.g, m.stackup), 7.0);
  // The nested stack-up counts with its mirrored fabrics, 60 in total, and not with its own price
  // of 7. F3 adds 40.
  EXPECT_EQ(mpm::area_price(m.g, sub), 10.0 + 20.0 + 20.0 + 10.0 + 40.0) << "the expanded fabrics";
  const Vd odd = m.sublaminate("Odd", {{m.material, 0.0}});
  // The only entry is a bare material, which expands to no fabric, so there is nothing to add up
  // and the result is -1.0.
  EXPECT_EQ(mpm::area_price(m.g, odd), -1.0);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { mpm::area_price(m.g, m.material); }),
            "Vertex provided is not a modeling-ply-material!\nNo material is provided. Currently fabric, "
            "stack-up and sublaminate are supported.");

  auto ply = boost::make_shared<csm::ModelingPly>("MP");
  ply->number_of_layers(2);
  const Vd mp = orvo::graph::add_vertex(m.g, ply, true);
  // Here a missing material gives 0.0 and not a negative value as for the nominal thickness, so
  // the price alone can't tell an unpriced ply from a free one.
  EXPECT_EQ(csm::modeling_ply::area_price(m.g, mp), 0.0) << "no material";
  orvo::graph::add_edge(m.g, mp, m.material, edge_base::MODELING_PLY_MATERIAL, false, false);
  EXPECT_EQ(csm::modeling_ply::area_price(m.g, mp), 0.0) << "another type";
  orvo::graph::add_edge(m.g, mp, m.f2, edge_base::MODELING_PLY_MATERIAL, false, false);
  // Two layers of F2 at 20 each. The bare material linked earlier is still there and doesn't
  // disturb the result.
  EXPECT_EQ(csm::modeling_ply::area_price(m.g, mp), 40.0) << "the last type-33 edge";
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::modeling_ply::area_price(m.g, m.f2); }),
            "Assertion 'graph_[mp_vd_].template is<ModelingPly>()' failed. area_price: Vertex provided "
            "is not a modeling ply.");
  // The name also comes from F2, although the bare material was linked first.
  EXPECT_EQ(csm::modeling_ply_material::ply_material(m.g, mp), "F2");
  const Vd bare = orvo::graph::add_vertex(m.g, boost::make_shared<csm::ModelingPly>("Bare"), true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply_material::ply_material(m.g, bare); }),
            "ply_material: Modeling ply Bare has no ply material!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::modeling_ply_material::ply_material(m.g, m.material); }),
            "ply_material: Unknown type 22! Vertex has to be a ModlingPly or a ModelingPlyMaterial.");
}

TEST(MaterialUpdate, FabricChecksInOrderBeforeAnyFlag) {
  struct Row {
    const char* what;
    double thickness;
    double d0, d1, d2;
    bool linked;
    const char* error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN row holds because NaN >= 0 is false; a check written as "less than zero" would let it
  // through. The row without a material also has zero coefficients, which shows that the link is
  // checked before the coefficients. A single positive coefficient is enough in the last row.
  const Row rows[] = {
      {"negative thickness", -1.0, 1, 1, 1, true,
       "Assertion 'graph_[vd_].get<csm::Fabric>()->thickness() >= 0.' failed. Fabric F has negative thickness."},
      {"NaN thickness", nan, 1, 1, 1, true,
       "Assertion 'graph_[vd_].get<csm::Fabric>()->thickness() >= 0.' failed. Fabric F has negative thickness."},
      {"no material", 1.0, 0, 0, 0, false, "No orthotropic material assigned to fabric F!"},
      {"all coefficients zero", 1.0, 0, 0, 0, true, "All draping-coefficients of F are equal to 0.0!"},
      {"a negative coefficient", 1.0, 0, -1, 0, true, "At least one draping-coefficients of F is negative!"},
      {"fine", 1.0, 0, 1, 0, true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new graph for each row, so that flags set by one update can't hide a failure in the next.
    Materials m;
    const Vd f = m.fabric("F", r.thickness, 0.0);
    if (!r.linked) boost::remove_edge(f, m.material, m.g);
    auto fabric = m.g[f].get<csm::Fabric>();
    fabric->draping0(r.d0);
    fabric->draping1(r.d1);
    fabric->draping2(r.d2);
    const std::string text = r.error[0] == '\0' ? "" : r.error;
    std::string got;
    // Caught through the base class because the rows mix assertion failures with plain messages.
    // If nothing is thrown the text stays empty, which is what the last row expects.
    try {
      csm::fabric::update(m.g, f);
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, text);
    // The flags must be set only after every check has passed. If one were set earlier, a refused
    // fabric would look up to date.
    EXPECT_EQ(fabric->fabric_uptodate(), text.empty());
    EXPECT_EQ(fabric->post_uptodate(), text.empty());
  }
}

TEST(MaterialUpdate, ZeroThicknessWarnsOnceOutsidePostProcessing) {
  for (const bool post : {false, true}) {
    SCOPED_TRACE(post);
    Materials m;
    // The setting belongs to the graph, so it must be in place before the update reads it.
    orvo::graph::graph_property_traits<ModelGraph>::get(m.g).post_processing_model = post;
    const Vd f = m.fabric("Thin", 0.0, 0.0);
    // The sink is created just before the update. Comparing the whole list also catches a repeated
    // or an additional message.
    orvo::log::CaptureSink sink;
    csm::fabric::update(m.g, f);
    const std::vector<std::string> expected =
        post ? std::vector<std::string>{}
             : std::vector<std::string>{
                   "Thickness of fabric Thin is 0.0! No Analysis Plies are generated based on this definition!"};
    EXPECT_EQ(sink.messages(), expected);
    // Zero thickness is only worth a warning: the fabric still counts as updated in both modes.
    EXPECT_TRUE(m.g[f].get<csm::Fabric>()->fabric_uptodate());
  }
}

TEST(MaterialUpdate, StackupsSubLaminatesAndTypeChecks) {
  Materials m;
  // The constructor sets no draping coefficient on the stack-up, so one is given here before the
  // update.
  m.s().draping1(2.0);
  csm::stackup::update(m.g, m.stackup);
  EXPECT_TRUE(m.s().stackup_uptodate());
  EXPECT_TRUE(m.s().solid_model_uptodate());

  const Vd empty = orvo::graph::add_vertex(m.g, boost::make_shared<csm::Stackup>("Empty"), true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::stackup::update(m.g, empty); }),
            "Stack-up Empty has no fabrics assigned!");
  // A refused stack-up must stay out of date, as with fabrics.
  EXPECT_FALSE(m.g[empty].get<csm::Stackup>()->stackup_uptodate());

  const Vd sub = m.sublaminate("Sub", {});
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::sublaminate::update(m.g, sub); }),
            "Sub-laminate Sub has no fabrics or stack-ups assigned!");
  auto sublaminate = m.g[sub].get<csm::SubLaminate>();
  // The same empty sub-laminate that was just refused is accepted once inactive, and its flags are
  // set although it has no entries.
  sublaminate->active(false);
  csm::sublaminate::update(m.g, sub);
  EXPECT_TRUE(sublaminate->sublaminate_uptodate());
  EXPECT_TRUE(sublaminate->draping_coefficients_uptodate());
  EXPECT_TRUE(sublaminate->sensors_uptodate());

  // Custom drop-off and cut-off handling need their links.
  auto fabric = m.g[m.f1].get<csm::Fabric>();
  fabric->drop_off_material_handling(csm::drop_off_material::CUSTOM);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::fabric::update(m.g, m.f1); }),
            "Drop-off material of Fabric F1 is not defined.");
  // The same material serves as drop-off material through a second edge, told apart from the
  // fabric's own material link by the edge type.
  orvo::graph::add_edge(m.g, m.f1, m.material, edge_base::FABRIC_DROP_OFF_MATERIAL, false, false);
  // The flag comes first in this pair, while get_production_ply_material puts the vertex first.
  EXPECT_EQ(csm::fabric::get_drop_off_material(m.g, m.f1), std::make_pair(true, m.material));
  // Switched on only after the drop-off link exists, so the next failure can only come from the
  // missing cut-off link.
  fabric->cut_off_material_handling(csm::cut_off_material::CUSTOM);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::fabric::update(m.g, m.f1); }),
            "Cut-off material of Fabric F1 is not defined.");
  orvo::graph::add_edge(m.g, m.f1, m.material, edge_base::FABRIC_CUT_OFF_MATERIAL, false, false);
  // With both links in place the update must go through without throwing.
  csm::fabric::update(m.g, m.f1);
  EXPECT_EQ(csm::solid_model::get_cut_off_material(m.g, m.f1), m.material);
  // Computed: a stack-up's first fabric's own material.
  EXPECT_EQ(csm::solid_model::cut_off_material_of_stackup(m.g, m.stackup), std::make_pair(true, m.material));

  // A modeling ply is none of the types the updates below accept, so one vertex serves for all of
  // them.
  const Vd other = orvo::graph::add_vertex(m.g, boost::make_shared<csm::ModelingPly>("Other"), true);
  struct Row {
    // Plain function pointers let one loop run the updates; each template has to be named for this
    // graph type to have an address.
    void (*update)(ModelGraph&, std::uint64_t);
    const char* text;
  };
  for (const Row& r : {Row{&csm::orthotropic_material::update<ModelGraph>, "Vertex provided is not an orthotropic material!"},
                       Row{&csm::fabric::update<ModelGraph>, "Vertex provided is not a fabric!"},
                       Row{&csm::stackup::update<ModelGraph>, "Vertex provided is not a stack-up!"},
                       Row{&csm::sublaminate::update<ModelGraph>, "Vertex provided is not a sub-laminate!"},
                       Row{&csm::failure_criterion::update<ModelGraph>, "Vertex provided is not a Failure Criterion!"}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { r.update(m.g, other); }), r.text);
  }
}

}  // namespace
