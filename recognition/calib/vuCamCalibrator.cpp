#include "recognition/calib/vuCamCalibrator.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Image/vuHomography.h"
#include "geometry/Minimizer/vuLsMinimizer2.h"
#include "tracker/RUD/DebugView/vuImageWindows.h"
#include "recognition/calib/vuRigidTransforms.h"

namespace {

const char* const kWelcome = "Welcome to AMCC!\n";
const char* const kWelcomeRule = "================\n\n";
const char* const kNoCameraEmpty = "ERROR: Homography has not been added: Camera %i does not exist!\n";
const char* const kNoCameraView =
    "ERROR: Homography has not been added because Camera %i doesn't exist!\n";
const char* const kStoredRule = "\n----------------------------\n";
const char* const kStored = "Homographies stored to file!\n";
const char* const kStoredEnd = "----------------------------\n\n";
const char* const kStatSaved = "Statistic has successfully been saved!\n";
const char* const kFilterFailed = "ERROR: Homography filtering process failed!\n";
const char* const kIntrinsicsFailed = "ERROR: Extraction of intrinsic parameters of camera %i failed!\n";
const char* const kGreedyStart = "INFO: Starting pre-filtering process, greedy method...\n";
const char* const kViewDeleted = "INFO: View %i of camera %i has been deleted!\n";
const char* const kOnlyWarning = "WARNING: Only %i homographies available instead of the requested %i ones!\n";
const char* const kOnlyError = "ERROR: Only %i homographies available instead of the requested %i ones!\n";
const char* const kGreedyEnd = "INFO: Pre-filtering process finished\n";
const char* const kSpreadCamera = "Camera %d: %d homographies\n";
const char* const kSpreadTooFew = "ERROR: Could not detect >= 2 homographies for camera %i\n";
const char* const kSpreadSelected = "Selected %d homographies out of %d. Minimum was: %d\n";
const char* const kRandomFiltering = "Filtering %i homographies out of %i ones ...\n";
const char* const kTooFewViews1 = "ERROR: Could not extract intrinsic parameters of camera %i\n";
const char* const kTooFewViews2 = "       because there are fewer than 2 views available!\n";
const char* const kComplex =
    "ERROR: Intrinsic parameters of camera %i could not be estimated (complex values)!\n";
const char* const kEstimated = "Estimated camera %i (%03d views): %f %f %f %f\n";
const char* const kOriginalConnections = "\nOriginal connection matrix (connections: %i):\n";
const char* const kNoMainCamera = "ERROR: Camera with maximal plane connections could not be estimated!\n";
const char* const kNoMainView = "ERROR: Plane with maximal camera connections could not be estimated!\n";
const char* const kNewConnections = "\nNew connection matrix (cmax: %i, hmax: %i, connections: %i):\n";
const char* const kNotLinked = "ERROR: Not enough links to connect camera %i to main camera %i!\n";
const char* const kStructureFailed = "ERROR: Optial camera structure estimation failed!\n";
const char* const kPostStart = "INFO: Starting post-filtering process...\n";
const char* const kPostDeleted = "INFO: View %i has been deleted for all cameras!\n";
const char* const kPostNothing = "INFO: Nothing filtered!\n";
const char* const kPostEnd = "INFO: Post-filtering process finished.\n\n";
const char* const kNoObservations = "ERROR: No observations found!\n\n";
const char* const kResultsTitle = "\n\n----------   Calibration results:   ----------\n";
const char* const kChartWindow = "Error Histogram";
const char* const kChartTitle = "Maximal Camera Error in Pixel over homographies";
const char* const kChartWindowFailed = "Calibration: the window \"%s\" cannot be shown: %s\n";
const char* const kMosaicWritten = "File __cam%04d.bmp written!\n";
const char* const kMosaicNotWritten = "ERROR: Mosaic %s could not be written!\n";
const char* const kBoxFileUnread = "ERROR: Box file %s does not hold eight corners!\n";
const char* const kCameraImageMissing = "WARNING: Camera image %s could not be read!\n";
const char* const kSolution = "Solution %i, ";
const char* const kSolutionQuality = "quality: %f";
const char* const kSolutionBest = "best: %f\n";
const char* const kResultsCameraHeader = "\n                  Focal   Aspect      u_0      v_0  Hnum\n";
const char* const kResultsCamera = "Camera %02d:     %8.3f %8.3f %8.3f %8.3f %5d\n";
const char* const kResultsErrorHeader = "\n                                 Optimal  Original\n";
const char* const kResultsMaximal = "Maximal error in observations:  %8.3f  %8.3f\n";
const char* const kResultsMinimal = "Minimal error in observations:  %8.3f  %8.3f\n";
const char* const kResultsAverage = "Average error in observations:  %8.3f  %8.3f\n";
const char* const kResultsChi2 = "Chi^2 error in observations:    %8.3f  %8.3f\n";
const char* const kResultsDeviation = "Standard deviation of error:    %8.3f  %8.3f\n";
const char* const kResultsCount = "Number of observations:         %8i  %8i\n";
const char* const kResultsEnd = "==================================================\n";
// Matrix and connection dumps.
const char* const kDumpCaption = "%s\n";
const char* const kDumpValue = " %12.6f ";
const char* const kDumpDeterminant = "Det: %f\n";
const char* const kDumpHex64 = " %x-%x ";
const char* const kDumpHex32 = " %x ";
const char* const kDumpView = "View %i:";
const char* const kDumpConnection = " %i";
const char* const kNewline = "\n";

// The chart is shown at this size; the window waits this long for its events.
constexpr int kChartShownWidth = 800, kChartShownHeight = 600;
constexpr int kWindowWaitMs = 10;
// Mosaic of five camera images: tiles, the gap between columns, the whole.
constexpr int kTileWidth = 320, kTileHeight = 240, kTileGap = 10;
constexpr int kMosaicWidth = 980, kMosaicHeight = 480, kMosaicCameras = 5;

// Console output of the tool; errors and warnings also reach the engine log.
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char line[1024];
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  LogConsole("%s", line);
  if (std::strncmp(line, "ERROR", 5) == 0)
    VU_LOG_ERROR("%s", line);
  else if (std::strncmp(line, "WARNING", 7) == 0)
    VU_LOG_WARNING("%s", line);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string InFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void WriteMatrix(FILE* file, const cv::Mat& m) {
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols; ++c) std::fprintf(file, " %12.6f ", vuMatGet(m, r, c));
    std::fprintf(file, "\n");
  }
  std::fprintf(file, "\n");
}

cv::Mat MakeK(double fx, double fy, double cx, double cy) {
  return (cv::Mat_<double>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
}

// Uniform in (0, 1]: never 0, so the logarithm below stays finite.
double UniformOpen() { return (std::rand() + 1.0) / (static_cast<double>(RAND_MAX) + 1.0); }

double Gaussian(double deviation) {
  const double u1 = UniformOpen(), u2 = UniformOpen();
  return deviation * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * CV_PI * u2);
}

// Index in [0, count) drawn with rand().
int RandomIndex(int count) {
  return static_cast<int>(std::rand() / (static_cast<double>(RAND_MAX) + 1.0) * count);
}

