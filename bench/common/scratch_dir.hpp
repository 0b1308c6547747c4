#pragma once
// A folder of scratch files that goes with everything in it when the bench
// ends, however it ends.

#include <boost/filesystem.hpp>

namespace bench {

struct ScratchDir {
  /// `pattern` as for `unique_path`, e.g. "kest-bench-%%%%-%%%%".
  explicit ScratchDir(const char* pattern)
      : path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path(pattern)) {
    boost::filesystem::create_directories(path);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path, ignored);
  }
  boost::filesystem::path path;
};

}  // namespace bench
