// Joint refinement of intrinsics, camera and view transforms by
// Levenberg-Marquardt over the reprojection errors, with post-filtering.
#include "recognition/calib/vuCamCalibrator.h"

#include "geometry/Image/vuHomography.h"
#include "geometry/Minimizer/vuLsMinimizer2.h"

#include "recognition/calib/vuCamCalibratorDetail.h"

using namespace camcalib;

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

// Only the intrinsics come from state. The poses and their rotation derivatives are read from
// s_optimal, so f and J belong to state only if OnState has already unpacked that same vector into
// the structure.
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
  // d holds twelve derivatives of u, then twelve of v, each in the order camera rotation, camera
  // translation, view rotation, view translation.
  ProjectWithDerivatives(fx, fy, cx, cy, Rc, tc, *k.s_optimal.v_camera_r_t_jacobian[c], Ro, to,
                         *k.s_optimal.v_view_r_t_jacobian[w], X, d, uv);
  f[0] = uv[0];
  f[1] = uv[1];
  if (!J) return;
  const int n = static_cast<int>(k.v_opt_param.size());
  // J is a row-major 2 x n matrix. The observation depends on one camera and at most one view, so
  // all other columns must read zero.
  std::fill(J, J + 2 * n, 0.0);
  // The camera-space point is needed again because u = fx * x / z + cx, which makes du/dfx = x /
  // z. A point at (1, 2, 4) gives 0.25 for fx and 0.5 for fy.
  const cv::Vec3d xc = cv::Matx33d(Rc) * (cv::Matx33d(Ro) * cv::Vec3d(X) + cv::Vec3d(to)) + cv::Vec3d(tc);
  J[4 * c] = xc[0] / xc[2];
  J[4 * c + 2] = 1;
  J[n + 4 * c + 1] = xc[1] / xc[2];
  J[n + 4 * c + 3] = 1;
  // Parameters are laid out as four intrinsics per camera, then six pose values per camera, then
  // six per free view. With two cameras, the pose of camera 1 starts at 8 + 6 = 14.
  const int cameraIndex = 4 * k.GetCameraCount() + 6 * c;
  const int viewIndex = k.ViewParamIndex(w);
  for (int row = 0; row < 2; ++row) {
    double* Jr = J + row * n;
    const double* dr = d + 12 * row;
    for (int i = 0; i < 3; ++i) {
      // The parameter vector stores translation before rotation while d stores rotation first,
      // hence the crossed offsets here and for the view below.
      Jr[cameraIndex + i] = dr[3 + i];
      Jr[cameraIndex + 3 + i] = dr[i];
      if (viewIndex >= 0) {
        Jr[viewIndex + i] = dr[9 + i];
        Jr[viewIndex + 3 + i] = dr[6 + i];
      }
    }
  }
}

// Returns where the six pose values of a view start, or -1 when its pose is not optimised. The
// main view stays fixed because cameras and views could otherwise all move by a common transform
// without changing one projection.
int CamCalibrator::ViewParamIndex(int view) const {
  if (!m_connection || view == s_optimal.main_view) return -1;
  const int mc = s_optimal.main_camera;
  if (view < 0 || view >= m_connection->cols || !Entry(*m_connection, mc, view)) return -1;
  int index = 10 * GetCameraCount();
  // Free views are packed without gaps. With two cameras, main view 1 and all views connected,
  // view 0 starts at 20, view 2 at 26 and view 3 at 32.
  for (int b = 0; b < view; ++b)
    if (b != s_optimal.main_view && Entry(*m_connection, mc, b)) index += 6;
  return index;
}

// Packs the structure in the order that evaluate, ViewParamIndex and StructureFromParams assume; a
// change of layout has to be made in all of them.
void CamCalibrator::ParamsFromStructure() {
  v_opt_param.clear();
  for (const auto& K : s_optimal.v_camera_c)
    for (double value : {vuMatGet(*K, 0, 0), vuMatGet(*K, 1, 1), vuMatGet(*K, 0, 2), vuMatGet(*K, 1, 2)})
      v_opt_param.push_back(value);
  // Besides packing the pose, this refreshes the stored rotation derivatives, so the first
  // evaluation finds them matching the starting values.
  auto push_pose = [this](const cv::Mat& M, cv::Mat& jacobian) {
    for (int r = 0; r < 3; ++r) v_opt_param.push_back(vuMatGet(M, r, 3));
    cv::Mat R;
    // Only the rotation is taken from SplitTransform. Its second output is the negated fourth
    // column, whereas the parameters hold that column as it is.
    SplitTransform(M, &R, nullptr);
    double rv[3];
    RotationVectorFromMatrix(R, rv, jacobian);
    v_opt_param.insert(v_opt_param.end(), rv, rv + 3);
  };
  for (int c = 0; c < GetCameraCount(); ++c)
    push_pose(*s_optimal.v_camera_r_t[c], *s_optimal.v_camera_r_t_jacobian[c]);
  // Views must be pushed in ascending order, since ViewParamIndex counts the free views below the
  // one asked for.
  for (int b = 0; b < static_cast<int>(s_optimal.v_view_r_t.size()); ++b)
    if (ViewParamIndex(b) >= 0) push_pose(*s_optimal.v_view_r_t[b], *s_optimal.v_view_r_t_jacobian[b]);
}

