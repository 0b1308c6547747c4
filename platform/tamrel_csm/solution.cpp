/*
 * Caches the last write time of the file at path_, storing 0 instead of throwing when reading
 * fails.
 */
#include "tamrel/csm/solution.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

namespace tamrel::csm {

void Solution::set_cached_file_mtime() {
  boost::system::error_code error;
  const std::time_t mtime = boost::filesystem::last_write_time(path_, error);
  cached_file_mtime_ = error ? 0 : mtime;
}

}  // namespace tamrel::csm
