/*
 * Checks the whole input graph through its manager: a channel is opened, Build wires the modules
 * for it, and each Run takes one delivery from capture through grey conversion, rescaling and
 * flipping to the processing frame. Results are compared with the same steps done in OpenCV. The
 * tests also cover the optional high-quality branch, the answers given while nothing is built, and
 * the frame time, where -1 means that there is no frame, either before the first one or after the
 * last.
 */
#include "video/Input/vuRUD_GraphInputManager.h"

#include "core/Config/vuCameraParameters.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "video/Input/vuRUD_FrameDistortion.h"
#include "video/Input/vuRUD_FrameFlip.h"
#include "video/Input/vuRUD_FrameGrayConversion.h"
#include "video/Input/vuRUD_FrameToProcess.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Input/vuRUD_VideoCapture.h"
#include "video/Module/vuModuleGraph.h"

namespace {

using vuTest::PositionService;

class RUD_GraphInputManager : public vuTest::InputChannelTest {
 protected:
  // The graph is destroyed first, while the channel it reads from and the services are still
  // there; the base class cleans up last. The file service is unregistered here even for tests
  // that never registered it.
  void TearDown() override {
    manager.Destroy();
    VideoManagerUnregisterService(&files);
    InputChannelTest::TearDown();
  }
  // Gives the largest difference at any pixel and channel, so 0 means that the images are
  // identical.
  static double Difference(const IplImage* image, const cv::Mat& expected) {
    return cv::norm(cv::cvarrToMat(image), expected, cv::NORM_INF);
  }

  vucRUD_GraphInputManager manager;
  // The 5 is the device type that the ten-frame test puts into its configuration, and the 10 is
  // the number of frames before the end.
  PositionService files{5, 10};
};

TEST_F(RUD_GraphInputManager, GraphShapeWithAndWithoutHighQuality) {
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(channel, 0);
  struct Case {
    bool highQuality;
    int modules, links;  ///< links: data + control
  };
  for (const Case& c : {Case{false, 6, 6 + 5}, Case{true, 9, 8 + 7}}) {
    vusRUD_InputContext context = Context(channel);
    context.highQuality = c.highQuality;
    // The second round builds on a manager that already holds a graph. Build must replace it: the
    // count expected is 9 modules, not 6 + 9.
    manager.Build(context);
    ASSERT_NE(manager.GetGraph(), nullptr);
    EXPECT_EQ(manager.GetGraph()->GetModuleCount(), c.modules);
    EXPECT_EQ(manager.GetGraph()->GetLinkCount(), c.links);
    EXPECT_EQ(manager.GetHighQuality() != nullptr, c.highQuality);
    EXPECT_EQ(manager.GetFrameTime(), -1);  // before the first frame
    EXPECT_EQ(manager.GetCaptureWidth(), 64);
    EXPECT_EQ(manager.GetProcessWidth(), 320);
    EXPECT_EQ(manager.GetProcessHeight(), 240);
    EXPECT_EQ(manager.GetCaptureChannel(), channel);
  }
}

TEST_F(RUD_GraphInputManager, AnEmptyManagerAnswersItsDefaults) {
  EXPECT_EQ(manager.GetCaptureWidth(), 0);
  EXPECT_EQ(manager.GetProcessHeight(), 0);
  EXPECT_EQ(manager.GetFrameTime(), -1);
  EXPECT_EQ(manager.GetFlipMode(), RUD_FlipNone);
  // 0 is also a number that an open channel can have, so this answer alone does not tell whether a
  // graph is built.
  EXPECT_EQ(manager.GetCaptureChannel(), 0);
  EXPECT_FALSE(manager.IsDistortionEnabled());
  EXPECT_EQ(manager.GetDistortionCoefficient(0), -1.0);
  EXPECT_EQ(manager.GetProcessedImage(), nullptr);
  EXPECT_EQ(manager.MakeDisplayFrame(vusRUD_DisplayCamera{}), nullptr);
  EXPECT_FALSE(manager.CopyProcessedFrame(nullptr));
  manager.Run(nullptr);  // nothing built: nothing runs
  manager.ReleaseGrayImages();
}

// The distortion coefficients and the enable flag set from camera parameters
// (the current set); the display frame then undistorts with them.
TEST_F(RUD_GraphInputManager, DistortionCoefficientsComeFromCameraParameters) {
  vusCameraParameters camera;
  camera.calibrated.a1 = 9;  // not the set used
  camera.current.a1 = 0.25;
  camera.current.a2 = -0.125;
  camera.current.p1 = 0.01;
  camera.current.p2 = -0.02;
  manager.SetDistortionCoefficients(camera, true);  // no module: nothing
  EXPECT_FALSE(manager.IsDistortionEnabled());

  const int channel = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(channel, 0);
  manager.Build(Context(channel));
  manager.SetDistortionCoefficients(camera, true);
  EXPECT_TRUE(manager.IsDistortionEnabled());
  const double expected[4] = {0.25, -0.125, 0.01, -0.02};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(manager.GetDistortionCoefficient(i), expected[i]) << i;
  // Switching distortion off still stores the new coefficients, so the flag and the values are
  // updated independently.
  camera.current.a1 = 0.5;
  manager.SetDistortionCoefficients(camera, false);
  EXPECT_FALSE(manager.IsDistortionEnabled());
  EXPECT_EQ(manager.GetDistortionCoefficient(0), 0.5);
}

TEST_F(RUD_GraphInputManager, ACameraFrameBecomesTheProcessingFrame) {
  const int channel = OpenLive(640, 480, vuTest::Format_BGR24, 0, 2);  // mirrored camera
  ASSERT_GE(channel, 0);
  vusRUD_InputContext context = Context(channel);
  context.highQuality = true;
  manager.Build(context);
  ASSERT_EQ(manager.GetFlipMode(), 1);

  std::vector<uint8_t> pixels = vuTest::PatternPixels(640, 480, 3);
  Deliver(channel, pixels.data());
  manager.Run(nullptr);
  const cv::Mat frame(480, 640, CV_8UC3, pixels.data());
  EXPECT_EQ(manager.GetFrameTime(), clock.Ms(m_ms));

  cv::Mat grey, small, expected;
  // The reference follows the graph's order, grey before resize, because each step rounds to whole
  // grey levels and the comparison allows no difference.
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, small, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
  cv::flip(small, expected, 1);
  ASSERT_NE(manager.GetProcessedImage(), nullptr);
  EXPECT_EQ(Difference(manager.GetProcessedImage()->image, expected), 0);
  EXPECT_EQ(manager.GetProcessedImage()->timeStamp, manager.GetFrameTime());

  // The caller supplies the buffer for this copy, already created at the processing size, and
  // releases it afterwards.
  vusImageBuffer current;
  ASSERT_TRUE(current.Create(320, 240));
  EXPECT_TRUE(manager.CopyProcessedFrame(&current));
  EXPECT_EQ(Difference(current.image, expected), 0);
  current.Release();

  // The high-quality branch keeps the captured frame, flipped, in colour.
  cv::Mat mirrored;
  cv::flip(frame, mirrored, 1);
  ASSERT_NE(manager.GetHighQualityImage(), nullptr);
  EXPECT_EQ(Difference(manager.GetHighQualityImage()->image, mirrored), 0);
  EXPECT_EQ(manager.GetHighQualityDistortion()->GetOutputFrame(), nullptr);  // never runs

  // The display frame: the grey frame at full size, flipped the same way.
  IplImage* display = manager.MakeDisplayFrame(vusRUD_DisplayCamera{300, 300, 160, 120});
  ASSERT_NE(display, nullptr);
  cv::Mat flippedGrey;
  cv::flip(grey, flippedGrey, 1);
  EXPECT_EQ(Difference(display, flippedGrey), 0);
  cvReleaseImage(&display);

  // This copy is the captured frame before any flip, still in colour, and is also the caller's to
  // release.
  IplImage* copy = manager.CopyCurrentFrame();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Difference(copy, frame), 0);
  cvReleaseImage(&copy);
}

