/*
 * Registers a sink with the Boost.Log core for the lifetime of a CaptureSink and stores what it
 * receives. The backend and the CaptureSink share one State, whose mutex guards both the record
 * list and the callback. Logging threads append through the backend, while the query methods work
 * on copies taken under the lock.
 */
#include "orvo/log/capture_sink.hpp"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/make_shared.hpp>

namespace orvo::log {
namespace {

class CaptureBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  explicit CaptureBackend(boost::shared_ptr<CaptureSink::State> state) : state_(std::move(state)) {}

  void consume(const boost::log::record_view& rec) {
    // A record without a severity attribute counts as info, one without a message as empty text.
    severity_level level = info;
    if (auto sev = boost::log::extract<severity_level>("Severity", rec)) level = *sev;
    std::string text;
    if (auto msg = boost::log::extract<std::string>("Message", rec)) text = *msg;
    std::function<void(const CaptureSink::Record&)> callback;
    CaptureSink::Record record(level, std::move(text));
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->records.push_back(record);
      // Copied under the lock but called after its release, so the callback may use records() or
      // on_record() without deadlocking on this non-recursive mutex. A callback replaced meanwhile
      // can still finish its current call.
      callback = state_->callback;
    }
    if (callback) callback(record);
  }

private:
  boost::shared_ptr<CaptureSink::State> state_;
};

using CaptureFrontend = boost::log::sinks::synchronous_sink<CaptureBackend>;

}  // namespace

CaptureSink::CaptureSink() : state_(boost::make_shared<State>()) {
  auto sink = boost::make_shared<CaptureFrontend>(boost::make_shared<CaptureBackend>(state_));
  boost::log::core::get()->add_sink(sink);
  sink_ = sink;
}

CaptureSink::~CaptureSink() {
  // The cast must name the type the constructor stored, since the void pointer carries no type to
  // check.
  auto sink = boost::static_pointer_cast<CaptureFrontend>(sink_);
  // Unregistering comes before the flush so that the core hands no new records to the sink.
  boost::log::core::get()->remove_sink(sink);
  sink->flush();
}

std::vector<CaptureSink::Record> CaptureSink::records() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->records;
}

std::vector<std::string> CaptureSink::messages() const {
  std::vector<std::string> out;
  // Iterates over a copy, so the mutex is not held while the result is built.
  for (const auto& r : records()) out.push_back(r.second);
  return out;
}

bool CaptureSink::contains(severity_level level, const std::string& message) const {
  for (const auto& r : records())
    if (r.first == level && r.second == message) return true;
  return false;
}

void CaptureSink::on_record(std::function<void(const Record&)> callback) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->callback = std::move(callback);
}

void CaptureSink::clear() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->records.clear();
}

}  // namespace orvo::log
