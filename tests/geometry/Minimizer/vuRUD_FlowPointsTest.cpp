#include "geometry/Minimizer/vuRUD_FlowPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"

namespace {

// A smooth random texture as a 320 x 240 camera sees it after moving by
// (dx10, dy10) tenths of a pixel: drawn ten times larger, moved by whole
// pixels there and averaged down, so that the shift is exact.
cv::Mat Texture(int dx10 = 0, int dy10 = 0) {
  cv::Mat noise(64, 84, CV_8UC1);
  cv::RNG rng(12345);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
  cv::Mat big;
  cv::resize(noise, big, cv::Size(3360, 2560), 0, 0, cv::INTER_CUBIC);
  cv::GaussianBlur(big, big, cv::Size(0, 0), 8.0);
  cv::Mat out;
  cv::resize(big(cv::Rect(80 - dx10, 80 - dy10, 3200, 2400)), out, cv::Size(320, 240), 0, 0,
             cv::INTER_AREA);
  return out;
}

// The model is the image plane itself: a pixel picks the point (u, v, 0).
int PickPlane(double point[3], double u, double v, const FptProjectionMatrix&, vucMesh3D*,
              vucVoxelOBBTreeMesh*, int) {
  point[0] = u;
  point[1] = v;
  point[2] = 0;
  return 0;
}

// Every other pixel column misses.
int PickLeftHalf(double point[3], double u, double v, const FptProjectionMatrix&, vucMesh3D*,
                 vucVoxelOBBTreeMesh*, int) {
  if (u >= 160) return -1;
  return PickPlane(point, u, v, FptProjectionMatrix(), nullptr, nullptr, 0);
}

struct Flow {
  std::unique_ptr<vucRUD_FlowPoints> points = std::make_unique<vucRUD_FlowPoints>();
  std::vector<vusPointMatch> matches = std::vector<vusPointMatch>(10000);
  FptProjectionMatrix pose;

