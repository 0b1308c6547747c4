// The worker reads the element labels of a request beside the JSON tree and
// writes long integer arrays itself; both must agree with the library's
// reader and writer on every text and value, errors included.

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "vexa/common/testing/test_controller.hpp"
#include "vexa/common/worker/request.hpp"

namespace {
namespace worker = vexa::common::worker;

/// "[first,first+1,...]" of `count` labels, joined by `separator`.
std::string labels_text(std::size_t count, std::uint32_t first = 1, const std::string& separator = ",") {
  // The separator goes before each label but the first, so labels_text(3, 7) gives "[7,8,9]" and a
  // count of 0 gives "[]". The sum first + i is taken in size_t, so labels near the top of 32 bits
  // do not wrap.
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i ? separator : "") + std::to_string(first + i);
  return text + "]";
}

/// What a request text turns into: its proxy, or the error it is refused with.
struct Reading {
  // Set once the parse has returned. After a refusal it stays false and the proxy's fields keep
  // their empty defaults, so two readings can be compared field by field whichever way they ended.
  bool ok = false;
  std::string id, method;
  Json::Value params;
  std::vector<std::vector<std::uint32_t>> elements;
  // Runs parallel to `elements`, one entry per scope; a scope without a name is entered as "-".
  std::vector<std::string> names;
  worker::ErrorInfo error;
  Json::Value error_id;
};

// Calls `parse`, which returns a pointer to a proxy, and copies out what the tests compare. A
// MessageError becomes part of the reading; another exception type is not caught here and fails
// the test.
template <typename Parse>
Reading read(const Parse& parse) {
  Reading r;
  try {
    const auto proxy = parse();
    r.ok = true;
    r.id = proxy->id;
    r.method = proxy->method;
    r.params = proxy->params;
    for (const auto& scope : proxy->scopes) {
      r.elements.push_back(scope.elements);
      r.names.push_back(scope.name.value_or("-"));
    }
  } catch (const worker::MessageError& e) {
    r.error = e.info();
    r.error_id = e.id();
  }
  return r;
}

// Uses EXPECT throughout, so one differing text reports each field that differs. The error's
// stage, kind, message and id must match too, not merely the fact of a refusal.
void expect_same(const Reading& kept, const Reading& plain) {
  EXPECT_EQ(kept.ok, plain.ok);
  EXPECT_EQ(kept.id, plain.id);
  EXPECT_EQ(kept.method, plain.method);
  EXPECT_EQ(kept.params, plain.params);
  EXPECT_EQ(kept.elements, plain.elements);
  EXPECT_EQ(kept.names, plain.names);
  EXPECT_EQ(kept.error.stage, plain.error.stage);
  EXPECT_EQ(kept.error.kind, plain.error.kind);
  EXPECT_EQ(kept.error.message, plain.error.message);
  EXPECT_EQ(kept.error_id, plain.error_id);
}

// Both arguments are pasted in as raw text, which lets a test build malformed messages as well.
// `extra` has to bring its own leading comma; request("[]") gives
// {"type":"request","id":"r","method":"sum","scopes":[]}.
std::string request(const std::string& scopes, const std::string& extra = "") {
  return R"({"type":"request","id":"r","method":"sum")" + extra + R"(,"scopes":)" + scopes + "}";
}

