#include "recognition/viewsets/vuPlanarObjectRecognizer.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "core/Base/vuByteOrder.h"
#include "core/Base/vuRandom.h"
#include "core/System/vuFile.h"
#include "geometry/Image/vuHomography.h"
#include "recognition/viewsets/vuImageClassificationForest.h"
#include "recognition/viewsets/vuImagePyramid.h"
#include "recognition/viewsets/vuYape.h"
#include "tests/geometry/Geometry/vuCheckSiteRecorder.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"

namespace {

using namespace vuPlanarFixtures;

struct Score {
  int detected = 0, tried = 0, falseDetections = 0;
  double worstCorner = 0, meanCorner = 0;
};

/// Largest distance between the model's corners mapped by the truth and by the
/// recogniser's homography.
double CornerError(const planar_object_recognizer& r, const cv::Matx33d& truth, cv::Size model) {
  const double corners[4][2] = {{0, 0},
                                {double(model.width - 1), 0},
                                {double(model.width - 1), double(model.height - 1)},
                                {0, double(model.height - 1)}};
  double worst = 0;
  for (const auto& c : corners) {
    double x, y;
    r.ModelToFrame(c[0], c[1], x, y);
    const cv::Point2d t = Apply(truth, c[0], c[1]);
    worst = std::max(worst, std::hypot(x - t.x, y - t.y));
  }
  return worst;
}

struct ViewCase {
  cv::Matx33d H;
  ViewDegradation d;
};

/// Views inside the training ranges: any roll, tilt up to `maxTilt`, scales
/// 0.75 to 1.15, the target's centre near the frame's, blur, noise, lighting.
std::vector<ViewCase> Views(cv::Size model, cv::Size frame, int count, double maxTilt,
                            uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0, 1);
  std::vector<ViewCase> views;
  for (int i = 0; i < count; ++i) {
    ViewCase v;
    const double roll = uni(rng) * 2 * CV_PI, tilt = uni(rng) * maxTilt, axis = uni(rng) * CV_PI;
    const double scale = (0.75 + 0.4 * uni(rng)) * frame.width / model.width;
    v.H = ViewHomography(model, roll, tilt, axis, scale, frame.width * (0.4 + 0.2 * uni(rng)),
                         frame.height * (0.4 + 0.2 * uni(rng)));
    v.d.blurSigma = 0.5 + 0.8 * uni(rng);
    v.d.gain = 0.7 + 0.6 * uni(rng);
    v.d.offset = -20 + 40 * uni(rng);
    v.d.noiseSigma = 2 + 4 * uni(rng);
    views.push_back(v);
  }
  return views;
}

Score Evaluate(planar_object_recognizer& r, const cv::Mat& model, const std::vector<ViewCase>& views,
               cv::Size frame, int emptyFrames) {
  Score s;
  const cv::Mat clutter = TexturedImage(frame.width, frame.height, 999);
  for (size_t i = 0; i < views.size(); ++i) {
    const cv::Mat image = RenderView(model, views[i].H, frame, clutter, views[i].d, 100 + i);
    ++s.tried;
    if (!r.DetectAndRefine(image)) continue;
    const double e = CornerError(r, views[i].H, model.size());
    s.worstCorner = std::max(s.worstCorner, e);
    s.meanCorner += e;
    if (e <= 3.0) ++s.detected;
  }
  if (s.detected) s.meanCorner /= s.detected;
  for (int i = 0; i < emptyFrames; ++i) {
    // Other scenes: textured images the recogniser never saw.
    const cv::Mat other = TexturedImage(frame.width, frame.height, 5000 + i);
    ViewDegradation d;
    const cv::Mat image = RenderView(other, cv::Matx33d::eye(), frame, cv::Mat(), d, 7 + i);
    if (r.DetectAndRefine(image)) ++s.falseDetections;
  }
  return s;
}

/// A quick training of six shallow trees for the mechanics under test: its
/// few views all come from the scale ranges, as the views it is shown do.
void SmallTraining(planar_object_recognizer& r) {
  r.SetTrainingValues(40, 0.1, 150, 8, true);
  r.steep_view_ratio = 0;
}

TEST(vuPlanarObjectRecognizer, RealTrainingDetectsPhotographLikeViews) {
  const cv::Mat model = TexturedImage(320, 240, 42);
  vuSrand(1234);
  planar_object_recognizer r;
  r.robust_recognition = true;
  r.SetTrainingValues(100, 0.1, 1000, 10, true);
  r.GetGenerator().SetScaleRanges(0.6f, 1.4f, 0.6f, 1.4f);
  const int64 start = cv::getTickCount();
  ASSERT_TRUE(r.BuildOrLoad(true, false, &model, "", 32, 400, 3, 16, 3, nullptr));
  const double trainSeconds = (cv::getTickCount() - start) / cv::getTickFrequency();
  EXPECT_GT(r.GetModelPointCount(), 100);
  const Score s = Evaluate(r, model, Views(model.size(), cv::Size(320, 240), 100, 0.7, 5),
                           cv::Size(320, 240), 100);
  std::printf("training %.1f s, %d model points; detected %d / %d, mean corner error %.2f px, "
              "worst %.2f px, false detections %d / 100\n",
              trainSeconds, r.GetModelPointCount(), s.detected, s.tried, s.meanCorner,
              s.worstCorner, s.falseDetections);
  EXPECT_GE(s.detected, 90);
  EXPECT_LE(s.falseDetections, 1);

  // Polishing by correlation brings the corners under a pixel.
  r.polish_homography = true;
  const Score polished = Evaluate(r, model, Views(model.size(), cv::Size(320, 240), 30, 0.7, 6),
                                  cv::Size(320, 240), 0);
  std::printf("polished: detected %d / %d, mean corner error %.2f px\n", polished.detected,
              polished.tried, polished.meanCorner);
  EXPECT_GE(polished.detected, 27);
  EXPECT_LT(polished.meanCorner, 1.0);
}


TEST(vuPlanarObjectRecognizer, PolishingPlacesTheTargetWithoutBiasAtAnyScale) {
  // The model is shown at half and under a third of its size: polishing
  // correlates on the model's first and second halved levels, whose pixel
  // centres must line up with the frame's.
  const cv::Mat model = TexturedImage(400, 300, 23);
  vuSrand(5);
  planar_object_recognizer r;
  r.robust_recognition = true;
  SmallTraining(r);
  r.GetGenerator().SetScaleRanges(0.25f, 0.7f, 0.25f, 0.7f);
  ASSERT_TRUE(r.BuildOrLoad(true, false, &model, "", 32, 200, 3, 8, 3, nullptr));
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> uni(0, 1);
  for (const double scale : {0.5, 0.3}) {
    // Mean of the corner offsets over the views, along the model's axes and in
    // frame pixels: a bias adds up, noise cancels.
    cv::Point2d offset(0, 0);
    int found = 0;
    for (int i = 0; i < 6; ++i) {
      const cv::Matx33d H =
          ViewHomography(model.size(), uni(rng) * 6.28, 0.3 * uni(rng), uni(rng) * 3.14, scale,
                         150 + 20 * uni(rng), 120 + 20 * uni(rng));
      ViewDegradation d;
      d.noiseSigma = 1.0;
      const cv::Mat frame = RenderView(model, H, cv::Size(320, 240), cv::Mat(), d, 40 + i);
      if (!r.DetectInImage(frame)) continue;
      ++found;
      for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(399, 0), cv::Point2d(399, 299),
                                  cv::Point2d(0, 299)}) {
        double x, y;
        r.ModelToFrame(c.x, c.y, x, y);
        offset += (Apply(H.inv(), x, y) - c) * scale;
      }
    }
    ASSERT_GE(found, 4) << "scale " << scale;
    offset *= 1.0 / (4 * found);
    EXPECT_LT(std::hypot(offset.x, offset.y), 0.2) << "scale " << scale << ": " << offset;
  }
}


/// A scratch folder per test.
/// A scratch folder per test, removed with the suite.
std::vector<std::string>& ScratchFolders() {
  static std::vector<std::string> folders;
  return folders;
}

