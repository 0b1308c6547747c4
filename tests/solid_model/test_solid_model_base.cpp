/*
 * Checks how a solid model's links in a model graph are queried, refreshed and cleared, by
 * building small fixture graphs and comparing vertex lists, edges, vertex types, log lines and
 * error texts exactly. Two helpers turn graph state into comparable values: the ordered nodes of
 * an element, and the whole edge list in a form that ignores edge direction. The tests share no
 * graph, so a test may break links or empty vertices freely. The recurring order is to change the
 * graph, reset the model's up-to-date flag, run the update, and then look at links and flag. The
 * clearing tests collect the doomed vertices first, because the links that lead to them are gone
 * afterwards.
 */
#include <gtest/gtest.h>

#include <boost/unordered_set.hpp>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"
#include "tests/support/graph_snapshot.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using kest::test_support::thrown_text;
using tamrel::csm::ModelGraph;
using Vd = std::uint64_t;
namespace sm = tamrel::csm::solid_model;
using tamrel::csm::edge_base;

// The result follows the element's own node order, and callers index into it, so it must not be
// sorted. The lookup throws an assertion error if the element lacks one of its nodes, so call this
// before a test breaks or clears the element.
std::vector<Vd> nodes_of(const ModelGraph& g, Vd el) {
  std::vector<Vd> out;
  tamrel::csm::element::all_nodes(g, el, out);
  return out;
}

// Every edge as (source, target, type), for comparing whole graphs.
std::multiset<std::tuple<Vd, Vd, int>> edges_of(const ModelGraph& g) {
  // A multiset keeps parallel edges of the same type apart, so losing one of two equal links still
  // shows up as a difference.
  std::multiset<std::tuple<Vd, Vd, int>> out;
  for (auto [it, end] = edges(g); it != end; ++it) {
    Vd a = source(*it, g), b = target(*it, g);
    // The smaller vertex goes first, so an edge reported as (9, 4) and one reported as (4, 9)
    // compare equal. Code that builds such a tuple by hand has to order the two ends the same way.
    if (a > b) std::swap(a, b);
    out.emplace(a, b, static_cast<int>(g[*it].type()));
  }
  return out;
}

// Runs ten calls against five unsuitable vertices, 50 combinations in all, and expects the full
// assertion text from each. The graph is passed as mutable, so the snapshots taken around the loop
// are what prove that a refused call changed nothing.
TEST(SolidModelBase, EveryQueryRefusesAVertexOfAnotherKindWithoutTouchingTheGraph) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  // The failed expression is part of the error text, so renaming the checked variable in the
  // implementation changes the expected string. Cases whose check uses another variable name or
  // type spell out their own expression.
  const std::string base = "graph_[sm_vd_].template is<SolidModelBase>()";
  struct Case {
    std::string expression, message;
    std::function<void(ModelGraph&, Vd)> call;
  };
  const std::vector<Case> cases = {
      {base, "solid_model_base clear_element_sets: Vertex is not of type SolidModelBase.",
       [](ModelGraph& g, Vd v) { sm::base::element_sets(g, v); }},
      {base, "solid_model_base shell_elements: Vertex provided is not a solid model",
       [](ModelGraph& g, Vd v) { sm::base::shell_elements(g, v); }},
      {"graph_[solid_model_vd_].template is<SolidModelBase>()",
       "solid_model_base solid_elements: Vertex provided is not a solid model",
       [](ModelGraph& g, Vd v) { sm::base::solid_elements(g, v, true, true); }},
      {"graph_[solid_element_vd_].template is<LayeredNumIntElement>() || "
       "graph_[solid_element_vd_].template is<InterfaceElement>()",
       "shell_element: Vertex is not of type LayeredNumIntElement or InterfaceElement.",
       [](ModelGraph& g, Vd v) { sm::shell_element(g, v); }},
      {base, "solid_model_base plies: Vertex does not belong to a SolidModelBase.",
       [](ModelGraph& g, Vd v) { sm::base::plies(g, v); }},
      {base, "SolidModelBase sets_to_transfer: Vertex is not of type SolidModelBase.",
       [](ModelGraph& g, Vd v) { sm::base::sets_to_transfer(g, v, edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET); }},
      {base, "SolidModelBase get_transferred_sets: Vertex is not of type SolidModelBase.",
       [](ModelGraph& g, Vd v) { sm::base::get_transferred_sets(g, v, edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET); }},
      {"graph_[sm_vd_].template is<SolidModel>()",
       "solid_model get_extrusion_ply_group_pointers: Vertex is not of type SolidModel.",
       [](ModelGraph& g, Vd v) { sm::get_extrusion_ply_group_pointers(g, v); }},
      {base, "solid_model_base clear_generated_data: Vertex is not of type SolidModelBase.",
       [](ModelGraph& g, Vd v) { sm::base::clear_generated_data(g, v); }},
      {base, "solid_model_base update_shell_elements: Vertex does not belong to a SolidModelBase.",
       [](ModelGraph& g, Vd v) { sm::base::update_shell_elements(g, v); }},
  };
  // The first three are real vertices of other kinds: a shell node, an element set and a ply. The
  // last two are not vertices at all: the null descriptor, and the vertex count, which is one past
  // the highest valid index. These must fail the check with the same message instead of reading
  // out of range.
  const std::vector<Vd> wrong = {nodes_of(g, stack.shells[0])[0], stack.element_set, stack.plies[0],
                                 tamrel::csm::null_vertex, num_vertices(g)};
  const auto edges_before = edges_of(g);
  const auto types_before = kest::test_support::vertex_types(g);
  for (const auto& c : cases)
    for (const Vd v : wrong) {
      // Names the call and the vertex in a failure, since one expectation serves every
      // combination.
      SCOPED_TRACE(c.message + " on " + std::to_string(v));
      EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { c.call(g, v); }),
                "Assertion '" + c.expression + "' failed. " + c.message);
    }
  EXPECT_EQ(edges_of(g), edges_before);
  EXPECT_EQ(kest::test_support::vertex_types(g), types_before);
}