// Each row's text is read twice, once through parse_control_message and once through
// parse_json_object, and both roads end in parse_request. The plain road sets the expectation, so
// the rows need not say whether a text is accepted.
TEST(RequestText, LabelsReadBesideTheTreeGiveTheRequestTheReaderGives) {
  const std::string labels = labels_text(100);
  std::string with_float = labels_text(100);
  // The last label is "100", the three characters after the last comma; the closing bracket stays
  // in place.
  with_float.replace(with_float.rfind(',') + 1, 3, "100.0");  // an integral real the reader accepts
  std::string over_u32 = labels_text(100);
  // Position 1 holds the first label, "1", just after the bracket. 4294967296 is 2^32, one more
  // than a 32-bit label can hold.
  over_u32.replace(1, 1, "4294967296");
  std::string negative = labels_text(100);
  negative.replace(1, 1, "-1");
  std::string leading_zero = labels_text(100);
  leading_zero.replace(1, 1, "01");
  std::string missing_comma = labels_text(100);
  // Turns "[1,2,3" into "[1 2,3", two numbers with nothing but a space between them.
  missing_comma.replace(missing_comma.find(','), 1, " ");
  // Leaves the params object and its member "p" open; the rows that use it add the nested arrays
  // and close both.
  const std::string deep_open = R"({"type":"request","id":"d","method":"sum","params":{"p":)";
  const struct Row {
    const char* label;
    std::string text;
  } rows[] = {
      {"two scopes", request("[{\"elements\":" + labels + ",\"name\":\"a\"},{\"name\":\"b\",\"elements\":" +
                             labels_text(70, 4000000000u) + "}]")},
      {"labels over lines", request("[{\"elements\":" + labels_text(80, 7, " ,\n\t") + "}]")},
      {"a syntax error lines after the labels",
       request("[{\"elements\":" + labels_text(80, 7, ",\n") + "}]", ",\n\"x\":") },
      {"a short array", request("[{\"elements\":" + labels_text(63) + "}]")},
      {"an integral real among them", request("[{\"elements\":" + with_float + "}]")},
      {"a label over u32", request("[{\"elements\":" + over_u32 + "}]")},
      {"a negative label", request("[{\"elements\":" + negative + "}]")},
      {"a leading zero", request("[{\"elements\":" + leading_zero + "}]")},
      {"a missing comma", request("[{\"elements\":" + missing_comma + "}]")},
      {"labels in the params", request("[{\"elements\":" + labels + "}]", ",\"params\":{\"elements\":" + labels + "}")},
      {"labels as a scope name", request("[{\"name\":" + labels + "}]")},
      {"labels as the scopes", request(labels)},
      {"labels inside a text", request("[{\"name\":\"" + labels + "\\\"" + labels + "\"}]")},
      {"labels twice in one scope", request("[{\"elements\":" + labels + ",\"elements\":" + labels + "}]")},
      {"labels deep in the params",
       deep_open + std::string(12, '[') + labels + std::string(12, ']') + R"(},"scopes":[]})"},
      {"labels in a message too deep",
       deep_open + std::string(40, '[') + labels + std::string(40, ']') + R"(},"scopes":[]})"},
      {"labels after the message", request("[]") + labels},
      {"labels as the message", labels},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const char* data = row.text.data();
    const std::size_t size = row.text.size();
    // Both steps run inside the lambda, so an error is recorded the same way whether the text or
    // the request built from it is refused.
    const Reading kept = read([&] {
      auto message = worker::parse_control_message(data, size);
      return worker::parse_request(message);
    });
    const Reading plain = read([&] { return worker::parse_request(worker::parse_json_object(data, size)); });
    expect_same(kept, plain);
  }
}

TEST(RequestText, ScopeLabelsAreKeptOutOfTheTreeAndOthersStayInIt) {
  // One list belongs to a scope and one to the params, with different lengths so that they cannot
  // be taken for each other.
  const std::string text =
      request("[{\"elements\":" + labels_text(100) + "}]", ",\"params\":{\"list\":" + labels_text(90) + "}");
  auto message = worker::parse_control_message(text.data(), text.size());
  // Just the scope's list is set aside; the one in the params is not counted here.
  ASSERT_EQ(message.labels.size(), 1u);
  // The tree keeps an empty value in the list's place, so code reading the labels from `root`
  // would find none.
  EXPECT_TRUE(message.root["scopes"][0]["elements"].empty());
  EXPECT_EQ(message.root["params"], worker::parse_json_object(text.data(), text.size())["params"]);
  // parse_request joins the two halves again: the proxy's scope has all 100 labels although the
  // tree had none.
  const auto proxy = worker::parse_request(message);
  ASSERT_EQ(proxy->scopes.size(), 1u);
  EXPECT_EQ(proxy->scopes[0].elements.size(), 100u);
  EXPECT_EQ(proxy->scopes[0].elements.back(), 100u);
}

