/*
 * Checks how create_element turns a type id into a vertex of a ModelGraph. The tests cover the
 * class, type and label of the new entity, the refusal of unknown ids, and the reuse of freed
 * vertex slots. Each test starts from an empty graph, so vertex counts and slot numbers can be
 * compared with fixed values.
 */
#include <gtest/gtest.h>

#include "mesh_test_support.hpp"

namespace {

using namespace mesh_test;
using tamrel::csm::ModelGraph;
using namespace tamrel::csm;

// Wraps the member template in a plain function, so that a table row can hold the class check as a
// pointer.
template <typename T>
bool is_class(const ModelGraph& g, Vd vd) {
  return g[vd].is<T>();
}

TEST(CreateElement, EveryIdMakesItsClassWithTheLabel) {
  struct Row {
    E::id_type id;
    bool (*is)(const ModelGraph&, Vd);
    const char* name;
  };
  const Row rows[] = {
      {E::LAYERED_SHELL4N, &is_class<LayeredShell4N>, "LayeredShell4N"},
      {E::LAYERED_SHELL8N, &is_class<LayeredShell8N>, "LayeredShell8N"},
      {E::LAYERED_SHELL3N, &is_class<LayeredShell3N>, "LayeredShell3N"},
      {E::LAYERED_SHELL4NQM6, &is_class<LayeredShell4NQM6>, "LayeredShell4NQM6"},
      {E::LAYERED_SHELL6N, &is_class<LayeredShell6N>, "LayeredShell6N"},
      {E::TETRA4N, &is_class<Tetra4N>, "Tetra4N"},
      {E::TETRA10N, &is_class<Tetra10N>, "Tetra10N"},
      {E::PYRAMID5N, &is_class<Pyramid5N>, "Pyramid5N"},
      {E::PYRAMID13N, &is_class<Pyramid13N>, "Pyramid13N"},
      {E::HEXA8N, &is_class<Hexa8N>, "Hexa8N"},
      {E::HEXA20N, &is_class<Hexa20N>, "Hexa20N"},
      {E::PRISM6N, &is_class<Prism6N>, "Prism6N"},
      {E::PRISM15N, &is_class<Prism15N>, "Prism15N"},
      {E::LAYERED_HEXA8N, &is_class<LayeredHexa8N>, "LayeredHexa8N"},
      {E::LAYERED_HEXA20N, &is_class<LayeredHexa20N>, "LayeredHexa20N"},
      {E::LAYERED_PRISM6N, &is_class<LayeredPrism6N>, "LayeredPrism6N"},
      {E::LAYERED_PRISM15N, &is_class<LayeredPrism15N>, "LayeredPrism15N"},
      {E::INTERFACE_ELEMENT6N, &is_class<InterfaceElement6N>, "InterfaceElement6N"},
      {E::INTERFACE_ELEMENT8N, &is_class<InterfaceElement8N>, "InterfaceElement8N"},
      {E::INTERFACE_ELEMENT12N, &is_class<InterfaceElement12N>, "InterfaceElement12N"},
      {E::INTERFACE_ELEMENT16N, &is_class<InterfaceElement16N>, "InterfaceElement16N"},
      {E::LAYERED_POLYHEDRON, &is_class<LayeredPolyhedron>, "LayeredPolyhedron"},
  };
  // Compares the number of rows with the shared id list and stops the test if they differ, so an
  // id added there calls for a row here.
  ASSERT_EQ(std::size(rows), all_element_ids().size());
  ModelGraph g;
  // Labels run from 100 to 121, one per row, so a label carried over from another element would
  // show.
  std::uint32_t label = 100;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Vd vd = create_element(g, r.id, label);
    EXPECT_TRUE(r.is(g, vd));
    EXPECT_EQ(g[vd].type(), r.id);
    EXPECT_FALSE(g[vd].defining);
    // The new vertex has no edges yet; linking it to nodes is a separate step.
    EXPECT_EQ(out_degree(vd, g), 0u);
    // Read through the family, as every caller does.
    const auto element = g[vd].get<Element>();
    EXPECT_EQ(element->label(), label);
    EXPECT_EQ(element->type_name(), r.name);
    ++label;
  }
}

TEST(CreateElement, UnknownIdsRaiseAndLeaveTheGraph) {
  ModelGraph g;
  // One valid element first, so the count below must stay at 1: a refused call may not leave a
  // half-made vertex behind.
  create_element(g, E::LAYERED_SHELL4N, 1);
  for (const int id : {122, 127, 129, 135, 160, 165, 184, 191, 1}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(thrown_text<orvo::runtime_error>(
                  [&] { create_element(g, static_cast<E::id_type>(id), 7); }),
              "Failed to create new element in graph, unknown type specified: " + std::to_string(id));
    EXPECT_EQ(num_vertices(g), 1u);
  }
}

TEST(CreateElement, TakesTheLowestFreeSlot) {
  ModelGraph g;
  for (std::uint32_t i = 0; i < 4; ++i) create_element(g, E::HEXA8N, i + 1);
  // Slot 2 is freed before slot 1, yet the next element must land in 1, and not in 2 or in a fifth
  // vertex. A slot is emptied before it is entered as free.
  for (const Vd slot : {2u, 1u}) {
    g[slot].clear();
    orvo::graph::graph_property_traits<ModelGraph>::get(g).free_vertex_slots.insert(slot);
  }
  EXPECT_EQ(create_element(g, E::LAYERED_SHELL3N, 9), 1u);
  EXPECT_TRUE(g[1].is<LayeredShell3N>());
  EXPECT_EQ(g[1].get<Element>()->label(), 9u);
}

}  // namespace
