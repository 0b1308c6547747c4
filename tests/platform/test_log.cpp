/*
 * Checks the logging macro together with a sink that keeps records in memory while it lives. Each
 * test creates its own sink, logs through ORVO_LOG and compares levels and texts exactly. The
 * logging core is shared by the process, so a test that switches logging off or redirects
 * std::clog has to put it back before it ends.
 */
#include <gtest/gtest.h>

#include <boost/log/core.hpp>
#include <iomanip>
#include <iostream>
#include <set>
#include <stdexcept>
#include <sstream>
#include <thread>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo/log/logger_source.hpp"

namespace {

TEST(Log, CaptureSinkSeesLevelsAndExactTexts) {
  orvo::log::CaptureSink sink;
  ORVO_LOG(debug) << "Create task in task factory";
  ORVO_LOG(warning) << "value " << 42;
  const auto records = sink.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].first, orvo::log::debug);
  EXPECT_EQ(records[0].second, "Create task in task factory");
  EXPECT_EQ(records[1].first, orvo::log::warning);
  EXPECT_EQ(records[1].second, "value 42");
  EXPECT_TRUE(sink.contains(orvo::log::warning, "value 42"));
  // Level and text must match in the same record.
  EXPECT_FALSE(sink.contains(orvo::log::error, "value 42"));
}

TEST(Log, SinkStopsCapturingWhenDestroyed) {
  orvo::log::CaptureSink outer;
  {
    orvo::log::CaptureSink inner;
    ORVO_LOG(info) << "both";
    EXPECT_EQ(inner.messages().size(), 1u);
  }
  ORVO_LOG(info) << "outer only";
  EXPECT_EQ(outer.messages(), (std::vector<std::string>{"both", "outer only"}));
}

TEST(Log, CallbackSeesEachRecordAfterItWasRecordedUntilReset) {
  orvo::log::CaptureSink sink;
  std::vector<std::string> seen;
  std::vector<std::size_t> recorded_before;
  // The callback calls records() on the same sink, so the sink must not hold a lock that records()
  // needs while it runs the callback.
  sink.on_record([&](const orvo::log::CaptureSink::Record& record) {
    seen.push_back(record.second);
    recorded_before.push_back(sink.records().size());
  });
  ORVO_LOG(info) << "first";
  ORVO_LOG(warning) << "second";
  // An empty callback ends the notifications but not the capture, so "third" is still the third
  // message.
  sink.on_record({});
  ORVO_LOG(info) << "third";
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  // The record is already there when the callback runs.
  EXPECT_EQ(recorded_before, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(sink.messages().size(), 3u);
}

TEST(Log, RecordsOfManyThreadsAllArrive) {
  orvo::log::CaptureSink sink;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) ORVO_LOG(trace) << t << ":" << i;
    });
  for (auto& th : threads) th.join();
  const auto messages = sink.messages();
  EXPECT_EQ(messages.size(), 800u);
  // Each text "t:i" is unique, so 800 distinct texts show that none was lost, doubled or mixed
  // with another thread's.
  EXPECT_EQ(std::set<std::string>(messages.begin(), messages.end()).size(), 800u);
}

TEST(Log, MessageIsNotFormattedWhileLoggingIsOff) {
  orvo::log::CaptureSink sink;
  int formatted = 0;
  const auto count = [&formatted] { return ++formatted; };
  boost::log::core::get()->set_logging_enabled(false);
  // count() has a side effect, which shows whether the operands are evaluated; the first call to
  // run must be the one that yields "on 1".
  ORVO_LOG(error) << "off " << count();
  boost::log::core::get()->set_logging_enabled(true);
  ORVO_LOG(error) << "on " << count();
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(sink.messages(), (std::vector<std::string>{"on 1"}));
}

struct Throws {};
std::ostream& operator<<(std::ostream& out, const Throws&) {
  out << "half written";
  throw std::runtime_error("formatting failed");
}

struct LogsWhileFormatted {};
std::ostream& operator<<(std::ostream& out, const LogsWhileFormatted&) {
  ORVO_LOG(debug) << "inner";
  return out << "outer";
}

TEST(Log, RecordsStayWholeWhenAMessageThrowsOrLogsItself) {
  orvo::log::CaptureSink sink;
  // The half written text must neither become a record nor leak into the next one.
  EXPECT_THROW(ORVO_LOG(info) << "lost " << Throws{}, std::runtime_error);
  // 2.25 is exact in binary, so one decimal is a tie that rounds to the even 2.2. The next line
  // expects the default format again.
  ORVO_LOG(info) << std::fixed << std::setprecision(1) << 2.25;
  ORVO_LOG(info) << 2.25;
  // The inner record is finished while the outer one is still being formatted, so it arrives
  // first.
  ORVO_LOG(info) << LogsWhileFormatted{};
  EXPECT_EQ(sink.messages(), (std::vector<std::string>{"2.2", "2.25", "inner", "outer"}));
}

TEST(Log, MacroIsOneStatementUnderIfAndElse) {
  for (const bool first : {true, false}) {
    orvo::log::CaptureSink sink;
    // Without braces, the else must pair with this if and not with one inside the macro.
    if (first)
      ORVO_LOG(info) << "first";
    else
      ORVO_LOG(info) << "second";
    EXPECT_EQ(sink.messages(), (std::vector<std::string>{first ? "first" : "second"}));
  }
}

TEST(Log, OneLoggerForTheProcess) {
  EXPECT_EQ(&orvo::log::detail::logger::get(), &orvo::log::detail::logger::get());
}

}  // namespace

namespace {

TEST(Log, ConsoleOutputNamesLevelAndFiltersBelowMinimum) {
  std::ostringstream captured;
  // The old buffer must return before captured is destroyed, or std::clog would point at a dead
  // buffer.
  std::streambuf* const original = std::clog.rdbuf(captured.rdbuf());
  orvo::log::log_to_console(orvo::log::warning);
  ORVO_LOG(debug) << "quiet";
  ORVO_LOG(error) << "loud";
  // Flushed before the buffer is swapped back, so that pending output still lands in captured.
  boost::log::core::get()->flush();
  std::clog.rdbuf(original);
  EXPECT_EQ(captured.str(), "[error] loud\n");
}

}  // namespace