TEST(RequestText, ThreadsReadingRequestsAtOnceEachKeepTheirOwnLabels) {
  // Each thread reads requests of two label lists, longer and shorter in
  // turn, while the others read theirs.
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (std::uint32_t t = 0; t < 4; ++t)
    readers.emplace_back([t, &wrong] {
      for (std::uint32_t k = 0; k < 40; ++k) {
        // Gives 64 to 3063 labels. For thread 0 the first rounds have 64, 1073, 2082 and then 91,
        // so a short list often follows a longer one, and leftovers of the longer would show up.
        const std::size_t count = 64 + (t * 37 + k * 1009) % 3000;
        // Threads start a million apart, far more than the longest list covers, so a label from
        // another thread's request can never pass for one of this thread's.
        const std::uint32_t first = t * 1000000 + k;
        const std::string text = request("[{\"elements\":" + labels_text(count, first) +
                                         "},{\"elements\":" + labels_text(70, first + 5) + "}]");
        auto message = worker::parse_control_message(text.data(), text.size());
        const auto proxy = worker::parse_request(message);
        // True if the list has exactly n labels counting up from `from`; the size is checked
        // first, which keeps the index in range.
        const auto holds = [](const std::vector<std::uint32_t>& labels, std::size_t n, std::uint32_t from) {
          if (labels.size() != n) return false;
          for (std::size_t i = 0; i < n; ++i)
            if (labels[i] != from + i) return false;
          return true;
        };
        // The scope count is tested first because the rest indexes scopes 0 and 1. The second list
        // starts 5 higher than the first, so swapped lists are noticed as well.
        if (proxy->scopes.size() != 2 || !holds(proxy->scopes[0].elements, count, first) ||
            !holds(proxy->scopes[1].elements, 70, first + 5))
          ++wrong;
      }
    });
  // The threads hold a reference to `wrong`, so they are joined before it is read and before it
  // goes out of scope.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RequestText, ListsLongerThanAThreadKeepsForTheNextAreReadWholeAndSoAreTheNext) {
  // Over a million labels: the reading thread gives that much back
  // afterwards, and the lists read after it are whole again.
  for (const std::size_t count : {std::size_t{1100000}, std::size_t{100}, std::size_t{1100000}, std::size_t{64}}) {
    SCOPED_TRACE(count);
    const std::string text = request("[{\"elements\":" + labels_text(count, 3) + "}]");
    auto message = worker::parse_control_message(text.data(), text.size());
    const auto proxy = worker::parse_request(message);
    // The size checks are ASSERTs because the code after them indexes by the expected counts.
    ASSERT_EQ(proxy->scopes.size(), 1u);
    const auto& labels = proxy->scopes[0].elements;
    ASSERT_EQ(labels.size(), count);
    std::size_t misplaced = 0;
    // Adds 1 for each wrong label, so a broken list gives one failure with a count instead of up
    // to 1100000 failures.
    for (std::size_t i = 0; i < count; ++i) misplaced += labels[i] != 3 + i;
    EXPECT_EQ(misplaced, 0u);
  }
}