cv::Matx33d RotationXYZ(double alpha, double beta, double gamma) {
  const double a = alpha * CV_PI / 180, b = beta * CV_PI / 180, g = gamma * CV_PI / 180;
  const cv::Matx33d Rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
  const cv::Matx33d Ry(std::cos(b), 0, -std::sin(b), 0, 1, 0, std::sin(b), 0, std::cos(b));
  const cv::Matx33d Rz(std::cos(g), -std::sin(g), 0, std::sin(g), std::cos(g), 0, 0, 0, 1);
  return Rz * Ry * Rx;
}

int Entry(const cv::Mat& m, int r, int c) { return m.at<double>(r, c) != 0 ? 1 : 0; }

// Interior angle at b between the sides to a and c; 0 when a side has zero length.
double CornerAngle(const cv::Vec2d& a, const cv::Vec2d& b, const cv::Vec2d& c) {
  const cv::Vec2d p = a - b, q = c - b;
  const double np = cv::norm(p), nq = cv::norm(q);
  if (np == 0 || nq == 0) return 0;
  return std::acos(std::max(-1.0, std::min(1.0, p.dot(q) / (np * nq))));
}

}  // namespace

CamCalibPoints::CamCalibPoints() = default;
CamCalibPoints::~CamCalibPoints() = default;
CamCalibView::CamCalibView()
    : r_t(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 4, CV_64F))),
      r_t_jacobian(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 9, CV_64F))) {}
CamCalibView::~CamCalibView() = default;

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

// Correspondence j of view v in camera c; measures: the image point.
class ProjObs : public ls_minimizer2::observation {
 public:
  ProjObs(int camera, int view, int point, double u, double v) : c(camera), w(view), j(point) {
    measures[0] = u;
    measures[1] = v;
    b = measures;
  }
  int measure_count() const override { return 2; }
  void evaluate(const double* state, double* f, double* J, void** user_data) override;

  int c, w, j;
  double measures[2];
};

void ProjObs::evaluate(const double* state, double* f, double* J, void** user_data) {
  const CamCalibrator& k = *static_cast<const CamCalibrator*>(user_data[0]);
  const CamCalibView& view = *k.v_camera[c]->v_view[w];
  const cv::Mat& camera = *k.s_optimal.v_camera_r_t[c];
  const cv::Mat& world = *k.s_optimal.v_view_r_t[w];
  double Rc[9], tc[3], Ro[9], to[3];
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      Rc[3 * r + col] = vuMatGet(camera, r, col);
      Ro[3 * r + col] = vuMatGet(world, r, col);
    }
    tc[r] = vuMatGet(camera, r, 3);
    to[r] = vuMatGet(world, r, 3);
  }
  const double fx = state[4 * c], fy = state[4 * c + 1], cx = state[4 * c + 2], cy = state[4 * c + 3];
  const double X[3] = {view.points.x[j], view.points.y[j], 0.0};
  double d[24], uv[2];
  ProjectWithDerivatives(fx, fy, cx, cy, Rc, tc, *k.s_optimal.v_camera_r_t_jacobian[c], Ro, to,
                         *k.s_optimal.v_view_r_t_jacobian[w], X, d, uv);
  f[0] = uv[0];
  f[1] = uv[1];
  if (!J) return;
  const int n = static_cast<int>(k.v_opt_param.size());
  std::fill(J, J + 2 * n, 0.0);
  const cv::Vec3d xc = cv::Matx33d(Rc) * (cv::Matx33d(Ro) * cv::Vec3d(X) + cv::Vec3d(to)) + cv::Vec3d(tc);
  J[4 * c] = xc[0] / xc[2];
  J[4 * c + 2] = 1;
  J[n + 4 * c + 1] = xc[1] / xc[2];
  J[n + 4 * c + 3] = 1;
  const int cameraIndex = 4 * k.GetCameraCount() + 6 * c;
  const int viewIndex = k.ViewParamIndex(w);
  for (int row = 0; row < 2; ++row) {
    double* Jr = J + row * n;
    const double* dr = d + 12 * row;
    for (int i = 0; i < 3; ++i) {
      Jr[cameraIndex + i] = dr[3 + i];
      Jr[cameraIndex + 3 + i] = dr[i];
      if (viewIndex >= 0) {
        Jr[viewIndex + i] = dr[9 + i];
        Jr[viewIndex + 3 + i] = dr[6 + i];
      }
    }
  }
}

CamCalibrator::CamCalibrator() {
  LogConsole("%s", kWelcome);
  LogConsole("%s", kWelcomeRule);
}

CamCalibrator::~CamCalibrator() { Clear(); }

void CamCalibrator::AddCamera(int width, int height) {
  v_camera.push_back(std::make_unique<CamCalibCamera>(width, height));
}

int CamCalibrator::GetViewCount(int camera) const {
  const CamCalibCamera* c = GetCamera(camera);
  return c ? static_cast<int>(c->v_view.size()) : 0;
}

const CamCalibCamera* CamCalibrator::GetCamera(int camera) const {
  if (camera < 0 || camera >= GetCameraCount()) return nullptr;
  return v_camera[camera].get();
}

CamCalibView* CamCalibrator::View(int camera, int view) const {
  if (camera < 0 || camera >= GetCameraCount()) return nullptr;
  auto& views = v_camera[camera]->v_view;
  if (view < 0 || view >= static_cast<int>(views.size())) return nullptr;
  return views[view].get();
}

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

bool CamCalibrator::StoreHomographies(const std::string& path) const {
  FilePtr file(std::fopen(path.c_str(), "w+"));
  if (!file) return false;
  for (int c = 0; c < GetCameraCount(); ++c) {
    const CamCalibCamera& camera = *v_camera[c];
    for (int v = 0; v < static_cast<int>(camera.v_view.size()); ++v) {
      const CamCalibView& view = *camera.v_view[v];
      if (!view.m_homography) {
        std::fprintf(file.get(), "%i %i 0 %i %i\n", c, v, camera.width, camera.height);
        continue;
      }
      const CamCalibPoints& p = view.points;
      std::fprintf(file.get(), "%i %i %i %i %i\n", c, v, p.n, camera.width, camera.height);
      for (int i = 0; i < p.n; ++i)
        std::fprintf(file.get(), "%f %f %f %f\n", p.x[i], p.y[i], p.v_image[i].at<double>(0),
                     p.v_image[i].at<double>(1));
      for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col)
          std::fprintf(file.get(), "%f ", static_cast<double>((*view.m_homography)(r, col)));
        std::fprintf(file.get(), "\n");
      }
    }
  }
  LogConsole("%s%s%s", kStoredRule, kStored, kStoredEnd);
  return true;
}

