#pragma once
/// A fresh directory under the system's temporary folder, removed with
/// everything in it when the object goes.

#include <boost/filesystem.hpp>

#include <string>

namespace kest::test_support {

class TempDir {
public:
  explicit TempDir(const std::string& stem = "kest-test")
      : path_(boost::filesystem::temp_directory_path() /
              boost::filesystem::unique_path(stem + "-%%%%-%%%%-%%%%")) {
    boost::filesystem::create_directories(path_);
  }
  ~TempDir() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const boost::filesystem::path& path() const { return path_; }
  boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  boost::filesystem::path path_;
};

}  // namespace kest::test_support
