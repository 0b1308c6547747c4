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
  ASSERT_TRUE(r.unit_system);
  EXPECT_EQ(r.unit_system->type(), 0);
  EXPECT_TRUE(r.free_vertex_slots.empty());
  EXPECT_TRUE(r.field_variable_names.empty());

  GraphPropertyFunc<ModelGraph> f(g);
  EXPECT_EQ(f.unit_system(), r.unit_system);  // a copy of the pointer, same object
  EXPECT_EQ(f.h5_cache_path(), "");
  EXPECT_FALSE(f.post_processing_model());
}

TEST(GraphProperty, GuardedIndicesNeedUpToDateGlobalIndices) {
  ModelGraph g;
  GraphPropertyFunc<ModelGraph> f(g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { f.max_global_node_index(); }),
            "GraphPropertyFunc: Global max_global_node_index is not uptodate! Update model.");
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
  EXPECT_EQ(Traits::get(g).max_global_node_index, 0u);
  EXPECT_EQ(Traits::get(g).max_global_element_index, 0u);
  EXPECT_EQ(Traits::get(g).max_elem_wise_ply_property_index, 0u);

  Traits::get(g).global_indices_uptodate = true;
  f.max_global_node_index(12);
  f.max_global_element_index(7);
  EXPECT_EQ(f.max_global_node_index(), 12u);
  EXPECT_EQ(f.max_global_element_index(), 7u);
}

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

TEST(GraphProperty, UserFieldDataIsBoundsChecked) {
  ModelGraph g;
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
