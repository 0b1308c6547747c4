// The solid-model entity classes: defaults, which setter makes which stage
// stale, the 16-bit twins of the enumerations and the named sets.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace {

using namespace tamrel::csm::solid_model;
using tamrel::csm::entity_base;

/// The stage flags after a setter: which were cleared.
struct Stale {
  // True means the setter is expected to clear that flag. The elements stage has no field here
  // because the loop below expects it to stay up to date for every row.
  bool solids, numbering, exported;
};

// One setter with two calls to try on a fresh model. same_value has to pass exactly what a newly
// built model already holds, for example 1 for element_index or 0.4 for warping_limit, so changing
// a default in the class means changing the row too.
struct SetterRow {
  const char* name;
  std::function<void(SolidModel&)> same_value, new_value;
  Stale stale_on_same;  // "always" setters clear on the same value too
  Stale stale_on_new;
  // Whether the changed mark is set even when the value is equal. There is no counterpart for a
  // new value, since that is expected to set the mark in every row, including those that make no
  // stage stale.
  bool mark_on_same;
};

/// A model with all four stages up to date and the changed mark cleared.
SolidModel fresh() {
  // A new model starts out not up to date, so each stage must be raised by hand before a test can
  // see a setter lower it. The changed mark is cleared last, so nothing done during this setup can
  // be mistaken for an effect of the setter under test.
  SolidModel m("SM");
  m.elements_uptodate(true);
  m.solids_uptodate(true);
  m.numbering_uptodate(true);
  m.export_uptodate(true);
  m.status_changed(false);
  return m;
}

