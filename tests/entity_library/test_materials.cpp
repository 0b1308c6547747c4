// Materials with the WWFE-I carbon/epoxy T300/BSL914C (E1 138000, E2 11000,
// G12 5500 MPa, nu12 0.28) and a temperature-dependent stiffness.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"

namespace {

using namespace tamrel::csm;
using OM = OrthotropicMaterial;
using Kind = OM::PropertyType;

OM t300_bsl914c() {
  OM m("T300/BSL914C");
  m.ply_type(OM::PlyTypes::REGULAR);
  // The row runs E1, E2, E3, G12, G23, G31, nu12, nu13, nu23. compute_nu21 and the streamed text
  // checked further down both read from it, so swapping two entries changes those results.
  m.create_property_set(Kind::ENGINEERING_CONSTANTS)
      .set_const({138000.0, 11000.0, 11000.0, 5500.0, 3980.0, 5500.0, 0.28, 0.28, 0.4});
  return m;
}

// The first two calls are inverses through G = E / (2 (1 + nu)): 70000 / 2.5 gives 28000, and
// 70000 / 56000 - 1 gives 0.25 back. The third follows from the symmetry of the compliance, nu21 =
// nu12 E2 / E1, about 0.0223 here.
TEST(OrthotropicMaterial, IsotropicRelationsAndMinorPoisson) {
  EXPECT_DOUBLE_EQ(OM::compute_G(70000.0, 0.25), 28000.0);
  EXPECT_DOUBLE_EQ(OM::compute_nu(70000.0, 28000.0), 0.25);
  EXPECT_DOUBLE_EQ(t300_bsl914c().compute_nu21(), 0.28 * 11000.0 / 138000.0);
}

TEST(OrthotropicMaterial, PlyTypesDecideCoreAndIsotropy) {
  const struct {
    OM::PlyTypes::type type;
    bool core, homogeneous, isotropic;
  } rows[] = {{OM::PlyTypes::REGULAR, false, false, false},
              {OM::PlyTypes::WOVEN, false, false, false},
              {OM::PlyTypes::ORTHOTROPIC_HOMOGENEOUS_CORE, true, true, false},
              {OM::PlyTypes::ISOTROPIC_HOMOGENEOUS_CORE, true, true, true},
              {OM::PlyTypes::HONEYCOMB_CORE, true, false, false},
              {OM::PlyTypes::ISOTROPIC, false, false, true},
              {OM::PlyTypes::UNDEFINED, false, false, false}};
  // One material goes through all rows, so a flag that stuck from an earlier ply type would show
  // in the next row. The three flags are independent: honeycomb is a core but not a homogeneous
  // one, and ISOTROPIC is isotropic without being a core.
  OM m;
  for (const auto& row : rows) {
    SCOPED_TRACE(OM::PlyTypes::enum_str(row.type));
    m.ply_type_int(static_cast<short>(row.type));
    EXPECT_EQ(m.is_core(), row.core);
    EXPECT_EQ(m.is_homogeneous_core(), row.homogeneous);
    EXPECT_EQ(m.is_isotropic(), row.isotropic);
  }
}

TEST(PropertySet, OneVariableIsPiecewiseLinearAndClamped) {
  OM m("M");
  PropertySet& e = m.create_property_set(Kind::ENGINEERING_CONSTANTS);
  // One column per engineering constant, each with one entry per table row. Only E1 varies, so the
  // other eight need just matching lengths.
  std::vector<std::vector<double>> columns(9);
  columns[0] = {138000.0, 120000.0};  // E1 at 20 and 120 degrees
  for (std::size_t c = 1; c < 9; ++c) columns[c] = {1.0, 1.0};
  // The lists run per variable: its name, its coordinate in each row, its lower and upper limit,
  // and the default used when a query leaves it out. The limits 0 to 150 are wider than the rows
  // at 20 and 120, so clamping to the limits and holding the end rows are separate effects.
  e.set({"Temperature"}, {{20.0, 120.0}}, {{0.0, 150.0}}, {22.0}, columns, "Linear Multivariate",
        false, false, true);
  EXPECT_FALSE(e.is_constant());
  EXPECT_TRUE(m.depends_on("Temperature"));
  EXPECT_FALSE(m.depends_on("Degradation Factor"));
  const struct {
    environment_point at;
    double expected;
  } rows[] = {{{{"Temperature", 70.0}}, 129000.0},
              {{{"Temperature", 20.0}}, 138000.0},
              {{{"Temperature", 200.0}}, 120000.0},  // clamped to 150, beyond the last row
              {{{"Temperature", 10.0}}, 138000.0},
              {{}, 138000.0 - 18000.0 * 2.0 / 100.0},  // missing: the default 22
              {{{"Shear Angle", 5.0}}, 138000.0 - 18000.0 * 2.0 / 100.0}};  // unknown: ignored
  // Between the rows E1 falls by 180 per degree: at 70 it is 138000 - 18000 * 50 / 100 = 129000,
  // and at the default 22 it is 137640. At 10 the point lies inside the limits but below the first
  // row, so the first row's value holds and nothing is extrapolated.
  for (const auto& row : rows) {
    EXPECT_DOUBLE_EQ(e.query(row.at, "E1"), row.expected);
  }
  // Without a point, the query must behave like one with an empty point and fall back on the
  // defaults.
  EXPECT_DOUBLE_EQ(e.query("E1"), 138000.0 - 18000.0 * 2.0 / 100.0);
  std::vector<double> all;
  // Without a name, the query fills the vector with all nine constants in column order, so E1 is
  // at index 0.
  e.query({{"Temperature", 120.0}}, all);
  EXPECT_EQ(all.size(), 9u);
  EXPECT_DOUBLE_EQ(all[0], 120000.0);
}

TEST(PropertySet, NearestNeighborAndSeveralVariables) {
  OM m("M");
  PropertySet& d = m.create_property_set(Kind::DENSITY);
  d.set({"Temperature"}, {{0.0, 100.0}}, {{0.0, 100.0}}, {0.0}, {{1.0, 2.0}}, "Nearest Neighbor",
        false, false, true);
  // 60 is 40 away from the row at 100 and 60 away from the row at 0, so the value jumps to 2.0
  // with no blending; 40 is the mirror case.
  EXPECT_DOUBLE_EQ(d.query({{"Temperature", 60.0}}, "rho"), 2.0);
  EXPECT_DOUBLE_EQ(d.query({{"Temperature", 40.0}}, "rho"), 1.0);

  // This replaces the one-variable table. With two variables the rows are scattered points,
  // weighted by one over the squared distance after each variable is scaled by its limits. For
  // temperature 50 and factor 1 the squared distances are 0.25, 0.25 and 1.25, the weights 4, 4
  // and 0.8, and the result 20 / 8.8, about 2.27.
  d.set({"Temperature", "Degradation Factor"}, {{0.0, 100.0, 0.0}, {1.0, 1.0, 0.0}},
        {{0.0, 100.0}, {0.0, 1.0}}, {0.0, 1.0}, {{1.0, 3.0, 5.0}}, "Linear Multivariate", false,
        false, true);
  // The point coincides with the second row. Its distance is zero, so an inverse-distance weight
  // would divide by zero; the row's own value has to come back.
  EXPECT_DOUBLE_EQ(d.query({{"Temperature", 100.0}, {"Degradation Factor", 1.0}}, "rho"), 3.0);
  // Equidistant, in normalised coordinates, from the two rows at factor 1.
  EXPECT_DOUBLE_EQ(d.query({{"Temperature", 50.0}, {"Degradation Factor", 1.0}}, "rho"),
                   (1.0 / 0.25 * 1.0 + 1.0 / 0.25 * 3.0 + 1.0 / 1.25 * 5.0) / (4.0 + 4.0 + 0.8));
}

TEST(PropertySet, BadInputIsRefusedAndNothingChanges) {
  OM m("Mat.1");
  // Asking for a set that was never created throws. Creating it is not enough to query it either:
  // until values are given, is_set is false and query throws.
  EXPECT_THROW(m.at(Kind::DENSITY), orvo::runtime_error);
  PropertySet& d = m.create_property_set(Kind::DENSITY);
  EXPECT_FALSE(d.is_set());
  EXPECT_THROW(d.query("rho"), orvo::runtime_error);
  d.set_const({1.6e-9});
  EXPECT_DOUBLE_EQ(m.at(Kind::DENSITY).query("rho"), 1.6e-9);
  EXPECT_THROW(d.query("E1"), orvo::runtime_error);
  try {
    // Three temperatures face two densities, so the rows cannot be paired. The exception is caught
    // by hand because its text must name both the material and the variable.
    d.set({"Temperature"}, {{0.0, 1.0, 2.0}}, {{0.0, 2.0}}, {0.0}, {{1.0, 2.0}}, "", false, false, true);
    FAIL() << "unequal lists accepted";
  } catch (const orvo::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Mat.1"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Temperature"), std::string::npos) << e.what();
  }
  // The refused call must leave the earlier constant row in place, which means the input has to be
  // checked before anything is overwritten.
  EXPECT_TRUE(d.is_constant());
  EXPECT_DOUBLE_EQ(d.query("rho"), 1.6e-9);
}

