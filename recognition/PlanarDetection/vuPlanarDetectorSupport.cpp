/*
 * Turns raw planar recogniser data into values the tracker can use. Named parameters are copied
 * into the detector record through a table; a keyframe from another camera is resized or
 * re-rendered for the tracking camera; and a pose in model-image pixels becomes a pose of the
 * physical plane, checked against the angle and area rules. The functions keep no state between
 * calls and report refusal by an empty image or by false, so the caller decides what to fall back
 * on.
 */
#include "recognition/PlanarDetection/vuPlanarDetectorSupport.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Config/vuCameraParameters.h"
#include "core/Log/vuLog.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"

namespace {

const char* const kSymmetryProceeded = "Warning : Symetry proceeded according to the Y=0 plane.\n";
const char* const kModelSuffix = "_model.jpg";
// Absolute difference between two ratios, not pixels: at half width the focal ratio must lie
// within 0.4999 to 0.5001.
const double kProportionalTolerance = 0.0001;

}  // namespace

vucPlanarDetectorRecord::vucPlanarDetectorRecord() = default;
vucPlanarDetectorRecord::~vucPlanarDetectorRecord() = default;

// Looks each parameter up in the table by exact name. Parameters are applied in list order, so a
// name given twice ends with the later readable value. The field's present value is handed to Get
// as the fallback.
void ApplyPlanarParameters(vucPlanarDetectorRecord& r, const vusDetectorParameters& parameters) {
  enum Kind { kInt, kUInt, kFloat, kDouble, kFloatToDouble, kByte };
  // The target is untyped and cast according to kind, so a new row must pair the kind with the
  // field's real type: a wrong pair compiles but writes the wrong number of bytes.
  struct Field {
    const char* name;
    Kind kind;
    void* target;
  };
  const Field fields[] = {
      {"modelImageWidth", kUInt, &r.ModelImageWidth},
      {"method", kInt, &r.Method},
      {"planeWidth", kDouble, &r.planeWidth},
      {"planeHeight", kDouble, &r.planeHeight},
      {"match_score_threshold", kFloat, &r.match_score_threshold},
      {"ransac_dist_threshold", kFloat, &r.ransac_dist_threshold},
      {"non_linear_refine_threshold", kFloat, &r.non_linear_refine_threshold},
      {"max_ransac_iterations", kInt, &r.max_ransac_iterations},
      {"ransac_stop_support", kUInt, &r.ransac_stop_support},
      {"min_support_affine", kUInt, &r.min_support_affine},
      {"min_support_homography", kUInt, &r.min_support_homography},
      {"nb_iter_estimate_homography", kUInt, &r.nb_iter_estimate_homography},
      {"min_view_rate", kDouble, &r.min_view_rate},
      {"views_number", kInt, &r.views_number},
      {"max_keypoint_number", kInt, &r.max_keypoint_number},
      {"patch_size", kInt, &r.patch_size},
      {"tree_number", kInt, &r.tree_number},
      {"yape_radius", kInt, &r.yape_radius},
      {"level_number_gausspyr", kInt, &r.level_number_gausspyr},
      {"noise_level", kInt, &r.noise_level},
      {"sample_number_for_refining", kInt, &r.sample_number_for_refining},
      {"min_theta", kFloat, &r.min_theta},
      {"max_theta", kFloat, &r.max_theta},
      {"min_phi", kFloat, &r.min_phi},
      {"max_phi", kFloat, &r.max_phi},
      {"min_scale1", kFloat, &r.min_scale1},
      {"max_scale1", kFloat, &r.max_scale1},
      {"min_scale2", kFloat, &r.min_scale2},
      {"max_scale2", kFloat, &r.max_scale2},
      {"orientationAngleLimit", kFloatToDouble, &r.orientationAngleLimit},
      {"projectedAreaRatioLimit", kFloatToDouble, &r.projectedAreaRatioLimit},
      {"shareable", kByte, &r.shareable},
      {"useGpu", kByte, &r.useGpu},
      {"GenerateTranslatedKeyframe", kByte, &r.GenerateTranslatedKeyframe},
      {"use_bins_when_creating_model", kByte, &r.use_bins_when_creating_model},
      {"use_bins_when_detecting_pts", kByte, &r.use_bins_when_detecting_pts},
      {"use_random_background", kByte, &r.use_random_background},
      {"use_orientation_correction", kByte, &r.use_orientation_correction},
      {"use_debug_keyframe", kByte, &r.use_debug_keyframe},
      {"rectifyObjectNormal", kByte, &r.unboundFlag},
  };
  for (const vusDetectorParameter& p : parameters) {
    for (const Field& f : fields) {
      if (p.name != f.name) continue;
      switch (f.kind) {
        case kInt: {
          auto& v = *static_cast<int32_t*>(f.target);
          v = p.Get<int32_t>(v);
          break;
        }
        // Unsigned fields travel as int32_t and are cast back: a fallback above the signed range
        // survives the round trip, while a given -1 becomes 4294967295.
        case kUInt: {
          auto& v = *static_cast<uint32_t*>(f.target);
          v = static_cast<uint32_t>(p.Get<int32_t>(static_cast<int32_t>(v)));
          break;
        }
        case kFloat: {
          auto& v = *static_cast<float*>(f.target);
          v = p.Get<float>(v);
          break;
        }
        case kDouble: {
          auto& v = *static_cast<double*>(f.target);
          v = p.Get<double>(v);
          break;
        }
        // The record holds a double but the parameter is read as a float, so value and fallback
        // both have float precision.
        case kFloatToDouble: {
          auto& v = *static_cast<double*>(f.target);
          v = p.Get<float>(static_cast<float>(v));
          break;
        }
        // Read as a byte and compared with 0, so 2 also means true and the bool only ever receives
        // a valid value.
        case kByte: {
          auto& v = *static_cast<bool*>(f.target);
          v = p.Get<uint8_t>(v ? 1 : 0) != 0;
          break;
        }
      }
      // Leaves the field loop only; names in the table are unique, so no later row can match.
      break;
    }
  }
}

