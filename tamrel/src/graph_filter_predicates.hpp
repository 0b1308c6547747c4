/*
 * Tests a vertex descriptor by looking up its entity in the graph and comparing the type with one
 * wanted id or a set of ids. Both predicates keep a plain pointer to the graph, so it must outlive
 * them and their copies.
 */
#pragma once
/// Vertex predicates by entity type id and by set of type ids.

#include <boost/unordered_set.hpp>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/entity_base.hpp"

namespace tamrel {

template <typename Graph>
class entity_filter_predicate {
public:
  entity_filter_predicate() = default;
  entity_filter_predicate(Graph* graph, csm::entity_base::id_type type)
      : p_graph__(graph), type_(type) {}

  template <typename VD>
  bool operator()(const VD& vd) const {
    // A default-constructed predicate has no graph; it may exist and be assigned over, but must
    // not be called before that.
    ORVO_ASSERT(p_graph__ !=0, "entity_filter_predicate not initialized");
    return (*p_graph__)[vd].type() == type_;
  }

private:
  Graph* p_graph__ = nullptr;
  csm::entity_base::id_type type_ = csm::entity_base::NONE;
};

template <typename Graph>
class entity_container_filter_predicate {
public:
  using type_set = boost::unordered_set<csm::entity_base::id_type>;

  entity_container_filter_predicate() = default;
  entity_container_filter_predicate(Graph* graph, const type_set& types)
      : p_graph__(graph), types_(types) {}

  template <typename VD>
  bool operator()(const VD& vd) const {
    ORVO_ASSERT(p_graph__ !=0, "entity_container_filter_predicate not initialized");
    return types_.count((*p_graph__)[vd].type()) != 0;
  }

private:
  Graph* p_graph__ = nullptr;
  // Held by value, so the caller's set may change or go away after construction.
  type_set types_;
};

}  // namespace tamrel