// The rows fall into two families. Some setters act without comparing, so they clear the solids
// and set the mark even on an equal value. The others compare first: element_index(1) leaves a
// fresh model untouched, while element_index(100) clears the numbering flag and sets the mark.
TEST(SolidModel, SetterSideEffects) {
  // The values follow the field order solids, numbering, exported.
  const Stale none{false, false, false}, solids{true, false, false}, numbering{false, true, false},
      exported{false, false, true}, solids_numbering{true, true, false};
  // Columns: name, call with the present value, call with a different value, stages stale after
  // each, and whether the equal value sets the mark. Where a property also has an _int setter,
  // both forms get a row and must behave alike. The disable_numbering_updates row covers only
  // switching on, because switching off has a different effect and is tested in SpecialSetters.
  const SetterRow rows[] = {
      {"offset", [](SolidModel& m) { m.offset(SolidModelBase::BOTTOM); }, [](SolidModel& m) { m.offset(SolidModelBase::TOP); }, solids, solids, true},
      {"offset_int", [](SolidModel& m) { m.offset_int(0); }, [](SolidModel& m) { m.offset_int(1); }, solids, solids, true},
      {"transfer_all_sets", [](SolidModel& m) { m.transfer_all_sets(true); }, [](SolidModel& m) { m.transfer_all_sets(false); }, solids, solids, true},
      {"element_index", [](SolidModel& m) { m.element_index(1); }, [](SolidModel& m) { m.element_index(100); }, none, numbering, false},
      {"node_index", [](SolidModel& m) { m.node_index(1); }, [](SolidModel& m) { m.node_index(7); }, none, numbering, false},
      {"section_index", [](SolidModel& m) { m.section_index(1); }, [](SolidModel& m) { m.section_index(7); }, none, numbering, false},
      {"material_index", [](SolidModel& m) { m.material_index(1); }, [](SolidModel& m) { m.material_index(7); }, none, numbering, false},
      {"coordinate_system_index", [](SolidModel& m) { m.coordinate_system_index(1); }, [](SolidModel& m) { m.coordinate_system_index(7); }, none, numbering, false},
      {"use_default_element_index", [](SolidModel& m) { m.use_default_element_index(true); }, [](SolidModel& m) { m.use_default_element_index(false); }, none, numbering, false},
      {"use_default_node_index", [](SolidModel& m) { m.use_default_node_index(true); }, [](SolidModel& m) { m.use_default_node_index(false); }, none, numbering, false},
      {"use_default_section_index", [](SolidModel& m) { m.use_default_section_index(true); }, [](SolidModel& m) { m.use_default_section_index(false); }, none, numbering, false},
      {"use_default_material_index", [](SolidModel& m) { m.use_default_material_index(true); }, [](SolidModel& m) { m.use_default_material_index(false); }, none, numbering, false},
      {"use_default_coordinate_system_index", [](SolidModel& m) { m.use_default_coordinate_system_index(true); }, [](SolidModel& m) { m.use_default_coordinate_system_index(false); }, none, numbering, false},
      {"disable_numbering_updates on", [](SolidModel& m) { m.disable_numbering_updates(false); }, [](SolidModel& m) { m.disable_numbering_updates(true); }, none, solids_numbering, false},
      {"disable_skin_components", [](SolidModel& m) { m.disable_skin_components(false); }, [](SolidModel& m) { m.disable_skin_components(true); }, none, solids, false},
      {"write_degenerated_elements", [](SolidModel& m) { m.write_degenerated_elements(true); }, [](SolidModel& m) { m.write_degenerated_elements(false); }, none, none, false},
      {"use_solsh_elements", [](SolidModel& m) { m.use_solsh_elements(false); }, [](SolidModel& m) { m.use_solsh_elements(true); }, none, none, false},
      {"use_solid_model_prefix", [](SolidModel& m) { m.use_solid_model_prefix(true); }, [](SolidModel& m) { m.use_solid_model_prefix(false); }, none, none, false},
      {"extrusion", [](SolidModel& m) { m.extrusion(SolidModel::analysis_ply_wise); }, [](SolidModel& m) { m.extrusion(SolidModel::user_defined); }, solids, solids, true},
      {"extrusion_int", [](SolidModel& m) { m.extrusion_int(0); }, [](SolidModel& m) { m.extrusion_int(6); }, solids, solids, true},
      {"drop_off", [](SolidModel& m) { m.drop_off(SolidModel::inside_ply); }, [](SolidModel& m) { m.drop_off(SolidModel::outside_ply); }, solids, solids, true},
      {"drop_off_int", [](SolidModel& m) { m.drop_off_int(0); }, [](SolidModel& m) { m.drop_off_int(1); }, solids, solids, true},
      {"max_thickness", [](SolidModel& m) { m.max_thickness(1.0); }, [](SolidModel& m) { m.max_thickness(2.0); }, solids, solids, true},
      {"connect_butt_joined_plies", [](SolidModel& m) { m.connect_butt_joined_plies(true); }, [](SolidModel& m) { m.connect_butt_joined_plies(false); }, none, solids, false},
      {"delete_bad_elements", [](SolidModel& m) { m.delete_bad_elements(true); }, [](SolidModel& m) { m.delete_bad_elements(false); }, none, solids, false},
      {"disable_dropoffs_on_top", [](SolidModel& m) { m.disable_dropoffs_on_top(false); }, [](SolidModel& m) { m.disable_dropoffs_on_top(true); }, none, solids, false},
      {"disable_dropoffs_on_bottom", [](SolidModel& m) { m.disable_dropoffs_on_bottom(false); }, [](SolidModel& m) { m.disable_dropoffs_on_bottom(true); }, none, solids, false},
      {"drop_hanging_nodes", [](SolidModel& m) { m.drop_hanging_nodes(true); }, [](SolidModel& m) { m.drop_hanging_nodes(false); }, none, exported, false},
      {"warping_limit", [](SolidModel& m) { m.warping_limit(0.4); }, [](SolidModel& m) { m.warping_limit(0.5); }, none, solids, false},
  };
  for (const SetterRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool new_value : {false, true}) {
      // Each half gets its own model; otherwise a flag cleared by the first call would still be
      // down and would hide what the second one does.
      SolidModel m = fresh();
      (new_value ? row.new_value : row.same_value)(m);
      const Stale& expected = new_value ? row.stale_on_new : row.stale_on_same;
      EXPECT_TRUE(m.elements_uptodate());
      // The expectation is negated because the table records staleness while the getter reports up
      // to date. The streamed value tells in a failure message which half of the row broke.
      EXPECT_EQ(m.solids_uptodate(), !expected.solids) << new_value;
      EXPECT_EQ(m.numbering_uptodate(), !expected.numbering) << new_value;
      EXPECT_EQ(m.export_uptodate(), !expected.exported) << new_value;
      EXPECT_EQ(m.status_changed(), new_value || row.mark_on_same) << new_value;
    }
  }
}

