/*
 * Checks a cache that loads a value per URI, shares it between requests and evicts the least
 * recently used entry when full. Most tests use a loader that numbers its calls, so the value
 * returned tells which load produced it. The last test turns to the two process-wide caches and
 * their refusals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/model_cache.hpp"
#include "vexa/cpp/kest/vexa/uri_cache.hpp"

namespace {

using kest::vexa::Uri;
using kest::vexa::UriCache;

/// A loader that counts its calls and gives each load a new value: the
/// value is the call number, so a reload is visible.
struct CountingLoader {
  // Both fields are shared pointers so that copies of the loader count together, and a test can
  // read the count or switch on failure after handing the loader to the cache.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> fail = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<int> operator()(const Uri&) const {
    // The failure comes before the count, so a failed load uses up no number.
    if (*fail) throw std::runtime_error("cannot load");
    return std::make_shared<int>(++*calls);
  }
};

TEST(UriCache, QueryAndFragmentFreeVariantsShareOneLoad) {
  CountingLoader loader;
  UriCache<int> cache(loader, 1);
  const auto a = cache.get(Uri("file:///m/a.kesth5"));
  const auto b = cache.get(Uri("file:///m/a.kesth5?x=1"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(*loader.calls, 1);
}

TEST(UriCache, CapacityOneReloadsAfterAnotherModel) {
  CountingLoader loader;
  UriCache<int> cache(loader, 1);
  const auto first = cache.get(Uri("file:///m/a.kesth5"));
  cache.get(Uri("file:///m/b.kesth5"));
  // The first URI was load 1, and the second, load 2, pushed it out of the single slot. Asking for
  // the first again is therefore load 3.
  const auto again = cache.get(Uri("file:///m/a.kesth5"));
  EXPECT_EQ(*loader.calls, 3);
  // The evicted value lives on with whoever holds it.
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*again, 3);
}

// The first load records its fragment, v1. A request with v2, or with none, reloads and replaces
// the value but leaves v1 on record, so v2 reloads each time it is asked for. The final v1 request
// is a hit and returns the newest value, 4.
TEST(UriCache, AFragmentOtherThanTheRecordedOneReloadsEveryTime) {
  CountingLoader loader;
  UriCache<int> cache(loader, 1);
  EXPECT_EQ(*cache.get(Uri("file:///m/a.kesth5#v1")), 1);
  EXPECT_EQ(*cache.get(Uri("file:///m/a.kesth5#v1")), 1);
  EXPECT_EQ(*cache.get(Uri("file:///m/a.kesth5#v2")), 2);
  EXPECT_EQ(*cache.get(Uri("file:///m/a.kesth5#v2")), 3);
  EXPECT_EQ(*cache.get(Uri("file:///m/a.kesth5")), 4);
  EXPECT_EQ(*cache.get(Uri("file:///m/a.kesth5#v1")), 4);
}

TEST(UriCache, FailedLoadsLeaveTheCacheAsItWas) {
  CountingLoader loader;
  UriCache<int> cache(loader, 2);
  *loader.fail = true;
  // A failed first load must leave no entry behind.
  EXPECT_THROW(cache.get(Uri("file:///m/a.kesth5")), std::runtime_error);
  EXPECT_EQ(cache.size(), 0u);

  *loader.fail = false;
  EXPECT_EQ(*cache.get(Uri("file:///m/a.kesth5#v1")), 1);
  *loader.fail = true;
  // This fragment forces a reload, which fails. The old value and its recorded fragment must
  // survive, so the next v1 request is a hit and the count stays at 1.
  EXPECT_THROW(cache.get(Uri("file:///m/a.kesth5#v2")), std::runtime_error);
  *loader.fail = false;
  EXPECT_EQ(*cache.get(Uri("file:///m/a.kesth5#v1")), 1);
  EXPECT_EQ(*loader.calls, 1);
}

TEST(UriCache, TheEleventhMappingEvictsTheLeastRecentlyUsed) {
  CountingLoader loader;
  UriCache<int> cache(loader, 10);
  auto uri = [](int i) { return Uri("file:///maps/m" + std::to_string(i) + ".h5"); };
  // Eleven loads go into ten slots, so the first URI is evicted.
  for (int i = 1; i <= 11; ++i) cache.get(uri(i));
  EXPECT_EQ(cache.size(), 10u);
  EXPECT_FALSE(cache.contains(uri(1)));
  // A hit, as the unchanged count of 11 shows, but it still renews the entry's place in the
  // eviction order.
  cache.get(uri(2));
  EXPECT_EQ(*loader.calls, 11);
  // The 2nd is now the most recent, so the 12th evicts the 3rd.
  cache.get(uri(12));
  EXPECT_TRUE(cache.contains(uri(2)));
  EXPECT_FALSE(cache.contains(uri(3)));
}

TEST(UriCache, ConcurrentRequestsForOneUriLoadOnce) {
  std::atomic<int> calls{0};
  UriCache<int> cache(
      [&](const Uri&) {
        ++calls;
        // The pause keeps the first load running while the other threads arrive, so that they meet
        // a load in progress and not a finished entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::make_shared<int>(7);
      },
      1);
  std::vector<std::thread> threads;
  // The slots exist before the threads start and each thread writes only its own, so the vector
  // needs no lock.
  std::vector<std::shared_ptr<int>> got(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { got[t] = cache.get(Uri("file:///m/a.kesth5")); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls, 1);
  // Compares pointers: all threads must receive the same object, not just equal numbers.
  for (const auto& value : got) EXPECT_EQ(value, got[0]);
}

TEST(ProcessCaches, RefuseOtherSchemesAndCacheNothing) {
  using kest::test_support::thrown_text;
  using kest::vexa::detail::mapping_cache;
  using kest::vexa::detail::model_cache;
  EXPECT_EQ(model_cache().capacity(), 1u);
  EXPECT_EQ(mapping_cache().capacity(), 10u);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([] { model_cache().get(Uri("http://h/m.kesth5")); }),
            "http protocol not supported to retrieve KEST model");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([] { mapping_cache().get(Uri("http://h/m.h5")); }),
            "http protocol not supported to retrieve assembly file");
  // Unparsable text has an empty scheme, which is why the message starts with a space.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([] { model_cache().get(Uri("not a uri")); }),
            " protocol not supported to retrieve KEST model");
  // The scheme is accepted here, and the refusal comes from turning the URI into a local path.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([] { mapping_cache().get(Uri("file://other/m.h5")); }),
            "invalid input URI 'file://other/m.h5': host 'other' is not local");
  EXPECT_FALSE(model_cache().contains(Uri("http://h/m.kesth5")));
  EXPECT_FALSE(mapping_cache().contains(Uri("file://other/m.h5")));
}

}  // namespace
