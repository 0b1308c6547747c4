#pragma once
/// Integer reads that refuse what the target type cannot hold. The library
/// converts stored integers to the requested type by saturating values out
/// of its range (300 becomes 255 in 8 bits, -1 becomes 0 unsigned) without
/// a word; every numeric column reader goes through here instead.

#include <H5Cpp.h>

namespace orvo::io::h5 {

/// Reads all of `dataset` into `buffer` as `memory_type` (an integer type).
/// A stored value outside that type's range throws `orvo::runtime_error`
/// "DataSet <path> holds <value> in row <r>, outside the <kind> range"
/// (kind such as "unsigned 16-bit"); `buffer` may be partly written then.
void read_integers_checked(const H5::DataSet& dataset, void* buffer,
                           const H5::PredType& memory_type);

}  // namespace orvo::io::h5
