#pragma once
/// The one application object of the process: its identity, the process-wide
/// cancel flag that long operations poll, and where progress goes.

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvo {

/// Singleton frame of an application class `T`; `instance()` is defined once,
/// in the shared library of `T`, so every module shares the object.
template <typename T>
class Application {
public:
  static T& instance();

  /// The application's id, such as "vintorax".
  std::string id() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return id_;
  }
  void id(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = value;
  }

protected:
  Application() = default;
  mutable std::mutex mutex_;

private:
  std::string id_;
};

}  // namespace orvo

namespace tamrel {

class Application : public orvo::Application<Application> {
public:
  /// One progress report: percentage and the message current at the time.
  struct ProgressRecord {
    unsigned percent;
    std::string message;
  };

  /// "pre" or "post" (empty until set).
  std::string mode() const;
  void mode(const std::string& value);

  /// The process-wide cancel flag; may be set from any thread.
  bool cancel() const { return cancel_.load(); }
  void cancel(bool value) { cancel_.store(value); }

  void progress(unsigned percent);
  unsigned progress() const;
  void message(const std::string& text);
  std::string message() const;

  /// Every progress report and message since the last `clear_progress_record`.
  std::vector<ProgressRecord> progress_record() const;
  void clear_progress_record();

  std::string version() const;
  void version(const std::string& value);
  std::string revision() const;
  void revision(const std::string& value);

  /// The platform work-flow flag (also known as the Loomhall flag).
  bool platform_workflow() const { return platform_workflow_.load(); }
  void platform_workflow(bool value) { platform_workflow_.store(value); }

private:
  friend class orvo::Application<Application>;
  Application() = default;

  std::atomic<bool> cancel_{false};
  std::atomic<bool> platform_workflow_{false};
  std::string mode_;
  std::string message_;
  unsigned progress_ = 0;
  std::vector<ProgressRecord> record_;
  std::string version_ = "18.0";
  std::string revision_;
};

}  // namespace tamrel

namespace orvo {
/// Defined in the shared library `tamrel_application`.
template <>
tamrel::Application& Application<tamrel::Application>::instance();
}  // namespace orvo
