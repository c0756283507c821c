#include "recognition/calib/vuCamCalibrator.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/Base/vuRandom.h"
#include "geometry/Image/vuHomography.h"
#include "recognition/calib/vuCamAugmentation.h"
#include "recognition/calib/vuRigidTransforms.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/tracker/RUD/DebugView/vuRecordingImageWindows.h"

namespace {

struct TrueCamera {
  double f, a, u0, v0;
  double alpha, beta, gamma, tx, ty, tz;
};

// 640 x 480 cameras a few hundred millimetres apart, all turned towards the
// pattern; different focal lengths, aspects and principal points. Most tests
// use the first three.
const TrueCamera kCameras[5] = {
    {800, 1.00, 322, 238, 0, 0, 0, 0, 0, 0},
    {650, 1.02, 310, 250, 2, -12, 1, 150, -10, 20},
    {900, 0.98, 330, 230, -3, 14, -2, -160, 15, -10},
    {750, 1.00, 318, 242, 4, 8, 3, 80, 40, 10},
    {850, 0.99, 325, 235, -4, -8, -3, -90, -35, 15},
};

// A 9 x 7 chessboard of 25 mm squares centred on the origin.
void Board(std::vector<double>& x, std::vector<double>& y) {
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 9; ++i) {
      x.push_back(25.0 * i - 100);
      y.push_back(25.0 * j - 75);
    }
}

struct Pose {
  double alpha, beta, gamma, tx, ty, tz;
};
// Board held at about 700 mm, tilted in varied directions.
const Pose kViews[] = {
    {25, 10, 5, 10, 0, -700},   {-20, 25, -10, -30, 20, -750}, {15, -30, 20, 20, -15, -680},
    {-30, -15, 35, 0, 10, -720}, {10, 35, -25, -20, -10, -800}, {-15, -25, 10, 30, 25, -660},
    {35, 5, -15, -10, -20, -740}, {-10, 20, 45, 15, 5, -700},   {20, -20, -40, -25, 0, -770},
    {-25, 30, 15, 5, -25, -690},
};
const int kViewCount = sizeof(kViews) / sizeof(kViews[0]);

// Cameras set up with their reference intrinsics and transforms; `seen(c, v)`
// decides which camera sees which view (others get an empty view). The views
// are projected in a calibrator of their own and come in through AddView,
// which estimates each homography from the noisy points.
template <typename Seen>
void Simulate(CamCalibrator& k, double noise, Seen seen, int cameras = 3) {
  vuSrand(7);
  std::vector<double> x, y;
  Board(x, y);
  CamCalibrator projector;
  for (int c = 0; c < cameras; ++c) {
    const TrueCamera& t = kCameras[c];
    for (CamCalibrator* target : {&k, &projector}) {
      target->AddCamera(640, 480);
      target->SetReferenceIntrinsics(c, t.f, t.a, t.u0, t.v0);
      target->SetCameraTransform(c, t.alpha, t.beta, t.gamma, t.tx, t.ty, t.tz);
    }
    for (int v = 0; v < kViewCount; ++v) {
      if (!seen(c, v)) {
        ASSERT_TRUE(k.AddEmptyView(c));
        continue;
      }
      const Pose& p = kViews[v];
      ASSERT_TRUE(projector.AddSimulatedView(c, x, y, p.alpha, p.beta, p.gamma, p.tx, p.ty, p.tz));
      const int last = projector.GetViewCount(c) - 1;
      ASSERT_TRUE(projector.ProjectSimulatedView(c, last, noise));
      const CamCalibPoints& points = projector.GetCamera(c)->v_view[last]->points;
      std::vector<CamCalibPoint> view;
      for (int j = 0; j < points.n; ++j)
        view.push_back({points.v_image[j].at<double>(0), points.v_image[j].at<double>(1), points.x[j], points.y[j]});
      ASSERT_TRUE(k.AddView(c, view, nullptr));
    }
  }
}