TEST(SolidModelBase, SolidElementsListLayeredPartFirstAndInterfaceElementsLast) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  // The polyhedron with its two prisms and the interface element join the
  // solid model after the four hexahedra.
  boost::add_edge(stack.solid_model, stack.interface_element, g);
  boost::add_edge(stack.solid_model, stack.polyhedron, g);
  const auto& s = stack.solids;
  struct Case {
    bool with_solver, with_interface;
    std::vector<Vd> expected;
  };
  // Asking for solver elements replaces the polyhedron with its two solver elements at the same
  // place in the list. The hexahedra have none of their own and stand for themselves, so the first
  // four entries are the same in every case. The interface flag only decides whether the interface
  // element is appended.
  const std::vector<Case> cases = {
      {false, false, {s[0], s[1], s[2], s[3], stack.polyhedron}},
      {false, true, {s[0], s[1], s[2], s[3], stack.polyhedron, stack.interface_element}},
      {true, false, {s[0], s[1], s[2], s[3], stack.solver_elements[0], stack.solver_elements[1]}},
      {true, true,
       {s[0], s[1], s[2], s[3], stack.solver_elements[0], stack.solver_elements[1],
        stack.interface_element}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.with_solver) + std::to_string(c.with_interface));
    EXPECT_EQ(sm::base::solid_elements(g, stack.solid_model, c.with_solver, c.with_interface), c.expected);
  }
  EXPECT_EQ(sm::shell_element(g, s[2]), stack.shells[1]);
  // An interface element passes the type check, so this is not the assertion error used for wrong
  // kinds. In this fixture no shell can be found from it, which is reported as a runtime error.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::shell_element(g, stack.interface_element); }),
            "shell_element: Not found.");
}

