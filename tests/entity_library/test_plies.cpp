// Ply numbers nest in blocks of 10^6, so that integer division leads from an
// analysis ply to its production ply and modeling ply.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"

namespace {

using namespace tamrel::csm;

TEST(PlyNumbers, DivisionLeadsBackToTheParents) {
  ProductionPly pp;
  pp.pp_ply_nr(5, 2);
  EXPECT_EQ(pp.pp_ply_nr() / 1000000, 5u);
  EXPECT_EQ(pp.pp_ply_nr() % 1000000, 2u);
  AnalysisPly ap;
  ap.ap_ply_nr(pp.pp_ply_nr(), 3);
  EXPECT_EQ(ap.ap_ply_nr() / 1000000, pp.pp_ply_nr());
  EXPECT_EQ(ap.ap_ply_nr() / 1000000000000ull, 5u);
  InterfaceLayer layer;
  layer.ply_nr(2);
  EXPECT_EQ(layer.ap_ply_nr(), 2000000000000ull);
}

TEST(PlyNumbers, LaterPliesGetLargerNumbers) {
  ProductionPly a, b, c;
  a.pp_ply_nr(5, 999999);
  b.pp_ply_nr(6, 0);
  c.pp_ply_nr(6, 1);
  EXPECT_LT(a.pp_ply_nr(), b.pp_ply_nr());
  EXPECT_LT(b.pp_ply_nr(), c.pp_ply_nr());
}

TEST(PlyNumbers, OutOfRangeLayersAreRefused) {
  ProductionPly pp("P1");
  EXPECT_THROW(pp.pp_ply_nr(1, 1000000), orvo::assertion_error);
  AnalysisPly ap("A1");
  EXPECT_THROW(ap.ap_ply_nr(1000001, 0), orvo::assertion_error);
  EXPECT_THROW(ap.ap_ply_nr(1000001, 1000000), orvo::assertion_error);
  EXPECT_EQ(ap.ap_ply_nr(), 0u) << "0 stands for no number and stays";
}

TEST(AnalysisPly, CoreFollowsItsMaterial) {
  AnalysisPly ply;
  EXPECT_FALSE(ply.is_core());
  auto material = boost::make_shared<OrthotropicMaterial>("Foam");
  ply.material(material);
  EXPECT_EQ(ply.material(), material);
  const struct {
    OrthotropicMaterial::PlyTypes::type type;
    bool core;
  } rows[] = {{OrthotropicMaterial::PlyTypes::REGULAR, false},
              {OrthotropicMaterial::PlyTypes::ORTHOTROPIC_HOMOGENEOUS_CORE, true},
              {OrthotropicMaterial::PlyTypes::HONEYCOMB_CORE, true},
              {OrthotropicMaterial::PlyTypes::ISOTROPIC, false}};
  for (const auto& row : rows) {
    material->ply_type(row.type);
    EXPECT_EQ(ply.is_core(), row.core) << row.type;
  }
}

}  // namespace