// A reader may keep what it worked out from a set for as long as the set's
// stamp stays the same: every call that can change what the set holds,
// and every copy or move into or out of it, must give it a number no set
// has had before (a number seen again could be taken for the old rows);
// reading must leave it alone, or nothing could be kept.
TEST(PropertySet, EveryChangeGivesAStampNoSetHadBefore) {
  OM m("Mat.1");
  const auto table = [](PropertySet& s) {
    s.set({"Temperature"}, {{0.0, 100.0}}, {{0.0, 100.0}}, {0.0}, {{1.0, 2.0}}, "Linear Multivariate", false,
          false, true);
  };
  const struct {
    const char* what;
    bool moves;  // the source is changed too
    std::function<void(PropertySet& target, PropertySet& source)> change;
  } rows[] = {
      {"a constant row", false, [](PropertySet& t, PropertySet&) { t.set_const({2.0e-9}); }},
      {"a table", false, [&](PropertySet& t, PropertySet&) { table(t); }},
      {"field units", false, [](PropertySet& t, PropertySet&) { t.field_units({{"Temperature", Unit()}}); }},
      {"a string property", false, [](PropertySet& t, PropertySet&) { t.set_string_property("k", "v"); }},
      {"assigned from another set", false, [](PropertySet& t, PropertySet& s) { t = s; }},
      {"moved into from another set", true, [](PropertySet& t, PropertySet& s) { t = std::move(s); }},
  };
  // Collects the stamps met in all rows, so that a new one is compared with every earlier one and
  // not just with the value it replaces.
  std::set<std::uint64_t> seen;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PropertySet& target = m.create_property_set(Kind::DENSITY);
    target.set_const({1.6e-9});
    PropertySet source = m.at(Kind::DENSITY);
    // The source becomes a table while the target holds a constant row, so assigning or moving
    // really changes what the target holds.
    table(source);
    seen.insert(target.stamp());
    // With the source's stamp recorded too, an assignment that simply carried it over to the
    // target would fail at the insert below.
    seen.insert(source.stamp());
    const std::uint64_t before = target.stamp(), source_before = source.stamp();
    row.change(target, source);
    EXPECT_NE(target.stamp(), before);
    // insert reports false in second when the number is already in the set, which is how a reused
    // stamp is caught.
    EXPECT_TRUE(seen.insert(target.stamp()).second) << "a stamp handed out twice";
    if (row.moves) {
      EXPECT_NE(source.stamp(), source_before);
      EXPECT_TRUE(seen.insert(source.stamp()).second) << "a stamp handed out twice";
    } else {
      EXPECT_EQ(source.stamp(), source_before);
    }
  }
  // A copy or a move is a set of its own with a stamp of its own.
  PropertySet& d = m.create_property_set(Kind::DENSITY);
  d.set_const({1.6e-9});
  const PropertySet copy(d);
  EXPECT_TRUE(seen.insert(copy.stamp()).second);
  const std::uint64_t d_before = d.stamp();
  // Moving out of d changes what d holds, so both sides need a new number: the new set because it
  // is a set of its own, and d because results kept for its old stamp no longer apply.
  const PropertySet moved(std::move(d));
  EXPECT_TRUE(seen.insert(moved.stamp()).second);
  EXPECT_NE(d.stamp(), d_before);
  // Reading keeps the stamp.
  PropertySet& read = m.create_property_set(Kind::DENSITY);
  read.set_const({1.6e-9});
  // Taken after set_const, which itself changes the stamp; from here on there are only reads.
  const std::uint64_t kept = read.stamp();
  std::vector<double> values;
  read.query(environment_data{{"Temperature"}, {20.0}}, values);
  EXPECT_DOUBLE_EQ(read.query("rho"), 1.6e-9);
  EXPECT_TRUE(read.is_set_and_ready());
  EXPECT_EQ(read.get_gil().rows.size(), 1u);
  EXPECT_EQ(read.stamp(), kept);
}