std::string Scratch(const std::string& name) {
  const std::string dir =
      ::testing::TempDir() + "vu_recognizer_" + name + "_" + std::to_string(::getpid());
  ScratchFolders().push_back(dir);
  return dir;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::string text;
  ReadWholeFile(path.c_str(), text, "rb");
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class SmallModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model = new cv::Mat(TexturedImage(200, 150, 17));
  }
  static void TearDownTestSuite() {
    for (const std::string& dir : ScratchFolders()) std::filesystem::remove_all(dir);
    delete model;
    model = nullptr;
  }
  /// Trains from a seed; the region leaves a 10-pixel border, or is the
  /// whole image (the plain training keeps the outline of a smaller region
  /// against the views' grey, which frames do not show).
  static void Train(planar_object_recognizer& r, uint32_t seed, const std::string& name = "",
                    bool save = false, bool whole = false) {
    vuSrand(seed);
    SmallTraining(r);
    const int corners[8] = {10, 10, 189, 10, 189, 139, 10, 139};
    ASSERT_TRUE(r.BuildOrLoad(true, save, model, name, 24, 120, 3, 6, 3, whole ? nullptr : corners));
  }
  static std::vector<uint8_t> ForestBytes(const planar_object_recognizer& r) {
    std::vector<uint8_t> bytes;
    r.GetForest()->save(bytes);
    return bytes;
  }
  static cv::Mat* model;
};
cv::Mat* SmallModel::model = nullptr;

TEST_F(SmallModel, SameSeedTrainsTheSameModel) {
  planar_object_recognizer a, b, c;
  Train(a, 3);
  Train(b, 3);
  Train(c, 4);
  ASSERT_GT(a.GetModelPointCount(), 20);
  ASSERT_EQ(a.GetModelPointCount(), b.GetModelPointCount());
  for (int i = 0; i < a.GetModelPointCount(); ++i) {
    const model_point& p = (*a.GetModelPoints())[i];
    const model_point& q = (*b.GetModelPoints())[i];
    EXPECT_EQ(p.u, q.u);
    EXPECT_EQ(p.v, q.v);
    EXPECT_EQ(p.level, q.level);
    EXPECT_EQ(p.class_index, i);
    // Model points lie inside the region, away from its edge.
    const double u0 = p.u * (1 << int(p.level)), v0 = p.v * (1 << int(p.level));
    EXPECT_GE(u0, 11.0);
    EXPECT_LE(u0, 188.0);
    EXPECT_GE(v0, 11.0);
    EXPECT_LE(v0, 138.0);
  }
  EXPECT_EQ(ForestBytes(a), ForestBytes(b));
  EXPECT_NE(ForestBytes(a), ForestBytes(c));
  EXPECT_TRUE(a.OwnsModel());
  EXPECT_EQ(a.GetTreeNumber(), 6);
  const vusRecognizerParameters& p = a.GetParameters();
  EXPECT_EQ(p.max_keypoint_number, 120);
  EXPECT_EQ(p.patch_size, 24);
  EXPECT_EQ(p.views_number, 40);
  EXPECT_EQ(p.roi[2], 189);
  EXPECT_TRUE(p.model_image_path.empty());
  EXPECT_TRUE(p.IsEqual(b.GetParameters()));
}

TEST_F(SmallModel, DetectsAShiftedRotatedViewAndRejectsAFlatFrame) {
  // A small model finds this view with about half the training seeds, and
  // which ones depends on the compiler's arithmetic: this one with both.
  const uint32_t seed = 7;
  planar_object_recognizer r;
  Train(r, seed);
  r.UseBinsWhenDetecting();
  r.DontUseBinsWhenDetecting();
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  ViewDegradation d;
  const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240), cv::Mat(), d, 3);
  ASSERT_TRUE(r.DetectAndRefine(frame));
  EXPECT_GT(r.GetDetectionQuality(), 10);
  // The refined fit of a small model: a few pixels off (5 with one compiler's
  // arithmetic), never more than the checks allow.
  EXPECT_LT(CornerError(r, H, model->size()), r.max_confirmed_shift);
  int inliers = 0;
  for (const point_match& m : r.GetMatches()) inliers += m.inlier;
  EXPECT_GE(inliers, 10);
  // The same frame with reuse: nothing recomputed, the same answer.
  ASSERT_TRUE(r.DetectAndRefine(frame, true));
  // A flat frame: no keypoint, no match, no detection.
  const cv::Mat flat(240, 320, CV_8U, cv::Scalar(120));
  EXPECT_FALSE(r.DetectAndRefine(flat));
  EXPECT_EQ(r.GetMatchCount(), 0);
  // A colour model is converted; a wrong frame type is refused.
  cv::Mat colour;
  cv::cvtColor(*model, colour, cv::COLOR_GRAY2BGR);
  planar_object_recognizer fromColour;
  vuSrand(seed);
  SmallTraining(fromColour);
  const int corners[8] = {10, 10, 189, 10, 189, 139, 10, 139};
  ASSERT_TRUE(fromColour.BuildOrLoad(true, false, &colour, "", 24, 120, 3, 6, 3, corners));
  EXPECT_EQ(ForestBytes(fromColour), ForestBytes(r));
  // Colour frames are converted: the same answer as the grey frame; other
  // types are refused.
  vuSrand(4);
  const bool grey = r.DetectInImage(frame);
  const int quality = r.GetDetectionQuality();
  cv::Mat colourFrame, alphaFrame;
  cv::cvtColor(frame, colourFrame, cv::COLOR_GRAY2BGR);
  cv::cvtColor(frame, alphaFrame, cv::COLOR_GRAY2BGRA);
  for (const cv::Mat* f : {&colourFrame, &alphaFrame}) {
    vuSrand(4);
    EXPECT_EQ(r.DetectInImage(*f), grey);
    EXPECT_EQ(r.GetDetectionQuality(), quality);
  }
  cv::Mat wide;
  frame.convertTo(wide, CV_16U);
  // A refused frame is a failed detection: the last fit stays for inspection.
  // Which draws find the view depends on the compiler's arithmetic: the
  // first seed that does.
  bool found = false;
  for (uint32_t draws = 1; draws <= 20 && !found; ++draws) {
    vuSrand(draws);
    found = r.DetectAndRefine(frame);
  }
  ASSERT_TRUE(found);
  const std::vector<float> fit(r.GetHomography().data(), r.GetHomography().data() + 9);
  EXPECT_FALSE(r.DetectAndRefine(wide));
  EXPECT_FALSE(r.IsDetected());
  EXPECT_EQ(std::vector<float>(r.GetHomography().data(), r.GetHomography().data() + 9), fit);
  const cv::Mat smallMask(10, 10, CV_8U, cv::Scalar(255));
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_FALSE(r.SetInputImage(wide));
  EXPECT_FALSE(r.SetInputImage(frame, false, &smallMask));
  // Named on standard error only.
  EXPECT_NE(console.Error().find("frame refused"), std::string::npos) << console.Error();
  EXPECT_NE(console.Error().find("mask refused"), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains("refused")) << log.Text();
}

