#pragma once
// A printed planar target with three buttons, seen by a 640 x 480 camera:
// the print is a photograph-like texture (shapes of many grey levels,
// blurred, with grain); the camera frame is the print warped through the
// pose's plane homography, with sensor noise; a hand is a smooth skin-toned
// blob drawn over a button in the frame.

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/KeyframeRenders/vuKfRender.h"
#include "tests/support/vuTestCamera.h"

namespace vuPointingFixture {

constexpr double kPlaneWidth = 300.0;
constexpr double kPlaneHeight = 200.0;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

/// Buttons as fractions of the print: locU, locV, width, height.
struct Zone {
  float u, v, w, h;
  const char* name;
};
constexpr Zone kZones[3] = {{0.08f, 0.10f, 0.24f, 0.32f, "play"},
                            {0.40f, 0.55f, 0.24f, 0.32f, "stop"},
                            {0.70f, 0.15f, 0.22f, 0.32f, "next"}};

inline cv::Mat PrintTexture(int width, int height, uint64_t seed = 11) {
  cv::Mat t(height, width, CV_8UC1, cv::Scalar(128));
  cv::RNG rng(seed);
  for (int i = 0; i < 900; ++i) {
    const cv::Point c(rng.uniform(0, width), rng.uniform(0, height));
    const int grey = rng.uniform(0, 256);
    if (i % 3 == 0)
      cv::circle(t, c, rng.uniform(3, 18), grey, -1, cv::LINE_AA);
    else
      cv::rectangle(t, c, c + cv::Point(rng.uniform(4, 30), rng.uniform(4, 30)), grey, -1);
  }
  cv::GaussianBlur(t, t, cv::Size(0, 0), 1.2);
  cv::Mat grain(height, width, CV_16SC1), wide;
  rng.fill(grain, cv::RNG::NORMAL, 0, 3);
  t.convertTo(wide, CV_16S);
  wide += grain;
  wide.convertTo(t, CV_8U);
  return t;
}

inline vusCameraParameterSet CameraSet() {
  return vuTest::PinholeSet(kFrameWidth, kFrameHeight, 800.0, 800.0, 320.0, 240.0);
}

/// The camera facing the print from about 600 units, slightly turned.
inline FptProjectionMatrix Pose(double ax = M_PI - 0.15, double ay = 0.1, double az = 0.05,
                                double x = 10.0, double y = -5.0, double z = 600.0) {
  FptProjectionMatrix p;
  const vusCameraParameterSet s = CameraSet();
  p.fx = p.fx0 = s.fx;
  p.fy = p.fy0 = s.fy;
  p.cx = p.cx0 = s.px;
  p.cy = p.cy0 = s.py;
  p.width = p.width0 = s.width;
  p.height = p.height0 = s.height;
  p.SetPoseEuler(x, y, z, ax, ay, az);
  return p;
}

/// Homography from print pixels to frame pixels at the pose.
inline cv::Matx33d PrintToFrame(const cv::Mat& print, const FptProjectionMatrix& pose) {
  double H[9];
  KfPlaneHomography(pose, 0.0, 0.0, H);
  // The print shows the plane frontally: u = fx x + cx, v = -fy y + cy.
  const double fx = print.cols / kPlaneWidth, fy = print.rows / kPlaneHeight;
  const double cx = (print.cols - 1) / 2.0, cy = (print.rows - 1) / 2.0;
  const cv::Matx33d toPlane(1 / fx, 0, -cx / fx, 0, -1 / fy, cy / fy, 0, 0, 1);
  return cv::Matx33d(H) * toPlane;
}

inline cv::Mat CameraFrame(const cv::Mat& print, const FptProjectionMatrix& pose, uint64_t seed = 5) {
  cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(60));
  cv::warpPerspective(print, frame, cv::Mat(PrintToFrame(print, pose)), frame.size(),
                      cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  cv::Mat noise(frame.size(), CV_16SC1), wide;
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 2);
  frame.convertTo(wide, CV_16S);
  wide += noise;
  wide.convertTo(frame, CV_8U);
  return frame;
}

/// A hand over button z: a smooth blob covering the button's print area.
inline void CoverZone(cv::Mat& frame, const cv::Mat& print, const FptProjectionMatrix& pose, int z) {
  const Zone& k = kZones[z];
  const cv::Matx33d H = PrintToFrame(print, pose);
  const cv::Point2d centre(print.cols * (k.u + k.w / 2), print.rows * (k.v + k.h / 2));
  const cv::Vec3d c = H * cv::Vec3d(centre.x, centre.y, 1.0);
  const cv::Vec3d e = H * cv::Vec3d(print.cols * (k.u + k.w), print.rows * (k.v + k.h), 1.0);
  const cv::Point pc(cvRound(c[0] / c[2]), cvRound(c[1] / c[2]));
  const cv::Size axes(cvRound(std::abs(e[0] / e[2] - c[0] / c[2]) * 1.4),
                      cvRound(std::abs(e[1] / e[2] - c[1] / c[2]) * 1.4));
  cv::ellipse(frame, pc, axes, 0, 0, 360, cv::Scalar(175), -1, cv::LINE_AA);
  cv::GaussianBlur(frame(cv::Rect(pc - cv::Point(axes) * 1.2, pc + cv::Point(axes) * 1.2) &
                         cv::Rect(0, 0, frame.cols, frame.rows)),
                   frame(cv::Rect(pc - cv::Point(axes) * 1.2, pc + cv::Point(axes) * 1.2) &
                         cv::Rect(0, 0, frame.cols, frame.rows)),
                   cv::Size(0, 0), 2.0);
}

/// A keyframe whose image is a frontal picture of the print (the auto-
/// initialisation kind), 640 pixels wide.
inline vusKeyframeDesc FrontalKeyframe(const cv::Mat& print) {
  vusKeyframeDesc kf;
  kf.name = "page";
  kf.detectorParams->IsAutoInitKeyframe = true;
  kf.detectorParams->Method = VU_PLANAR_USE_ONLY_IMAGE;
  kf.camera = CameraSet();
  IplImage header = cvIplImage(print);
  kf.SetImage(&header);
  for (const Zone& z : kZones) {
    auto zone = std::make_unique<vusPointingZone>();
    zone->locU = z.u;
    zone->locV = z.v;
    zone->width = z.w;
    zone->height = z.h;
    zone->objectString = z.name;
    kf.pointing->zones.push_back(std::move(zone));
  }
  kf.pointing->IsPointingDetectionKeyframe = true;
  return kf;
}

/// A keyframe taken by the camera at a pose: its image is that camera's frame.
inline vusKeyframeDesc PosedKeyframe(const cv::Mat& print, const FptProjectionMatrix& pose) {
  vusKeyframeDesc kf = FrontalKeyframe(print);
  kf.detectorParams->IsAutoInitKeyframe = false;
  kf.detectorParams->Method = VU_PLANAR_USE_ONLY_KEYFRAME;
  cv::Mat frame = CameraFrame(print, pose, 9);
  IplImage header = cvIplImage(frame);
  kf.SetImage(&header);
  kf.SetRotation(pose.R);
  kf.SetTranslation(pose.T);
  return kf;
}

}  // namespace vuPointingFixture
