#pragma once
// Test helper over the shared command fixture: planar targets, set commands,
// message boxes collected, and the debug view and model manipulator that the
// own input would make.

#include <memory>
#include <string>
#include <vector>

#include "platform/vuPlatformMessageBox.h"
#include "tests/tracker/RUD/App/Commands/vuCommandTestSupport.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/DebugView/vuRUD_ModelManipulator.h"

/// A set command (none: null), then a get command and the answer it must give.
struct vusCommandStep {
  const char* set;
  const char* get;
  const char* answer;
};

class vuViewCommandTest : public vuTest::TrackingCommandTest {
 protected:
  vuViewCommandTest() {
    SetMessageBoxHandler([this](const char*, const char* text, int, int) {
      boxes.push_back(text);
      return vucMessageBoxAnswer_Ok;
    });
  }
  ~vuViewCommandTest() override { SetMessageBoxHandler(nullptr); }

  /// count planar targets of 1 x 1, then Init.
  void StartWith(int count) {
    for (int i = 0; i < count; ++i) AddTarget(("target" + std::to_string(i)).c_str(), VU_TARGET_PLANAR, 1, 1);
    Start();
  }
  void AddView() {
    app.GetViewState().debugView = std::make_unique<vucRUD_DebugView>();
    app.GetViewState().manipulator = std::make_unique<vucRUD_ModelManipulator>();
  }
  void Set(const std::string& command) { app.ExecuteSetCommand(command); }
  template <size_t N>
  void RunSteps(const vusCommandStep (&steps)[N]) {
    for (const vusCommandStep& step : steps) {
      if (step.set) Set(step.set);
      EXPECT_EQ(step.answer, Get(step.get)) << (step.set ? step.set : "") << " / " << step.get;
    }
  }

  std::vector<std::string> boxes;
};