  Flow(int flowWidth, int flowHeight) {
    vusFlowSettings settings;
    settings.processingImageWidth = flowWidth;
    settings.processingImageHeight = flowHeight;
    settings.kltWinSize = 5;
    points->Configure(settings, 320, 240);
    points->SetPickFunction(PickPlane);
    points->SetDestination(matches.data());
  }
};

void ExpectSubPixelTracking(int flowWidth, int flowHeight) {
  const cv::Mat first = Texture();
  const double dx = 0.4, dy = -0.7;
  const cv::Mat second = Texture(4, -7);
  IplImage a = cvIplImage(first), b = cvIplImage(second);

  Flow f(flowWidth, flowHeight);
  f.points->SetPointCount(10000);
  ASSERT_TRUE(f.points->Sample(&a, 20, 20, 280, 200, f.pose, nullptr, nullptr, 0));
  const int sampled = f.points->GetPointCount();
  ASSERT_GT(sampled, 50);
  ASSERT_LE(sampled, vucRUD_FlowPoints::kMaxPoints);
  const int tracked = f.points->Track(&b);
  ASSERT_GT(tracked, sampled * 9 / 10);
  double worst = 0.0;
  for (int i = 0; i < tracked; ++i) {
    const vusPointMatch& m = f.matches[i];
    // (X, Y) is where the point was sampled, in processing-frame pixels.
    worst = std::fmax(worst, std::hypot(m.u - (m.X + dx), m.v - (m.Y + dy)));
  }
  // Below 0.1 px of the flow image (a reduced flow measures in coarser pixels).
  EXPECT_LT(worst * f.points->ScaleX(), 0.1) << flowWidth << "x" << flowHeight;
}

TEST(vucRUD_FlowPoints, TracksASubPixelShift) {
  ExpectSubPixelTracking(320, 240);
  ExpectSubPixelTracking(160, 120);  // the default, half-size flow
}

TEST(vucRUD_FlowPoints, SamplingRegionAndBackProjection) {
  const cv::Mat image = Texture();
  IplImage frame = cvIplImage(image);
  Flow f(320, 240);

  struct Case {
    int x, y, w, h;
    double minX, maxX, minY, maxY;  // where corners may land
  } cases[] = {
      {-50, 10, 100, 100, 0, 320, 10, 110},   // starts outside: from 0, full width
      {300, 200, 500, 500, 300, 320, 200, 240}, // runs past the edges: cut
      {100, 50, 0, 40, 100, 320, 50, 90},      // width 0: the rest of the row
  };
  for (const Case& c : cases) {
    f.points->SetPointCount(1000);
    ASSERT_TRUE(f.points->Sample(&frame, c.x, c.y, c.w, c.h, f.pose, nullptr, nullptr, 0));
    ASSERT_GT(f.points->GetPointCount(), 0) << c.x;
    for (int i = 0; i < f.points->GetPointCount(); ++i) {
      EXPECT_GE(f.matches[i].X, c.minX) << c.x;
      EXPECT_LT(f.matches[i].X, c.maxX) << c.x;
      EXPECT_GE(f.matches[i].Y, c.minY) << c.x;
      EXPECT_LT(f.matches[i].Y, c.maxY) << c.x;
    }
  }

  f.points->SetPickFunction(PickLeftHalf);
  f.points->SetPointCount(1000);
  ASSERT_TRUE(f.points->Sample(&frame, 0, 0, 320, 240, f.pose, nullptr, nullptr, 0));
  const int hits = f.points->GetPointCount();
  ASSERT_GT(hits, 0);
  for (int i = 0; i < hits; ++i) {
    EXPECT_LT(f.matches[i].X, 160.0);
    EXPECT_FLOAT_EQ(f.points->Points()[2 * i], float(f.matches[i].X));  // compacted in step
  }
}

TEST(vucRUD_FlowPoints, EdgeCases) {
  const cv::Mat image = Texture();
  IplImage frame = cvIplImage(image);
  vucRUD_FlowPoints points;
  FptProjectionMatrix pose;
  vusFlowSettings settings;
  points.Configure(settings, 320, 240);
  EXPECT_FALSE(points.Sample(&frame, 0, 0, 320, 240, pose, nullptr, nullptr, 0));  // no destination

  Flow f(160, 120);
  f.points->SetPointCount(0);
  ASSERT_TRUE(f.points->Sample(&frame, 0, 0, 320, 240, f.pose, nullptr, nullptr, 0));
  EXPECT_EQ(f.points->GetFlags() & 1, 0);  // sampling clears the flags
  EXPECT_EQ(f.points->Track(&frame), 0);  // nothing to follow, buffers still swap
  EXPECT_EQ(f.points->GetFlags() & 1, 1);
  // The next sampling and tracking work normally.
  f.points->SetPointCount(100);
  ASSERT_TRUE(f.points->Sample(&frame, 0, 0, 320, 240, f.pose, nullptr, nullptr, 0));
  const int tracked = f.points->Track(&frame);
  EXPECT_GT(tracked, 50);
  EXPECT_EQ(f.points->Track(nullptr), 0);

  // Frames other than 8-bit grey are refused as a missing one: nothing is
  // sampled or followed and the points stay.
  cv::Mat colour, wide;
  cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
  image.convertTo(wide, CV_16U, 256);
  for (const cv::Mat* other : {&colour, &wide}) {
    IplImage refused = cvIplImage(*other);
    const std::vector<float> points(f.points->Points(), f.points->Points() + 2 * tracked);
    EXPECT_EQ(f.points->Track(&refused), 0);
    EXPECT_EQ(f.points->GetPointCount(), tracked);
    EXPECT_EQ(std::vector<float>(f.points->Points(), f.points->Points() + 2 * tracked), points);
    f.points->SetPointCount(100);
    EXPECT_FALSE(f.points->Sample(&refused, 0, 0, 320, 240, f.pose, nullptr, nullptr, 0));
    EXPECT_EQ(f.points->GetPointCount(), 100);
    f.points->SetPointCount(tracked);
  }
}

TEST(vucRUD_FlowPoints, WithoutAPickingRoutineEveryPointIsDroppedAndNotedOnStandardError) {
  const cv::Mat image = Texture();
  IplImage frame = cvIplImage(image);
  Flow f(160, 120);
  f.points->SetPickFunction(nullptr);
  vuLogCapture log;
  std::string error;
  {
    vuConsoleCapture console;
    for (int pass = 0; pass < 2; ++pass) {
      f.points->SetPointCount(100);
      ASSERT_TRUE(f.points->Sample(&frame, 0, 0, 320, 240, f.pose, nullptr, nullptr, 0));
      EXPECT_EQ(f.points->GetPointCount(), 0);
    }
    error = console.Error();
  }
  EXPECT_EQ(error, "Flow points: no picking routine, every point dropped\n");
  EXPECT_FALSE(log.Contains("picking")) << log.Text();
}

}  // namespace
