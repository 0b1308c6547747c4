#pragma once
/// Vertex filters: by entity class, by selection state, and their conjunction.

#include <cstdint>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"

namespace orvo {

/// Accepts the vertices whose type id the class test of `T` accepts.
template <typename Graph, typename T>
class EntityFilter {
public:
  EntityFilter() = default;
  explicit EntityFilter(Graph* graph) : p_graph__(graph) {}

  template <typename VD>
  bool operator()(const VD& vd) const {
    ORVO_ASSERT(p_graph__ != 0, "entity_filter_predicate not initialized");
    return T::is((*p_graph__)[vd].type());
  }

private:
  Graph* p_graph__ = nullptr;
};

template <typename Graph, typename Pair>
class property_filter;

/// Accepts the vertices whose state in one selection set equals a wanted state.
/// Reads through its own graph pointer without checking it: it always stands
/// behind an `EntityFilter` on the same graph.
template <typename Graph, typename SetEnum, typename StateEnum>
class property_filter<Graph, std::pair<SetEnum, StateEnum>> {
public:
  property_filter() = default;
  property_filter(Graph* graph, const std::pair<SetEnum, StateEnum>& wanted)
      : p_graph__(graph),
        factor_(graph::state_word::set_factor(static_cast<unsigned>(wanted.first))),
        state_(static_cast<std::uint64_t>(wanted.second)) {}

  template <typename VD>
  bool operator()(const VD& vd) const {
    return ((*p_graph__)[vd].state_word / factor_) % 4 == state_;
  }

private:
  Graph* p_graph__ = nullptr;
  std::uint64_t factor_ = graph::state_word::low_part;  // 27 * 4^set, computed once
  std::uint64_t state_ = 0;
};

/// Accepts when `F1` accepts and then `F2` accepts; `F2` is not asked otherwise.
template <typename F1, typename F2>
class AND_filter {
public:
  AND_filter() = default;
  AND_filter(const F1& f1, const F2& f2) : f1_(f1), f2_(f2) {}

  template <typename VD>
  bool operator()(const VD& vd) const {
    return f1_(vd) && f2_(vd);
  }

private:
  F1 f1_;
  F2 f2_;
};

}  // namespace orvo
