// Invalidating what depends on removed or renumbered sequence entities, and
// the copies and links of plies, layers and butt joints at graph level.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/csm/sequence_entity_editing.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/propagation/propagation_test_support.hpp"

namespace {

using namespace kest::propagation_test;

auto& record(ModelGraph& g) { return orvo::graph::graph_property_traits<ModelGraph>::get(g); }

// Gives one entry per parallel edge, in out-edge order; comparing with a one-element list
// therefore also proves that a link was not doubled.
std::vector<edge_base::id_type> edge_types(const ModelGraph& g, Vd u, Vd v) {
  std::vector<edge_base::id_type> out;
  for (auto [it, end] = out_edges(u, g); it != end; ++it)
    if (target(*it, g) == v) out.push_back(g[*it].type());
  return out;
}

// --- Invalidators -----------------------------------------------------------

/// The plate with one ply, an interface layer on the same set, sensors of
/// kinds 0, 1 and 2, sampling points on element 0 and on none, a section
/// cut, a solid model on the plate's set and one on an empty set, a
/// solution with its plot; every flag up to date.
struct Dependents {
  fx::Plate p;
  // The solid model on the empty set. No expected set below names it, so a step that marked solid
  // models without regard to their elements would fail.
  Vd off_model = csm::null_vertex;

  Dependents() : p(make()) {
    ModelGraph& g = p.graph;
    const Vd empty_set = fx::add_entity(g, E::ELEMENT_SET);
    off_model = fx::add_entity(g, E::SOLID_MODEL);
    orvo::graph::add_edge(g, off_model, empty_set, edge_base::SOLID_MODEL_ELEMENT_SET, false, false);
    // Runs after the additional model and its set exist, so that off_model starts with true flags
    // as well; vertices without flags are left out.
    for (Vd v = 0; v < num_vertices(g); ++v)
      if (!fx::flags(g, v).empty()) fx::set_all_flags(g, v, true);
    // The offsets flag sits in the graph's record, not on a vertex, so the loop above does not
    // reach it.
    record(g).offsets_uptodate = true;
  }

  static fx::Plate make() {
    fx::PlateOptions o;
    o.interface_layer = true;
    o.sensor_types = {0, 1, 2};
    o.sampling_point_elements = {0, -1};
    o.section_cuts = 1;
    o.solid_model = true;
    o.solutions = 1;
    return fx::make_plate(o);
  }

