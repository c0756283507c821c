/*
 * Estimates the pose of a flat target in the world from one or several calibrated cameras. Cameras
 * and per-view records sit in parallel lists, so record i always belongs to camera i. EstimatePose
 * takes a first pose from one view's homography, then RefinePose minimises the reprojection error
 * over the points of the usable views. The pose exists in three forms that must agree:
 * v_homography_r_t, the six values of v_opt_param, and the flat arrays of m_refine that
 * PoseObs::evaluate reads. ParamsFromPose and PoseFromParams convert between them, and every new
 * minimiser state has to pass through OnStateChanged before residuals are evaluated.
 */
#include "recognition/calib/vuCamAugmentation.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Image/vuHomography.h"
#include "geometry/Minimizer/vuLsMinimizer2.h"
#include "recognition/calib/vuRigidTransforms.h"

namespace {

const char* const kCouldNotLoadMatrices = "WARNING: Could not load matrices from file %s.";
const char* const kCalibrationMatrixLoaded = "Calibration matrix %i loaded!\n";
const char* const kRotationTranslationLoaded =
    "Rotation-Translation matrix %i loaded and jacobian created!\n";
// Used as a scanf format for both camera files. A blank or newline in it matches any run of white
// space, but the leading "no:" does not skip any, so the stream must already stand on the "n". %i
// also accepts prefixes: 010 is read as 8.
const char* const kCameraHeader = "no: %i\nwidth: %i\nheight: %i\n";
// The dump of DumpState().
constexpr char kDumpEntry32[] = "%s[%d][%d] = %g\n";
constexpr char kDumpEntry64[] = "%s[%d][%d] = %lg\n";
// Passed to PrintMatrix as the name, so an element inside a block is printed as "   [0][1] = 5".
constexpr char kDumpIndent[] = "   ";
constexpr char kDumpListOpen[] = "%s->%s[%d]={";
constexpr char kDumpIntItem[] = "%d,";
constexpr char kDumpDoubleItem[] = "%lg,";
constexpr char kDumpMatricesOpen[] = "%s->s_optimal.%s[%d]={\n";
constexpr char kDumpMatrixOpen[] = "%s->%s={\n";
constexpr char kDumpPoint[] = "%s->v_homography[%d]->v_point[%d] = {u=%lg, v=%lg, x=%lg, y=%lg}\n";
constexpr char kDumpHomographyName[] = "%s->v_homography[%d]->m_homography";
constexpr char kDumpOpen[] = "{\n";
constexpr char kDumpClose[] = "}\n";
constexpr char kDumpNewline[] = "\n";

// Affects only the notice for calibration matrices in LoadCameraFiles; the one for
// rotation-translation matrices goes to the console either way. Atomic because it is shared by all
// instances.
std::atomic<bool> g_matrixNoticesOnConsole{false};

void PrintMatrix(const cv::Mat* m, const char* name) {
  if (!m || m->empty()) return;
  for (int r = 0; r < m->rows; ++r)
    for (int c = 0; c < m->cols; ++c) {
      // Everything that is not CV_32F is read as double, so a matrix passed here must be of one of
      // these two types.
      if (m->type() == CV_32F)
        LogConsole(kDumpEntry32, name, r, c, static_cast<double>(m->at<float>(r, c)));
      else
        LogConsole(kDumpEntry64, name, r, c, m->at<double>(r, c));
    }
}

// Reads `count` numbers with "%f" into a 64-bit matrix of the given size; the
// numbers a short file does not hold stay 0. False when one was missing.
bool ScanMatrix(FILE* file, cv::Mat& m, int rows, int columns) {
  m = cv::Mat::zeros(rows, columns, CV_64F);
  for (int i = 0; i < rows * columns; ++i) {
    // Values pass through a float, so they carry single precision although the matrix is 64-bit.
    float value = 0;
    if (std::fscanf(file, "%f", &value) != 1) return false;
    // Row-major order: in a 3x4 matrix i = 6 goes to row 1, column 2.
    m.at<double>(i / columns, i % columns) = value;
  }
  // Skips the white space after the last number, since the next header starts with a literal that
  // would not match a newline.
  std::fscanf(file, "\n");
  return true;
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using AugmentationFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace

CamHomography::CamHomography() = default;
CamHomography::~CamHomography() = default;

// One point of one record during refinement; measures (u, v).
class PoseObs : public ls_minimizer2::observation {
 public:
  PoseObs(int record, int point, double u, double v) : i(record), j(point) {
    measures[0] = u;
    measures[1] = v;
    // b points into this very object, so a copied or moved observation would still refer to the
    // old one's measures. RefinePose reserves its vector in full for this reason too.
    b = measures;
  }
  int measure_count() const override { return 2; }
  void evaluate(const double* state, double* f, double* J, void** user_data) override;

  int i, j;
  double measures[2];
};

// The state argument stays unnamed because the pose is taken from m_refine, which OnStateChanged
// has filled from that state. J holds two rows of six: u in J[0..5], v in J[6..11].
void PoseObs::evaluate(const double*, double* f, double* J, void** user_data) {
  const CamAugmentation& a = *static_cast<const CamAugmentation*>(user_data[0]);
  const CamPoint& point = a.v_homography[i]->v_point[j];
  // A camera copy is laid out as K in 0..8, the rotation in 9..17 and the translation in 18..20,
  // the matrices row-major.
  const double* K = a.m_refine.cameras[i].data();
  const double* Rc = K + 9;
  const double* plane = a.m_refine.plane[i].data();
  // The target point lies in its plane (z = 0), straight into the camera frame.
  const double x = point.x, y = point.y;
  double xc[3], p[3];
  // plane[0..5] holds the first two columns of the object-to-camera rotation as three rows of two,
  // plane[6..8] the translation. The third column would be multiplied by z = 0.
  for (int r = 0; r < 3; ++r) xc[r] = plane[2 * r] * x + plane[2 * r + 1] * y + plane[6 + r];
  // The whole of K, skew included, then the division by the third component.
  for (int r = 0; r < 3; ++r) p[r] = K[3 * r] * xc[0] + K[3 * r + 1] * xc[1] + K[3 * r + 2] * xc[2];
  // With a zero third component the undivided value is used, which keeps the residual finite.
  f[0] = p[2] != 0 ? p[0] / p[2] : p[0];
  f[1] = p[2] != 0 ? p[1] / p[2] : p[1];
  if (!J) return;
  // Derivatives of the pinhole projection (fx, fy, cx, cy) for a move delta of
  // the camera-frame point, per object translation and rotation component.
  const double fx = K[0], fy = K[4], cx = K[2], cy = K[5];
  const double inverseDepth = 1.0 / xc[2];
  const double u = (fx * xc[0] + cx * xc[2]) * inverseDepth;
  const double v = (fy * xc[1] + cy * xc[2]) * inverseDepth;
  // Quotient rule with u and v already computed. With fx = 800, cx = 320 and the point (0.5, 0,
  // 2), u is 520; a move of (0, 0, 1) gives du = (320 - 520) / 2 = -100, the same as -fx * x /
  // z^2.
  auto derive = [&](const double delta[3], double* du, double* dv) {
    *du = (fx * delta[0] + (cx - u) * delta[2]) * inverseDepth;
    *dv = (fy * delta[1] + (cy - v) * delta[2]) * inverseDepth;
  };
  // State order: object translation, then object rotation; rows u then v.
  for (int k = 0; k < 3; ++k) {
    // Moving the object along world axis k moves the camera-frame point by column k of the camera
    // rotation.
    const double translation[3] = {Rc[k], Rc[3 + k], Rc[6 + k]};
    derive(translation, &J[k], &J[6 + k]);
    // Derivative of the combined rotation's first two columns for rotation component k, prepared
    // by CombineForRefinement as three rows of two.
    const double* G = plane + 9 + 6 * k;
    const double rotation[3] = {G[0] * x + G[1] * y, G[2] * x + G[3] * y, G[4] * x + G[5] * y};
    derive(rotation, &J[3 + k], &J[9 + k]);
  }
}

CamAugmentation::CamAugmentation()
    : v_homography_r_t(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 4, CV_64F))),
      v_homography_r_t_jacobian(std::make_unique<cv::Mat>(cv::Mat::zeros(3, 9, CV_64F))) {}

