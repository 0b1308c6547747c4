// The structure index that the mesh query keeps with the graph between
// calls: kept while the graph is unchanged, built again after any change of
// its vertices or edges, equal then to a fresh one, and never the source of
// a value that an entity holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvo_utils/src/graph/graph_change_guard.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tamrel/src/csm/graph_index.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_query_instances.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

namespace {

namespace csm = tamrel::csm;
using csm::edge_base;
using csm::entity_base;
using csm::GraphIndex;
using csm::ModelGraph;
using kest::fixtures::Vd;
using orvo::linalg::Vector3;

/// The arrays a view of a ply asks the mesh query for.
struct Arrays {
  // Three coordinates per element, one element after another.
  std::vector<double> centres;
  // For each element its node count followed by the node numbers, so a four-node shell takes five
  // places.
  std::vector<int> cells;
  std::vector<double> thickness;
  std::vector<Vector3> fibres;
};

// Asks for one quantity through a new query object, so whatever survives between two calls is kept
// with the graph and not with the query. A negative ply leaves the field without an entity, as the
// coordinates and cells need no ply.
template <typename T>
std::vector<T> ask(ModelGraph& g, const char* quantity, const char* position, std::int64_t ply = -1,
                   const std::string& set = "all") {
  orvo::graph::Field<T, std::uint64_t> field(quantity, position, set, "", "");
  if (ply >= 0) field.entity(static_cast<std::uint64_t>(ply));
  csm::mesh_query<ModelGraph> query(&g);
  EXPECT_EQ(query.query(field), 1) << quantity;
  return field.values;
}

// The set applies to all four arrays, the ply only to thickness and fibres, so the arrays stay
// parallel element by element.
Arrays query(ModelGraph& g, Vd ply, const std::string& set = "all") {
  return {ask<double>(g, "coordinates", "centroid", -1, set), ask<int>(g, "indices", "vtk_element_data", -1, set),
          ask<double>(g, "thickness", "centroid", static_cast<std::int64_t>(ply), set),
          ask<Vector3>(g, "fiber_directions", "centroid", static_cast<std::int64_t>(ply), set)};
}

/// The same arrays worked out from the graph alone, as the queries define
/// them, for a graph of plain shells whose ply is no core.
Arrays expected(const ModelGraph& g, Vd ply, int set = -1) {
  Arrays out;
  const auto numbers = orvo::graph::detail::number_nodes(g);
  // An element that does not carry the ply keeps NaN as its thickness and a zero vector as its
  // fibre; it is not left out.
  const double nan = std::nan("");
  for (Vd el = 0; el < num_vertices(g); ++el) {
    // A set of -1 takes every element. Otherwise an element counts only if its state in that
    // selection is 1.
    if (!g[el].is<csm::Element>() || (set >= 0 && g[el].selection_state(set) != 1)) continue;
    std::vector<Vector3> x;
    std::vector<int> corners;
    // The neighbours of an element also include its plies, so they are filtered by type. The order
    // of the edges gives the order of the nodes.
    for (auto [it, end] = adjacent_vertices(el, g); it != end; ++it)
      if (g[*it].type() == entity_base::NODE) {
        x.push_back(g[*it].get_raw<csm::Node>()->coordinates());
        corners.push_back(numbers[*it]);
      }
    // Only the corners enter the centre, and they are the first nodes of an element; mid-side
    // nodes behind them are left out.
    const unsigned n = g[el].get_raw<csm::Element>()->num_corner_nodes();
    Vector3 sum = Vector3::Zero();
    for (unsigned i = 0; i < n; ++i) sum += x.at(i);
    const Vector3 centre = sum / static_cast<double>(n);
    out.centres.insert(out.centres.end(), {centre[0], centre[1], centre[2]});
    out.cells.push_back(static_cast<int>(g[el].get_raw<csm::Element>()->num_nodes()));
    out.cells.insert(out.cells.end(), corners.begin(), corners.end());
    double thickness = nan;
    Vector3 fibre = Vector3::Zero();
    // The loop does not stop at a match, so with two edges to one ply the last would count. The
    // test of an element twice on a ply therefore compares with earlier arrays and not with this
    // function.
    for (auto [it, end] = out_edges(el, g); it != end; ++it)
      if (target(*it, g) == ply && g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) {
        const auto* p = g[*it].get_raw<csm::ElemWisePlyProperty>();
        // The thickness asked for is the product of both values; 0.4 with a factor of 0.5 gives
        // 0.2.
        thickness = p->thickness() * p->thickness_factor();
        // Adding 0.0 turns an angle of -0.0 into 0.0, a difference that a comparison of bits could
        // otherwise carry on.
        fibre = csm::element::frame_direction(csm::element::in_plane_frame(g, el), p->angle() + 0.0);
      }
    out.thickness.push_back(thickness);
    out.fibres.push_back(fibre);
  }
  return out;
}

/// Bit for bit, NaNs included.
template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  // Comparing with == would call two NaNs different and 0.0 and -0.0 equal. The test for empty
  // comes first because data() of an empty vector may be null.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void expect_arrays(const Arrays& got, const Arrays& want) {
  EXPECT_TRUE(same_bits(got.centres, want.centres));
  EXPECT_EQ(got.cells, want.cells);
  EXPECT_TRUE(same_bits(got.thickness, want.thickness));
  EXPECT_TRUE(same_bits(got.fibres, want.fibres));
}