TEST(vuPlanarObjectRecognizer, TrainingKeepsThePointsFoundAgainTheRobustOneAFloor) {
  // BuildOrLoad with the record's defaults, trained on 100 views at 0.1 as
  // configurations do.
  const vusRecognizerParameters d;
  const cv::Mat model = TexturedImage(240, 180, 31);
  cv::Mat flat(180, 240, CV_8U, cv::Scalar(128));
  cv::circle(flat, cv::Point(120, 90), 30, cv::Scalar(40), -1);
  const cv::Mat blank(180, 240, CV_8U, cv::Scalar(128));
  for (bool robust : {false, true}) {
    SCOPED_TRACE(robust ? "robust" : "plain");
    auto train = [&](planar_object_recognizer& r, const cv::Mat& picture, const char* name) {
      vuSrand(8);
      r.robust_recognition = robust;
      r.SetTrainingValues(d.views_number, d.min_view_rate, 100, d.tree_depth,
                          d.use_bins_when_creating_model);
      return r.BuildOrLoad(true, false, &picture, name, d.patch_size, d.max_keypoint_number,
                           d.yape_radius, d.tree_number, d.level_number_gausspyr, nullptr);
    };
    planar_object_recognizer r;
    ASSERT_TRUE(train(r, model, ""));
    EXPECT_GE(r.GetModelPointCount(), d.max_keypoint_number / 2);
    // A nearly flat picture keeps few points: the plain recogniser uses them
    // as they are; the robust one refuses, and the log names the picture.
    planar_object_recognizer poor;
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_EQ(train(poor, flat, "flat_poster.png"), !robust);
    EXPECT_LT(poor.GetModelPointCount(), poor.MinimumModelPoints());
    EXPECT_EQ(console.Error().find("training of flat_poster.png kept") != std::string::npos, robust)
        << console.Error();
    EXPECT_FALSE(log.Contains("training of flat_poster.png kept")) << log.Text();
    // A picture without a point: nothing to detect, and no fault.
    planar_object_recognizer none;
    train(none, blank, "");
    EXPECT_EQ(none.GetModelPointCount(), 0);
    EXPECT_FALSE(none.DetectAndRefine(model));
  }
}

TEST(vuPlanarObjectRecognizer, DefaultsAreThePlainMethodsAndRestoredAsSuch) {
  planar_object_recognizer r;
  const vusRecognizerParameters record;
  const vusRecognizerFrameParameters frame;
  EXPECT_FALSE(r.robust_recognition);
  EXPECT_TRUE(r.confirm_detections);
  EXPECT_EQ(record.tree_depth, 10);
  EXPECT_FALSE(record.robust_recognition);
  EXPECT_FALSE(frame.use_bins_when_detecting_pts);
  struct Setting {
    const char* name;
    double value, expected;
  };
  const Setting settings[] = {
      {"views_number", double(r.views_number), 1000},
      {"min_view_rate", r.min_view_rate, 0.4},
      {"sample_number_for_refining", double(r.sample_number_for_refining), 1000},
      {"tree_depth", double(r.tree_depth), 10},
      {"use_bins_when_creating_model", double(r.use_bins_when_creating_model), 0},
      {"max_frame_keypoints", double(r.max_frame_keypoints), 1000},
      {"match_score_threshold", double(r.match_score_threshold), 0.03f},
      {"max_ransac_iterations", double(r.max_ransac_iterations), 800},
      {"ransac_dist_threshold", r.ransac_dist_threshold, 5.0},
      {"ransac_stop_support", double(r.ransac_stop_support), 50},
      {"min_support_affine", double(r.min_support_affine), 10},
      {"min_support_homography", double(r.min_support_homography), 10},
      {"nb_iter_estimate_homography", double(r.nb_iter_estimate_homography), 2},
      {"non_linear_refine_threshold", r.non_linear_refine_threshold, 4.0},
  };
  for (const Setting& k : settings) EXPECT_EQ(k.value, k.expected) << k.name;
  r.SetTrainingValues(100, 0.1, 200, 12, true);
  r.SetDefaultTrainingValues();
  EXPECT_EQ(r.views_number, 1000);
  EXPECT_EQ(r.min_view_rate, 0.4);
  EXPECT_EQ(r.sample_number_for_refining, 1000);
  EXPECT_EQ(r.tree_depth, 10);
  EXPECT_FALSE(r.use_bins_when_creating_model);
}

TEST_F(SmallModel, LowScoredMatchesAreDrawnWhenTheWellScoredOnesFindNoConsensus) {
  planar_object_recognizer r;
  r.robust_recognition = true;
  Train(r, 9);
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240), cv::Mat(), ViewDegradation(), 3);
  // No match scores as high as the first RANSAC asks: only the second finds the target.
  r.match_score_threshold = 2.0f;
  r.retry_ransac_iterations = 0;
  vuSrand(5);
  EXPECT_FALSE(r.DetectInImage(frame));
  r.retry_ransac_iterations = 1500;
  vuSrand(5);
  ASSERT_TRUE(r.DetectInImage(frame));
  EXPECT_LT(CornerError(r, H, model->size()), 1.0);
}

TEST_F(SmallModel, AFramesDetectionDoesNotDependOnTheFramesBefore) {
  planar_object_recognizer r;
  r.robust_recognition = true;
  Train(r, 9);
  const cv::Size size(320, 240);
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = RenderView(*model, H, size, cv::Mat(), ViewDegradation(), 3);
  struct Result {
    bool found;
    int quality, tried;
    std::vector<float> scores, h;
  };
  auto detect = [&] {
    vuSrand(5);
    Result x{r.DetectInImage(frame), r.GetDetectionQuality(), r.GetPolishTried(), {}, {}};
    for (const point_match& m : r.GetMatches()) x.scores.push_back(m.score);
    x.h.assign(r.GetHomography().data(), r.GetHomography().data() + 9);
    return x;
  };
  const Result first = detect();
  ASSERT_TRUE(first.found);
  // After another view, a scene without the target or a flat frame, the same
  // frame (the generator seeded alike) gives the same matches and fit: its
  // patches near the border keep nothing of the frame before.
  const cv::Mat before[] = {
      RenderView(*model, ViewHomography(model->size(), -0.5, 0.5, 0.2, 0.9, 150, 130), size,
                 TexturedImage(320, 240, 78), ViewDegradation(), 4),
      TexturedImage(320, 240, 79), cv::Mat(size, CV_8U, cv::Scalar(90))};
  for (size_t i = 0; i < 3; ++i) {
    vuSrand(100 + i);
    r.DetectInImage(before[i]);
    const Result again = detect();
    EXPECT_EQ(again.found, first.found) << i;
    EXPECT_EQ(again.quality, first.quality) << i;
    EXPECT_EQ(again.tried, first.tried) << i;
    EXPECT_EQ(again.scores, first.scores) << i;
    EXPECT_EQ(again.h, first.h) << i;
  }
}

TEST_F(SmallModel, APlainRansacThatDrawsNothingCountsTheAffinityOfTheCallBefore) {
  planar_object_recognizer r;
  Train(r, 9, "", false, true);
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240), cv::Mat(), ViewDegradation(), 3);
  vuSrand(5);
  ASSERT_TRUE(r.DetectInImage(frame));
  // Detect fits the affinity only: the homography comes with RefineDetection.
  const int quality = r.GetDetectionQuality();
  EXPECT_EQ(std::count_if(r.GetMatches().begin(), r.GetMatches().end(),
                          [](const point_match& m) { return m.inlier; }),
            quality);
  EXPECT_EQ(quality, r.CountAffineInliers(r.GetBestAffinity()));
  ASSERT_TRUE(r.RefineDetection());
  EXPECT_LT(CornerError(r, H, model->size()), r.max_confirmed_shift);
  EXPECT_EQ(r.GetDetectionQuality(), quality);
  // No match drawable now: the affinity kept from the call before is counted.
  r.match_score_threshold = 2.0f;
  vuSrand(5);
  EXPECT_TRUE(r.DetectInImage(frame));
  EXPECT_EQ(r.GetDetectionQuality(), quality);
  // A frame that shows something else: the kept affinity finds no support there.
  vuSrand(5);
  EXPECT_FALSE(r.DetectInImage(TexturedImage(320, 240, 79)));
}

TEST_F(SmallModel, ARansacThatDrawsNothingOrARefusedFrameFitsNothing) {
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240), cv::Mat(), ViewDegradation(), 3);
  cv::Mat floating;
  frame.convertTo(floating, CV_32F);
  // After a detection: the same frame with no match drawable, or a frame of
  // a type the recogniser refuses. The last frame's affinity and homography
  // are not this one's.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused frame" : "no match drawable");
    planar_object_recognizer r;
    r.robust_recognition = true;
    Train(r, 9);
    vuSrand(5);
    ASSERT_TRUE(r.DetectInImage(frame));
    ASSERT_GT(r.GetPolishTried(), 0);
    if (!refused) {
      r.match_score_threshold = 2.0f;
      r.retry_ransac_iterations = 0;
    }
    vuSrand(5);
    EXPECT_FALSE(r.DetectInImage(refused ? floating : frame));
    EXPECT_EQ(r.GetDetectionQuality(), 0);
    EXPECT_EQ(r.GetPolishTried(), 0);
    if (!refused) {
      EXPECT_EQ(std::count_if(r.GetMatches().begin(), r.GetMatches().end(),
                              [](const point_match& m) { return m.inlier; }),
                0);
    }
    double x, y;
    r.ModelToFrame(10, 20, x, y);
    EXPECT_EQ(cv::Point2d(x, y), cv::Point2d(10, 20)) << "the identity, not the last fit";
  }
}

