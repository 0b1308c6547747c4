#pragma once
#include "vexa/common/bulkdata/positioned_read.hpp"

namespace vexa::common::worker {

using bulkdata::usable_cpus;

}  // namespace vexa::common::worker
