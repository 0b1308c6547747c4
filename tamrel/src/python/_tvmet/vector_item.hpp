#pragma once
/// Item access of the fixed-size vectors and the fixed arrays of vectors
/// that scripts index: a bounds test, then a copy in or out.

#include <cstddef>
#include <type_traits>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::python::detail {

template <typename V>
using vector_item_t = std::decay_t<decltype(std::declval<const V&>()[0])>;

/// Item `i` of `v`; `i` at or beyond the size raises the assertion error
/// "out of vector range". A negative index never gets here: the argument
/// conversion to an unsigned index refuses it.
template <typename V>
vector_item_t<V> get_vector_item(const V& v, std::size_t i) {
  ORVO_ASSERT_TEXT(i < static_cast<std::size_t>(v.size()), "(i < v.size()) && (i >= 0)", "out of vector range");
  return v[i];
}

/// Stores `item` at `i`; out of range as `get_vector_item`, `v` unchanged.
template <typename V>
void set_vector_item(V& v, std::size_t i, const vector_item_t<V>& item) {
  ORVO_ASSERT_TEXT(i < static_cast<std::size_t>(v.size()), "(i < v.size()) && (i >= 0)", "out of vector range");
  v[i] = item;
}

}  // namespace tamrel::python::detail
