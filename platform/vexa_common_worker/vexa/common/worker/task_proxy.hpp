#pragma once
/// The request as the factory and the task see it.

#include <json/value.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexa/common/bulkdata/decompression_budget.hpp"
#include "vexa/common/jsonrpc/interfaces/scope.hpp"

namespace vexa::common::worker {

struct TaskProxy {
  TaskProxy() = default;
  /// Gives the scopes' long label lists back for the next request's.
  ~TaskProxy();
  TaskProxy(const TaskProxy&) = delete;
  TaskProxy& operator=(const TaskProxy&) = delete;

  std::string id;
  std::string method;
  Json::Value params{Json::objectValue};
  std::vector<jsonrpc::interfaces::Scope> scopes;
  /// Input name → one `file` URI per scope, in scope order; an empty text or
  /// a list shorter than the scopes means "not provided" for that scope.
  std::map<std::string, std::vector<std::string>> inputs;

  /// What the request's input archives may decompress, all together; the
  /// worker gives each request one of its configured limit.
  std::shared_ptr<bulkdata::DecompressionBudget> decompression_budget =
      std::make_shared<bulkdata::DecompressionBudget>();

  /// Set by the framework when the controller cancels the request.
  std::atomic<bool> cancel_requested{false};

  /// Where the framework's run stores the finished output image, under the
  /// request id. Unset: the image is discarded.
  std::function<void(const std::string& id, std::vector<char> image)> store_output;
  /// Counts the success and failure callbacks the framework has called.
  std::atomic<int> callbacks_fired{0};
};

}  // namespace vexa::common::worker
