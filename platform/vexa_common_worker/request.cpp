#include "vexa/common/worker/request.hpp"
#include "usable_cpus.hpp"

#include <json/reader.h>
#include <json/writer.h>


#include <boost/system/system_error.hpp>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "orvo/fresh_memory.hpp"
#include "orvo/log/logger.hpp"
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/recycled_buffers.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"
#include "vexa/common/worker/file_uri.hpp"

namespace vexa::common::worker {

namespace {
[[noreturn]] void bad_request(const std::string& text, const Json::Value& id = Json::Value()) {
  throw MessageError({"admit", "bad_message", text}, id);
}

const Json::CharReaderBuilder& strict_builder() {
  static const Json::CharReaderBuilder builder = [] {
    Json::CharReaderBuilder b;
    Json::CharReaderBuilder::strictMode(&b.settings_);
    b.settings_["stackLimit"] = max_json_depth;
    return b;
  }();
  return builder;
}

using LabelArrays = std::unordered_map<std::ptrdiff_t, std::vector<std::uint32_t>>;

std::vector<std::uint32_t> parse_elements(const Json::Value& value, const std::string& where,
                                          const Json::Value& id, LabelArrays* kept) {
  std::vector<std::uint32_t> elements;
  if (value.isNull()) return elements;
  if (!value.isArray()) bad_request(where + ".elements must be an array", id);
  if (kept != nullptr && value.empty()) {
    const auto found = kept->find(value.getOffsetStart());
    if (found != kept->end()) {
      elements = std::move(found->second);
      kept->erase(found);
      return elements;
    }
  }
  elements.reserve(value.size());
  for (const auto& element : value) {
    if (!element.isUInt()) bad_request(where + ".elements holds a value that is not u32", id);
    elements.push_back(element.asUInt());
  }
  return elements;
}

std::vector<std::string> parse_string_list(const Json::Value& value, const std::string& where,
                                           const Json::Value& id, bool allow_null) {
  if (!value.isArray()) bad_request(where + " must be an array of strings", id);
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& entry : value) {
    if (entry.isString())
      texts.push_back(entry.asString());
    else if (allow_null && entry.isNull())
      texts.emplace_back();
    else
      bad_request(where + " must be an array of strings", id);
  }
  return texts;
}
/// Length of the well-formed UTF-8 sequence at `text[at]`, or 0: no
/// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(const unsigned char* text, std::size_t size, std::size_t at) {
  const unsigned char lead = text[at];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (size - at < length) return 0;
  if (text[at + 1] < low || text[at + 1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (text[at + k] < 0x80 || text[at + k] > 0xBF) return 0;
  return length;
}

/// The value of the four hexadecimal digits of a "\\u" escape starting at
/// `text[at]`, or -1 when there is no such escape there.
long unicode_escape(const unsigned char* text, std::size_t size, std::size_t at) {
  if (size - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long value = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const unsigned char c = text[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

/// Length of the escape at `text[at]` (a backslash inside a string), or 0
/// for a surrogate escape that is not one half of a pair: the reader would
/// decode it into the bytes of a lone surrogate, which are not UTF-8 either.
std::size_t escape_length(const unsigned char* text, std::size_t size, std::size_t at) {
  const long first = unicode_escape(text, size, at);
  if (first < 0) return 2;  // other escapes; the reader judges them
  if (first >= 0xDC00 && first <= 0xDFFF) return 0;
  if (first < 0xD800 || first > 0xDBFF) return 6;
  const long second = at + 6 < size ? unicode_escape(text, size, at + 6) : -1;
  return second >= 0xDC00 && second <= 0xDFFF ? 12 : 0;
}

/// The first position from `at` on that holds a byte other than plain
/// ASCII, a quote, a backslash or a slash, or `size`: the bytes before it
/// change nothing in `check_protocol_text`, in a string or out of one. The
/// digits and commas of long label lists are passed eight at a time.
std::size_t skip_plain_ascii(const unsigned char* text, std::size_t size, std::size_t at) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  // Non-zero when a byte of `word`, which has no high bit set, is `c`.
  const auto holds = [](std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (ones * c);
    return (x - ones) & ~x & highs;
  };
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + at, 8);
    if ((word & highs) != 0 || holds(word, '"') != 0 || holds(word, '\\') != 0 || holds(word, '/') != 0)
      break;
  }
  while (at < size && text[at] < 0x80 && text[at] != '"' && text[at] != '\\' && text[at] != '/') ++at;
  return at;
}

/// What the JSON reader lets through although the protocol forbids it:
/// text that is not UTF-8, as bytes or as escapes of lone surrogates (both
/// would be echoed into replies a strict peer cannot read), and comments,
/// which the reader skips after a value even in its strict mode. A '/'
/// outside a string can only start one.
void check_protocol_text(const char* data, std::size_t size) {
  const auto* text = reinterpret_cast<const unsigned char*>(data);
  bool in_string = false;
  for (std::size_t at = 0; at < size;) {
    at = skip_plain_ascii(text, size, at);
    if (at >= size) break;
    const std::size_t length = utf8_sequence_length(text, size, at);
    if (length == 0)
      throw MessageError({"parse", "bad_message", "not valid UTF-8 at byte " + std::to_string(at)});
    const unsigned char c = text[at];
    if (in_string) {
      if (c == '\\' && at + 1 < size && text[at + 1] < 0x80) {
        const std::size_t escape = escape_length(text, size, at);
        if (escape == 0)
          throw MessageError({"parse", "bad_message",
                              "not valid Unicode: a lone surrogate escape at byte " +
                                  std::to_string(at)});
        at += escape;
        continue;
      }
      if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '/') {
      throw MessageError(
          {"parse", "bad_message", "not valid JSON: a comment at byte " + std::to_string(at)});
    }
    at += length;
  }
}


/// Parses text that passed `check_protocol_text` with the strict reader.
Json::Value parse_checked_text(const char* data, std::size_t size) {
  Json::Value root;
  std::string errors;
  bool ok = false;
  try {
    std::unique_ptr<Json::CharReader> reader(strict_builder().newCharReader());
    ok = reader->parse(data, data + size, &root, &errors);
  } catch (const std::exception& e) {  // the depth limit throws rather than reporting
    errors = e.what();
  }
  if (!ok) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' ')) errors.pop_back();
    throw MessageError({"parse", "bad_message", "not valid JSON: " + errors});
  }
  if (!root.isObject()) throw MessageError({"parse", "bad_message", "not a JSON object"});
  return root;
}