TEST_F(SmallModel, AKeypointDetectionJobFindsTheKeypointsAFramesPreparationDoes) {
  planar_object_recognizer r;
  Train(r, 9);
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240), cv::Mat(), ViewDegradation(), 3);
  for (bool bins : {false, true}) {
    SCOPED_TRACE(bins ? "bins" : "no bins");
    if (bins)
      r.UseBinsWhenDetecting();
    else
      r.DontUseBinsWhenDetecting();
    ASSERT_TRUE(r.SetInputImage(frame));
    const vusRecognizerFrameData& prepared = *r.GetFrameData();
    pyr_yape detector(frame.cols, frame.rows, 3);
    detector.set_radius(3);
    detector.set_use_bins(!bins);
    detector.set_threshold(40);
    gradient_pyramid pyramid(frame.cols, frame.rows, 3);
    std::vector<keypoint> found(vusRecognizerFrameData::max_keypoints);
    int count = -1;
    KeypointDetectionJob job{&detector, &frame, found.data(), 1000, &pyramid.image(), &count, bins};
    job.Run();
    ASSERT_GT(count, 50);
    ASSERT_EQ(count, prepared.keypoint_count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(found[i].u, prepared.keypoints[i].u);
      EXPECT_EQ(found[i].v, prepared.keypoints[i].v);
      EXPECT_EQ(found[i].level, prepared.keypoints[i].level);
    }
    EXPECT_EQ(cv::norm(pyramid.image()[1], prepared.pyramid->image()[1], cv::NORM_INF), 0.0);
  }
}

TEST_F(SmallModel, AffineSupportCountsWhatTheInlierFlagsMarkOrStopsBelowTheBest) {
  planar_object_recognizer r;
  Train(r, 9);
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  ASSERT_TRUE(r.SetInputImage(RenderView(*model, H, cv::Size(320, 240), cv::Mat(),
                                         ViewDegradation(), 3)));
  r.MatchKeypoints();
  // The view's affinity at the model's centre, shifted, mirrored, enlarged.
  const double cx = model->cols / 2.0, cy = model->rows / 2.0;
  const double w = 1.0 / (H(2, 0) * cx + H(2, 1) * cy + H(2, 2));
  const cv::Point2d c = Apply(H, cx, cy);
  const float a[6] = {float(w * (H(0, 0) - c.x * H(2, 0))), float(w * (H(0, 1) - c.x * H(2, 1))),
                      0,
                      float(w * (H(1, 0) - c.y * H(2, 0))), float(w * (H(1, 1) - c.y * H(2, 1))),
                      0};
  struct Case {
    const char* name;
    float scale, mirror, shift;
  } cases[] = {
      {"view", 1, 1, 0}, {"shifted", 1, 1, 4}, {"mirrored", 1, -1, 0}, {"enlarged", 5, 1, 0}};
  for (const Case& k : cases) {
    affinity f;
    float* v = f.data();
    v[0] = k.scale * k.mirror * a[0], v[1] = k.scale * a[1];
    v[3] = k.scale * k.mirror * a[3], v[4] = k.scale * a[4];
    v[2] = float(c.x - v[0] * cx - v[1] * cy) + k.shift;
    v[5] = float(c.y - v[3] * cx - v[4] * cy);
    const int inliers = r.CountAffineInliers(f);
    EXPECT_EQ(std::count_if(r.GetMatches().begin(), r.GetMatches().end(),
                            [](const point_match& m) { return m.inlier; }),
              inliers)
        << k.name;
    if (std::string(k.name) == "view") {
      EXPECT_GT(inliers, 20);
    }
    if (k.mirror < 0 || k.scale > 1) {
      EXPECT_EQ(inliers, 0) << k.name;
    }
    for (int beat : {-1, inliers - 1, inliers, inliers + 5}) {
      const int support = r.CountAffineSupport(f, beat);
      if (inliers > beat) {
        EXPECT_EQ(support, inliers) << k.name << ", beat " << beat;
      } else {
        EXPECT_LE(support, beat) << k.name << ", beat " << beat;
      }
    }
  }
}

// The plain recogniser's checks only refuse: an accepted detection keeps the
// refined homography and its inlier flags, as without the checks.
TEST_F(SmallModel, ConfirmedDetectionsKeepTheRefinedHomographyAndInliers) {
  planar_object_recognizer r;
  Train(r, 9, "", false, true);
  int compared = 0;
  for (uint32_t view = 0; view < 6; ++view) {
    SCOPED_TRACE(view);
    const cv::Mat frame = RenderView(
        *model, ViewHomography(model->size(), 0.25 * view, 0.1 * view, 0.4, 1.1, 160, 120),
        cv::Size(320, 240), cv::Mat(), ViewDegradation(), 30 + view);
    r.confirm_detections = true;
    vuSrand(view);
    const bool confirmed = r.DetectAndRefine(frame);
    const std::vector<float> h(r.GetHomography().data(), r.GetHomography().data() + 9);
    std::vector<bool> inliers;
    for (const point_match& m : r.GetMatches()) inliers.push_back(m.inlier);
    const int quality = r.GetDetectionQuality();
    r.confirm_detections = false;
    vuSrand(view);
    ASSERT_EQ(r.DetectAndRefine(frame) || !confirmed, true) << "a confirmed fit refines";
    if (!confirmed) continue;
    ++compared;
    EXPECT_EQ(h, std::vector<float>(r.GetHomography().data(), r.GetHomography().data() + 9));
    std::vector<bool> plain;
    for (const point_match& m : r.GetMatches()) plain.push_back(m.inlier);
    EXPECT_EQ(inliers, plain);
    EXPECT_EQ(quality, r.GetDetectionQuality());
  }
  EXPECT_GE(compared, 3);
}

TEST_F(SmallModel, DetectionNeedsTheFinalHomographysSupport) {
  planar_object_recognizer r;
  r.robust_recognition = true;
  Train(r, 9);
  // The checks of one fit: no second, guided one after a refusal.
  r.guided_match_radius = 0;
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240), cv::Mat(), ViewDegradation(), 3);
  vuSrand(5);
  ASSERT_TRUE(r.DetectInImage(frame));
  // The quality is the final homography's support: distinct model points.
  const int quality = r.GetDetectionQuality();
  EXPECT_EQ(quality, r.CountFinalSupport());
  EXPECT_GE(quality, r.MinimumFinalSupport());
  std::vector<int> classes;
  for (const point_match& m : r.GetMatches())
    if (m.inlier) classes.push_back(m.model->class_index);
  std::sort(classes.begin(), classes.end());
  EXPECT_EQ(std::unique(classes.begin(), classes.end()) - classes.begin(), quality);
  EXPECT_TRUE(r.PlausibleHomography());
  // The floor scales with the model points: above the support, no detection.
  EXPECT_EQ(r.MinimumFinalSupport(),
            std::max(r.min_support_homography,
                     int(std::ceil(r.min_support_ratio * r.GetModelPointCount()))));
  r.min_support_ratio = (quality + 1.0) / r.GetModelPointCount();
  vuSrand(5);
  EXPECT_FALSE(r.DetectInImage(frame));
  EXPECT_FALSE(r.RefineDetection());
  // Inliers spread over less of the target than asked: no detection.
  r.min_support_ratio = 0;
  vuSrand(5);
  ASSERT_TRUE(r.DetectInImage(frame));
  const double coverage = r.InlierCoverage();
  EXPECT_GE(coverage, r.min_inlier_coverage);
  EXPECT_LE(coverage, 1.0);
  r.min_inlier_coverage = coverage + 0.01;
  vuSrand(5);
  EXPECT_FALSE(r.DetectInImage(frame));
  r.min_inlier_coverage = 0;
  // The whole-target polishing keeps enough of the other model points on its fit.
  vuSrand(5);
  ASSERT_TRUE(r.DetectInImage(frame));
  ASSERT_GE(r.GetPolishTried(), 20);
  EXPECT_GE(r.GetPolishConfirmed(), r.min_polish_confirmation * r.GetPolishTried());
  r.min_polish_confirmation = (r.GetPolishConfirmed() + 1.0) / r.GetPolishTried();
  vuSrand(5);
  EXPECT_FALSE(r.DetectInImage(frame));
  r.min_polish_confirmation = 0;
  // A mirrored homography is not plausible.
  vuSrand(5);
  ASSERT_TRUE(r.DetectInImage(frame));
  float* h = const_cast<homography&>(r.GetHomography()).data();
  for (int i : {0, 3, 6}) h[i] = -h[i];
  EXPECT_FALSE(r.PlausibleHomography());
}