bool CamCalibrator::LoadHomographies(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "r+"));
  if (!file) return false;
  int previous = 0;
  bool first = true;
  int c = 0, v = 0, n = 0, width = 0, height = 0;
  while (std::fscanf(file.get(), "%i %i %i %i %i", &c, &v, &n, &width, &height) == 5) {
    if (first || c != previous) AddCamera(width, height);
    first = false;
    previous = c;
    const int camera = GetCameraCount() - 1;
    if (n < 1) {
      AddEmptyView(camera);
      continue;
    }
    std::vector<CamCalibPoint> points(n);
    for (CamCalibPoint& p : points) {
      float x, y, u, w;
      if (std::fscanf(file.get(), "%f %f %f %f", &x, &y, &u, &w) != 4) return false;
      p = {u, w, x, y};
    }
    homography h;
    for (int i = 0; i < 9; ++i) {
      float value;
      if (std::fscanf(file.get(), "%f", &value) != 1) return false;
      h(i / 3, i % 3) = value;
    }
    AddView(camera, points, &h);
  }
  return true;
}

void CamCalibrator::WriteResults(const std::string& folder) const {
  const int cameras = std::min(GetCameraCount(), static_cast<int>(s_optimal.v_camera_c.size()));
  auto write_cameras = [&](const char* name, const std::vector<std::unique_ptr<cv::Mat>>& list) {
    FilePtr file(std::fopen(InFolder(folder, name).c_str(), "w+"));
    if (!file) return;
    for (int c = 0; c < cameras && c < static_cast<int>(list.size()); ++c) {
      std::fprintf(file.get(), "no: %i\nwidth: %i\nheight: %i\n", c, v_camera[c]->width,
                   v_camera[c]->height);
      if (list[c]) WriteMatrix(file.get(), *list[c]);
    }
  };
  write_cameras("camera_c.txt", s_optimal.v_camera_c);
  write_cameras("camera_r_t.txt", s_optimal.v_camera_r_t);
  FilePtr views(std::fopen(InFolder(folder, "view_r_t.txt").c_str(), "w+"));
  if (!views) return;
  for (int v = 0; v < static_cast<int>(s_optimal.v_view_r_t.size()); ++v) {
    if (!s_optimal.v_view_r_t[v]) continue;
    std::fprintf(views.get(), "no: %i\n", v);
    WriteMatrix(views.get(), *s_optimal.v_view_r_t[v]);
  }
}

void CamCalibrator::WriteStatistics(const std::string& folder) const {
  FilePtr file(std::fopen(InFolder(folder, "stat.txt").c_str(), "a"));
  if (!file) return;
  std::fprintf(file.get(), "%i %ld", m_requested,
               static_cast<long>(static_cast<int64_t>(std::time(nullptr)) - m_start_time));
  for (int c = 0; c < GetCameraCount(); ++c)
    for (int i = 0; i < 4; ++i)
      if (4 * c + i < static_cast<int>(v_opt_param.size()))
        std::fprintf(file.get(), " %f", v_opt_param[4 * c + i]);
  std::fprintf(file.get(), "\n");
  LogConsole("%s", kStatSaved);
}

void CamCalibrator::WriteProjectionMatrices(const std::string& pattern) const {
  if (!m_connection) return;
  for (int c = 0; c < static_cast<int>(s_optimal.v_camera_c.size()); ++c)
    for (int v = 0; v < static_cast<int>(s_optimal.v_view_r_t.size()); ++v) {
      if (v >= m_connection->cols || !Entry(*m_connection, c, v) || !s_optimal.v_view_r_t[v]) continue;
      char name[4096];
      std::snprintf(name, sizeof(name), pattern.c_str(), c, v);
      FilePtr file(std::fopen(name, "w+"));
      if (!file) continue;
      cv::Mat P;
      ComposeTransforms(*s_optimal.v_camera_r_t[c], *s_optimal.v_view_r_t[v], P);
      WriteMatrix(file.get(), *s_optimal.v_camera_c[c] * P);
    }
}

int CamCalibrator::HomographyCount() const {
  int count = 0;
  for (const auto& camera : v_camera)
    for (const auto& view : camera->v_view) count += view->m_homography ? 1 : 0;
  return count;
}

int CamCalibrator::GetMeasureCount() const {
  int count = 0;
  for (const auto& camera : v_camera)
    for (const auto& view : camera->v_view)
      if (view->m_homography) count += 2 * view->points.n;
  return count;
}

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
    return sum == 0 ? 0.0 : h.data()[k] / (sum / 10000);
  };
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

// ---- simulation ----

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

bool CamCalibrator::AddSimulatedView(int camera, const std::vector<double>& x,
                                     const std::vector<double>& y, double alpha, double beta,
                                     double gamma, double tx, double ty, double tz) {
  if (!AddEmptyView(camera)) return false;
  CamCalibPoints& p = v_camera[camera]->v_view.back()->points;
  const cv::Matx33d R = RotationXYZ(alpha, beta, gamma);
  p.n = static_cast<int>(std::min(x.size(), y.size()));
  for (int i = 0; i < p.n; ++i) {
    p.x.push_back(x[i]);
    p.y.push_back(y[i]);
    const cv::Vec3d X = R * cv::Vec3d(x[i], y[i], 0) - cv::Vec3d(tx, ty, tz);
    p.v_point3d.push_back((cv::Mat_<double>(4, 1) << X[0], X[1], X[2], 1.0));
    p.v_image.push_back((cv::Mat_<double>(3, 1) << 0.0, 0.0, 1.0));
  }
  return true;
}

bool CamCalibrator::ProjectSimulatedView(int camera, int view, double deviation) {
  CamCalibView* v = View(camera, view);
  if (!v || static_cast<int>(v->points.v_point3d.size()) != v->points.n) return false;
  const CamCalibCamera& c = *v_camera[camera];
  const cv::Mat P = *c.m_ref_k * *c.m_transform;
  CamCalibPoints& p = v->points;
  v->m_homography = std::make_unique<homography>();
  v->m_homography->set_match_number(p.n);
  for (int i = 0; i < p.n; ++i) {
    cv::Mat q = P * p.v_point3d[i];
    const double w = q.at<double>(2);
    const double u = q.at<double>(0) / w + Gaussian(deviation);
    const double vv = q.at<double>(1) / w + Gaussian(deviation);
    p.v_image[i] = (cv::Mat_<double>(3, 1) << u, vv, 1.0);
    v->m_homography->add_match(float(p.x[i]), float(p.y[i]), float(u), float(vv));
  }
  const bool ok = v->m_homography->estimate();
  v->m_homography->release_matrices();
  if (!ok) v->m_homography.reset();
  return ok;
}

void CamCalibrator::PrintMatrix(const cv::Mat& m, const char* caption) const {
  if (caption) LogConsole(kDumpCaption, caption);
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols; ++c) LogConsole(kDumpValue, vuMatGet(m, r, c));
    LogConsole(kNewline);
  }
  if (m.rows == m.cols && m.rows >= 3) {
    cv::Mat top;
    m(cv::Rect(0, 0, 3, 3)).convertTo(top, CV_64F);
    LogConsole(kDumpDeterminant, cv::determinant(top));
  }
  LogConsole(kNewline);
}

