/*
 * Pins the numeric type ids that entity families and concrete classes answer to. A table holds one
 * row per family, with pointers to its is() and types() and a hand-written id set; both functions
 * are held to that same set, so the two cannot drift apart unnoticed. The other tests fix the ids
 * of single classes and show how the up-to-date flags of solid model entities drive their status.
 * No graph is needed, as the calls go to the classes or to local objects.
 */
#include <gtest/gtest.h>

#include <set>

#include "tamrel/csm/element.hpp"
#include "tamrel/csm/families.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace {

using namespace tamrel::csm;
using Ids = std::set<int>;

// Both ends of a range are included: {123, 126} adds four ids and {128, 128} adds just 128.
Ids ids(std::initializer_list<std::pair<int, int>> ranges) {
  Ids out;
  for (const auto& [first, last] : ranges)
    for (int id = first; id <= last; ++id) out.insert(id);
  return out;
}

// Copying into an ordered set makes the comparison independent of the order in which the table
// iterates.
Ids as_ids(const entity_type_set& set) { return Ids(set.begin(), set.end()); }

struct FamilyRow {
  const char* name;
  bool (*is)(entity_base::id_type);
  entity_type_set (*types)();
  Ids expected;
};

TEST(Families, MembershipMatchesTheTypeTables) {
  const Ids layered_shell = ids({{123, 126}, {128, 128}});
  const Ids layered_num_int = ids({{161, 164}, {190, 190}});
  const Ids num_int = ids({{131, 134}, {141, 144}});
  const Ids interface = ids({{180, 183}});
  // The larger families grow from copies, so layered_shell stays as it is for its own row and the
  // last check. Layered gets 5 + 5 = 10 ids; element then adds 8 and 4 to reach 22.
  Ids layered = layered_shell;
  layered.insert(layered_num_int.begin(), layered_num_int.end());
  Ids element = layered;
  element.insert(num_int.begin(), num_int.end());
  element.insert(interface.begin(), interface.end());

  const FamilyRow rows[] = {
      {"Element", &Element::is, &Element::types, element},
      {"LayeredElement", &LayeredElement::is, &LayeredElement::types, layered},
      {"LayeredShell", &LayeredShell::is, &LayeredShell::types, layered_shell},
      {"LayeredNumIntElement", &LayeredNumIntElement::is, &LayeredNumIntElement::types,
       layered_num_int},
      {"NumIntElement", &NumIntElement::is, &NumIntElement::types, num_int},
      {"NumIntElement3D", &NumIntElement3D::is, &NumIntElement3D::types, num_int},
      {"InterfaceElement", &InterfaceElement::is, &InterfaceElement::types, interface},
      {"SequenceEntity", &SequenceEntity::is, &SequenceEntity::types, Ids{31, 34, 36}},
      {"LookUpTableBase", &LookUpTableBase::is, &LookUpTableBase::types, Ids{911, 913}},
      {"ElementSelectionRule", &ElementSelectionRule::is, &ElementSelectionRule::types,
       ids({{501, 505}, {507, 508}})},
      {"CADComponent", &CADComponent::is, &CADComponent::types, ids({{1201, 1207}})},
      {"PlotData", &PlotData::is, &PlotData::types,
       ids({{1010, 1014}, {1016, 1024}, {1026, 1027}, {1029, 1029}, {1031, 1031}})},
      {"ContourData", &ContourData::is, &ContourData::types,
       ids({{1010, 1014}, {1016, 1017}, {1026, 1027}, {1029, 1029}})},
      {"VectorData", &VectorData::is, &VectorData::types, ids({{1018, 1024}})},
      {"SolidModelBase", &solid_model::SolidModelBase::is, &solid_model::SolidModelBase::types,
       Ids{321, 322}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(as_ids(row.types()), row.expected);
    // The scan runs past 1207, the largest id listed, and so also catches ids that is() accepts by
    // mistake, such as 127 in the gap of the layered shells.
    for (int id = 0; id < 2048; ++id)
      EXPECT_EQ(row.is(static_cast<entity_base::id_type>(id)), row.expected.count(id) == 1) << id;
  }
  EXPECT_EQ(as_ids(OrientedSelectionSet::element_types()), layered_shell);
}

TEST(Families, ConcreteClassesKnowTheirIds) {
  EXPECT_EQ(ModelingPly::type(), 31);
  EXPECT_TRUE(SequenceEntity::is(ModelingPly::type()));
  EXPECT_EQ(LookUpTable1D::type(), 911);
  EXPECT_EQ(LookUpTable3D::type(), 913);
  EXPECT_EQ(OrientedSelectionSet::type(), 306);
  EXPECT_EQ(solid_model::SolidModel::type(), 321);
  EXPECT_EQ(solid_model::ExtrusionGuide::type(), 903);
  EXPECT_EQ(solid_model::SnapToGeometry::type(), 904);
  EXPECT_EQ(solid_model::CutOffGeometry::type(), 905);
  // A concrete class is narrower than its family: SolidModelBase takes both 321 and 322.
  EXPECT_TRUE(solid_model::SolidModel::is(entity_base::SOLID_MODEL));
  EXPECT_FALSE(solid_model::SolidModel::is(entity_base::SOLID_MODEL_BASE_322));
  // The extra parentheses keep the comma of the template arguments from splitting the macro's
  // arguments. Both node sizes share one id.
  EXPECT_EQ((tamrel::node<entity_base, 2>::type()), 1);
  EXPECT_EQ((tamrel::node<entity_base, 3>::type()), 1);
}

TEST(SolidModelEntities, FlagsRaiseStatusChanged) {
  solid_model::SolidModel m;
  EXPECT_EQ(m.status(), entity_base::NOT_UPTODATE);
  m.elements_uptodate(true);
  m.solids_uptodate(true);
  m.numbering_uptodate(true);
  m.export_uptodate(true);
  EXPECT_TRUE(m.status_changed());
  EXPECT_EQ(m.status(), entity_base::UPTODATE);
  m.transfer_all_sets(true);  // makes the solids stale
  EXPECT_FALSE(m.solids_uptodate());
  EXPECT_TRUE(m.transfer_all_sets());
  m.active(false);
  EXPECT_FALSE(m.get_active());

  // A new object reports no change, so the true below comes from the setter, even though it is
  // passed false.
  solid_model::CutOffGeometry c;
  EXPECT_FALSE(c.status_changed());
  c.cut_off_geometry_uptodate(false);
  EXPECT_TRUE(c.status_changed());
  EXPECT_EQ(c.status(), entity_base::NOT_UPTODATE);
}

}  // namespace