// The extension stays part of the name: "views/card.png" gives "card.png_model.jpg". Without a
// separator the whole string is used.
std::string PlanarModelName(const std::string& keyframe) {
  const size_t slash = keyframe.find_last_of("\\/");
  return (slash == std::string::npos ? keyframe : keyframe.substr(slash + 1)) + kModelSuffix;
}

// "data\models" and "x.jpg" give "data/models/x.jpg"; only the folder is converted, the name is
// appended as it is.
std::string PlanarJoinPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

bool CamerasProportional(const vusCameraParameterSet& k, const vusCameraParameterSet& c) {
  // These six values are divisors below; a zero one makes the cameras count as not proportional.
  if (c.width == 0 || c.height == 0 || c.fx == 0 || c.fy == 0 || c.px == 0 || c.py == 0) return false;
  // Width and height have separate ratios, so an image stretched along one axis still passes if
  // its focal length and centre are stretched alike. With 640 against 1280 pixels, fx 500 against
  // 1000 fits the ratio 0.5.
  const double rx = double(k.width) / c.width, ry = double(k.height) / c.height;
  auto near = [](double ratio, double expected) { return std::fabs(ratio - expected) <= kProportionalTolerance; };
  return near(k.fx / c.fx, rx) && near(k.px / c.px, rx) && near(k.fy / c.fy, ry) && near(k.py / c.py, ry);
}