// A finished request's long label lists are read into again by the next
// request whose lists are as long: every label must be the new request's,
// in either scope, whatever the last one held there; lists of other
// lengths are read whole as before.
TEST(RequestText, LabelListsOfAFinishedRequestServeTheNextWithItsOwnLabels) {
  // 131072 labels, which take 512 KiB at four bytes each.
  constexpr std::size_t n = std::size_t{1} << 17;
  struct Case {
    std::vector<std::size_t> counts;  ///< labels per scope
    std::uint32_t first;              ///< the first scope's first label
    bool reuses;                      ///< the first scope reads into the last request's first list
  };
  // The order matters: `reuses` speaks about the list left by the case just before. The second
  // case has n labels like the first and reuses its list; the third has n + 1 and is not expected
  // to.
  const Case cases[] = {
      {{n}, 1, false},
      {{n}, 500000, true},          // same length, other labels
      {{n + 1}, 7, false},          // another length
      {{n + 1, n + 1}, 900, true},  // two lists of the last length
      {{n + 1, n + 1}, 40, true},   // both kept, both taken
      {{n, 100}, 3, false},
  };
  // Kept across cases for its address alone; it is never dereferenced, since the proxy owning that
  // list has been released by the time of the comparison.
  const std::uint32_t* last_first_list = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    std::string scopes = "[";
    // Each further scope starts a million higher. With n + 1 labels from 900, the first scope ends
    // at 131972 and the second starts at 1000900, so labels in the wrong scope count as misplaced.
    for (std::size_t s = 0; s < c.counts.size(); ++s)
      scopes += std::string(s ? "," : "") + "{\"elements\":" +
                labels_text(c.counts[s], c.first + 1000000 * static_cast<std::uint32_t>(s)) + "}";
    const std::string text = request(scopes + "]");
    auto message = worker::parse_control_message(text.data(), text.size());
    auto proxy = worker::parse_request(message);
    ASSERT_EQ(proxy->scopes.size(), c.counts.size());
    for (std::size_t s = 0; s < c.counts.size(); ++s) {
      const auto& labels = proxy->scopes[s].elements;
      ASSERT_EQ(labels.size(), c.counts[s]);
      const std::uint32_t from = c.first + 1000000 * static_cast<std::uint32_t>(s);
      std::size_t misplaced = 0;
      for (std::size_t i = 0; i < labels.size(); ++i) misplaced += labels[i] != from + i;
      EXPECT_EQ(misplaced, 0u) << "scope " << s;
    }
    // Checked in one direction only: an allocator may hand out the same address again by chance,
    // so a case without reuse does not demand a different one.
    if (c.reuses) EXPECT_EQ(proxy->scopes[0].elements.data(), last_first_list);
    last_first_list = proxy->scopes[0].elements.data();
    // Releasing the proxy is what finishes the request. It has to happen before the next text is
    // parsed, or the lists would still be in use and could not be taken over.
    proxy.reset();
  }
}

// Compares to_compact_json with the JSON library's own writer, byte for byte. The values lie
// around the points where a special road for integer runs could go wrong: length, number range,
// mixed elements, escaping, comments and joins between parts.
TEST(RequestText, CompactTextOfLongIntegerArraysIsTheLibrarysText) {
  const auto run = [](std::size_t count, Json::Value element) {
    Json::Value array(Json::arrayValue);
    for (std::size_t i = 0; i < count; ++i) array.append(element);
    return array;
  };
  // 280 elements that mix both ends of the 64-bit range with small numbers, and signed with
  // unsigned storage; -i runs from 0 down to -69.
  Json::Value extremes(Json::arrayValue);
  for (int i = 0; i < 70; ++i) {
    extremes.append(Json::Int64(std::numeric_limits<std::int64_t>::min()));
    extremes.append(Json::UInt64(std::numeric_limits<std::uint64_t>::max()));
    extremes.append(Json::Int(-i));
    extremes.append(Json::UInt(i));
  }
  Json::Value with_real = run(80, 3);
  with_real[40] = 2.5;
  Json::Value keys(Json::objectValue);
  // A quote, a backslash and a control character all have to be escaped in JSON text.
  keys["quote\" and \\ and \x01"] = run(70, 1);
  // Non-ASCII UTF-8 in a key, which must come out as it is because the library writer below is set
  // to emitUTF8.
  keys["\xc3\xa9t\xc3\xa9"] = "text";
  // Writing to index 0 makes "list" an array, whose elements are then a long run, an empty object,
  // a real and a run with a real inside it.
  keys["nested"]["list"][0] = run(65, Json::UInt(7));
  keys["nested"]["list"][1] = Json::Value(Json::objectValue);
  keys["nested"]["list"][2] = 1e300;
  keys["nested"]["list"][3] = with_real;
  // The comments go onto copies, so `keys` itself stays free of them and is tested as a separate
  // row.
  Json::Value commented = keys;
  commented["nested"].setComment(std::string("// a note"), Json::commentBefore);
  Json::Value commented_element = run(70, 5);
  commented_element[3].setComment(std::string("/* one */"), Json::commentAfterOnSameLine);
  // Long enough to be written in parts on several threads: every part must
  // join in order, and a real or a comment in any part sends the whole
  // array to the library's writer.
  Json::Value long_run(Json::arrayValue);
  // Signs and widths vary along the array: elements 0 to 3 are 0, 4000037, 8000074 and -3000009,
  // and the last has 12 digits. Parts that are swapped, dropped or repeated therefore change the
  // text.
  for (std::uint32_t i = 0; i < 200003; ++i)
    long_run.append(i % 3 == 0 ? Json::Value(Json::Int64(-std::int64_t(i) * 1000003))
                               : Json::Value(Json::UInt64(i) * 4000037u));
  Json::Value long_real = long_run;
  // Index 200002 is the last of the 200003 elements, so the real is met only at the very end.
  long_real[200002] = 0.5;
  Json::Value long_comment = long_run;
  long_comment[100001].setComment(std::string("/* inside */"), Json::commentAfterOnSameLine);
  const struct Row {
    const char* label;
    Json::Value value;
  } rows[] = {
      {"a run written in parts", long_run},
      {"a real in the last part", long_real},
      {"a comment in a middle part", long_comment},
      {"a bare run", run(64, 12)},
      {"a short array", run(63, 12)},
      {"extreme integers", extremes},
      {"a real among them", with_real},
      {"keys to escape and nested runs", keys},
      {"a comment on a member", commented},
      {"a comment on an element", commented_element},
  };
  Json::StreamWriterBuilder library;
  library["indentation"] = "";
  library["emitUTF8"] = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(worker::to_compact_json(row.value), Json::writeString(library, row.value));
  }
}

