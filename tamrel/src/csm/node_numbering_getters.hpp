#pragma once
/// Getters that write element corners as consecutive node numbers.

#include "orvo_utils/src/graph/field.hpp"

namespace tamrel::csm::detail {

template <typename Graph, typename T, typename NodeT, typename ElementT>
class GetElementNodeIndices
    : public orvo::graph::detail::GetElementNodeIndices<Graph, T, NodeT, ElementT> {
public:
  using orvo::graph::detail::GetElementNodeIndices<Graph, T, NodeT, ElementT>::GetElementNodeIndices;
};

template <typename Graph, typename T, typename NodeT, typename ElementT>
class GetVTKElementData
    : public orvo::graph::detail::GetElementNodeIndices<Graph, T, NodeT, ElementT> {
public:
  using orvo::graph::detail::GetElementNodeIndices<Graph, T, NodeT, ElementT>::GetElementNodeIndices;
};

}  // namespace tamrel::csm::detail
