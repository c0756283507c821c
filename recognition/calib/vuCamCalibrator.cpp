/*
 * Builds up the cameras with their views and drives the calibration from selection to refinement.
 * A view's position in its camera's list is its index, and the connection matrix is addressed by
 * the same camera and view numbers, so entries are added but not removed one by one. Calibrate
 * first selects homographies, then gives each camera its intrinsics and view poses, and finally
 * hands everything to Optimise, stopping at the first stage that fails. The inspection methods
 * return pointers into matrices the calibrator owns; these dangle after Clear.
 */
#include "recognition/calib/vuCamCalibrator.h"

#include <cstdarg>
#include <ctime>

#include "core/Log/vuLogConsole.h"
#include "geometry/Image/vuHomography.h"

#include "recognition/calib/vuCamCalibratorDetail.h"

using namespace camcalib;

namespace camcalib {

// The text is formatted into a fixed buffer, so a message longer than 1023 characters is cut. It
// is then passed on through "%s", which keeps a percent sign in the finished text from being read
// as a format again.
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char line[1024];
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  LogConsole("%s", line);
}

}  // namespace camcalib

// Constructors and destructors of these types are defined here because the header only
// forward-declares cv::Mat and homography, while destroying their containers and unique_ptr
// members needs the complete types.
CamCalibPoints::CamCalibPoints() = default;
CamCalibPoints::~CamCalibPoints() = default;
// Both matrices exist from the start, so they can be written through without a null test. All
// zeros is no valid rotation: the pose means something only once it has been computed.
CamCalibView::CamCalibView()
    : r_t(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 4, CV_64F))),
      r_t_jacobian(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 9, CV_64F))) {}
CamCalibView::~CamCalibView() = default;

// The estimated matrix and its inverse both start as identity and so agree with each other;
// Calibrate replaces the two together to keep it that way.
CamCalibCamera::CamCalibCamera(int w, int h)
    : width(w),
      height(h),
      m_ref_k(std::make_unique<cv::Mat>(cv::Mat::eye(3, 3, CV_64F))),
      m_transform(std::make_unique<cv::Mat>(cv::Mat::eye(3, 4, CV_64F))),
      m_k(std::make_unique<cv::Mat>(cv::Mat::eye(3, 3, CV_64F))),
      m_k_inv(std::make_unique<cv::Mat>(cv::Mat::eye(3, 3, CV_64F))) {}
CamCalibCamera::~CamCalibCamera() = default;

CamCalibrator::Optimal::Optimal() = default;
CamCalibrator::Optimal::~Optimal() = default;

CamCalibrator::CamCalibrator() {
  LogConsole("%s", kWelcome);
  LogConsole("%s", kWelcomeRule);
}

CamCalibrator::~CamCalibrator() { Clear(); }

void CamCalibrator::AddCamera(int width, int height) {
  v_camera.push_back(std::make_unique<CamCalibCamera>(width, height));
}

// An unknown camera counts as having no views, so loops bounded by this value simply do not run.
int CamCalibrator::GetViewCount(int camera) const {
  const CamCalibCamera* c = GetCamera(camera);
  return c ? static_cast<int>(c->v_view.size()) : 0;
}

const CamCalibCamera* CamCalibrator::GetCamera(int camera) const {
  if (camera < 0 || camera >= GetCameraCount()) return nullptr;
  return v_camera[camera].get();
}

// Although const, this hands out a modifiable view, since constness does not reach through the
// unique_ptr. Null covers a bad camera index as well as a bad view index.
CamCalibView* CamCalibrator::View(int camera, int view) const {
  if (camera < 0 || camera >= GetCameraCount()) return nullptr;
  auto& views = v_camera[camera]->v_view;
  if (view < 0 || view >= static_cast<int>(views.size())) return nullptr;
  return views[view].get();
}

