/*
 * Checks the one application object of the process through its accessors: settings, the cancel
 * flag and the progress record. The tests share that object, so each writes or clears the state it
 * goes on to check; only the version is read as found.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tamrel/application.hpp"

namespace {

using App = orvo::Application<tamrel::Application>;

TEST(Application, OneObjectWithDefaults) {
  auto& app = App::instance();
  EXPECT_EQ(&app, &App::instance());
  EXPECT_EQ(app.version(), "18.0");
}

TEST(Application, SettersAndCancelFlag) {
  auto& app = App::instance();
  app.id("vintorax");
  app.mode("post");
  app.revision("r1");
  app.platform_workflow(true);
  EXPECT_EQ(app.id(), "vintorax");
  EXPECT_EQ(app.mode(), "post");
  EXPECT_EQ(app.revision(), "r1");
  EXPECT_TRUE(app.platform_workflow());
  app.platform_workflow(false);
  app.id("");
  app.mode("");

  app.cancel(false);
  // The join completes the other thread's write before the read below, so the flag is compared
  // without a race.
  std::thread([&app] { app.cancel(true); }).join();
  EXPECT_TRUE(app.cancel());
  app.cancel(false);
  EXPECT_FALSE(app.cancel());
}

TEST(Application, ProgressRecordKeepsReportsInOrder) {
  auto& app = App::instance();
  app.clear_progress_record();
  app.message("Update modeling plies");
  app.progress(10);
  app.progress(99);
  const auto record = app.progress_record();
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0].message, "Update modeling plies");
  EXPECT_EQ(record[1].percent, 10u);
  // A percent report carries the latest message with it: the entry for 10 repeats the text
  // reported before it.
  EXPECT_EQ(record[1].message, "Update modeling plies");
  EXPECT_EQ(record[2].percent, 99u);
  EXPECT_EQ(app.progress(), 99u);
  app.clear_progress_record();
  EXPECT_TRUE(app.progress_record().empty());
}

}  // namespace
