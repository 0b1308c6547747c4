#include "tamrel/src/io/mat_ledger/load_unit_table.hpp"

#include "tamrel/csm/units.hpp"

namespace tamrel::io::mat_ledger {

namespace {

using namespace tamrel::csm;

/// Adds the base units of length, mass, time and temperature of every unit
/// system with units, and every compound unit name the entity library
/// gives, without replacing a name already present. Whatever the writer
/// can put into a document is then loadable, and a unit system or compound
/// name added to the entity library needs no second list here.
void add_unit_system_names(boost::unordered_map<std::string, Unit>& units) {
  boost::unordered_map<std::string, Unit> bases;
  for (int type = UNIT_SYSTEM_SI; type <= UNIT_SYSTEM_BIN; ++type) {
    const UnitSystem system(type);
    for (const Unit& base : {length(system), mass(system), time(system), temperature(system)})
      bases.emplace(base.description().begin()->first, base);
  }
  for (const auto& [name, base] : bases) units.emplace(name, base);

  for (const auto& [description, name] : units::compound_units()) {
    Quantity product(1.0, Unit());
    bool known = true;
    for (const auto& [base_name, power] : description) {
      const auto base = bases.find(base_name);
      if (base == bases.end()) {
        known = false;
        break;
      }
      const Quantity step = base->second.pow(power) * product.unit();
      product = Quantity(product.value() * step.value(), step.unit());
    }
    // A compound whose base units mix two systems would need a factor that
    // a unit cannot hold; such a name stays unknown rather than wrong.
    if (known && product.value() == 1.0) units.emplace(name, product.unit());
  }
}

}  // namespace

const boost::unordered_map<std::string, tamrel::csm::Unit>& load_unit_table() {
  static const auto table = [] {
    const UnitSystem si = make_unit_system("SI");
    const UnitSystem cgs = make_unit_system("CGS");
    const UnitSystem mpa = make_unit_system("MPA");
    const UnitSystem bin = make_unit_system("BIN");
    const UnitSystem bft = make_unit_system("BFT");
    const UnitSystem umks = make_unit_system("uMKS");
    boost::unordered_map<std::string, Unit> units;
    units.emplace("m", length(si));
    units.emplace("cm", length(cgs));
    units.emplace("mm", length(mpa));
    units.emplace("in", length(bin));
    units.emplace("ft", length(bft));
    units.emplace("um", length(umks));
    units.emplace("kg", mass(si));
    units.emplace("g", mass(cgs));
    units.emplace("tonne", mass(mpa));
    units.emplace("lb", Unit(base_quantity::mass, 0.45359237, "lb"));
    units.emplace("slug", mass(bft));
    units.emplace("K", temperature(si));
    units.emplace("C", temperature(cgs));
    units.emplace("F", temperature(bin));
    units.emplace("s", time(si));
    units.emplace("N", ((mass(si) * length(si)).unit() * time(si).pow(-2)).unit());
    units.emplace("Pa", ((mass(si) * length(si).pow(-1)).unit() * time(si).pow(-2)).unit());
    units.emplace("MPa", ((mass(mpa) * length(mpa).pow(-1)).unit() * time(si).pow(-2)).unit());
    units.emplace("radian", angle(si));
    add_unit_system_names(units);
    return units;
  }();
  return table;
}

}  // namespace tamrel::io::mat_ledger
