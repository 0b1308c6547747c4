#pragma once
/// The registration steps of `_app_core`, one source each so they compile
/// in parallel.

namespace tamrel::python::app_core {

/// `id_type` (every entity type id) and `status_type`, values by name only.
void register_enumerations();
/// `EdgeDescriptor` and `ModelGraph`.
void register_graph();
/// `entity_base` and the returned entity classes of their own family.
void register_entities();
/// The returned families (sequence entities, result data) and the graph
/// functors; after `register_entities`.
void register_families();

void register_app_core_module();

}  // namespace tamrel::python::app_core
