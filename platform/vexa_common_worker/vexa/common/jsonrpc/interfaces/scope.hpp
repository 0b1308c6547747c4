#pragma once
/// One scope of a request: a set of elements with its own data sources.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexa::common::jsonrpc::interfaces {

struct Scope {
  std::vector<std::uint32_t> elements;  ///< element labels, in request order
  std::optional<std::string> name;
  std::map<std::string, std::vector<std::string>> data_sources;  ///< name → URI texts
  std::size_t index = 0;  ///< position in the request

  /// Scopes are ordered by their position alone, so two scopes of a request
  /// never compare equal and never merge when they key a map, even with
  /// identical contents.
  friend bool operator<(const Scope& a, const Scope& b) { return a.index < b.index; }
  friend bool operator==(const Scope& a, const Scope& b) { return a.index == b.index; }
};

}  // namespace vexa::common::jsonrpc::interfaces