TEST(SolidModel, SpecialSetters) {
  SolidModel m = fresh();
  m.disable_numbering_updates(true);
  // Switching on has just cleared both solids and numbering, so both are raised again to make the
  // effect of switching off visible by itself.
  m.solids_uptodate(true);
  m.numbering_uptodate(true);
  m.disable_numbering_updates(false);  // switching off spares the solids
  EXPECT_TRUE(m.solids_uptodate());
  EXPECT_FALSE(m.numbering_uptodate());

  m = fresh();
  // This first call replaces the default 0.4 and clears the solids anyway. Only the second call,
  // made after the flag is raised again, shows that the setter's comparison treats NaN as a change
  // each time.
  m.warping_limit(std::numeric_limits<double>::quiet_NaN());
  m.solids_uptodate(true);
  m.warping_limit(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(m.solids_uptodate()) << "a NaN never equals the stored NaN";

  m = fresh();
  // Locking takes effect without setting the changed mark or making a stage stale.
  m.locked(true);
  EXPECT_TRUE(m.locked());
  EXPECT_FALSE(m.status_changed());
  EXPECT_EQ(m.status(), entity_base::UPTODATE);

  m.active(true);
  EXPECT_EQ(m.status(), entity_base::UPTODATE) << "no change, no effect";
  m.active(false);
  // The negated "or" holds only if all four flags are down, so deactivating must invalidate the
  // whole chain and not just the first stage.
  EXPECT_FALSE(m.elements_uptodate() || m.solids_uptodate() || m.numbering_uptodate() ||
               m.export_uptodate());
  EXPECT_EQ(m.is_uptodate(), entity_base::NOT_UPTODATE);
}

TEST(SolidModel, Defaults) {
  const SolidModel m("SM");
  EXPECT_EQ(m.id(), "SM");
  EXPECT_TRUE(m.active());
  EXPECT_EQ(m.status(), entity_base::NOT_UPTODATE);
  // The braced list compiles only while all five getters return the same type, as the element type
  // is deduced from them.
  for (const std::uint32_t index : {m.element_index(), m.node_index(), m.section_index(),
                                    m.material_index(), m.coordinate_system_index()})
    EXPECT_EQ(index, 1u);
  EXPECT_TRUE(m.use_default_element_index() && m.use_default_node_index() &&
              m.use_default_section_index() && m.use_default_material_index() &&
              m.use_default_coordinate_system_index());
  EXPECT_EQ(m.max_thickness(), 1.0);
  EXPECT_EQ(m.warping_limit(), 0.4);
  EXPECT_TRUE(m.transfer_all_sets() && m.write_degenerated_elements() && m.use_solid_model_prefix() &&
              m.connect_butt_joined_plies() && m.delete_bad_elements() && m.drop_hanging_nodes());
  EXPECT_EQ(SolidModelBase().name(), "SolidModelBase");
  EXPECT_TRUE(SolidModelBase::is(entity_base::SOLID_MODEL_BASE_322));
  EXPECT_EQ(SolidModelBase::types().size(), 2u);
}

TEST(SolidModel, SixteenBitTwinsSignExtend) {
  SolidModel m;
  // -1 is stored as 0xFFFF in 16 bits. Widening with the sign gives -1 again, whereas widening as
  // unsigned would give 65535.
  m.extrusion_int(-1);
  EXPECT_EQ(static_cast<std::int32_t>(m.extrusion()), -1);
  EXPECT_EQ(m.extrusion_int(), -1);
  // The upper part of 0x12345 is dropped, leaving 0x2345. Its top bit is clear, so the sign
  // extension keeps it positive.
  m.drop_off(static_cast<SolidModel::drop_off_type>(0x12345));
  EXPECT_EQ(m.drop_off_int(), 0x2345) << "the low 16 bits";
}

TEST(SolidModel, CopiesAreNewEntities) {
  SolidModel a("A");
  a.add_element_to_element_set("S", {1, 2});
  // A non-zero value is needed here, since the copy is expected to start again at 0 while still
  // taking over the element sets.
  a.vd_cache(5);
  const SolidModel b(a);
  EXPECT_NE(a.uid(), b.uid());
  EXPECT_EQ(b.vd_cache(), 0u);
  EXPECT_EQ(b.element_set("S").size(), 2u);
}

TEST(SolidModel, ElementSets) {
  // The sink has to exist before the set is created, or the debug message checked below would be
  // missed.
  orvo::log::CaptureSink log;
  SolidModel m;
  EXPECT_TRUE(m.element_set("none").empty());
  EXPECT_TRUE(m.element_sets().empty()) << "asking creates nothing";
  // Removing from an unknown set is silently ignored and does not create it, unlike adding.
  m.remove_elements_from_element_set("none", {1});
  EXPECT_TRUE(m.element_sets().empty());
  // Even an empty list creates the set and logs its creation.
  m.add_element_to_element_set("DropOffSet", {});
  EXPECT_TRUE(log.contains(orvo::log::debug, "New element set DropOffSet is created."));
  EXPECT_EQ(m.element_sets().count("DropOffSet"), 1u);
  // The repeated 4 is stored once, giving {2, 4}. The removal then takes out 4 and ignores 9,
  // which is not in the set, leaving {2}.
  m.add_element_to_element_set("DropOffSet", {4, 2, 4});
  m.remove_elements_from_element_set("DropOffSet", {4, 9});
  EXPECT_EQ(m.element_set("DropOffSet"), (SolidModelBase::vertex_set{2}));
  const std::vector<std::uint64_t> nodes{8, 9};
  m.add_to_node_set("N", nodes.begin(), nodes.end());
  EXPECT_EQ(m.node_sets().at("N").size(), 2u);
}

TEST(SolidModel, NodeSetGroupsKeepExistingNonEmptySets) {
  SolidModel m;
  const std::vector<std::uint64_t> a{1};
  m.add_to_node_set("A", a.begin(), a.end());
  // An empty range, so B holds no nodes and must be dropped from the group.
  m.add_to_node_set("B", a.end(), a.end());
  m.add_node_set_group("G", {"A", "B", "A"});
  // X is never added as a node set, so this group loses its only entry.
  m.add_node_set_group("Gone", {"X"});
  m.validate_node_set_groups();
  // Validation filters names but does not remove duplicates: {A, B, A} becomes {A, A}. A group
  // left with no names stays in the map, which is why at("Gone") must not throw.
  EXPECT_EQ(m.node_set_groups().at("G"), (std::vector<std::string>{"A", "A"}));
  EXPECT_TRUE(m.node_set_groups().at("Gone").empty());
}

TEST(SolidModel, SkinSets) {
  SolidModel m;
  SkinComponent skin;
  skin.name = "Skin.1";
  skin.nodes = {3, 4};
  m.add_skin_set(skin);
  // A different node count makes an overwrite detectable: the stored skin must still have two
  // nodes after the rejected call, not one.
  skin.nodes = {9};
  try {
    m.add_skin_set(skin);
    FAIL();
  } catch (const orvo::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Skin set Skin.1 already exists and is not added");
  }
  EXPECT_EQ(m.skin_sets().at("Skin.1").nodes.size(), 2u);
  // Raised first so the last check can show that clearing generated data drops the skin sets
  // without making the elements stale.
  m.elements_uptodate(true);
  m.clear_generated_data();
  EXPECT_TRUE(m.skin_sets().empty());
  EXPECT_TRUE(m.elements_uptodate());
}

TEST(GuideGeometries, DefaultsAndSideEffects) {
  const ExtrusionGuide guide;
  EXPECT_EQ(guide.name(), "");
  EXPECT_EQ(guide.direction(), orvo::linalg::Vector3::Zero());
  EXPECT_EQ(guide.radius(), 0.0);
  EXPECT_EQ(guide.depth(), 1.0);
  EXPECT_FALSE(guide.use_curvature_correction());
  EXPECT_EQ(SnapToGeometry().orientation(), SnapToGeometry::undefined);
  EXPECT_EQ(SnapToGeometry().orientation_int(), -1);
  EXPECT_EQ(CutOffGeometry().name(), "CutOffGeometry");
  EXPECT_EQ(CutOffGeometry().rel_merge_tolerance(), 0.1);

  struct Row {
    const char* name;
    std::function<bool()> stale_after;  // sets up to date, applies, reads the flag
  };
  // Radius, depth, orientation and tolerance are given the value they already have, which shows
  // that these setters clear the flag without comparing. Direction and active are given a new
  // value.
  const Row rows[] = {
      {"radius same value", [] { ExtrusionGuide g; g.extrusion_guide_uptodate(true); g.radius(0.0); return !g.extrusion_guide_uptodate(); }},
      {"direction", [] { ExtrusionGuide g; g.extrusion_guide_uptodate(true); g.direction(orvo::linalg::Vector3::UnitX()); return !g.extrusion_guide_uptodate(); }},
      {"depth", [] { ExtrusionGuide g; g.extrusion_guide_uptodate(true); g.depth(1.0); return !g.extrusion_guide_uptodate(); }},
      {"snap orientation", [] { SnapToGeometry g; g.snap_to_geometry_uptodate(true); g.orientation_int(-1); return !g.snap_to_geometry_uptodate(); }},
      {"cut-off tolerance", [] { CutOffGeometry g; g.cut_off_geometry_uptodate(true); g.rel_merge_tolerance(0.1); return !g.cut_off_geometry_uptodate(); }},
      {"cut-off active", [] { CutOffGeometry g; g.cut_off_geometry_uptodate(true); g.active(false); return !g.cut_off_geometry_uptodate(); }},
  };
  for (const Row& row : rows) EXPECT_TRUE(row.stale_after()) << row.name;

  // The opposite case: curvature correction and active compare first, so passing their defaults
  // changes nothing. For this class a single raised flag is enough to bring the status to
  // UPTODATE.
  ExtrusionGuide g("G");
  g.extrusion_guide_uptodate(true);
  EXPECT_EQ(g.status(), entity_base::UPTODATE);
  // Cleared before the two calls, so a mark found afterwards could only come from them.
  g.status_changed(false);
  g.use_curvature_correction(false);
  g.active(true);
  EXPECT_EQ(g.status(), entity_base::UPTODATE) << "same value, no effect";
  EXPECT_FALSE(g.status_changed());
}

}  // namespace