// A controller may keep its scopes' labels beside the tree: the text it
// sends must be the one of the tree holding them, for long and short
// lists, empty ones, scopes given none and requests naming their own
// type; lists that do not fit the scopes are refused.
TEST(RequestText, LabelsBesideTheTreeGiveTheTextOfTheTreeHoldingThem) {
  using vexa::common::testing::TestController;
  // Labels rise in steps of 7: labels(5, 1) gives 1, 8, 15, 22, 29. The long list in the rows ends
  // at 3999999993, beyond the signed 32-bit range but still below 2^32.
  const auto labels = [](std::size_t n, std::uint32_t first) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(first + static_cast<std::uint32_t>(i) * 7);
    return out;
  };
  // A request with named scopes but neither "elements" nor "type", so each row decides what is
  // added.
  const auto base = [](std::size_t scopes) {
    Json::Value r(Json::objectValue);
    r["id"] = "r";
    r["method"] = "sum";
    r["params"]["x"] = 1;
    for (std::size_t i = 0; i < scopes; ++i) {
      Json::Value scope(Json::objectValue);
      scope["name"] = "s" + std::to_string(i);
      scope["data_sources"]["kesth5_file"].append("file:///m.kesth5");
      r["scopes"].append(scope);
    }
    return r;
  };
  const struct Row {
    const char* label;
    std::size_t scopes;
    // May be shorter than the number of scopes; the scopes past its end get no "elements" member
    // in the expected tree.
    std::vector<std::vector<std::uint32_t>> lists;
    bool own_type;
  } rows[] = {
      {"a long list", 1, {labels(200001, 4000000000u - 1400007u)}, false},
      {"short, empty and long lists", 3, {labels(5, 1), {}, labels(70000, 9)}, false},
      {"a scope given no list", 2, {labels(64, 3)}, false},
      {"a request naming its own type", 1, {labels(100, 1)}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Both start from equal trees, so a difference in text can come only from where the labels are
    // held.
    Json::Value held = base(row.scopes), full = base(row.scopes);
    if (row.own_type) held["type"] = full["type"] = "request";
    for (Json::ArrayIndex i = 0; i < row.lists.size(); ++i) {
      // Set even when the list is empty, so that an empty list is expected as [] and stays
      // distinct from a scope given no list.
      full["scopes"][i]["elements"] = Json::Value(Json::arrayValue);
      for (const std::uint32_t label : row.lists[i]) full["scopes"][i]["elements"].append(label);
    }
    EXPECT_EQ(TestController::request_text(held, row.lists), TestController::request_text(full, {}));
  }
  // The two misfits: more lists than scopes, and a list for a scope whose tree already holds
  // labels.
  Json::Value holding = base(1);
  holding["scopes"][0]["elements"].append(1);
  EXPECT_THROW(TestController::request_text(base(1), {labels(2, 1), labels(2, 1)}), std::invalid_argument);
  EXPECT_THROW(TestController::request_text(holding, {labels(2, 1)}), std::invalid_argument);
}

}  // namespace