TEST(SolidModelBase, PliesAreKeyedByPlyNumberEachOnceWithActiveInterfaceLayers) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  sm::base::update_shell_elements(g, stack.solid_model);
  // Attaches the layer to the second shell alone, so a layer need not lie on all shells of the
  // model to be listed.
  auto layer = [&](std::uint32_t nr, bool active) {
    auto il = boost::make_shared<tamrel::csm::InterfaceLayer>("IL" + std::to_string(nr));
    il->ply_nr(nr);
    il->active(active);
    const Vd vd = orvo::graph::add_vertex(g, il, false);
    boost::add_edge(stack.shells[1], vd, g);
    return vd;
  };
  // Layer 1 sorts by the key 1 * 10^12, just below the first ply at 1 * 10^12 + 1, and so comes
  // first. Layer 3 would sort after both plies, but it is inactive and must not appear.
  const Vd first = layer(1, true);
  layer(3, false);
  // Both analysis plies sit on both shells; ply numbers are k * 10^12 + 1.
  EXPECT_EQ(sm::base::plies(g, stack.solid_model),
            (std::vector<Vd>{first, stack.plies[0], stack.plies[1]}));
  // Created last, yet expected in the third place: its key 2 * 10^12 lies between the plies at 1 *
  // 10^12 + 1 and 2 * 10^12 + 1. This shows that the order comes from the ply numbers and not from
  // the order of creation.
  const Vd second = layer(2, true);
  EXPECT_EQ(sm::base::plies(g, stack.solid_model),
            (std::vector<Vd>{first, stack.plies[0], second, stack.plies[1]}));
}

TEST(SolidModelBase, SetsToTransferFollowTheLinksOrTakeEverySetOfTheKind) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  // Only this element set gets a transfer link. The fixture's own element set has none, so it
  // tells the two modes apart.
  const Vd linked = orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::ElementSet>("Linked"), false);
  const Vd edge_set = orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::EdgeSet>("Edges"), false);
  orvo::graph::add_edge(g, stack.solid_model, linked, edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET, false, false);
  orvo::graph::add_edge(g, stack.solid_model, edge_set, edge_base::SOLID_MODEL_TRANSFERRED_EDGE_SET, false, false);
  auto model = g[stack.solid_model].get<sm::SolidModelBase>();
  // With the flag on, links are ignored and all sets of the requested kind in the graph are
  // returned, so the unlinked element set appears too. The edge set result is the same in both
  // modes, because the only edge set is also a linked one.
  model->transfer_all_sets(true);
  EXPECT_EQ(sm::base::sets_to_transfer(g, stack.solid_model, edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET), (std::vector<Vd>{stack.element_set, linked}));
  EXPECT_EQ(sm::base::sets_to_transfer(g, stack.solid_model, edge_base::SOLID_MODEL_TRANSFERRED_EDGE_SET), (std::vector<Vd>{edge_set}));
  // An edge type that stands for neither kind of transferred set gives an empty list instead of an
  // error, whichever way the flag is set.
  EXPECT_TRUE(sm::base::sets_to_transfer(g, stack.solid_model, 117).empty());
  model->transfer_all_sets(false);
  EXPECT_EQ(sm::base::sets_to_transfer(g, stack.solid_model, edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET), (std::vector<Vd>{linked}));
  EXPECT_EQ(sm::base::sets_to_transfer(g, stack.solid_model, edge_base::SOLID_MODEL_TRANSFERRED_EDGE_SET), (std::vector<Vd>{edge_set}));
  EXPECT_TRUE(sm::base::sets_to_transfer(g, stack.solid_model, 117).empty());
}

TEST(SolidModelBase, UpdateShellElementsLinksTheShellsOfTheSetsOnly) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  auto model = g[stack.solid_model].get<sm::SolidModelBase>();
  // The update returns without doing anything while this flag is true, so it has to be reset for
  // the links to be rebuilt.
  model->elements_uptodate(false);
  {
    // The inner scope ends the capture before the later updates run, so their messages do not mix
    // with the two checked here.
    orvo::log::CaptureSink sink;
    sm::base::update_shell_elements(g, stack.solid_model);
    const auto lines = sink.messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Update shell elements linked to solid model.");
    // A result of 0 from rfind with start position 0 means that the line begins with this text.
    // The rest is the elapsed time, which differs from run to run.
    EXPECT_EQ(lines[1].rfind("Update of shell elements linked to solid model finished. t=", 0), 0u);
  }
  EXPECT_EQ(sm::base::shell_elements(g, stack.solid_model), stack.shells);
  EXPECT_TRUE(model->elements_uptodate());

  // The set loses the first shell: exactly its link goes.
  boost::remove_edge(stack.element_set, stack.shells[0], g);
  // Taken after the set has lost its shell but while the model is still linked to it. The flag is
  // still true at this point, so the next update must leave the outdated link alone. Changing a
  // set's edges directly, as done here, does not reset the flag.
  const auto before = edges_of(g);
  sm::base::update_shell_elements(g, stack.solid_model);
  EXPECT_EQ(edges_of(g), before) << "an up-to-date model changes nothing";
  model->elements_uptodate(false);
  sm::base::update_shell_elements(g, stack.solid_model);
  auto expected = before;
  // Erasing by iterator removes a single entry, where erasing by value would drop all equal edges.
  // The ends are ordered smaller first to match the helper, and the link between model and shell
  // has edge type 0.
  expected.erase(expected.find({std::min(stack.solid_model, stack.shells[0]),
                                std::max(stack.solid_model, stack.shells[0]), 0}));
  EXPECT_EQ(edges_of(g), expected);

  // A rule among the sets: error after the start line, links and flag kept.
  const Vd node = nodes_of(g, stack.shells[0])[0];
  // A mesh node attached with the edge type meant for selection sets serves as a member of an
  // unsupported kind.
  orvo::graph::add_edge(g, stack.solid_model, node, tamrel::csm::edge_base::SOLID_MODEL_ELEMENT_SET, false, false);
  model->elements_uptodate(false);
  const auto with_node = edges_of(g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { sm::base::update_shell_elements(g, stack.solid_model); }),
            "solid_model_base update_shell_elements: Unknown selection set.");
  // The error must come before any link is changed. Since the flag also remains false, the next
  // update tries again instead of taking the old links as current.
  EXPECT_EQ(edges_of(g), with_node);
  EXPECT_FALSE(model->elements_uptodate());
}

