// Loads a material document into a model in the MPA unit system through the
// installed material library and prints what it read.

#include <boost/make_shared.hpp>
#include <cstdio>

#include "orvo/log/logger.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: outside <material document>\n");
    return 2;
  }
  // Log records to standard error; without a sink they would go to standard output.
  orvo::log::log_to_console(orvo::log::warning);
  tamrel::csm::ModelGraph graph;
  orvo::graph::graph_property_traits<tamrel::csm::ModelGraph>::get(graph).unit_system =
      boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::make_unit_system("MPA"));
  const unsigned read = tamrel::io::mat_ledger::load_materials(argv[1], graph);
  using Material = tamrel::csm::OrthotropicMaterial;
  const auto material = graph[0].get<Material>();
  std::printf("%u material(s); %s E1 %g MPa\n", read, material->name().c_str(),
              material->at(Material::PropertyType::ENGINEERING_CONSTANTS).query("E1"));
  return 0;
}
