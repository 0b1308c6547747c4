#pragma once
// Helpers shared by the worker tests: temporary folders, input archives and
// request builders.

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vexa/common/testing/archive_reading.hpp"
#include "vexa/common/worker/file_uri.hpp"

namespace vexa::common::testing {

/// A folder removed with the fixture.
class TempDir {
public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vexa-worker-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  /// Writes an archive with dataset "values" and returns its file URI.
  std::string input_archive(const std::string& name, const std::vector<double>& values) const {
    write_file(file(name), make_archive({{"values", values}}));
    return worker::path_to_file_uri(file(name));
  }

private:
  std::filesystem::path path_;
};

/// {id, method, params: {values}, scopes: n_scopes empty scopes}.
inline Json::Value make_request(const std::string& id, const std::string& method,
                                const Json::Value& params = Json::Value(Json::objectValue),
                                int n_scopes = 1) {
  Json::Value request(Json::objectValue);
  request["id"] = id;
  request["method"] = method;
  request["params"] = params;
  request["scopes"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < n_scopes; ++i) {
    Json::Value scope(Json::objectValue);
    scope["elements"] = Json::Value(Json::arrayValue);
    scope["elements"].append(i + 1);
    request["scopes"].append(scope);
  }
  return request;
}

inline Json::Value sum_request(const std::string& id, const std::vector<double>& values) {
  Json::Value params(Json::objectValue);
  params["values"] = Json::Value(Json::arrayValue);
  for (const double v : values) params["values"].append(v);
  return make_request(id, "sum", params);
}

inline Json::Value params_of(const std::string& key, const Json::Value& value) {
  Json::Value params(Json::objectValue);
  params[key] = value;
  return params;
}

/// The whole text of the file at `path` (empty when it cannot be read).
inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vexa::common::testing
