// Units and unit systems against exact definitions: the inch is 0.0254 m,
// the pound-force 0.45359237 kg * 9.80665 m/s^2.

#include <gtest/gtest.h>

#include <sstream>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/csm/units.hpp"

namespace {

using namespace tamrel::csm;

// Dividing two units gives a quantity, a number with a unit; `.unit()` keeps the unit and drops
// the number.
Unit stress(const UnitSystem& s) { return (force(s) / length(s).pow(2)).unit(); }

TEST(Units, StressConversions) {
  const UnitSystem si(UNIT_SYSTEM_SI), mpa = make_unit_system("MPA"), bin = make_unit_system("BIN");
  // Tonne / (mm s^2) is 1000 kg / (0.001 m s^2), which is 1e6 Pa. The second comes from the SI
  // system; both systems count time in seconds, so the mix adds no factor.
  const Unit megapascal = ((mass(mpa) * length(mpa).pow(-1)).unit() * time(si).pow(-2)).unit();
  EXPECT_DOUBLE_EQ((megapascal * 1.0).convert_to(si, false).value(), 1e6);
  EXPECT_DOUBLE_EQ(stress(mpa).conversion_factor(stress(si)), 1e6);
  // One lbf over one square inch: 4.4482216152605 N / (0.0254 m)^2 = 6894.757 Pa.
  EXPECT_NEAR(stress(bin).conversion_factor(stress(si)), 6894.757293168, 1e-6);
  EXPECT_NEAR(force(bin).conversion_factor(force(si)), 4.4482216152605, 1e-12) << "lbf";
  // The same pound-force over a square foot: 4.4482216152605 / 0.3048^2 = 47.880259 Pa.
  EXPECT_NEAR(stress(make_unit_system("BFT")).conversion_factor(stress(si)), 47.880258980, 1e-8);
}

TEST(Units, TemperaturesAreAffineOnlyOnRequest) {
  const UnitSystem mks(UNIT_SYSTEM_MKS), si(UNIT_SYSTEM_SI), bin(UNIT_SYSTEM_BIN);
  const Unit celsius = temperature(mks);
  EXPECT_TRUE(celsius.is_temperature());
  // The flag `true` asks for the offset as well as the scale: 20 + 273.15 = 293.15 K, and below 20
  // * 1.8 + 32 = 68 F.
  EXPECT_NEAR((celsius * 20.0).convert_to(si, true).value(), 293.15, 1e-12);
  EXPECT_NEAR((celsius * 20.0).convert_to(bin, true).value(), 68.0, 1e-12);
  EXPECT_NEAR((temperature(bin) * 68.0).convert_to(mks, true).value(), 20.0, 1e-12);
  // With `false` only the scale counts, and a kelvin is as large as a degree Celsius, so 20 stays
  // 20.
  EXPECT_DOUBLE_EQ((celsius * 20.0).convert_to(si, false).value(), 20.0) << "a difference";
  const Unit per_degree = temperature(mks).pow(-1);
  EXPECT_FALSE(per_degree.is_temperature());
  // A power of a temperature has no zero point to shift, so even `true` only scales: 1e-5 / 1.8 =
  // 5.5556e-6 per degree F.
  EXPECT_NEAR((per_degree * 1e-5).convert_to(bin, true).value(), 5.5556e-6, 1e-10);
}

TEST(Units, DescriptionsNameTheBaseUnits) {
  const UnitSystem mpa(UNIT_SYSTEM_MPA);
  // The description maps each base unit's name to its exponent, here tonne mm^-1 s^-2. The same
  // map is the key into `compound_units`, so a renamed base unit also breaks that lookup.
  const std::map<std::string, std::int16_t> expected{{"mm", -1}, {"s", -2}, {"tonne", 1}};
  EXPECT_EQ(stress(mpa).description(), expected);
  EXPECT_EQ(units::compound_units().at(expected), "MPa");
  EXPECT_EQ(units::compound_units().at(stress(UnitSystem(UNIT_SYSTEM_SI)).description()), "Pa");
  EXPECT_EQ(units::compound_units().at(stress(UnitSystem(UNIT_SYSTEM_BIN)).description()), "psi");
  EXPECT_TRUE(dimensionless(mpa).is_dimensionless());
  EXPECT_TRUE(dimensionless(mpa).description().empty());
  EXPECT_EQ(angle(mpa).description().begin()->first, "radian");
  const struct {
    int type;
    const char *length, *mass, *temperature;
  } rows[] = {{1, "m", "kg", "K"},  {2, "m", "kg", "C"},    {3, "um", "kg", "C"},
              {4, "cm", "g", "C"},  {5, "mm", "tonne", "C"}, {6, "ft", "slug", "F"},
              {7, "in", "lbf*s^2/in", "F"}};
  // A single base unit has one entry in its description, so `begin()` is that entry. The inch
  // system's mass, lbf*s^2/in, counts as one name and is not split into force, time and length.
  for (const auto& r : rows) {
    const UnitSystem s(r.type);
    EXPECT_EQ(s.length_name(), r.length);
    EXPECT_EQ(mass(s).description().begin()->first, r.mass);
    EXPECT_EQ(temperature(s).description().begin()->first, r.temperature);
  }
}

TEST(Units, UnitsFromAFactorAndPowers) {
  const Unit pound_mass(base_quantity::mass, 0.45359237, "lbm");
  EXPECT_DOUBLE_EQ(pound_mass.conversion_factor(mass(UnitSystem(UNIT_SYSTEM_SI))), 0.45359237);
  // The factor moves from the unit into the value: 1 lbm becomes 453.59237 with the plain unit g.
  const Quantity q = pound_mass.convert_to(UnitSystem(UNIT_SYSTEM_CGS));
  EXPECT_DOUBLE_EQ(q.value(), 453.59237);
  EXPECT_EQ(q.unit().description().begin()->first, "g");
  const UnitSystem cgs(UNIT_SYSTEM_CGS), si(UNIT_SYSTEM_SI);
  const Quantity mixed = length(si) * length(cgs);  // m * cm = 0.01 m^2
  EXPECT_DOUBLE_EQ(mixed.value(), 0.01);
  // The two lengths merge into one power of 2; the centimetre survives only as the factor 0.01 in
  // the value.
  EXPECT_EQ(mixed.unit().power(base_quantity::length), 2);
  // The power applies to the factor too: 0.01^3 = 1e-6.
  EXPECT_DOUBLE_EQ(length(cgs).pow(3).conversion_factor(length(si).pow(3)), 1e-6);
}

TEST(UnitSystem, TypesNamesAndEquality) {
  EXPECT_EQ(make_unit_system("mpa"), make_unit_system("MPA"));
  EXPECT_EQ(make_unit_system("uMKS").type(), UNIT_SYSTEM_UMKS);
  // Both use m and kg; they differ in temperature, K against C, and that alone makes them unequal.
  EXPECT_NE(UnitSystem(UNIT_SYSTEM_SI), UnitSystem(UNIT_SYSTEM_MKS));
  // A system made without a type has a placeholder for its length name.
  EXPECT_EQ(UnitSystem().length_name(), "[Length]");
  EXPECT_EQ(UnitSystem(UNIT_SYSTEM_BIN).sonel_type_str(), "BIN");
  std::ostringstream text;
  text << UnitSystem(UNIT_SYSTEM_MPA);
  EXPECT_EQ(text.str(), "MPA (mm, tonne, s, C, radian)");
}

TEST(UnitSystem, BadInputIsNamed) {
  EXPECT_THROW(UnitSystem(8), orvo::runtime_error);
  EXPECT_THROW(UnitSystem(-1), orvo::runtime_error);
  try {
    make_unit_system("furlong");
    // `FAIL` returns from the test when nothing was thrown, so a missing exception can't pass
    // unnoticed.
    FAIL();
  } catch (const orvo::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("furlong"), std::string::npos);
  }
  try {
    // A length can't become a mass; the message has to name both units in the order from, to.
    length(UnitSystem(UNIT_SYSTEM_SI)).conversion_factor(mass(UnitSystem(UNIT_SYSTEM_SI)));
    FAIL();
  } catch (const orvo::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("m to kg"), std::string::npos) << e.what();
  }
  EXPECT_THROW(units::dimension_from_short(99), orvo::runtime_error);
  EXPECT_EQ(units::dimension_from_short(2), units::ANGLE);
}

}  // namespace