void CamCalibrator::PrintMatrixHex(const cv::Mat& m) const {
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols * m.channels(); ++c) {
      const uchar* element = m.ptr(r) + c * m.elemSize1();
      if (m.elemSize1() == 8) {
        uint64_t bits;
        std::memcpy(&bits, element, sizeof bits);
        LogConsole(kDumpHex64, static_cast<unsigned>(bits >> 32),
                   static_cast<unsigned>(bits & 0xffffffffu));
      } else if (m.elemSize1() == 4) {
        uint32_t bits;
        std::memcpy(&bits, element, sizeof bits);
        LogConsole(kDumpHex32, bits);
      }
    }
    LogConsole(kNewline);
  }
}

void CamCalibrator::ToImagePoint(double u, double v, int& x, int& y) {
  // Points far outside any image are held at a bound an int keeps.
  constexpr double kBound = 1 << 30;
  x = static_cast<int>(std::isfinite(u) ? std::max(-kBound, std::min(kBound, u)) : 0.0);
  y = static_cast<int>(std::isfinite(v) ? std::max(-kBound, std::min(kBound, v)) : 0.0);
}

int CamCalibrator::WriteBoxMosaics(const std::string& image_folder, const std::string& box_file,
                                   const std::string& output_folder) const {
  if (!m_connection) return 0;
  std::vector<cv::Point3d> corners;
  if (FilePtr box{std::fopen(box_file.c_str(), "r")}) {
    double x, y, z;
    while (corners.size() < 8 && std::fscanf(box.get(), "%lf %lf %lf", &x, &y, &z) == 3)
      corners.emplace_back(x, y, z);
  }
  if (corners.size() < 8) {
    Say(kBoxFileUnread, box_file.c_str());
    return 0;
  }
  // Bottom face, top face, then the four uprights.
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  auto folder = [](const std::string& f) { return f.empty() || f.back() == '/' ? f : f + "/"; };
  const int cameras = GetCameraCount();
  int counter = 0;
  for (int v = 0; v < m_connection->cols; ++v) {
    std::vector<cv::Mat> images(cameras);
    for (int c = 0; c < cameras && c < m_connection->rows; ++c) {
      if (!Entry(*m_connection, c, v)) continue;
      char name[64];
      std::snprintf(name, sizeof name, "cam%02d%04d.bmp", c + 1, v + 2048);
      const std::string path = folder(image_folder) + name;
      cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
      if (image.empty()) {
        Say(kCameraImageMissing, path.c_str());
        continue;
      }
      cv::Point2d projected[8];
      bool front[8];
      for (int i = 0; i < 8; ++i) {
        double uv[2] = {0, 0};
        front[i] = Project(c, v, corners[i].x, corners[i].y, uv, corners[i].z);
        projected[i] = cv::Point2d(uv[0], uv[1]);
      }
      for (const auto& edge : kEdges) {
        if (!front[edge[0]] || !front[edge[1]]) continue;
        cv::Point a, b;
        ToImagePoint(projected[edge[0]].x, projected[edge[0]].y, a.x, a.y);
        ToImagePoint(projected[edge[1]].x, projected[edge[1]].y, b.x, b.y);
        cv::line(image, a, b, cv::Scalar(0, 255, 0), 2);
      }
      images[c] = image;
    }
    bool all = cameras >= kMosaicCameras && m_connection->rows >= kMosaicCameras;
    for (int c = 0; all && c < kMosaicCameras; ++c) all = Entry(*m_connection, c, v) != 0;
    if (!all) continue;
    cv::Mat mosaic(kMosaicHeight, kMosaicWidth, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int c = 0; c < kMosaicCameras; ++c) {
      if (images[c].empty()) continue;
      const cv::Rect tile((c % 3) * (kTileWidth + kTileGap), (c / 3) * kTileHeight, kTileWidth, kTileHeight);
      cv::resize(images[c], mosaic(tile), tile.size(), 0, 0, cv::INTER_AREA);
    }
    char name[64];
    std::snprintf(name, sizeof name, "__cam%04d_%04d.bmp", counter, v);
    const std::string path = folder(output_folder) + name;
    bool written = false;
    try {
      written = cv::imwrite(path, mosaic);
    } catch (const cv::Exception&) {
      written = false;
    }
    if (!written) {
      Say(kMosaicNotWritten, path.c_str());
      continue;
    }
    LogConsole(kMosaicWritten, counter);
    ++counter;
  }
  return counter;
}

// ---- selection ----

bool CamCalibrator::SelectGreedy(int count) {
  Say(kGreedyStart);
  const int views = GetViewCount(0);
  int met = 0;
  for (int v = 0; v < views; ++v)
    for (int c = 0; c < GetCameraCount(); ++c) {
      CamCalibView* view = View(c, v);
      if (!view || !view->m_homography) continue;
      if (++met > count) {
        view->m_homography.reset();
        Say(kViewDeleted, v, c);
      }
    }
  if (met < count) Say(kOnlyWarning, met, count);
  Say(kGreedyEnd);
  return true;
}

bool CamCalibrator::SelectSpread(int count, double divisor) {
  const int cameras = GetCameraCount();
  if (cameras == 0 || divisor == 0) {
    Say(kOnlyError, 0, count);
    return false;
  }
  const int quota = static_cast<int>(std::floor(count / (cameras * divisor)));
  int running = 0, selected = 0;
  for (int c = 0; c < cameras; ++c) {
    auto& views = v_camera[c]->v_view;
    for (auto& v : views)
      if (v->m_homography) {
        v->selected = 1;
        ++running;
      }
    Say(kSpreadCamera, c, running);
    int chosen = 0;
    for (int k = 0; k < quota; ++k) {
      int best = -1, most = 0;
      for (int v = 0; v < static_cast<int>(views.size()); ++v)
        if (views[v]->m_homography && views[v]->selected && views[v]->points.n > most) {
          most = views[v]->points.n;
          best = v;
        }
      if (best < 0) break;
      views[best]->selected = 0;
      ++chosen;
      ++selected;
    }
    if (chosen < 2) {
      Say(kSpreadTooFew, c);
      return false;
    }
  }
  const int views = GetViewCount(0);
  std::vector<int> order(std::max(views, 1));
  RandomPermutation(order.data(), views);
  auto seen_by = [&](int v) {
    int n = 0;
    for (int c = 0; c < cameras; ++c) {
      const CamCalibView* view = View(c, v);
      n += view && view->m_homography ? 1 : 0;
    }
    return n;
  };
  for (int k = cameras; k >= 1 && selected < count; --k)
    for (int i = 0; i < views && selected < count; ++i) {
      const int v = order[i];
      if (seen_by(v) != k) continue;
      for (int c = 0; c < cameras; ++c) {
        CamCalibView* view = View(c, v);
        if (view && view->m_homography && view->selected) {
          view->selected = 0;
          ++selected;
        }
      }
    }
  // Every pair of cameras keeps a few shared views, so that they can be linked.
  for (int l = 0; l < cameras; ++l)
    for (int m = 0; m < cameras; ++m) {
      int shared = 0;
      bool some_flagged = false;
      for (int v = 0; v < views; ++v) {
        const CamCalibView* a = View(l, v);
        const CamCalibView* b = View(m, v);
        if (!a || !b || !a->m_homography || !b->m_homography) continue;
        if (!a->selected && !b->selected) ++shared;
        if (a->selected || b->selected) some_flagged = true;
      }
      if (shared > 5 || !some_flagged) continue;
      int done = 0;
      for (int v = 0; v < views && done < 5; ++v) {
        CamCalibView* a = View(l, v);
        CamCalibView* b = View(m, v);
        if (!a || !b || !a->m_homography || !b->m_homography) continue;
        if (!a->selected && !b->selected) continue;
        a->selected = b->selected = 0;
        ++done;
      }
    }
  for (auto& camera : v_camera)
    for (auto& v : camera->v_view)
      if (v->m_homography && v->selected) v->m_homography.reset();
  if (selected < count) {
    Say(kOnlyError, selected, count);
    return false;
  }
  Say(kSpreadSelected, selected, running, count);
  return true;
}