TEST(SolidModelBase, UpdateShellElementsWarnsWhenNoShellIsLeft) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  sm::base::update_shell_elements(g, stack.solid_model);
  for (const Vd shell : stack.shells) boost::remove_edge(stack.element_set, shell, g);
  // The set keeps a member, but it is a node. The warning therefore has to depend on the shells
  // found and not on whether the set has any content.
  boost::add_edge(stack.element_set, nodes_of(g, stack.shells[0])[0], g);
  auto model = g[stack.solid_model].get<sm::SolidModelBase>();
  model->elements_uptodate(false);
  orvo::log::CaptureSink sink;
  sm::base::update_shell_elements(g, stack.solid_model);
  EXPECT_TRUE(sink.contains(orvo::log::warning,
                            "No shell elements are linked to Solid Model " + model->id() +
                                ". Check the assigned (oriented) element set(s)."));
  // Finding no shell is a warning and not an error: the old links are still removed and the model
  // counts as up to date.
  EXPECT_TRUE(sm::base::shell_elements(g, stack.solid_model).empty());
  EXPECT_TRUE(model->elements_uptodate());
}

TEST(SolidModelBase, ClearGeneratedDataRemovesSolidsSolversInterfaceElementsAndTheirNodes) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  boost::add_edge(stack.solid_model, stack.interface_element, g);
  boost::add_edge(stack.solid_model, stack.polyhedron, g);
  // Links the shells to the model, so that the check after clearing can show that these links
  // survive while the generated ones go.
  sm::base::update_shell_elements(g, stack.solid_model);
  auto model = g[stack.solid_model].get<sm::SolidModelBase>();
  model->solids_uptodate(true);
  const std::vector<Vd> ids = {1, 2};
  model->add_element_to_element_set("DropOffSet", ids);

  // Generated: 4 hexahedra, the polyhedron with 2 prisms, the interface element.
  std::set<Vd> doomed_nodes;
  for (const Vd el : stack.solids) for (const Vd n : nodes_of(g, el)) doomed_nodes.insert(n);
  for (const Vd n : nodes_of(g, stack.polyhedron)) doomed_nodes.insert(n);
  for (const Vd n : nodes_of(g, stack.interface_element)) doomed_nodes.insert(n);
  // The log counts 4 hexahedra, 1 polyhedron and 2 prisms as 7 elements, while the interface
  // element is added to the node count. Hence the extra 1 here.
  const std::size_t removed_nodes = doomed_nodes.size() + 1;  // the interface element counts here

  orvo::log::CaptureSink sink;
  sm::base::clear_generated_data(g, stack.solid_model);
  const auto lines = sink.messages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Clear generated data of SolidModel " + model->id());
  EXPECT_EQ(lines[1].rfind("Removed 7 elements and " + std::to_string(removed_nodes) + " nodes. t=", 0), 0u)
      << lines[1];
  // Removal empties a vertex but keeps its slot, and type 0 marks an empty one. The descriptors of
  // other vertices therefore stay valid, and the old ones can still be looked up here.
  for (const Vd v : doomed_nodes) EXPECT_EQ(g[v].type(), 0) << v;
  for (const Vd v : stack.solids) EXPECT_EQ(g[v].type(), 0) << v;
  EXPECT_EQ(g[stack.interface_element].type(), 0);
  EXPECT_EQ(g[stack.solver_elements[1]].type(), 0);
  for (const Vd v : stack.shells) EXPECT_TRUE(g[v].is<tamrel::csm::LayeredShell>());
  for (const Vd v : stack.plies) EXPECT_TRUE(g[v].is<tamrel::csm::AnalysisPly>());
  EXPECT_EQ(sm::base::shell_elements(g, stack.solid_model), stack.shells);
  EXPECT_TRUE(model->element_sets().empty());
  EXPECT_FALSE(model->solids_uptodate());

  // The lowest freed slot is refilled first.
  const Vd lowest = std::min(*doomed_nodes.begin(), stack.solids[0]);
  EXPECT_EQ(orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::ElementSet>("New"), false), lowest);

  // A second run finds nothing left to remove, yet still writes both log lines, with zero counts.
  sink.clear();
  sm::base::clear_generated_data(g, stack.solid_model);
  ASSERT_EQ(sink.messages().size(), 2u);
  EXPECT_EQ(sink.messages()[1].rfind("Removed 0 elements and 0 nodes. t=", 0), 0u);
}

