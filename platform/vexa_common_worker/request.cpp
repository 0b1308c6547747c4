#include "vexa/common/worker/request.hpp"

#include <json/reader.h>
#include <json/writer.h>

#include <boost/system/system_error.hpp>
#include <memory>
#include <sstream>

#include "orvo/log/logger.hpp"
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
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

std::vector<std::uint32_t> parse_elements(const Json::Value& value, const std::string& where,
                                          const Json::Value& id) {
  std::vector<std::uint32_t> elements;
  if (value.isNull()) return elements;
  if (!value.isArray()) bad_request(where + ".elements must be an array", id);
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

/// What the JSON reader lets through although the protocol forbids it:
/// text that is not UTF-8, as bytes or as escapes of lone surrogates (both
/// would be echoed into replies a strict peer cannot read), and comments,
/// which the reader skips after a value even in its strict mode. A '/'
/// outside a string can only start one.
void check_protocol_text(const char* data, std::size_t size) {
  const auto* text = reinterpret_cast<const unsigned char*>(data);
  bool in_string = false;
  for (std::size_t at = 0; at < size;) {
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

}  // namespace

Json::Value parse_json_object(const char* data, std::size_t size) {
  check_protocol_text(data, size);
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

std::shared_ptr<TaskProxy> parse_request(const Json::Value& message) {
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
    scope.elements = parse_elements(scope_value["elements"], where, id_value);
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

std::string to_compact_json(const Json::Value& value) {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return b;
  }();
  return Json::writeString(builder, value);
}

}  // namespace vexa::common::worker