CamAugmentation::~CamAugmentation() { ClearAll(); }

// Adds the transform and its jacobian together so both lists keep the same index. The stored
// cv::Mat shares its buffer with r_t, so a caller must pass a matrix it will not write to again.
void CamAugmentation::AppendCameraTransform(const cv::Mat& r_t) {
  cv::Mat R;
  SplitTransform(r_t, &R, nullptr);
  double r[3];
  auto jacobian = std::make_unique<cv::Mat>();
  RotationVectorWithConversionJacobian(R, r, *jacobian);
  s_optimal.v_camera_r_t.push_back(std::make_unique<cv::Mat>(r_t));
  s_optimal.v_camera_r_t_jacobian.push_back(std::move(jacobian));
}

// Appends to every camera list, which gives the new camera one index throughout. K and R are
// row-major; R and t map the world to the camera.
void CamAugmentation::AddCamera(int width, int height, const float K[9], const float R[9],
                                const float t[3]) {
  s_optimal.v_camera_width.push_back(width);
  s_optimal.v_camera_height.push_back(height);
  auto k = std::make_unique<cv::Mat>(3, 3, CV_64F);
  cv::Mat r_t(3, 4, CV_64F);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      k->at<double>(r, c) = K[3 * r + c];
      r_t.at<double>(r, c) = R[3 * r + c];
    }
    r_t.at<double>(r, 3) = t[r];
  }
  s_optimal.v_camera_c.push_back(std::move(k));
  AppendCameraTransform(r_t);
}