/// Arrays shorter than this go through the reader like any other value.
constexpr std::size_t min_kept_labels = 64;
/// Only arrays this shallow are kept aside: their elements stay far from
/// the reader's depth limit, so removing them cannot change which message
/// hits it.
constexpr int max_kept_depth = 8;

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Reads the array opening at `text[open]` when it is nothing but plain
/// decimal integers of at most 32 bits (no sign, fraction, exponent or
/// leading zero: whatever else the reader accepts is left to it, which
/// keeps its judgement and its errors); returns the offset just past the
/// closing ']', or 0 for any other array.
std::size_t read_label_array(const char* text, std::size_t size, std::size_t open,
                             std::vector<std::uint32_t>& labels, bool& spaced) {
  labels.clear();
  spaced = false;
  std::size_t at = open + 1;
  const auto skip_space = [&] {
    while (at < size && json_space(text[at])) {
      spaced = true;
      ++at;
    }
  };
  skip_space();
  if (at < size && text[at] == ']') return at + 1;
  for (;;) {
    std::size_t end = at;
    std::uint64_t value = 0;
    // At most 11 digits are summed: the count below refuses more than 10.
    while (end < size && text[end] >= '0' && text[end] <= '9' && end - at <= 10)
      value = value * 10 + static_cast<std::uint64_t>(text[end++] - '0');
    const std::size_t digits = end - at;
    if (digits == 0 || digits > 10 || (digits > 1 && text[at] == '0')) return 0;
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    labels.push_back(static_cast<std::uint32_t>(value));
    at = end;
    skip_space();
    if (at >= size) return 0;
    if (text[at] == ']') return at + 1;
    if (text[at] != ',') return 0;
    ++at;
    skip_space();
  }
}

/// Scratch kept by a thread larger than this is given back after the
/// message that grew it.
constexpr std::size_t max_scratch_labels = std::size_t{1} << 20;

/// The labels of the array being read, kept by the thread across messages:
/// read into fresh memory, a few hundred thousand labels cost a trap per page
/// and a copy at each doubling of the vector.
std::vector<std::uint32_t>& label_scratch() {
  thread_local std::vector<std::uint32_t> scratch;
  return scratch;
}

/// Label lists of at least this many labels are kept from a finished
/// request for the next one; shorter ones cost little to allocate afresh.
constexpr std::size_t recycled_labels_min = std::size_t{1} << 16;