// newPose starts as a copy of pose, and only x, y and z are replaced when the plane is
// re-rendered. An empty result tells the caller to keep its own image and pose. The two pose
// arrays must not overlap, because pose is read again after newPose has been changed.
cv::Mat AdaptKeyframeToCamera(const double pose[6], const cv::Mat& image,
                              const vusCameraParameterSet& keyframeCamera, double W, double H,
                              const vusCameraParameterSet& tracking, double newPose[6]) {
  std::copy(pose, pose + 6, newPose);
  if (image.empty() || tracking.width <= 0 || tracking.height <= 0) return cv::Mat();
  if (CamerasProportional(keyframeCamera, tracking)) {
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(tracking.width, tracking.height), 0, 0, cv::INTER_LINEAR);
    return resized;
  }
  // The plane's width in pixels as the keyframe camera saw it, head-on.
  FptProjectionMatrix facing;
  KfSetCamera(facing, keyframeCamera);
  const double pi = static_cast<float>(M_PI);
  facing.SetPoseEuler(pose[0], pose[1], pose[2], pi, 0.0, pi);
  double umin = 10000, umax = 0;
  // Bit 0 of i picks the side in x and bit 1 the side in y, which visits the four corners; only
  // the horizontal extent is kept.
  for (int i = 0; i < 4; ++i) {
    double u, v;
    facing.Project(u, v, (i & 1 ? 0.5 : -0.5) * W, (i & 2 ? 0.5 : -0.5) * H, 0.0);
    umin = std::min(umin, u);
    umax = std::max(umax, u);
  }
  const double G = (tracking.fx + tracking.fy) / 2;
  // Pixels per object unit across the plane. The distance d then gives the same width with the
  // mean focal length G: a plane 2 wide seen from u = 220 to 420 has span 100, and with G = 800, d
  // is 8 and 800 * 2 / 8 is again 200 pixels.
  const double span = (umax - std::fabs(umin)) / W;
  // A plane of zero width ends here as NaN, before span is used as a divisor.
  if (span == 0 || !std::isfinite(span)) return cv::Mat();
  const double d = G / span;
  // Shifts the plane so that its centre falls on the image centre rather than on the principal
  // point: with width 640, px 300, d 8 and G 800, x is 0.2, which moves it 20 pixels, to 320.
  newPose[0] = d * (tracking.width / 2.0 - tracking.px) / G;
  newPose[1] = d * (tracking.height / 2.0 - tracking.py) / G;
  newPose[2] = d;

  vucKfRenderPlaneCPU renderer;
  renderer.SetKeyframeCameraFromRecord(keyframeCamera);
  renderer.SetKeyframePoseEuler(pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
  IplImage header = cvIplImage(image);
  renderer.SetKeyframeImage(&header);
  renderer.SetPlaneSize(W, H);
  renderer.SetCameraFromRecord(tracking);
  renderer.SetPoseEuler(newPose[0], newPose[1], newPose[2], newPose[3], newPose[4], newPose[5]);
  renderer.SetOutputSize(tracking.width, tracking.height);
  renderer.Render(true);
  const IplImage* rendered = renderer.GetRenderedImage();
  if (!rendered) return cv::Mat();
  // cvarrToMat only wraps the rendered pixels. The conversions and the clone below allocate new
  // ones, so the returned image does not depend on the local renderer.
  cv::Mat out = cv::cvarrToMat(rendered);
  cv::Mat grey;
  if (out.channels() == 3)
    cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
  else if (out.channels() == 4)
    cv::cvtColor(out, grey, cv::COLOR_BGRA2GRAY);
  else
    grey = out.clone();
  return grey;
}

// Size 12 gives 4 cells, 3 gives 2 and 30 gives 10. The negated comparison also sends NaN to 2,
// and the upper bound is tested before the cast so that a huge size cannot overflow int.
int PlanarMeshCells(double size) {
  const double cells = std::trunc(0.4 * size);
  if (!(cells >= 2)) return 2;
  return cells > 10 ? 10 : static_cast<int>(cells);
}

// Plane points have z = 0, so the third column of R plays no part and its sign does not matter
// here. The pose must give a Z other than 0.
void vusPlanarRenderCamera::Project(const double R[9], const double T[3], double x, double y,
                                    double& u, double& v) const {
  const double X = R[0] * x + R[1] * y + T[0];
  const double Y = R[3] * x + R[4] * y + T[1];
  const double Z = R[6] * x + R[7] * y + T[2];
  u = (fx * X + cx * Z) / Z;
  v = (fy * Y + cy * Z) / Z;
}

