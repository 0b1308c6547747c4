#pragma once
// The application state the model-update tests start from, and the guarded
// update they run.

#include <gtest/gtest.h>

#include <string>

#include "tamrel/application.hpp"
#include "tamrel/src/csm/model.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace kest::test {

inline tamrel::Application& app() { return orvo::Application<tamrel::Application>::instance(); }

/// Mode "post", cancel clear and no progress records per test; the mode is
/// restored afterwards.
class UpdateTest : public ::testing::Test {
 protected:
  using Graph = tamrel::csm::ModelGraph;

  void SetUp() override {
    mode_ = app().mode();
    app().mode("post");
    app().cancel(false);
    app().clear_progress_record();
  }
  void TearDown() override {
    app().mode(mode_);
    app().cancel(false);
    app().clear_progress_record();
  }

  /// The update as the worker runs it, through the guard with rethrow.
  static void run(Graph& g, const tamrel::csm::model::VertexSet& requested, bool dependencies_only = false,
                  bool layup_only = false) {
    tamrel::csm::model::detail::update_guard<Graph>{g, requested, dependencies_only, layup_only, true}();
  }

  std::string mode_;
};

}  // namespace kest::test
