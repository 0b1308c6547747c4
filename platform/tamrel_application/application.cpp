/*
 * Keeps the process-wide application object and its mutex-guarded strings and progress log. Each
 * accessor defined here holds the base class's mutex for its whole body, and the getters return
 * copies, so a later write cannot change what a caller already has. The progress and message
 * setters append to one shared record, each pairing its new value with the other's current one.
 */
#include "tamrel/application.hpp"

namespace orvo {

template <>
tamrel::Application& Application<tamrel::Application>::instance() {
  static tamrel::Application app;
  return app;
}

}  // namespace orvo

namespace tamrel {

std::string Application::mode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}
void Application::mode(const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = value;
}

void Application::progress(unsigned percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = percent;
  // From a fresh object, message("Read") and then progress(40) record {0, "Read"} and {40,
  // "Read"}.
  record_.push_back({percent, message_});
}
unsigned Application::progress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}
void Application::message(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  message_ = text;
  record_.push_back({progress_, text});
}
std::string Application::message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_;
}

std::vector<Application::ProgressRecord> Application::progress_record() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}
void Application::clear_progress_record() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The current percentage and message stay, so the next record still carries whichever one was
  // not reported anew.
  record_.clear();
}

std::string Application::version() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return version_;
}
void Application::version(const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  version_ = value;
}
std::string Application::revision() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revision_;
}
void Application::revision(const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  revision_ = value;
}

}  // namespace tamrel