// Holds the place of a view this camera did not see. If camera 1 misses view 3, the empty entry
// there keeps its next view at index 4, in step with the other cameras.
bool CamCalibrator::AddEmptyView(int camera) {
  if (camera < 0 || camera >= GetCameraCount()) {
    Say(kNoCameraEmpty, camera);
    return false;
  }
  v_camera[camera]->v_view.push_back(std::make_unique<CamCalibView>());
  return true;
}

bool CamCalibrator::AddView(int camera, const std::vector<CamCalibPoint>& points, const homography* h) {
  if (camera < 0 || camera >= GetCameraCount()) {
    Say(kNoCameraView, camera);
    return false;
  }
  auto view = std::make_unique<CamCalibView>();
  CamCalibPoints& p = view->points;
  p.n = static_cast<int>(points.size());
  for (const CamCalibPoint& q : points) {
    p.x.push_back(q.x);
    p.y.push_back(q.y);
    p.v_image.push_back((cv::Mat_<double>(3, 1) << q.u, q.v, 1.0));
  }
  // A given homography is copied, so the caller keeps its own. Otherwise one is fitted to the
  // points, which are narrowed to float for it while the view keeps the 64-bit values.
  if (h) {
    view->m_homography = std::make_unique<homography>(*h);
  } else {
    view->m_homography = std::make_unique<homography>();
    view->m_homography->set_match_number(p.n);
    for (int i = 0; i < p.n; ++i) {
      const cv::Mat& m = p.v_image[i];
      const double w = m.at<double>(2);
      view->m_homography->add_match(float(p.x[i]), float(p.y[i]), float(m.at<double>(0) / w),
                                    float(m.at<double>(1) / w));
    }
    view->m_homography->estimate();
    view->m_homography->release_matrices();
  }
  v_camera[camera]->v_view.push_back(std::move(view));
  return true;
}

// Only the homography goes; the view and its points stay, so later views keep their indices. Loops
// that test m_homography then pass over it. Bad indices are ignored.
void CamCalibrator::DeleteViewHomography(int camera, int view) {
  if (CamCalibView* v = View(camera, view)) v->m_homography.reset();
}

void CamCalibrator::Clear() {
  m_connection.reset();
  v_camera.clear();
  s_optimal.v_camera_c.clear();
  s_optimal.v_camera_r_t.clear();
  s_optimal.v_camera_r_t_jacobian.clear();
  s_optimal.v_view_r_t.clear();
  s_optimal.v_view_r_t_jacobian.clear();
  s_optimal.main_camera = s_optimal.main_view = -1;
  v_opt_param.clear();
}

int CamCalibrator::HomographyCount() const {
  int count = 0;
  for (const auto& camera : v_camera)
    for (const auto& view : camera->v_view) count += view->m_homography ? 1 : 0;
  return count;
}

// Each correspondence measures u and v: three views of 10 points give 60, or 40 once one of them
// loses its homography.
int CamCalibrator::GetMeasureCount() const {
  int count = 0;
  for (const auto& camera : v_camera)
    for (const auto& view : camera->v_view)
      if (view->m_homography) count += 2 * view->points.n;
  return count;
}

// The view index matters only for the two view kinds; for the camera kinds it is not looked at.
const cv::Mat* CamCalibrator::GetMatrix(int camera, int view, int kind) const {
  const CamCalibCamera* c = GetCamera(camera);
  if (!c) return nullptr;
  switch (kind) {
    case kRefK: return c->m_ref_k.get();
    case kCameraTransform: return c->m_transform.get();
    case kK: return c->m_k.get();
    case kKInverse: return c->m_k_inv.get();
    case kViewTransform:
    case kViewJacobian: {
      const CamCalibView* v = View(camera, view);
      if (!v) return nullptr;
      return kind == kViewTransform ? v->r_t.get() : v->r_t_jacobian.get();
    }
    default: return nullptr;
  }
}

