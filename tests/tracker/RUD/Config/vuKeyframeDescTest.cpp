// Keyframe descriptions: the pose in Euler form and the mirror image of a
// planar keyframe (pose, image and zones).

#include "tracker/RUD/Config/vuKeyframeDesc.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuRotation.h"

namespace {

constexpr double kWidth = 100, kHeight = 60;

/// A slanted view of the plane with a textured picture and two zones.
void MakePlanarKeyframe(vusKeyframeDesc& desc) {
  desc.camera.width = 320;
  desc.camera.height = 240;
  // A centred principal point: the mirror image is then seen by the same camera.
  desc.camera.px = 160;
  desc.camera.py = 120;
  desc.camera.fx = desc.camera.fy = 400;
  FptProjectionMatrix pose;
  pose.SetPoseEuler(6, -4, 260, 0.35, -0.25, 0.1);
  desc.SetRotation(pose.R);
  desc.SetTranslation(pose.T);
  IplImage* image = cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1);
  cv::Mat m = cv::cvarrToMat(image);
  cv::randu(m, 0, 255);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
  cv::rectangle(m, cv::Rect(20, 30, 60, 40), cv::Scalar(255), -1);
  desc.SetImage(image);
  cvReleaseImage(&image);
  for (float u : {0.1f, 0.6f}) {
    auto zone = std::make_unique<vusPointingZone>();
    zone->locU = u;
    zone->locV = 0.2f;
    zone->width = 0.25f;
    zone->height = 0.3f;
    desc.pointing->zones.push_back(std::move(zone));
  }
}

TEST(KeyframeDesc, FlipMirrorsPoseImageAndZones) {
  for (bool horizontal : {true, false}) {
    vusKeyframeDesc desc;
    MakePlanarKeyframe(desc);
    const vusKeyframeDesc original(desc);

    ASSERT_TRUE(desc.Flip(horizontal, kWidth, kHeight));
    // The corner (w/2, h/2) seen before shows, mirrored, at (-w/2, h/2) now.
    FptProjectionMatrix before, after;
    before.SetCameraFromRecord(original.camera);
    before.SetPose(original.rotation, original.translation);
    after.SetCameraFromRecord(desc.camera);
    after.SetPose(desc.rotation, desc.translation);
    double u0, v0, u1, v1;
    before.Project(u0, v0, kWidth / 2, kHeight / 2, 0);
    after.Project(u1, v1, -kWidth / 2, kHeight / 2, 0);
    EXPECT_NEAR(u1, horizontal ? 320 - u0 : u0, 1e-6);
    EXPECT_NEAR(v1, horizontal ? v0 : 240 - v0, 1e-6);
    // The picture and the zones are mirrored the same way.
    const IplImage* a = original.GetImage();
    const IplImage* b = desc.GetImage();
    const int x = 25, y = 37;
    const int mx = horizontal ? 319 - x : x, my = horizontal ? y : 239 - y;
    EXPECT_EQ(CV_IMAGE_ELEM(a, uint8_t, y, x), CV_IMAGE_ELEM(b, uint8_t, my, mx));
    const vusPointingZone& zone = *desc.pointing->zones[0];
    EXPECT_FLOAT_EQ(zone.locU, horizontal ? 1.0f - 0.1f - 0.25f : 0.1f);
    EXPECT_FLOAT_EQ(zone.locV, horizontal ? 0.2f : 1.0f - 0.2f - 0.3f);

    ASSERT_TRUE(desc.Flip(horizontal, kWidth, kHeight));
    EXPECT_TRUE(ImagesEqual(desc.GetImage(), original.GetImage(), true));
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(desc.pointing->zones[i]->locU, original.pointing->zones[i]->locU, 1e-6);
      EXPECT_NEAR(desc.pointing->zones[i]->locV, original.pointing->zones[i]->locV, 1e-6);
    }
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(desc.rotation[i], original.rotation[i], 1e-7);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(desc.translation[i], original.translation[i], 1e-5);
  }
}

TEST(KeyframeDesc, FlipWithoutASolutionChangesNothing) {
  vusKeyframeDesc desc;
  MakePlanarKeyframe(desc);
  const vusKeyframeDesc original(desc);
  EXPECT_FALSE(desc.Flip(true, 0, 0));  // all corners in one point
  EXPECT_FALSE(desc.Differs(original));
}

TEST(KeyframeDesc, PoseEulerInvertsTheAngles) {
  vusKeyframeDesc desc;
  double r[9];
  EulerToRotationMatrix(0.2f, -0.3f, 0.4f, r);
  desc.SetRotation(r);
  const double t[3] = {1, 2, 3};
  desc.SetTranslation(t);
  double x, y, z, a, b, c;
  desc.GetPoseEuler(x, y, z, a, b, c);
  EXPECT_EQ(z, 3.0);
  EXPECT_NEAR(a, -0.2, 1e-6);
  EXPECT_NEAR(b, 0.3, 1e-6);
  EXPECT_NEAR(c, -0.4, 1e-6);
}

}  // namespace
