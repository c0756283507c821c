#pragma once
// Test helper: a host-fed tracking application (host mode 3, no file) in a
// scratch working folder with the XML parser registered. Targets are added to
// its context before Start runs Init at 320 x 240.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "video/Input/vuTrackingHostMode.h"

namespace vuTest {

class TrackingCommandTest : public ::testing::Test {
 protected:
  TrackingCommandTest() { TrackingHostMode = 3; }
  ~TrackingCommandTest() override { TrackingHostMode = 0; }

  /// A target of that type and plane size (its model file for model targets).
  void AddTarget(const char* name, int32_t type, double width, double height,
                 const char* model = "") {
    auto target = std::make_unique<vucTargetConfig>();
    target->Reset();
    target->GetRecord().targetName = name;
    vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
    tracking.targetType = type;
    tracking.planeWidth = width;
    tracking.planeHeight = height;
    tracking.model = model;
    ASSERT_GE(app.GetContext().AddTarget(target.get()), 0) << name;
    target.release();
  }
  void Start() { app.Init("", -1, false, 320, 240); }

  vucMultiTargetConfig* Targets() { return app.GetContext().GetMultiTargetConfig(); }
  vusRUD_TargetTrackingRecord& Tracking(int32_t i) {
    return Targets()->GetTarget(i)->GetTargetTracking()->GetRecord();
  }
  std::string Get(const std::string& command) {
    std::string answer;
    app.ExecuteGetCommand(command, answer);
    return answer;
  }

  RegisteredXmlParser xml;
  vuTrackerScratch scratch;
  TrackingApp app;
};

}  // namespace vuTest