/// Label lists, kept by their number of labels.
struct LabelListTraits {
  static std::size_t bytes(const std::vector<std::uint32_t>& labels) { return labels.size(); }
  static void release(std::vector<std::uint32_t>& labels) { std::vector<std::uint32_t>().swap(labels); }
};

/// The scope labels of finished requests: a worker asked the same request
/// again reads its labels into the pages the last one had, instead of
/// first-touching a fresh list of a few hundred thousand. A list waits only
/// between two requests, so keeping adds nothing to a request's peak.
::vexa::common::bulkdata::RecycledBuffers<std::vector<std::uint32_t>, LabelListTraits>& recycled_labels() {
  // Never destroyed: proxies that outlive static destruction still give
  // their lists back. Two: a request's and one in flight beside it.
  static auto* const kept =
      new ::vexa::common::bulkdata::RecycledBuffers<std::vector<std::uint32_t>, LabelListTraits>(2);
  return *kept;
}

/// Calls `kept(at, end, spaced, labels)` for each long label array of
/// `data` outside strings and not nested deeper than `max_kept_depth`: its
/// '[' at `at`, just past its ']' at `end`, whether spaces lie between its
/// brackets, its labels (valid only during the call).
template <typename Kept>
void find_label_arrays(const char* data, std::size_t size, Kept&& kept) {
  std::vector<std::uint32_t>& values = label_scratch();
  struct GiveBackLarge {
    std::vector<std::uint32_t>& values;
    ~GiveBackLarge() {
      if (values.capacity() > max_scratch_labels) std::vector<std::uint32_t>().swap(values);
    }
  } give_back{values};
  bool in_string = false;
  int depth = 0;
  for (std::size_t at = 0; at < size; ++at) {
    const char c = data[at];
    if (in_string) {
      if (c == '\\')
        ++at;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '[') {
      ++depth;
      if (depth > max_kept_depth) continue;
      bool spaced = false;
      const std::size_t end = read_label_array(data, size, at, values, spaced);
      if (end == 0 || values.size() < min_kept_labels) continue;
      kept(at, end, spaced, static_cast<const std::vector<std::uint32_t>&>(values));
      at = end - 1;
      --depth;
    }
  }
}

/// A copy of `data` with the digits and commas of its long label arrays
/// turned to spaces (empty when there are none): the reader then sees an
/// empty array at the same place, and every line and column it may report
/// stays where it was.
std::string blank_label_arrays(const char* data, std::size_t size) {
  std::string blanked;
  find_label_arrays(data, size, [&](std::size_t at, std::size_t end, bool spaced, auto&) {
    if (blanked.empty()) blanked.assign(data, size);
    // Only digits, commas and spaces lie between the brackets; line
    // breaks and tabs stay, so that positions stay.
    if (!spaced) {
      std::memset(blanked.data() + at + 1, ' ', end - at - 2);
    } else {
      for (std::size_t k = at + 1; k + 1 < end; ++k) {
        const char kept = blanked[k];
        blanked[k] = kept == '\n' || kept == '\r' || kept == '\t' ? kept : ' ';
      }
    }
  });
  return blanked;
}

/// Moves the long label arrays of `data` into `labels` and returns the text
/// with each of them cut down to "[]" (empty when there are none), keyed by
/// the offset of that '[' in the returned text, where the reader finds it.
/// The reader then has nothing to step over where the labels were: blanked
/// in place, the spaces of a few hundred thousand labels cost it more than
/// reading them did.
std::string cut_label_arrays(const char* data, std::size_t size, LabelArrays& labels) {
  std::string cut;
  std::size_t copied = 0;  // the bytes of `data` before this one are in `cut`
  find_label_arrays(data, size,
                    [&](std::size_t at, std::size_t end, bool, const std::vector<std::uint32_t>& values) {
                      cut.append(data + copied, at + 1 - copied);
                      std::vector<std::uint32_t> own;
                      if (values.size() >= recycled_labels_min)
                        own = recycled_labels().take(values.size()).value_or(std::vector<std::uint32_t>());
                      if (own.size() == values.size()) {
                        std::copy(values.begin(), values.end(), own.begin());
                      } else {
                        // Filled whole at once: its pages in one request.
                        orvo::reserve_mapped(own, values.size());
                        own.assign(values.begin(), values.end());
                      }
                      labels.emplace(static_cast<std::ptrdiff_t>(cut.size() - 1), std::move(own));
                      cut.push_back(']');
                      copied = end;
                    });
  if (copied != 0) cut.append(data + copied, size - copied);
  return cut;
}