TEST_F(SmallModel, CameraInconsistencyTellsACameraViewFromAShear) {
  planar_object_recognizer r;
  r.robust_recognition = true;
  Train(r, 9);
  ASSERT_TRUE(r.RegionIsRectangle());
  // A camera's view: consistent with a pinhole camera, reported.
  const cv::Matx33d camera = ViewHomography(model->size(), 0.4, 0.6, 0.8, 1.0, 160, 120);
  vuSrand(5);
  ASSERT_TRUE(r.DetectInImage(RenderView(*model, camera, cv::Size(320, 240), cv::Mat(),
                                         ViewDegradation(), 3)));
  EXPECT_LT(r.CameraInconsistency(), 0.05);
  // A shear without perspective (the model's axes 63 degrees apart) is no camera's view.
  const float shear[9] = {0.9f, 0.45f, 30, 0, 0.9f, 50, 0, 0, 1};
  float* h = const_cast<homography&>(r.GetHomography()).data();
  std::copy(shear, shear + 9, h);
  EXPECT_GT(r.CameraInconsistency(), 0.4);
  EXPECT_GT(r.CameraInconsistency(), r.max_camera_inconsistency);
  // A quadrilateral region may be a slanted photograph of the target: not checked.
  planar_object_recognizer slanted;
  vuSrand(9);
  SmallTraining(slanted);
  const int corners[8] = {10, 10, 189, 16, 189, 139, 10, 133};
  ASSERT_TRUE(slanted.BuildOrLoad(true, false, model, "", 24, 120, 3, 6, 3, corners));
  EXPECT_FALSE(slanted.RegionIsRectangle());
}

TEST_F(SmallModel, SharedFrameDataAndModelGiveTheSameDetection) {
  planar_object_recognizer owner, borrower;
  owner.robust_recognition = borrower.robust_recognition = true;
  Train(owner, 12);
  borrower.Configure(owner.GetParameters(), "", owner.GetModelPointCount(),
                     owner.ShareModelPoints(), owner.ShareForest(), owner.ShareGenerator());
  EXPECT_FALSE(borrower.OwnsModel());
  EXPECT_TRUE(borrower.GetFrameParameters().IsEqual(owner.GetFrameParameters()));
  const cv::Matx33d H = ViewHomography(model->size(), -0.4, 0.2, 0.3, 1.2, 160, 120);
  const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240), cv::Mat(), ViewDegradation(), 4);
  // The sharing is under test here, not the correlation check of this small model.
  owner.polish_homography = borrower.polish_homography = false;
  ASSERT_TRUE(owner.SetInputImage(frame));
  borrower.ShareFrameData(owner.GetFrameData());
  vuSrand(1);
  const bool a = owner.Detect() && owner.RefineDetection();
  vuSrand(1);
  const bool b = borrower.Detect() && borrower.RefineDetection();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(owner.GetHomography().data()[i], borrower.GetHomography().data()[i]);
}

TEST_F(SmallModel, CacheFolderRoundTripsTheModel) {
  const std::string name = Scratch("roundtrip") + "/target.bmp";
  planar_object_recognizer trained;
  Train(trained, 21, name, true);
  const std::string folder = name + ".classifier";
  std::string missing;
  ASSERT_TRUE(planar_object_recognizer::IsCached(name, &missing)) << missing;
  EXPECT_EQ(trained.GetParameters().model_image_path, folder + "/original_image.bmp");

  // File formats.
  const std::vector<uint8_t> parameters = FileBytes(folder + "/parameters.bin");
  ASSERT_EQ(parameters.size(), 100u);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&parameters[0]), 120);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&parameters[4]), 6);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&parameters[8]), 24);
  EXPECT_EQ(vuByteOrder::Load<double>(&parameters[16]), 0.1);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&parameters[92]), 3);  // smoothing kernel
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&parameters[96]), 3);  // levels
  const std::vector<uint8_t> keypoints = FileBytes(folder + "/keypoints.bin");
  ASSERT_GE(keypoints.size(), 4u);
  EXPECT_EQ(vuByteOrder::Load<int32_t>(&keypoints[0]), trained.GetModelPointCount());
  EXPECT_EQ(keypoints.size(), 4u + 28u * trained.GetModelPointCount());
  const std::vector<uint8_t> corners = FileBytes(folder + "/corners.txt");
  EXPECT_EQ(std::string(corners.begin(), corners.end()), "10 10\n189 10\n189 139\n10 139\n");
  EXPECT_EQ(FileBytes(folder + "/forest.bin"), ForestBytes(trained));

  // Reloading gives the same parameters, corners, classes and posteriors.
  planar_object_recognizer loaded;
  ASSERT_TRUE(loaded.LoadCache(name));
  EXPECT_TRUE(loaded.GetParameters().IsEqual(trained.GetParameters()));
  vusRecognizerParameters a = loaded.GetParameters(), b = trained.GetParameters();
  a.model_image_path.clear(), b.model_image_path.clear();
  EXPECT_TRUE(a.IsEqual(b)) << "numbers, corners and model image agree too";
  ASSERT_EQ(loaded.GetModelPointCount(), trained.GetModelPointCount());
  for (int i = 0; i < loaded.GetModelPointCount(); ++i) {
    EXPECT_EQ((*loaded.GetModelPoints())[i].u, (*trained.GetModelPoints())[i].u);
    EXPECT_EQ((*loaded.GetModelPoints())[i].class_index, i);
  }
  EXPECT_EQ(ForestBytes(loaded), ForestBytes(trained));
  const cv::Mat frame = RenderView(*model, ViewHomography(model->size(), 0.2, 0.2, 0.5, 1.2, 160, 120),
                                   cv::Size(320, 240), cv::Mat(), ViewDegradation(), 5);
  vuSrand(2);
  const bool d1 = trained.DetectAndRefine(frame);
  vuSrand(2);
  const bool d2 = loaded.DetectAndRefine(frame);
  EXPECT_EQ(d1, d2);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(trained.GetHomography().data()[i], loaded.GetHomography().data()[i]);

  // BuildOrLoad finds the cache and trains nothing; the second constructor loads it.
  planar_object_recognizer cached;
  vuSrand(77);
  ASSERT_TRUE(cached.BuildOrLoad(false, true, static_cast<const cv::Mat*>(nullptr), name, 24, 120, 3, 6, 3, nullptr));
  EXPECT_EQ(ForestBytes(cached), ForestBytes(trained));
  // BuildOrLoad's model answers as the one just trained: same settings, same
  // detections on the same frames. The second constructor has settings of its own.
  planar_object_recognizer constructed(folder);
  EXPECT_EQ(ForestBytes(constructed), ForestBytes(trained));
  EXPECT_EQ(constructed.match_score_threshold, 0.05f);
  EXPECT_EQ(constructed.max_ransac_iterations, 500);
  EXPECT_EQ(constructed.ransac_dist_threshold, 10.0);
  EXPECT_EQ(constructed.non_linear_refine_threshold, 3.0);
  EXPECT_EQ(constructed.min_support_affine, trained.min_support_affine);
  EXPECT_EQ(cached.match_score_threshold, trained.match_score_threshold);
  EXPECT_EQ(cached.max_ransac_iterations, trained.max_ransac_iterations);
  EXPECT_EQ(cached.ransac_dist_threshold, trained.ransac_dist_threshold);
  EXPECT_EQ(cached.non_linear_refine_threshold, trained.non_linear_refine_threshold);
  for (uint32_t view = 0; view < 4; ++view) {
    const cv::Mat f = RenderView(*model, ViewHomography(model->size(), 0.3 * view, 0.1 * view, 0.5, 1.1, 160, 120),
                                 cv::Size(320, 240), cv::Mat(), ViewDegradation(), 40 + view);
    vuSrand(view);
    const bool a = trained.DetectAndRefine(f);
    const int qa = trained.GetDetectionQuality();
    vuSrand(view);
    EXPECT_EQ(cached.DetectAndRefine(f), a);
    EXPECT_EQ(cached.GetDetectionQuality(), qa);
    for (int i = 0; i < 9 && a; ++i)
      EXPECT_EQ(cached.GetHomography().data()[i], trained.GetHomography().data()[i]);
  }

  // Skipping the cache without a model image retrains from the folder's image and corners.
  planar_object_recognizer retrained;
  vuSrand(21);
  SmallTraining(retrained);
  ASSERT_TRUE(retrained.BuildOrLoad(true, false, static_cast<const cv::Mat*>(nullptr), name, 24, 120, 3, 6, 3, nullptr));
  EXPECT_EQ(retrained.GetParameters().roi[0], 10);
  EXPECT_EQ(ForestBytes(retrained), ForestBytes(trained));
}

