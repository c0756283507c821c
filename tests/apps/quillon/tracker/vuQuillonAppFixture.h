/*
 * Runs a whole QuillonTrackingApp inside a gtest fixture and talks to it through text commands.
 * The constructor sets process-wide state (object kind, host mode, clock, message box handler)
 * before it builds the app, and the destructor puts back the kind, the mode and the handler after
 * the app is gone. A test fills the configuration with AddTarget and AddKeyframe, calls Start,
 * then uses Set and Get and looks at the result through Target and Object. Message box texts are
 * collected in boxes instead of being shown.
 */
#pragma once
// Test helper: quillon's tracking application, host-fed (host mode 3, no
// file) in a scratch working folder with the XML parser registered, its
// objects made by a test object kind whose objects carry the switch quillon's
// own object adds. Targets and keyframes are added before Start runs Init at
// 320 x 240.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
#include "core/System/vuClock.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuTrackingHostMode.h"

namespace vuQuillonTest {

/// The test's object kind: the shared object with the last-online switch.
struct SwitchObject : vucRUD_ObjectTracking {
  bool lastOnline = false;
};

// A static inside an inline function is one counter for the whole program, so it outlives a test
// and the fixture sets it to 0 each time.
inline int& MadeObjects() {
  static int made = 0;
  return made;
}

inline vusQuillonObjectKind SwitchObjectKind() {
  vusQuillonObjectKind kind;
  kind.factory = []() -> std::unique_ptr<vucRUD_ObjectTracking> {
    ++MadeObjects();
    return std::make_unique<SwitchObject>();
  };
  // The cast holds only because the factory above makes SwitchObject; a kind with another factory
  // needs its own accessor.
  kind.initWithLastOnlineKf = [](vucRUD_ObjectTracking& object) {
    return &static_cast<SwitchObject&>(object).lastOnline;
  };
  return kind;
}

class QuillonAppTest : public ::testing::Test {
 protected:
  QuillonAppTest() {
    QuillonSetObjectKind(SwitchObjectKind());
    MadeObjects() = 0;
    TrackingHostMode = 3;
    ClockInit(1e-6, 1.0 / 25.0);
    image = cv::Mat(240, 320, CV_8UC1);
    cv::randu(image, 0, 255);
    cv::GaussianBlur(image, image, cv::Size(7, 7), 1.5);
    // The handler captures this, so it must be removed before the fixture's members go.
    SetMessageBoxHandler([this](const char*, const char* text, int, int) {
      boxes.push_back(text);
      return vucMessageBoxAnswer_Ok;
    });
    app = std::make_unique<QuillonTrackingApp>();
  }
  ~QuillonAppTest() override {
    // The app goes first, while the handler, object kind and host mode it was built under are
    // still in place.
    app.reset();
    SetMessageBoxHandler(nullptr);
    QuillonSetObjectKind(vusQuillonObjectKind());
    TrackingHostMode = 0;
  }

  void AddTarget(const char* name, int32_t type) {
    auto target = std::make_unique<vucTargetConfig>();
    target->Reset();
    target->GetRecord().targetName = name;
    vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
    tracking.targetType = type;
    tracking.planeWidth = 300.0;
    tracking.planeHeight = 200.0;
    ASSERT_GE(app->GetContext().AddTarget(target.get()), 0) << name;
    // Ownership passes to the context only after AddTarget succeeded; on failure the ASSERT
    // returns earlier and the unique_ptr frees the target.
    target.release();
  }
  /// A keyframe of target i: the plane head-on from 500 units, 320 x 240.
  void AddKeyframe(int32_t i, const char* name) {
    vucKeyframeManagerConfig* keyframes = Target(i).GetKeyframeManager();
    vusKeyframeDesc desc;
    desc.name = name;
    const double translation[3] = {0, 0, 500};
    desc.SetTranslation(translation);
    desc.camera.width = 320;
    desc.camera.height = 240;
    desc.camera.fx = desc.camera.fy = 400;
    desc.camera.px = 160;
    desc.camera.py = 120;
    // This header shares the pixels of image and copies none, so image must stay alive while view
    // is used.
    IplImage view = cvIplImage(image);
    desc.SetImage(&view);
    desc.mesh = &keyframes->GetMesh();
    EXPECT_GE(keyframes->AddKeyframe(desc), 0) << name;
  }
  void Start() { app->Init("", -1, false, 320, 240); }

  // The index must name an added target, as the pointer is dereferenced unchecked.
  vucTargetConfig& Target(int32_t i) {
    return *app->GetContext().GetMultiTargetConfig()->GetTarget(i);
  }
  vucRUD_ObjectTracking& Object(int32_t i) { return *app->GetTrackingManager()->GetObject(i); }
  void Set(const std::string& command) { app->ExecuteSetCommand(command); }
  std::string Get(const std::string& command) {
    std::string answer;
    app->ExecuteGetCommand(command, answer);
    return answer;
  }

  cv::Mat image;
  vuTest::RegisteredXmlParser xml;
  vuTrackerScratch scratch;
  std::vector<std::string> boxes;
  std::unique_ptr<QuillonTrackingApp> app;
};

}  // namespace vuQuillonTest
