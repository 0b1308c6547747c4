#pragma once
/// Base of every named entity: name, id, a process-wide unique number, the
/// activity and link flags and a cache of the entity's own vertex.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/uid_generator.hpp"
#include "orvo/unique_name.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace tamrel {

/// `B` is the entity base, `T` the class whose static `is` recognises the
/// entities this base is part of (the class itself or its family).
template <typename B, typename T>
class NamedEntity : public B {
public:
  NamedEntity(const std::string& name, const std::string& id, bool id_follows_name)
      : NamedEntity(name, id, id_follows_name, true, false) {}

  NamedEntity(const std::string& name, const std::string& id, bool id_follows_name, bool active,
              bool is_linked)
      : name_(name),
        id_(id),
        id_follows_name_(id_follows_name),
        uid_(orvo::UidGenerator::instance().generate()),
        active_(active),
        is_linked_(is_linked) {
    if (id_follows_name_ && id_.empty()) id_ = name_;
  }

  /// A copy is a new entity: its own uid and not yet in a graph.
  NamedEntity(const NamedEntity& other)
      : B(other),
        name_(other.name_),
        id_(other.id_),
        id_follows_name_(other.id_follows_name_),
        uid_(orvo::UidGenerator::instance().generate()),
        status_changed_(other.status_changed_),
        active_(other.active_),
        is_linked_(other.is_linked_) {
    if (id_follows_name_ && id_.empty()) id_ = name_;
  }

  /// Takes over the description but keeps this entity's identity: sharing a
  /// uid would let `vertex()` find the wrong entity.
  NamedEntity& operator=(const NamedEntity& other) {
    if (this != &other) {
      B::operator=(other);
      name_ = other.name_;
      id_ = other.id_;
      id_follows_name_ = other.id_follows_name_;
      status_changed_ = other.status_changed_;
      active_ = other.active_;
      is_linked_ = other.is_linked_;
    }
    return *this;
  }

  ~NamedEntity() { orvo::UidGenerator::instance().free(uid_); }

  std::string name() const { return name_; }
  void name(const std::string& value) { name_ = value; }
  std::string id() const { return id_; }
  void id(const std::string& value) { id_ = value; }
  bool id_follows_name() const { return id_follows_name_; }
  void id_follows_name(bool value) { id_follows_name_ = value; }
  std::uint64_t uid() const { return uid_; }
  bool status_changed() const { return status_changed_; }
  void status_changed(bool value) { status_changed_ = value; }
  bool get_active() const { return active_; }
  void set_active(bool value) { active_ = value; }
  bool is_linked() const { return is_linked_; }
  void is_linked(bool value) { is_linked_ = value; }
  std::uint64_t vd_cache() const { return vd_cache_; }
  void vd_cache(std::uint64_t value) { vd_cache_ = value; }

  /// This entity's vertex in `graph`; refreshes the cache. Throws
  /// `orvo::runtime_error` when the entity is not in the graph.
  template <typename Graph>
  std::uint64_t vertex(const Graph& graph) const {
    const std::uint64_t n = num_vertices(graph);
    if (vd_cache_ < n && holds_this(graph, vd_cache_)) return vd_cache_;
    vd_cache_ = ~std::uint64_t(0);
    for (std::uint64_t vd = 0; vd < n; ++vd) {
      if (holds_this(graph, vd)) {
        vd_cache_ = vd;
        return vd;
      }
    }
    orvo::raise_runtime_error("Entity with uid=" + std::to_string(uid_) + " not found in graph.",
                              __PRETTY_FUNCTION__, __FILE__, __LINE__, nullptr);
  }

  /// Makes the id unique among the graph's entities of this kind (those
  /// `T::is` accepts: a class or, for the CAD shapes, their family). The id
  /// is emptied first, so an entity already in the graph does not collide
  /// with itself.
  template <typename Graph>
  void update_id(const Graph& graph) {
    const std::string requested = id_;
    id_.clear();
    std::vector<std::string> ids;
    const std::uint64_t n = num_vertices(graph);
    for (std::uint64_t vd = 0; vd < n; ++vd) {
      const auto& wrapper = graph[vd];
      if (T::is(wrapper.type())) ids.push_back(wrapper.template get<T>()->id());
    }
    id_ = orvo::get_unique_name(requested, ids);
  }

  /// Renames; an id that follows the name follows it and is made unique,
  /// any other id stays as it is.
  template <typename Graph>
  void update_name(const std::string& name, const Graph& graph) {
    name_ = name;
    if (!id_follows_name_) return;
    id_ = name_;
    update_id(graph);
  }

  /// Renames and sets the id: a non-empty `id` wins over a name-following
  /// id; the id is made unique in any case.
  template <typename Graph>
  void update_name(const std::string& name, const std::string& id, const Graph& graph) {
    name_ = name;
    if (id_follows_name_) id_ = name_;
    if (!id.empty()) id_ = id;
    update_id(graph);
  }

private:
  template <typename Graph>
  bool holds_this(const Graph& graph, std::uint64_t vd) const {
    const auto& wrapper = graph[vd];
    return T::is(wrapper.type()) && wrapper.template get_raw<T>()->uid() == uid_;
  }

  std::string name_;
  std::string id_;
  bool id_follows_name_;
  std::uint64_t uid_;
  bool status_changed_ = false;
  bool active_ = true;
  bool is_linked_ = false;
  mutable std::uint64_t vd_cache_ = 0;
};

}  // namespace tamrel