std::pair<int, int> CamCalibrator::GetMostDifferentViews(int camera) const {
  std::pair<int, int> best(-1, -1);
  const CamCalibCamera* c = GetCamera(camera);
  if (!c) return best;
  auto scaled = [](const homography& h, int k) {
    double sum = 0;
    for (int i = 0; i < 9; ++i) sum += double(h.data()[i]) * h.data()[i];
    // An all-zero homography yields zeros here instead of a division by zero.
    return sum == 0 ? 0.0 : h.data()[k] / (sum / 10000);
  };
  // Starting below zero lets even a pair of identical homographies be accepted. On a tie the
  // earlier pair stays, and the first index of the result is the smaller one.
  double most = -1;
  for (int a = 0; a < static_cast<int>(c->v_view.size()); ++a)
    for (int b = a + 1; b < static_cast<int>(c->v_view.size()); ++b) {
      const homography* g = c->v_view[a]->m_homography.get();
      const homography* h = c->v_view[b]->m_homography.get();
      if (!g || !h) continue;
      double d = 0;
      for (int k = 0; k < 9; ++k) d += std::pow(scaled(*g, k) - scaled(*h, k), 2);
      if (d > most) {
        most = d;
        best = {a, b};
      }
    }
  return best;
}

int CamCalibrator::GetConnection(int camera, int view) const {
  if (!m_connection || camera < 0 || view < 0 || camera >= m_connection->rows ||
      view >= m_connection->cols)
    return 0;
  return Entry(*m_connection, camera, view);
}

const cv::Mat* CamCalibrator::GetViewWorldTransform(int view) const {
  if (view < 0 || view >= static_cast<int>(s_optimal.v_view_r_t.size())) return nullptr;
  return s_optimal.v_view_r_t[view].get();
}

const cv::Mat* CamCalibrator::GetCameraWorldTransform(int camera) const {
  if (camera < 0 || camera >= static_cast<int>(s_optimal.v_camera_r_t.size())) return nullptr;
  return s_optimal.v_camera_r_t[camera].get();
}

// Method 0 selects greedily and 2 by random trials; any other value selects by spread, with w1 as
// the divisor. The solutions count, w2 and w3 matter only for method 2. If a camera's intrinsics
// fail, the cameras before it have already received their new matrices and poses.
bool CamCalibrator::Calibrate(int count, int method, int solutions, double w1, double w2, double w3,
                              double angle_tolerance, double min_angle, double side_ratio,
                              int iterations, double, double threshold) {
  m_requested = count;
  m_start_time = static_cast<int64_t>(std::time(nullptr));
  bool selected;
  if (method == 0)
    selected = SelectGreedy(count);
  else if (method == 2)
    selected = SelectBestRandom(count, solutions, w1, w2, w3);
  else
    selected = SelectSpread(count, w1);
  if (!selected) {
    Say(kFilterFailed);
    return false;
  }
  for (int c = 0; c < GetCameraCount(); ++c) {
    if (!EstimateIntrinsics(c, angle_tolerance, min_angle, side_ratio)) {
      Say(kIntrinsicsFailed, c);
      return false;
    }
    CamCalibCamera& camera = *v_camera[c];
    // The stored focal length is the vertical one and a is the ratio fx / fy: f = 800 and a = 1.25
    // give fx = 1000. The inverse is written out directly: with u0 = 320, u = 1320 maps to 1.32 -
    // 0.32 = 1.
    const double fx = camera.f * camera.a, fy = camera.f;
    *camera.m_k = MakeK(fx, fy, camera.u0, camera.v0);
    *camera.m_k_inv = (cv::Mat_<double>(3, 3) << 1 / fx, 0, -camera.u0 / fx, 0, 1 / fy,
                       -camera.v0 / fy, 0, 0, 1);
    // A homography yields a pose only together with the intrinsics, so this must follow the two
    // assignments above.
    for (int v = 0; v < GetViewCount(c); ++v) ViewPoseFromHomography(c, v);
  }
  return Optimise(iterations, threshold);
}