/// Puts back into the tree the kept arrays that are not the labels of a
/// scope, as the reader would have built them, so that only
/// `scopes[i].elements` differ from what `parse_json_object` returns.
void restore_stray_label_arrays(ControlMessage& message) {
  std::unordered_set<std::ptrdiff_t> scope_labels;
  const Json::Value& root = message.root;
  const Json::Value& scopes = root["scopes"];
  if (scopes.isArray())
    for (const auto& scope : scopes) {
      if (!scope.isObject()) continue;
      const Json::Value& elements = scope["elements"];
      if (elements.isArray() && elements.empty() && message.labels.count(elements.getOffsetStart()))
        scope_labels.insert(elements.getOffsetStart());
    }
  if (scope_labels.size() == message.labels.size()) return;
  const std::function<void(Json::Value&)> restore = [&](Json::Value& value) {
    if (value.isArray() && value.empty()) {
      const auto found = message.labels.find(value.getOffsetStart());
      if (found == message.labels.end() || scope_labels.count(found->first)) return;
      // The reader keeps non-negative integers that fit as signed ones.
      for (const std::uint32_t label : found->second) value.append(Json::Value(Json::Int64(label)));
      message.labels.erase(found);
      return;
    }
    if (value.isArray() || value.isObject())
      for (auto& child : value) restore(child);
  };
  restore(message.root);
}

}  // namespace

Json::Value parse_json_object(const char* data, std::size_t size) {
  check_protocol_text(data, size);
  return parse_checked_text(data, size);
}

ControlMessage parse_control_message(const char* data, std::size_t size) {
  check_protocol_text(data, size);
  ControlMessage message;
  const std::string cut = cut_label_arrays(data, size, message.labels);
  if (cut.empty()) {
    message.root = parse_checked_text(data, size);
    return message;
  }
  try {
    message.root = parse_checked_text(cut.data(), cut.size());
  } catch (const MessageError&) {
    // The reader's errors name lines and columns of the text it read: the
    // error is the one of the text with the labels blanked in place, whose
    // positions are the message's own. It fails as the cut text did.
    const std::string blanked = blank_label_arrays(data, size);
    parse_checked_text(blanked.data(), size);
    throw;
  }
  restore_stray_label_arrays(message);
  return message;
}

namespace {

std::shared_ptr<TaskProxy> read_request(const Json::Value& message, LabelArrays* kept) {
  const Json::Value& id_value = message["id"];
  if (!id_value.isString()) bad_request("request id must be a string");
  const std::string id = id_value.asString();
  if (id.empty()) bad_request("request id is empty");
  if (id.size() > max_request_id_length)
    bad_request("request id is longer than " + std::to_string(max_request_id_length) + " bytes");

  auto proxy = std::make_shared<TaskProxy>();
  proxy->id = id;
  const Json::Value& method = message["method"];
  if (!method.isString()) bad_request("method must be a string", id_value);
  proxy->method = method.asString();

  const Json::Value& params = message["params"];
  if (!params.isNull() && !params.isObject()) bad_request("params must be an object", id_value);
  if (params.isObject()) proxy->params = params;

  const Json::Value& scopes = message["scopes"];
  if (!scopes.isNull() && !scopes.isArray()) bad_request("scopes must be an array", id_value);
  for (Json::ArrayIndex i = 0; scopes.isArray() && i < scopes.size(); ++i) {
    const std::string where = "scopes[" + std::to_string(i) + "]";
    const Json::Value& scope_value = scopes[i];
    if (!scope_value.isObject()) bad_request(where + " must be an object", id_value);
    jsonrpc::interfaces::Scope scope;
    scope.index = i;
    scope.elements = parse_elements(scope_value["elements"], where, id_value, kept);
    const Json::Value& name = scope_value["name"];
    if (name.isString())
      scope.name = name.asString();
    else if (!name.isNull())
      bad_request(where + ".name must be a string", id_value);
    const Json::Value& sources = scope_value["data_sources"];
    if (!sources.isNull() && !sources.isObject())
      bad_request(where + ".data_sources must be an object", id_value);
    for (const auto& key : sources.isObject() ? sources.getMemberNames() : std::vector<std::string>{})
      scope.data_sources[key] =
          parse_string_list(sources[key], where + ".data_sources." + key, id_value, false);
    proxy->scopes.push_back(std::move(scope));
  }

  const Json::Value& inputs = message["inputs"];
  if (!inputs.isNull() && !inputs.isObject()) bad_request("inputs must be an object", id_value);
  for (const auto& name : inputs.isObject() ? inputs.getMemberNames() : std::vector<std::string>{}) {
    const std::string where = "inputs." + name;
    std::vector<std::string> uris = parse_string_list(inputs[name], where, id_value, true);
    if (uris.size() > proxy->scopes.size())
      bad_request(where + " names " + std::to_string(uris.size()) + " archives for " +
                      std::to_string(proxy->scopes.size()) + " scopes",
                  id_value);
    for (const auto& uri : uris) {
      if (uri.empty()) continue;
      try {
        file_uri_to_path(uri);
      } catch (const std::exception& e) {
        bad_request(where + ": " + e.what(), id_value);
      }
    }
    proxy->inputs[name] = std::move(uris);
  }
  return proxy;
}

}  // namespace