void CamAugmentationSetMatrixNoticesOnConsole(bool on) { g_matrixNoticesOnConsole.store(on); }

bool CamAugmentationMatrixNoticesOnConsole() { return g_matrixNoticesOnConsole.load(); }

// Appends to the cameras already present. The two files are matched by order alone: the number in
// a header is only logged. When the second file cannot be opened, the matrices of the first stay
// in the lists.
bool CamAugmentation::LoadCameraFiles(const std::string& intrinsics_path,
                                      const std::string& transforms_path) {
  // Read-only: camera files without write permission load too.
  AugmentationFile intrinsics(std::fopen(intrinsics_path.c_str(), "r"));
  if (!intrinsics) {
    LogConsole(kCouldNotLoadMatrices, intrinsics_path.c_str());
    return false;
  }
  // A header that does not scan ends the file: garbage stops the reading
  // instead of looping on it.
  int no = 0, width = 0, height = 0;
  while (std::fscanf(intrinsics.get(), kCameraHeader, &no, &width, &height) == 3) {
    // Must be declared inside the loop: the stored cv::Mat shares this buffer, and assigning zeros
    // to a matrix of equal size would reuse it and overwrite the camera stored before.
    cv::Mat K;
    const bool whole = ScanMatrix(intrinsics.get(), K, 3, 3);
    s_optimal.v_camera_width.push_back(width);
    s_optimal.v_camera_height.push_back(height);
    s_optimal.v_camera_c.push_back(std::make_unique<cv::Mat>(K));
    if (g_matrixNoticesOnConsole.load())
      LogConsole(kCalibrationMatrixLoaded, no);
    else
      VU_LOG_INFO(kCalibrationMatrixLoaded, no);
    // An incomplete matrix is kept with its zeros, but nothing is read after it.
    if (!whole) break;
  }
  AugmentationFile transforms(std::fopen(transforms_path.c_str(), "r"));
  if (!transforms) {
    LogConsole(kCouldNotLoadMatrices, transforms_path.c_str());
    return false;
  }
  while (std::fscanf(transforms.get(), kCameraHeader, &no, &width, &height) == 3) {
    cv::Mat r_t;
    const bool whole = ScanMatrix(transforms.get(), r_t, 3, 4);
    AppendCameraTransform(r_t);
    LogConsole(kRotationTranslationLoaded, no);
    if (!whole) break;
  }
  return true;
}

// The position in the list selects the camera, so records are added in camera order. With h null
// the points are kept, but the pose estimation passes the record over.
void CamAugmentation::AddViewHomography(const std::vector<CamPoint>& points, const homography* h) {
  auto record = std::make_unique<CamHomography>();
  record->v_point = points;
  if (h) {
    // A fresh homography with the nine values only (no counts, no systems).
    record->m_homography = std::make_unique<homography>();
    std::copy(h->data(), h->data() + 9, record->m_homography->data());
  }
  v_homography.push_back(std::move(record));
}

// Holds the place of a camera that contributes nothing, so later records still match their
// cameras.
void CamAugmentation::AddEmptyHomography() { v_homography.push_back(std::make_unique<CamHomography>()); }

void CamAugmentation::ClearHomographies() { v_homography.clear(); }

