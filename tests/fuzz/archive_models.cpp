/*
 * Supplies the models that archive images are read into and the scopes that address their
 * elements. `archive_model` builds a graph from the fixtures for one element kind and collects
 * each element's label and integration point count; `archive_scope` then shares that graph and
 * copies the labels into the context the readers take. Call them in that order, since the scope is
 * derived from a finished model.
 */
#include "tests/fuzz/archive_models.hpp"

#include <boost/make_shared.hpp>

#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"

namespace kest_fuzz {

using E = tamrel::csm::entity_base;

// Position matters here: callers pick a kind by index, so reordering or inserting entries makes a
// stored input run against a different element kind.
const std::vector<E::id_type>& archive_element_kinds() {
  static const std::vector<E::id_type> kinds = {
      E::LAYERED_SHELL4N,      E::LAYERED_SHELL8N,      E::LAYERED_SHELL3N,
      E::LAYERED_SHELL4NQM6,   E::LAYERED_SHELL6N,      E::TETRA4N,
      E::TETRA10N,             E::PYRAMID5N,            E::PYRAMID13N,
      E::HEXA8N,               E::HEXA20N,              E::PRISM6N,
      E::PRISM15N,             E::LAYERED_HEXA8N,       E::LAYERED_HEXA20N,
      E::LAYERED_PRISM6N,      E::LAYERED_PRISM15N,     E::INTERFACE_ELEMENT6N,
      E::INTERFACE_ELEMENT8N,  E::INTERFACE_ELEMENT12N, E::INTERFACE_ELEMENT16N};
  return kinds;
}

ArchiveModel archive_model(E::id_type kind) {
  ArchiveModel model;
  std::vector<std::uint64_t> elements;
  if (kind == E::LAYERED_SHELL4N) {
    kest::fixtures::PlateOptions options;
    options.nx = 2;
    options.ny = 1;
    options.derived_plies = true;
    auto plate = kest::fixtures::make_plate(options);
    const auto material = kest::fixtures::t300_5208();
    // The fixture's plies get their material here, while the vertex numbers in `analysis_plies`
    // still refer to `plate.graph`; it is moved from below.
    for (const auto ply : plate.analysis_plies)
      plate.graph[ply].get<tamrel::csm::AnalysisPly>()->material(material);
    orvo::graph::graph_property_traits<tamrel::csm::ModelGraph>::get(plate.graph).unit_system =
        boost::make_shared<tamrel::csm::UnitSystem>(tamrel::csm::make_unit_system("MPA"));
    kest::fixtures::number_objects(plate.graph);
    elements = plate.elements;
    model.graph = std::make_shared<tamrel::csm::ModelGraph>(std::move(plate.graph));
  } else {
    auto mesh = kest::fixtures::reference_element(kind);
    elements = mesh.elements;
    model.graph = std::make_shared<tamrel::csm::ModelGraph>(std::move(mesh.graph));
  }
  // Labels and points grow in the same pass, so entry k of both describes the same element. The
  // vertex numbers still hold after the move of the graph.
  for (const auto e : elements) {
    const auto* element = (*model.graph)[e].get_raw<tamrel::csm::Element>();
    model.labels.push_back(element->label());
    model.points.push_back(element->num_gauss_points());
  }
  return model;
}

kest::vexa::ScopeContext archive_scope(const ArchiveModel& model, int eval_mode) {
  kest::vexa::ScopeContext scope;
  // Shared, not copied: a change made through the scope shows in the caller's model.
  scope.model = model.graph;
  scope.elem_label2vd_map =
      std::make_shared<const kest::vexa::LabelMap>(kest::vexa::element_label_map(*model.graph, {}));
  scope.eval_mode = eval_mode;
  scope.scope_labels = std::make_shared<const std::vector<std::uint32_t>>(model.labels);
  scope.input_name = "fuzz";
  return scope;
}

}  // namespace kest_fuzz