bool CamCalibrator::SelectBestRandom(int count, int solutions, double w1, double w2, double w3) {
  const int existing = HomographyCount();
  if (existing < count) {
    Say(kOnlyError, existing, count);
    return false;
  }
  Say(kRandomFiltering, count, existing);
  const int cameras = GetCameraCount();
  const int views = GetViewCount(0);
  int all_points = 0;
  for (auto& camera : v_camera)
    for (auto& v : camera->v_view)
      if (v->m_homography) all_points += v->points.n;

  using Pick = std::pair<int, int>;
  auto quality = [&](const std::vector<Pick>& picks) {
    int points = 0;
    std::vector<int> per_view(views, 0);
    std::vector<std::vector<int>> per_camera(cameras);
    for (const Pick& p : picks) {
      points += View(p.first, p.second)->points.n;
      if (p.second < views) ++per_view[p.second];
      per_camera[p.first].push_back(p.second);
    }
    double spread = 0;
    for (int n : per_view) spread += double(n) * n;
    double distance = 0, norm = 0;
    for (int c = 0; c < cameras; ++c) {
      const auto& list = per_camera[c];
      for (int a : list)
        for (int b : list) {
          if (a == b) continue;
          double ua, va, ub, vb;
          View(c, a)->m_homography->transform_point(0.0, 0.0, &ua, &va);
          View(c, b)->m_homography->transform_point(0.0, 0.0, &ub, &vb);
          distance += std::hypot(ua - ub, va - vb);
        }
      const double n = static_cast<double>(list.size());
      norm += n * n * std::hypot(double(v_camera[c]->width), double(v_camera[c]->height));
    }
    return w1 * (all_points ? double(points) / all_points : 0.0) +
           w2 * (cameras * views != 0 ? spread / (cameras * views) : 0.0) +
           w3 * (norm > 0 ? distance / norm : 0.0);
  };

  std::vector<Pick> kept;
  double best = 0;
  for (int s = 0; s < solutions; ++s) {
    std::vector<Pick> picks;
    while (static_cast<int>(picks.size()) < count) {
      const int c = RandomIndex(cameras);
      const int v = RandomIndex(std::max(views, 1));
      const CamCalibView* view = View(c, v);
      if (!view || !view->m_homography) continue;
      if (std::find(picks.begin(), picks.end(), Pick(c, v)) != picks.end()) continue;
      picks.emplace_back(c, v);
    }
    LogConsole(kSolution, s);
    const double q = quality(picks);
    LogConsole(kSolutionQuality, q);
    if (q > best) {
      best = q;
      kept = picks;
    }
    LogConsole(kSolutionBest, best);
  }
  for (int c = 0; c < cameras; ++c)
    for (int v = 0; v < GetViewCount(c); ++v)
      if (std::find(kept.begin(), kept.end(), Pick(c, v)) == kept.end()) DeleteViewHomography(c, v);
  return true;
}

// ---- intrinsics and view poses ----

