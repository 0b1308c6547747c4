#pragma once

#include <boost/unordered_set.hpp>

#include "tamrel/csm/entity_base.hpp"

namespace tamrel::csm {

/// Set of entity type ids, as family classes hand it out.
using entity_type_set = boost::unordered_set<entity_base::id_type>;

/// Every id from 0 to 2047 that `is` accepts. Families keep their membership
/// in one inline `is`, so a type test stays a few integer comparisons, and
/// derive their id set from it once.
entity_type_set collect_type_set(bool (*is)(entity_base::id_type));

}  // namespace tamrel::csm
