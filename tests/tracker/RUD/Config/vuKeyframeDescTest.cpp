// Keyframe descriptions: the pose in Euler form and the mirror image of a
// planar keyframe (pose, image and zones).

#include "tracker/RUD/Config/vuKeyframeDesc.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuRotation.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionCPU.h"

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
    // The mirrored pose is the closed-form P3P of the corners: exact up to its
    // rounding (some 1e-5 px here).
    EXPECT_NEAR(u1, horizontal ? 320 - u0 : u0, 1e-3);
    EXPECT_NEAR(v1, horizontal ? v0 : 240 - v0, 1e-3);
    // The picture is mirrored the way asked; the zones, in the page's front
    // view, sideways either way.
    const IplImage* a = original.GetImage();
    const IplImage* b = desc.GetImage();
    const int x = 25, y = 37;
    const int mx = horizontal ? 319 - x : x, my = horizontal ? y : 239 - y;
    EXPECT_EQ(CV_IMAGE_ELEM(a, uint8_t, y, x), CV_IMAGE_ELEM(b, uint8_t, my, mx));
    const vusPointingZone& zone = *desc.pointing->zones[0];
    EXPECT_FLOAT_EQ(zone.locU, 1.0f - 0.1f - 0.25f);
    EXPECT_FLOAT_EQ(zone.locV, 0.2f);

    ASSERT_TRUE(desc.Flip(horizontal, kWidth, kHeight));
    EXPECT_TRUE(ImagesEqual(desc.GetImage(), original.GetImage(), true));
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(desc.pointing->zones[i]->locU, original.pointing->zones[i]->locU, 1e-6);
      EXPECT_NEAR(desc.pointing->zones[i]->locV, original.pointing->zones[i]->locV, 1e-6);
    }
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(desc.rotation[i], original.rotation[i], 1e-5);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(desc.translation[i], original.translation[i], 1e-3);
  }
}

/// A slanted view of a page whose two zones cover a bright and a dark block on
/// a mid-grey page: the page is drawn front-on and projected into the image
/// with the keyframe's pose.
void MakePageKeyframe(vusKeyframeDesc& desc) {
  MakePlanarKeyframe(desc);
  const int pageWidth = 300, pageHeight = 180;  // front view: row 0 at y = +h/2
  cv::Mat page(pageHeight, pageWidth, CV_8UC1, cv::Scalar(128));
  const uint8_t shades[2] = {230, 30};
  for (size_t i = 0; i < 2; ++i) {
    const vusPointingZone& z = *desc.pointing->zones[i];
    page(cv::Rect(cvRound(z.locU * pageWidth), cvRound(z.locV * pageHeight),
                  cvRound(z.width * pageWidth), cvRound(z.height * pageHeight)))
        .setTo(shades[i]);
  }
  FptProjectionMatrix pose;
  pose.SetCameraFromRecord(desc.camera);
  pose.SetPose(desc.rotation, desc.translation);
  const double corners[4][2] = {{-kWidth / 2, kHeight / 2}, {kWidth / 2, kHeight / 2},
                                {kWidth / 2, -kHeight / 2}, {-kWidth / 2, -kHeight / 2}};
  const cv::Point2f pageCorners[4] = {{0, 0}, {float(pageWidth), 0},
                                      {float(pageWidth), float(pageHeight)}, {0, float(pageHeight)}};
  cv::Point2f seen[4];
  for (int i = 0; i < 4; ++i) {
    double u, v;
    pose.Project(u, v, corners[i][0], corners[i][1], 0);
    seen[i] = cv::Point2f(float(u), float(v));
  }
  cv::Mat picture(240, 320, CV_8UC1, cv::Scalar(0));
  cv::warpPerspective(page, picture, cv::getPerspectiveTransform(pageCorners, seen),
                      picture.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  IplImage header = cvIplImage(picture);
  desc.SetImage(&header);
}

/// Mean of the front view (the reference image pointing detection renders)
/// over the middle of each zone.
std::vector<double> ShadesUnderZones(const vusKeyframeDesc& desc) {
  vucRUD_PointingDetectionCPU detection(false);
  detection.Setup(desc, kWidth, kHeight, desc.camera);
  double W = 0, H = 0;
  detection.GetReferenceSize(W, H);
  const cv::Mat front = cv::cvarrToMat(detection.GetReferenceImage());
  std::vector<double> shades;
  for (const auto& z : desc.pointing->zones) {
    const cv::Rect area(int(W * z->locU), int(H * z->locV), int(W * z->width),
                        int(H * z->height));
    const int mx = area.width / 5, my = area.height / 5;
    shades.push_back(cv::mean(front(cv::Rect(area.x + mx, area.y + my, area.width - 2 * mx,
                                             area.height - 2 * my)))[0]);
  }
  return shades;
}

// A button stays over the print it was drawn on, whichever way the picture
// is flipped.
TEST(KeyframeDesc, FlipKeepsEachZoneOverItsPageContent) {
  for (bool horizontal : {true, false}) {
    vusKeyframeDesc desc;
    MakePageKeyframe(desc);
    const std::vector<double> before = ShadesUnderZones(desc);
    ASSERT_GT(before[0], 200) << "zone 0 lies on the bright block";
    ASSERT_LT(before[1], 60) << "zone 1 lies on the dark block";
    ASSERT_TRUE(desc.Flip(horizontal, kWidth, kHeight));
    const std::vector<double> after = ShadesUnderZones(desc);
    for (size_t i = 0; i < 2; ++i)
      EXPECT_NEAR(after[i], before[i], 15) << (horizontal ? "horizontal" : "vertical") << " zone " << i;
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