TaskProxy::~TaskProxy() {
  for (jsonrpc::interfaces::Scope& scope : scopes)
    if (scope.elements.size() >= recycled_labels_min) recycled_labels().give(std::move(scope.elements));
}

std::shared_ptr<TaskProxy> parse_request(const Json::Value& message) {
  return read_request(message, nullptr);
}

std::shared_ptr<TaskProxy> parse_request(ControlMessage& message) {
  return read_request(message.root, &message.labels);
}

ErrorInfo classify_exception(std::exception_ptr error, const std::string& stage) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return {stage, "io", e.what()};
  } catch (const std::runtime_error& e) {
    return {stage, "runtime", e.what()};
  } catch (const CancellationException& e) {
    return {stage, "cancelled", e.what()};
  } catch (const bulkdata::Hdf5ArchiveException& e) {
    return {stage, "archive", e.what()};
  } catch (const std::exception& e) {
    return {stage, "other", e.what()};
  } catch (...) {
    return {stage, "other", "unknown exception"};
  }
}

Outcome execute_request(const TaskFactory& factory,
                        const std::shared_ptr<jsonrpc::IOServiceTaskScheduler>& scheduler,
                        const std::shared_ptr<TaskProxy>& proxy,
                        const std::function<void()>& on_accepted) {
  Outcome outcome;
  if (proxy->cancel_requested) {
    outcome.error = {"queue", "cancelled", "request cancelled before it started"};
    return outcome;
  }
  std::shared_ptr<Transform> transform;
  try {
    transform = factory(scheduler, proxy);
    if (!transform) throw std::runtime_error("the factory returned no task for '" + proxy->method + "'");
  } catch (...) {
    outcome.error = classify_exception(std::current_exception(), "create");
    return outcome;
  }
  outcome.accepted = true;
  try {
    if (on_accepted) on_accepted();
  } catch (...) {
    ORVO_LOG(error) << proxy->id << ": reporting acceptance failed";
  }
  auto result = std::make_shared<Transform::Result>();
  auto future = result->second.get_future();
  try {
    transform->run(proxy->id, result);
    outcome.bytes = future.get();
    outcome.archive = result->first;
    outcome.ok = true;
  } catch (...) {
    outcome.error = classify_exception(std::current_exception(), "run");
  }
  outcome.task = std::move(transform);
  return outcome;
}

Json::Value error_message(const Json::Value& id, const ErrorInfo& info) {
  Json::Value message(Json::objectValue);
  message["type"] = "error";
  message["id"] = id;
  message["stage"] = info.stage;
  message["kind"] = info.kind;
  message["message"] = info.message;
  return message;
}