// Inverse of ParamsFromStructure. It writes through the existing matrix pointers, and views
// without a parameter index keep their transform.
void CamCalibrator::StructureFromParams() {
  const int cameras = GetCameraCount();
  auto set_pose = [this](int index, cv::Mat& M, cv::Mat& jacobian) {
    double R[9];
    RotationMatrixFromVector(&v_opt_param[index + 3], R, jacobian);
    // A fresh 64-bit matrix replaces the old one, whatever its type was, so that the at<double>
    // writes are valid.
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

// Maps a pattern point through view transform, camera transform and intrinsics. It returns false,
// with uv untouched, for an index out of range, a view without a transform or a zero divisor.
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

// Mean pixel distance between projected and measured points: offsets of (3, 4) and (0, 0) average
// to 2.5. A missing or empty view counts as 0, while one that cannot be projected counts as
// infinity and so exceeds any finite threshold in PostFilter.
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

// Static so that it can serve as a plain callback; the calibrator arrives through user data slot
// 0. The number of values copied is the current size of v_opt_param, which must therefore stay
// constant during a minimisation.
bool CamCalibrator::OnState(const double* state, void** user_data) {
  CamCalibrator& k = *static_cast<CamCalibrator*>(user_data[0]);
  k.v_opt_param.assign(state, state + k.v_opt_param.size());
  k.StructureFromParams();
  k.Report();
  return true;
}

// Drops each view whose mean error in some camera exceeds the threshold, and tells Optimise
// whether another round is needed.
bool CamCalibrator::PostFilter(double threshold) {
  Say(kPostStart);
  bool removed = false;
  for (int c = 0; c < GetCameraCount(); ++c)
    for (int v = 0; v < GetViewCount(c); ++v) {
      if (!View(c, v)->m_homography) continue;
      if (!(ViewMeanError(c, v) > threshold)) continue;
      // All cameras share one world transform per view, so a bad fit in a single camera removes
      // the view from every camera.
      for (int d = 0; d < GetCameraCount(); ++d) {
        DeleteViewHomography(d, v);
        // ViewParamIndex consults these entries, so clearing them also takes the view's six values
        // out of the next parameter vector.
        if (m_connection && v < m_connection->cols) m_connection->at<double>(d, v) = 0;
      }
      if (v < static_cast<int>(s_optimal.v_view_r_t.size())) {
        // With the pointer empty, Project refuses this view from now on.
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

// Alternates minimisation and filtering until a round removes nothing. False means that no
// starting structure could be built.
bool CamCalibrator::Optimise(int iterations, double threshold) {
  if (!BuildOptimal()) return false;
  OpenChartWindow();
  bool removed = true;
  while (removed) {
    // Repacked in every round because removed views shorten the vector, and the minimizer below is
    // sized from it.
    ParamsFromStructure();
    ls_minimizer2 minimizer(static_cast<int>(v_opt_param.size()));
    minimizer.set_state_callback(&CamCalibrator::OnState);
    // Both OnState and ProjObs::evaluate fetch the calibrator from slot 0.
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
    // OnState overwrites v_opt_param while the minimizer runs, so the starting point needs a
    // buffer of its own.
    const std::vector<double> initial = v_opt_param;
    if (minimizer.observation_count() > 0) {
      minimizer.minimize_using_levenberg_marquardt_from(initial.data());
      // The last state passed to OnState need not be the one the minimizer settled on, so the
      // result is copied from the minimizer and then unpacked.
      v_opt_param.assign(minimizer.state, minimizer.state + v_opt_param.size());
    }
    // The final state is reported also when there was nothing to minimise.
    StructureFromParams();
    Report();
    removed = PostFilter(threshold);
  }
  CloseChartWindow();
  return true;
}
