#pragma once
/// Parsed URIs of the request's data sources and the keys of the model and
/// assembly-mapping caches.

#include <cstddef>
#include <string>

namespace kest::vexa {

/// A URI text and its parts. Text that does not parse stays an invalid URI
/// with empty parts; nothing here throws except `local_path`.
class Uri {
public:
  Uri() = default;
  explicit Uri(std::string text);

  const std::string& text() const { return text_; }
  bool valid() const { return valid_; }
  /// True when no "//" follows "scheme:" (such as "mailto:x" or "file:/x").
  bool opaque() const { return opaque_; }

  const std::string& scheme() const { return scheme_; }
  const std::string& user_info() const { return user_info_; }
  /// The host without the brackets of an IP literal.
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  /// The path as written, escapes kept.
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  const std::string& fragment() const { return fragment_; }

  /// The cache key: scheme, "://" (":" when opaque), host, ":", port, path.
  /// User info, query and fragment are dropped, so URIs that differ only
  /// there share a cache entry.
  Uri cache_key() const;

  /// The text after syntax normalisation (case of scheme and host, escapes,
  /// dot segments); the text itself when it does not parse.
  const std::string& normalized() const { return normalized_; }

  /// The local file path of a "file" URI: a literal "+" stands for a blank,
  /// escapes are decoded, and "/C:/x" becomes "C:/x". Throws
  /// `orvo::runtime_error` "invalid input URI '<text>': <why>" for a remote
  /// host, a user or port, an empty or relative path, a bad escape or an
  /// encoded NUL.
  std::string local_path() const;

  friend bool operator==(const Uri& a, const Uri& b) { return a.normalized_ == b.normalized_; }

private:
  std::string text_;
  bool valid_ = false;
  bool opaque_ = false;
  bool ip_literal_ = false;
  std::string scheme_, user_info_, host_, port_, path_, query_, fragment_;
  std::string normalized_;
};

/// Hash over the normalised text, matching `operator==`.
struct UriHash {
  std::size_t operator()(const Uri& uri) const noexcept;
};

}  // namespace kest::vexa