TEST_F(SmallModel, AChangedModelImageTrainsAgainInsteadOfUsingItsCache) {
  const std::string name = Scratch("stale") + "/target.bmp";
  CreateDirectoryRecursive(name.substr(0, name.rfind('/')));
  ASSERT_TRUE(cv::imwrite(name, *model));
  planar_object_recognizer first;
  vuSrand(3);
  SmallTraining(first);
  ASSERT_TRUE(first.BuildOrLoad(false, true, static_cast<const cv::Mat*>(nullptr), name, 24, 120, 3, 6, 3, nullptr));
  const std::string folder = name + ".classifier";
  const std::vector<uint8_t> digest = FileBytes(folder + "/model_digest.txt");
  EXPECT_EQ(std::string(digest.begin(), digest.end()),
            planar_object_recognizer::TrainingDigest(*model, false) + "\n");
  EXPECT_EQ(planar_object_recognizer::TrainingDigest(*model, false),
            planar_object_recognizer::ModelDigest(*model) + " plain");
  EXPECT_TRUE(planar_object_recognizer::CacheMatches(name, *model, false));

  // The same image loads the cache (no training: the forest is the saved one).
  planar_object_recognizer again;
  vuSrand(99);
  ASSERT_TRUE(again.BuildOrLoad(false, true, static_cast<const cv::Mat*>(nullptr), name, 24, 120, 3, 6, 3, nullptr));
  EXPECT_EQ(ForestBytes(again), ForestBytes(first));

  // Another picture under the same name: trained from it, the cache rewritten.
  const cv::Mat other = TexturedImage(200, 150, 18);
  ASSERT_TRUE(cv::imwrite(name, other));
  EXPECT_FALSE(planar_object_recognizer::CacheMatches(name, other, false));
  for (const cv::Mat* passed : {static_cast<const cv::Mat*>(nullptr), &other}) {
    planar_object_recognizer changed;
    vuSrand(3);
    SmallTraining(changed);
    ASSERT_TRUE(changed.BuildOrLoad(false, true, passed, name, 24, 120, 3, 6, 3, nullptr));
    EXPECT_TRUE(ModelImagesEqual(&changed.GetGenerator().GetModel(), &other));
    EXPECT_NE(ForestBytes(changed), ForestBytes(first));
    EXPECT_TRUE(planar_object_recognizer::CacheMatches(name, other, false));
  }
  // A cache without its digest file answers by its own image.
  std::remove((folder + "/model_digest.txt").c_str());
  EXPECT_TRUE(planar_object_recognizer::CacheMatches(name, other, false));
  EXPECT_FALSE(planar_object_recognizer::CacheMatches(name, *model, false));
}

TEST_F(SmallModel, AKeypointCountOfTwoOrLessIsUsedAsItIs) {
  // The model keeps the points the count lets it find: none for 0 or less (a
  // forest without a class, kept in its cache, nothing detected); two for 2,
  // where every triple of matches lies on one line and the solver says so.
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240), cv::Mat(), ViewDegradation(), 3);
  struct Case {
    int count, points;
  } cases[] = {{-5, 0}, {0, 0}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string name = Scratch("count" + std::to_string(c.count + 10)) + "/target.bmp";
    planar_object_recognizer r;
    vuSrand(3);
    SmallTraining(r);
    r.use_bins_when_creating_model = false;  // bins keep count / 16 points a cell: none
    ASSERT_TRUE(r.BuildOrLoad(true, true, model, name, 24, c.count, 3, 6, 3, nullptr));
    EXPECT_EQ(r.GetModelPointCount(), c.points);
    EXPECT_EQ(r.GetForest()->get_class_number(), c.points);
    EXPECT_EQ(FileBytes(name + ".classifier/keypoints.bin").size(), 4u + 28u * c.points);
    planar_object_recognizer loaded;
    ASSERT_TRUE(loaded.LoadCache(name));
    EXPECT_EQ(loaded.GetModelPointCount(), c.points);
    vuConsoleCapture console;
    vuSrand(5);
    EXPECT_FALSE(r.DetectAndRefine(frame));
    EXPECT_GE(r.GetMatchCount(), c.points ? 3 : 0);
    const bool said = console.Error().find("affinity::estimate: cvSolve failure\n") != std::string::npos;
    EXPECT_EQ(said, c.points == 2) << console.Error();
  }
}

