#pragma once
/// The model graph type: an undirected adjacency list with vertices and
/// out-edges in vectors and edges in one list; entity wrappers on vertices,
/// edge-property wrappers on edges, the graph-level record as graph property.

#include <boost/graph/adjacency_list.hpp>
#include <cstdint>
#include <limits>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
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

}  // namespace tamrel::csm
