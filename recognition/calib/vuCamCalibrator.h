#pragma once
// Calibration of several cameras that watch one planar pattern over a series
// of views. From the homographies mapping the pattern plane into each camera's
// image it estimates every camera's intrinsics (closed form), each view's pose,
// links cameras and views into one world (the pattern plane of the main view)
// and refines everything together by Levenberg-Marquardt over the reprojection
// errors, dropping views whose error stays too large. Results are written in
// the text form the camera augmentation reads back.
//
// Matrices created here are 64-bit; homographies are 32-bit. Progress goes to
// the standard output. Single-threaded: one calibration at a time per process.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cv {
class Mat;
}
class homography;

/// Correspondences of one view: pattern-plane (x, y) and measured image points.
struct CamCalibPoints {
  CamCalibPoints();
  ~CamCalibPoints();
  int n = 0;
  std::vector<double> x, y;
  std::vector<cv::Mat> v_point3d;  ///< 4x1, simulated views only
  std::vector<cv::Mat> v_image;    ///< 3x1 (u, v, 1)
};

struct CamCalibView {
  CamCalibView();
  ~CamCalibView();
  CamCalibPoints points;
  std::unique_ptr<homography> m_homography;  ///< none: not seen or removed
  std::unique_ptr<cv::Mat> r_t;              ///< 3x4 pattern plane -> camera
  std::unique_ptr<cv::Mat> r_t_jacobian;     ///< 3x9
  uint8_t selected = 1;
};

struct CamCalibCamera {
  CamCalibCamera(int width, int height);
  ~CamCalibCamera();
  int width, height;
  double ref_f = 0, ref_a = 0, ref_u0 = 0, ref_v0 = 0;
  double f = 0, a = 0, u0 = 0, v0 = 0;
  std::vector<std::unique_ptr<CamCalibView>> v_view;
  std::unique_ptr<cv::Mat> m_ref_k;      ///< 3x3
  std::unique_ptr<cv::Mat> m_transform;  ///< 3x4, simulation
  std::unique_ptr<cv::Mat> m_k;          ///< 3x3 estimated
  std::unique_ptr<cv::Mat> m_k_inv;      ///< 3x3
};

/// One correspondence as (u, v) in the image and (x, y) on the pattern plane.
struct CamCalibPoint {
  double u = 0, v = 0, x = 0, y = 0;
};

class CamCalibrator {
 public:
  enum MatrixKind {
    kRefK = 0,
    kCameraTransform = 1,
    kK = 2,
    kKInverse = 3,
    kViewTransform = 4,
    kViewJacobian = 5
  };

  CamCalibrator();
  ~CamCalibrator();
  CamCalibrator(const CamCalibrator&) = delete;
  CamCalibrator& operator=(const CamCalibrator&) = delete;

  void AddCamera(int width, int height);
  bool AddEmptyView(int camera);
  /// h null: the homography is estimated from the points (pattern -> image).
  bool AddView(int camera, const std::vector<CamCalibPoint>& points, const homography* h);
  bool StoreHomographies(const std::string& path) const;
  bool LoadHomographies(const std::string& path);
  /// "camera_c.txt", "camera_r_t.txt", "view_r_t.txt" in the given folder
  /// (the working directory when empty).
  void WriteResults(const std::string& folder = std::string()) const;
  void WriteStatistics(const std::string& folder = std::string()) const;
  /// pattern: printf pattern taking (camera, view).
  void WriteProjectionMatrices(const std::string& pattern) const;
  void DeleteViewHomography(int camera, int view);
  void Clear();

  /// Whole procedure; see the .cpp for the selection methods.
  bool Calibrate(int count, int method, int solutions, double w1, double w2, double w3,
                 double angle_tolerance, double min_angle, double side_ratio, int iterations,
                 double spare, double threshold);
  bool EstimateIntrinsics(int camera, double angle_tolerance, double min_angle, double side_ratio);
  bool Optimise(int iterations, double threshold);

  // Homography selection.
  bool SelectGreedy(int count);
  bool SelectSpread(int count, double divisor);
  bool SelectBestRandom(int count, int solutions, double w1, double w2, double w3);
  bool CheckHomography(int camera, int view, double angle_tolerance, double min_angle,
                       double side_ratio) const;

  // Inspection.
  int GetCameraCount() const { return static_cast<int>(v_camera.size()); }
  int GetViewCount(int camera) const;
  const CamCalibCamera* GetCamera(int camera) const;
  /// Twice the correspondences of all views that have a homography.
  int GetMeasureCount() const;
  /// A camera's or view's matrix by kind; null for other kinds or indices.
  const cv::Mat* GetMatrix(int camera, int view, int kind) const;
  /// The two views of a camera whose homographies differ most (-1, -1 when
  /// fewer than two have one).
  std::pair<int, int> GetMostDifferentViews(int camera) const;
  int GetMainCamera() const { return s_optimal.main_camera; }
  int GetMainView() const { return s_optimal.main_view; }
  /// Connection entry; 0 outside the matrix.
  int GetConnection(int camera, int view) const;
  /// The world transform of a view (null when not connected).
  const cv::Mat* GetViewWorldTransform(int view) const;
  const cv::Mat* GetCameraWorldTransform(int camera) const;
  const std::vector<double>& GetParameters() const { return v_opt_param; }

