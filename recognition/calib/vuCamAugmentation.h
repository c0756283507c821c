#pragma once
// Rigid pose of a planar target from homographies that map the target plane
// (z = 0) into the images of calibrated cameras: a closed-form initial pose
// from the first usable homography, refined by Levenberg-Marquardt over six
// parameters (translation, rotation vector) on the image distances of the
// point correspondences behind the homographies.
//
// Camera c maps world to camera coordinates by [R | t]_c, then pixels by K_c;
// the object transform maps plane coordinates to world coordinates. Matrices
// created here are 64-bit; those read accept 32-bit and 64-bit floats.
// No lock inside: the owner serialises the calls.

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace cv {
class Mat;
}
class homography;

/// The line of each camera matrix LoadCameraFiles reads goes to standard
/// output rather than to the log at info level; the programs that print it
/// there set it once. Off until set.
void CamAugmentationSetMatrixNoticesOnConsole(bool on);
bool CamAugmentationMatrixNoticesOnConsole();

/// One correspondence: (u, v) in the image, (x, y) on the target plane.
struct CamPoint {
  double u = 0, v = 0, x = 0, y = 0;
};

/// The points seen by one camera and, when present, their homography.
struct CamHomography {
  CamHomography();
  ~CamHomography();
  std::vector<CamPoint> v_point;
  std::unique_ptr<homography> m_homography;
};

class CamAugmentation {
 public:
  CamAugmentation();
  ~CamAugmentation();
  CamAugmentation(const CamAugmentation&) = delete;
  CamAugmentation& operator=(const CamAugmentation&) = delete;

  /// K and R row by row, t the translation: camera transform [R | t].
  void AddCamera(int width, int height, const float K[9], const float R[9], const float t[3]);
  /// Appends the cameras of an intrinsics file and a transforms file; false when
  /// one does not open (what the first added stays).
  bool LoadCameraFiles(const std::string& intrinsics_path, const std::string& transforms_path);

  /// A record seen by the camera of the same index; h may be null (points only).
  void AddViewHomography(const std::vector<CamPoint>& points, const homography* h);
  void AddEmptyHomography();
  void ClearHomographies();

  /// Initial pose, then `iterations` refinement steps. False (pose kept) when no
  /// record has a homography and a camera, or that homography gives no pose.
  /// The tolerance has no effect.
  bool EstimatePose(int iterations, double tolerance);

  // Copies; an empty matrix when absent.
  cv::Mat GetObjectTransform() const;
  cv::Mat GetCameraTransform(int c) const;
  /// K_c [R | t]_c composed with the object transform.
  cv::Mat GetObjectProjection(int c) const;
  /// K_c [R | t]_c.
  cv::Mat GetCameraProjection(int c) const;

  int GetCameraCount() const { return static_cast<int>(s_optimal.v_camera_c.size()); }
  int GetHomographyCount() const { return static_cast<int>(v_homography.size()); }
  /// tx, ty, tz, rx, ry, rz of the last estimate.
  const std::vector<double>& GetParameters() const { return v_opt_param; }

  void DumpState(const char* prefix) const;
  void ClearAll();

 private:
  friend class PoseObs;
  struct CameraSet {
    std::vector<int> v_camera_width;
    std::vector<int> v_camera_height;
    std::vector<std::unique_ptr<cv::Mat>> v_camera_c;
    std::vector<std::unique_ptr<cv::Mat>> v_camera_r_t;
    /// 3x9 derivatives of the conversion of R to its rotation vector:
    /// row k = d r_k / d(R elements, row by row).
    std::vector<std::unique_ptr<cv::Mat>> v_camera_r_t_jacobian;
  };

  bool FindInitialPose();
  bool InitialPoseFromHomography(int i);
  bool InverseIntrinsics(const cv::Mat& K, double inverse[9]) const;
  bool RefinePose(int iterations);
  void ParamsFromPose();
  static bool OnStateChanged(const double* state, void** user_data);
  void PoseFromParams();
  void AppendCameraTransform(const cv::Mat& r_t);
  const cv::Mat* Camera(int c) const;
  const cv::Mat* CameraTransform(int c) const;

  /// Plain copies of what refinement reads at every point, refreshed with the
  /// pose: each record's intrinsics and camera transform, the object transform
  /// and its rotation derivatives (3 x 9); per record, the plane-to-camera map
  /// of the current pose, so that a point costs one 3 x 2 product.
  struct RefineCopy {
    std::vector<std::array<double, 21>> cameras;  ///< K (9), Rc (9), tc (3) per record
    /// Rc Ro restricted to the plane (3 x 2), Rc to + tc (3), then per rotation
    /// component k Rc dRo/dr_k restricted to the plane (3 x 2), per record.
    std::vector<std::array<double, 27>> plane;
    double Ro[9], to[3], Jo[27];
  };
  void CopyObjectForRefinement();
  void CombineForRefinement();

  CameraSet s_optimal;
  RefineCopy m_refine;
  std::vector<std::unique_ptr<CamHomography>> v_homography;
  std::unique_ptr<cv::Mat> v_homography_r_t;
  std::unique_ptr<cv::Mat> v_homography_r_t_jacobian;
  std::vector<double> v_opt_param;
};
