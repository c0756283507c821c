// The planar recogniser with its defaults on views of the sequence tool's card:
// never a wrong pose reported as found, and the detection rate it reaches on
// such views, steep ones included (bench/recognition compares it with ORB and SIFT).

#include <gtest/gtest.h>

#include <cstdio>

#include "core/Base/vuRandom.h"
#include "geometry/Image/vuHomography.h"
#include "recognition/viewsets/vuPlanarObjectRecognizer.h"
#include "tests/recognition/viewsets/vuRecognitionScenes.h"

namespace {

using namespace vuRecognitionScenes;

TEST(vuRecognitionScenes, DefaultRecognizerReportsNoWrongPoseOnTheCard) {
  const Scene scene = MakeScene(vueSequenceScene::Planar, 11, {0, 20, 35, 45, 55, 60}, 6, 8);
  vuSrand(2024);
  planar_object_recognizer r;
  const vusRecognizerParameters d;
  ASSERT_TRUE(r.BuildOrLoad(true, false, &scene.model, "", d.patch_size, d.max_keypoint_number,
                            d.yape_radius, d.tree_number, d.level_number_gausspyr, nullptr));
  int right = 0, wrong = 0, rightUpTo35 = 0, upTo35 = 0, rightSteep = 0, steep = 0;
  double worstRight = 0;
  for (const View& v : scene.views) {
    const bool found = r.DetectInImage(v.frame);
    upTo35 += v.tilt <= 35;
    steep += v.tilt >= 55;
    if (!found) continue;
    // The reported homography is the one the quality describes.
    EXPECT_GE(r.GetDetectionQuality(), r.MinimumFinalSupport());
    cv::Matx33d H;
    for (int k = 0; k < 9; ++k) H.val[k] = r.GetHomography().data()[k];
    const double error = WorstCornerError(H, v.truth, scene.model.size());
    if (error > 5.0) {
      ++wrong;
      ADD_FAILURE() << "tilt " << v.tilt << ": reported with a corner " << error << " px off";
      continue;
    }
    ++right;
    rightUpTo35 += v.tilt <= 35;
    rightSteep += v.tilt >= 55;
    worstRight = std::max(worstRight, error);
  }
  for (const cv::Mat& frame : scene.empty) {
    if (r.DetectInImage(frame)) ++wrong;
  }
  std::printf("card: %d model points, %d / %zu found (%d / %d up to 35 degrees, %d / %d at 55 "
              "and 60), %d wrong, worst right corner %.2f px\n",
              r.GetModelPointCount(), right, scene.views.size(), rightUpTo35, upTo35, rightSteep,
              steep, wrong, worstRight);
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(rightUpTo35, upTo35 * 8 / 10);
  EXPECT_GE(rightSteep, steep / 2);
  EXPECT_GE(right, static_cast<int>(scene.views.size()) * 7 / 10);
}

}  // namespace
