// A walk through the model graph core: a few nodes and entities joined by
// typed edges, one entity removed and its slot refilled, then the filters,
// the look-up of an entity's vertex and the vector format of messages.
// Finally two layered shells made by the element factory on those nodes,
// with their centres, areas and neighbours across their edges.
//
// Run: build/bin/graph_demo

#include <boost/make_shared.hpp>
#include <iostream>
#include <map>
#include <string>

#include "orvo/command_line.hpp"
#include "orvo/linalg/format.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

using namespace tamrel::csm;
using Node = tamrel::node<entity_base, 3>;

namespace {

/// Removing an entity keeps every vertex index stable: its edges go, its
/// wrapper is emptied and the slot is remembered for reuse.
void remove_entity(ModelGraph& g, VertexDesc vd) {
  boost::clear_vertex(vd, g);
  g[vd].clear();
  orvo::graph::graph_property_traits<ModelGraph>::get(g).free_vertex_slots.insert(vd);
}

/// A new entity takes the smallest free slot before the graph grows.
template <typename T>
VertexDesc add_entity(ModelGraph& g, const boost::shared_ptr<T>& entity) {
  return orvo::graph::add_vertex(g, entity, true);
}

/// Class names of the entity types this walk uses; a free slot has type 0.
std::string type_name(int type) {
  static const std::map<int, std::string> names = {
      {0, "free slot"},
      {Node::type(), "Node"},
      {ModelingPly::type(), "ModelingPly"},
      {OrientedSelectionSet::type(), "OrientedSelectionSet"},
      {LookUpTable1D::type(), "LookUpTable1D"},
      {Solution::type(), "Solution"}};
  const auto found = names.find(type);
  return found == names.end() ? "type " + std::to_string(type) : found->second;
}

void print_counts(const ModelGraph& g) {
  std::map<int, int> per_type;
  for (std::size_t vd = 0; vd < num_vertices(g); ++vd) ++per_type[g[vd].type()];
  std::cout << "  vertices per type (type id):";
  const char* separator = " ";
  for (const auto& [type, count] : per_type) {
    std::cout << separator << count << " " << type_name(type) << " (" << type << ")";
    separator = ", ";
  }
  std::cout << "\n";
}

int run(const boost::program_options::variables_map&) {
  ModelGraph g;

  // Four nodes of a square, a modeling ply on an oriented selection set, a
  // look-up table and a solution.
  std::vector<VertexDesc> nodes;
  for (std::uint32_t label = 1; label <= 4; ++label)
    nodes.push_back(add_entity(
        g, boost::make_shared<Node>(label, Node::point_type(label % 2, label / 3, 0.0))));
  auto oss = boost::make_shared<OrientedSelectionSet>("OSS.1");
  const auto oss_vd = add_entity(g, oss);
  auto ply = boost::make_shared<ModelingPly>("ModelingPly.1");
  ply->ply_nr(3);
  const auto ply_vd = add_entity(g, ply);
  const auto table_vd = add_entity(g, boost::make_shared<LookUpTable1D>("Thickness table"));
  add_entity(g, boost::make_shared<Solution>("Solution.1"));

  auto edge = boost::add_edge(ply_vd, oss_vd, g).first;
  g[edge].reset_type(edge_base::MODELING_PLY_OSS, true);
  edge = boost::add_edge(table_vd, ply_vd, g).first;
  g[edge].reset_type(edge_base::LOOKUP_TABLE_COLUMN, true);

  std::cout << "Model graph with " << num_vertices(g) << " vertices and " << num_edges(g)
            << " edges\n";
  print_counts(g);

  std::cout << "Remove the look-up table at vertex " << table_vd << "\n";
  remove_entity(g, table_vd);
  print_counts(g);
  const auto sp_vd = add_entity(g, boost::make_shared<ModelingPly>("ModelingPly.2"));
  std::cout << "A second modeling ply takes the freed slot: vertex " << sp_vd << "\n";
  print_counts(g);

  const ModelGraph& cg = g;
  std::cout << "Sequence entities: "
            << orvo::graph::count_vertices(
                   cg, tamrel::entity_container_filter_predicate<const ModelGraph>(
                           &cg, SequenceEntity::types()))
            << ", nodes: "
            << orvo::graph::count_vertices(cg, orvo::EntityFilter<const ModelGraph, Node>(&cg))
            << ", largest ply number: " << sequence_entity::max_ply_nr(cg) << "\n";
  std::cout << "Neighbours of the oriented selection set that are modeling plies: "
            << orvo::graph::count_adjacent_vertices(
                   cg, oss_vd,
                   tamrel::entity_filter_predicate<const ModelGraph>(&cg, entity_base::MODELING_PLY))
            << "\n";

  // Select the nodes with an odd label in selection set sel2.
  using Wrapper = ModelVertexWrapper;
  for (const auto vd : nodes)
    if (g[vd].get<Node>()->label() % 2 == 1)
      g[vd].selection_state(orvo::graph::selection_set_enum<Wrapper>("sel2"), Wrapper::selected);
  const orvo::AND_filter<orvo::EntityFilter<const ModelGraph, Node>,
                         orvo::property_filter<const ModelGraph,
                                               std::pair<Wrapper::selection_set_enum,
                                                         Wrapper::selection_enum>>>
      selected_nodes(orvo::EntityFilter<const ModelGraph, Node>(&cg),
                     {&cg, {Wrapper::sel2, Wrapper::selected}});
  std::cout << "Nodes selected in sel2: " << orvo::graph::count_vertices(cg, selected_nodes)
            << "\n";

  std::cout << "Modeling ply '" << ply->name() << "' (uid " << ply->uid() << ") is vertex "
            << ply->vertex(cg) << "\n";
  std::cout << "Third node at " << orvo::linalg::formatted(g[nodes[2]].get<Node>()->coordinates())
            << "\n";

  // Two shells side by side: the square of the first four nodes and a
  // triangle on its edge from (1,0,0) to (1,1,0). An element is linked to
  // its nodes in node order, corners first.
  const auto tip = add_entity(g, boost::make_shared<Node>(5u, Node::point_type(2.0, 0.5, 0.0)));
  const auto square = create_element(g, entity_base::LAYERED_SHELL4N, 101);
  for (const auto n : {nodes[1], nodes[0], nodes[2], nodes[3]})
    orvo::graph::add_edge(g, square, n, edge_base::LINK, false, false);
  const auto triangle = create_element(g, entity_base::LAYERED_SHELL3N, 102);
  for (const auto n : {nodes[0], tip, nodes[2]})
    orvo::graph::add_edge(g, triangle, n, edge_base::LINK, false, false);

  for (const auto el : {square, triangle}) {
    const auto element = cg[el].get<Element>();
    std::cout << element->type_name() << " " << element->label() << ": centre "
              << orvo::linalg::formatted(element::center(cg, el)) << ", area "
              << layered_element::area(cg, el) << ", neighbours across its edges:";
    for (const auto& [found, other] : element::edge_neighbors(cg, el, LayeredShell::types()))
      std::cout << " " << (found ? std::to_string(cg[other].get<Element>()->label()) : "-");
    std::cout << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"graph_demo", "",
       "Walks through the model graph core: entities joined by typed edges, an entity\n"
       "removed and its slot reused, filters, selection sets, the vertex look-up of an\n"
       "entity, then two shells with their centres, areas and neighbours. Prints each\n"
       "step; takes no arguments and runs in well under a second."});
  return program.run(argc, argv, run);
}
