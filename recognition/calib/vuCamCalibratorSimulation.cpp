// Simulated cameras and views: reference intrinsics, camera transforms and
// noisy projections of pattern points.
#include "recognition/calib/vuCamCalibrator.h"

#include "recognition/calib/vuCamCalibratorDetail.h"

using namespace camcalib;

// f is the vertical focal length and a the horizontal-to-vertical ratio: f = 800 and a = 1.25 give
// fx = 1000 and fy = 800. An unknown camera is ignored.
void CamCalibrator::SetReferenceIntrinsics(int camera, double f, double a, double u0, double v0) {
  if (!GetCamera(camera)) return;
  CamCalibCamera& c = *v_camera[camera];
  c.ref_f = f;
  c.ref_a = a;
  c.ref_u0 = u0;
  c.ref_v0 = v0;
  *c.m_ref_k = MakeK(f * a, f, u0, v0);
}

void CamCalibrator::SetCameraIdentity(int camera) {
  if (GetCamera(camera)) *v_camera[camera]->m_transform = cv::Mat::eye(3, 4, CV_64F);
}

// Stores [R | -t], the sign convention of SplitTransform. With zero angles, tz = -5 therefore
// places the world origin at depth +5.
void CamCalibrator::SetCameraTransform(int camera, double alpha, double beta, double gamma,
                                       double tx, double ty, double tz) {
  if (!GetCamera(camera)) return;
  const cv::Matx33d R = RotationXYZ(alpha, beta, gamma);
  cv::Mat& M = *v_camera[camera]->m_transform;
  M = cv::Mat(3, 4, CV_64F);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) M.at<double>(r, c) = R(r, c);
  M.at<double>(0, 3) = -tx;
  M.at<double>(1, 3) = -ty;
  M.at<double>(2, 3) = -tz;
}

// Places planar pattern points in space and keeps them as homogeneous 3D points. The image points
// are mere placeholders until ProjectSimulatedView fills them in.
bool CamCalibrator::AddSimulatedView(int camera, const std::vector<double>& x,
                                     const std::vector<double>& y, double alpha, double beta,
                                     double gamma, double tx, double ty, double tz) {
  if (!AddEmptyView(camera)) return false;
  CamCalibPoints& p = v_camera[camera]->v_view.back()->points;
  const cv::Matx33d R = RotationXYZ(alpha, beta, gamma);
  // Surplus coordinates in the longer list are ignored.
  p.n = static_cast<int>(std::min(x.size(), y.size()));
  for (int i = 0; i < p.n; ++i) {
    p.x.push_back(x[i]);
    p.y.push_back(y[i]);
    // The translation is subtracted, as in SetCameraTransform.
    const cv::Vec3d X = R * cv::Vec3d(x[i], y[i], 0) - cv::Vec3d(tx, ty, tz);
    p.v_point3d.push_back((cv::Mat_<double>(4, 1) << X[0], X[1], X[2], 1.0));
    p.v_image.push_back((cv::Mat_<double>(3, 1) << 0.0, 0.0, 1.0));
  }
  return true;
}

// Requires one 3D point per pattern point, which AddSimulatedView provides; otherwise it returns
// false and changes nothing.
bool CamCalibrator::ProjectSimulatedView(int camera, int view, double deviation) {
  CamCalibView* v = View(camera, view);
  if (!v || static_cast<int>(v->points.v_point3d.size()) != v->points.n) return false;
  const CamCalibCamera& c = *v_camera[camera];
  const cv::Mat P = *c.m_ref_k * *c.m_transform;
  CamCalibPoints& p = v->points;
  for (int i = 0; i < p.n; ++i) {
    cv::Mat q = P * p.v_point3d[i];
    const double w = q.at<double>(2);
    // Noise is added after the division, so the deviation is in pixels whatever the depth, with
    // separate draws for u and v.
    const double u = q.at<double>(0) / w + Gaussian(deviation);
    const double vv = q.at<double>(1) / w + Gaussian(deviation);
    p.v_image[i] = (cv::Mat_<double>(3, 1) << u, vv, 1.0);
  }
  return true;
}
