#pragma once
/// The position of a named component inside a result vector.

#include <initializer_list>
#include <string>
#include <utility>

#include "tamrel/src/csm/name_table.hpp"

namespace tamrel::csm::detail {

/// Index of `component` inside the result vectors of `quantity`: the six
/// tensor components in Voigt order (11, 22, 33, 12, 23, 13) or the three
/// principal values of strains and stresses, the three translations and
/// three rotations of a node, the eight progressive-damage values. Names
/// compare exactly and case-sensitively; anything else gives 0 (the norm of
/// the translations, for one, is no index but the query's own choice).
inline int component_index(const std::string& quantity, const std::string& component) {
  namespace r = tamrel::names::result_type_names;
  namespace c = tamrel::names::component_names;
  const auto find = [&component](std::initializer_list<std::pair<const std::string*, int>> row) {
    for (const auto& [name, index] : row)
      if (component == *name) return index;
    return 0;
  };
  if (quantity == r::strain)
    return find({{&c::e1, 0}, {&c::e2, 1}, {&c::e3, 2}, {&c::e12, 3}, {&c::e23, 4}, {&c::e13, 5},
                 {&c::eI, 0}, {&c::eII, 1}, {&c::eIII, 2}});
  if (quantity == r::stress)
    return find({{&c::s1, 0}, {&c::s2, 1}, {&c::s3, 2}, {&c::s12, 3}, {&c::s23, 4}, {&c::s13, 5},
                 {&c::sI, 0}, {&c::sII, 1}, {&c::sIII, 2}});
  if (quantity == r::deformation)
    return find({{&c::x, 0}, {&c::y, 1}, {&c::z, 2}, {&c::rotx, 3}, {&c::roty, 4}, {&c::rotz, 5}});
  if (quantity == r::progressive_damage)
    return find({{&c::status, 0}, {&c::ft, 1}, {&c::fc, 2}, {&c::mt, 3}, {&c::mc, 4}, {&c::s, 5},
                 {&c::sed, 6}, {&c::sedv, 7}});
  return 0;
}

}  // namespace tamrel::csm::detail