// The result stays owned by s_optimal. Adding cameras does not invalidate it, since the list holds
// pointers to the matrices; ClearAll does.
const cv::Mat* CamAugmentation::Camera(int c) const {
  if (c < 0 || c >= GetCameraCount()) return nullptr;
  return s_optimal.v_camera_c[c].get();
}

const cv::Mat* CamAugmentation::CameraTransform(int c) const {
  // The transform list needs its own bound because the intrinsics come from a separate file and
  // can outnumber the transforms.
  if (c < 0 || c >= GetCameraCount() || c >= static_cast<int>(s_optimal.v_camera_r_t.size()))
    return nullptr;
  return s_optimal.v_camera_r_t[c].get();
}

// Fails only when no initial pose is found; refinement itself always reports true.
bool CamAugmentation::EstimatePose(int iterations, double) {
  if (!FindInitialPose()) return false;
  return RefinePose(iterations);
}

bool CamAugmentation::FindInitialPose() {
  if (!v_homography_r_t || !v_homography_r_t_jacobian) return false;  // after ClearAll
  // The first record with a homography and a complete camera decides the result; later ones are
  // not tried if it fails.
  for (int i = 0; i < GetHomographyCount(); ++i)
    if (v_homography[i]->m_homography && Camera(i) && CameraTransform(i))
      return InitialPoseFromHomography(i);
  return false;
}

// Closed-form inverse built from fx, fy, cx and cy alone. With fx = 800 and cx = 320 the first row
// is (1/800, 0, -0.4), so pixel u = 520 becomes 0.65 - 0.4 = 0.25, the ray's x/z.
bool CamAugmentation::InverseIntrinsics(const cv::Mat& K, double inverse[9]) const {
  const double fx = vuMatGet(K, 0, 0), fy = vuMatGet(K, 1, 1);
  const double cx = vuMatGet(K, 0, 2), cy = vuMatGet(K, 1, 2);
  if (fx == 0 || fy == 0) return false;
  const double values[9] = {1 / fx, 0, -cx / fx, 0, 1 / fy, -cy / fy, 0, 0, 1};
  std::copy(values, values + 9, inverse);
  return true;
}

bool CamAugmentation::InitialPoseFromHomography(int i) {
  double inverse[9];
  if (!InverseIntrinsics(*Camera(i), inverse)) return false;
  cv::Mat pose;
  if (!PoseFromPlaneHomography(cv::Mat(3, 3, CV_64F, inverse), v_homography[i]->m_homography->mat(), pose))
    return false;

  cv::Mat toWorld;
  InvertTransform(*CameraTransform(i), toWorld);
  // The homography gives object to camera; putting camera to world in front yields object to
  // world. This is written last, so a failure above leaves the previous pose untouched.
  ComposeTransforms(toWorld, pose, *v_homography_r_t);
  return true;
}

// Fills v_opt_param with the translation in 0..2 and the rotation vector in 3..5, the column order
// of the jacobian in PoseObs::evaluate. The pose matrices must exist, which FindInitialPose
// checks.
void CamAugmentation::ParamsFromPose() {
  v_opt_param.clear();
  for (int r = 0; r < 3; ++r) v_opt_param.push_back(vuMatGet(*v_homography_r_t, r, 3));
  cv::Mat R;
  SplitTransform(*v_homography_r_t, &R, nullptr);
  double r[3];
  RotationVectorFromMatrix(R, r, *v_homography_r_t_jacobian);
  v_opt_param.insert(v_opt_param.end(), r, r + 3);
  CopyObjectForRefinement();
}

void CamAugmentation::CopyObjectForRefinement() {
  const cv::Mat& pose = *v_homography_r_t;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m_refine.Ro[3 * r + c] = vuMatGet(pose, r, c);
    m_refine.to[r] = vuMatGet(pose, r, 3);
  }
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 9; ++i) m_refine.Jo[9 * k + i] = vuMatGet(*v_homography_r_t_jacobian, k, i);
  CombineForRefinement();
}

