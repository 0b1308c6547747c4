// The entity base and the entity classes that modules hand back to scripts
// without registering them, each on its named-entity base. The families
// (sequence entities, result data) and the graph functors are in
// app_core_families.cpp: one source took longer to compile than any other.

#include <boost/python.hpp>

#include "platform/tamrel_application/python/app_core.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/python/csm/expose_entity.hpp"

namespace tamrel::python::app_core {

namespace {

namespace bp = boost::python;
namespace tc = tamrel::csm;
using csm::expose_entity;
using csm::expose_named_entity;

/// A class that is its own named-entity family.
template <typename T>
void expose_named(const char* base_name, const char* name) {
  expose_named_entity<T>(base_name);
  expose_entity<T, tamrel::NamedEntity<tc::entity_base, T>>(name);
}

}  // namespace

void register_entities() {
  bp::class_<tc::entity_base, boost::noncopyable>("entity_base", bp::no_init);

  expose_named<tc::Fabric>("NamedEntityFabricT", "Fabric");
  expose_named<tc::Stackup>("NamedEntityStackupT", "Stackup");
  expose_named<tc::SubLaminate>("NamedEntitySubLaminateT", "SubLaminate");
  expose_named<tc::Draping>("NamedEntityDrapingT", "Draping");
  expose_named<tc::ElementSet>("NamedEntityElementSetT", "ElementSet");
  expose_named<tc::EdgeSet>("NamedEntityEdgeSetT", "EdgeSet");
  expose_named<tc::Rosette>("NamedEntityRosetteT", "Rosette");
  expose_named<tc::AnalysisPly>("NamedEntityAnalysisPlyT", "AnalysisPly");
  expose_named<tc::Solution>("NamedEntitySolutionT", "Solution");
  expose_named<tc::CADGeometry>("NamedEntityCADGeometryT", "CADGeometry");
  // Returned by the selection rules and the cut-off links; the virtual
  // geometry module, once there, registers it with its members instead.
  if (!csm::detail::class_registered<tc::VirtualGeometry>())
    expose_named<tc::VirtualGeometry>("NamedEntityVirtualGeometryT", "VirtualGeometry");
}

}  // namespace tamrel::python::app_core
