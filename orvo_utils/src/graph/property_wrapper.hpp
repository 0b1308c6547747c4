#pragma once
/// The wrappers on the vertices and edges of the model graph: one entity or
/// edge-property object by shared ownership, its type id, the vertex's state
/// word (colour mark and selection states) and the defining flag.

#include <boost/lexical_cast.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include "orvo/structure_stamp.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace orvo::graph {

/// State word layout: word mod 27 is the low part (colour = word mod 9), then
/// one base-4 digit per selection set n: (word / (27 * 4^n)) mod 4, n < 29.
namespace state_word {
constexpr unsigned num_selection_sets = 29;
constexpr std::uint64_t low_part = 27;
constexpr std::uint64_t num_colors = 9;

constexpr std::uint64_t set_factor(unsigned set) {
  std::uint64_t f = low_part;
  for (unsigned i = 0; i < set; ++i) f *= 4;
  return f;
}
constexpr unsigned state(std::uint64_t word, unsigned set) {
  return static_cast<unsigned>((word / set_factor(set)) % 4);
}
/// Unsigned arithmetic wraps modulo 2^64, so a lower state subtracts cleanly
/// and no other digit changes.
constexpr std::uint64_t with_state(std::uint64_t word, unsigned set, unsigned value) {
  return word + set_factor(set) * (static_cast<std::uint64_t>(value) - state(word, set));
}
constexpr unsigned color(std::uint64_t word) { return static_cast<unsigned>(word % num_colors); }
constexpr std::uint64_t with_color(std::uint64_t word, unsigned value) {
  return word + value - word % num_colors;
}
}  // namespace state_word

/// Every special member, and every reset, counts as a change of structure
/// (`orvo::graph::structure_stamp`): that is how indexes derived from a
/// graph learn of any change of its vertices or edges without each caller
/// telling them. The state word and the defining flag are not structure and
/// are written without counting.
template <typename B>
class PropertyWrapperBase {
public:
  using id_type = typename B::id_type;

  /// Empty wrapper: type id 0, no object (an empty slot or a plain edge).
  PropertyWrapperBase() noexcept { note_structure_change(); }

  PropertyWrapperBase(const PropertyWrapperBase& other)
      : sp__(other.sp__), state_word(other.state_word), type_id__(other.type_id__), defining(other.defining) {
    note_structure_change();
  }
  PropertyWrapperBase(PropertyWrapperBase&& other) noexcept
      : sp__(std::move(other.sp__)),
        state_word(other.state_word),
        type_id__(other.type_id__),
        defining(other.defining) {
    note_structure_change();
  }
  PropertyWrapperBase& operator=(const PropertyWrapperBase& other) {
    type_id__ = other.type_id__;
    sp__ = other.sp__;
    state_word = other.state_word;
    defining = other.defining;
    note_structure_change();
    return *this;
  }
  PropertyWrapperBase& operator=(PropertyWrapperBase&& other) noexcept {
    type_id__ = other.type_id__;
    sp__ = std::move(other.sp__);
    state_word = other.state_word;
    defining = other.defining;
    note_structure_change();
    return *this;
  }
  ~PropertyWrapperBase() { note_structure_change(); }

  template <typename T>
  PropertyWrapperBase(const boost::shared_ptr<T>& sp, bool defining) : defining(defining) {
    note_structure_change();
    ORVO_ASSERT_TEXT(sp.get() != nullptr, "sp__ != 0",
                     "Can not initialize VertexPropertyWrapper from empty shared_ptr.");
    sp__ = sp;
    type_id__ = static_cast<int>(T::type());
  }

  /// Takes ownership of `ptr`; it is released as a `T`.
  template <typename T>
  PropertyWrapperBase(T* ptr, bool defining) : defining(defining) {
    note_structure_change();
    ORVO_ASSERT_TEXT(ptr != nullptr, "ptr_!=0",
                     "Can not initialize VertexPropertyWrapper from null pointer.");
    sp__ = boost::shared_ptr<T>(ptr);
    type_id__ = static_cast<int>(T::type());
  }

  template <typename T>
  void reset(const boost::shared_ptr<T>& sp, bool defining_) {
    ORVO_ASSERT_TEXT(sp.get() != nullptr, "sp_ != 0",
                     "Can not initialize VertexPropertyWrapper from empty shared_ptr.");
    sp__ = sp;
    type_id__ = static_cast<int>(T::type());
    state_word = 0;
    defining = defining_;
    note_structure_change();
  }

  /// The same, taking over `sp`'s share.
  template <typename T>
  void reset(boost::shared_ptr<T>&& sp, bool defining_) {
    ORVO_ASSERT_TEXT(sp.get() != nullptr, "sp_ != 0",
                     "Can not initialize VertexPropertyWrapper from empty shared_ptr.");
    sp__ = std::move(sp);
    type_id__ = static_cast<int>(T::type());
    state_word = 0;
    defining = defining_;
    note_structure_change();
  }

