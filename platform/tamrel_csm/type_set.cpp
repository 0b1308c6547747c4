/*
 * Offers `is` the ids 0 to 2047 in turn and gathers the accepted ones in a set.
 */
#include "tamrel/csm/type_set.hpp"

namespace tamrel::csm {

entity_type_set collect_type_set(bool (*is)(entity_base::id_type)) {
  entity_type_set ids;
  for (int id = 0; id < 2048; ++id)
    if (is(static_cast<entity_base::id_type>(id))) ids.insert(static_cast<entity_base::id_type>(id));
  return ids;
}

}  // namespace tamrel::csm