class CamCalibration : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("vu_calib_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

// Relative pose of camera c to camera 0 (world -> camera c given world -> camera 0).
cv::Mat RelativeTo0(const cv::Mat& camera_c, const cv::Mat& camera_0) {
  cv::Mat inverse, relative;
  InvertTransform(camera_0, inverse);
  ComposeTransforms(camera_c, inverse, relative);
  return relative;
}

TEST_F(CamCalibration, RecoversIntrinsicsAndAgreesWithOpenCv) {
  CamCalibrator k;
  Simulate(k, 0.1, [](int, int) { return true; });
  vuRecordingImageWindows windows;
  std::string failure;
  ASSERT_TRUE(windows.Open("Timer graph", 0, 0, failure));
  ASSERT_TRUE(k.Calibrate(100, 0, 0, 1, 1, 1, 0, 0, 0, 30, 0, 5.0));
  // The error chart was shown in its window while the optimisation ran; at
  // its end every window closed, not only the chart's.
  ASSERT_EQ(windows.windows.count("Error Histogram"), 1u);
  EXPECT_GT(windows.windows["Error Histogram"].shows, 0);
  EXPECT_FALSE(windows.windows["Error Histogram"].open);
  EXPECT_FALSE(windows.windows["Timer graph"].open);
  EXPECT_EQ(windows.windows["Error Histogram"].last.type(), CV_8UC3);

  const std::vector<double>& p = k.GetParameters();
  ASSERT_EQ(p.size(), 10u * 3 + 6u * (kViewCount - 1));
  std::vector<double> x, y;
  Board(x, y);
  for (int c = 0; c < 3; ++c) {
    const TrueCamera& t = kCameras[c];
    const double truth[4] = {t.f * t.a, t.f, t.u0, t.v0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[4 * c + i], truth[i], 0.01 * truth[i]) << c << " " << i;

    // The same views through OpenCV's single-camera calibration.
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image;
    for (int v = 0; v < k.GetViewCount(c); ++v) {
      const CamCalibView& view = *k.GetCamera(c)->v_view[v];
      object.emplace_back();
      image.emplace_back();
      for (int j = 0; j < view.points.n; ++j) {
        object.back().emplace_back(float(view.points.x[j]), float(view.points.y[j]), 0.f);
        image.back().emplace_back(float(view.points.v_image[j].at<double>(0)),
                                  float(view.points.v_image[j].at<double>(1)));
      }
    }
    cv::Mat K, distortion;
    std::vector<cv::Mat> rvecs, tvecs;
    cv::calibrateCamera(object, image, cv::Size(640, 480), K, distortion, rvecs, tvecs,
                        cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K1 | cv::CALIB_FIX_K2 |
                            cv::CALIB_FIX_K3);
    const double opencv[4] = {K.at<double>(0, 0), K.at<double>(1, 1), K.at<double>(0, 2), K.at<double>(1, 2)};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[4 * c + i], opencv[i], 0.005 * opencv[i]) << c << " " << i;
  }

  // The cameras' placement relative to camera 0 (millimetres, rotation elements).
  for (int c = 1; c < 3; ++c) {
    const cv::Mat truth = RelativeTo0(*k.GetMatrix(c, 0, CamCalibrator::kCameraTransform),
                                      *k.GetMatrix(0, 0, CamCalibrator::kCameraTransform));
    const cv::Mat found = RelativeTo0(*k.GetCameraWorldTransform(c), *k.GetCameraWorldTransform(0));
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(vuMatGet(found, r, col), vuMatGet(truth, r, col), 5e-3);
      EXPECT_NEAR(vuMatGet(found, r, 3), vuMatGet(truth, r, 3), 3.0);
    }
  }

  // The camera files feed the camera augmentation as the same cameras.
  k.WriteResults(dir.string());
  CamAugmentation augmentation;
  ASSERT_TRUE(augmentation.LoadCameraFiles((dir / "camera_c.txt").string(), (dir / "camera_r_t.txt").string()));
  ASSERT_EQ(augmentation.GetCameraCount(), 3);
  for (int c = 0; c < 3; ++c) {
    const cv::Mat loaded = augmentation.GetCameraTransform(c);
    const cv::Mat& ours = *k.GetCameraWorldTransform(c);
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 4; ++col) EXPECT_NEAR(vuMatGet(loaded, r, col), vuMatGet(ours, r, col), 1e-3);
    const cv::Mat projection = augmentation.GetCameraProjection(c);
    EXPECT_NEAR(projection.at<double>(2, 3), vuMatGet(ours, 2, 3), 1e-3);
  }
  std::ifstream views((dir / "view_r_t.txt").string());
  std::string first;
  std::getline(views, first);
  EXPECT_EQ(first, "no: 0");

  // Every state change redrew the error chart.
  ASSERT_NE(k.GetErrorChart(), nullptr);
  EXPECT_EQ(k.GetErrorChart()->cols, CamCalibrator::kChartWidth);

  k.WriteStatistics(dir.string());
  std::ifstream stat((dir / "stat.txt").string());
  int requested = 0;
  long seconds = -1;
  double fx = 0;
  stat >> requested >> seconds >> fx;
  EXPECT_EQ(requested, 100);
  EXPECT_GE(seconds, 0);
  EXPECT_DOUBLE_EQ(fx, std::round(p[0] * 1e6) / 1e6);
}