// Multiplies each camera transform with the object pose once per state, so that evaluating a point
// costs only a few products. Needs both the object part and the cameras of m_refine to be current.
void CamAugmentation::CombineForRefinement() {
  const RefineCopy& c = m_refine;
  m_refine.plane.resize(c.cameras.size());
  for (size_t i = 0; i < c.cameras.size(); ++i) {
    const double* Rc = c.cameras[i].data() + 9;
    const double* tc = Rc + 9;
    double* out = m_refine.plane[i].data();
    for (int r = 0; r < 3; ++r) {
      const double* row = Rc + 3 * r;
      for (int col = 0; col < 2; ++col)
        out[2 * r + col] = row[0] * c.Ro[col] + row[1] * c.Ro[3 + col] + row[2] * c.Ro[6 + col];
      // Camera rotation times object translation plus camera translation: object to world, then
      // world to camera.
      out[6 + r] = row[0] * c.to[0] + row[1] * c.to[1] + row[2] * c.to[2] + tc[r];
      for (int k = 0; k < 3; ++k) {
        const double* Jk = c.Jo + 9 * k;
        // The camera rotation is constant, so the derivative of the product is the camera rotation
        // times the derivative of the object rotation.
        for (int col = 0; col < 2; ++col)
          out[9 + 6 * k + 2 * r + col] = row[0] * Jk[col] + row[1] * Jk[3 + col] + row[2] * Jk[6 + col];
      }
    }
  }
}

// Inverse of ParamsFromPose. The rotation conversion also renews the jacobian, which has to belong
// to the same rotation when it is copied for refinement.
void CamAugmentation::PoseFromParams() {
  double R[9];
  RotationMatrixFromVector(&v_opt_param[3], R, *v_homography_r_t_jacobian);
  cv::Mat& pose = *v_homography_r_t;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) vuMatSet(pose, r, c, R[3 * r + c]);
    vuMatSet(pose, r, 3, v_opt_param[r]);
  }
  CopyObjectForRefinement();
}

// Static so it can serve as the minimiser's callback; the instance comes from user data slot 0,
// set in RefinePose.
bool CamAugmentation::OnStateChanged(const double* state, void** user_data) {
  CamAugmentation& a = *static_cast<CamAugmentation*>(user_data[0]);
  a.v_opt_param.assign(state, state + 6);
  a.PoseFromParams();
  return true;
}

bool CamAugmentation::RefinePose(int iterations) {
  // The observations, in one block that outlives the minimiser holding them.
  std::vector<PoseObs> observations;
  ls_minimizer2 minimizer(6);
  minimizer.set_user_data(0, this);
  minimizer.set_state_callback(&CamAugmentation::OnStateChanged);
  minimizer.lm_set_max_iterations(iterations);
  ParamsFromPose();
  // Sized by records rather than cameras, because evaluate indexes it with the record number.
  // Entries of skipped records stay zero, and no observation refers to them.
  m_refine.cameras.assign(GetHomographyCount(), {});
  size_t count = 0;
  for (int i = 0; i < GetHomographyCount(); ++i) count += v_homography[i]->v_point.size();
  observations.reserve(count);  // no move: the minimiser keeps their addresses
  // Records without a homography, or without a camera of their index, add nothing.
  for (int i = 0; i < GetHomographyCount(); ++i) {
    const CamHomography& record = *v_homography[i];
    if (!record.m_homography || !Camera(i) || !CameraTransform(i)) continue;
    std::array<double, 21>& copy = m_refine.cameras[i];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        copy[3 * r + c] = vuMatGet(*Camera(i), r, c);
        copy[9 + 3 * r + c] = vuMatGet(*CameraTransform(i), r, c);
      }
      copy[18 + r] = vuMatGet(*CameraTransform(i), r, 3);
    }
    for (int j = 0; j < static_cast<int>(record.v_point.size()); ++j) {
      observations.emplace_back(i, j, record.v_point[j].u, record.v_point[j].v);
      minimizer.add_observation(&observations.back(), false, false);
    }
  }
  // ParamsFromPose combined the pose before these cameras were copied, so the products have to be
  // formed again.
  CombineForRefinement();
  // A copy, because OnStateChanged overwrites v_opt_param while the minimiser runs.
  const std::vector<double> initial = v_opt_param;
  if (minimizer.observation_count() > 0) minimizer.minimize_using_levenberg_marquardt_from(initial.data());
  // The final state (with no observation: the initial pose, through the parameters).
  const double* final_state = minimizer.observation_count() > 0 ? minimizer.state : initial.data();
  // Applied once more because Levenberg-Marquardt can reject a step it has tried, so the last
  // state seen by the callback need not be the final one.
  v_opt_param.assign(final_state, final_state + 6);
  PoseFromParams();
  return true;
}