TEST(SolidModelBase, ClearGeneratedDataRemovesNothingWhenAnElementLacksANode) {
  auto stack = kest::fixtures::make_solid_stack({.solid_model = true});
  auto& g = stack.graph;
  // Cuts the last solid from its eighth node. Code that deleted vertices while walking the solids
  // could already have removed the first three before meeting the broken one, so this checks that
  // all nodes are collected before anything is removed.
  boost::remove_edge(stack.solids[3], nodes_of(g, stack.solids[3])[7], g);
  const auto edges_before = edges_of(g);
  const auto types_before = kest::test_support::vertex_types(g);
  // Only the start of the message is compared, because the text after it depends on the element.
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { sm::base::clear_generated_data(g, stack.solid_model); })
                .rfind("Assertion 'n==num_nodes' failed. element::all_nodes - Element ", 0),
            0u);
  EXPECT_EQ(edges_of(g), edges_before);
  EXPECT_EQ(kest::test_support::vertex_types(g), types_before);
}

TEST(SolidModelBase, RemoveVerticesGivesOneGraphForEveryContainer) {
  auto reference = kest::fixtures::make_solid_stack({.solid_model = true});
  const auto edges_before = edges_of(reference.graph);
  // An empty container is valid input: it reports 0 removed vertices and leaves the edges as they
  // were.
  EXPECT_EQ(tamrel::csm::graph::remove_vertices(reference.graph, boost::unordered_set<Vd>{}), 0u);
  EXPECT_EQ(edges_of(reference.graph), edges_before);

  // These descriptors come from the reference graph but are used on three other graphs. That works
  // because the fixture numbers its vertices the same way on each build. The vector, the ordered
  // set and the hash set may visit them in different orders, and the resulting graph must not
  // depend on that.
  const std::vector<Vd> doomed = {reference.solids[3], reference.shells[0], reference.interface_element};
  auto by_vector = kest::fixtures::make_solid_stack({.solid_model = true});
  auto by_set = kest::fixtures::make_solid_stack({.solid_model = true});
  auto by_hash = kest::fixtures::make_solid_stack({.solid_model = true});
  EXPECT_EQ(tamrel::csm::graph::remove_vertices(by_vector.graph, doomed), 3u);
  EXPECT_EQ(tamrel::csm::graph::remove_vertices(by_set.graph, std::set<Vd>(doomed.begin(), doomed.end())), 3u);
  EXPECT_EQ(tamrel::csm::graph::remove_vertices(by_hash.graph,
                                                boost::unordered_set<Vd>(doomed.begin(), doomed.end())),
            3u);
  EXPECT_EQ(edges_of(by_set.graph), edges_of(by_vector.graph));
  EXPECT_EQ(edges_of(by_hash.graph), edges_of(by_vector.graph));
  EXPECT_EQ(kest::test_support::vertex_types(by_hash.graph), kest::test_support::vertex_types(by_vector.graph));
  // Guards against an empty success: the graphs above would also be equal if no edges had been
  // removed from any of them.
  EXPECT_LT(edges_of(by_hash.graph).size(), edges_before.size());
  for (const Vd v : doomed) EXPECT_EQ(by_hash.graph[v].type(), 0);
}