// Camera 2 never sees the main view (view 0): its transform into the world is
// chained through camera 0 and a view both saw. Noise-free data and no
// refinement leave the chained transform exactly as composed.
TEST_F(CamCalibration, ChainsACameraThatMissesTheMainView) {
  CamCalibrator k;
  Simulate(k, 0.0, [](int c, int v) { return c == 0 || (c == 1 ? v < 6 : v >= 6); });
  ASSERT_TRUE(k.Calibrate(100, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1e9));
  EXPECT_EQ(k.GetMainView(), 0);
  EXPECT_EQ(k.GetMainCamera(), 0);
  EXPECT_EQ(k.GetConnection(2, 0), 1);
  EXPECT_EQ(k.GetConnection(1, 9), 1);
  for (int c = 1; c < 3; ++c) {
    const cv::Mat truth = RelativeTo0(*k.GetMatrix(c, 0, CamCalibrator::kCameraTransform),
                                      *k.GetMatrix(0, 0, CamCalibrator::kCameraTransform));
    const cv::Mat found = RelativeTo0(*k.GetCameraWorldTransform(c), *k.GetCameraWorldTransform(0));
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(vuMatGet(found, r, col), vuMatGet(truth, r, col), 1e-2) << c;
      EXPECT_NEAR(vuMatGet(found, r, 3), vuMatGet(truth, r, 3), 5.0) << c;
    }
  }
  // The main view is the world itself.
  const cv::Mat& world = *k.GetViewWorldTransform(0);
  EXPECT_NEAR(cv::norm(world - cv::Mat::eye(3, 4, CV_64F)), 0, 1e-9);
}

