#pragma once
// Test support for the model file entry points: files on disk in fresh
// directories, the running application's version set for a test, and raw
// views of a saved file.

#include <H5Cpp.h>
#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "orvo/io/h5/library.hpp"
#include "section_helpers.hpp"
#include "tamrel/application.hpp"
#include "tamrel/src/io/kesth5/load_kest_graph.hpp"
#include "tamrel/src/io/kesth5/save_kest_graph.hpp"

namespace kesth5_test {

namespace fs = boost::filesystem;

/// Sets the application's version for the lifetime of the object.
class ApplicationVersion {
public:
  explicit ApplicationVersion(const std::string& version)
      : previous_(application().version()) {
    application().version(version);
  }
  ~ApplicationVersion() { application().version(previous_); }
  ApplicationVersion(const ApplicationVersion&) = delete;
  ApplicationVersion& operator=(const ApplicationVersion&) = delete;

  static tamrel::Application& application() {
    return orvo::Application<tamrel::Application>::instance();
  }

private:
  std::string previous_;
};

/// The file names in `dir`, sorted.
inline std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

inline std::string file_bytes(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Loads `file` into `graph`; returns (name, material path).
inline std::pair<std::string, std::string> load(G& graph, const fs::path& file) {
  std::string name, matfile;
  kesth5::load_graph_kesth5(graph, file, name, matfile);
  return {name, matfile};
}

/// Opens a saved file for raw checks.
inline H5::H5File open_raw(const fs::path& file, unsigned flags = H5F_ACC_RDONLY) {
  orvo::io::h5::prepare_library();
  return H5::H5File(file.string(), flags);
}

/// The vertices of `graph` by type id; each type is expected once.
inline std::map<int, std::uint64_t> vertices_by_type(const G& graph) {
  std::map<int, std::uint64_t> result;
  for (std::uint64_t v = 0; v < num_vertices(graph); ++v) result[graph[v].type()] = v;
  return result;
}

}  // namespace kesth5_test
