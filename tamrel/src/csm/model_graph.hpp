#pragma once
/// The model graph type: an undirected adjacency list with vertices and
/// out-edges in vectors and edges in one list; entity wrappers on vertices,
/// edge-property wrappers on edges, the graph-level record as graph property.

#include <boost/graph/adjacency_list.hpp>
#include <cstdint>
#include <limits>
#include <list>
#include <type_traits>
#include <vector>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/node_blocks.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/csm/graph_property.hpp"

namespace tamrel {

template <typename AnalysisTypes, typename B>
class VertexPropertyWrapper : public orvo::graph::VertexPropertyWrapper<B> {
public:
  using orvo::graph::VertexPropertyWrapper<B>::VertexPropertyWrapper;
};

template <typename AnalysisTypes, typename B>
class EdgePropertyWrapper : public orvo::graph::PropertyWrapperBase<B> {
public:
  using orvo::graph::PropertyWrapperBase<B>::PropertyWrapperBase;
};

}  // namespace tamrel

namespace tamrel::csm {

using ModelVertexWrapper = tamrel::VertexPropertyWrapper<analysis_types<3, 6>, entity_base>;
using ModelEdgeWrapper = tamrel::EdgePropertyWrapper<analysis_types<3, 6>, edge_base>;

using ModelVertexIndex = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::undirectedS>::vertex_descriptor;

/// What the model graph's edge list stores per edge, and its list.
using ModelStoredEdge = boost::list_edge<ModelVertexIndex, ModelEdgeWrapper>;
using ModelEdgeList = std::list<ModelStoredEdge, orvo::graph::NodeBlockAllocator<ModelStoredEdge>>;

/// What a vertex's out-edge vector stores per edge: the other end and the
/// edge's place in the edge list.
using ModelOutEdge = boost::detail::stored_edge_iter<ModelVertexIndex, ModelEdgeList::iterator, ModelEdgeWrapper>;

}  // namespace tamrel::csm

namespace boost {

/// The model graph's edge list and its vertices' out-edge vectors take
/// their memory from blocks in creation order
/// (`orvo::graph::NodeBlockAllocator`): a mesh's edges and vertices are made
/// by the hundred thousand, and a heap allocation each cost about as much
/// as the rest of making them. The graph still names `listS` and `vecS`; the
/// containers are a `std::list` and `std::vector`s as before, in the same
/// order, with allocators that all compare equal. An out-edge vector that
/// grows past the allocator's small sizes takes the heap.
template <>
struct container_gen<listS, tamrel::csm::ModelStoredEdge> {
  using type = tamrel::csm::ModelEdgeList;
};

template <>
struct container_gen<vecS, tamrel::csm::ModelOutEdge> {
  using type = std::vector<tamrel::csm::ModelOutEdge, orvo::graph::NodeBlockAllocator<tamrel::csm::ModelOutEdge>>;
};

}  // namespace boost

namespace tamrel::csm {

using ModelGraph =
    boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, ModelVertexWrapper,
                          ModelEdgeWrapper,
                          boost::property<orvo::graph::graph_property_tag_type,
                                          GraphProperty<std::uint64_t>>,
                          boost::listS>;

using VertexDesc = boost::graph_traits<ModelGraph>::vertex_descriptor;
using EdgeDesc = boost::graph_traits<ModelGraph>::edge_descriptor;

/// The all-ones descriptor that look-ups return when they find nothing.
inline constexpr std::uint64_t null_vertex = std::numeric_limits<std::uint64_t>::max();

static_assert(sizeof(VertexDesc) == 8, "vertex descriptors are 64-bit indices");
static_assert(sizeof(ModelEdgeWrapper) == 32 && sizeof(ModelStoredEdge) == 48,
              "an edge-list node (two links and the stored edge) fills one cache line");
static_assert(std::is_same_v<decltype(ModelGraph::m_edges), ModelEdgeList>,
              "the model graph's edge list is the one made from node blocks");
static_assert(std::is_same_v<decltype(ModelGraph::m_vertices[0].m_out_edges)::value_type, ModelOutEdge>,
              "the model graph's out-edge vectors are the ones made from node blocks");

}  // namespace tamrel::csm
