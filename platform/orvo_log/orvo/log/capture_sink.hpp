#pragma once
/// A sink that records every log record while it lives, for tests that check
/// exact log texts. Records of all threads are kept in arrival order.

#include <boost/shared_ptr.hpp>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"

namespace orvo::log {

class CaptureSink {
public:
  using Record = std::pair<severity_level, std::string>;

  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  /// A copy of the records seen so far.
  std::vector<Record> records() const;
  /// The messages seen so far, without their levels.
  std::vector<std::string> messages() const;
  /// True when some record has exactly this level and text.
  bool contains(severity_level level, const std::string& message) const;
  void clear();
  /// Runs `callback` on every record from now on, after it was recorded, on
  /// the thread that logged it; an empty function stops the calls. The
  /// callback must not log itself.
  void on_record(std::function<void(const Record&)> callback);

  struct State {
    mutable std::mutex mutex;
    std::vector<Record> records;
    std::function<void(const Record&)> callback;
  };

private:
  boost::shared_ptr<State> state_;
  boost::shared_ptr<void> sink_;
};

}  // namespace orvo::log