bool CamCalibrator::CheckHomography(int camera, int view, double angle_tolerance, double min_angle,
                                    double side_ratio) const {
  const CamCalibView* v = View(camera, view);
  if (!v || !v->m_homography) return false;
  const double square[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  cv::Vec2d corner[4];
  for (int i = 0; i < 4; ++i)
    v->m_homography->transform_point(square[i][0], square[i][1], &corner[i][0], &corner[i][1]);
  double sides = 0, side[4];
  for (int i = 0; i < 4; ++i) {
    const double angle = CornerAngle(corner[(i + 3) % 4], corner[i], corner[(i + 1) % 4]);
    if (angle < min_angle || (angle > CV_PI / 2 - angle_tolerance && angle < CV_PI / 2 + angle_tolerance) ||
        angle > CV_PI - min_angle)
      return false;
    side[i] = cv::norm(corner[(i + 1) % 4] - corner[i]);
    sides += side[i];
  }
  for (double s : side)
    if (s < side_ratio * sides / 4) return false;
  return true;
}

bool CamCalibrator::EstimateIntrinsics(int camera, double angle_tolerance, double min_angle,
                                       double side_ratio) {
  if (!GetCamera(camera)) return false;
  std::vector<const homography*> used;
  for (int v = 0; v < GetViewCount(camera); ++v)
    if (CheckHomography(camera, v, angle_tolerance, min_angle, side_ratio))
      used.push_back(View(camera, v)->m_homography.get());
  if (used.size() < 2) {
    Say(kTooFewViews1, camera);
    Say(kTooFewViews2);
    return false;
  }
  cv::Mat A(2 * static_cast<int>(used.size()), 4, CV_64F), r(A.rows, 1, CV_64F);
  for (size_t i = 0; i < used.size(); ++i) {
    const homography& H = *used[i];
    const double h11 = H(0, 0), h12 = H(0, 1), h21 = H(1, 0), h22 = H(1, 1), h31 = H(2, 0), h32 = H(2, 1);
    double* a = A.ptr<double>(2 * static_cast<int>(i));
    a[0] = h21 * h21 - h22 * h22;
    a[1] = 2 * (h31 * h11 - h32 * h12);
    a[2] = 2 * (h21 * h31 - h32 * h22);
    a[3] = h31 * h31 - h32 * h32;
    r.at<double>(2 * static_cast<int>(i)) = h12 * h12 - h11 * h11;
    double* b = A.ptr<double>(2 * static_cast<int>(i) + 1);
    b[0] = h21 * h22;
    b[1] = h31 * h12 + h32 * h11;
    b[2] = h31 * h22 + h21 * h32;
    b[3] = h31 * h32;
    r.at<double>(2 * static_cast<int>(i) + 1) = -h11 * h12;
  }
  cv::Mat x;
  cv::solve(A, r, x, cv::DECOMP_SVD);
  const double x0 = x.at<double>(0), x1 = x.at<double>(1), x2 = x.at<double>(2), x3 = x.at<double>(3);
  const double F = x0 != 0 ? (x0 * x3 - x1 * x1 * x0 - x2 * x2) / (x0 * x0) : -1;
  if (x0 < 0 || F < 0 || x0 == 0) {
    Say(kComplex, camera);
    return false;
  }
  CamCalibCamera& c = *v_camera[camera];
  c.f = std::sqrt(F);
  c.a = std::sqrt(x0);
  c.u0 = -x1;
  c.v0 = -x2 / x0;
  Say(kEstimated, camera, static_cast<int>(used.size()), c.f, c.a, c.u0, c.v0);
  return true;
}

void CamCalibrator::ViewPoseFromHomography(int camera, int view) {
  CamCalibView* v = View(camera, view);
  if (!v || !v->m_homography) return;
  const cv::Mat& Kinv = *v_camera[camera]->m_k_inv;
  const homography& h = *v->m_homography;
  cv::Mat pose;
  if (!PoseFromPlaneHomography(Kinv, h.mat(), pose)) return;
  *v->r_t = pose;
}

// ---- connections and the optimal structure ----

void CamCalibrator::PrintConnections() const {
  const cv::Mat& m = *m_connection;
  for (int v = 0; v < m.cols; ++v) {
    bool any = false;
    for (int c = 0; c < m.rows; ++c) any = any || Entry(m, c, v);
    if (!any) continue;
    LogConsole(kDumpView, v);
    for (int c = 0; c < m.rows; ++c) LogConsole(kDumpConnection, Entry(m, c, v));
    LogConsole(kNewline);
  }
  LogConsole(kNewline);
}

bool CamCalibrator::BuildConnections() {
  const int cameras = GetCameraCount(), views = GetViewCount(0);
  m_connection = std::make_unique<cv::Mat>(cv::Mat::zeros(std::max(cameras, 1), std::max(views, 1), CV_64F));
  cv::Mat& m = *m_connection;
  int connections = 0;
  for (int c = 0; c < cameras; ++c)
    for (int v = 0; v < views; ++v) {
      const CamCalibView* view = View(c, v);
      if (view && view->m_homography) {
        m.at<double>(c, v) = 1;
        ++connections;
      }
    }
  Say(kOriginalConnections, connections);
  PrintConnections();
  int main_view = -1, most = 0;
  for (int v = 0; v < views; ++v) {
    int n = 0;
    for (int c = 0; c < cameras; ++c) n += Entry(m, c, v);
    if (n > most) {
      most = n;
      main_view = v;
    }
  }
  int main_camera = -1;
  most = 0;
  if (main_view >= 0)
    for (int c = 0; c < cameras; ++c) {
      if (!Entry(m, c, main_view)) continue;
      int n = 0;
      for (int v = 0; v < views; ++v) n += Entry(m, c, v);
      if (n > most) {
        most = n;
        main_camera = c;
      }
    }
  if (main_view < 0 || main_camera < 0) {
    m_connection.reset();
    Say(main_camera < 0 ? kNoMainCamera : kNoMainView);
    return false;
  }
  // Link camera l to view e through a camera d that saw e and a view m that
  // both l and d saw: pattern e -> camera d -> pattern m -> camera l.
  bool changed = true;
  while (changed) {
    changed = false;
    for (int l = 0; l < cameras; ++l)
      for (int e = 0; e < views; ++e) {
        if (Entry(m, l, e)) continue;
        bool linked = false;
        for (int d = 0; d < cameras && !linked; ++d) {
          if (d == l || !Entry(m, d, e)) continue;
          for (int k = 0; k < views && !linked; ++k) {
            if (k == e || !Entry(m, l, k) || !Entry(m, d, k)) continue;
            cv::Mat dm_inv, chain;
            InvertTransform(*View(d, k)->r_t, dm_inv);
            ComposeTransforms(dm_inv, *View(d, e)->r_t, chain);
            ComposeTransforms(*View(l, k)->r_t, chain, *View(l, e)->r_t);
            m.at<double>(l, e) = 1;
            linked = changed = true;
          }
        }
      }
  }
  s_optimal.main_camera = main_camera;
  s_optimal.main_view = main_view;
  Say(kNewConnections, main_camera, main_view, connections);
  PrintConnections();
  bool ok = true;
  for (int c = 0; c < cameras; ++c)
    if (!Entry(m, c, main_view)) {
      Say(kNotLinked, c, main_camera);
      ok = false;
    }
  return ok;
}

bool CamCalibrator::BuildOptimal() {
  s_optimal.v_camera_c.clear();
  s_optimal.v_camera_r_t.clear();
  s_optimal.v_camera_r_t_jacobian.clear();
  s_optimal.v_view_r_t.clear();
  s_optimal.v_view_r_t_jacobian.clear();
  if (!BuildConnections()) {
    Say(kStructureFailed);
    return false;
  }
  const int mc = s_optimal.main_camera, mv = s_optimal.main_view;
  for (int c = 0; c < GetCameraCount(); ++c) {
    s_optimal.v_camera_r_t.push_back(std::make_unique<cv::Mat>(View(c, mv)->r_t->clone()));
    s_optimal.v_camera_c.push_back(std::make_unique<cv::Mat>(v_camera[c]->m_k->clone()));
    s_optimal.v_camera_r_t_jacobian.push_back(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 9, CV_64F)));
  }
  cv::Mat main_inv;
  InvertTransform(*View(mc, mv)->r_t, main_inv);
  for (int b = 0; b < GetViewCount(0); ++b) {
    if (Entry(*m_connection, mc, b)) {
      auto world = std::make_unique<cv::Mat>();
      ComposeTransforms(main_inv, *View(mc, b)->r_t, *world);
      s_optimal.v_view_r_t.push_back(std::move(world));
    } else {
      s_optimal.v_view_r_t.push_back(nullptr);
    }
    s_optimal.v_view_r_t_jacobian.push_back(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 9, CV_64F)));
  }
  return true;
}

int CamCalibrator::ViewParamIndex(int view) const {
  if (!m_connection || view == s_optimal.main_view) return -1;
  const int mc = s_optimal.main_camera;
  if (view < 0 || view >= m_connection->cols || !Entry(*m_connection, mc, view)) return -1;
  int index = 10 * GetCameraCount();
  for (int b = 0; b < view; ++b)
    if (b != s_optimal.main_view && Entry(*m_connection, mc, b)) index += 6;
  return index;
}

void CamCalibrator::ParamsFromStructure() {
  v_opt_param.clear();
  for (const auto& K : s_optimal.v_camera_c)
    for (double value : {vuMatGet(*K, 0, 0), vuMatGet(*K, 1, 1), vuMatGet(*K, 0, 2), vuMatGet(*K, 1, 2)})
      v_opt_param.push_back(value);
  auto push_pose = [this](const cv::Mat& M, cv::Mat& jacobian) {
    for (int r = 0; r < 3; ++r) v_opt_param.push_back(vuMatGet(M, r, 3));
    cv::Mat R;
    SplitTransform(M, &R, nullptr);
    double rv[3];
    RotationVectorFromMatrix(R, rv, jacobian);
    v_opt_param.insert(v_opt_param.end(), rv, rv + 3);
  };
  for (int c = 0; c < GetCameraCount(); ++c)
    push_pose(*s_optimal.v_camera_r_t[c], *s_optimal.v_camera_r_t_jacobian[c]);
  for (int b = 0; b < static_cast<int>(s_optimal.v_view_r_t.size()); ++b)
    if (ViewParamIndex(b) >= 0) push_pose(*s_optimal.v_view_r_t[b], *s_optimal.v_view_r_t_jacobian[b]);
}