// Both triangles share the diagonal P0P2, so the points must run around the outline. For a 4 by 3
// rectangle each has sides 3, 4, 5 and area 6, together 12. The clamp to 0 keeps rounding on a
// flat triangle from giving NaN.
double PlanarQuadArea(const double P[4][2]) {
  auto side = [&](int i, int j) { return std::hypot(P[i][0] - P[j][0], P[i][1] - P[j][1]); };
  auto heron = [](double a, double b, double c) {
    const double s = (a + b + c) / 2;
    return std::sqrt(std::max(0.0, s * (s - a) * (s - b) * (s - c)));
  };
  return heron(side(0, 1), side(1, 2), side(2, 0)) + heron(side(2, 3), side(3, 0), side(0, 2));
}

// A plane point q corresponds to the model pixel S q + c, with y flipped because image rows run
// downwards. Putting this into C (A m + b) + t and scaling by k, object units per pixel, gives R
// and T. With a 400 x 200 image and a 2 x 1 plane, k is 0.005 and S k is diag(1, -1, 1). On false,
// none of the outputs has been written.
bool PlanarPoseFromRecognizer(const double A[9], const double b[3], const double C[9],
                              const double t[3], int w, int h, double W, double H,
                              const vusPlanarPoseRules& rules, const vusPlanarRenderCamera& camera,
                              double Rout[9], double Tout[3], double (*debug)[2]) {
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return false;
  const cv::Matx33d Am(A), Cm(C);
  const double k = W / w;
  const cv::Matx33d S(w / W, 0, 0, 0, -h / H, 0, 0, 0, w / W);
  const cv::Matx33d M = Cm * Am;
  cv::Matx33d R = M * S * k;
  // Compares cosines, so a larger tilt means a smaller R(2, 2): a limit of 60 degrees refuses
  // values below 0.5. This precedes the mirroring, which changes R.
  if (rules.orientationAngleLimit > 0 && std::cos(rules.orientationAngleLimit * M_PI / 180) > R(2, 2))
    return false;
  const cv::Vec3d c(w / 2.0, h / 2.0, 0.0);
  cv::Vec3d T = (Cm * cv::Vec3d(b) + cv::Vec3d(t) + M * c) * k;
  // F is twice the tilt of the third column out of y = 0, and X turns R by it about the camera's x
  // axis; T stays. For y, z parts (-0.5, 0.866) the arc cosine is 120 degrees and F is 60, giving
  // (0.5, 0.866).
  if (rules.rectify && R(1, 2) < 0) {
    const double F =
        std::fabs(M_PI - 2 * std::fabs(std::acos(R(1, 2) / std::sqrt(R(1, 2) * R(1, 2) + R(2, 2) * R(2, 2)))));
    const cv::Matx33d X(1, 0, 0, 0, std::cos(F), std::sin(F), 0, -std::sin(F), std::cos(F));
    R = X * R;
    VU_LOG_INFO("%s", kSymmetryProceeded);
  }
  // The first four points go around the outline, as PlanarQuadArea requires; the last two lie a
  // quarter of the way along the edges leaving the first corner.
  const double plane[6][2] = {{-W / 2, H / 2}, {W / 2, H / 2},  {W / 2, -H / 2},
                              {-W / 2, -H / 2}, {-W / 4, H / 2}, {-W / 2, H / 4}};
  double projected[6][2];
  for (int i = 0; i < 6; ++i)
    camera.Project(R.val, T.val, plane[i][0], plane[i][1], projected[i][0], projected[i][1]);
  if (rules.projectedAreaRatioLimit > 0) {
    // A render camera of no size has no ratio to compare: the test is skipped.
    const double image = double(camera.width) * camera.height;
    if (image > 0 && PlanarQuadArea(projected) / image < rules.projectedAreaRatioLimit) return false;
  }
  if (debug)
    for (int i = 0; i < 6; ++i) std::copy(projected[i], projected[i] + 2, debug[i]);
  // Depth is kept. This comes after the projections, so the area rule and the debug points see the
  // plane where it really is.
  if (!rules.translated) T[0] = T[1] = 0;
  // The y flip in S makes R a reflection when M is a rotation and image and plane have equal
  // proportions; negating one column restores determinant +1.
  for (int r = 0; r < 3; ++r) R(r, 2) = -R(r, 2);
  std::copy(R.val, R.val + 9, Rout);
  std::copy(T.val, T.val + 3, Tout);
  return true;
}
