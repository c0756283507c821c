/*
 * Checks the lens correction of captured frames against OpenCV's own undistortion maps and
 * remapping. Configure builds the maps from the process-wide camera and the channel's context;
 * SetInput then hands over a frame, and Process either remaps or copies it into the output frame.
 * The camera and the channel therefore have to be in place before Configure. Frames of another
 * size and missing maps are covered as well.
 */
#include "video/Input/vuRUD_FrameDistortion.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <typeinfo>
#include <vector>

#include "core/Config/vuCameraBaseConfig.h"
#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

using vuTest::FrameOver;

// Sets up a 640 x 480 camera and live channel, while the maps are built for 320 x 240, so that the
// rescaling of the camera is tested too. The focal lengths and principal point differ between x
// and y, which exposes swapped axes.
class RUD_FrameDistortion : public vuTest::InputChannelTest {
 protected:
  void SetUp() override {
    InputChannelTest::SetUp();
    ASSERT_EQ(CameraBaseBinderAcquire(), 0);
    CreateCameraBaseConfig();
    ASSERT_NE(GetCameraBaseConfig(), nullptr);
    vusCameraParameterSet& p = GetCameraBaseConfig()->parameters;
    p.width = 640;
    p.height = 480;
    p.px = 322;
    p.py = 236;
    p.fx = 600;
    p.fy = 610;
    p.a1 = 0.35;
    p.a2 = 0.12;
    p.p1 = 0.001;
    p.p2 = -0.002;
    channel = OpenLive(640, 480, vuTest::Format_BGR24);
    ASSERT_GE(channel, 0);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order. One test has already released the configuration by then, so
    // this call must also work when there is none.
    CameraBaseConfigRelease();
    CameraBaseBinderRelease();
    InputChannelTest::TearDown();
  }

  /// The image library's maps for the camera, with the matrix in `type`.
  static void ReferenceMaps(double fx, double fy, double px, double py, int type, cv::Mat& x,
                            cv::Mat& y) {
    cv::Mat camera = (cv::Mat_<double>(3, 3) << fx, 0, px, 0, fy, py, 0, 0, 1);
    cv::Mat coefficients = (cv::Mat_<double>(4, 1) << 0.35, 0.12, 0.001, -0.002);
    // The precision matters: the maps match exactly only when the reference is computed from a
    // single-precision camera.
    camera.convertTo(camera, type);
    coefficients.convertTo(coefficients, type);
    cv::initUndistortRectifyMap(camera, coefficients, cv::noArray(), camera, cv::Size(320, 240),
                                CV_32FC1, x, y);
  }

  int channel = -1;
};

// The largest absolute difference over the whole map, so a result of 0 means that every entry is
// equal.
double MaxDifference(const IplImage* map, const cv::Mat& reference) {
  return cv::norm(cv::cvarrToMat(map), reference, cv::NORM_INF);
}

// The principal point (322, 236) becomes (161, 118) in both cases. The focal lengths 600 and 610
// become 300 and 305 for the whole image, but stay as they are in sub-image mode.
TEST_F(RUD_FrameDistortion, MapsAreTheImageLibrarysForTheRescaledCamera) {
  struct Case {
    bool subImage;
    double fx, fy;  ///< focal lengths the maps are built with
  };
  // Rescaled to 320 x 240: the principal point halves; in sub-image mode the
  // focal lengths are those of the capture size.
  for (const Case& c : {Case{false, 300, 305}, Case{true, 600, 610}}) {
    vusRUD_InputContext context = Context(channel);
    context.subImage.useSubImageMode = c.subImage;
    vucRUD_FrameDistortion distortion;
    distortion.Configure(context);
    const vusUndistortMaps* maps = distortion.GetMaps();
    ASSERT_TRUE(maps && maps->IsBuilt());
    ASSERT_EQ(maps->mapX->width, 320);
    ASSERT_EQ(maps->mapX->height, 240);
    EXPECT_EQ(maps->spare->width, 640);
    EXPECT_EQ(maps->spare->height, 480);
    EXPECT_DOUBLE_EQ(distortion.GetCoefficient(0), 0.35);
    EXPECT_DOUBLE_EQ(distortion.GetCoefficient(3), -0.002);
    // There are four coefficients, 0 to 3; an index past them reads -1.
    EXPECT_EQ(distortion.GetCoefficient(4), -1.0);
    // The maps exist although correction is off: building them does not depend on the undistort
    // setting.
    EXPECT_FALSE(distortion.IsEnabled());

    cv::Mat x, y;
    ReferenceMaps(c.fx, c.fy, 161, 118, CV_32F, x, y);  // single-precision camera
    EXPECT_EQ(MaxDifference(maps->mapX, x), 0) << c.subImage;
    EXPECT_EQ(MaxDifference(maps->mapY, y), 0) << c.subImage;
    // Against a double-precision camera the maps agree only to within a thousandth of a pixel.
    ReferenceMaps(c.fx, c.fy, 161, 118, CV_64F, x, y);
    EXPECT_LT(MaxDifference(maps->mapX, x), 1e-3);
    EXPECT_LT(MaxDifference(maps->mapY, y), 1e-3);
  }
}