void CamCalibrator::StructureFromParams() {
  const int cameras = GetCameraCount();
  auto set_pose = [this](int index, cv::Mat& M, cv::Mat& jacobian) {
    double R[9];
    RotationMatrixFromVector(&v_opt_param[index + 3], R, jacobian);
    M = cv::Mat(3, 4, CV_64F);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) M.at<double>(r, c) = R[3 * r + c];
      M.at<double>(r, 3) = v_opt_param[index + r];
    }
  };
  for (int c = 0; c < cameras; ++c) {
    const double* p = &v_opt_param[4 * c];
    *s_optimal.v_camera_c[c] = MakeK(p[0], p[1], p[2], p[3]);
    set_pose(4 * cameras + 6 * c, *s_optimal.v_camera_r_t[c], *s_optimal.v_camera_r_t_jacobian[c]);
  }
  for (int b = 0; b < static_cast<int>(s_optimal.v_view_r_t.size()); ++b) {
    const int index = ViewParamIndex(b);
    if (index >= 0) set_pose(index, *s_optimal.v_view_r_t[b], *s_optimal.v_view_r_t_jacobian[b]);
  }
}

bool CamCalibrator::Project(int camera, int view, double x, double y, double uv[2], double z) const {
  if (camera < 0 || view < 0 || camera >= static_cast<int>(s_optimal.v_camera_r_t.size()) ||
      view >= static_cast<int>(s_optimal.v_view_r_t.size()) || !s_optimal.v_view_r_t[view])
    return false;
  cv::Mat P;
  ComposeTransforms(*s_optimal.v_camera_r_t[camera], *s_optimal.v_view_r_t[view], P);
  const cv::Mat p = *s_optimal.v_camera_c[camera] * P * (cv::Mat_<double>(4, 1) << x, y, z, 1.0);
  const double w = p.at<double>(2);
  if (w == 0) return false;
  uv[0] = p.at<double>(0) / w;
  uv[1] = p.at<double>(1) / w;
  return true;
}

double CamCalibrator::ViewMeanError(int camera, int view) const {
  const CamCalibView* v = View(camera, view);
  if (!v || v->points.n == 0) return 0;
  double sum = 0;
  for (int j = 0; j < v->points.n; ++j) {
    double uv[2];
    if (!Project(camera, view, v->points.x[j], v->points.y[j], uv))
      return std::numeric_limits<double>::infinity();
    const cv::Mat& m = v->points.v_image[j];
    sum += std::hypot(uv[0] - m.at<double>(0) / m.at<double>(2), uv[1] - m.at<double>(1) / m.at<double>(2));
  }
  return sum / v->points.n;
}

void CamCalibrator::Report() {
  std::vector<double> optimal, original;
  double chi_opt = 0, chi_orig = 0;
  std::vector<std::vector<double>> view_errors(GetCameraCount());
  for (int c = 0; c < GetCameraCount(); ++c)
    for (int v = 0; v < GetViewCount(c); ++v) {
      const CamCalibView* view = View(c, v);
      view_errors[c].push_back(-1);
      if (!view->m_homography) continue;
      const size_t first = optimal.size();
      for (int j = 0; j < view->points.n; ++j) {
        const cv::Mat& m = view->points.v_image[j];
        const double mu = m.at<double>(0) / m.at<double>(2), mv = m.at<double>(1) / m.at<double>(2);
        double uv[2] = {0, 0}, hu = 0, hv = 0;
        if (!Project(c, v, view->points.x[j], view->points.y[j], uv)) continue;
        view->m_homography->transform_point(view->points.x[j], view->points.y[j], &hu, &hv);
        optimal.push_back(std::hypot(uv[0] - mu, uv[1] - mv));
        original.push_back(std::hypot(hu - mu, hv - mv));
        chi_opt += (uv[0] - mu) * (uv[0] - mu) + (uv[1] - mv) * (uv[1] - mv);
        chi_orig += (hu - mu) * (hu - mu) + (hv - mv) * (hv - mv);
      }
      if (optimal.size() > first) {
        double sum = 0;
        for (size_t i = first; i < optimal.size(); ++i) sum += optimal[i];
        view_errors[c][v] = sum / (optimal.size() - first);
      }
    }
  if (optimal.empty()) {
    LogConsole("%s", kResultsTitle);
    Say(kNoObservations);
    return;
  }
  LogConsole("%s", kResultsCameraHeader);
  for (int c = 0; c < GetCameraCount(); ++c) {
    const double fx = v_opt_param[4 * c], fy = v_opt_param[4 * c + 1];
    if (fy == 0) continue;
    int hnum = 0;
    for (int v = 0; v < GetViewCount(c); ++v) hnum += View(c, v)->m_homography ? 1 : 0;
    LogConsole(kResultsCamera, c, fy, fx / fy, v_opt_param[4 * c + 2], v_opt_param[4 * c + 3], hnum);
  }
  auto stats = [](const std::vector<double>& e, double& mx, double& mn, double& avg, double& sd) {
    mx = *std::max_element(e.begin(), e.end());
    mn = *std::min_element(e.begin(), e.end());
    avg = 0;
    for (double x : e) avg += x;
    avg /= e.size();
    sd = 0;
    for (double x : e) sd += (x - avg) * (x - avg);
    sd = std::sqrt(sd / e.size());
  };
  double a[4], b[4];
  stats(optimal, a[0], a[1], a[2], a[3]);
  stats(original, b[0], b[1], b[2], b[3]);
  const double n2 = 2.0 * optimal.size();
  LogConsole("%s", kResultsErrorHeader);
  LogConsole(kResultsMaximal, a[0], b[0]);
  LogConsole(kResultsMinimal, a[1], b[1]);
  LogConsole(kResultsAverage, a[2], b[2]);
  LogConsole(kResultsChi2, chi_opt / n2, chi_orig / n2);
  LogConsole(kResultsDeviation, a[3], b[3]);
  LogConsole(kResultsCount, static_cast<int>(optimal.size()), static_cast<int>(original.size()));
  if (!m_chart) m_chart = std::make_unique<cv::Mat>();
  DrawErrorChart(view_errors, *m_chart);
  ShowChart();
  LogConsole("%s", kResultsEnd);
}

void CamCalibrator::ShowChart() {
  if (!m_chart_window || !m_chart || m_chart->empty()) return;
  cv::Mat shown;
  cv::resize(*m_chart, shown, cv::Size(kChartShownWidth, kChartShownHeight), 0, 0, cv::INTER_AREA);
  std::string failure;
  vucImageWindows& windows = GetImageWindows();
  if (!windows.Show(kChartWindow, shown, failure)) {
    VU_LOG_WARNING(kChartWindowFailed, kChartWindow, failure.c_str());
    CloseChartWindow();
    return;
  }
  windows.Pump(kWindowWaitMs);
}