// Three plies of 0.2 on a 3 x 2 plate, solids decomposed, an interface
// between the middle and top plies and the lowest ply dropped from column 2.
kest::fixtures::Plate full_plate() {
  kest::fixtures::PlateOptions options;
  options.nx = 3;
  options.ny = 2;
  options.plies = {{}, {}, {}};
  // Ply positions count from 0 at the bottom, so the interface after position 1 lies between the
  // second and third ply. The 6 shells with 3 plies would give 18 solids, and dropping ply 0 in
  // the two rows of column 2 leaves 16.
  options.solid = kest::fixtures::SolidLayout{
      .decompose = true, .interface_after = 1, .drop_plies = {0}, .drop_column = 2};
  return kest::fixtures::make_plate(options);
}

TEST(SolidModelBase, SolidElementsOnThePlateKeepTheSolidsOrderAndPutInterfacesLast) {
  kest::fixtures::PlateOptions options;
  options.nx = 2;
  options.ny = 1;
  options.plies = {{}, {}};
  options.solid = kest::fixtures::SolidLayout{.decompose = true, .interface_after = 0};
  auto plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  // The last solid stands for itself.
  tamrel::csm::graph::remove_vertices(g, std::vector<Vd>{plate.solver_element(1, 0, 1)});
  const std::vector<Vd> layered = {plate.solid(0, 0, 0), plate.solid(0, 0, 1), plate.solid(1, 0, 0),
                                   plate.solid(1, 0, 1)};
  // The solid without a solver element keeps its place among the solver elements instead of moving
  // to the front or back. This checks replacement one by one, which the polyhedron linked last in
  // the stack fixture cannot show.
  const std::vector<Vd> solvers = {plate.solver_element(0, 0, 0), plate.solver_element(0, 0, 1),
                                   plate.solver_element(1, 0, 0), plate.solid(1, 0, 1)};
  const std::vector<Vd> interfaces = {plate.interface_element(0, 0), plate.interface_element(1, 0)};
  // Takes the first list by value, so the layered and solver lists stay unchanged and can be used
  // in further cases.
  auto joined = [](std::vector<Vd> a, const std::vector<Vd>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    bool with_solver, with_interface;
    std::vector<Vd> expected;
  };
  const std::vector<Case> cases = {{false, false, layered},
                                   {false, true, joined(layered, interfaces)},
                                   {true, false, solvers},
                                   {true, true, joined(solvers, interfaces)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.with_solver) + std::to_string(c.with_interface));
    EXPECT_EQ(sm::base::solid_elements(g, plate.solid_model, c.with_solver, c.with_interface), c.expected);
  }
  EXPECT_EQ(sm::shell_element(g, plate.solid(1, 0, 1)), plate.element(1, 0));
  // On the plate an interface element does lead to a shell, unlike the one in the stack fixture,
  // which ends in an error.
  EXPECT_EQ(sm::shell_element(g, plate.interface_element(0, 0)), plate.element(0, 0));

  // The interface layer (ply number 2, key 2 * 10^12) comes between the
  // plies numbered 1 * 10^12 + 1 and 2 * 10^12 + 1, both on two shells.
  EXPECT_EQ(sm::base::plies(g, plate.solid_model),
            (std::vector<Vd>{plate.analysis_plies[0], plate.solid_interface_layer, plate.analysis_plies[1]}));
  // The layer's active state is read on each call, so switching it off takes effect without
  // another update of the shells.
  g[plate.solid_interface_layer].get<tamrel::csm::InterfaceLayer>()->active(false);
  EXPECT_EQ(sm::base::plies(g, plate.solid_model), plate.analysis_plies);
}