TEST_F(RUD_FrameDistortion, CopiesWhenOffAndRemapsWithZeroFillWhenOn) {
  vusRUD_InputContext context = Context(channel);
  context.preProcessing.undistort = true;
  vucRUD_FrameDistortion distortion;
  distortion.Configure(context);
  ASSERT_TRUE(distortion.IsEnabled());

  // An all-white input means that any black pixel in the output came from the fill value.
  cv::Mat white(240, 320, CV_8UC1, cv::Scalar(255));
  FrameOver frame(white.data, 320, 240, vuTest::Format_GRAY8, FieldCode_Frame, 17);
  vusImageBuffer* word = &frame.buffer;
  distortion.SetInput(0, &word, &typeid(vusImageBuffer*));

  distortion.Process();
  vusImageBuffer* out = distortion.GetOutputFrame();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->timeStamp, 17);
  cv::Mat x, y, expected;
  ReferenceMaps(300, 305, 161, 118, CV_32F, x, y);
  cv::remap(white, expected, x, y, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  const cv::Mat result = cv::cvarrToMat(out->image);
  EXPECT_EQ(cv::norm(result, expected, cv::NORM_INF), 0);
  EXPECT_GT(cv::countNonZero(result == 0), 0);  // corners sampled from outside the frame
  // Row 120, column 160 lies next to the principal point (161, 118), where the distortion almost
  // vanishes, so it still samples inside the frame.
  EXPECT_EQ(result.at<uint8_t>(120, 160), 255);

  // Switched off at run time: the next frame is copied, no rebuilding.
  distortion.SetEnabled(false);
  distortion.Process();
  // The corners that were black after the remap are white again, which shows that the frame was
  // copied.
  EXPECT_EQ(cv::countNonZero(cv::cvarrToMat(distortion.GetOutputFrame()->image) != 255), 0);
}

TEST_F(RUD_FrameDistortion, FramesThatDoNotFitTheMapsAreCopied) {
  vusRUD_InputContext context = Context(channel);
  context.preProcessing.undistort = true;
  vucRUD_FrameDistortion distortion;
  distortion.Configure(context);
  // The frame has the capture size while the maps are 320 x 240. A remap would leave black
  // corners, so an all-white output proves a copy.
  cv::Mat white(480, 640, CV_8UC1, cv::Scalar(255));
  FrameOver frame(white.data, 640, 480, vuTest::Format_GRAY8, FieldCode_Frame);
  vusImageBuffer* word = &frame.buffer;
  distortion.SetInput(0, &word, &typeid(vusImageBuffer*));
  distortion.Process();
  ASSERT_NE(distortion.GetOutputFrame(), nullptr);
  EXPECT_EQ(cv::countNonZero(cv::cvarrToMat(distortion.GetOutputFrame()->image) != 255), 0);

  // Without CAMERABASE, or on a channel that is not open, no maps are built.
  vucRUD_FrameDistortion closed;
  closed.Configure(Context(40));
  EXPECT_EQ(closed.GetMaps(), nullptr);
  // Released before Configure, which looks for the camera at that moment.
  CameraBaseConfigRelease();
  vucRUD_FrameDistortion bare;
  {
    // Without CAMERABASE: said on standard error, not in the log.
    vuLogCapture log;
    vuConsoleCapture console;
    bare.Configure(context);
    EXPECT_NE(console.Error().find("[VIDEO STATIC] lens correction: no CAMERABASE section"),
              std::string::npos);
    EXPECT_FALSE(log.Contains("no CAMERABASE"));
  }
  EXPECT_EQ(bare.GetMaps(), nullptr);
  // The setting stays on even though there are no maps to apply.
  EXPECT_TRUE(bare.IsEnabled());
}

}  // namespace
