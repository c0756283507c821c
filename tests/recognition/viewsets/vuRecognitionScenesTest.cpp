// The planar recogniser on views of the sequence tool's card: plain (its
// defaults) and robust, never a wrong pose reported as found, and the
// detection rates they reach on such views, steep ones included
// (bench/recognition compares them with ORB and SIFT).

#include <gtest/gtest.h>

#include <cstdio>

#include "core/Base/vuRandom.h"
#include "geometry/Image/vuHomography.h"
#include "recognition/viewsets/vuPlanarObjectRecognizer.h"
#include "tests/recognition/viewsets/vuRecognitionScenes.h"

namespace {

using namespace vuRecognitionScenes;

struct Tally {
  int right = 0, wrong = 0, rightUpTo35 = 0, upTo35 = 0, rightSteep = 0, steep = 0;
  double worstRight = 0;
};

/// Detections of the scene's views and empty frames; a pose whose worst
/// corner is more than `limit` pixels off is wrong.
Tally Measure(planar_object_recognizer& r, const Scene& scene, double limit) {
  Tally t;
  vuSrand(7);
  for (const View& v : scene.views) {
    const bool found = r.DetectAndRefine(v.frame);
    t.upTo35 += v.tilt <= 35;
    t.steep += v.tilt >= 55;
    if (!found) continue;
    cv::Matx33d H;
    for (int k = 0; k < 9; ++k) H.val[k] = r.GetHomography().data()[k];
    const double error = WorstCornerError(H, v.truth, scene.model.size());
    if (error > limit) {
      ++t.wrong;
      continue;
    }
    ++t.right;
    t.rightUpTo35 += v.tilt <= 35;
    t.rightSteep += v.tilt >= 55;
    t.worstRight = std::max(t.worstRight, error);
  }
  for (const cv::Mat& frame : scene.empty)
    if (r.DetectAndRefine(frame)) ++t.wrong;
  return t;
}

void Print(const char* what, const planar_object_recognizer& r, const Tally& t, size_t views) {
  std::printf("%s: %d model points, %d / %zu found (%d / %d up to 35 degrees, %d / %d at 55 "
              "and 60), %d wrong, worst right corner %.2f px\n",
              what, r.GetModelPointCount(), t.right, views, t.rightUpTo35, t.upTo35, t.rightSteep,
              t.steep, t.wrong, t.worstRight);
}

const Scene& Card() {
  static const Scene scene =
      MakeScene(vueSequenceScene::Planar, 11, {0, 20, 35, 45, 55, 60}, 6, 8);
  return scene;
}

TEST(vuRecognitionScenes, PlainRecognizerConfirmsItsFitsAndReportsNoWrongPoseOnTheCard) {
  const Scene& scene = Card();
  vuSrand(2024);
  planar_object_recognizer r;
  const vusRecognizerParameters d;
  ASSERT_TRUE(r.BuildOrLoad(true, false, &scene.model, "", d.patch_size, d.max_keypoint_number,
                            d.yape_radius, d.tree_number, d.level_number_gausspyr, nullptr));
  const Tally confirmed = Measure(r, scene, 10.0);
  Print("card, plain", r, confirmed, scene.views.size());
  // Unconfirmed, chance fits and near misses are reported many pixels off
  // (on this scene 9 of 16 detections, a corner 18 to 90 pixels off).
  r.confirm_detections = false;
  const Tally unconfirmed = Measure(r, scene, 10.0);
  Print("card, plain unconfirmed", r, unconfirmed, scene.views.size());
  EXPECT_GT(unconfirmed.wrong, 0);
  // The checks only refuse: none of those, most of the right refined fits
  // (whose corners are a few pixels off), found on a quarter of the gentle
  // views or more.
  EXPECT_EQ(confirmed.wrong, 0);
  EXPECT_GE(2 * confirmed.right, unconfirmed.right);
  EXPECT_GE(confirmed.rightUpTo35, confirmed.upTo35 / 4);
}

TEST(vuRecognitionScenes, RobustRecognizerReportsNoWrongPoseOnTheCard) {
  const Scene& scene = Card();
  vuSrand(2024);
  planar_object_recognizer r;
  r.robust_recognition = true;
  // Trained as configurations train it: 100 views at 0.1, bins on.
  const vusRecognizerParameters d;
  r.SetTrainingValues(d.views_number, d.min_view_rate, d.sample_number_for_refining, d.tree_depth,
                      d.use_bins_when_creating_model);
  ASSERT_TRUE(r.BuildOrLoad(true, false, &scene.model, "", d.patch_size, d.max_keypoint_number,
                            d.yape_radius, d.tree_number, d.level_number_gausspyr, nullptr));
  const Tally t = Measure(r, scene, 5.0);
  Print("card, robust", r, t, scene.views.size());
  EXPECT_EQ(t.wrong, 0);
  EXPECT_GE(t.rightUpTo35, t.upTo35 * 8 / 10);
  // The default finds none of the steep views; how many of them the robust
  // one finds moves by one or two with the compiler's arithmetic.
  EXPECT_GE(t.rightSteep, t.steep / 3);
  EXPECT_GE(t.right, static_cast<int>(scene.views.size()) * 7 / 10);

  // Guided matches lie near the fit they were chosen by and support any fit:
  // every detection, guided or not, is confirmed over the classifier's own
  // matches, which it reports with their support.
  for (const View& v : scene.views) {
    vuSrand(7);
    if (!r.DetectInImage(v.frame)) continue;
    const std::vector<point_match> reported = r.GetMatches();
    const int quality = r.GetDetectionQuality();
    EXPECT_EQ(quality, r.CountFinalSupport());
    EXPECT_GE(quality, r.MinimumFinalSupport());
    r.MatchKeypoints();
    ASSERT_EQ(r.GetMatches().size(), reported.size());
    for (size_t k = 0; k < reported.size(); ++k) {
      EXPECT_EQ(r.GetMatches()[k].model, reported[k].model);
      EXPECT_EQ(r.GetMatches()[k].score, reported[k].score);
    }
  }
}

}  // namespace