/// Everything the kept index answers, against an index built now.
void expect_fresh(const ModelGraph& g) {
  // of hands out the index kept with the graph, while the constructor always works through the
  // graph anew. Any difference between them means that a change went unnoticed.
  const auto kept = GraphIndex::of(g);
  const GraphIndex fresh(g);
  // A fatal check, because the loop below uses the positions of the fresh index on the kept one.
  ASSERT_EQ(kept->elements(), fresh.elements());
  for (std::size_t i = 0; i < fresh.num_elements(); ++i) {
    EXPECT_EQ(kept->element_type(i), fresh.element_type(i));
    // Entities are compared by address, so an index still pointing at a replaced object fails even
    // if the values agree.
    EXPECT_EQ(kept->element_entity(i), fresh.element_entity(i));
    EXPECT_EQ(kept->layered_element(i), fresh.layered_element(i));
    EXPECT_EQ(kept->kind_nodes(i), fresh.kind_nodes(i));
    EXPECT_EQ(kept->kind_corners(i), fresh.kind_corners(i));
    EXPECT_EQ(kept->obj_index(i), fresh.obj_index(i));
    EXPECT_EQ(kept->analysis_ply_count(i), fresh.analysis_ply_count(i));
    EXPECT_EQ(std::vector<int>(kept->element_nodes_begin(i), kept->element_nodes_end(i)),
              std::vector<int>(fresh.element_nodes_begin(i), fresh.element_nodes_end(i)));
    EXPECT_EQ(kept->stack_regular(i), fresh.stack_regular(i));
    EXPECT_EQ(kept->stack_linked(i), fresh.stack_linked(i));
    const auto a = kept->stack_entries(i), b = fresh.stack_entries(i);
    ASSERT_EQ(a.size(), b.size());
    for (auto p = a.begin(), q = b.begin(); p != a.end(); ++p, ++q) {
      EXPECT_EQ(p->ply, q->ply);
      EXPECT_EQ(p->ply_object, q->ply_object);
      EXPECT_EQ(p->property, q->property);
      EXPECT_EQ(p->along, q->along);
    }
  }
  EXPECT_EQ(kept->node_numbers(), fresh.node_numbers());
  ASSERT_EQ(kept->num_nodes(), fresh.num_nodes());
  for (std::size_t k = 0; k < fresh.num_nodes(); ++k)
    EXPECT_EQ(kept->node(static_cast<int>(k)), fresh.node(static_cast<int>(k)));
  EXPECT_EQ(kept->nodes_complete(), fresh.nodes_complete());
  EXPECT_EQ(kept->corners_plain(), fresh.corners_plain());
  EXPECT_EQ(kept->layered_elements_own(), fresh.layered_elements_own());
  EXPECT_EQ(kept->cells_plain(), fresh.cells_plain());
  EXPECT_EQ(kept->plain_cells(), fresh.plain_cells());
  ASSERT_EQ(kept->layered_counts().size(), fresh.layered_counts().size());
  for (std::size_t k = 0; k < fresh.layered_counts().size(); ++k) {
    EXPECT_EQ(kept->layered_counts()[k].record, fresh.layered_counts()[k].record);
    EXPECT_EQ(kept->layered_counts()[k].plies, fresh.layered_counts()[k].plies);
  }
  EXPECT_EQ(kept->first_layered_without_object(), fresh.first_layered_without_object());
  EXPECT_EQ(kept->layered_records_ascending(), fresh.layered_records_ascending());
  // Coordinates, thicknesses and angles are held apart from the structure and can be renewed
  // without building the index again, so they need their own comparison.
  const auto kept_values = kept->values();
  const auto fresh_values = fresh.values();
  EXPECT_TRUE(same_bits(kept_values->coordinates, fresh_values->coordinates));
  EXPECT_TRUE(same_bits(kept_values->ply_thickness, fresh_values->ply_thickness));
  EXPECT_TRUE(same_bits(kept_values->ply_angle, fresh_values->ply_angle));
  // Goes one past the last vertex, so that both indexes must also agree on a vertex that the graph
  // does not have.
  for (Vd v = 0; v < num_vertices(g) + 1; ++v) {
    EXPECT_EQ(kept->element_number(v), fresh.element_number(v));
    const auto [a, a_found] = kept->analysis_ply_edges(v);
    const auto [b, b_found] = fresh.analysis_ply_edges(v);
    ASSERT_EQ(a_found, b_found);
    EXPECT_EQ(kept->analysis_ply_plain(v), fresh.analysis_ply_plain(v));
    ASSERT_EQ(a.end() - a.begin(), b.end() - b.begin());
    for (auto p = a.begin(), q = b.begin(); p != a.end(); ++p, ++q) {
      EXPECT_EQ(p->target, q->target);
      EXPECT_EQ(p->element, q->element);
      EXPECT_EQ(p->type, q->type);
      EXPECT_EQ(p->property, q->property);
      // The position of an edge is looked up in each index separately, as p and q point into
      // different arrays.
      EXPECT_EQ(kept->ply_edge_elements()[kept->ply_edge_position(p)],
                fresh.ply_edge_elements()[fresh.ply_edge_position(q)]);
    }
  }
}

