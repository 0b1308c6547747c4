#pragma once
/// Integer reads that refuse what the target type cannot hold. The library
/// converts stored integers to the requested type by saturating values out
/// of its range (300 becomes 255 in 8 bits, -1 becomes 0 unsigned) without
/// a word; every numeric column reader goes through here instead.

#include <H5Cpp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/io/h5/vlen_memory.hpp"

namespace orvo::io::h5 {

/// Reads all of `dataset` into `buffer` as `memory_type` (an integer type).
/// A stored value outside that type's range throws `orvo::runtime_error`
/// "DataSet <path> holds <value> in row <r>, outside the <kind> range"
/// (kind such as "unsigned 16-bit"); `buffer` may be partly written then.
void read_integers_checked(const H5::DataSet& dataset, void* buffer,
                           const H5::PredType& memory_type);

/// Reads all of the variable-length `dataset` (strings or sequences) into
/// `buffer` as `memory_type`, letting the library allocate at most a small
/// multiple of the file's size for the values. The rows' own storage does
/// not bound that: many rows may refer to one stored value. Beyond it throws
/// `orvo::runtime_error` "DataSet <name> refers to more variable-length data
/// than its file of <n> bytes holds.". The values live in `arena`: the
/// caller copies them out before the arena goes and reclaims nothing; on a
/// throw `buffer` is cleared. A caller reading entries `narrowing` times
/// narrower than the widest it accepts gets that share of the allowance, so
/// the same files are refused whichever width it reads.
void read_vlen_bounded(const H5::DataSet& dataset, const std::string& name, void* buffer,
                       const H5::DataType& memory_type, VlenArena& arena,
                       std::size_t narrowing = 1);

/// The same read of variable-length integer sequences whose entries are 32
/// bits wide in memory (`memory_type`), each row's entries landing in
/// `values[row]` as the library writes them, where they stay: no arena and
/// no copy. The same allowance and refusal; `values` is emptied first and
/// stays empty on a throw. The entries are as read, unchecked.
void read_vlen_rows_bounded(const H5::DataSet& dataset, const std::string& name,
                            const H5::DataType& memory_type,
                            std::vector<std::vector<std::uint32_t>>& values,
                            std::size_t narrowing = 1);

}  // namespace orvo::io::h5
