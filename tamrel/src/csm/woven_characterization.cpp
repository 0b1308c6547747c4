/*
 * Turns each woven ply material with an active characterization into two regular unidirectional
 * materials and collects the pairs by material id. The map builder walks the graph's vertices and
 * calls one helper twice per material, passing the name suffix and the limit and Puck sets of one
 * fibre direction each time.
 */
#include "tamrel/src/csm/woven_characterization.hpp"

#include <boost/make_shared.hpp>
#include <boost/range/iterator_range.hpp>
#include <vector>

namespace tamrel::csm {

namespace {
using OM = OrthotropicMaterial;

boost::shared_ptr<OM> equivalent(const OM& woven, const char* name, const std::string& suffix,
                                 OM::PropertyType::type limits, OM::PropertyType::type puck) {
  const PropertySet& w = woven.at(OM::PropertyType::WOVEN_CHARACTERIZATION);
  // The suffix selects the fibre direction: with "_1" the first query reads "E1_1", with "_2" it
  // reads "E1_2".
  const double e1 = w.query("E1" + suffix), e2 = w.query("E2" + suffix);
  const double g12 = w.query("G12" + suffix), g23 = w.query("G23" + suffix);
  const double nu12 = w.query("nu12" + suffix);
  auto u = boost::make_shared<OM>();
  u->name(name);
  u->ply_type(OM::PlyTypes::REGULAR);
  PropertySet& constants = u->create_property_set(OM::PropertyType::ENGINEERING_CONSTANTS);
  PropertySet& stress_limits = u->create_property_set(OM::PropertyType::STRESS_LIMITS);
  PropertySet& puck_constants = u->create_property_set(OM::PropertyType::PUCK_CONSTANTS);
  // The thickness direction reuses the in-plane transverse values, as for a ply that is isotropic
  // across its fibre: e2 also serves as E3 and g12 as G31. Only the last Poisson's ratio is
  // computed, from e2 and g23.
  constants.set_const({e1, e2, e2, g12, g23, g12, nu12, nu12, OM::compute_nu(e2, g23)});
  stress_limits = woven.at(limits);
  puck_constants = woven.at(puck);
  u->update();
  return u;
}
}  // namespace

woven_characterization_map create_woven_characterization_materials(const ModelGraph& graph) {
  woven_characterization_map map;
  for (const auto v : boost::make_iterator_range(vertices(graph))) {
    if (graph[v].type() != entity_base::ORTHOTROPIC_MATERIAL) continue;
    const boost::shared_ptr<OM> m = graph[v].template get<OM>();
    if (m->ply_type() != OM::PlyTypes::WOVEN ||
        !m->is_property_set_active(OM::PropertyType::WOVEN_CHARACTERIZATION))
      continue;
    auto u1 = equivalent(*m, "UD1", "_1", OM::PropertyType::WOVEN_STRESS_LIMITS_1,
                         OM::PropertyType::WOVEN_PUCK_CONSTANTS_1);
    auto u2 = equivalent(*m, "UD2", "_2", OM::PropertyType::WOVEN_STRESS_LIMITS_2,
                         OM::PropertyType::WOVEN_PUCK_CONSTANTS_2);
    map[m->id()] = {u1, u2};
  }
  return map;
}

}  // namespace tamrel::csm