TEST(SolidModelBase, UpdateShellElementsTakesTheLayeredElementsOfAnOrientedSet) {
  kest::fixtures::PlateOptions options;
  options.nx = 3;
  options.ny = 2;
  options.solid = kest::fixtures::SolidLayout{.second_model_elements = {3, 4}};
  auto plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  const Vd second = plate.second_solid_model;
  const auto before = edges_of(g);
  orvo::graph::add_edge(g, second, plate.oriented_selection_set, tamrel::csm::edge_base::SOLID_MODEL_ELEMENT_SET,
                        false, false);
  g[second].get<sm::SolidModelBase>()->elements_uptodate(false);
  sm::base::update_shell_elements(g, second);
  // Shells 3 and 4 come first because they were linked already and their links are kept. The
  // shells that only the oriented set brings in, 0, 1, 2 and 5, are appended after them. A full
  // rebuild of the links could give another order.
  EXPECT_EQ(sm::base::shell_elements(g, second),
            (std::vector<Vd>{plate.elements[3], plate.elements[4], plate.elements[0], plate.elements[1],
                             plate.elements[2], plate.elements[5]}));
  // Only the four new links and the set's edge are new.
  EXPECT_EQ(edges_of(g).size(), before.size() + 5);
  for (const auto& e : before) EXPECT_TRUE(edges_of(g).count(e));
  // The first model, up to date, keeps its links.
  EXPECT_EQ(sm::base::shell_elements(g, plate.solid_model), plate.elements);
}

TEST(SolidModelBase, UpdateShellElementsSwapsOnlyTheLinksOfTheShellsThatChanged) {
  kest::fixtures::PlateOptions options;
  options.nx = 3;
  options.ny = 2;
  options.solid = kest::fixtures::SolidLayout{.second_model_elements = {3, 4}};
  auto plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  const Vd second = plate.second_solid_model;
  // Returns the address of the edge's data, or null if there is no edge. Comparing addresses
  // before and after tells a link that was left alone from one that was removed and added again,
  // which a comparison of ends and types would miss.
  auto edge_object = [&](Vd shell) {
    const auto [e, found] = boost::edge(second, shell, g);
    return found ? &g[e] : nullptr;
  };
  const auto* kept = edge_object(plate.elements[4]);
  ASSERT_NE(kept, nullptr);
  // Counted before the set is changed. The trade removes and adds one edge at the set, and the
  // update does the same at the model, so the total must come out equal.
  const std::size_t edges_before = num_edges(g);
  // The set trades shell 3 for shell 5.
  boost::remove_edge(plate.second_model_set, plate.elements[3], g);
  boost::add_edge(plate.second_model_set, plate.elements[5], g);
  g[second].get<sm::SolidModelBase>()->elements_uptodate(false);
  orvo::log::CaptureSink sink;
  sm::base::update_shell_elements(g, second);
  // Just the start and finish lines: a set that still yields shells must not cause the warning.
  EXPECT_EQ(sink.messages().size(), 2u);
  EXPECT_EQ(sm::base::shell_elements(g, second), (std::vector<Vd>{plate.elements[4], plate.elements[5]}));
  EXPECT_EQ(edge_object(plate.elements[4]), kept);
  EXPECT_EQ(edge_object(plate.elements[3]), nullptr);
  EXPECT_EQ(num_edges(g), edges_before);
  EXPECT_TRUE(g[second].get<sm::SolidModelBase>()->elements_uptodate());
}

