/*
 * Gives the mesh tests short names for the fixtures and base types, and one shared list of element
 * ids to loop over.
 */
#pragma once
// Helpers for the mesh tests.

#include <string>

#include "tests/fixtures/mesh_builders.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"
#include "tests/support/thrown_text.hpp"

namespace mesh_test {

using namespace kest::fixtures;
using tamrel::csm::entity_base;
using tamrel::csm::edge_base;
using E = entity_base;

using kest::test_support::thrown_text;

/// All 22 element type ids.
inline const std::vector<E::id_type>& all_element_ids() {
  // Built on the first call and returned by reference, so the list lives until the program ends. A
  // test that wants some kinds skips the others itself.
  static const std::vector<E::id_type> ids = {
      E::LAYERED_SHELL4N, E::LAYERED_SHELL8N, E::LAYERED_SHELL3N, E::LAYERED_SHELL4NQM6,
      E::LAYERED_SHELL6N, E::TETRA4N, E::TETRA10N, E::PYRAMID5N, E::PYRAMID13N, E::HEXA8N,
      E::HEXA20N, E::PRISM6N, E::PRISM15N, E::LAYERED_HEXA8N, E::LAYERED_HEXA20N,
      E::LAYERED_PRISM6N, E::LAYERED_PRISM15N, E::INTERFACE_ELEMENT6N, E::INTERFACE_ELEMENT8N,
      E::INTERFACE_ELEMENT12N, E::INTERFACE_ELEMENT16N, E::LAYERED_POLYHEDRON};
  return ids;
}

}  // namespace mesh_test
