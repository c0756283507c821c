#pragma once
// vuCamera: quillon's model of a real camera for rendering over its picture:
// intrinsics and lens distortion from a camera-model record, the asymmetric
// frustum of its fields of view and optical-axis offsets, and a projection
// chain that moves a 3D vertex so that its image falls where the lens puts it.
// Lens models: 0 (radial terms in pixel units) and 8 (radial and tangential
// terms on normalised coordinates). Pixels: x right, y down, origin top left.
//
// Cameras and viewports live in two process-wide registries with a current
// element each; both, and the matrix module's current dimension, are
// unguarded: cameras, viewports and projections are used from one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/quillon/engine/vuCameraRecord.h"

class vucOverlayConfig;
struct vusOverlayFields;

struct vusViewport {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  float depthMin = 0.0f;
  float depthMax = 1.0f;
  float horizontalFov = 0.4f;  ///< radians; set by vuCamera::ComputeFrustum
  float verticalFov = 0.3f;
  uint8_t flag0 = 1;
  uint8_t flag1 = 0;
};

/// A viewport of that size at (0, 0), registered and made current; the
/// registry owns it.
vusViewport* ViewportCreate(int32_t width, int32_t height);
/// Appends to the registry, which takes it; the first one registered becomes current.
void ViewportRegister(std::unique_ptr<vusViewport> viewport);
/// Takes the viewport out of the registry and hands it back; null when it is not there.
std::unique_ptr<vusViewport> ViewportUnregister(vusViewport* viewport);
void ViewportMakeCurrent(vusViewport* viewport);
vusViewport* ViewportGetCurrent();
int ViewportGetCount();
/// Unlinks and deletes the current viewport; none is current afterwards.
void ViewportDestroyCurrent();
/// Deletes every registered viewport.
void ViewportDestroyAll();
void ViewportSave();
void ViewportRestore();

/// atan(c / f) + atan((s - c) / f); 0 when f = 0.
float FieldOfView(float f, float c, float s);
/// FieldOfView / 2 - atan(c / f).
float OpticalAxisOffset(float f, float c, float s);
/// The focal length whose FieldOfView(f, c, s) is theta; 0 when tan theta = 0.
float FocalFromFieldOfView(float theta, float c, float s);
float OffsetFromFieldOfView(float theta, float c, float s);
float PrincipalFromFieldOfView(float theta, float offset, float s);

class vuCamera {
 public:
  /// Registers the camera and takes the OVERLAY section in force; with a
  /// record: SetParameters, BuildRadialTable, SetParameters again. Without one
  /// the model is reset (vusCameraModel::Reset).
  explicit vuCamera(const vusCameraModel* record = nullptr);
  virtual ~vuCamera();
  vuCamera(const vuCamera&) = delete;
  vuCamera& operator=(const vuCamera&) = delete;

  /// Ideal pixel position to distorted pixel position (outputs untouched for
  /// an unknown model, which is reported).
  virtual void DistortPoint(float x, float y, float& outX, float& outY);
  /// Distorted to ideal, through the radial table.
  virtual void UndistortPoint(double x, double y, double& outX, double& outY);
  /// DistortPoint of a point pre-scaled so that the image border stays on the border.
  virtual void distortion_camera_normalisee(float x, float y, float& outX, float& outY);
  virtual void UndistortPointNormalised(double x, double y, double& outX, double& outY);
  virtual void Refresh() {}
  /// Both radial coefficients exactly 0 (tangential terms are not looked at).
  virtual bool IsDistortionFree() const;

  bool SetParameters(const vusCameraModel* record);
  const vusCameraModel& GetModel() const { return m_model; }
  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetName() const { return m_name; }
  void SetUseOverlay(bool use) { m_useOverlay = use; }

  /// False (model unchanged) below 2^-23.
  bool SetFocalX(double f);
  bool SetFocalY(double f);
  /// False (model unchanged) below 0; with model 0 the coordinate goes back to size / 2.
  bool SetPrincipalPointX(double c);
  bool SetPrincipalPointY(double c);
  float VerticalFieldOfView(float horizontal) const;

