/*
 * Exercises the detector base class through a minimal subclass, so what is checked is the
 * inherited behaviour: what the optional operations answer when a kind does not override them, how
 * a keyframe pose reaches the renderer, and how named parameters are found and read by type. The
 * renderer double counts its calls and reports its own destruction through a flag that belongs to
 * the test, which makes the detector's ownership visible.
 */
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"

#include <gtest/gtest.h>

#include "tracker/RUD/KeyframeRenders/vuKfRender.h"

namespace {

/// A renderer that records what it is asked.
class RecordingRender : public vucKfRender {
 public:
  // The destructor writes through this pointer, so the flag must outlive the renderer.
  explicit RecordingRender(bool* deleted) : m_deleted(deleted) {}
  ~RecordingRender() override { *m_deleted = true; }
  void Prepare() override {}
  void Render(bool flag) override {
    ++renders;
    lastFlag = flag;
  }
  int renders = 0;
  bool lastFlag = false;

 private:
  bool* m_deleted;
};

/// A detector kind that overrides only what it must.
class BareDetector : public vucObjectDetector {
 public:
  // The arguments are ignored, which is why the tests may pass a null camera and null parameters.
  // Setting m_initialised is what turns IsInitialised true.
  bool Init(int32_t, vucDetecParams*, const std::string&, const std::string&,
            const vusCameraParameters*) override {
    m_name = "bare";
    m_initialised = true;
    return true;
  }
  bool Detect(const IplImage*, int32_t, const IplImage*) override { return true; }
  using vucObjectDetector::SetRenderer;
};

TEST(ObjectDetector, BaseOperationsReportNothingAndYieldNoPose) {
  BareDetector detector;
  EXPECT_FALSE(detector.IsInitialised());
  EXPECT_EQ(VU_DETECTOR_KIND_BASE, detector.GetKind());
  EXPECT_TRUE(detector.GetName().empty());
  ASSERT_TRUE(detector.Init(0, nullptr, "", "", nullptr));
  EXPECT_TRUE(detector.IsInitialised());
  EXPECT_EQ(0.0, detector.GetDetectQuality());

  // Filled with 7.0 so that a write by ComputePose would show: when it returns false, the caller's
  // arrays must be left as they were.
  double rotation[9], translation[3];
  for (double& r : rotation) r = 7.0;
  for (double& t : translation) t = 7.0;
  EXPECT_FALSE(detector.ComputePose(rotation, translation));
  for (double r : rotation) EXPECT_EQ(7.0, r);
  for (double t : translation) EXPECT_EQ(7.0, t);

  EXPECT_EQ(nullptr, detector.GenerateMesh());
  vusFaceLandmarks landmarks;
  landmarks.x[0] = 5;
  detector.GetLandmarks(landmarks);
  EXPECT_EQ(5, landmarks.x[0]);
  detector.AddExcludedRegion(1, 2, 3, 4);
  detector.ClearExcludedRegions();
  detector.Save("model", 3);
  // Without a renderer there is nothing to render or read.
  detector.RenderKeyframe(rotation, translation);
  EXPECT_EQ(nullptr, detector.GetRenderedImage());

  EXPECT_FALSE(DetectorKindRatesQuality(VU_DETECTOR_KIND_FACE));
  EXPECT_TRUE(DetectorKindRatesQuality(VU_DETECTOR_KIND_PLANAR));
}

TEST(ObjectDetector, RendersItsKeyframeThroughTheRendererItOwns) {
  bool deleted = false;
  {
    BareDetector detector;
    auto renderer = std::make_unique<RecordingRender>(&deleted);
    // Taken before the move, because the unique_ptr is null afterwards. The pointer is valid only
    // as long as the detector keeps the renderer.
    RecordingRender* render = renderer.get();
    detector.SetRenderer(std::move(renderer));
    EXPECT_EQ(render, detector.GetRenderer());

    const double rotation[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const double translation[3] = {0.1, -0.2, 1.5};
    detector.RenderKeyframe(rotation, translation);
    EXPECT_EQ(1, render->renders);
    EXPECT_TRUE(render->lastFlag);
    double r[9], t[3];
    render->GetProjection()->GetPose(r, t);
    // Exact comparison: the pose must pass through the renderer's projection without rounding.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rotation[i], r[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(translation[i], t[i]);
    EXPECT_NE(0u, render->GetFlags() & vucKfRender::kPoseKnown);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

TEST(ObjectDetector, NamedParametersAnswerInTheTypeTheirSetterWrote) {
  vusDetectorParameters parameters = {{"useGpu", uint8_t(1)}, {"planeWidth", 0.297}};
  const vusDetectorParameter* width = FindDetectorParameter(parameters, "planeWidth");
  ASSERT_NE(nullptr, width);
  EXPECT_EQ(0.297, width->Get(-1.0));
  EXPECT_EQ(-1.0f, width->Get(-1.0f));  // a double is not read as a float
  EXPECT_EQ(1, FindDetectorParameter(parameters, "useGpu")->Get(uint8_t(0)));
  // Names are matched case-sensitively, and a miss gives null, so callers have to check before
  // calling Get.
  EXPECT_EQ(nullptr, FindDetectorParameter(parameters, "usegpu"));
}

}  // namespace