  template <typename T>
  void reset(T* ptr, bool defining_) {
    ORVO_ASSERT_TEXT(ptr != nullptr, "ptr_!=0",
                     "Can not initialize VertexPropertyWrapper from null pointer.");
    reset(boost::shared_ptr<T>(ptr), defining_);
  }

  /// Turns the wrapper into a relation of type `id` without an object.
  void reset_type(id_type id, bool defining_) {
    sp__.reset();
    type_id__ = static_cast<int>(id);
    state_word = 0;
    defining = defining_;
    note_structure_change();
  }

  /// The state of an emptied vertex slot.
  void clear() {
    type_id__ = 0;
    sp__.reset();
    state_word = 0;
    defining = false;
    note_structure_change();
  }

  /// The object as `T`, without a type test: callers test `is<T>()` first.
  template <typename T>
  boost::shared_ptr<T> get() const {
    if (!sp__) raise_empty_get();
    return boost::static_pointer_cast<T>(sp__);
  }

  /// The object as `T` without taking a share of it, for walks that read and
  /// keep nothing: copying the pointer of an entity that every element links
  /// to makes all threads contend for its count. Same contract as `get`.
  template <typename T>
  T* get_raw() const {
    if (!sp__) raise_empty_get();
    return static_cast<T*>(sp__.get());
  }

  /// For a concrete class the id comparison, for a family its class test.
  template <typename T>
  bool is() const {
    return T::is(static_cast<id_type>(type_id__));
  }

  id_type type() const { return static_cast<id_type>(type_id__); }
  bool is(id_type id) const { return type_id__ == static_cast<int>(id); }

  /// True when the wrapper holds an object (relation edges and empty slots do not).
  bool has_object() const { return static_cast<bool>(sp__); }

  unsigned color() const { return state_word::color(state_word); }
  void color(unsigned value) { state_word = state_word::with_color(state_word, value); }
  unsigned selection_state(unsigned set) const { return state_word::state(state_word, set); }
  void selection_state(unsigned set, unsigned value) {
    state_word = state_word::with_state(state_word, set, value);
  }

private:
  [[noreturn]] void raise_empty_get() const {
    std::ostringstream message;
    message << "Empty pointer in PropertyWrapperBase::get<T>(): sp__=" << sp__.get();
    raise_assertion_error(message.str(), __PRETTY_FUNCTION__, __FILE__, __LINE__, "sp__ !=0");
  }

  // The type id sits after the state word so that the wrapper packs into
  // 32 bytes: the model graph's edge-list node is then one cache line.
  boost::shared_ptr<B> sp__;

public:
  std::uint64_t state_word = 0;

private:
  int type_id__ = 0;

public:
  bool defining = false;
};

/// Vertex wrapper: adds the names of the selection sets and states.
template <typename B>
class VertexPropertyWrapper : public PropertyWrapperBase<B> {
public:
  enum selection_set_enum {
    sel0, sel1, sel2, sel3, sel4, sel5, sel6, sel7, sel8, sel9, sel10, sel11, sel12, sel13, sel14,
    sel15, sel16, sel17, sel18, sel19, sel20, sel21, sel22, sel23, sel24, sel25, sel26, sel27, sel28
  };
  /// 0 never written; the node selection writes 1 selected, 2 not selected
  /// and 3 as a transient mark.
  enum selection_enum { no_state = 0, selected = 1, not_selected = 2, transient_mark = 3 };

  using PropertyWrapperBase<B>::PropertyWrapperBase;
};

/// The type test of a vertex that may come from a failed look-up: the null
/// vertex or any descriptor beyond the vertex vector is of no type, instead
/// of a read outside the vector.
template <typename T, typename Graph>
bool vertex_is(const Graph& graph, std::uint64_t vd) {
  return vd < num_vertices(graph) && graph[vd].template is<T>();
}

/// Index of the selection set named "selX" (X < 29).
template <typename W>
typename W::selection_set_enum selection_set_enum(const std::string& selection_set) {
  ORVO_ASSERT(selection_set.find("sel") != std::string::npos && selection_set.size() >= 4,
              "Failed to convert " + selection_set + " to selection set enum. Must be of type 'selX'");
  const unsigned int set_u = boost::lexical_cast<unsigned int>(selection_set.substr(3));
  ORVO_ASSERT(set_u<29, "Failed to convert " + selection_set +
                            " to selection set enum. Must be of type 'selX' where X<29");
  return static_cast<typename W::selection_set_enum>(set_u);
}

}  // namespace orvo::graph
