#pragma once
// Test helper: a tracking application fed by its host (host mode 3: no
// context file, no box) on a context with a number of planar targets, and
// shorthands to run its script commands.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/vuPlatformMessageBox.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "video/Input/vuTrackingHostMode.h"

class vuCommandTestApp : public ::testing::Test {
 protected:
  /// targets: planar targets in the context, one tracked object each.
  void Start(int targets) {
    TrackingHostMode = 3;
    SetMessageBoxHandler([this](const char*, const char* text, int, int) {
      boxes.push_back(text);
      return vucMessageBoxAnswer_Ok;
    });
    app = std::make_unique<TrackingApp>();
    vucMultiTargetConfig* list = app->GetContext().GetMultiTargetConfig();
    for (int i = 0; i < targets; ++i) {
      auto target = std::make_unique<vucTargetConfig>();
      target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
      ASSERT_GE(list->AddTarget(target.get()), 0);
      target.release();
    }
    app->Init("", -1, false, 320, 240);
  }
  void TearDown() override {
    app.reset();
    SetMessageBoxHandler(nullptr);
    TrackingHostMode = 0;
  }

  void Set(const std::string& command) { app->ExecuteSetCommand(command); }
  std::string Get(const std::string& command) {
    std::string answer = "unset";
    app->ExecuteGetCommand(command, answer);
    return answer;
  }

  vuTrackerScratch scratch;
  std::unique_ptr<TrackingApp> app;
  std::vector<std::string> boxes;
};