  /// Names of the dependents now out of date.
  std::set<std::string> stale() {
    ModelGraph& g = p.graph;
    std::set<std::string> out;
    // at() throws for a flag the vertex does not have, so a misspelt name fails the test instead
    // of reading as up to date.
    const auto check = [&](const std::string& name, Vd v, const char* flag) {
      if (!fx::flags(g, v).at(flag)) out.insert(name + "." + flag);
    };
    for (const char* flag : {"section_cut_uptodate", "directions_uptodate", "measures_uptodate"})
      check("cut", p.section_cuts[0], flag);
    for (const char* flag : {"elements_uptodate", "solids_uptodate"}) {
      check("model", p.solid_model, flag);
      check("off_model", off_model, flag);
    }
    // The names follow the order of sensor_types, so sensor2 is the sensor of kind 2, which no
    // expected set contains.
    for (std::size_t i = 0; i < p.sensors.size(); ++i) check("sensor" + std::to_string(i), p.sensors[i], "sensor_uptodate");
    check("point_on_element", p.sampling_points[0], "sampling_point_uptodate");
    check("point_on_none", p.sampling_points[1], "sampling_point_uptodate");
    check("solution", p.solutions[0], "fem_uptodate");
    check("plot", p.plots[0], "plot_uptodate");
    if (!record(g).offsets_uptodate) out.insert("offsets");
    return out;
  }
};

TEST(InvalidateDependents, MarksByListAndForm) {
  const std::set<std::string> geometry = {"cut.section_cut_uptodate", "cut.directions_uptodate",
                                          "cut.measures_uptodate", "model.elements_uptodate",
                                          "model.solids_uptodate"};
  // The ply form marks the five flags of the geometry form and seven more, 12 names in all.
  // sensor2 and both off_model flags are absent, so they must stay up to date even then.
  std::set<std::string> ply = geometry;
  ply.insert({"solution.fem_uptodate", "offsets", "sensor0.sensor_uptodate", "sensor1.sensor_uptodate",
              "point_on_element.sampling_point_uptodate", "point_on_none.sampling_point_uptodate",
              "plot.plot_uptodate"});
  // A point on no layered element is stale whatever the list.
  const std::set<std::string> ply_empty = {"plot.plot_uptodate", "point_on_none.sampling_point_uptodate"};
  // With none the list stays empty, which is a valid call: the geometry form then marks nothing,
  // the ply form still marks two dependents.
  enum class Listed { none, ply, layer };
  struct Case {
    const char* name;
    bool ply_form;
    Listed listed;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"geometry, empty list", false, Listed::none, {}},
      {"ply, empty list", true, Listed::none, ply_empty},
      {"geometry, ply", false, Listed::ply, geometry},
      {"geometry, layer", false, Listed::layer, geometry},
      {"ply, ply", true, Listed::ply, ply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dependents d;
    std::vector<Vd> list;
    if (c.listed == Listed::ply) list.push_back(d.p.modeling_plies[0]);
    if (c.listed == Listed::layer) list.push_back(d.p.interface_layer);
    // Snapshot of the state words: the marking may clear uptodate flags but must leave the
    // state_word of each vertex as it was.
    std::vector<std::uint64_t> words;
    for (Vd v = 0; v < num_vertices(d.p.graph); ++v) words.push_back(d.p.graph[v].state_word);
    if (c.ply_form)
      csm::graph::invalidate_ply_dependents(d.p.graph, list);
    else
      csm::graph::invalidate_geometry_dependents(d.p.graph, list);
    EXPECT_EQ(d.stale(), c.expected);
    for (Vd v = 0; v < num_vertices(d.p.graph); ++v) EXPECT_EQ(d.p.graph[v].state_word, words[v]);
  }
}

// A stale solids flag beforehand keeps the model from being touched: elements_uptodate stays true,
// whereas the same call on a fully up-to-date model clears both flags, as the table test above
// expects.
TEST(InvalidateDependents, LeavesSolidModelWhoseSolidsAreAlreadyStale) {
  Dependents d;
  fx::set_flags(d.p.graph, d.p.solid_model, {"solids_uptodate"}, false);
  csm::graph::invalidate_geometry_dependents(d.p.graph, {d.p.modeling_plies[0]});
  EXPECT_TRUE(fx::flags(d.p.graph, d.p.solid_model).at("elements_uptodate"));
}

TEST(InvalidateDependents, DeletedLayerMarksOnlyWhatLiesOnItsElements) {
  Dependents d;
  const Vd layer = d.p.interface_layer;
  // Deleting the layer leaves the same five flags stale as listing it in the geometry form does;
  // sensors, sampling points, solution, plot and offsets keep theirs.
  csm::interface_layer::delete_interface_layer(d.p.graph, layer);
  // The solid model on an empty set keeps both flags.
  EXPECT_EQ(d.stale(), (std::set<std::string>{"cut.section_cut_uptodate", "cut.directions_uptodate",
                                              "cut.measures_uptodate", "model.elements_uptodate",
                                              "model.solids_uptodate"}));
  // The dependents were read above by descriptors taken before the deletion, so it must not
  // renumber them; the index of the deleted layer is recorded in free_vertex_slots instead.
  EXPECT_EQ(record(d.p.graph).free_vertex_slots.count(layer), 1u);
}

// --- Copies and links -------------------------------------------------------

fx::Plate two_sets(bool overlapping) {
  // One plate serves several tests: the overlap check and the link errors take the overlapping
  // form, the copy and link tests the other one.
  fx::PlateOptions o;
  o.second_set = true;
  o.second_set_elements = overlapping ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{};
  o.interface_layer = true;
  o.angle_1 = {0.0, 10.0};
  fx::PlyLayout layout;
  layout.cutoff_rule = 1;
  o.plies = {layout};
  return fx::make_plate(o);
}

TEST(OverlapCheck, CandidateAgainstLinkedSets) {
  // The plate's set covers all four shells, the second set two of them; a
  // set of no shells overlaps nothing.
  fx::Plate p = two_sets(true);
  ModelGraph& g = p.graph;
  const Vd ply = p.modeling_plies[0];
  const Vd layer = p.interface_layer;
  const Vd lone = fx::add_entity(g, E::ORIENTED_SELECTION_SET);
  std::vector<std::uint64_t> words;
  for (Vd v = 0; v < num_vertices(g); ++v) words.push_back(g[v].state_word);
  // The last argument picks how an overlap is reported: with false the call returns false, with
  // true it throws the text expected below. Without an overlap it returns true.
  EXPECT_FALSE(csm::graph::oriented_selection_set_overlap_check(g, ply, p.second_set, false));
  EXPECT_EQ(thrown_text([&] { csm::graph::oriented_selection_set_overlap_check(g, ply, p.second_set, true); }),
            "Oriented element-set provided is overlapping with oriented element-sets already assigned!");
  EXPECT_TRUE(csm::graph::oriented_selection_set_overlap_check(g, ply, lone, true));
  // Re-linking a set already linked is no overlap with itself.
  EXPECT_TRUE(csm::graph::oriented_selection_set_overlap_check(g, layer, p.oriented_selection_set, true));
  for (Vd v = 0; v < num_vertices(g); ++v) EXPECT_EQ(g[v].state_word, words[v]);

  const std::size_t edges = num_edges(g);
  EXPECT_EQ(thrown_text([&] { csm::modeling_ply::add_aligned_pick_group(g, ply, p.second_set); }),
            "Oriented element-set provided is overlapping with oriented element-sets already assigned!");
  EXPECT_EQ(thrown_text([&] { csm::interface_layer::add_aligned_pick_group(g, layer, p.second_set); }),
            "Oriented element-set provided is overlapping with oriented element-sets already assigned!");
  EXPECT_EQ(num_edges(g), edges);
}

TEST(LinkErrors, RaiseBeforeAnyEdge) {
  fx::Plate p = two_sets(true);
  ModelGraph& g = p.graph;
  const Vd ply = p.modeling_plies[0];
  const Vd layer = p.interface_layer;
  const std::size_t edges = num_edges(g);
  // The message is the key, so the map runs the calls in the order of their texts, not as written
  // here. Each call must therefore leave the graph fit for whichever comes next.
  const std::map<std::string, std::function<void()>> calls = {
      {"add_aligned_pick_group: Vertex provided is not an oriented_selection_set!",
       [&] { csm::modeling_ply::add_aligned_pick_group(g, ply, p.element_set); }},
      {"Vertex provided is not an oriented_selection_set!",
       [&] { csm::interface_layer::add_aligned_pick_group(g, layer, p.element_set); }},
      {"add_open_area_set: Vertex provided is not an element_set or oriented_selection_set!",
       [&] { csm::interface_layer::add_open_area_set(g, layer, p.fabric); }},
      {"Vertex provided is not a Modeling Ply Material",
       [&] { csm::modeling_ply::set_modeling_ply_material(g, ply, p.material); }},
      {"butt_joint_sequence::add_sequence - Vertex is not of type Modeling Ply or Modeling Group.",
       [&] {
         // The joint exists just for this call. When add_sequence throws, the handler removes it
         // so that the graph is as before, then rethrows so that thrown_text still gets the
         // message.
         const Vd joint = fx::add_entity(g, E::BUTT_JOINT_SEQUENCE);
         try {
           csm::butt_joint_sequence::add_sequence(g, joint, p.fabric, csm::ButtJointEdgeProperty::master, 1);
         } catch (...) {
           orvo::graph::remove_vertex(g, joint);
           throw;
         }
       }},
  };
  for (const auto& [message, call] : calls) {
    EXPECT_EQ(thrown_text(call), message);
    EXPECT_EQ(num_edges(g), edges);
  }
}

TEST(PlyCopy, CopiesMaterialRulesAndColumnsAsOwnObjects) {
  fx::Plate p = two_sets(false);
  ModelGraph& g = p.graph;
  const Vd source = p.modeling_plies[0];
  // A second material edge: the later one is copied.
  const Vd other = fx::add_entity(g, E::FABRIC);
  orvo::graph::add_edge(g, source, other, edge_base::MODELING_PLY_MATERIAL, false, false);
  // The rule link with its parameters, beside a plain one to a second rule.
  boost::remove_edge(source, p.cutoff_rule, g);
  // The fixture's own edge to this rule is removed first, so the new one is the single link
  // between ply and rule. The values 1.5 and 2.5 make a lost parameter list visible in the copy.
  auto* parameters = new csm::RuleProperty;
  parameters->value_vec_ = {{1.5, 2.5}};
  orvo::graph::add_edge(g, source, p.cutoff_rule, parameters, false, false);
  // Linked after the rule with parameters, so that a search for the source's first OSS_RULE edge
  // finds the one carrying the RuleProperty.
  const Vd plain_rule = fx::add_entity(g, E::CUTOFF_SELECTION_RULE);
  orvo::graph::add_edge(g, source, plain_rule, edge_base::OSS_RULE, false, false);

  const Vd k = csm::modeling_ply::copy_modeling_ply(g, source, csm::null_vertex);
  EXPECT_EQ(edge_types(g, k, other), std::vector<edge_base::id_type>{edge_base::MODELING_PLY_MATERIAL});
  EXPECT_TRUE(edge_types(g, k, p.fabric).empty());
  // Returns the property of the first out-edge of the given type, or null if there is none. The
  // casts below hold only if that first edge carries the class asked for, so the copy must keep
  // the order of the rule links.
  const auto property = [&](Vd from, edge_base::id_type type) -> const csm::edge_base* {
    for (auto [it, end] = out_edges(from, g); it != end; ++it)
      if (g[*it].type() == type) return g[*it].get_raw<csm::edge_base>();
    return nullptr;
  };
  const auto* rule = static_cast<const csm::RuleProperty*>(property(k, edge_base::OSS_RULE));
  const auto* source_rule = static_cast<const csm::RuleProperty*>(property(source, edge_base::OSS_RULE));
  ASSERT_NE(rule, nullptr);
  // Two edges pointing at one parameter object would pass the value check but fail here; a change
  // to one ply's rule values would then reach the other.
  EXPECT_NE(rule, source_rule);
  EXPECT_EQ(rule->value_vec(), source_rule->value_vec());
  const auto* column = static_cast<const csm::LookUpTableColumnProperty*>(property(k, edge_base::LOOKUP_TABLE_COLUMN));
  const auto* source_column =
      static_cast<const csm::LookUpTableColumnProperty*>(property(source, edge_base::LOOKUP_TABLE_COLUMN));
  ASSERT_NE(column, nullptr);
  EXPECT_NE(column, source_column);
  EXPECT_EQ(column->column_name(), source_column->column_name());
  EXPECT_EQ(column->role(), source_column->role());
  // All out-edges of the copy must carry the defining mark, not just the links that are looked up
  // by type.
  for (auto [it, end] = out_edges(k, g); it != end; ++it) EXPECT_TRUE(g[*it].defining);
  EXPECT_EQ(edge_types(g, k, p.cutoff_rule), std::vector<edge_base::id_type>{edge_base::OSS_RULE});
  EXPECT_EQ(edge_types(g, k, plain_rule), std::vector<edge_base::id_type>{edge_base::OSS_RULE});
}

TEST(PlyCopy, WithoutMaterialHasNoMaterialEdgeAndNoWarning) {
  fx::Plate p = two_sets(false);
  ModelGraph& g = p.graph;
  const Vd source = p.modeling_plies[0];
  // Collected first and removed afterwards, because removing an edge can invalidate the out-edge
  // iterators in use.
  std::vector<Vd> materials;
  for (auto [it, end] = out_edges(source, g); it != end; ++it)
    if (g[*it].type() == edge_base::MODELING_PLY_MATERIAL) materials.push_back(target(*it, g));
  for (const Vd m : materials) boost::remove_edge(source, m, g);
  orvo::log::CaptureSink sink;
  const Vd k = csm::modeling_ply::copy_modeling_ply(g, source, csm::null_vertex);
  for (auto [it, end] = out_edges(k, g); it != end; ++it) EXPECT_NE(g[*it].type(), edge_base::MODELING_PLY_MATERIAL);
  EXPECT_TRUE(warnings(sink).empty());
}

TEST(Links, OpenAreaSetsAreReusedNotUnique) {
  fx::Plate p = two_sets(false);
  ModelGraph& g = p.graph;
  const Vd layer = p.interface_layer;
  auto* entity = g[layer].get_raw<csm::InterfaceLayer>();
  const auto open_areas = [&] {
    std::vector<std::pair<Vd, bool>> out;  // (set, flag) of every edge 142, in edge order
    for (auto [it, end] = out_edges(layer, g); it != end; ++it)
      if (g[*it].type() == edge_base::INTERFACE_LAYER_OPEN_AREA) out.emplace_back(target(*it, g), g[*it].defining);
    return out;
  };
  // A plain link already there is taken over and flagged, not doubled.
  orvo::graph::add_edge(g, layer, p.element_set, edge_base::INTERFACE_LAYER_OPEN_AREA, false, false);
  // Taken after the plain link was added, so equal counts below mean that this link was reused.
  const std::size_t edges = num_edges(g);
  for (int round = 0; round < 2; ++round) {
    // Set back to true in each round; otherwise the second round would pass on the mark left by
    // the first. Round 0 meets the plain link, round 1 the flagged one.
    entity->interface_layer_uptodate(true);
    csm::interface_layer::add_open_area_set(g, layer, p.element_set);
    EXPECT_FALSE(entity->interface_layer_uptodate()) << round;
    EXPECT_EQ(num_edges(g), edges) << round;
    EXPECT_EQ(open_areas(), (std::vector<std::pair<Vd, bool>>{{p.element_set, true}})) << round;
  }
  // An oriented selection set, the other admitted kind, joins the element set.
  csm::interface_layer::add_open_area_set(g, layer, p.second_set);
  // The two sets stand side by side in the order they were linked: a further open area does not
  // replace the one before, unlike the material link in the test below.
  EXPECT_EQ(open_areas(), (std::vector<std::pair<Vd, bool>>{{p.element_set, true}, {p.second_set, true}}));
}

TEST(Links, MaterialAndButtJointLinksAreReplaced) {
  fx::Plate p = two_sets(false);
  ModelGraph& g = p.graph;
  const Vd ply = p.modeling_plies[0];
  const Vd fabric = fx::add_entity(g, E::FABRIC);
  csm::modeling_ply::set_modeling_ply_material(g, ply, fabric);
  EXPECT_TRUE(edge_types(g, ply, p.fabric).empty());
  EXPECT_EQ(edge_types(g, ply, fabric), std::vector<edge_base::id_type>{edge_base::MODELING_PLY_MATERIAL});

  const Vd joint = fx::add_entity(g, E::BUTT_JOINT_SEQUENCE);
  csm::butt_joint_sequence::add_sequence(g, joint, ply, csm::ButtJointEdgeProperty::master, 1);
  // The same joint and ply once more, with another role and level. The earlier link, master at
  // level 1, has to give way, leaving one BUTT_JOINT edge that get_entity_levels lists under slave
  // with level 3.
  csm::butt_joint_sequence::add_sequence(g, joint, ply, csm::ButtJointEdgeProperty::slave, 3);
  ASSERT_EQ(edge_types(g, joint, ply), std::vector<edge_base::id_type>{edge_base::BUTT_JOINT});
  const auto levels = csm::butt_joint_sequence::get_entity_levels(g, joint, csm::ButtJointEdgeProperty::slave);
  EXPECT_EQ(levels, (csm::butt_joint_sequence::EntityLevels{{ply, 3}}));
}

}  // namespace