namespace {

bool has_comment(const Json::Value& value) {
  return value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
         value.hasComment(Json::commentAfter);
}

/// Appends the `count` elements from `first` on, each followed by a comma,
/// to `out` when every one is an integer without comments; false (with
/// `out` in any state) at the first that is not.
bool append_integers(Json::ValueConstIterator first, std::size_t count, std::string& out) {
  // Digits gather in a block of their own and go to `out` a block at a
  // time: most of the work per element is then the library's accessors.
  constexpr std::size_t block = 4096, widest = 21;  // a sign, 20 digits
  char digits[block];
  std::size_t used = 0;
  for (std::size_t k = 0; k < count; ++k, ++first) {
    const Json::Value& element = *first;
    const Json::ValueType type = element.type();
    if ((type != Json::intValue && type != Json::uintValue) || has_comment(element)) return false;
    if (used + widest + 1 > block) {
      out.append(digits, used);
      used = 0;
    }
    const auto written = type == Json::intValue
                             ? std::to_chars(digits + used, digits + block, element.asLargestInt())
                             : std::to_chars(digits + used, digits + block, element.asLargestUInt());
    used = static_cast<std::size_t>(written.ptr - digits);
    digits[used++] = ',';
  }
  out.append(digits, used);
  return true;
}

/// Appends the `n` elements of the array `value` as `append_integers`
/// does. A scope's labels run to hundreds of thousands: their text is
/// written in parts on several threads at once, each part's elements from
/// its own place in the array, and joined in order.
bool append_integer_parts(const Json::Value& value, std::size_t n, std::string& out) {
  constexpr std::size_t min_part = 32768, max_parts = 8;
  const std::size_t parts =
      std::min({max_parts, usable_cpus(), std::max<std::size_t>(1, n / min_part)});
  if (parts <= 1) return append_integers(value.begin(), n, out);
  const auto begin = [&](std::size_t k) { return n * k / parts; };
  std::vector<std::string> texts(parts);
  std::vector<char> part_ok(parts, 0);
  const auto write_part = [&](std::size_t k, Json::ValueConstIterator first) {
    texts[k].reserve(8 * (begin(k + 1) - begin(k)));
    part_ok[k] = append_integers(first, begin(k + 1) - begin(k), texts[k]) ? 1 : 0;
  };
  std::vector<std::thread> writers;
  writers.reserve(parts - 1);
  Json::ValueConstIterator at = value.begin();
  std::size_t k = 0;
  try {
    for (; k + 1 < parts; ++k) {
      writers.emplace_back(write_part, k, at);
      for (std::size_t i = begin(k); i < begin(k + 1); ++i) ++at;
    }
  } catch (...) {
    // No thread to be had: the parts left are written on this one.
  }
  for (std::size_t rest = k; rest < parts; ++rest) {
    write_part(rest, at);
    if (rest + 1 < parts)
      for (std::size_t i = begin(rest); i < begin(rest + 1); ++i) ++at;
  }
  for (auto& writer : writers) writer.join();
  for (std::size_t part = 0; part < parts; ++part) {
    if (!part_ok[part]) return false;
    out += texts[part];
  }
  return true;
}

/// Appends `value` when it is a long array of integers without comments,
/// as the library's writer would write it at a fraction of its cost per
/// element; appends nothing and returns false for anything else.
bool append_integer_run(const Json::Value& value, std::string& out) {
  if (!value.isArray() || value.size() < min_kept_labels || has_comment(value)) return false;
  const std::size_t start = out.size();
  const std::size_t n = value.size();
  out.reserve(start + 2 + 8 * n);
  out += '[';
  if (!append_integer_parts(value, n, out)) {
    out.resize(start);
    return false;
  }
  out.back() = ']';  // in place of the last element's comma
  return true;
}

/// Whether `value` may hold an integer run, judged by the first element of
/// each long array: a wrong guess only costs the attempt.
bool may_hold_integer_run(const Json::Value& value) {
  if (value.isArray() && value.size() >= min_kept_labels &&
      (value[0].type() == Json::intValue || value[0].type() == Json::uintValue))
    return true;
  if (!value.isArray() && !value.isObject()) return false;
  for (const auto& child : value)
    if (may_hold_integer_run(child)) return true;
  return false;
}

/// Whether the container `value` is written here around its integer runs:
/// the library places comments of a container and its members in ways only
/// its own writer reproduces, and without a run it is quicker anyway.
bool writable_around_runs(const Json::Value& value) {
  if ((!value.isArray() && !value.isObject()) || has_comment(value)) return false;
  for (const auto& child : value)
    if (has_comment(child)) return false;
  return may_hold_integer_run(value);
}

void write_compact(const Json::StreamWriterBuilder& builder, const Json::Value& value,
                   std::string& out) {
  if (append_integer_run(value, out)) return;
  if (!writable_around_runs(value)) {
    out += Json::writeString(builder, value);
    return;
  }
  if (value.isArray()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      write_compact(builder, element, out);
    }
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& name : value.getMemberNames()) {
    if (!first) out += ',';
    first = false;
    out += Json::writeString(builder, Json::Value(name));
    out += ':';
    write_compact(builder, value[name], out);
  }
  out += '}';
}

}  // namespace

std::string to_compact_json(const Json::Value& value) {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return b;
  }();
  std::string out;
  write_compact(builder, value, out);
  return out;
}

}  // namespace vexa::common::worker
