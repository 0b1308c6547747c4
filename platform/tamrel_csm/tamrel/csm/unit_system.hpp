#pragma once
/// Units and unit systems. A unit is a product of powers of five base
/// quantities (length, mass, time, temperature, angle), each measured in a
/// base unit that knows its factor to the SI unit. Conversions are exact
/// products of those factors; temperatures are affine only on request.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace tamrel::csm {

/// Numbers of the unit systems, as the model file and the worker store them.
enum unit_system_type {
  UNIT_SYSTEM_NONE = 0,
  UNIT_SYSTEM_SI = 1,    // m, kg, s, K
  UNIT_SYSTEM_MKS = 2,   // m, kg, s, C
  UNIT_SYSTEM_UMKS = 3,  // um, kg, s, C
  UNIT_SYSTEM_CGS = 4,   // cm, g, s, C
  UNIT_SYSTEM_MPA = 5,   // mm, tonne, s, C
  UNIT_SYSTEM_BFT = 6,   // ft, slug, s, F
  UNIT_SYSTEM_BIN = 7    // in, lbf s^2/in ("lbf*s^2/in"), s, F
};

/// The base quantities, in the order of a unit's powers.
enum class base_quantity : int { length = 0, mass = 1, time = 2, temperature = 3, angle = 4 };
inline constexpr int n_base_quantities = 5;

/// One base unit: its name, its factor to the SI unit of its quantity and,
/// for temperatures, the SI value of its zero (K = factor * value + offset).
struct BaseUnit {
  std::string name;
  double factor = 1.0;
  double offset = 0.0;
  bool operator==(const BaseUnit& other) const = default;
};

class UnitSystem;
class Quantity;

class Unit {
public:
  /// The dimensionless unit.
  Unit();
  /// `quantity` to the first power, measured in a base unit `name` that is
  /// `factor` SI units (for example the pound-mass: mass, 0.45359237, "lbm").
  Unit(base_quantity quantity, double factor, const std::string& name, double offset = 0.0);

  /// Every power multiplied by `n`.
  Unit pow(int n) const;
  bool is_dimensionless() const;
  /// Temperature to the first power and nothing else.
  bool is_temperature() const;
  /// Base-unit name -> power of every base quantity with a non-zero power.
  std::map<std::string, std::int16_t> description() const;
  /// The same dimension in the base units of `system`; the value is the
  /// factor by which a number in this unit is multiplied.
  Quantity convert_to(const UnitSystem& system) const;
  /// Factor from this unit to `other`. Throws `orvo::runtime_error` naming
  /// both descriptions when the dimensions differ.
  double conversion_factor(const Unit& other) const;

  std::int16_t power(base_quantity q) const { return powers_[static_cast<int>(q)]; }
  const BaseUnit& base(base_quantity q) const { return bases_[static_cast<int>(q)]; }

  bool operator==(const Unit& other) const;

private:
  friend Quantity operator*(const Unit& a, const Unit& b);
  friend Quantity operator/(const Unit& a, const Unit& b);
  std::array<std::int16_t, n_base_quantities> powers_{};
  std::array<BaseUnit, n_base_quantities> bases_;
};

/// A value in a unit.
class Quantity {
public:
  Quantity(double value, const Unit& unit) : value_(value), unit_(unit) {}
  double value() const { return value_; }
  const Unit& unit() const { return unit_; }
  /// The same quantity in the base units of `system`. With `absolute` a pure
  /// temperature is converted as a temperature (20 C gives 293.15 K); without
  /// it every unit, temperatures included, is only scaled (a difference or a
  /// coefficient per degree).
  Quantity convert_to(const UnitSystem& system, bool absolute) const;

private:
  double value_;
  Unit unit_;
};

/// Products keep the base units of the left operand where both have one; the
/// value carries the factor between them.
Quantity operator*(const Unit& a, const Unit& b);
Quantity operator/(const Unit& a, const Unit& b);
Quantity operator*(const Unit& unit, double value);
Quantity operator*(double value, const Unit& unit);
std::ostream& operator<<(std::ostream& out, const Unit& unit);

class UnitSystem {
public:
  /// Throws `orvo::runtime_error` for a type outside 0 to 7.
  explicit UnitSystem(int type = UNIT_SYSTEM_NONE);

  unit_system_type type() const { return type_; }
  /// Name in the solver's notation ("SI", "MPA" ...; "NONE" for type 0).
  std::string sonel_type_str() const;
  /// Name of the length unit; "[Length]" without a unit system.
  std::string length_name() const { return base(base_quantity::length).name; }
  const BaseUnit& base(base_quantity q) const { return bases_[static_cast<int>(q)]; }

  bool operator==(const UnitSystem& other) const { return type_ == other.type_; }
  bool operator!=(const UnitSystem& other) const { return !(*this == other); }

private:
  unit_system_type type_;
  std::array<BaseUnit, n_base_quantities> bases_;
};

std::ostream& operator<<(std::ostream& out, const UnitSystem& system);

/// Unit system by name: "SI", "MKS", "uMKS", "CGS", "MPA", "BFT", "BIN", in
/// any capitalisation ("mpa" is "MPA"), or "NONE". Throws
/// `orvo::runtime_error` naming an unknown name.
UnitSystem make_unit_system(const std::string& name);

Unit length(const UnitSystem& system);
Unit mass(const UnitSystem& system);
Unit time(const UnitSystem& system);
Unit temperature(const UnitSystem& system);
Unit angle(const UnitSystem& system);
Unit dimensionless(const UnitSystem& system);
/// mass * length / time^2 of the system (N, lbf, dyn ...).
Unit force(const UnitSystem& system);

}  // namespace tamrel::csm
