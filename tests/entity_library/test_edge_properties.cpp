/*
 * Checks the small property objects that carry per-ply and per-element data, through their
 * constructors, getters and setters. The ply test shows which constructor argument reaches which
 * getter, and how the shear angle follows from the two draping corrections. The element test takes
 * one object through a change of normal and then of draping angles, so its later steps depend on
 * the earlier ones. The last test pins integer type ids and enumeration values against literals.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"

namespace {

using namespace tamrel::csm;
using Vector3 = orvo::linalg::Vector3;

TEST(ElemWisePlyProperty, ConstructorOrderShearAndNodeThickness) {
  ElemWisePlyProperty p(30.0, 4.0, 100.0, 0.25, 1.1, false, 12);
  EXPECT_EQ(p.angle(), 30.0);
  EXPECT_EQ(p.angle_1_draping_correction(), 4.0);
  EXPECT_EQ(p.angle_2_draping_correction(), 100.0);
  EXPECT_EQ(p.thickness(), 0.25);
  EXPECT_EQ(p.thickness_factor(), 1.1);
  EXPECT_FALSE(p.orientation());
  EXPECT_EQ(p.index(), 12u);
  // The shear is the departure of the two corrections from 90 degrees apart: 100 - 4 - 90 = 6, and
  // the pair 0, 90 gives zero.
  EXPECT_DOUBLE_EQ(p.shear_angle(), 6.0);
  EXPECT_DOUBLE_EQ(ElemWisePlyProperty(0, 0, 90, 0, 1, true, 0).shear_angle(), 0.0);
  // Until node thicknesses are set even index 0 throws; once three are stored, 2 is the last valid
  // index.
  EXPECT_THROW(p.node_thickness(0), orvo::runtime_error);
  p.node_thicknesses({0.2, 0.3, 0.4});
  EXPECT_EQ(p.node_thickness(2), 0.4);
  EXPECT_THROW(p.node_thickness(3), orvo::runtime_error);
}

TEST(ElemWiseOssInformation, ReferenceDirectionTurnsByTheFibreDrapingAngle) {
  // The normal has length 2, yet turning (1, 0, 0) by 90 degrees about it gives a unit (0, 1, 0):
  // only its direction counts.
  ElemWiseOssInformation info(Vector3(0, 0, 2), Vector3(1, 0, 0), 90.0, 180.0, 15.0);
  EXPECT_EQ(info.element_ref_direction_wo_draping(), Vector3(1, 0, 0));
  EXPECT_TRUE(info.element_ref_direction().isApprox(Vector3(0, 1, 0)));
  EXPECT_TRUE(info.element_ref_direction_1().isApprox(info.element_ref_direction()));
  info.element_orientation(Vector3(0, 0, -1));  // a reversed element turns the other way
  EXPECT_TRUE(info.element_ref_direction().isApprox(Vector3(0, -1, 0)));
  // The new pair replaces 90 and 180 instead of adding to them, so a first angle of 0 brings back
  // the undraped direction even with the normal reversed.
  info.rel_draping_angles({0.0, 90.0});
  EXPECT_EQ(info.element_ref_direction(), Vector3(1, 0, 0));
  EXPECT_THROW(info.rel_draping_angles({1.0}), orvo::runtime_error);
  EXPECT_EQ(info.local_element_ref_angle(), 15.0);
  const ElemWiseOssInformation plain;
  EXPECT_EQ(plain.rel_draping_angles(), (std::vector<double>{0.0, 90.0}));
}

TEST(EdgeProperties, TypeIdsAndEnumerationValues) {
  EXPECT_EQ(ElemWisePlyProperty::type(), 50);
  EXPECT_EQ(ElemWiseOssInformation::type(), 22);
  EXPECT_EQ(ElemWiseInterfaceProperty::type(), 141);
  EXPECT_EQ(StackupFabricAngle::type(), 11);
  EXPECT_EQ(SublaminatePlymaterialAngle::type(), 12);
  EXPECT_EQ(RuleProperty::type(), 34);
  EXPECT_EQ(TaperProperty::type(), 35);
  EXPECT_EQ(LookUpTableColumnProperty::type(), 100);
  EXPECT_EQ(MaterialFieldProperty::type(), 105);
  EXPECT_EQ(SolutionSetEdgeProperty::type(), 106);
  EXPECT_EQ(ButtJointEdgeProperty::type(), 170);
  EXPECT_TRUE(RuleProperty::is(edge_base::OSS_RULE));
  EXPECT_FALSE(RuleProperty::is(edge_base::MODELING_PLY_TAPER_EDGE_SET));
  const struct {
    LookUpTableColumnProperty::role_type role;
    short value;
  } roles[] = {{LookUpTableColumnProperty::REFERENCE_DIRECTION, 0}, {LookUpTableColumnProperty::THICKNESS, 1},
               {LookUpTableColumnProperty::ANGLE_1, 2}, {LookUpTableColumnProperty::ANGLE_2, 3},
               {LookUpTableColumnProperty::OFFSET, 4}, {LookUpTableColumnProperty::SCALAR_FIELD, 5}};
  for (const auto& r : roles) EXPECT_EQ(LookUpTableColumnProperty("c", r.role).role_int(), r.value);
  EXPECT_EQ(ButtJointEdgeProperty(ButtJointEdgeProperty::slave, 3).ply_type_int(), 1);
  const ElemWiseInterfaceProperty interface_property(true, false);
  EXPECT_TRUE(interface_property.orientation());
  EXPECT_FALSE(interface_property.open());
}

}  // namespace
