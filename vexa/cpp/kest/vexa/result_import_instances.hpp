/*
 * Lists the function templates used to bring solver results into the model and declares them as
 * explicit instantiations for ModelGraph, so including code links to one shared copy of each. The
 * signatures span three nested scopes: layer counting, the element and node label maps, and the
 * helpers that work on result containers and post-processing records. For num_layers the filter
 * type is fixed as well, to the entity filter predicate over a const ModelGraph; a call with
 * another predicate type is instantiated where it is used.
 */
#pragma once
/// The solver result import that `kest_vexa` instantiates once for the model
/// graph; include this beside its headers in code that links it.

#include <cstdint>

#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/graph_filter_predicates.hpp"
#include "tamrel/src/io/load_results_helper.hpp"
#include "tamrel/src/io/result_label_maps.hpp"

// Expanded twice: as `extern template` here and as the instantiations in
// result_import_instances.cpp.
#define KEST_RESULT_IMPORT_INSTANCES(PREFIX)                                                       \
  namespace tamrel::csm::layered_element {                                                         \
  PREFIX unsigned num_layers(const ModelGraph&, std::uint64_t,                                     \
                             const tamrel::entity_filter_predicate<const ModelGraph>&);            \
  }                                                                                                \
  namespace tamrel::io {                                                                           \
  PREFIX ElementLabelMap make_element_label_map(const csm::ModelGraph&);                           \
  PREFIX NodeLabelMap make_node_label_map(const csm::ModelGraph&);                                 \
  namespace load_results_helper {                                                                  \
  PREFIX bool has_duplicate_nodes(const csm::ModelGraph&, std::uint64_t);                          \
  PREFIX bool fill_element_pp_pmaps_from_kelvo_data(const quobin::ResultContainer&,                \
                                                    const quobin::ResultContainer&, bool,          \
                                                    const csm::ModelGraph&,                        \
                                                    csm::PostProcRecords&);                        \
  }                                                                                                \
  }

// Expand this at global scope and after the includes, since the macro opens the tamrel namespaces
// itself and the templates must be declared by then. The matching source file includes this header
// before it expands the list with plain `template`; that order is required, because in one
// translation unit an instantiation definition must follow its declaration.
KEST_RESULT_IMPORT_INSTANCES(extern template)
