#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "platform/vuPlatformWindow.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

/// A camera-like grey frame: shading, texture and grain.
cv::Mat GreyFrame(int width, int height, int seed) {
  cv::Mat frame(height, width, CV_8UC1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame.at<uint8_t>(y, x) =
          static_cast<uint8_t>(50 + x * 60 / width + ((x / 6 + y / 5) % 3) * 15);
  cv::Mat noise(frame.size(), CV_8UC1);
  cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 8);
  frame += noise;
  cv::GaussianBlur(frame, frame, cv::Size(3, 3), 0.7);
  return frame;
}

cv::Vec3b At(const IplImage* image, int x, int y) {
  return cv::cvarrToMat(image).at<cv::Vec3b>(y, x);
}

const cv::Vec3b kWhite(255, 255, 255), kRed(0, 0, 255), kGrey(125, 125, 125);

// Current frame 120 x 90 (grey) over a colour keyframe twice as large: one
// current point matched to a keyframe point, one of each unmatched.
struct CorrelationScene {
  CorrelationScene() : current(GreyFrame(120, 90, 3)), reference(180, 240, CV_8UC3) {
    cv::cvtColor(GreyFrame(240, 180, 4), reference, cv::COLOR_GRAY2BGR);
    reference.colRange(0, 4).setTo(cv::Scalar(0, 200, 0));
    currentPoints.SetCount(2);
    referencePoints.SetCount(2);
    currentPoints[0].u = 30, currentPoints[0].v = 20;
    currentPoints[1].u = 90, currentPoints[1].v = 60;
    referencePoints[0].u = 160, referencePoints[0].v = 100;  // at (80, 50) once halved
    referencePoints[1].u = 40, referencePoints[1].v = 140;   // at (20, 70)
    currentPoints[0].firstReference = &referencePoints[0];
  }
  vuRUD_OwnedImage Compose(vueRUD_CorrelationLink link = vueRUD_CorrelationLink::Keyframe) {
    IplImage c = cvIplImage(current), r = cvIplImage(reference);
    return ComposeCorrelationImage(&c, currentPoints, &r, referencePoints, link);
  }
  cv::Mat current, reference;
  vucRUD_FeaturePointTable currentPoints, referencePoints;
};

TEST(CorrelationImage, CurrentFrameOverTheReferenceWithMatchesJoined) {
  CorrelationScene scene;
  const vuRUD_OwnedImage image = scene.Compose();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 120);
  EXPECT_EQ(image->height, 180);
  EXPECT_EQ(image->nChannels, 3);
  // Top: the current frame as it is; bottom: the reference resized to it.
  const uint8_t g = scene.current.at<uint8_t>(70, 10);
  EXPECT_EQ(At(image.get(), 10, 70), cv::Vec3b(g, g, g));
  EXPECT_EQ(At(image.get(), 0, 90 + 45), cv::Vec3b(0, 200, 0));
  // Circles of radius 3: white when matched, red otherwise; the reference
  // points scaled to the lower half.
  EXPECT_EQ(At(image.get(), 33, 20), kWhite);
  EXPECT_EQ(At(image.get(), 93, 60), kRed);
  EXPECT_EQ(At(image.get(), 83, 90 + 50), kWhite);
  EXPECT_EQ(At(image.get(), 23, 90 + 70), kRed);
  // The grey line from (30, 20) to (80, 140), through its middle.
  bool grey = false;
  for (int dx = -1; dx <= 1; ++dx) grey |= At(image.get(), 55 + dx, 80) == kGrey;
  EXPECT_TRUE(grey);

  // Previous-frame links use the other reference: nothing is matched then.
  const vuRUD_OwnedImage previous = scene.Compose(vueRUD_CorrelationLink::PreviousFrame);
  EXPECT_EQ(At(previous.get(), 33, 20), kRed);
  EXPECT_EQ(At(previous.get(), 83, 90 + 50), kRed);
  EXPECT_NE(At(previous.get(), 55, 80), kGrey);
}

TEST(CorrelationImage, MissingOrUnusableFramesGiveNone) {
  CorrelationScene scene;
  IplImage current = cvIplImage(scene.current);
  EXPECT_EQ(ComposeCorrelationImage(&current, scene.currentPoints, nullptr, scene.referencePoints,
                                    vueRUD_CorrelationLink::Keyframe),
            nullptr);
  cv::Mat wide(90, 120, CV_16UC1, cv::Scalar(9));
  IplImage deep = cvIplImage(wide);
  EXPECT_EQ(ComposeCorrelationImage(&deep, scene.currentPoints, &current, scene.referencePoints,
                                    vueRUD_CorrelationLink::Keyframe),
            nullptr);
}

TEST(DebugWindows, ShowsTheImageOnScreenAndClosesByName) {
  VU_REQUIRE_DISPLAY();
  CorrelationScene scene;
  vucRUD_DebugWindows windows;
  ASSERT_TRUE(windows.Show(kKeyframeInfoWindow, scene.Compose()));
  ASSERT_TRUE(windows.IsOpen(kKeyframeInfoWindow));
  EXPECT_FALSE(windows.IsOpen(kPreviousFrameInfoWindow));
  const IplImage* shown = windows.GetImage(kKeyframeInfoWindow);
  ASSERT_NE(shown, nullptr);

  // What the window system shows is the composite, pixel for pixel.
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(windows.GetWindow(kKeyframeInfoWindow)->ReadClientPixels(rgb, width, height));
  ASSERT_EQ(width, 120);
  ASSERT_EQ(height, 180);
  int differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const cv::Vec3b bgr = At(shown, x, y);
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      differing += p[0] != bgr[2] || p[1] != bgr[1] || p[2] != bgr[0];
    }
  EXPECT_EQ(differing, 0);

  // Another size: the window is made anew at that size.
  scene.current = GreyFrame(60, 40, 5);
  ASSERT_TRUE(windows.Show(kKeyframeInfoWindow, scene.Compose()));
  int w = 0, h = 0;
  windows.GetWindow(kKeyframeInfoWindow)->GetClientSize(w, h);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 80);

  windows.Close(kKeyframeInfoWindow);
  EXPECT_FALSE(windows.IsOpen(kKeyframeInfoWindow));
  EXPECT_EQ(windows.GetImage(kKeyframeInfoWindow), nullptr);
  EXPECT_FALSE(windows.Show(kKeyframeInfoWindow, nullptr));
}

}  // namespace