// Views that carry their homographies but no correspondences calibrate the
// intrinsics in closed form; the refinement has nothing to measure and its
// report says so.
TEST_F(CamCalibration, ReportsWhenThereAreNoObservations) {
  CamCalibrator simulated;
  Simulate(simulated, 0.1, [](int, int) { return true; }, 2);
  CamCalibrator k;
  for (int c = 0; c < 2; ++c) {
    k.AddCamera(640, 480);
    for (int v = 0; v < kViewCount; ++v)
      ASSERT_TRUE(k.AddView(c, {}, simulated.GetCamera(c)->v_view[v]->m_homography.get()));
  }
  vuRecordingImageWindows windows;
  ::testing::internal::CaptureStdout();
  const bool calibrated = k.Calibrate(100, 0, 0, 1, 1, 1, 0, 0, 0, 5, 0, 5.0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(calibrated);
  EXPECT_NE(said.find("\n\n----------   Calibration results:   ----------\nERROR: No observations found!\n\n"),
            std::string::npos)
      << said;
}

// The simulated noise comes from the process-wide generator: the same seed
// gives the same noisy points. Projecting gives the view no homography.
TEST(CamCalibrationSimulation, NoiseFollowsTheSeededGenerator) {
  std::vector<double> x, y;
  Board(x, y);
  std::vector<std::vector<double>> runs;
  for (int run = 0; run < 2; ++run) {
    CamCalibrator k;
    k.AddCamera(640, 480);
    k.SetReferenceIntrinsics(0, 800, 1, 320, 240);
    k.SetCameraIdentity(0);
    ASSERT_TRUE(k.AddSimulatedView(0, x, y, 10, 5, 0, 0, 0, -700));
    vuSrand(5);
    ASSERT_TRUE(k.ProjectSimulatedView(0, 0, 1.0));
    EXPECT_FALSE(k.GetCamera(0)->v_view[0]->m_homography) << "only the image points are written";
    runs.emplace_back();
    for (const cv::Mat& m : k.GetCamera(0)->v_view[0]->points.v_image) runs.back().push_back(m.at<double>(0));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(CamCalibration, FailuresLeaveAClearResult) {
  {  // One usable view: no intrinsics.
    CamCalibrator k;
    Simulate(k, 0.0, [](int, int v) { return v == 0; });
    EXPECT_FALSE(k.Calibrate(100, 0, 0, 1, 1, 1, 0, 0, 0, 5, 0, 5.0));
  }
  {  // Camera 2 shares no view with the others.
    CamCalibrator k;
    Simulate(k, 0.0, [](int c, int v) { return c == 2 ? v >= 5 : v < 5; });
    EXPECT_FALSE(k.Calibrate(100, 0, 0, 1, 1, 1, 0, 0, 0, 5, 0, 5.0));
  }
  {  // Spread selection asking for more than exists.
    CamCalibrator k;
    Simulate(k, 0.0, [](int, int) { return true; });
    EXPECT_FALSE(k.Calibrate(1000, 1, 0, 1, 1, 1, 0, 0, 0, 5, 0, 5.0));
  }
  CamCalibrator k;
  {
    // The messages go to standard output only, not into the log.
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_FALSE(k.AddEmptyView(0));
    EXPECT_FALSE(k.AddView(3, {}, nullptr));
    EXPECT_EQ(console.Out(),
              "ERROR: Homography has not been added: Camera 0 does not exist!\n"
              "ERROR: Homography has not been added because Camera 3 doesn't exist!\n");
    EXPECT_FALSE(log.Contains("Homography has not been added")) << log.Text();
  }
  EXPECT_FALSE(k.LoadHomographies("/nonexistent/h.txt"));
  EXPECT_EQ(k.GetMatrix(0, 0, 0), nullptr);
}

TEST_F(CamCalibration, SelectionsKeepWhatTheyPromise) {
  {  // Greedy: the first homographies in view-major order.
    CamCalibrator k;
    Simulate(k, 0.0, [](int, int) { return true; });
    ASSERT_TRUE(k.SelectGreedy(7));
    EXPECT_EQ(k.GetMeasureCount(), 7 * 2 * 63);
    EXPECT_TRUE(k.GetCamera(0)->v_view[2]->m_homography);
    EXPECT_FALSE(k.GetCamera(1)->v_view[2]->m_homography);
    EXPECT_TRUE(k.SelectGreedy(100));  // fewer than asked: all kept, still a success
    EXPECT_EQ(k.GetMeasureCount(), 7 * 2 * 63);
  }
  {  // Spread and best random select exactly the count wanted.
    CamCalibrator k;
    Simulate(k, 0.0, [](int, int) { return true; });
    ASSERT_TRUE(k.SelectSpread(18, 1.0));
    EXPECT_GE(k.GetMeasureCount(), 18 * 2 * 63);
    for (int c = 0; c < 3; ++c) {
      int kept = 0;
      for (int v = 0; v < kViewCount; ++v) kept += k.GetCamera(c)->v_view[v]->m_homography ? 1 : 0;
      EXPECT_GE(kept, 2) << c;
    }
    CamCalibrator r;
    Simulate(r, 0.0, [](int, int) { return true; });
    ASSERT_TRUE(r.SelectBestRandom(12, 5, 1, 1, 1));
    EXPECT_EQ(r.GetMeasureCount(), 12 * 2 * 63);
  }
}

TEST_F(CamCalibration, HomographyCheckRejectsFrontoParallelViews) {
  CamCalibrator k;
  k.AddCamera(640, 480);
  homography frontal;  // a scaled, shifted copy of the plane: right angles
  frontal(0, 0) = 2;
  frontal(1, 1) = 2;
  frontal(0, 2) = 320;
  frontal(1, 2) = 240;
  homography tilted = frontal;
  tilted(0, 1) = 1.2f;
  tilted(2, 0) = 0.05f;
  ASSERT_TRUE(k.AddView(0, {}, &frontal));
  ASSERT_TRUE(k.AddView(0, {}, &tilted));
  EXPECT_FALSE(k.CheckHomography(0, 0, 0.05, 0.1, 0.2));
  EXPECT_TRUE(k.CheckHomography(0, 0, 0.0, 0.1, 0.2));
  EXPECT_TRUE(k.CheckHomography(0, 1, 0.05, 0.1, 0.2));
  EXPECT_FALSE(k.CheckHomography(0, 1, 0.05, 1.2, 0.2));  // too sharp a corner
}

TEST_F(CamCalibration, HomographyFileRoundTripAndCameraChanges) {
  CamCalibrator k;
  Simulate(k, 0.3, [](int c, int v) { return v < 3 && (c != 1 || v != 1); });
  const std::string path = (dir / "h.txt").string();
  ASSERT_TRUE(k.StoreHomographies(path));
  CamCalibrator loaded;
  ASSERT_TRUE(loaded.LoadHomographies(path));
  ASSERT_EQ(loaded.GetCameraCount(), 3);
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(loaded.GetViewCount(c), kViewCount);
    EXPECT_EQ(loaded.GetCamera(c)->width, 640);
    for (int v = 0; v < kViewCount; ++v) {
      const CamCalibView& a = *k.GetCamera(c)->v_view[v];
      const CamCalibView& b = *loaded.GetCamera(c)->v_view[v];
      ASSERT_EQ(bool(a.m_homography), bool(b.m_homography)) << c << " " << v;
      if (!a.m_homography) continue;
      ASSERT_EQ(a.points.n, b.points.n);
      for (int j = 0; j < a.points.n; ++j) {
        EXPECT_NEAR(a.points.x[j], b.points.x[j], 1e-5);
        EXPECT_NEAR(a.points.v_image[j].at<double>(1), b.points.v_image[j].at<double>(1), 1e-4);
      }
      for (int i = 0; i < 9; ++i) EXPECT_NEAR((*a.m_homography).data()[i], (*b.m_homography).data()[i], 1e-6);
    }
  }

  // Camera numbers only mark changes: 0, 0, 1, 0 gives three cameras.
  const std::string hand = (dir / "hand.txt").string();
  {
    std::ofstream out(hand);
    out << "0 0 0 320 240\n0 1 0 320 240\n1 0 0 640 480\n0 0 4 160 120\n";
    out << "0 0 10 20\n1 0 30 20\n1 1 30 40\n0 1 10 40\n";
    out << "20 0 10 \n0 20 20 \n0 0 1 \n";
  }
  CamCalibrator h;
  ASSERT_TRUE(h.LoadHomographies(hand));
  ASSERT_EQ(h.GetCameraCount(), 3);
  EXPECT_EQ(h.GetViewCount(0), 2);
  EXPECT_FALSE(h.GetCamera(0)->v_view[1]->m_homography);
  EXPECT_EQ(h.GetCamera(1)->width, 640);
  ASSERT_TRUE(h.GetCamera(2)->v_view[0]->m_homography);
  EXPECT_EQ(h.GetCamera(2)->width, 160);
  EXPECT_FLOAT_EQ((*h.GetCamera(2)->v_view[0]->m_homography)(0, 2), 10.f);
  EXPECT_EQ(h.GetMeasureCount(), 8);

  // Broken files are refused, not read as far as they go: a header that is
  // not five numbers, a truncated header, and a point count far beyond the
  // points the file holds (no allocation of that size, no crash).
  const struct {
    const char* name;
    const char* text;
  } broken[] = {
      {"garbage header", "0 0 0 320 240\nzero 1 0 320 240\n0 2 0 320 240\n"},
      {"truncated header", "0 0 0 320 240\n0 1\n"},
      {"huge count", "0 0 2000000000 320 240\n0 0 10 20\n"},
  };
  for (const auto& b : broken) {
    const std::string path = (dir / "broken.txt").string();
    {
      std::ofstream out(path);
      out << b.text;
    }
    CamCalibrator k;
    EXPECT_FALSE(k.LoadHomographies(path)) << b.name;
  }
}

TEST(CamCalibrationOutput, ErrorChartDrawsEachCamerasViews) {
  // Camera 0 has no error for view 2; camera 1's view 1 is the largest.
  const std::vector<std::vector<double>> errors = {{0.5, 1.0, -1, 0.2}, {0.1, 2.0, 0.4, 0.3}};
  cv::Mat chart;
  CamCalibrator::DrawErrorChart(errors, chart);
  ASSERT_EQ(chart.cols, CamCalibrator::kChartWidth);
  ASSERT_EQ(chart.rows, CamCalibrator::kChartHeight);
  ASSERT_EQ(chart.type(), CV_8UC3);
  const double step = (CamCalibrator::kChartRight - CamCalibrator::kChartLeft) / 3.0;
  const double height = CamCalibrator::kChartBottom - CamCalibrator::kChartTop;
  auto colourAt = [&](double view, double error) {
    const int x = static_cast<int>(std::lround(CamCalibrator::kChartLeft + view * step));
    const int y = static_cast<int>(std::lround(CamCalibrator::kChartBottom - error / 2.0 * height));
    return chart.at<cv::Vec3b>(y, x);
  };
  auto colourOf = [](int camera) {
    int bgr[3];
    CamCalibrator::ChartColour(camera, bgr);
    return cv::Vec3b(bgr[0], bgr[1], bgr[2]);
  };
  EXPECT_EQ(colourAt(1, 2.0), colourOf(1)) << "the largest error reaches the top";
  EXPECT_EQ(colourAt(0, 0.5), colourOf(0));
  EXPECT_EQ(colourAt(3, 0.2), colourOf(0));
  EXPECT_EQ(colourAt(0.5, 0.75), colourOf(0)) << "a line joins neighbouring views";
  EXPECT_NE(colourOf(0), colourOf(1));
  // No line of camera 0 crosses its missing view.
  const int x = static_cast<int>(std::lround(CamCalibrator::kChartLeft + 2.5 * step));
  for (int y = CamCalibrator::kChartTop; y <= CamCalibrator::kChartBottom; ++y)
    EXPECT_NE(chart.at<cv::Vec3b>(y, x), colourOf(0)) << y;
}

TEST(CamCalibrationOutput, MatrixBitsInHexadecimal) {
  CamCalibrator k;
  const cv::Mat singles = (cv::Mat_<float>(2, 2) << 1.0f, -2.0f, 0.0f, 0.5f);
  const cv::Mat doubles = (cv::Mat_<double>(1, 2) << 1.0, -0.25);
  ::testing::internal::CaptureStdout();
  k.PrintMatrixHex(singles);
  k.PrintMatrixHex(doubles);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " 3f800000  c0000000 \n 0  3f000000 \n 3ff00000-0  bfd00000-0 \n");
  int px = 0, py = 0;
  CamCalibrator::ToImagePoint(12.9, -3.7, px, py);
  EXPECT_EQ(px, 12);
  EXPECT_EQ(py, -3);
}

// Five cameras calibrated on four views; each camera's picture of a view (a
// noisy grey photograph) gets the box standing on the pattern drawn over it,
// and the five pictures of a view make one mosaic.
TEST_F(CamCalibration, BoxMosaicsOfFiveCameras) {
  CamCalibrator k;
  Simulate(k, 0.1, [](int, int v) { return v < 4; }, 5);
  ASSERT_TRUE(k.Calibrate(100, 0, 0, 1, 1, 1, 0, 0, 0, 20, 0, 5.0));

  const std::filesystem::path images = dir / "images", out = dir / "out";
  std::filesystem::create_directories(images);
  std::filesystem::create_directories(out);
  cv::RNG rng(11);
  for (int c = 0; c < 5; ++c)
    for (int v = 0; v < 4; ++v) {
      cv::Mat picture(480, 640, CV_8UC1);
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) picture.at<uchar>(y, x) = cv::saturate_cast<uchar>(90 + x / 8 + y / 12);
      cv::Mat noise(480, 640, CV_8UC1);
      rng.fill(noise, cv::RNG::NORMAL, 0, 6);
      picture += noise;
      char name[32];
      std::snprintf(name, sizeof name, "cam%02d%04d.bmp", c + 1, v + 2048);
      ASSERT_TRUE(cv::imwrite((images / name).string(), picture));
    }
  // By default the box comes from "box.txt" and the mosaics go into the
  // working directory.
  {
    std::ofstream corners((out / "box.txt").string());
    corners << "-50 -50 0\n50 -50 0\n50 50 0\n-50 50 0\n-50 -50 -40\n50 -50 -40\n50 50 -40\n-50 50 -40\n";
  }
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(out);
  ::testing::internal::CaptureStdout();
  const int written = k.WriteBoxMosaics(images.string());
  const std::string said = ::testing::internal::GetCapturedStdout();
  std::filesystem::current_path(working);
  ASSERT_EQ(written, 4);
  EXPECT_NE(said.find("File __cam0003.bmp written!\n"), std::string::npos) << said;

  const cv::Mat mosaic = cv::imread((out / "__cam0001_0001.bmp").string(), cv::IMREAD_COLOR);
  ASSERT_EQ(mosaic.cols, 980);
  ASSERT_EQ(mosaic.rows, 480);
  // The middle of two bottom edges, (0, -50) and (50, 0), are board points 13
  // and 33: where each camera measured them, at half size in its tile, the
  // box's green shows over the grey picture.
  for (int c = 0; c < 5; ++c)
    for (int j : {13, 33}) {
      const cv::Mat& m = k.GetCamera(c)->v_view[1]->points.v_image[j];
      const int x = (c % 3) * 330 + static_cast<int>(m.at<double>(0) / 2);
      const int y = (c / 3) * 240 + static_cast<int>(m.at<double>(1) / 2);
      bool green = false;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const cv::Vec3b p = mosaic.at<cv::Vec3b>(y + dy, x + dx);
          green = green || (p[1] > p[0] + 40 && p[1] > p[2] + 40);
        }
      EXPECT_TRUE(green) << "camera " << c << " point " << j;
      const cv::Vec3b corner = mosaic.at<cv::Vec3b>((c / 3) * 240 + 3, (c % 3) * 330 + 3);
      EXPECT_EQ(corner[0], corner[1]) << "the picture itself stays grey";
    }

  // Without a box there is nothing to draw.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(k.WriteBoxMosaics(images.string(), (dir / "none.txt").string(), dir.string()), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("does not hold eight corners"), std::string::npos);
}

}  // namespace
