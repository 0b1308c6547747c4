#pragma once
/// Reading and building small archives in tests and tools.

#include <hdf5.h>

#include <map>
#include <string>
#include <vector>

#include "vexa/common/bulkdata/hdf5_iarchive.hpp"

namespace vexa::common::testing {

struct DatasetInfo {
  std::string name;                 ///< full path without the leading '/'
  std::string type;                 ///< e.g. float64, uint32, int8, string
  std::vector<hsize_t> shape;
  std::vector<double> values;       ///< numeric datasets only, converted to double
};

/// Every dataset of the archive, sorted by name.
std::vector<DatasetInfo> read_datasets(const bulkdata::Hdf5IArchive& archive);

/// Values of one numeric dataset as doubles; throws when it is missing.
std::vector<double> read_doubles(const bulkdata::Hdf5IArchive& archive, const std::string& name);

/// One line per dataset: "<name> <type> [<shape>]: <first 6 values>".
std::string describe_datasets(const bulkdata::Hdf5IArchive& archive);

/// An archive image holding one rank-1 double dataset per entry.
std::vector<char> make_archive(const std::map<std::string, std::vector<double>>& datasets);

/// Writes `bytes` to `path`; throws on failure.
void write_file(const std::string& path, const std::vector<char>& bytes);

}  // namespace vexa::common::testing