TEST(SolidModelBase, ClearGeneratedDataOnTheFullPlateLeavesTheLaminate) {
  auto plate = full_plate();
  auto& g = plate.graph;
  const Vd sm_vd = plate.solid_model;
  auto model = g[sm_vd].get<sm::SolidModelBase>();
  // Fills node sets, a group and a skin set, so that the checks for empty containers after
  // clearing have something to prove. The drop-off element set is filled by the fixture already,
  // which the assertion below confirms.
  model->add_to_node_set("Bottom", plate.solid_nodes.begin(), plate.solid_nodes.begin() + 2);
  model->add_node_set_group("Group", {"Bottom"});
  model->add_skin_set(sm::SkinComponent{.name = "Skin"});
  ASSERT_FALSE(model->element_set("DropOffSet").empty());

  // 16 layered solids (two of them wedges), 16 solver elements, 6
  // interface elements; 12 grid points with 5 node levels, one fewer where
  // the lowest ply is gone.
  std::set<Vd> elements, nodes(plate.solid_nodes.begin(), plate.solid_nodes.end());
  nodes.insert(plate.interface_nodes.begin(), plate.interface_nodes.end());
  for (const Vd v : plate.solids)
    if (v != tamrel::csm::null_vertex) elements.insert(v);
  for (const Vd v : plate.solver_elements)
    if (v != tamrel::csm::null_vertex) elements.insert(v);
  ASSERT_EQ(elements.size(), 32u);
  // The 4 x 3 grid points with 5 levels would give 60 nodes. Column 2 touches two grid columns of
  // 3 points each, and these 6 points lack one level, which leaves 54.
  ASSERT_EQ(nodes.size(), 54u);
  // Interface elements are counted with the nodes in the log, so the 54 nodes and 6 interface
  // elements are reported as 60.
  const std::size_t removed_nodes = nodes.size() + plate.interface_elements.size();

  std::vector<Vd> kept = plate.elements;
  kept.insert(kept.end(), plate.nodes.begin(), plate.nodes.end());
  kept.insert(kept.end(), plate.analysis_plies.begin(), plate.analysis_plies.end());
  kept.insert(kept.end(), plate.modeling_plies.begin(), plate.modeling_plies.end());
  kept.insert(kept.end(), {plate.material, plate.fabric, plate.element_set, plate.oriented_selection_set,
                           plate.solid_interface_layer, sm_vd});
  // Types are recorded before clearing, so a kept vertex that was emptied or replaced by another
  // kind would be noticed.
  std::vector<int> kept_types;
  for (const Vd v : kept) kept_types.push_back(static_cast<int>(g[v].type()));

  orvo::log::CaptureSink sink;
  sm::base::clear_generated_data(g, sm_vd);
  const auto lines = sink.messages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("Removed 32 elements and " + std::to_string(removed_nodes) + " nodes. t=", 0), 0u)
      << lines[1];
  for (const Vd v : elements) EXPECT_EQ(g[v].type(), 0) << v;
  for (const Vd v : nodes) EXPECT_EQ(g[v].type(), 0) << v;
  for (const Vd v : plate.interface_elements) EXPECT_EQ(g[v].type(), 0) << v;
  for (std::size_t n = 0; n < kept.size(); ++n) EXPECT_EQ(static_cast<int>(g[kept[n]].type()), kept_types[n]);
  // No remaining edge may end at an emptied slot. Otherwise a new vertex placed in that slot would
  // inherit links of the old one.
  for (auto [it, end] = edges(g); it != end; ++it) {
    EXPECT_NE(g[source(*it, g)].type(), 0);
    EXPECT_NE(g[target(*it, g)].type(), 0);
  }
  // The shells keep their plies, the material its fabric, the model its shells.
  for (const Vd shell : plate.elements) EXPECT_FALSE(tamrel::csm::layered_element::analysis_plies(g, shell).empty());
  EXPECT_EQ(sm::base::shell_elements(g, sm_vd), plate.elements);
  EXPECT_TRUE(model->element_sets().empty());
  EXPECT_TRUE(model->node_sets().empty());
  EXPECT_TRUE(model->node_set_groups().empty());
  EXPECT_TRUE(model->skin_sets().empty());
  // Clearing makes the solids outdated but not the shell links, which it leaves in place, so the
  // two flags differ afterwards.
  EXPECT_FALSE(model->solids_uptodate());
  EXPECT_TRUE(model->elements_uptodate());

  // The set is ordered, so its first two entries are the lowest freed slots. Two additions in a
  // row show that the slots are refilled in ascending order.
  std::set<Vd> freed = elements;
  freed.insert(nodes.begin(), nodes.end());
  freed.insert(plate.interface_elements.begin(), plate.interface_elements.end());
  EXPECT_EQ(orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::ElementSet>("New"), true), *freed.begin());
  EXPECT_EQ(orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::ElementSet>("Next"), true),
            *std::next(freed.begin()));

  sink.clear();
  // Two of the freed slots now hold new element sets. The zero counts show that the model no
  // longer reaches vertices through its former slots.
  sm::base::clear_generated_data(g, sm_vd);
  ASSERT_EQ(sink.messages().size(), 2u);
  EXPECT_EQ(sink.messages()[1].rfind("Removed 0 elements and 0 nodes. t=", 0), 0u);
}

}  // namespace
