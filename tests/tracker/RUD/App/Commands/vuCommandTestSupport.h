#pragma once
// Test helper: a host-fed tracking application (host mode 3, no file) in a
// scratch working folder with the XML parser registered. Targets and their
// keyframes are added to its context before Start runs Init at 320 x 240 and
// configures the tracked objects. Planar auto-initialisation targets get one
// stand-in detector per auto-initialisation keyframe, which records the
// classifier names it is asked to save.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "core/System/vuClock.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"
#include "video/Input/vuTrackingHostMode.h"

namespace vuTest {

/// Names the stand-in detectors were asked to save their classifiers under.
inline std::vector<std::string>& SavedClassifiers() {
  static std::vector<std::string> saved;
  return saved;
}

class StandInPlaneDetector : public vucObjectDetector {
 public:
  bool Init(int32_t, vucDetecParams*, const std::string&, const std::string&,
            const vusCameraParameters*) override {
    m_name = "card";
    m_initialised = true;
    return true;
  }
  bool Detect(const IplImage*, int32_t, const IplImage*) override { return false; }
  void Save(const std::string& name, int32_t) override { SavedClassifiers().push_back(name); }
};

inline std::unique_ptr<vucDetecParams> StandInPlaneParams(const vucTargetConfig&, int32_t,
                                                          const vusDetectorParameters&) {
  return std::make_unique<vucDetecParams>();
}

inline std::unique_ptr<vucObjectDetector> StandInPlaneDetectorFactory() {
  return std::make_unique<StandInPlaneDetector>();
}

class TrackingCommandTest : public ::testing::Test {
 protected:
  TrackingCommandTest() {
    TrackingHostMode = 3;
    ClockInit(1e-6, 1.0 / 25.0);  // as the application layer does before Init
    vusRUD_DetectorKind kind;
    kind.paramsFactory = StandInPlaneParams;
    kind.detectorFactory = StandInPlaneDetectorFactory;
    RegisterDetectorKind(VU_DETECTOR_TAG_PLANE, kind);
    SavedClassifiers().clear();
    image = cv::Mat(240, 320, CV_8UC1);
    cv::randu(image, 0, 255);
    cv::GaussianBlur(image, image, cv::Size(7, 7), 1.5);
  }
  ~TrackingCommandTest() override {
    UnregisterDetectorKind(VU_DETECTOR_TAG_PLANE);
    TrackingHostMode = 0;
  }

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
  /// A keyframe of target i: the target seen head-on from 500 units by a
  /// 320 x 240 camera, its image blurred noise like a textured print.
  vusKeyframeDesc& AddKeyframe(int32_t i, const char* name) {
    vucKeyframeManagerConfig* keyframes = Targets()->GetTarget(i)->GetKeyframeManager();
    vusKeyframeDesc desc;
    desc.name = name;
    const double translation[3] = {0, 0, 500};
    desc.SetTranslation(translation);
    desc.camera.width = 320;
    desc.camera.height = 240;
    desc.camera.fx = desc.camera.fy = 400;
    desc.camera.px = 160;
    desc.camera.py = 120;
    IplImage view = cvIplImage(image);
    desc.SetImage(&view);
    desc.mesh = &keyframes->GetMesh();
    const int32_t k = keyframes->AddKeyframe(desc);
    EXPECT_GE(k, 0) << name;
    return *keyframes->GetKeyframeDesc(k);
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

  cv::Mat image;
  RegisteredXmlParser xml;
  vuTrackerScratch scratch;
  TrackingApp app;
};

}  // namespace vuTest
