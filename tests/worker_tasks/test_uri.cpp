/*
 * Checks how a Uri splits a text into parts, reduces it to a key for caching and turns it into a
 * local file path. A key is itself a Uri, compared with equality and UriHash, and it must give the
 * same local path as the Uri it came from. Unparsable text is kept and reported as invalid, while
 * a path that names no local file is refused with an exception.
 */
#include <gtest/gtest.h>

#include "orvo_utils/src/assertion.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/uri.hpp"

namespace {

using kest::vexa::Uri;
using kest::vexa::UriHash;

TEST(Uri, SplitsItsParts) {
  const Uri uri("file://user@host:12/home/u/m.kesth5?x=1#frag");
  EXPECT_TRUE(uri.valid());
  EXPECT_FALSE(uri.opaque());
  EXPECT_EQ(uri.scheme(), "file");
  EXPECT_EQ(uri.user_info(), "user");
  EXPECT_EQ(uri.host(), "host");
  EXPECT_EQ(uri.port(), "12");
  EXPECT_EQ(uri.path(), "/home/u/m.kesth5");
  EXPECT_EQ(uri.query(), "x=1");
  EXPECT_EQ(uri.fragment(), "frag");
}

TEST(Uri, UnparsableTextStaysInvalidWithEmptyParts) {
  const Uri uri("file:///a b\x01");
  EXPECT_FALSE(uri.valid());
  EXPECT_EQ(uri.text(), "file:///a b\x01");
  EXPECT_EQ(uri.scheme(), "");
  EXPECT_EQ(uri.path(), "");
  // Its key carries no scheme, which the loaders refuse by name.
  EXPECT_EQ(uri.cache_key().scheme(), "");
}

TEST(Uri, CacheKeyDropsUserQueryAndFragment) {
  struct Row {
    const char* text;
    const char* key;
  };
  for (const Row r : {Row{"file:///home/u/m.kesth5?x=1#a", "file://:/home/u/m.kesth5"},
                      Row{"file:///home/u/m.kesth5", "file://:/home/u/m.kesth5"},
                      Row{"file://me@host:8080/m?q", "file://host:8080/m"},
                      Row{"http://[::1]:80/x", "http://[::1]:80/x"},
                      Row{"mailto:someone@example.org", "mailto::someone@example.org"}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Uri(r.text).cache_key().text(), r.key);
    EXPECT_TRUE(Uri(r.text).cache_key().valid());
  }
  // Neither text has "//" after its scheme, and that makes both opaque, even the one whose path
  // starts with a slash.
  EXPECT_TRUE(Uri("mailto:someone@example.org").opaque());
  EXPECT_TRUE(Uri("file:/home/x").opaque());
}

TEST(Uri, KeysCompareAfterNormalisation) {
  // The upper-case scheme and the "./" segment are normalised away, and the query is dropped,
  // leaving the same key as below.
  const Uri a = Uri("FILE:///home/u/./m.kesth5?x=1").cache_key();
  const Uri b = Uri("file:///home/u/m.kesth5#z").cache_key();
  EXPECT_EQ(a, b);
  // Equal keys must hash alike, or a hash table would miss an entry it holds.
  EXPECT_EQ(UriHash()(a), UriHash()(b));
  EXPECT_FALSE(Uri("file:///home/u/m.kesth5").cache_key() == Uri("file:///home/u/n.kesth5").cache_key());
}

TEST(Uri, LocalPathDecodesTheFilePath) {
  struct Row {
    const char* text;
    const char* path;
  };
  // A plus sign decodes to a space, so a real plus has to be written %2B. The slash before a drive
  // letter is removed, and an empty host or "localhost" counts as local.
  for (const Row r : {Row{"file:///home/u/a%20b.kesth5", "/home/u/a b.kesth5"},
                      Row{"file:///home/u/a+b.kesth5", "/home/u/a b.kesth5"},
                      Row{"file:///home/u/a%2Bb.kesth5", "/home/u/a+b.kesth5"},
                      Row{"file:///C:/m/x.kesth5", "C:/m/x.kesth5"},
                      Row{"file://localhost/home/m.kesth5", "/home/m.kesth5"},
                      Row{"file://:/home/u/m.kesth5", "/home/u/m.kesth5"}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Uri(r.text).local_path(), r.path);
    EXPECT_EQ(Uri(r.text).cache_key().local_path(), r.path);
  }
}

TEST(Uri, LocalPathRefusesWhatNamesNoLocalFile) {
  // The cases are an empty or root path, a cut-off or non-hex escape, an encoded NUL, a foreign
  // host, user information and a port.
  for (const char* text : {"file://", "file:///", "file:///%4", "file:///a%zz", "file:///a%00b",
                           "file://other/home/m.kesth5", "file://me@/home/m", "file://:99/home/m"}) {
    SCOPED_TRACE(text);
    const std::string message =
        kest::test_support::thrown_text<orvo::runtime_error>([&] { Uri(text).local_path(); });
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(message.rfind(std::string("invalid input URI '") + text + "': ", 0), 0u) << message;
  }
}

}  // namespace
