// Log records of the library, inside a Python process, go to Python's
// `logging` under the logger "kest", with their levels mapped (trace 5,
// debug DEBUG, info INFO, warning WARNING, error ERROR, fatal CRITICAL): a
// script configures or silences them as any other logger's. The sink is
// installed when the frame library is loaded, that is with the first
// extension module a script imports.
//
// Records come from any thread. A thread that holds the GIL hands its
// record to Python at once; any other one (a thread of the library, an
// OpenMP loop running while the calling thread keeps the GIL) must not wait
// for the GIL, which the thread it serves may hold until the loop ends. Its
// records are queued and handed over by the main thread through a pending
// call, or by the next record of a thread that holds the GIL, whichever
// comes first. The sink itself holds no lock while Python runs. What cannot
// reach Python (the interpreter not running, the queue full, a record
// logged by code a Python handler called) goes to standard error as
// "[level] message".

#include <Python.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/unlocked_frontend.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "orvo/log/logger.hpp"

namespace tamrel::python::csm {
namespace {

using orvo::log::severity_level;
using Record = std::pair<severity_level, std::string>;

/// Records waiting for a thread that holds the GIL. Never destroyed: records
/// may still arrive from static destructors at exit.
struct Queue {
  static constexpr std::size_t capacity = 10000;
  std::mutex mutex;
  std::deque<Record> records;
  std::atomic<bool> flush_scheduled{false};
};

Queue& queue() {
  static Queue* const instance = new Queue;
  return *instance;
}

/// Set while this thread runs Python's logging for a record.
thread_local bool forwarding = false;

void to_stderr(const Record& record) {
  std::ostringstream line;
  line << "[" << record.first << "] " << record.second << "\n";
  const std::string text = line.str();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

bool python_running() { return Py_IsInitialized() && !_Py_IsFinalizing(); }

int python_level(severity_level level) {
  switch (level) {
    case orvo::log::trace: return 5;
    case orvo::log::debug: return 10;
    case orvo::log::info: return 20;
    case orvo::log::warning: return 30;
    case orvo::log::error: return 40;
    case orvo::log::fatal: return 50;
  }
  return 20;
}

/// Hands one record to logging.getLogger("kest"); the caller holds the GIL.
/// An exception the caller's code had set stays set; one raised by logging
/// itself is dropped and the record goes to standard error.
void forward(const Record& record) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  forwarding = true;
  bool sent = false;
  if (PyObject* logging = PyImport_ImportModule("logging")) {
    if (PyObject* logger = PyObject_CallMethod(logging, "getLogger", "s", "kest")) {
      // Messages may quote file names in any bytes: never fail on them.
      if (PyObject* text = PyUnicode_DecodeUTF8(record.second.data(),
                                                static_cast<Py_ssize_t>(record.second.size()),
                                                "backslashreplace")) {
        PyObject* result = PyObject_CallMethod(logger, "log", "iO", python_level(record.first), text);
        sent = result != nullptr;
        Py_XDECREF(result);
        Py_DECREF(text);
      }
      Py_DECREF(logger);
    }
    Py_DECREF(logging);
  }
  forwarding = false;
  if (!sent) {
    PyErr_Clear();
    to_stderr(record);
  }
  PyErr_Restore(type, value, traceback);
}

/// Hands every queued record to Python; the caller holds the GIL.
void drain() {
  std::deque<Record> records;
  {
    const std::lock_guard<std::mutex> lock(queue().mutex);
    records.swap(queue().records);
  }
  for (const Record& record : records) forward(record);
}

int flush_pending(void*) {
  queue().flush_scheduled = false;
  drain();
  return 0;
}

void enqueue(Record record) {
  Queue& q = queue();
  {
    const std::lock_guard<std::mutex> lock(q.mutex);
    if (q.records.size() >= Queue::capacity) {
      to_stderr(record);
      return;
    }
    q.records.push_back(std::move(record));
  }
  // Needs neither the GIL nor a thread state; fails only when the
  // interpreter's own list is full, and the next record then tries again.
  if (!q.flush_scheduled.exchange(true) && Py_AddPendingCall(&flush_pending, nullptr) != 0)
    q.flush_scheduled = false;
}

class PythonLoggingBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding> {
public:
  void consume(const boost::log::record_view& view) {
    Record record(orvo::log::info, std::string());
    if (auto level = boost::log::extract<severity_level>("Severity", view)) record.first = *level;
    if (auto message = boost::log::extract<std::string>("Message", view)) record.second = *message;
    if (!python_running() || forwarding) {
      to_stderr(record);
    } else if (PyGILState_Check()) {
      drain();  // earlier records of other threads first
      forward(record);
    } else {
      enqueue(std::move(record));
    }
  }
};

struct Installer {
  Installer() {
    using Sink = boost::log::sinks::unlocked_sink<PythonLoggingBackend>;
    boost::log::core::get()->add_sink(boost::make_shared<Sink>(boost::make_shared<PythonLoggingBackend>()));
  }
};

const Installer installer;

}  // namespace
}  // namespace tamrel::python::csm