// A square plate of side by side elements with two plies. The derived plies are needed because the
// tests work with the analysis plies and their edges.
kest::fixtures::Plate plate(std::size_t side = 3) {
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = side;
  options.plies = {kest::fixtures::PlyLayout{30.0}, kest::fixtures::PlyLayout{-45.0}};
  options.derived_plies = true;
  return kest::fixtures::make_plate(options);
}

// Returns the property of the first edge from the element to the ply, or null if there is none.
// The callers use the result without a check, so they may only ask for a ply that is on the
// element.
csm::ElemWisePlyProperty* ply_edge(ModelGraph& g, Vd el, Vd ply) {
  for (auto [it, end] = out_edges(el, g); it != end; ++it)
    if (target(*it, g) == ply) return g[*it].get_raw<csm::ElemWisePlyProperty>();
  return nullptr;
}

TEST(GraphIndex, KeptAcrossQueriesAndSelectionChanges) {
  auto p = plate();
  ModelGraph& g = p.graph;
  const Vd ply = p.analysis_plies[0];
  // Holding the pointer keeps this index alive, so its address cannot be reused and equal pointers
  // really mean the same index.
  const auto first = GraphIndex::of(g);
  expect_arrays(query(g, ply), expected(g, ply));
  // Selection states are no structure; the queries copy no wrapper.
  g[p.elements[1]].selection_state(2, 1);
  g[p.elements[5]].selection_state(2, 1);
  g[p.elements[5]].color(3);
  expect_arrays(query(g, ply, "sel2"), expected(g, ply, 2));
  EXPECT_EQ(GraphIndex::of(g), first);
  EXPECT_EQ(query(g, ply, "sel2").thickness.size(), 2u);
  // Setting a flag to what it is changes nothing.
  ply_edge(g, p.elements[2], ply)->orientation(true);
  EXPECT_EQ(GraphIndex::of(g), first);
}

/// The ply vertices of element `el` in stacking order from the index.
std::vector<Vd> indexed_plies(const GraphIndex& index, Vd el) {
  std::vector<const GraphIndex::StackEntry*> stack;
  // The index works with element positions, not vertices, so the vertex is translated first. The
  // entries belong to the index, and only their ply vertices are copied out.
  csm::indexed_stacking(index, static_cast<std::size_t>(index.element_number(el)), stack);
  std::vector<Vd> out;
  for (const auto* entry : stack) out.push_back(entry->ply);
  return out;
}

/// Adds an analysis ply per number in `numbers` to every element of `p`,
/// named `prefix` and its index, at `angle`, stacked along the element's
/// normal where `along(element index, ply index)` says so.
void add_numbered_plies(kest::fixtures::Plate& p, const std::string& prefix,
                        const std::vector<std::uint64_t>& numbers, double angle,
                        const std::function<bool(std::size_t, std::size_t)>& along) {
  ModelGraph& g = p.graph;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    auto ply = boost::make_shared<csm::AnalysisPly>(prefix + std::to_string(k));
    ply->ap_ply_nr(numbers[k]);
    const Vd ap = orvo::graph::add_vertex(g, ply, true);
    // Every element gets every ply, and only the stacking direction varies between them.
    for (std::size_t i = 0; i < p.elements.size(); ++i)
      orvo::graph::add_edge(g, p.elements[i], ap, new csm::ElemWisePlyProperty(0.0, 0.0, angle, 0.1, 1.0, along(i, k), 0),
                            false, false);
  }
}