TEST_F(SmallModel, AKeypointCountBeyondThePicturesPixelsKeepsEveryPointFoundAgain) {
  // More keypoints than the picture can have: every candidate found in
  // enough views is kept, whatever the count (a configuration's largest too).
  std::vector<std::vector<uint8_t>> forests;
  for (int count : {100000, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(count);
    planar_object_recognizer r;
    vuSrand(3);
    SmallTraining(r);
    r.use_bins_when_creating_model = false;
    ASSERT_TRUE(r.BuildOrLoad(true, false, model, "", 24, count, 3, 6, 3, nullptr));
    EXPECT_GT(r.GetModelPointCount(), 120);
    EXPECT_EQ(r.GetParameters().max_keypoint_number, count);
    forests.push_back(ForestBytes(r));
  }
  EXPECT_EQ(forests[0], forests[1]);
}

TEST_F(SmallModel, TrainingRefusesOnlyNoTreeOrAPatchWithoutPixels) {
  // Small patches and no pyramid level (one is used) train; a forest without
  // a tree, or patches without pixels, cannot.
  struct Case {
    int patch, levels, trees;
    bool trained;
    int levelsUsed;
  } cases[] = {{2, 3, 6, true, 3}, {24, 0, 6, true, 1}, {0, 3, 6, false, 0}, {24, 3, 0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.patch << " " << c.levels << " " << c.trees);
    planar_object_recognizer r;
    vuSrand(3);
    SmallTraining(r);
    ASSERT_EQ(r.BuildOrLoad(true, false, model, "", c.patch, 120, 3, c.trees, c.levels, nullptr),
              c.trained);
    if (!c.trained) continue;
    EXPECT_GT(r.GetModelPointCount(), 20);
    EXPECT_EQ(r.GetForest()->get_width(), c.patch);
    EXPECT_EQ(r.GetParameters().level_number_gausspyr, c.levelsUsed);
    // Frames are cut with the model's patch size, however small, and matched.
    const cv::Mat frame = RenderView(*model, ViewHomography(model->size(), 0.2, 0.1, 0.5, 1.1, 160, 120),
                                     cv::Size(320, 240), cv::Mat(), ViewDegradation(), 5);
    vuSrand(2);
    r.DetectInImage(frame);
    EXPECT_GT(r.GetMatchCount(), 100);
  }
}

// Whatever training accepts, the cache it writes loads again, and the load
// draws the generator's noise tables afresh as training did.
TEST_F(SmallModel, ACacheOfAnySettingTrainingAcceptsLoadsAgain) {
  struct Case {
    int patch, depth, levels, radius, noise;
  } cases[] = {{2, 8, 3, 3, 20}, {24, 0, 3, 3, 20}, {24, 8, 9, 3, 20},
               {24, 8, 3, 33, 20}, {24, 8, 3, 3, 20000}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.patch << " " << c.depth << " " << c.levels << " "
                                      << c.radius << " " << c.noise);
    const std::string name = Scratch("accepted") + "/case" + std::to_string(i++) + ".bmp";
    planar_object_recognizer trained;
    vuSrand(3);
    SmallTraining(trained);
    trained.tree_depth = c.depth;
    trained.GetGenerator().SetNoiseLevel(c.noise);
    ASSERT_TRUE(trained.BuildOrLoad(true, true, model, name, c.patch, 120, c.radius, 2, c.levels,
                                    nullptr));
    planar_object_recognizer loaded;
    vuSrand(11);
    ASSERT_TRUE(loaded.LoadCache(name));
    EXPECT_EQ(ForestBytes(loaded), ForestBytes(trained));
    EXPECT_EQ(loaded.GetParameters().noise_level, c.noise);
    // The same noise level as the new generator's is drawn again too.
    const int afterLoad = vuRand();
    vuSrand(11);
    for (int k = 0; k < 2 * affine_image_generator::noise_table_size; ++k) vuRand();
    EXPECT_EQ(afterLoad, vuRand());
  }
}

// A training that cannot draw its views fails with one line on standard error.
TEST_F(SmallModel, AFailedTrainingGivesItsCauseOnStandardError) {
  planar_object_recognizer r;
  SmallTraining(r);
  r.GetGenerator().SetScaleRangesWithProduct(0.5f, 0.6f, 0.5f, 0.6f, 2.0f, 3.0f);
  vuLogCapture log;
  vuConsoleCapture console;
  vuSrand(3);
  EXPECT_FALSE(r.BuildOrLoad(true, false, model, "", 24, 120, 3, 6, 3, nullptr));
  EXPECT_NE(console.Error().find("training of model failed: the training views cannot be drawn\n"),
            std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("training of model failed")) << log.Text();
}

TEST_F(SmallModel, ARegionFileIsNamedInTheLogOrOnTheConsoleAndUsed) {
  // The image file named by the name, with its ".roi" beside it; a corner may
  // lie beyond the picture.
  const std::string name = Scratch("roi") + "/poster.bmp";
  CreateDirectoryRecursive(name.substr(0, name.rfind('/')));
  ASSERT_TRUE(cv::imwrite(name, *model));
  WriteBytes(name + ".roi", {'1', '0', ' ', '-', '3', ' ', '1', '8', '9', ' ', '1', '0', ' ',
                             '1', '8', '9', ' ', '1', '3', '9', ' ', '1', '0', ' ', '1', '3', '9', '\n'});
  const int expected[8] = {10, -3, 189, 10, 189, 139, 10, 139};
  for (bool console : {false, true}) {
    SCOPED_TRACE(console ? "console" : "log");
    planar_object_recognizer::SetRoiOnConsole(console);
    vuLogCapture log;
    vuConsoleCapture out;
    planar_object_recognizer r;
    vuSrand(3);
    SmallTraining(r);
    const bool built = r.BuildOrLoad(true, false, static_cast<const cv::Mat*>(nullptr), name, 24,
                                     120, 3, 6, 3, nullptr);
    planar_object_recognizer::SetRoiOnConsole(false);
    ASSERT_TRUE(built);
    EXPECT_TRUE(std::equal(expected, expected + 8, r.GetParameters().roi));
    const std::string text = "Reading ROI from file " + name + ".roi";
    EXPECT_EQ(log.Contains(text), !console) << log.Text();
    EXPECT_EQ(out.Out().find(text + ".\n") != std::string::npos, console) << out.Out();
  }
}

TEST_F(SmallModel, IsCachedStopsAtTheFirstMissingFileInItsOrder) {
  const std::string name = Scratch("order") + "/target.bmp";
  planar_object_recognizer trained;
  Train(trained, 5, name, true);
  const std::string folder = name + ".classifier";
  const char* order[] = {"/parameters.bin", "/original_image.bmp", "/corners.txt",
                         "/keypoints.bin", "/forest.bin"};
  std::vector<std::vector<uint8_t>> saved;
  for (const char* f : order) saved.push_back(FileBytes(folder + f));
  for (int gone = 4; gone >= 0; --gone) {
    std::remove((folder + order[gone]).c_str());
    std::string missing;
    EXPECT_FALSE(planar_object_recognizer::IsCached(name, &missing));
    EXPECT_EQ(missing, order[gone]);
    planar_object_recognizer r;
    EXPECT_FALSE(r.LoadCache(name));
  }
  for (int i = 0; i < 5; ++i) WriteBytes(folder + order[i], saved[i]);
  EXPECT_TRUE(planar_object_recognizer::IsCached(name));
}

TEST_F(SmallModel, BadCacheFilesAreRefusedAndTheModelKept) {
  const std::string name = Scratch("corrupt") + "/target.bmp";
  planar_object_recognizer trained;
  Train(trained, 6, name, true);
  const std::string folder = name + ".classifier";
  const std::vector<uint8_t> good = ForestBytes(trained);
  vuCheckSiteRecorder recorder;
  struct Case {
    const char* file;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"/parameters.bin", [](std::vector<uint8_t>& b) { vuByteOrder::Store<int32_t>(&b[8], -5); }},
      {"/parameters.bin", [](std::vector<uint8_t>& b) { vuByteOrder::Store<int32_t>(&b[96], 99); }},
      {"/parameters.bin", [](std::vector<uint8_t>& b) { vuByteOrder::Store<int32_t>(&b[8], 16); }},
      {"/keypoints.bin", [](std::vector<uint8_t>& b) { b.resize(b.size() - 5); }},
      {"/keypoints.bin", [](std::vector<uint8_t>& b) { vuByteOrder::Store<int32_t>(&b[0], 1 << 30); }},
      {"/keypoints.bin", [](std::vector<uint8_t>& b) { vuByteOrder::Store<float>(&b[4 + 24], 7.0f); }},
      {"/keypoints.bin", [](std::vector<uint8_t>& b) { b.resize(4 + 28); vuByteOrder::Store<int32_t>(&b[0], 1); }},
      {"/corners.txt", [](std::vector<uint8_t>& b) { b.assign({'1', ' ', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}); }},
      {"/original_image.bmp", [](std::vector<uint8_t>& b) { b.resize(40); }},
      {"/forest.bin", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
      {"/forest.bin", [](std::vector<uint8_t>& b) { vuByteOrder::Store<int32_t>(&b[48], 1 << 20); }},
  };
  for (const Case& c : cases) {
    const std::string path = folder + c.file;
    const std::vector<uint8_t> original = FileBytes(path);
    std::vector<uint8_t> bad = original;
    c.spoil(bad);
    WriteBytes(path, bad);
    planar_object_recognizer r;
    Train(r, 6);
    EXPECT_FALSE(r.LoadCacheFiles(folder)) << c.file;
    EXPECT_EQ(ForestBytes(r), good) << c.file << ": the recogniser keeps its model";
    // A bad cache counts as absent: BuildOrLoad trains again (and rewrites it).
    planar_object_recognizer rebuilt;
    vuSrand(6);
    SmallTraining(rebuilt);
    const int corners[8] = {10, 10, 189, 10, 189, 139, 10, 139};
    ASSERT_TRUE(rebuilt.BuildOrLoad(false, false, model, "", 24, 120, 3, 6, 3, corners));
    WriteBytes(path, original);
  }
  planar_object_recognizer r;
  EXPECT_TRUE(r.LoadCacheFiles(folder));
}

