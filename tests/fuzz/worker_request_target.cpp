// Control messages as the worker receives them, without sockets: each
// frame parsed (the worker's way and the plain way, which must agree),
// admitted and turned into its task, its data-source URIs mapped to paths
// (nothing opened) and its criteria definition read.

#include <boost/make_shared.hpp>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/targets.hpp"
#include "vexa/common/jsonrpc/io_service_task_scheduler.hpp"
#include "vexa/common/worker/file_uri.hpp"
#include "vexa/common/worker/request.hpp"
#include "vexa/cpp/kest/vexa/eval_base_task.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator_instances.hpp"
#include "vexa/cpp/kest/vexa/task_factory.hpp"
#include "vexa/cpp/kest/vexa/uri.hpp"

namespace kest_fuzz {

namespace {

namespace worker = ::vexa::common::worker;

constexpr std::size_t max_frames = 8;
/// Frames are separated by a NUL byte, which no JSON text holds.
constexpr char frame_separator = '\0';

/// The worker has one scheduler for its life; the tasks are only built
/// here, so it never runs a job.
const std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler>& scheduler() {
  static const auto instance = std::make_shared<::vexa::common::jsonrpc::IOServiceTaskScheduler>(2);
  return instance;
}

/// Runs `step`; a refusal (`std::exception`) ends the step, not the frame.
template <typename Step>
void refused_or_done(const Step& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

void map_uri(const std::string& text) {
  refused_or_done([&] { worker::file_uri_to_path(text); });
  refused_or_done([&] { kest::vexa::Uri(text).local_path(); });
}

/// All that a request text turns into, as one text: the proxy's fields, or
/// the refusal.
template <typename Parse>
std::string reading(const Parse& parse) {
  std::string text;
  try {
    const auto proxy = parse();
    text = "ok " + proxy->id + " " + proxy->method + " " + worker::to_compact_json(proxy->params);
    for (const auto& scope : proxy->scopes) {
      text += " scope " + scope.name.value_or("-") + ":";
      for (const auto label : scope.elements) text += std::to_string(label) + ",";
      for (const auto& [name, uris] : scope.data_sources)
        for (const auto& uri : uris) text += " " + name + "=" + uri;
    }
    for (const auto& [name, uris] : proxy->inputs)
      for (const auto& uri : uris) text += " input " + name + "=" + uri;
  } catch (const worker::MessageError& e) {
    text = "refused " + e.info().stage + " " + e.info().kind + " " + e.info().message + " " +
           worker::to_compact_json(e.id());
  } catch (const std::exception& e) {
    text = std::string("failed ") + e.what();
  }
  return text;
}

/// The worker reads a request with its labels kept beside the tree; that
/// reading must admit and refuse exactly as the plain one.
void compare_readings(const std::string& bytes) {
  const std::string kept = reading([&] {
    auto message = worker::parse_control_message(bytes.data(), bytes.size());
    return worker::parse_request(message);
  });
  const std::string plain =
      reading([&] { return worker::parse_request(worker::parse_json_object(bytes.data(), bytes.size())); });
  if (kept != plain)
    throw ContractViolation{"the worker's reading of a request differs from the plain one: " +
                            kept.substr(0, 200) + " | " + plain.substr(0, 200)};
}

void frame(const std::string& bytes) {
  compare_readings(bytes);
  Json::Value message;
  try {
    message = worker::parse_json_object(bytes.data(), bytes.size());
  } catch (const std::exception&) {
    return;
  }
  std::shared_ptr<worker::TaskProxy> proxy;
  try {
    proxy = worker::parse_request(message);
  } catch (const std::exception&) {
    return;
  }
  // Every reply echoes the id: the worker's own strict reader, like any
  // strict controller, must be able to read it back.
  Json::Value echo(Json::objectValue);
  echo["id"] = proxy->id;
  const std::string reply = worker::to_compact_json(echo);
  try {
    worker::parse_json_object(reply.data(), reply.size());
  } catch (const std::exception& e) {
    throw ContractViolation{std::string("an admitted request id is echoed unreadably: ") + e.what()};
  }
  for (const auto& scope : proxy->scopes)
    for (const auto& [name, uris] : scope.data_sources)
      for (const auto& uri : uris) map_uri(uri);
  for (const auto& [name, uris] : proxy->inputs)
    for (const auto& uri : uris) map_uri(uri);
  if (proxy->params.isObject() && proxy->params.isMember("failure_criteria_definition")) {
    refused_or_done([&] {
      kest::vexa::FailureEvaluator<tamrel::csm::ModelGraph> evaluator(
          boost::make_shared<tamrel::csm::ModelGraph>());
      evaluator.configure(kest::vexa::compact_json(proxy->params["failure_criteria_definition"]));
    });
  }
  refused_or_done([&] { kest::vexa::TaskFactory{}(scheduler(), proxy); });
}

}  // namespace

void worker_request(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (std::size_t n = 0; n < max_frames && start <= text.size(); ++n) {
    std::size_t end = text.find(frame_separator, start);
    if (end == std::string::npos) end = text.size();
    frame(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace kest_fuzz