  /// Builds the 31-entry radial table (ideal radius per 40 pixels of distorted radius).
  void BuildRadialTable();
  /// r with DistortPoint(r, 0).x = target (principal point at 0); -1 when the walk stalls.
  double SearchUndistortedRadius(double target, double step, double start);
  /// Ideal radius of a distorted radius, cubic through four table samples.
  double RadialTableValue(double radius) const;
  const float* GetRadialTable() const { return m_table.empty() ? nullptr : m_table.data(); }
  int GetRadialTableCount() const { return m_tableCount; }
  float GetMaximumRadius() const { return m_maximumRadius; }
  /// The path manager's CAMERA_PATH + name + "_Dist_Error.txt": header and x = 0..479; false when
  /// the file cannot be created (reported).
  bool WriteDistortionErrorFile();

  void ComputeFrustum();
  void WindowToPixel(float a, float b, float& u, float& v) const;
  void PixelToWindow(float u, float v, float& a, float& b) const;
  void WindowToPixelCentred(float a, float b, float& u, float& v) const;
  void PixelToWindowCentred(float u, float v, float& a, float& b) const;
  void ShiftToWindow(float& x, float& y) const;
  void UpdatePrincipalPointInWindow();
  float GetPrincipalWindowX() const { return m_principalWindow[0]; }
  float GetPrincipalWindowY() const { return m_principalWindow[1]; }
  /// Extents at the near clip distance: left, right, bottom, top.
  const float* GetNearExtents() const { return m_nearExtent; }

  void ProjectionSetViewport(const vusViewport& viewport);
  void ProjectionSetFrustum(double l, double r, double c, double d, double n, double f);
  /// 3x3 rotation (row after row) and position of the camera.
  void ProjectionSetView(const double rotation[9], const double position[3]);
  void ProjectionUpdate();
  /// F (x, y, z, 1) into out[4].
  void ProjectionProject(const double point[3], double out[4]);
  /// First three components of F^-1 v (no division); false when F is singular.
  bool ProjectionUnproject(const double v[4], double out[3]);
  /// Moves a vertex so that its projection lands on the distorted pixel;
  /// the pixel and the window point are given too (all optional).
  void DistortVertex(const double in[3], double out[3], float* pixelX = nullptr,
                     float* pixelY = nullptr, float window[3] = nullptr);

  vuCamera* m_next = nullptr;      ///< registry links
  vuCamera* m_previous = nullptr;

 private:
  void ResetModel();
  /// The OVERLAY section taken at construction, or its defaults once it is gone.
  const vusOverlayFields& Overlay() const;
  void WindowSizes(float& overlayW, float& overlayH, float& viewW, float& viewH) const;
  double NormalisedScale() const;

  std::string m_name;
  vucOverlayConfig* m_overlay = nullptr;
  int m_tableCount = 30;
  float m_tableStep = 40.0f;
  std::vector<float> m_table;  ///< m_tableCount + 1 entries once built
  vusCameraModel m_model;
  bool m_deriveVerticalFov = true;
  bool m_useOverlay = true;
  float m_maximumRadius = 1e8f;
  float m_principalWindow[2] = {0.0f, 0.0f};

  bool m_inverseValid = false;
  bool m_viewPerspectiveValid = false;
  bool m_fullValid = false;
  double m_viewport[16] = {};
  double m_perspective[16] = {};
  double m_viewPerspective[16] = {};
  double m_view[16] = {};
  double m_full[16] = {};
  double m_inverse[16] = {};

  float m_windowWidth[2] = {0, 0};   ///< left, right
  float m_windowHeight[2] = {0, 0};  ///< bottom, top
  float m_halfAngle[4] = {0, 0, 0, 0};
  float m_nearExtent[4] = {0, 0, 0, 0};
  float m_nearAngle[4] = {0, 0, 0, 0};
  float m_extended[4] = {0, 0, 0, 0};
};

/// The current camera (null when none); register/current operations.
vuCamera* CameraGetCurrent();
void CameraSetCurrent(vuCamera* camera);
vuCamera* CameraGetFirst();
int CameraGetCount();
/// DistortVertex through the current camera; the point unchanged without one.
void DistortVertex(const double in[3], double out[3], float* pixelX = nullptr,
                   float* pixelY = nullptr, float window[3] = nullptr);
