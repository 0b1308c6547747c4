/*
 * Carries out unit arithmetic on five integer powers, each paired with a base unit that holds its
 * SI factor. The per-system table of base units feeds `UnitSystem`, from which the small factory
 * functions build single-quantity units; products and quotients combine these and return the
 * numeric factor left over as a `Quantity`. Conversion compares powers first and then multiplies
 * ratios of SI factors, and only an absolute conversion of a pure temperature also uses the
 * offsets. The base unit of a quantity with power zero is carried along but has no influence on
 * comparison, description or conversion.
 */
#include "tamrel/csm/unit_system.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <sstream>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/units.hpp"

namespace tamrel::csm {
namespace {

// Defining constants: the international inch, foot and pound, standard gravity.
constexpr double inch = 0.0254;
constexpr double foot = 0.3048;
// About 4.44822 N; the slug and the inch-system mass unit are both derived from it.
constexpr double pound_force = 0.45359237 * 9.80665;  // N
constexpr double rankine = 5.0 / 9.0;                 // K per degree F

BaseUnit kelvin() { return {"K", 1.0, 0.0}; }
BaseUnit celsius() { return {"C", 1.0, 273.15}; }
// The offset is 0 F in kelvin, about 255.372, so 32 F gives (32 + 459.67) * 5/9 = 273.15 K.
BaseUnit fahrenheit() { return {"F", rankine, 459.67 * rankine}; }
BaseUnit radian() { return {"radian", 1.0, 0.0}; }
BaseUnit second() { return {"s", 1.0, 0.0}; }

// Entries must follow the order of `base_quantity`, because callers index the array with that
// enum. A type outside the listed cases throws.
std::array<BaseUnit, n_base_quantities> system_bases(int type) {
  switch (type) {
    case UNIT_SYSTEM_NONE:
      return {BaseUnit{"[Length]", 1.0, 0.0}, BaseUnit{"[Mass]", 1.0, 0.0},
              BaseUnit{"[Time]", 1.0, 0.0}, BaseUnit{"[Temperature]", 1.0, 0.0}, radian()};
    case UNIT_SYSTEM_SI:
      return {BaseUnit{"m", 1.0, 0.0}, BaseUnit{"kg", 1.0, 0.0}, second(), kelvin(), radian()};
    case UNIT_SYSTEM_MKS:
      return {BaseUnit{"m", 1.0, 0.0}, BaseUnit{"kg", 1.0, 0.0}, second(), celsius(), radian()};
    case UNIT_SYSTEM_UMKS:
      return {BaseUnit{"um", 1e-6, 0.0}, BaseUnit{"kg", 1.0, 0.0}, second(), celsius(), radian()};
    case UNIT_SYSTEM_CGS:
      return {BaseUnit{"cm", 0.01, 0.0}, BaseUnit{"g", 0.001, 0.0}, second(), celsius(), radian()};
    case UNIT_SYSTEM_MPA:
      return {BaseUnit{"mm", 0.001, 0.0}, BaseUnit{"tonne", 1000.0, 0.0}, second(), celsius(),
              radian()};
    case UNIT_SYSTEM_BFT:
      // The slug is the mass that 1 lbf accelerates by 1 ft/s^2.
      return {BaseUnit{"ft", foot, 0.0}, BaseUnit{"slug", pound_force / foot, 0.0}, second(),
              fahrenheit(), radian()};
    // The factor is 4.44822 / 0.0254, about 175.127 kg.
    case UNIT_SYSTEM_BIN:
      // The mass unit is lbf s^2/in (about 386 lb), so that force comes out in
      // lbf and stress in psi. Its name must not be "lb": material documents
      // use that for the pound-mass, and a density written in this system
      // would load back 386 times too large.
      return {BaseUnit{"in", inch, 0.0}, BaseUnit{"lbf*s^2/in", pound_force / inch, 0.0}, second(),
              fahrenheit(), radian()};
    default:
      ORVO_RUNTIME_ERROR("UnitSystem: unit system type " + std::to_string(type) +
                         " is not one of 0 to 7.");
  }
}

// Indexed by `unit_system_type`, so the order must match the enumerator values 0 to 7.
const char* const system_names[] = {"NONE", "SI", "MKS", "uMKS", "CGS", "MPA", "BFT", "BIN"};

// Factors come out in the map's name order, and a power of one is not written: {m: 2, s: -1} gives
// "m^2*s^-1".
std::string describe(const std::map<std::string, std::int16_t>& description) {
  if (description.empty()) return "[dimensionless]";
  std::ostringstream text;
  bool first = true;
  for (const auto& [name, power] : description) {
    if (!first) text << "*";
    first = false;
    text << name;
    if (power != 1) text << "^" << power;
  }
  return text.str();
}

}  // namespace

// All powers stay zero; the SI bases only give each slot a defined unit.
Unit::Unit() {
  bases_ = system_bases(UNIT_SYSTEM_SI);
}

// Delegating first fills the other four slots with SI bases, then the chosen one is replaced.
Unit::Unit(base_quantity quantity, double factor, const std::string& name, double offset) : Unit() {
  powers_[static_cast<int>(quantity)] = 1;
  bases_[static_cast<int>(quantity)] = BaseUnit{name, factor, offset};
}

// Base units stay as they are, so squaring mm gives mm^2. With n = 0 the result is dimensionless,
// whatever bases it still carries.
Unit Unit::pow(int n) const {
  Unit result = *this;
  for (auto& p : result.powers_) p = static_cast<std::int16_t>(p * n);
  return result;
}

bool Unit::is_dimensionless() const {
  return std::all_of(powers_.begin(), powers_.end(), [](std::int16_t p) { return p == 0; });
}

bool Unit::is_temperature() const {
  for (int q = 0; q < n_base_quantities; ++q)
    if (powers_[q] != (q == static_cast<int>(base_quantity::temperature) ? 1 : 0)) return false;
  return true;
}

// Powers are added per name, so two quantities whose base units share a name end up in one entry.
std::map<std::string, std::int16_t> Unit::description() const {
  std::map<std::string, std::int16_t> result;
  for (int q = 0; q < n_base_quantities; ++q)
    if (powers_[q] != 0) result[bases_[q].name] += powers_[q];
  return result;
}

// Multiplies (own factor / other factor)^power over the quantities in use: mm^2 to m^2 gives
// (0.001 / 1)^2 = 1e-6. Offsets are ignored, so for temperatures this is the factor of a
// difference.
double Unit::conversion_factor(const Unit& other) const {
  if (powers_ != other.powers_)
    ORVO_RUNTIME_ERROR("Unit::conversion_factor: cannot convert " + describe(description()) +
                       " to " + describe(other.description()) + ", the dimensions differ.");
  double factor = 1.0;
  for (int q = 0; q < n_base_quantities; ++q)
    if (powers_[q] != 0) factor *= std::pow(bases_[q].factor / other.bases_[q].factor, powers_[q]);
  return factor;
}

// The target copies the powers and swaps only the bases, so the dimension check in
// `conversion_factor` cannot fail here.
Quantity Unit::convert_to(const UnitSystem& system) const {
  Unit target = *this;
  for (int q = 0; q < n_base_quantities; ++q)
    target.bases_[q] = system.base(static_cast<base_quantity>(q));
  return Quantity(conversion_factor(target), target);
}

// Bases are compared only where the power is non-zero; two dimensionless units are equal even if
// they were reached through different base units.
bool Unit::operator==(const Unit& other) const {
  if (powers_ != other.powers_) return false;
  for (int q = 0; q < n_base_quantities; ++q)
    if (powers_[q] != 0 && !(bases_[q] == other.bases_[q])) return false;
  return true;
}

Quantity operator*(const Unit& a, const Unit& b) {
  Unit result = a;
  double factor = 1.0;
  for (int q = 0; q < n_base_quantities; ++q) {
    if (b.powers_[q] == 0) continue;
    // With no power on the left, the base unit of `b` is adopted and no factor arises.
    if (a.powers_[q] == 0) {
      result.bases_[q] = b.bases_[q];
    } else {
      // Both sides use this quantity, so the power of `b` is re-expressed in the base of `a`: mm *
      // m gives mm^2 with the value (1 / 0.001)^1 = 1000.
      factor *= std::pow(b.bases_[q].factor / a.bases_[q].factor, b.powers_[q]);
    }
    result.powers_[q] = static_cast<std::int16_t>(a.powers_[q] + b.powers_[q]);
  }
  return Quantity(factor, result);
}

// The negative powers also invert the factor: mm / m is dimensionless with the value 0.001.
Quantity operator/(const Unit& a, const Unit& b) { return a * b.pow(-1); }
Quantity operator*(const Unit& unit, double value) { return Quantity(value, unit); }
Quantity operator*(double value, const Unit& unit) { return Quantity(value, unit); }

std::ostream& operator<<(std::ostream& out, const Unit& unit) {
  return out << describe(unit.description());
}

Quantity Quantity::convert_to(const UnitSystem& system, bool absolute) const {
  const Quantity scaled = unit_.convert_to(system);
  // Plain scaling covers differences and compound units such as a coefficient per degree, where a
  // shifted zero has no meaning.
  if (!absolute || !unit_.is_temperature()) return Quantity(value_ * scaled.value(), scaled.unit());
  const BaseUnit& from = unit_.base(base_quantity::temperature);
  const BaseUnit& to = system.base(base_quantity::temperature);
  // Within one scale the value must come back bit for bit; the affine round
  // trip through kelvin would not guarantee that.
  if (from == to) return Quantity(value_, scaled.unit());
  // Goes through kelvin: 20 C is 293.15 K, and in a Fahrenheit system (293.15 - 255.372) / (5/9)
  // gives 68 F.
  const double kelvin_value = from.factor * value_ + from.offset;
  return Quantity((kelvin_value - to.offset) / to.factor, scaled.unit());
}

// `system_bases` throws for an unlisted type, so a constructed object has a `type_` that is a
// valid index into `system_names`.
UnitSystem::UnitSystem(int type) : type_(static_cast<unit_system_type>(type)), bases_(system_bases(type)) {}

std::string UnitSystem::sonel_type_str() const { return system_names[type_]; }

std::ostream& operator<<(std::ostream& out, const UnitSystem& system) {
  out << system.sonel_type_str() << " (";
  for (int q = 0; q < n_base_quantities; ++q)
    out << (q == 0 ? "" : ", ") << system.base(static_cast<base_quantity>(q)).name;
  return out << ")";
}

UnitSystem make_unit_system(const std::string& name) {
  // Both the input and the table names are lowered, which also lets the mixed-case "uMKS" match.
  // The `unsigned char` parameter matters because `std::tolower` is undefined for negative values.
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  const std::string key = lower(name);
  for (int type = 0; type <= UNIT_SYSTEM_BIN; ++type)
    if (key == lower(system_names[type])) return UnitSystem(type);
  ORVO_RUNTIME_ERROR("make_unit_system: unknown unit system '" + name + "'.");
}

namespace {
// Passes the offset on too, so a temperature unit made from a system can still be converted
// absolutely.
Unit base_unit(const UnitSystem& system, base_quantity q) {
  const BaseUnit& b = system.base(q);
  return Unit(q, b.factor, b.name, b.offset);
}
}  // namespace

Unit length(const UnitSystem& system) { return base_unit(system, base_quantity::length); }
Unit mass(const UnitSystem& system) { return base_unit(system, base_quantity::mass); }
Unit time(const UnitSystem& system) { return base_unit(system, base_quantity::time); }
Unit temperature(const UnitSystem& system) { return base_unit(system, base_quantity::temperature); }
Unit angle(const UnitSystem& system) { return base_unit(system, base_quantity::angle); }
// The system has no influence, since a unit without powers has no base unit that counts.
Unit dimensionless(const UnitSystem&) { return Unit(); }
// Taking only `.unit()` loses nothing: mass, length and time are separate quantities, so both
// products have the value 1.
Unit force(const UnitSystem& system) {
  return ((mass(system) * length(system)).unit() * time(system).pow(-2)).unit();
}

namespace units {

// The range test is sufficient because the enumerators run from 0 to 8 without gaps.
dimension_type dimension_from_short(std::int16_t value) {
  if (value < DIMENSIONLESS || value > FORCE)
    ORVO_RUNTIME_ERROR("units::dimension_from_short: " + std::to_string(value) +
                       " is not a dimension.");
  return static_cast<dimension_type>(value);
}

const std::map<std::map<std::string, std::int16_t>, std::string>& compound_units() {
  // Built once on the first call; the returned reference stays valid because the table is static.
  static const auto table = [] {
    std::map<std::map<std::string, std::int16_t>, std::string> names;
    const std::pair<int, const char*> stress_names[] = {
        {UNIT_SYSTEM_SI, "Pa"},   {UNIT_SYSTEM_MKS, "Pa"},  {UNIT_SYSTEM_UMKS, "MPa"},
        {UNIT_SYSTEM_CGS, "Ba"},  {UNIT_SYSTEM_MPA, "MPa"}, {UNIT_SYSTEM_BFT, "psf"},
        {UNIT_SYSTEM_BIN, "psi"}};
    for (const auto& [type, name] : stress_names) {
      const UnitSystem system(type);
      // Keys come from the same unit arithmetic that callers use, so they match `description()` of
      // a stress unit; in the mm, tonne, s system the key is {mm: -1, s: -2, tonne: 1}.
      const Unit stress = (force(system) / length(system).pow(2)).unit();
      // SI and MKS give the same key, as their stress has no temperature part; `emplace` keeps the
      // first entry, and both are "Pa".
      names.emplace(stress.description(), name);
    }
    return names;
  }();
  return table;
}

}  // namespace units
}  // namespace tamrel::csm
