/*
 * Splits a URI into its components, normalizes its text and turns it into a cache key or a local
 * path. The constructor does the parsing once and copies the pieces into strings, so the other
 * methods work from members and never touch the parser. Text that does not parse leaves the
 * components empty and the object not valid, with the original text standing in as its normalized
 * form.
 */
#include "vexa/cpp/kest/vexa/uri.hpp"

#include <uriparser/Uri.h>

#include <cctype>
#include <functional>
#include <string_view>
#include <vector>

#include "vexa/common/worker/file_uri.hpp"

namespace kest::vexa {

namespace {

// The range is half open and points into the parsed text, so the copy is what lets a component
// outlive the parse. A component that is absent gives the same empty string as one that is present
// but empty.
std::string part(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return {range.first, range.afterLast};
}

/// Owns uriparser's parse result.
struct Parsed {
  UriUriA uri{};
  bool ok = false;
  // The parse result points into `text` instead of copying it, so the string passed in must stay
  // alive and unchanged as long as this object.
  explicit Parsed(const std::string& text) {
    const char* error_pos = nullptr;
    ok = uriParseSingleUriA(&uri, text.c_str(), &error_pos) == URI_SUCCESS;
  }
  ~Parsed() {
    // After a failed parse uriparser has already released what it allocated, so only a successful
    // result is freed here.
    if (ok) uriFreeUriMembersA(&uri);
  }
  // A copy would hold the same uriparser pointers, and both destructors would free them.
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
};

// Rewrites `uri` in place, so ranges read from it afterwards give normalized text. Any failing
// step returns `fallback`.
std::string normalize(UriUriA& uri, const std::string& fallback) {
  if (uriNormalizeSyntaxA(&uri) != URI_SUCCESS) return fallback;
  int chars = 0;
  if (uriToStringCharsRequiredA(&uri, &chars) != URI_SUCCESS) return fallback;
  // The required count leaves out the terminating zero, while the size given to `uriToStringA`
  // includes it: 9 characters need a buffer of 10.
  std::vector<char> buffer(static_cast<std::size_t>(chars) + 1);
  if (uriToStringA(buffer.data(), &uri, chars + 1, nullptr) != URI_SUCCESS) return fallback;
  return buffer.data();
}

// Matches a slash, a letter and a colon that end the path or are followed by a slash: "/C:" and
// "/C:/x" match, "/C:x" does not.
bool is_drive_path(const std::string& path) {
  return path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) &&
         path[2] == ':' && (path.size() == 3 || path[3] == '/');
}

}  // namespace

// `normalized_` copies the member `text_`, because the parameter has been moved from by then; this
// needs `text_` to be initialized first.
Uri::Uri(std::string text) : text_(std::move(text)), normalized_(text_) {
  Parsed parsed(text_);
  if (!parsed.ok) return;
  valid_ = true;
  const UriUriA& u = parsed.uri;
  scheme_ = part(u.scheme);
  user_info_ = part(u.userInfo);
  host_ = part(u.hostText);
  port_ = part(u.portText);
  query_ = part(u.query);
  fragment_ = part(u.fragment);
  // An IPv6 or future-version address is written in brackets, which the host text lacks; the flag
  // lets the other methods put them back.
  ip_literal_ = u.hostData.ip6 != nullptr || u.hostData.ipFuture.first != nullptr;

  // The parser has vouched for the text, so the path is what lies between
  // the authority (if any) and the query or fragment.
  std::size_t pos = scheme_.empty() ? 0 : scheme_.size() + 1;
  // Whatever lacks "//" after the scheme counts as opaque, including a rooted form such as
  // "file:/a".
  opaque_ = !scheme_.empty() && text_.compare(pos, 2, "//") != 0;
  if (text_.compare(pos, 2, "//") == 0) {
    pos = text_.find_first_of("/?#", pos + 2);
    if (pos == std::string::npos) pos = text_.size();
  }
  const std::size_t end = std::min(text_.find_first_of("?#", pos), text_.size());
  path_ = text_.substr(pos, end - pos);

  // Comes last because it rewrites the parse result; the components copied above keep the spelling
  // of the input.
  normalized_ = normalize(parsed.uri, text_);
}

Uri Uri::cache_key() const {
  const std::string host = ip_literal_ ? "[" + host_ + "]" : host_;
  return Uri(scheme_ + (opaque_ ? ":" : "://") + host + ":" + port_ + path_);
}

std::string Uri::local_path() const {
  std::string path;
  path.reserve(path_.size());
  for (const char c : path_) {
    // A plus is passed on as an escaped space, while a plus written as "%2B" goes through
    // untouched, so the two stay distinct.
    if (c == '+')
      path += "%20";
    else
      path += c;
  }
  std::string text;
  if (!valid_) {
    // Left to the decoder, which names what is wrong with it.
    text = text_;
  } else if (opaque_) {
    // The text is rebuilt from components so that query and fragment drop out; "file:/a+b?q"
    // becomes "file:/a%20b".
    text = scheme_ + ":" + path;
  } else {
    text = scheme_ + "://";
    if (!user_info_.empty()) text += user_info_ + "@";
    text += ip_literal_ ? "[" + host_ + "]" : host_;
    if (!port_.empty()) text += ":" + port_;
    text += path;
  }
  std::string local = ::vexa::common::worker::file_uri_to_path(text);
  // A drive path loses its leading slash, so "/C:/x" becomes "C:/x"; other paths keep theirs.
  if (is_drive_path(local)) local.erase(0, 1);
  return local;
}

// Hashes the normalized text, so in an unordered container URIs that compare equal must also have
// equal normalized texts.
std::size_t UriHash::operator()(const Uri& uri) const noexcept {
  return std::hash<std::string>()(uri.normalized());
}

}  // namespace kest::vexa