TEST_F(RUD_GraphInputManager, SubImageWindowAndFieldsReachTheProcessingFrame) {
  const int channel = OpenLive(640, 480, vuTest::Format_BGR24, 1);
  ASSERT_GE(channel, 0);
  vusRUD_InputContext context = Context(channel);
  context.subImage.useSubImageMode = true;
  context.subImage.scanningMode = VU_SUBIMAGE_FULL_FIXED;
  context.subImage.upperLeftCornerU = 100;
  context.subImage.upperLeftCornerV = 60;
  manager.Build(context);
  vucRUD_SubImage subImage;
  // The window is prepared outside the graph, in the order Update, SetImageSize, Scan, and handed
  // to each Run; Build alone does not apply it.
  subImage.Update(context);
  subImage.SetImageSize(640, 480);
  subImage.Scan(true, false, 0, 0, 0, 0, 0, 0);

  std::vector<uint8_t> pixels = vuTest::PatternPixels(640, 480, 3);
  cv::Mat grey;
  cv::cvtColor(cv::Mat(480, 640, CV_8UC3, pixels.data()), grey, cv::COLOR_BGR2GRAY);
  // One delivery serves both runs: the second finds no new frame and takes the other field of the
  // same one.
  Deliver(channel, pixels.data());
  for (int repeat = 0; repeat < 2; ++repeat) {
    manager.Run(&subImage);  // the field, then the other field of the same frame
    cv::Mat rows;
    // The first run expects rows 60, 62 to 298 and the second 61, 63 to 299, 120 rows each, with
    // columns 100 to 419 since the end of colRange is exclusive.
    for (int r = 60 + repeat; r < 300; r += 2) rows.push_back(grey.row(r).colRange(100, 420));
    cv::Mat expected;
    // The field window is 320 x 120, so only the height is stretched, to twice its size; the grey
    // image before this step stays 120 high.
    cv::resize(rows, expected, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
    ASSERT_NE(manager.GetProcessedImage(), nullptr);
    EXPECT_EQ(Difference(manager.GetProcessedImage()->image, expected), 0) << repeat;
    EXPECT_EQ(manager.GetGrayImage()->height, 120);
  }
}

TEST_F(RUD_GraphInputManager, ATenFrameFileEndsWithFrameTimeMinusOne) {
  // The service has to be registered before the channel is opened, since opening looks for one
  // that handles type 5.
  VideoManagerRegisterService(&files);
  vucVideoCaptureConfig c;
  vuTest::MakeLiveConfig(c);
  c.type = 5;
  c.captureFile = "/tmp/ten-frames.avi";
  const int channel = VideoChannelOpen(&c);
  ASSERT_GE(channel, 0);
  vusRUD_InputContext context = Context(channel);
  context.preProcessing.videoLoop = false;
  manager.Build(context);
  std::vector<int64_t> times;
  // Eleven runs on ten frames: the times go from 1000 to 1009, and with looping off the eleventh
  // run reports -1 instead of starting over.
  for (int i = 0; i < 11; ++i) {
    manager.Run(nullptr);
    times.push_back(manager.GetFrameTime());
  }
  EXPECT_EQ(times,
            (std::vector<int64_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, -1}));
}

}  // namespace
