/*
 * Converts local file URIs to absolute paths and back. Decoding parses the text with uriparser,
 * refuses anything that does not point at this machine, then rebuilds the path segment by segment
 * while undoing percent escapes. Every refusal ends in the same throwing helper. Encoding works
 * byte by byte without the library.
 */
#include "vexa/common/worker/file_uri.hpp"

#include <uriparser/Uri.h>

#include <cctype>
#include <string_view>

#include "orvo_utils/src/assertion.hpp"

namespace vexa::common::worker {

namespace {
// An absent component has null pointers and yields the same empty view as an empty one. The view
// points into the parsed text, so that text must outlive it.
std::string_view range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return {r.first, static_cast<std::size_t>(r.afterLast - r.first)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

[[noreturn]] void reject(const std::string& uri, const std::string& why) {
  ORVO_RUNTIME_ERROR("invalid input URI '" + uri + "': " + why);
}

struct ParsedUri {
  UriUriA uri{};
  bool ok = false;
  explicit ParsedUri(const std::string& text) {
    const char* error_pos = nullptr;
    ok = uriParseSingleUriA(&uri, text.c_str(), &error_pos) == URI_SUCCESS;
  }
  ~ParsedUri() {
    if (ok) uriFreeUriMembersA(&uri);
  }
};
}  // namespace

std::string file_uri_to_path(const std::string& uri) {
  ParsedUri parsed(uri);
  if (!parsed.ok) reject(uri, "not a URI");
  const UriUriA& u = parsed.uri;
  if (!equals_ignore_case(range(u.scheme), "file")) reject(uri, "only file URIs are accepted");
  const std::string_view host = range(u.hostText);
  if (!host.empty() && !equals_ignore_case(host, "localhost"))
    reject(uri, "host '" + std::string(host) + "' is not local");
  if (!range(u.userInfo).empty() || !range(u.portText).empty())
    reject(uri, "user or port given");
  // uriparser leaves absolutePath false when there is a host, so the flag counts only without one.
  const bool has_authority = u.hostText.first != nullptr;
  if (!has_authority && u.absolutePath == URI_FALSE) reject(uri, "relative path");

  std::string path;
  for (const UriPathSegmentA* segment = u.pathHead; segment != nullptr; segment = segment->next) {
    path += '/';
    const std::string_view text = range(segment->text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        path += text[i];
        continue;
      }
      // The second digit sits at i + 2: "%4" is refused (2 >= 2), while "%41" passes and gives 4 *
      // 16 + 1 = 65, 'A'.
      if (i + 2 >= text.size()) reject(uri, "truncated percent escape");
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) reject(uri, "bad percent escape");
      const char decoded = static_cast<char>(high * 16 + low);
      // A NUL would end the path early in C calls.
      if (decoded == '\0') reject(uri, "encoded NUL");
      path += decoded;
      i += 2;
    }
  }
  if (path.find_first_not_of('/') == std::string::npos) reject(uri, "empty path");
  return path;
}

std::string path_to_file_uri(const std::string& absolute_path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolute_path) {
    // A negative char would break isalnum and the table index; byte 0xC3 becomes "%C3".
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += hex[u >> 4];
      uri += hex[u & 15];
    }
  }
  return uri;
}

}  // namespace vexa::common::worker