TEST(OrthotropicMaterial, FilledByValueSetsStartWithAZeroRow) {
  OM m;
  for (const Kind::type kind : {Kind::PUCK_CONSTANTS, Kind::WOVEN_PUCK_CONSTANTS_1,
                                Kind::WOVEN_PUCK_CONSTANTS_2, Kind::TSAI_WU_CONSTANTS}) {
    // The zero row must be as long as the list of value names, so that single values can be filled
    // in by name afterwards.
    const auto gil = m.create_property_set(kind).get_gil();
    ASSERT_EQ(gil.rows.size(), 1u);
    EXPECT_EQ(gil.rows[0], std::vector<double>(gil.value_names.size(), 0.0));
  }
  EXPECT_FALSE(m.create_property_set(Kind::THERMAL_EXPANSION_COEFFICIENTS).is_set());
  EXPECT_TRUE(m.is_property_set_active(Kind::TSAI_WU_CONSTANTS));
  // Has to come before the next line, which creates this very set and would make it active.
  EXPECT_FALSE(m.is_property_set_active(Kind::LARC_CONSTANTS));
  EXPECT_EQ(m.create_property_set(Kind::LARC_CONSTANTS).value_names()[4], "thin_ply_thickness_limit");
}

TEST(OrthotropicMaterial, NameListsAreLongEnoughAndDistinct) {
  const std::vector<const std::vector<std::string>*> lists = {
      &OM::engineering_constant_names__, &OM::thermal_expansion_coefficients_names__,
      &OM::strain_limit_names__,         &OM::stress_limit_names__,
      &OM::puck_constants_names__,       &OM::woven_characterization_names__,
      &OM::tsai_wu_names__,              &OM::larc_names__,
      &OM::density_names__};
  // Lower bounds in the same order as the lists above. A list may grow but not shrink; the larc
  // bound of 5, for instance, covers the index 4 read in the test before.
  const std::size_t minimum[] = {9, 4, 10, 10, 7, 12, 3, 5, 1};
  std::set<std::string> seen = {"Material Property", "Ply Type", "Additional Puck Constants",
                                "Fiber Angle", "ignored", "material-specific", "glass", "carbon"};
  for (int k = 0; k < Kind::count; ++k) seen.insert(Kind::enum_str(static_cast<Kind::type>(k)));
  for (int t = 0; t <= 5; ++t) seen.insert(OM::PlyTypes::enum_str(static_cast<OM::PlyTypes::type>(t)));
  const std::size_t literal_keys = seen.size();
  // Eight literals, thirteen property types and six ply types. A smaller size would mean that two
  // of them share a text.
  EXPECT_EQ(literal_keys, 8u + 13u + 6u);
  std::size_t total = 0;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    EXPECT_GE(lists[l]->size(), minimum[l]);
    total += lists[l]->size();
    seen.insert(lists[l]->begin(), lists[l]->end());
  }
  // A set drops duplicates, so the sizes add up only if no name occurs twice, whether within a
  // list, across lists or among the literal keys.
  EXPECT_EQ(seen.size(), literal_keys + total);
  EXPECT_EQ(OM::density_names__[0], "rho");
  EXPECT_EQ(Kind::enum_str(Kind::ENGINEERING_CONSTANTS), "Engineering Constants");
  EXPECT_EQ(Kind::enum_str(Kind::LARC_CONSTANTS), "Larc Constants");
}

TEST(OrthotropicMaterial, UpdateMarksItUpToDateAndStreams) {
  OM m = t300_bsl914c();
  m.update();
  EXPECT_TRUE(m.engineering_constants_uptodate());
  EXPECT_TRUE(m.failure_criteria_parameters_uptodate());
  std::ostringstream text;
  text << m;
  EXPECT_NE(text.str().find("E1=138000"), std::string::npos) << text.str();
}

}  // namespace
