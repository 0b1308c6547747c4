/*
 * Checks the settings record that a ModelGraph carries, through two views: Traits::get reaches the
 * raw record, while GraphPropertyFunc puts rules in front of it. The tests use the raw record to
 * set up a state or to see what a call left behind. Access to the indices depends on the record's
 * global_indices_uptodate flag, while the label updates walk the vertices and raise stored maxima.
 * Failures are compared by their full message, so rewording one in the library means changing it
 * here too.
 */
#include <gtest/gtest.h>

#include "graph_test_support.hpp"
#include "tamrel/csm/elements.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"

namespace {

using namespace graph_test;
using tamrel::csm::GraphPropertyFunc;
using Traits = orvo::graph::graph_property_traits<ModelGraph>;

TEST(GraphProperty, NewGraphHasTheDefaults) {
  ModelGraph g;
  const auto& r = Traits::get(g);
  EXPECT_EQ(r.max_node_label, 0u);
  EXPECT_EQ(r.max_element_label, 0u);
  EXPECT_DOUBLE_EQ(r.average_element_size, -1.0);
  EXPECT_TRUE(r.use_default_section_tolerances);
  EXPECT_TRUE(r.scope_includes_solver_elements);
  EXPECT_FALSE(r.offsets_uptodate);
  EXPECT_FALSE(r.global_indices_uptodate);
  EXPECT_DOUBLE_EQ(r.angle_tolerance, 1.0);
  EXPECT_DOUBLE_EQ(r.relative_thickness_tolerance, 0.01);
  EXPECT_DOUBLE_EQ(r.minimum_analysis_ply_thickness, 0.000001);
  // Stops the test on a null pointer, since the next line dereferences it.
  ASSERT_TRUE(r.unit_system);
  EXPECT_EQ(r.unit_system->type(), 0);
  EXPECT_TRUE(r.free_vertex_slots.empty());
  EXPECT_TRUE(r.field_variable_names.empty());

  GraphPropertyFunc<ModelGraph> f(g);
  EXPECT_EQ(f.unit_system(), r.unit_system);  // a copy of the pointer, same object
  EXPECT_EQ(f.h5_cache_path(), "");
  EXPECT_FALSE(f.post_processing_model());
}

// A new graph has global_indices_uptodate as false; the first half runs in that state, the second
// after raising the flag by hand in the raw record.
TEST(GraphProperty, GuardedIndicesNeedUpToDateGlobalIndices) {
  ModelGraph g;
  GraphPropertyFunc<ModelGraph> f(g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { f.max_global_node_index(); }),
            "GraphPropertyFunc: Global max_global_node_index is not uptodate! Update model.");
  // Plain function pointers suffice because the lambdas capture nothing. The name becomes part of
  // the expected message, so it must match the library's wording exactly.
  struct Row {
    void (*set)(GraphPropertyFunc<ModelGraph>&);
    const char* name;
  };
  const Row rows[] = {
      {[](GraphPropertyFunc<ModelGraph>& x) { x.max_global_node_index(5); }, "max_global_node_index"},
      {[](GraphPropertyFunc<ModelGraph>& x) { x.max_global_element_index(5); }, "max_global_element_index"},
      {[](GraphPropertyFunc<ModelGraph>& x) { x.max_elem_wise_ply_property_index(5); },
       "max_elem_wise_ply_property_index"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = thrown_text<orvo::runtime_error>([&] { row.set(f); });
    EXPECT_EQ(text, std::string("GraphPropertyFunc: Can not set ") + row.name +
                        " because model is not uptodate! Update model.");
  }
  // Read from the raw record because the getter itself throws in this state; the zeros show that
  // each setter refused before storing its 5.
  EXPECT_EQ(Traits::get(g).max_global_node_index, 0u);
  EXPECT_EQ(Traits::get(g).max_global_element_index, 0u);
  EXPECT_EQ(Traits::get(g).max_elem_wise_ply_property_index, 0u);

  Traits::get(g).global_indices_uptodate = true;
  f.max_global_node_index(12);
  f.max_global_element_index(7);
  EXPECT_EQ(f.max_global_node_index(), 12u);
  EXPECT_EQ(f.max_global_element_index(), 7u);
}

// An update starts from the stored maximum and returns the larger of that and the labels found:
// nodes 40 and 4000000000 against 50 give 4000000000, shells 3 and 12 against 9 give 12.
TEST(GraphProperty, LabelMaximaNeverGoDown) {
  ModelGraph g;
  GraphPropertyFunc<ModelGraph> f(g);
  Traits::get(g).max_node_label = 50;
  Traits::get(g).max_element_label = 9;
  EXPECT_EQ(f.update_max_global_node_index(), 50u);  // no nodes yet
  EXPECT_EQ(f.update_max_global_element_index(), 9u);

  add_new<Node>(g, 40u);
  add_new<Node>(g, 4000000000u);  // above the signed 32-bit range
  add_new<tamrel::csm::LayeredShell4N>(g, 3u);
  add_new<tamrel::csm::LayeredShell4N>(g, 12u);
  add_empty(g);
  EXPECT_EQ(f.update_max_global_node_index(), 4000000000u);
  EXPECT_EQ(f.update_max_global_element_index(), 12u);
}

TEST(GraphProperty, OneLabelWalkLeavesWhatTheTwoWalksLeave) {
  // A vertex is a labelled node or shell, an empty slot, or a node or shell
  // type without its entity (which the walks cannot read).
  enum Kind { node, shell, empty, bare_node, bare_shell };
  struct Case {
    const char* name;
    std::vector<std::pair<Kind, std::uint32_t>> vertices;
  };
  const std::vector<Case> cases = {
      {"mixed, below and above the start", {{node, 7}, {shell, 30}, {empty, 0}, {node, 4000000000u}, {shell, 2}}},
      {"no labelled vertex", {{empty, 0}}},
      {"a shell without entity after the nodes", {{shell, 40}, {node, 90}, {bare_shell, 0}, {shell, 60}, {node, 95}}},
      {"a node without entity after a high shell", {{shell, 80}, {node, 60}, {bare_node, 0}, {node, 99}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds afresh for each run, because an update changes the record that the other run starts
    // from.
    const auto build = [&c] {
      ModelGraph g;
      Traits::get(g).max_node_label = 50;
      Traits::get(g).max_element_label = 9;
      for (const auto& [kind, label] : c.vertices) {
        if (kind == node) add_new<Node>(g, label);
        if (kind == shell) add_new<tamrel::csm::LayeredShell4N>(g, label);
        if (kind == empty) add_empty(g);
        if (kind == bare_node) g[add_empty(g)].reset_type(tamrel::csm::entity_base::NODE, true);
        if (kind == bare_shell) g[add_empty(g)].reset_type(tamrel::csm::entity_base::LAYERED_SHELL4N, true);
      }
      return g;
    };
    ModelGraph two = build();
    GraphPropertyFunc<ModelGraph> f2(two);
    // Both walks share one lambda, so an exception in the node walk skips the element walk; in the
    // fourth case the element maximum then stays at 9 though shell 80 comes before the bare node.
    const std::string two_error = thrown_text<std::exception>([&] {
      f2.update_max_global_node_index();
      f2.update_max_global_element_index();
    });
    ModelGraph one = build();
    GraphPropertyFunc<ModelGraph> f1(one);
    EXPECT_EQ(thrown_text<std::exception>([&] { f1.update_max_global_labels(); }), two_error);
    // Compared after a failure too: in the third case the combined walk meets the bare shell
    // before node 95, yet must leave the node maximum that a separate node walk leaves.
    EXPECT_EQ(Traits::get(one).max_node_label, Traits::get(two).max_node_label);
    EXPECT_EQ(Traits::get(one).max_element_label, Traits::get(two).max_element_label);
  }
}

TEST(GraphProperty, UserFieldDataIsBoundsChecked) {
  ModelGraph g;
  // Two entries make index 1 the last valid one and index 2, equal to the size, the first refused.
  // The expected text quotes the asserted expression, so renaming a variable in it breaks this
  // test.
  Traits::get(g).user_field_data = {{1.0, 2.0}, {3.0}};
  EXPECT_EQ(tamrel::csm::graph_property::user_field_data(g, 1), std::vector<double>{3.0});
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { tamrel::csm::graph_property::user_field_data(g, 2); }),
            "Assertion 'index < "
            "orvo::graph::graph_property_traits<GraphT>::get(graph_).user_field_data.size()' "
            "failed. user_field_data access failed: obj_index larger than size of "
            "user_field_data container.");
}

}  // namespace
