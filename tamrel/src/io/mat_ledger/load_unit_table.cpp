#include "tamrel/src/io/mat_ledger/load_unit_table.hpp"

namespace tamrel::io::mat_ledger {

const boost::unordered_map<std::string, tamrel::csm::Unit>& load_unit_table() {
  using namespace tamrel::csm;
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
    return units;
  }();
  return table;
}

}  // namespace tamrel::io::mat_ledger