  // Simulation.
  void SetReferenceIntrinsics(int camera, double f, double a, double u0, double v0);
  void SetCameraIdentity(int camera);
  /// R = Rz(gamma) Ry(beta) Rx(alpha), degrees; fourth column -(tx, ty, tz).
  void SetCameraTransform(int camera, double alpha, double beta, double gamma, double tx,
                          double ty, double tz);
  /// Appends a view to the camera with n pattern points turned about x, y, z
  /// (degrees) and moved by the negated translation.
  bool AddSimulatedView(int camera, const std::vector<double>& x, const std::vector<double>& y,
                        double alpha, double beta, double gamma, double tx, double ty, double tz);
  /// Projects a simulated view's points into its image points, with Gaussian
  /// noise of the given deviation; the view's homography is left as it is.
  bool ProjectSimulatedView(int camera, int view, double deviation);

  void PrintMatrix(const cv::Mat& m, const char* caption = nullptr) const;
  /// The bits of every element in hexadecimal: " %x " per 32-bit element,
  /// " %x-%x " (high word, low word) per 64-bit one; a row per line.
  void PrintMatrixHex(const cv::Mat& m) const;
  /// An image point from two coordinates, each truncated toward zero.
  static void ToImagePoint(double u, double v, int& x, int& y);

  // Error chart: the mean reprojection error of every view, one line per
  // camera, drawn after every state change and shown in the "Error Histogram"
  // window while Optimise runs (when a display is there).
  static constexpr int kChartWidth = 1024, kChartHeight = 768;
  /// Plot area: view 0 at x = left, the last view at x = right; error 0 at
  /// y = bottom, the largest error at y = top.
  static constexpr int kChartLeft = 96, kChartRight = 992, kChartTop = 96, kChartBottom = 704;
  /// errors[camera][view], negative where the camera has no error for the view.
  /// Camera c is drawn in ChartColour(c); views above 0.3 of the largest error
  /// carry their number. Draws into a 1024 x 768 colour image.
  static void DrawErrorChart(const std::vector<std::vector<double>>& errors, cv::Mat& chart);
  /// Blue, green, red of camera c's line.
  static void ChartColour(int camera, int bgr[3]);
  /// The chart of the last state change (null before the first).
  const cv::Mat* GetErrorChart() const { return m_chart.get(); }

  /// The demonstration of the result: for every view and camera whose
  /// connection entry is 1, the camera's image "cam%02d%04d.bmp" (camera + 1,
  /// view + 2048) from the image folder, with the edges of the box of the box
  /// file (eight corners "%f %f %f" on the view's pattern plane: four of the
  /// bottom, four of the top, in the same turn) projected over it; for every
  /// view that cameras 0 to 4 all see, their five images side by side as a
  /// 980 x 480 mosaic "__cam%04d_%04d.bmp" (mosaic counter, view) in the
  /// output folder (the working directory when empty). Needs the structure of
  /// Optimise; the number of mosaics.
  int WriteBoxMosaics(const std::string& image_folder, const std::string& box_file = "box.txt",
                      const std::string& output_folder = std::string()) const;

 private:
  struct Optimal {
    Optimal();
    ~Optimal();
    int main_camera = -1, main_view = -1;
    std::vector<std::unique_ptr<cv::Mat>> v_camera_c, v_camera_r_t, v_camera_r_t_jacobian,
        v_view_r_t, v_view_r_t_jacobian;
  };
  friend class ProjObs;

  CamCalibView* View(int camera, int view) const;
  int HomographyCount() const;
  void ViewPoseFromHomography(int camera, int view);
  bool BuildConnections();
  bool BuildOptimal();
  void ParamsFromStructure();
  void StructureFromParams();
  bool PostFilter(double threshold);
  void Report();
  double ViewMeanError(int camera, int view) const;
  /// Pixel of a point of the view's pattern frame through the structure.
  bool Project(int camera, int view, double x, double y, double uv[2], double z = 0) const;
  int ViewParamIndex(int view) const;
  void PrintConnections() const;
  void OpenChartWindow();
  void ShowChart();
  void CloseChartWindow();
  static bool OnState(const double* state, void** user_data);

  std::vector<std::unique_ptr<CamCalibCamera>> v_camera;
  Optimal s_optimal;
  std::vector<double> v_opt_param;
  std::unique_ptr<cv::Mat> m_connection;
  std::unique_ptr<cv::Mat> m_chart;
  bool m_chart_window = false;
  int m_requested = 0;
  int64_t m_start_time = 0;
};
