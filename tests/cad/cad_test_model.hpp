#pragma once
// A model graph holding the CAD geometry "geo" of `fixtures::tree_document`
// (or another document), with helpers to build its tree and to add virtual
// geometries and references.

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tests/fixtures/cad_fixture.hpp"
#include "vexa/cpp/kest/vexa/cad_instances.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace kest::cad_tests {

namespace csm = tamrel::csm;
using Vd = std::uint64_t;

template <typename T>
Vd add(csm::ModelGraph& g, const boost::shared_ptr<T>& entity) {
  const Vd vd = orvo::graph::add_vertex(g, entity, true);
  entity->vd_cache(vd);
  return vd;
}

struct CadModel {
  csm::ModelGraph g;
  Vd geo = csm::null_vertex;

  explicit CadModel(orvo_occ::CadDocument doc = fixtures::tree_document(), const std::string& name = "geo") {
    geo = add_geometry(std::move(doc), name);
  }

  Vd add_geometry(orvo_occ::CadDocument doc, const std::string& name) {
    auto geometry = boost::make_shared<csm::CADGeometry>(name);
    geometry->document(std::move(doc));
    geometry->use_default_offset(false);
    return add(g, geometry);
  }

  csm::CADGeometry& geometry(Vd vd) { return *g[vd].get_raw<csm::CADGeometry>(); }
  csm::CADGeometry& geometry() { return geometry(geo); }
  csm::CADComponent& component(Vd vd) { return *g[vd].get_raw<csm::CADComponent>(); }
  csm::CADReference& reference(Vd vd) { return *g[vd].get_raw<csm::CADReference>(); }
  csm::VirtualGeometry& virtual_geometry(Vd vd) { return *g[vd].get_raw<csm::VirtualGeometry>(); }

  /// The geometry update as the model update runs it: dependency step, then update.
  void update(Vd geometry_vd) {
    geometry(geometry_vd).cad_geometry_uptodate(false);
    csm::update_cad_geometry_dependencies(g, geometry_vd);
    csm::cad_geometry::update(g, geometry_vd);
  }
  void update() { update(geo); }

  /// The component whose path is `path`; the null vertex without one.
  Vd at(const std::string& path) const {
    for (Vd vd = 0; vd < num_vertices(g); ++vd)
      if (csm::CADComponent::is(g[vd].type()) && csm::cad_component::path(g, vd) == path) return vd;
    return csm::null_vertex;
  }

  Vd add_virtual_geometry(const std::string& name) { return add(g, boost::make_shared<csm::VirtualGeometry>(name)); }

  /// A reference named `name` with `path`, linked to `vg`.
  Vd add_reference(const std::string& name, const std::string& path, Vd vg) {
    auto ref = boost::make_shared<csm::CADReference>(name);
    ref->path(path);
    const Vd vd = add(g, ref);
    orvo::graph::add_edge(g, vg, vd, csm::edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE, false, false);
    return vd;
  }
};

}  // namespace kest::cad_tests