// Returns a deep copy, so the caller cannot alter the pose through it; empty after ClearAll.
cv::Mat CamAugmentation::GetObjectTransform() const {
  return v_homography_r_t ? v_homography_r_t->clone() : cv::Mat();
}

cv::Mat CamAugmentation::GetCameraTransform(int c) const {
  const cv::Mat* m = CameraTransform(c);
  return m ? m->clone() : cv::Mat();
}

cv::Mat CamAugmentation::GetCameraProjection(int c) const {
  const cv::Mat* K = Camera(c);
  const cv::Mat* r_t = CameraTransform(c);
  if (!K || !r_t) return cv::Mat();
  cv::Mat Kd, Pd;
  // Both factors are converted because a cv::Mat product needs operands of equal type. The result
  // is the 3x4 matrix from world points to homogeneous pixels.
  K->convertTo(Kd, CV_64F);
  r_t->convertTo(Pd, CV_64F);
  return Kd * Pd;
}

cv::Mat CamAugmentation::GetObjectProjection(int c) const {
  const cv::Mat* K = Camera(c);
  const cv::Mat* r_t = CameraTransform(c);
  if (!K || !r_t || !v_homography_r_t) return cv::Mat();
  cv::Mat P, Kd, Pd;
  // Object to world, then world to camera; with K in front the result maps target coordinates to
  // homogeneous pixels.
  ComposeTransforms(*r_t, *v_homography_r_t, P);
  K->convertTo(Kd, CV_64F);
  P.convertTo(Pd, CV_64F);
  return Kd * Pd;
}

void CamAugmentation::DumpState(const char* prefix) const {
  const CameraSet& s = s_optimal;
  // The item format must suit the element type: %d for the integer lists, %lg for the parameters.
  auto numbers = [prefix](const char* name, const auto& values, const char* item) {
    LogConsole(kDumpListOpen, prefix, name, static_cast<int>(values.size()));
    for (auto v : values) LogConsole(item, v);
    LogConsole(kDumpClose);
  };
  numbers("s_optimal.v_camera_width", s.v_camera_width, kDumpIntItem);
  numbers("s_optimal.v_camera_height", s.v_camera_height, kDumpIntItem);
  auto list = [prefix](const char* name, const std::vector<std::unique_ptr<cv::Mat>>& matrices) {
    LogConsole(kDumpMatricesOpen, prefix, name, static_cast<int>(matrices.size()));
    for (const auto& m : matrices) {
      PrintMatrix(m.get(), kDumpIndent);
      LogConsole(kDumpNewline);
    }
    LogConsole(kDumpClose);
  };
  list("v_camera_c", s.v_camera_c);
  list("v_camera_r_t", s.v_camera_r_t);
  list("v_camera_r_t_jacobian", s.v_camera_r_t_jacobian);
  LogConsole(kDumpOpen);
  for (int i = 0; i < GetHomographyCount(); ++i) {
    const CamHomography& record = *v_homography[i];
    for (int j = 0; j < static_cast<int>(record.v_point.size()); ++j) {
      const CamPoint& p = record.v_point[j];
      LogConsole(kDumpPoint, prefix, i, j, p.u, p.v, p.x, p.y);
    }
    if (record.m_homography) {
      char name[256];
      // snprintf cuts an overlong prefix to the buffer and still terminates the string.
      std::snprintf(name, sizeof(name), kDumpHomographyName, prefix, i);
      record.m_homography->print(name);
    }
    LogConsole(kDumpNewline);
  }
  LogConsole(kDumpClose);
  LogConsole(kDumpMatrixOpen, prefix, "v_homography_r_t");
  PrintMatrix(v_homography_r_t.get(), kDumpIndent);
  LogConsole(kDumpClose);
  LogConsole(kDumpMatrixOpen, prefix, "v_homography_r_t_jacobian");
  PrintMatrix(v_homography_r_t_jacobian.get(), kDumpIndent);
  LogConsole(kDumpClose);
  numbers("v_opt_param", v_opt_param, kDumpDoubleItem);
}

// Also drops the two pose matrices that only the constructor creates, so afterwards
// FindInitialPose returns false even if cameras and records are added again.
void CamAugmentation::ClearAll() {
  ClearHomographies();
  s_optimal = CameraSet();
  v_opt_param.clear();
  v_homography_r_t.reset();
  v_homography_r_t_jacobian.reset();
}
