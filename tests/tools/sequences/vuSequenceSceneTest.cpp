/*
 * Checks a synthetic sequence generator by holding its answers against each other. A scene is
 * built from a settings struct, and PoseAt gives the camera for a frame index. Project turns such
 * a pose and the target's corners into pixels, while Render draws the picture of the same index.
 * The tests use this to compare the geometry with the image, and they also check speed, tilt and
 * visibility along each motion. The constructor is where bad settings must be refused. A last test
 * covers the error summary, which needs no scene.
 */
#include "tools/sequences/vuSequenceScene.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "tests/support/vuTestFiles.h"
#include "tests/tools/sequences/vuSequenceChecks.h"

namespace {

// Takes the settings by value, so the caller's copy keeps its values. With the four disturbances
// at zero, a pixel comparison measures geometry alone.
vusSequenceSettings Clean(vusSequenceSettings s) {
  s.defocus = s.exposure = s.noise = s.lighting = 0;
  return s;
}

TEST(SequenceScene, PosesAreRotationsAndTheFirstPlanarViewIsUpright) {
  vusSequenceSettings settings;
  for (vueSequenceMotion motion : {vueSequenceMotion::Smooth, vueSequenceMotion::LeaveAndReturn,
                                   vueSequenceMotion::Fast, vueSequenceMotion::Turn}) {
    settings.motion = motion;
    const vucSequenceScene scene(settings);
    // A sample of the path is enough here: frames 0, 37, 74 and so on, so the first pose is
    // included.
    for (int k = 0; k < settings.frames; k += 37) {
      const cv::Matx33d R(scene.PoseAt(k).R.data());
      EXPECT_LT(cv::norm(R * R.t() - cv::Matx33d::eye()), 1e-9);
      // A mirrored matrix also passes the orthogonality test above; only the determinant tells +1
      // from -1.
      EXPECT_NEAR(cv::determinant(R), 1.0, 1e-9);
    }
  }
  // Frame 0 of the smooth path looks straight at the plane: corner 0
  // (x+, y+) at the top right, corner 2 (x-, y-) at the bottom left.
  settings.motion = vueSequenceMotion::Smooth;
  const vucSequenceScene scene(settings);
  const auto c = scene.Project(scene.PoseAt(0), scene.Corners());
  EXPECT_GT(c[0].x, c[1].x);
  // Image y grows downwards, so the smaller y of corner 0 puts it above corner 3.
  EXPECT_LT(c[0].y, c[3].y);
  EXPECT_NEAR(c[0].y, c[1].y, 3.0);
  // The plane's top edge spans about 55 % of the picture: a width of 640 would give 352 pixels,
  // give or take 25.
  EXPECT_NEAR(c[0].x - c[1].x, 0.55 * settings.width, 25.0);
}

TEST(SequenceScene, MotionsHaveTheirAdvertisedRanges) {
  vusSequenceSettings settings;
  // Largest step in pixels that a corner makes between two neighbouring frames. The loop starts at
  // 1 because each frame is compared with the one before it.
  auto maxSpeed = [](const vucSequenceScene& scene) {
    double fastest = 0;
    for (int k = 1; k < scene.GetSettings().frames; ++k) {
      const auto a = scene.Project(scene.PoseAt(k - 1), scene.Corners());
      const auto b = scene.Project(scene.PoseAt(k), scene.Corners());
      for (size_t i = 0; i < a.size(); ++i) fastest = std::max(fastest, cv::norm(a[i] - b[i]));
    }
    return fastest;
  };
  // R[8] is the last entry of the row-major matrix, the cosine between plane normal and view axis.
  // Taking its absolute value makes the facing direction irrelevant: 0.5 and -0.5 both give 60
  // degrees.
  auto tiltDegrees = [](const vusSequencePose& p) {
    return std::acos(std::fabs(p.R[8])) * 180.0 / CV_PI;  // plane normal against the view axis
  };

  settings.motion = vueSequenceMotion::Fast;
  const vucSequenceScene fast(settings);
  EXPECT_GT(maxSpeed(fast), 15.0);
  EXPECT_LT(maxSpeed(fast), 22.0);
  double tilt = 0;
  for (int k = 0; k < settings.frames; ++k) tilt = std::max(tilt, tiltDegrees(fast.PoseAt(k)));
  EXPECT_GT(tilt, 45.0);
  for (int k = 0; k < settings.frames; ++k)
    ASSERT_GT(fast.VisibleFraction(fast.PoseAt(k)), 0.95) << "frame " << k;

  settings.motion = vueSequenceMotion::Smooth;
  EXPECT_LT(maxSpeed(vucSequenceScene(settings)), 8.0);

  // Leaves the picture entirely for a while, then is whole again.
  settings.motion = vueSequenceMotion::LeaveAndReturn;
  const vucSequenceScene leave(settings);
  // lastOut ends as the last frame with nothing visible. If the target never left, out stays 0 and
  // the first check below fails.
  int out = 0, lastOut = -1;
  for (int k = 0; k < settings.frames; ++k)
    if (leave.VisibleFraction(leave.PoseAt(k)) == 0.0) ++out, lastOut = k;
  EXPECT_GE(out, 15);
  EXPECT_LT(lastOut, settings.frames - 60);
  // Twenty frames are allowed for coming back in: with lastOut at 150, the check starts at frame
  // 170.
  for (int k = lastOut + 20; k < settings.frames; ++k)
    EXPECT_GT(leave.VisibleFraction(leave.PoseAt(k)), 0.9) << "frame " << k;

  // The box turns 60 degrees around its vertical axis.
  settings.scene = vueSequenceScene::Box;
  settings.motion = vueSequenceMotion::Turn;
  settings.frames = 60;
  const vucSequenceScene box(settings);
  const cv::Matx33d R0(box.PoseAt(0).R.data()), R1(box.PoseAt(59).R.data());
  const cv::Matx33d relative = R1 * R0.t();
  // A rotation by an angle has the trace 1 + 2 cos(angle): at 60 degrees the trace is 2, and (2 -
  // 1) / 2 = 0.5. The clamp keeps rounding from pushing the value outside acos's range, which
  // would give NaN.
  const double angle = std::acos(std::clamp((cv::trace(relative) - 1) / 2, -1.0, 1.0));
  EXPECT_NEAR(angle * 180 / CV_PI, 60.0, 3.0);
}

TEST(SequenceScene, PicturesShowTheTargetWhereTheTruthSaysAndRepeat) {
  // Clean pictures: the target's picture, mapped onto the projected corners
  // by an independent homography, matches the rendered pixels.
  struct Case {
    vueSequenceScene scene;
    vueSequenceMotion motion;
    int frame;
  };
  for (const Case& c : {Case{vueSequenceScene::Planar, vueSequenceMotion::Smooth, 0},
                        Case{vueSequenceScene::Planar, vueSequenceMotion::Smooth, 120},
                        Case{vueSequenceScene::Planar, vueSequenceMotion::Fast, 200},
                        Case{vueSequenceScene::Box, vueSequenceMotion::Turn, 30}}) {
    vusSequenceSettings settings;
    settings.scene = c.scene;
    settings.motion = c.motion;
    // The box run has 60 frames, so its case at frame 30 lies halfway through the turn.
    settings.frames = c.scene == vueSequenceScene::Box ? 60 : 300;
    const vucSequenceScene scene(Clean(settings));
    cv::Mat grey;
    cv::cvtColor(scene.Render(c.frame), grey, cv::COLOR_BGR2GRAY);
    const auto corners = scene.Project(scene.PoseAt(c.frame), scene.Corners());
    EXPECT_GT(vuTest::TargetAgreement(scene.GetTargetImage(), corners, grey), 0.95)
        << "frame " << c.frame;
  }
  vusSequenceSettings settings;
  const vucSequenceScene scene(settings);
  // These settings do not go through Clean. Rendering a frame twice must give identical pixels, so
  // any randomness has to depend on the frame and not on how often Render was called.
  EXPECT_EQ(cv::norm(scene.Render(17), scene.Render(17), cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(scene.Render(17), scene.Render(18), cv::NORM_L1), 0.0);
}

TEST(SequenceScene, APictureFileIsTheTargetsPicture) {
  // A 200 x 100 picture on a plane of aspect 4:3 and on a box's front face:
  // resized to the texture's width and the face's aspect, and rendered there.
  vuTest::ScratchFolder scratch;
  cv::Mat file(100, 200, CV_8UC3);
  cv::randu(file, cv::Scalar::all(0), cv::Scalar::all(256));
  // Raw per-pixel noise would not survive resampling. The blur leaves structure wide enough to be
  // recognised after resizing and rendering.
  cv::GaussianBlur(file, file, cv::Size(), 3.0);
  // PNG is lossless, so the scene reads exactly these pixels; the zero difference expected below
  // depends on that.
  ASSERT_TRUE(cv::imwrite(scratch.File("picture.png"), file));
  for (vueSequenceScene kind : {vueSequenceScene::Planar, vueSequenceScene::Box}) {
    vusSequenceSettings settings;
    settings.scene = kind;
    settings.motion = vueSequenceMotion::Smooth;
    settings.picture = scratch.File("picture.png");
    const vucSequenceScene scene(Clean(settings));
    const cv::Mat& target = scene.GetTargetImage();
    // The picture is stretched, not cropped: 200 columns become 400 and 100 rows become 300.
    ASSERT_EQ(target.size(), cv::Size(400, 300));
    cv::Mat expected;
    cv::resize(file, expected, target.size(), 0, 0, cv::INTER_CUBIC);
    EXPECT_EQ(cv::norm(target, expected, cv::NORM_INF), 0.0);
    if (kind == vueSequenceScene::Box) {
      EXPECT_NE(scene.GetFaceImage(1).size(), cv::Size(400, 300)) << "the other faces keep theirs";
    }
    cv::Mat grey;
    cv::cvtColor(scene.Render(60), grey, cv::COLOR_BGR2GRAY);
    const auto corners = scene.Project(scene.PoseAt(60), scene.Corners());
    EXPECT_GT(vuTest::TargetAgreement(target, corners, grey), 0.95);
  }
  vusSequenceSettings missing;
  missing.picture = scratch.File("absent.png");
  // The braces matter: with parentheses the statement would declare a variable named missing
  // instead of building a scene from it.
  EXPECT_THROW(vucSequenceScene{missing}, std::invalid_argument);
}

TEST(SequenceScene, RefusesSettingsOutOfRange) {
  vusSequenceSettings settings;
  settings.width = 0;
  EXPECT_THROW(vucSequenceScene{settings}, std::invalid_argument);
  // Back to the defaults, so that the negative height is the only bad value left.
  settings = vusSequenceSettings();
  settings.planeHeight = -1;
  EXPECT_THROW(vucSequenceScene{settings}, std::invalid_argument);
}

TEST(SequenceScene, ErrorSummaryGivesMedianAndPercentile) {
  std::vector<double> errors;
  // Fed in descending order, so the summary cannot rely on sorted input. With the 101 values 0 to
  // 100, each value equals its rank, so the 95th percentile is 95 without interpolation.
  for (int i = 100; i >= 0; --i) errors.push_back(i);
  const vusErrorSummary s = SummariseErrors(errors);
  EXPECT_EQ(s.count, 101);
  EXPECT_DOUBLE_EQ(s.median, 50.0);
  EXPECT_DOUBLE_EQ(s.p95, 95.0);
  EXPECT_DOUBLE_EQ(s.max, 100.0);
  EXPECT_EQ(SummariseErrors({}).count, 0);
}

}  // namespace