// What the reading does not check loads as it stands: a parameter file of
// another length (the fields it lacks keep the recogniser's values), bytes
// after the model points, fewer than eight corners (the others stay unset:
// the whole image), corners far outside the image, a point's level between
// two levels (its whole part is the level).
TEST_F(SmallModel, CacheFilesTheReadingDoesNotCheckLoadAsTheyStand) {
  const std::string name = Scratch("lenient") + "/target.bmp";
  planar_object_recognizer trained;
  Train(trained, 6, name, true);
  const std::string folder = name + ".classifier";
  const auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); };
  struct Case {
    const char* name;
    const char* file;
    std::function<void(std::vector<uint8_t>&)> change;
    std::function<void(planar_object_recognizer&)> check;
  } cases[] = {
      {"longer parameters", "/parameters.bin", [](std::vector<uint8_t>& b) { b.resize(b.size() + 8, 7); },
       [](planar_object_recognizer& r) { EXPECT_EQ(r.GetParameters().level_number_gausspyr, 3); }},
      {"shorter parameters", "/parameters.bin",
       [](std::vector<uint8_t>& b) {
         vuByteOrder::Store<int32_t>(&b[0], 77);
         b.resize(60);
       },
       [](planar_object_recognizer& r) {
         EXPECT_EQ(r.GetParameters().max_keypoint_number, 77);
         EXPECT_EQ(r.GetParameters().level_number_gausspyr, 3);
       }},
      {"theta range not a number", "/parameters.bin",
       [](std::vector<uint8_t>& b) { vuByteOrder::Store<float>(&b[48], std::nanf("")); },
       [](planar_object_recognizer& r) { EXPECT_TRUE(std::isnan(r.GetParameters().min_theta)); }},
      {"bytes after the points", "/keypoints.bin", [](std::vector<uint8_t>& b) { b.resize(b.size() + 5, 1); },
       nullptr},
      {"five corners", "/corners.txt", [&](std::vector<uint8_t>& b) { b = text("12 11\n180 10\n189"); },
       nullptr},
      {"no corner", "/corners.txt", [&](std::vector<uint8_t>& b) { b = text("\n"); }, nullptr},
      {"corners far outside", "/corners.txt",
       [&](std::vector<uint8_t>& b) { b = text("5 -2000000\n2147483647 -2000000\n2147483647 2147483647\n-2147483648 2147483647\n"); },
       [](planar_object_recognizer& r) {
         int c[8];
         r.GetGenerator().GetCorners(c);
         EXPECT_EQ(c[0], 5);
         EXPECT_EQ(c[1], -2000000);
         EXPECT_EQ(c[2], INT_MAX);
         EXPECT_EQ(c[6], INT_MIN);
       }},
      {"level between levels", "/keypoints.bin",
       [](std::vector<uint8_t>& b) { vuByteOrder::Store<float>(&b[4 + 24], 1.5f); },
       [](planar_object_recognizer& r) { EXPECT_EQ((*r.GetModelPoints())[0].level, 1.5f); }},
  };
  const cv::Mat frame = RenderView(*model, ViewHomography(model->size(), 0.2, 0.2, 0.5, 1.2, 160, 120),
                                   cv::Size(320, 240), cv::Mat(), ViewDegradation(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + c.file;
    const std::vector<uint8_t> original = FileBytes(path);
    std::vector<uint8_t> changed = original;
    c.change(changed);
    WriteBytes(path, changed);
    planar_object_recognizer r;
    EXPECT_TRUE(r.LoadCacheFiles(folder));
    EXPECT_EQ(ForestBytes(r), ForestBytes(trained));
    if (c.check) c.check(r);
    vuSrand(5);
    r.DetectAndRefine(frame);
    WriteBytes(path, original);
  }
}

}  // namespace

TEST_F(SmallModel, GuidedMatchingBringsMoreRightMatchesAndNeverAWrongView) {
  planar_object_recognizer r;
  r.robust_recognition = true;
  Train(r, 9);
  // Views tilted by about 60 degrees. Which of them the small model's first
  // fit catches depends on the compiler's rounding in training; whatever it
  // catches, matching again never loses a view nor reports a wrong one.
  for (int i = 0; i <= 12; ++i) {
    SCOPED_TRACE(i);
    const cv::Matx33d H =
        ViewHomography(model->size(), 0.4 * i, 1.0 + 0.01 * i, 0.7 * i, 1.2, 160, 120);
    const cv::Mat frame = RenderView(*model, H, cv::Size(320, 240),
                                     TexturedImage(320, 240, 50 + i), ViewDegradation(), 3);
    r.guided_match_radius = 0;
    vuSrand(5);
    const bool first = r.DetectInImage(frame);
    r.guided_match_radius = 8;
    vuSrand(5);
    const bool guided = r.DetectInImage(frame);
    EXPECT_TRUE(guided || !first);
    if (guided) {
      EXPECT_LT(CornerError(r, H, model->size()), 1.5);
    }
    if (i != 3 && i != 8) continue;  // two views the first matches mostly miss

    // Through the true homography: every keypoint is matched to a model point
    // it brings within the radius, and more of them right than the classifier's
    // best matches are.
    auto right = [&](const point_match& m) {
      const double s = 1 << int(m.model->level), f = 1 << int(m.frame_point->level);
      const cv::Point2d p = Apply(H, m.model->u * s, m.model->v * s);
      return std::hypot(p.x - m.frame_point->u * f, p.y - m.frame_point->v * f) < 2.0 * f;
    };
    r.MatchKeypoints();
    const auto firstRight = std::count_if(r.GetMatches().begin(), r.GetMatches().end(), right);
    float* h = const_cast<homography&>(r.GetHomography()).data();
    for (int k = 0; k < 9; ++k) h[k] = static_cast<float>(H.val[k]);
    ASSERT_TRUE(r.GuidedMatches(6.0));
    for (const point_match& m : r.GetMatches()) {
      const double s = 1 << int(m.model->level), f = 1 << int(m.frame_point->level);
      const cv::Point2d p = Apply(H, m.model->u * s, m.model->v * s);
      EXPECT_LT(std::hypot(p.x - m.frame_point->u * f, p.y - m.frame_point->v * f),
                6.0 * std::pow(1.5, int(m.frame_point->level)) + 1e-3);
    }
    EXPECT_GT(std::count_if(r.GetMatches().begin(), r.GetMatches().end(), right), 2 * firstRight);
  }
}

TEST_F(SmallModel, RansacDrawsAmongTheFewWellScoredMatches) {
  planar_object_recognizer r;
  r.robust_recognition = true;
  Train(r, 9);
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  ASSERT_TRUE(r.SetInputImage(RenderView(*model, H, cv::Size(320, 240),
                                         TexturedImage(320, 240, 77), ViewDegradation(), 3)));
  r.MatchKeypoints();
  std::vector<float> scores;
  for (const point_match& m : r.GetMatches()) scores.push_back(m.score);
  ASSERT_GT(scores.size(), 40u);
  std::sort(scores.rbegin(), scores.rend());
  // Only three matches (or a few more on a tie) qualify: every draw still
  // finds three distinct ones, none below the threshold.
  const float threshold = scores[2];
  vuSrand(3);
  for (int draw = 0; draw < 200; ++draw) {
    int a = -1, b = -1, c = -1;
    ASSERT_TRUE(r.PickThreeMatches(threshold, a, b, c));
    EXPECT_TRUE(a != b && b != c && a != c);
    for (int i : {a, b, c}) EXPECT_GE(r.GetMatches()[i].score, threshold);
  }
  int a, b, c;
  EXPECT_FALSE(r.PickThreeMatches(scores[0] + 1.0f, a, b, c));
}
