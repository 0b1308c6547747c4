/*
 * Checks that typed functors bind to a graph vertex only when its entity has the functor's own
 * type id, and pins the exact assertion texts for a mismatch. The tests put entities into a small
 * graph, construct functors on their vertices and read through them. Binding through a constant
 * graph gives a functor that still reads but refuses mutable access.
 */
#include <gtest/gtest.h>

#include "graph_test_support.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/csm/oriented_selection_set_func.hpp"
#include "tamrel/src/csm/solid_model/solid_model_funcs.hpp"
#include "tamrel/src/csm/solution_func.hpp"

namespace {

using namespace graph_test;
using namespace tamrel::csm;

TEST(EntityFunc, SolutionFunctorChecksTheExactType) {
  ModelGraph g;
  auto solution = boost::make_shared<Solution>();
  solution->has_element_temperatures(true);
  const auto sol_vd = add(g, solution);
  const auto env_vd = add_new<EnvelopeSolution>(g);

  // The null vertex is exempt from the type check, so a functor can be made without an entity.
  EXPECT_NO_THROW(SolutionFunc<ModelGraph>(g, null_vertex));
  SolutionFunc<ModelGraph> f(g, sol_vd);
  EXPECT_TRUE(f.has_element_temperatures());
  EXPECT_FALSE(f.has_progressive_damage());
  EXPECT_EQ(&f.graph(), &g);
  EXPECT_EQ(f.entity(), solution);

  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { SolutionFunc<ModelGraph>(g, env_vd); }),
            "Assertion 'graph[vd].template is<EntityT>()' failed. Type mismatch or invalid vertex "
            "descriptor in EntityFunc constructor. Entity type of functor 702!= entity type of "
            "vertex703");
}

TEST(EntityFunc, MutableAndConstantConstructorsDifferByOneBlank) {
  ModelGraph g;
  const auto ply = add_new<ModelingPly>(g);
  // The same graph seen as constant selects the other constructor, whose message has a blank
  // before the final id.
  const ModelGraph& cg = g;
  const std::string mutable_text =
      thrown_text<orvo::assertion_error>([&] { LookUpTable1DFunc<ModelGraph>(g, ply); });
  const std::string constant_text =
      thrown_text<orvo::assertion_error>([&] { LookUpTable1DFunc<ModelGraph>(cg, ply); });
  EXPECT_TRUE(mutable_text.ends_with("911!= entity type of vertex31")) << mutable_text;
  EXPECT_TRUE(constant_text.ends_with("911!= entity type of vertex 31")) << constant_text;
}

TEST(EntityFunc, ConstantFunctorReadsButCannotWrite) {
  ModelGraph g;
  auto table = boost::make_shared<LookUpTable1D>("T");
  // Coordinates are given out of order on purpose: sorting must move whole rows, so 2.0 keeps its
  // 0.2 and ends last.
  table->set_coordinates({2.0, 0.0, 1.0});
  table->add_column("Thickness", std::vector<double>{0.2, 0.0, 0.1});
  const auto vd = add(g, table);
  const ModelGraph& cg = g;
  const LookUpTable1DFunc<ModelGraph> f(cg, vd);
  EXPECT_EQ(&f.cgraph(), &cg);
  EXPECT_EQ(f.entity()->name(), "T");
  const std::vector<std::pair<double, double>> expected{{0.0, 0.0}, {1.0, 0.1}, {2.0, 0.2}};
  EXPECT_EQ(f.sorted_table_data("Thickness"), expected);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { f.graph(); }),
            "Assertion 'p_graph__ != 0' failed. Pointer to Graph not set.");
  // An unknown column yields an empty result, not an exception.
  EXPECT_TRUE(f.sorted_table_data("Missing").empty());
}

TEST(EntityFunc, EveryFunctorRefusesAnotherType) {
  ModelGraph g;
  const auto sol = add_new<Solution>(g);
  // The vertex holds a Solution, hence the fixed 702 at the end; only the functor's own id varies
  // between calls.
  const auto check = [&](auto make, int functor_type) {
    const std::string text = thrown_text<orvo::assertion_error>(make);
    EXPECT_TRUE(text.ends_with(std::to_string(functor_type) + "!= entity type of vertex702"))
        << text;
  };
  check([&] { LookUpTable3DFunc<ModelGraph>(g, sol); }, 913);
  check([&] { OrientedSelectionSetFunc<ModelGraph>(g, sol); }, 306);
  check([&] { solid_model::ExtrusionGuideFunc<ModelGraph>(g, sol); }, 903);
  check([&] { solid_model::SnapToGeometryFunc<ModelGraph>(g, sol); }, 904);
  check([&] { solid_model::CutOffGeometryFunc<ModelGraph>(g, sol); }, 905);
  // The counterpart to the refusals: a vertex of the matching type is accepted and its entity can
  // be read.
  const auto guide = add_new<solid_model::ExtrusionGuide>(g, "Guide.1");
  EXPECT_EQ(solid_model::ExtrusionGuideFunc<ModelGraph>(g, guide).entity()->name(), "Guide.1");
}

}  // namespace
