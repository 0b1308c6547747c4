#pragma once
/// Parsing and checking of control messages, and the one road every request
/// takes from the factory to its outcome. The worker and the test harnesses
/// share it, so a request behaves alike with and without sockets.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexa/common/jsonrpc/io_service_task_scheduler.hpp"
#include "vexa/common/worker/task_proxy.hpp"
#include "vexa/common/worker/transform.hpp"

namespace vexa::common::worker {

using TaskFactory = std::function<std::shared_ptr<Transform>(
    std::shared_ptr<jsonrpc::IOServiceTaskScheduler>, std::shared_ptr<TaskProxy>)>;

/// Longest request id accepted.
constexpr std::size_t max_request_id_length = 256;
/// Deepest JSON nesting accepted in a control message.
constexpr int max_json_depth = 32;

/// Why a control message or a request failed: `stage` is one of parse, admit,
/// create, run, queue; `kind` one of bad_message, busy, duplicate_id, runtime,
/// io, archive, cancelled, other.
struct ErrorInfo {
  std::string stage;
  std::string kind;
  std::string message;
};

/// Thrown by the parsers below; carries the reply to send.
class MessageError : public std::exception {
public:
  MessageError(ErrorInfo info, Json::Value id = Json::Value())
      : info_(std::move(info)), id_(std::move(id)) {}
  const ErrorInfo& info() const noexcept { return info_; }
  /// The request id when one could be read, else null.
  const Json::Value& id() const noexcept { return id_; }
  const char* what() const noexcept override { return info_.message.c_str(); }

private:
  ErrorInfo info_;
  Json::Value id_;
};

/// Parses one JSON object strictly (UTF-8 only, no comments, no trailing text, no
/// duplicate keys, nesting at most `max_json_depth`). Throws `MessageError`
/// (parse, bad_message) for anything else.
Json::Value parse_json_object(const char* data, std::size_t size);

/// A control message as the worker reads it: the element labels of its
/// scopes (`scopes[i].elements`) are read straight into vectors beside the
/// tree, because a request over a large model names hundreds of thousands
/// of them and a tree node each costs more than the rest of the message.
struct ControlMessage {
  /// The message; a label array kept aside is an empty array here.
  Json::Value root;
  /// The label arrays kept aside, by the offset their empty array in `root`
  /// has (`Json::Value::getOffsetStart`).
  std::unordered_map<std::ptrdiff_t, std::vector<std::uint32_t>> labels;
};

/// Parses one control message like `parse_json_object`, with the same
/// checks and the same errors, keeping long label arrays out of the tree.
ControlMessage parse_control_message(const char* data, std::size_t size);

/// Checks a request message and builds its proxy. Throws `MessageError`
/// (admit, bad_message) naming the offending field.
std::shared_ptr<TaskProxy> parse_request(const Json::Value& message);
/// The same for a message from `parse_control_message`; its label arrays
/// move into the proxy's scopes.
std::shared_ptr<TaskProxy> parse_request(ControlMessage& message);

/// Sorts an exception the way the task callbacks do: system errors are io,
/// other runtime errors runtime, then cancelled, archive, other.
ErrorInfo classify_exception(std::exception_ptr error, const std::string& stage);

/// The outcome of one request.
struct Outcome {
  bool ok = false;
  bool accepted = false;     ///< the factory built a task
  std::uint64_t bytes = 0;   ///< size of the stored output image
  std::string archive;       ///< key the image is stored under
  ErrorInfo error;           ///< set when !ok
  /// The task once it has run. A task that held a large request frees a
  /// lot when it goes; the caller replies first and lets it go after.
  std::shared_ptr<void> task;
};

/// Calls the factory (stage create), `on_accepted`, then the transform's
/// framework entry (stage run). A request cancelled before it starts ends
/// with (queue, cancelled). Never throws.
Outcome execute_request(const TaskFactory& factory,
                        const std::shared_ptr<jsonrpc::IOServiceTaskScheduler>& scheduler,
                        const std::shared_ptr<TaskProxy>& proxy,
                        const std::function<void()>& on_accepted);

/// `{type: "error", id, stage, kind, message}`.
Json::Value error_message(const Json::Value& id, const ErrorInfo& info);

/// Compact one-line JSON.
std::string to_compact_json(const Json::Value& value);

}  // namespace vexa::common::worker