/// Type-130 edges from every `step`-th element to the next one.
void link_130(kest::fixtures::Plate& p, std::size_t step) {
  // With nine elements and a step of 3 the edges run from 0 to 1, 3 to 4 and 6 to 7. The bound i +
  // 1 keeps the last element from linking past the end.
  for (std::size_t i = 0; i + 1 < p.elements.size(); i += step) {
    const auto [e, added] = boost::add_edge(p.elements[i], p.elements[i + 1], p.graph);
    p.graph[e].reset_type(edge_base::ELEMENT_LINK_130, false);
  }
}

TEST(GraphIndex, StacksInTheGraphsOrder) {
  struct Case {
    const char* model;
    std::function<void(kest::fixtures::Plate&)> apply;
  };
  // Four plies, added in an order their numbers do not follow.
  auto plies = [](kest::fixtures::Plate& p) {
    // The direction depends on element and ply: on element 0 only the ply numbered 30 lies against
    // the normal, as (0 + 3) % 3 is 0, and on element 1 only the one numbered 20. Neighbouring
    // elements thus have different stacks.
    const std::vector<std::uint64_t> numbers = {30, 10, 40, 20};
    add_numbered_plies(p, "P", numbers, 90.0,
                       [&](std::size_t i, std::size_t k) { return (i + numbers[k] / 10) % 3 != 0; });
  };
  const std::vector<Case> cases = {
      {"numbered plies, flags mixed", [](kest::fixtures::Plate&) {}},
      {"a ply without number",
       [](kest::fixtures::Plate& p) {
         // The plies were added last, so the last vertex is the ply numbered 20. A number of 0
         // stands for no number.
         const Vd last = num_vertices(p.graph) - 1;
         p.graph[last].get_raw<csm::AnalysisPly>()->ap_ply_nr(0);
       }},
      {"type-130 edges on some elements", [](kest::fixtures::Plate& p) { link_130(p, 3); }},
      {"flags flipped after a first look",
       [](kest::fixtures::Plate& p) {
         // Builds the index before the flags change. Without this first look there would be
         // nothing outdated to detect.
         GraphIndex::of(p.graph);
         for (std::size_t i = 0; i < p.elements.size(); i += 2)
           for (auto [it, end] = out_edges(p.elements[i], p.graph); it != end; ++it)
             if (p.graph[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) {
               auto* property = p.graph[*it].get_raw<csm::ElemWisePlyProperty>();
               // Turns every ply of the element, those of the plate included, and does it through
               // the property alone, with no edge added or removed.
               property->orientation(!property->orientation());
             }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto p = plate();
    plies(p);
    c.apply(p);
    const ModelGraph& g = p.graph;
    const auto index = GraphIndex::of(g);
    expect_fresh(g);
    for (const Vd el : p.elements) {
      std::vector<Vd> want;
      // The order worked out from the graph is the reference that the index has to reproduce.
      csm::layered_element::analysis_ply_vertices(g, el, want);
      // The order from the index is compared only for a stack that it marks as regular.
      ASSERT_TRUE(index->stack_regular(static_cast<std::size_t>(index->element_number(el))));
      EXPECT_EQ(indexed_plies(*index, el), want) << "element " << el;
    }
  }
}

TEST(GraphIndex, AStackOnlyTheGraphCanOrderIsMarked) {
  auto p = plate();
  ModelGraph& g = p.graph;
  // A relation edge to a ply, without property: the graph's order raises.
  const auto [e, added] = boost::add_edge(p.elements[3], p.analysis_plies[0], g);
  // Makes the bare edge count as a ply edge although it carries no property to read a direction
  // from.
  g[e].reset_type(edge_base::ELEMENT_ANALYSIS_PLY, false);
  const auto index = GraphIndex::of(g);
  // Only element 3 loses the mark; one irregular stack must not affect the others.
  for (std::size_t i = 0; i < p.elements.size(); ++i)
    EXPECT_EQ(index->stack_regular(static_cast<std::size_t>(index->element_number(p.elements[i]))), i != 3) << i;
}

TEST(GraphIndex, APlysPlaceIsItsFirstPlaceInTheGraphsStack) {
  struct Case {
    const char* model;
    std::function<void(kest::fixtures::Plate&)> apply;
  };
  // Each element stacks a ply numbered 20 and, along or against its normal
  // by element, plies numbered 10, 30 and 10 again; a last ply stands on
  // the first element alone.
  auto plies = [](kest::fixtures::Plate& p) {
    ModelGraph& g = p.graph;
    // Bit k of the element's index decides the direction of ply k. Element 5, binary 101, has the
    // plies numbered 20 and 30 against its normal and both plies numbered 10 along it.
    add_numbered_plies(p, "Q", {20, 10, 30, 10}, 0.0, [](std::size_t i, std::size_t k) { return (i >> k) % 2 == 0; });
    // On every element but the first this ply has no place, so the expected position there is -1.
    auto lone = boost::make_shared<csm::AnalysisPly>("lone");
    lone->ap_ply_nr(5);
    const Vd ap = orvo::graph::add_vertex(g, lone, true);
    orvo::graph::add_edge(g, p.elements[0], ap, new csm::ElemWisePlyProperty(0.0, 0.0, 0.0, 0.1, 1.0, false, 0),
                          false, false);
  };
  // Counts back from the end of the vertex list: 0 is the lone ply, 1 the second ply numbered 10,
  // 2 the ply numbered 30 and 3 the first ply numbered 10.
  auto last_ply = [](const kest::fixtures::Plate& p, std::size_t back) {
    return num_vertices(p.graph) - 1 - back;
  };
  const std::vector<Case> cases = {
      {"numbered plies, two of one number", [](kest::fixtures::Plate&) {}},
      {"a ply without number",
       [&](kest::fixtures::Plate& p) { p.graph[last_ply(p, 2)].get_raw<csm::AnalysisPly>()->ap_ply_nr(0); }},
      {"type-130 edges on some elements", [](kest::fixtures::Plate& p) { link_130(p, 2); }},
      {"a ply twice on every element, once each way",
       [&](kest::fixtures::Plate& p) {
         const Vd twice = last_ply(p, 3);
         for (std::size_t i = 0; i < p.elements.size(); ++i) {
           // The direction of the existing edge is read first, and the new edge gets the opposite
           // one. The ply then stands in the stack twice, and its first place must be reported.
           // Adding the edge only after the loop also keeps the loop's iterators valid.
           bool along = true;
           for (auto [it, end] = out_edges(p.elements[i], p.graph); it != end; ++it)
             if (target(*it, p.graph) == twice) along = p.graph[*it].get_raw<csm::ElemWisePlyProperty>()->orientation();
           orvo::graph::add_edge(p.graph, p.elements[i], twice,
                                 new csm::ElemWisePlyProperty(0.0, 0.0, 0.0, 0.1, 1.0, !along, 0), false, false);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto p = plate();
    plies(p);
    c.apply(p);
    const ModelGraph& g = p.graph;
    const auto index = GraphIndex::of(g);
    for (const Vd el : p.elements) {
      const auto i = static_cast<std::size_t>(index->element_number(el));
      ASSERT_TRUE(index->stack_regular(i));
      std::vector<Vd> stack;
      csm::layered_element::analysis_ply_vertices(g, el, stack);
      // Asks about every analysis ply of the graph, also those that the element does not carry.
      for (Vd ply = 0; ply < num_vertices(g); ++ply) {
        if (g[ply].type() != entity_base::ANALYSIS_PLY) continue;
        const auto at = std::find(stack.begin(), stack.end(), ply);
        // std::find stops at the first match, which settles the expected place of a ply that
        // occurs twice.
        const long want = at == stack.end() ? -1 : static_cast<long>(at - stack.begin());
        EXPECT_EQ(csm::indexed_stack_position(*index, i, g[ply].get_raw<csm::AnalysisPly>()), want)
            << "element " << el << ", ply " << ply;
      }
    }
  }
}

TEST(GraphIndex, EveryChangeOfStructureIsSeenByTheNextQuery) {
  struct Case {
    const char* change;
    // The returned ply should be one that the change touches where possible, since only its
    // thickness and fibres are compared.
    std::function<Vd(kest::fixtures::Plate&)> apply;  ///< returns the ply to ask about
  };
  const std::vector<Case> cases = {
      {"a ply added on some elements",
       [](kest::fixtures::Plate& p) {
         ModelGraph& g = p.graph;
         const Vd ap = orvo::graph::add_vertex(g, boost::make_shared<csm::AnalysisPly>("Added"), true);
         // Every second element is left without the ply, so the query must return NaN and a zero
         // fibre for those in between.
         for (std::size_t i = 0; i < p.elements.size(); i += 2)
           orvo::graph::add_edge(g, p.elements[i], ap, new csm::ElemWisePlyProperty(60.0, 0.0, 90.0, 0.4, 0.5, true, 0),
                                 false, false);
         return ap;
       }},
      {"an element deleted into a free slot",
       [](kest::fixtures::Plate& p) {
         orvo::graph::remove_vertex(p.graph, p.elements[4]);
         return p.analysis_plies[0];
       }},
      {"the last vertex removed, shortening the vertex list",
       [](kest::fixtures::Plate& p) {
         ModelGraph& g = p.graph;
         const Vd last = num_vertices(g) - 1;
         // Boost demands that a vertex has no edges left when it is removed. Removing it moves the
         // end of the vertex list, unlike the removal into a free slot above.
         boost::clear_vertex(last, g);
         boost::remove_vertex(last, g);
         return p.analysis_plies[0];
       }},
      {"an element and its nodes added",
       [](kest::fixtures::Plate& p) {
         ModelGraph& g = p.graph;
         std::vector<Vd> n;
         for (std::uint32_t k = 0; k < 4; ++k)
           n.push_back(kest::fixtures::add_node(g, 900 + k, Vector3(10 + (k % 2), 10 + k / 2, 1)));
         // The nodes were made row by row, (10, 10), (11, 10), (10, 11), (11, 11). Swapping the
         // last two walks round the square; otherwise its sides would cross.
         const Vd el = kest::fixtures::add_element(g, entity_base::LAYERED_SHELL4N, 900, {n[0], n[1], n[3], n[2]});
         orvo::graph::add_edge(g, el, p.analysis_plies[1],
                               new csm::ElemWisePlyProperty(10.0, 0.0, 90.0, 0.3, 1.0, true, 0), false, false);
         return p.analysis_plies[1];
       }},
      {"an element's corner moved to another node",
       [](kest::fixtures::Plate& p) {
         ModelGraph& g = p.graph;
         // One edge goes and one comes, so the number of vertices and edges is the same as before.
         // A check by counts alone would miss this change.
         boost::remove_edge(p.elements[0], p.node(0, 0), g);
         boost::add_edge(p.elements[0], p.node(3, 3), g);
         return p.analysis_plies[0];
       }},
      {"a ply edge removed",
       [](kest::fixtures::Plate& p) {
         boost::remove_edge(p.elements[2], p.analysis_plies[1], p.graph);
         return p.analysis_plies[1];
       }},
      {"an element renumbered",
       [](kest::fixtures::Plate& p) {
         // Changes a number inside the entity and nothing in the graph's lists, but the index
         // keeps object numbers and has to be built again.
         p.graph[p.elements[3]].get_raw<csm::Element>()->obj_index(77);
         return p.analysis_plies[0];
       }},
      {"an element's object assigned another kind",
       [](kest::fixtures::Plate& p) {
         ModelGraph& g = p.graph;
         // This element has no nodes and serves only as the source of the assignment; it is
         // removed again afterwards.
         const Vd other = kest::fixtures::add_element(g, entity_base::LAYERED_SHELL3N, 950, {});
         // Not a sound model, but what the index must follow: the kind decides the node counts.
         *g[p.elements[6]].get_raw<csm::Element>() = *g[other].get_raw<csm::Element>();
         orvo::graph::remove_vertex(g, other);
         return p.analysis_plies[0];
       }},
      {"a ply edge's orientation flag cleared",
       [](kest::fixtures::Plate& p) {
         ply_edge(p.graph, p.elements[5], p.analysis_plies[1])->orientation(false);
         return p.analysis_plies[1];
       }},
      {"a node's entity replaced",
       [](kest::fixtures::Plate& p) {
         // The vertex and its edges stay, and only the object behind them is another one. A
         // pointer kept to the old node would give its old coordinates.
         p.graph[p.node(1, 1)].reset(boost::make_shared<csm::Node>(777, Vector3(0.5, 0.25, 2.0)), true);
         return p.analysis_plies[0];
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    auto p = plate();
    ModelGraph& g = p.graph;
    // Kept until the end of the pass, so that a new index cannot land at the same address and look
    // like the old one.
    const auto before = GraphIndex::of(g);
    // Both plies are asked for before the change, so whatever the queries keep for either of them
    // could be outdated afterwards.
    query(g, p.analysis_plies[0]);
    query(g, p.analysis_plies[1]);
    const Vd ply = c.apply(p);
    EXPECT_NE(GraphIndex::of(g), before);
    expect_fresh(g);
    expect_arrays(query(g, ply), expected(g, ply));
  }
}

TEST(GraphIndex, ValuesInsideEntitiesAreReadAtEveryQuery) {
  auto p = plate();
  ModelGraph& g = p.graph;
  const Vd ply = p.analysis_plies[1];
  const Arrays before = query(g, ply);
  // Taken after the first query and compared after the second, to show that setting values does
  // not cause a rebuild.
  const auto index = GraphIndex::of(g);
  // The node moves out of the plate's plane, so the frames of the elements around it tilt and
  // their fibres change along with the centres.
  g[p.node(1, 1)].get_raw<csm::Node>()->coordinates(Vector3(1.25, 0.5, 0.75));
  ply_edge(g, p.element(1, 1), ply)->thickness(0.9);
  ply_edge(g, p.element(2, 0), ply)->thickness_factor(0.25);
  ply_edge(g, p.element(0, 2), ply)->angle(12.5);
  const Arrays after = query(g, ply);
  // Values are no structure: the same index serves, and reads them anew.
  EXPECT_EQ(GraphIndex::of(g), index);
  expect_arrays(after, expected(g, ply));
  // Guards against a test that proves nothing: each of the three arrays must really have changed.
  EXPECT_FALSE(same_bits(after.centres, before.centres));
  EXPECT_FALSE(same_bits(after.thickness, before.thickness));
  EXPECT_FALSE(same_bits(after.fibres, before.fibres));
}

TEST(GraphIndex, EverySetterOfAKeptValueIsSeenByTheNextQuery) {
  struct Case {
    const char* change;
    std::function<void(kest::fixtures::Plate&, Vd ply)> apply;
    // Each flag is checked both ways, so an array that should stay the same fails the test if it
    // changes. Moving a node also turns fibres, because the in-plane frame comes from the nodes.
    bool moves_centres, changes_thickness, turns_fibres;
    // Set for assignments to a whole property; single setters of values leave the index in place.
    bool rebuilds_index = false;
  };
  const auto node = [](kest::fixtures::Plate& p) { return p.graph[p.node(1, 1)].get_raw<csm::Node>(); };
  const auto edge = [](kest::fixtures::Plate& p, Vd ply) { return ply_edge(p.graph, p.element(1, 1), ply); };
  const std::vector<Case> cases = {
      {"a node's coordinates set",
       [&](kest::fixtures::Plate& p, Vd) { node(p)->coordinates(Vector3(1.25, 0.5, 0.75)); }, true, false, true},
      {"a node assigned another",
       [&](kest::fixtures::Plate& p, Vd) { *node(p) = csm::Node(5, Vector3(0.75, 1.5, -0.25)); }, true, false,
       true},
      {"a node move-assigned another",
       [&](kest::fixtures::Plate& p, Vd) {
         csm::Node other(6, Vector3(1.0, 1.25, 0.5));
         *node(p) = std::move(other);
       },
       true, false, true},
      {"a ply edge's thickness set", [&](kest::fixtures::Plate& p, Vd ply) { edge(p, ply)->thickness(0.9); },
       false, true, false},
      {"a ply edge's thickness factor set",
       [&](kest::fixtures::Plate& p, Vd ply) { edge(p, ply)->thickness_factor(0.25); }, false, true, false},
      {"a ply edge's angle set", [&](kest::fixtures::Plate& p, Vd ply) { edge(p, ply)->angle(12.5); }, false,
       false, true},
      // An assignment may turn the orientation flag, which the index keeps
      // with the structure: it is built anew.
      {"a ply edge's property assigned another",
       [&](kest::fixtures::Plate& p, Vd ply) {
         *edge(p, ply) = csm::ElemWisePlyProperty(70.0, 0.0, 90.0, 0.35, 0.5, true, 0);
       },
       false, true, true, true},
      {"a ply edge's property move-assigned another",
       [&](kest::fixtures::Plate& p, Vd ply) {
         csm::ElemWisePlyProperty other(-20.0, 0.0, 90.0, 0.45, 2.0, true, 0);
         *edge(p, ply) = std::move(other);
       },
       false, true, true, true},
      {"a ply edge's property assigned one stacking the other way",
       [&](kest::fixtures::Plate& p, Vd ply) {
         // The new property is built completely from the old values before the assignment writes
         // over them. Only the direction differs, so no array changes and yet the index must be
         // built anew.
         const auto* kept = edge(p, ply);
         *edge(p, ply) = csm::ElemWisePlyProperty(kept->angle(), 0.0, 90.0, kept->thickness(),
                                                  kept->thickness_factor(), !kept->orientation(), 0);
       },
       false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    auto p = plate();
    ModelGraph& g = p.graph;
    const Vd ply = p.analysis_plies[1];
    const Arrays before = query(g, ply);
    const auto index = GraphIndex::of(g);
    // Held like the index itself, so that a different address below means newly read values.
    const auto values = index->values();
    EXPECT_EQ(index->values(), values);  // kept while nothing is set
    c.apply(p, ply);
    if (c.rebuilds_index) {
      EXPECT_NE(GraphIndex::of(g), index);
    } else {
      // A value is no structure: the same index serves, with its values read anew.
      EXPECT_EQ(GraphIndex::of(g), index);
      EXPECT_NE(index->values(), values);
    }
    expect_fresh(g);
    const Arrays after = query(g, ply);
    expect_arrays(after, expected(g, ply));
    // The negation turns equal bits into "changed", which is then compared with the flag in either
    // direction.
    EXPECT_EQ(!same_bits(after.centres, before.centres), c.moves_centres);
    EXPECT_EQ(!same_bits(after.thickness, before.thickness), c.changes_thickness);
    EXPECT_EQ(!same_bits(after.fibres, before.fibres), c.turns_fibres);
  }
}

TEST(GraphIndex, AnElementTwiceOnAPlyTakesItsFirstEdgesThickness) {
  auto p = plate();
  ModelGraph& g = p.graph;
  const Vd ply = p.analysis_plies[1];
  const Arrays before = query(g, ply);
  EXPECT_TRUE(GraphIndex::of(g)->analysis_ply_plain(ply));
  const Vd el = p.element(2, 1);
  // The second edge gets the same angle but a thickness of 0.9, so taking the wrong edge would
  // show in the thickness.
  const double angle = ply_edge(g, el, ply)->angle();
  orvo::graph::add_edge(g, el, ply, new csm::ElemWisePlyProperty(angle, 0.0, 90.0, 0.9, 1.0, true, 0), false, false);
  // The ply stops being plain as soon as one element occurs on it twice.
  EXPECT_FALSE(GraphIndex::of(g)->analysis_ply_plain(ply));
  expect_fresh(g);
  // The ply's first edge to the element decides, as without an index.
  const Arrays after = query(g, ply);
  EXPECT_TRUE(same_bits(after.thickness, before.thickness));
  EXPECT_TRUE(same_bits(after.fibres, before.fibres));
}

TEST(GraphIndex, CopiesAndRollbacksCarryNoIndexOfAnotherState) {
  auto p = plate();
  ModelGraph& g = p.graph;
  const Vd ply = p.analysis_plies[0];
  const Arrays original = query(g, ply);

  // Copied after a query, when the original already has an index. The copy must not answer from it
  // once its own vertices change.
  ModelGraph copy(g);
  orvo::graph::remove_vertex(copy, p.elements[0]);
  expect_arrays(query(copy, ply), expected(copy, ply));
  // The removal in the copy must leave the original's answers as they were.
  expect_arrays(query(g, ply), original);
  expect_fresh(g);

  {
    // Nothing confirms the changes inside this block, so leaving it undoes them.
    orvo::graph::GraphChangeGuard<ModelGraph> guard(g);
    const Vd n = kest::fixtures::add_node(g, 901, Vector3(5, 5, 0));
    kest::fixtures::add_element(g, entity_base::LAYERED_SHELL4N, 901, {n, p.node(0, 0), p.node(1, 0), p.node(1, 1)});
    // This query makes an index of the enlarged graph, which must not outlive the rollback.
    EXPECT_NE(query(g, ply).cells.size(), original.cells.size());
  }  // rolled back
  expect_fresh(g);
  expect_arrays(query(g, ply), original);
}

TEST(GraphIndex, ThreadsQueryingOneGraphShareOneIndex) {
  auto p = plate(6);
  ModelGraph& g = p.graph;
  const Vd ply = p.analysis_plies[1];
  // Worked out before any query has run, so the threads meet a graph without an index and have to
  // build it while competing.
  const Arrays want = expected(g, ply);
  // Both vectors have their full size before the threads start. Each thread writes only to its own
  // place, so no lock is needed.
  std::vector<Arrays> got(4);
  std::vector<std::shared_ptr<const GraphIndex>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      // The index counter is captured by value because the loop moves on while the thread runs;
      // everything else is shared by reference.
      seen[t] = GraphIndex::of(g);
      got[t] = query(g, ply);
    });
  // All threads must have ended before the results are read and before the plate they refer to
  // goes away.
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < got.size(); ++t) {
    expect_arrays(got[t], want);
    // Equal pointers show that the threads did not each end up with an index of their own.
    EXPECT_EQ(seen[t], seen[0]);
  }
}

}  // namespace