void CamCalibrator::OpenChartWindow() {
  std::string failure;
  vucImageWindows& windows = GetImageWindows();
  if (!windows.Open(kChartWindow, -1, -1, failure)) {
    if (!failure.empty()) VU_LOG_WARNING(kChartWindowFailed, kChartWindow, failure.c_str());
    return;
  }
  windows.Pump(kWindowWaitMs);
  m_chart_window = true;
}

void CamCalibrator::CloseChartWindow() {
  if (!m_chart_window) return;
  m_chart_window = false;
  vucImageWindows& windows = GetImageWindows();
  windows.Close(kChartWindow);
  windows.Pump(1);
}

void CamCalibrator::ChartColour(int camera, int bgr[3]) {
  static const int kPalette[8][3] = {{200, 60, 0},  {0, 150, 0},   {0, 0, 210},   {160, 0, 160},
                                     {0, 140, 200}, {140, 140, 0}, {90, 90, 90}, {0, 80, 150}};
  const int* c = kPalette[((camera % 8) + 8) % 8];
  for (int k = 0; k < 3; ++k) bgr[k] = c[k];
}

void CamCalibrator::DrawErrorChart(const std::vector<std::vector<double>>& errors, cv::Mat& chart) {
  chart.create(kChartHeight, kChartWidth, CV_8UC3);
  chart.setTo(cv::Scalar(255, 255, 255));
  const cv::Scalar black(0, 0, 0);
  int views = 0;
  double largest = 0;
  for (const std::vector<double>& camera : errors) {
    views = std::max(views, static_cast<int>(camera.size()));
    for (double e : camera)
      if (std::isfinite(e)) largest = std::max(largest, e);
  }
  cv::putText(chart, kChartTitle, cv::Point(kChartLeft, kChartTop / 2), cv::FONT_HERSHEY_SIMPLEX, 0.8, black, 2);
  cv::line(chart, cv::Point(kChartLeft, kChartTop), cv::Point(kChartLeft, kChartBottom), black, 1);
  cv::line(chart, cv::Point(kChartLeft, kChartBottom), cv::Point(kChartRight, kChartBottom), black, 1);
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", largest);
  cv::putText(chart, text, cv::Point(8, kChartTop + 5), cv::FONT_HERSHEY_SIMPLEX, 0.5, black, 1);
  cv::line(chart, cv::Point(kChartLeft - 6, kChartTop), cv::Point(kChartLeft, kChartTop), black, 1);
  if (views == 0) return;

  const double step = views > 1 ? double(kChartRight - kChartLeft) / (views - 1) : 0;
  const double scale = largest > 0 ? (kChartBottom - kChartTop) / largest : 0;
  auto at = [&](int view, double error) {
    return cv::Point(static_cast<int>(std::lround(kChartLeft + view * step)),
                     static_cast<int>(std::lround(kChartBottom - error * scale)));
  };
  for (size_t c = 0; c < errors.size(); ++c) {
    int bgr[3];
    ChartColour(static_cast<int>(c), bgr);
    const cv::Scalar colour(bgr[0], bgr[1], bgr[2]);
    const std::vector<double>& e = errors[c];
    for (size_t v = 0; v < e.size(); ++v) {
      if (!(e[v] >= 0) || !std::isfinite(e[v])) continue;
      const cv::Point p = at(static_cast<int>(v), e[v]);
      if (v > 0 && e[v - 1] >= 0 && std::isfinite(e[v - 1]))
        cv::line(chart, at(static_cast<int>(v) - 1, e[v - 1]), p, colour, 2);
      cv::circle(chart, p, 4, colour, cv::FILLED);
      if (e[v] > 0.3 * largest) {
        std::snprintf(text, sizeof text, "%i", static_cast<int>(v));
        cv::putText(chart, text, p + cv::Point(6, -8), cv::FONT_HERSHEY_SIMPLEX, 0.45, colour, 1);
      }
    }
  }
}

bool CamCalibrator::OnState(const double* state, void** user_data) {
  CamCalibrator& k = *static_cast<CamCalibrator*>(user_data[0]);
  k.v_opt_param.assign(state, state + k.v_opt_param.size());
  k.StructureFromParams();
  k.Report();
  return true;
}

bool CamCalibrator::PostFilter(double threshold) {
  Say(kPostStart);
  bool removed = false;
  for (int c = 0; c < GetCameraCount(); ++c)
    for (int v = 0; v < GetViewCount(c); ++v) {
      if (!View(c, v)->m_homography) continue;
      if (!(ViewMeanError(c, v) > threshold)) continue;
      for (int d = 0; d < GetCameraCount(); ++d) {
        DeleteViewHomography(d, v);
        if (m_connection && v < m_connection->cols) m_connection->at<double>(d, v) = 0;
      }
      if (v < static_cast<int>(s_optimal.v_view_r_t.size())) {
        s_optimal.v_view_r_t[v].reset();
        s_optimal.v_view_r_t_jacobian[v].reset();
      }
      Say(kPostDeleted, v);
      removed = true;
    }
  if (!removed) Say(kPostNothing);
  Say(kPostEnd);
  return removed;
}

bool CamCalibrator::Optimise(int iterations, double threshold) {
  if (!BuildOptimal()) return false;
  OpenChartWindow();
  bool removed = true;
  while (removed) {
    ParamsFromStructure();
    ls_minimizer2 minimizer(static_cast<int>(v_opt_param.size()));
    minimizer.set_state_callback(&CamCalibrator::OnState);
    minimizer.set_user_data(0, this);
    minimizer.lm_set_max_iterations(iterations);
    // Views without a world transform (not linked to the main camera) give no observations.
    for (int c = 0; c < GetCameraCount(); ++c)
      for (int v = 0; v < GetViewCount(c); ++v) {
        const CamCalibView* view = View(c, v);
        if (!view->m_homography || !GetViewWorldTransform(v)) continue;
        for (int j = 0; j < view->points.n; ++j) {
          const cv::Mat& m = view->points.v_image[j];
          minimizer.add_observation(
              new ProjObs(c, v, j, m.at<double>(0) / m.at<double>(2), m.at<double>(1) / m.at<double>(2)),
              true, false);
        }
      }
    const std::vector<double> initial = v_opt_param;
    if (minimizer.observation_count() > 0) {
      minimizer.minimize_using_levenberg_marquardt_from(initial.data());
      v_opt_param.assign(minimizer.state, minimizer.state + v_opt_param.size());
      StructureFromParams();
      Report();
    }
    removed = PostFilter(threshold);
  }
  CloseChartWindow();
  return true;
}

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
    const double fx = camera.f * camera.a, fy = camera.f;
    *camera.m_k = MakeK(fx, fy, camera.u0, camera.v0);
    *camera.m_k_inv = (cv::Mat_<double>(3, 3) << 1 / fx, 0, -camera.u0 / fx, 0, 1 / fy,
                       -camera.v0 / fy, 0, 0, 1);
    for (int v = 0; v < GetViewCount(c); ++v) ViewPoseFromHomography(c, v);
  }
  return Optimise(iterations, threshold);
}
