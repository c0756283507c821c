/*
 * Models a camera lens and carries points between the 3D scene, the window and the camera image.
 * SetParameters stores the lens values, BuildRadialTable then tabulates the inverse of the
 * distortion, and ComputeFrustum derives the window split that the pixel and window conversions
 * rely on. The ProjectionSet methods supply three matrices that are multiplied lazily.
 * DistortVertex joins these parts to move a vertex to where the lens would show it. Two
 * process-wide registries track viewports, which they own, and cameras, which they do not; the
 * current viewport's size enters the window calculations.
 */
#include "apps/quillon/engine/vuCameraModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/engine/vuMatrix.h"
#include "core/Config/vuRenderConfig.h"
#include "core/Config/vuVideoModeConfig.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Error/vuErrorManager.h"
#include "core/System/vuFile.h"

namespace {

// Messages.
constexpr char kUnknownCameraModel[] = "Unknown camera model !";
constexpr char kUnknownNormalisedModel[] =
    "Camera Model unknown or not managed by distortion_camera_normalisee() [mirador]";
constexpr char kCannotCreateDistortionFile[] = "Can'm_ptop create camera distortion file: %s";
constexpr char kDistortionFileHeader[] =
    "x          x distordu,          erreur d'interpolation\n";

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
// Values of modelId. Model 0 applies the radial terms to pixel offsets from the principal point;
// model 8 first divides the offsets by the focal lengths and adds tangential terms.
constexpr int kModelPixels = 0;
constexpr int kModelNormalised = 8;

constexpr char kCameraFolder[] = "CAMERA_PATH";

// What the camera reads of the configuration; a section not made (or
// deleted since) reads as its defaults.
bool VideoThrough() {
  const vucVideoModeConfig* mode = GetVideoModeConfig();
  return mode && mode->videoThrough;
}
int32_t DistortionMode() { return g_RenderConfig ? g_RenderConfig->distortion : VU_DISTORTION_OBJECT; }
std::string CameraFolder() {
  return g_PathManager ? g_PathManager->GetResolvedPath(kCameraFolder) : std::string();
}

// A list linked through the cameras' own m_previous and m_next. The constructor appends and the
// destructor unlinks, so nothing here deletes a camera.
struct CameraRegistry {
  vuCamera* current = nullptr;
  vuCamera* first = nullptr;
  vuCamera* last = nullptr;
  int count = 0;
} g_cameras;

struct ViewportRegistry {
  std::vector<std::unique_ptr<vusViewport>> viewports;  // in registration order
  // `current` and `saved` are borrowed pointers; Unregister and DestroyAll clear them so that they
  // do not outlive a viewport held by the list.
  vusViewport* current = nullptr;
  vusViewport* saved = nullptr;
} g_viewports;

}  // namespace

// --- viewport registry -------------------------------------------------------

void ViewportRegister(std::unique_ptr<vusViewport> viewport) {
  if (!viewport) return;
  // Tested while the list is still without the new entry, and before the move below empties
  // `viewport`.
  if (g_viewports.viewports.empty()) g_viewports.current = viewport.get();
  g_viewports.viewports.push_back(std::move(viewport));
}

// Unlike ViewportRegister, makes the new viewport current even when others exist. The returned
// pointer is borrowed: the registry keeps ownership.
vusViewport* ViewportCreate(int32_t width, int32_t height) {
  auto viewport = std::make_unique<vusViewport>();
  viewport->width = width;
  viewport->height = height;
  vusViewport* created = viewport.get();
  ViewportRegister(std::move(viewport));
  g_viewports.current = created;
  return created;
}

// Hands ownership back to the caller. A null or unregistered pointer gives null and changes
// nothing.
std::unique_ptr<vusViewport> ViewportUnregister(vusViewport* viewport) {
  auto& viewports = g_viewports.viewports;
  auto found = std::find_if(viewports.begin(), viewports.end(),
                            [viewport](const auto& held) { return held.get() == viewport; });
  if (!viewport || found == viewports.end()) return nullptr;
  std::unique_ptr<vusViewport> taken = std::move(*found);
  viewports.erase(found);
  if (g_viewports.current == viewport) g_viewports.current = nullptr;
  if (g_viewports.saved == viewport) g_viewports.saved = nullptr;
  return taken;
}

void ViewportMakeCurrent(vusViewport* viewport) { g_viewports.current = viewport; }
vusViewport* ViewportGetCurrent() { return g_viewports.current; }
int ViewportGetCount() { return static_cast<int>(g_viewports.viewports.size()); }

// The returned owner is dropped at once, which deletes the viewport. No other viewport becomes
// current in its place.
void ViewportDestroyCurrent() { ViewportUnregister(g_viewports.current); }

void ViewportDestroyAll() {
  g_viewports.viewports.clear();
  g_viewports.current = g_viewports.saved = nullptr;
}

// One level deep: a second save replaces the first. If the saved viewport was unregistered
// meanwhile, restoring leaves none current.
void ViewportSave() { g_viewports.saved = g_viewports.current; }
void ViewportRestore() { g_viewports.current = g_viewports.saved; }

// --- lens geometry -------------------------------------------------------------

float FieldOfView(float f, float c, float s) {
  if (f == 0.0f) return 0.0f;
  // Adds the angles on the two sides of the principal point c in an image of size s. With f = 320,
  // c = 320 and s = 640 both are 45 degrees, 90 in total.
  return std::atan(c / f) + std::atan((s - c) / f);
}

// Half the field minus the angle on the coordinate 0 side, so 0 when c is the middle. For f = 320,
// c = 160, s = 640 the sides are 0.4636 and 0.9828 rad and the offset is 0.2596.
float OpticalAxisOffset(float f, float c, float s) {
  if (f == 0.0f && c == 0.0f) return 0.0f;  // atan(0 / 0)
  return FieldOfView(f, c, s) / 2 - std::atan(c / f);
}

// Inverse of FieldOfView. The tangent of the summed angles leads to f * f - b * f - c * (s - c) =
// 0 with b = s / tan(theta), and the larger root is the focal length. For 60 degrees, c = 320 and
// s = 640, b is 369.5 and f is 554.3.
float FocalFromFieldOfView(float theta, float c, float s) {
  const float t = std::tan(theta);
  if (t == 0.0f) return 0.0f;
  const float b = s / t;
  return (b + std::sqrt(b * b + 4 * c * (s - c))) / 2;
}

float OffsetFromFieldOfView(float theta, float c, float s) {
  const float f = FocalFromFieldOfView(theta, c, s);
  if (f == 0.0f && c == 0.0f) return theta / 2;  // atan(0 / 0)
  return theta / 2 - std::atan(c / f);
}

// Finds c from the field and the offset: e is c / f, and f is eliminated through s. With theta =
// 1.4464, offset = 0.2596 and s = 640, e is 0.5 and the result 160, the reverse of the
// OpticalAxisOffset case. A result of 0 also marks inputs for which the formula is not evaluated,
// an offset near 0 among them.
float PrincipalFromFieldOfView(float theta, float offset, float s) {
  if (std::fabs(offset) < kEpsilon || std::sin(theta) < kEpsilon ||
      std::cos(theta / 2 - offset) < kEpsilon)
    return 0.0f;
  const float e = std::tan(theta / 2 - offset);
  return ((std::cos(theta) / std::sin(theta) + e) * (e * s)) / (e * e + 1);
}

// --- camera ------------------------------------------------------------------

vuCamera::vuCamera(const vusCameraModel* record) : m_overlay(GetOverlayConfig()) {
  // Appends the camera to the registry; the first one in an empty list also becomes current.
  m_previous = g_cameras.last;
  if (g_cameras.last)
    g_cameras.last->m_next = this;
  else
    g_cameras.first = g_cameras.current = this;
  g_cameras.last = this;
  ++g_cameras.count;
  if (!record) {
    ResetModel();
    return;
  }
  SetParameters(record);
  // Needs the model stored just before, because the table is searched by running DistortPoint on
  // it.
  BuildRadialTable();
  // Building the table passes the principal point through float; storing the record again brings
  // back its full double values.
  SetParameters(record);
}

vuCamera::~vuCamera() {
  if (m_previous) m_previous->m_next = m_next;
  if (m_next) m_next->m_previous = m_previous;
  if (g_cameras.first == this) g_cameras.first = m_next;
  if (g_cameras.last == this) g_cameras.last = m_previous;
  --g_cameras.count;
  // A destroyed camera is never left current.
  if (g_cameras.current == this || g_cameras.count == 0) g_cameras.current = nullptr;
}

void vuCamera::ResetModel() { vusCameraModel::Reset(&m_model); }

const vusOverlayFields& vuCamera::Overlay() const {
  static const vusOverlayFields defaults;
  // The pointer kept since construction is compared with the live section before it is read, so a
  // section deleted or replaced since then gives the defaults.
  return m_overlay && m_overlay == GetOverlayConfig() ? *m_overlay : defaults;
}

bool vuCamera::IsDistortionFree() const {
  // The two radial coefficients alone decide, by exact comparison with 0.
  return m_model.a1 == 0.0 && m_model.a2 == 0.0;
}

// Does not rebuild the radial table: after a change of the distortion coefficients
// BuildRadialTable has to be called too. A null record resets the model and leaves the window
// principal point as it was.
bool vuCamera::SetParameters(const vusCameraModel* record) {
  if (!record) {
    ResetModel();
    return true;
  }
  m_model = *record;
  // For model 8 the focal lengths and principal point are the source, and the angles in the record
  // are replaced by derived ones.
  if (m_model.modelId == kModelNormalised) {
    const float w = static_cast<float>(m_model.width), h = static_cast<float>(m_model.height);
    const float fx = static_cast<float>(m_model.parameters[VU_CAMERA_FX]), fy = static_cast<float>(m_model.parameters[VU_CAMERA_FY]);
    const float cx = static_cast<float>(m_model.principalX);
    const float cy = static_cast<float>(m_model.principalY);
    m_model.fovX = FieldOfView(fx, cx, w);
    m_model.fovXOffset = OpticalAxisOffset(fx, cx, w);
    m_model.fovY = FieldOfView(fy, cy, h);
    m_model.fovYOffset = OpticalAxisOffset(fy, cy, h);
    // Stays off afterwards, so a later record of another model keeps its own vertical field.
    m_deriveVerticalFov = false;
  } else if (m_deriveVerticalFov) {
    m_model.fovY = VerticalFieldOfView(m_model.fovX);
  }
  // Comes last because it reads the model, and reflects the viewport and overlay of this moment.
  UpdatePrincipalPointInWindow();
  return true;
}

float vuCamera::VerticalFieldOfView(float horizontal) const {
  if (m_model.modelId != kModelPixels || m_model.width == 0) return m_model.fovY;
  // Assumes square pixels: half-angle tangents are in the ratio of the image sides. For 90 degrees
  // at 640 x 480 the tangent 1 becomes 0.75, giving about 73.7 degrees.
  return 2 * std::atan(std::tan(horizontal / 2) * m_model.height / m_model.width);
}

// Keeps the horizontal angles in step with the focal length. A value below kEpsilon, negative ones
// included, is refused with the model untouched. Model 0 also has its principal point put back to
// the middle first, since the angles depend on it.
bool vuCamera::SetFocalX(double f) {
  if (f < kEpsilon) return false;
  m_model.parameters[VU_CAMERA_FX] = f;
  if (m_model.modelId == kModelPixels) m_model.principalX = m_model.width / 2;
  const float c = static_cast<float>(m_model.principalX), s = static_cast<float>(m_model.width);
  m_model.fovX = FieldOfView(static_cast<float>(f), c, s);
  m_model.fovXOffset = OpticalAxisOffset(static_cast<float>(f), c, s);
  return true;
}

// The vertical counterpart of SetFocalX; fovX is not adjusted to match.
bool vuCamera::SetFocalY(double f) {
  if (f < kEpsilon) return false;
  m_model.parameters[VU_CAMERA_FY] = f;
  if (m_model.modelId == kModelPixels) m_model.principalY = m_model.height / 2;
  const float c = static_cast<float>(m_model.principalY), s = static_cast<float>(m_model.height);
  m_model.fovY = FieldOfView(static_cast<float>(f), c, s);
  m_model.fovYOffset = OpticalAxisOffset(static_cast<float>(f), c, s);
  return true;
}

// False has two meanings: a negative value leaves the model as it was, while model 0 accepts no
// free principal point and is recentred, its angles unchanged.
bool vuCamera::SetPrincipalPointX(double c) {
  if (c < 0.0) return false;
  m_model.principalX = c;
  if (m_model.modelId == kModelPixels) {
    m_model.principalX = m_model.width / 2;
    return false;
  }
  const float f = static_cast<float>(m_model.parameters[VU_CAMERA_FX]), s = static_cast<float>(m_model.width);
  m_model.fovX = FieldOfView(f, static_cast<float>(c), s);
  m_model.fovXOffset = OpticalAxisOffset(f, static_cast<float>(c), s);
  return true;
}

bool vuCamera::SetPrincipalPointY(double c) {
  if (c < 0.0) return false;
  m_model.principalY = c;
  if (m_model.modelId == kModelPixels) {
    m_model.principalY = m_model.height / 2;
    return false;
  }
  const float f = static_cast<float>(m_model.parameters[VU_CAMERA_FY]), s = static_cast<float>(m_model.height);
  m_model.fovY = FieldOfView(f, static_cast<float>(c), s);
  m_model.fovYOffset = OpticalAxisOffset(f, static_cast<float>(c), s);
  return true;
}

// Maps an ideal image point to where the lens shows it. Inputs are taken by value, so a caller may
// pass the same variables as outputs, as DistortVertex does. An unknown model reports an error and
// leaves the outputs untouched.
void vuCamera::DistortPoint(float x, float y, float& outX, float& outY) {
  if (IsDistortionFree()) {
    outX = x;
    outY = y;
    return;
  }
  const float cx = static_cast<float>(m_model.principalX);
  const float cy = static_cast<float>(m_model.principalY);
  const double k1 = m_model.a1, k2 = m_model.a2;
  if (m_model.modelId == kModelNormalised) {
    const double fx = m_model.parameters[VU_CAMERA_FX], fy = m_model.parameters[VU_CAMERA_FY];
    const double p1 = m_model.parameters[VU_CAMERA_P1], p2 = m_model.parameters[VU_CAMERA_P2];
    const float X = static_cast<float>((x - cx) / fx), Y = static_cast<float>((y - cy) / fy);
    const float r2 = X * X + Y * Y;
    const double k = 1 + k1 * r2 + k2 * r2 * r2;
    // The radial factor k scales the offset, p1 and p2 add the tangential shift, and fx returns
    // the result to pixels.
    outX = static_cast<float>(cx + fx * (X * k + 2 * p1 * X * Y + p2 * (r2 + 2 * X * X)));
    outY = static_cast<float>(cy + fy * (Y * k + 2 * p2 * X * Y + p1 * (r2 + 2 * Y * Y)));
  } else if (m_model.modelId == kModelPixels) {
    const float dx = x - cx, dy = y - cy;
    // A squared radius here. With a1 = 1e-7, a2 = 0 and an offset of 100 pixels along x, it is
    // 10000, k is 1.001 and the point moves 0.1 pixel outwards.
    float rho = dx * dx + dy * dy;
    // Beyond the maximum radius the factor stays that of the limit, which keeps the polynomial
    // from running away far outside the image.
    const float limit = m_maximumRadius * m_maximumRadius;
    if (rho > limit) rho = limit;
    const float k = static_cast<float>(1 + k1 * rho + k2 * rho * rho);
    outX = cx + dx * k;
    outY = cy + dy * k;
  } else {
    ErrorManagerPrint(VU_ERRMGR_LEVEL3, __LINE__, __FILE__, "%s", kUnknownCameraModel);
  }
}

// Ratio of undistorted to distorted radius at half the image width. If the table gives 330 for
// 320, the scale is 1.03125. Without a table the ratio is 1.
double vuCamera::NormalisedScale() const {
  const int half = m_model.width / 2;
  if (half == 0) return 1.0;
  return RadialTableValue(half) / half;
}

// As DistortPoint, but offsets are first multiplied by the scale, so a point half an image width
// from the principal point stays in place: 320 becomes 330, which the lens brings back to about
// 320. The radius is not limited here.
void vuCamera::distortion_camera_normalisee(float x, float y, float& outX, float& outY) {
  if (IsDistortionFree()) {
    outX = x;
    outY = y;
    return;
  }
  const float cx = static_cast<float>(m_model.principalX);
  const float cy = static_cast<float>(m_model.principalY);
  const double S = NormalisedScale(), k1 = m_model.a1, k2 = m_model.a2;
  if (m_model.modelId == kModelNormalised) {
    const double fx = m_model.parameters[VU_CAMERA_FX], fy = m_model.parameters[VU_CAMERA_FY];
    const double p1 = m_model.parameters[VU_CAMERA_P1], p2 = m_model.parameters[VU_CAMERA_P2];
    const float X = static_cast<float>((x - cx) * S / fx), Y = static_cast<float>((y - cy) * S / fy);
    const float r2 = X * X + Y * Y;
    const double k = 1 + k1 * r2 + k2 * r2 * r2;
    outX = static_cast<float>(cx + fx * (X * k + 2 * p1 * X * Y + p2 * (r2 + 2 * X * X)));
    outY = static_cast<float>(cy + fy * (Y * k + 2 * p2 * X * Y + p1 * (r2 + 2 * Y * Y)));
  } else if (m_model.modelId == kModelPixels) {
    const float dx = static_cast<float>((x - cx) * S), dy = static_cast<float>((y - cy) * S);
    const float rho = dx * dx + dy * dy;
    const float k = static_cast<float>(1 + k1 * rho + k2 * rho * rho);
    outX = cx + dx * k;
    outY = cy + dy * k;
  } else {
    ErrorManagerPrint(VU_ERRMGR_LEVEL3, __LINE__, __FILE__, "%s", kUnknownNormalisedModel);
  }
}

// Inverse of DistortPoint by table: the radius is looked up and the point moved along its ray. For
// offsets 60 and 80 the radius is 100; if the table gives 102, they become 61.2 and 81.6.
// Tangential terms are not undone.
void vuCamera::UndistortPoint(double x, double y, double& outX, double& outY) {
  if (IsDistortionFree() || m_table.empty()) {
    outX = x;
    outY = y;
    return;
  }
  const double cx = m_model.principalX, cy = m_model.principalY;
  const double dx = x - cx, dy = y - cy;
  const double limit = static_cast<double>(m_maximumRadius) * m_maximumRadius;
  // Past the limit the radius is held but dx and dy are not, so farther points are all scaled by
  // the limit's ratio.
  const double rho = std::sqrt(std::min(limit, dx * dx + dy * dy));
  // At the centre the direction is undefined and the division below would be 0 / 0.
  if (rho == 0.0) {
    outX = x;
    outY = y;
    return;
  }
  const double u = RadialTableValue(rho);
  outX = cx + u * dx / rho;
  outY = cy + u * dy / rho;
}

// Looks up the radius as UndistortPoint does, then divides by the scale, reversing the
// multiplication in distortion_camera_normalisee.
void vuCamera::UndistortPointNormalised(double x, double y, double& outX, double& outY) {
  if (IsDistortionFree() || m_table.empty()) {
    outX = x;
    outY = y;
    return;
  }
  const double cx = m_model.principalX, cy = m_model.principalY;
  const double dx = x - cx, dy = y - cy;
  const double limit = static_cast<double>(m_maximumRadius) * m_maximumRadius;
  const double rho = std::sqrt(std::min(limit, dx * dx + dy * dy));
  if (rho == 0.0) {
    outX = x;
    outY = y;
    return;
  }
  const double u = RadialTableValue(rho);
  double S = NormalisedScale();
  if (S == 0.0) S = 1.0;  // divided by below
  outX = cx + u * dx / rho / S;
  outY = cy + u * dy / rho / S;
}

void vuCamera::BuildRadialTable() {
  m_tableStep = 40.0f;
  m_tableCount = 30;
  // Entry i + 1 holds the undistorted radius for a distorted radius of i * 40, so the last of the
  // 31 entries stands for 1160. Entry 0, at -40, gives the cubic a left neighbour for the first
  // interval.
  m_table.assign(m_tableCount + 1, 0.0f);
  m_table[0] = -m_tableStep;
  m_table[1] = 0.0f;
  if (IsDistortionFree()) {
    for (int i = 1; i < m_tableCount; ++i) m_table[i + 1] = i * m_tableStep;
  } else {
    const float savedX = static_cast<float>(m_model.principalX);
    const float savedY = static_cast<float>(m_model.principalY);
    // With the principal point at 0, DistortPoint on (r, 0) returns a distorted radius directly.
    // It is put back after the loop.
    m_model.principalX = m_model.principalY = 0.0;
    double start = 0.0;
    bool failed = false;
    for (int i = 1; i < m_tableCount; ++i) {
      double r = failed ? -1.0 : SearchUndistortedRadius(i * m_tableStep, 0.1, start);
      if (r == -1.0) {
        failed = true;
        m_table[i + 1] = m_table[i];  // the rest repeats the last good value
        continue;
      }
      m_table[i + 1] = static_cast<float>(r);
      // Each search starts from the previous radius, so it has to cover about one table step
      // instead of the whole distance from 0.
      start = r;
    }
    m_model.principalX = savedX;
    m_model.principalY = savedY;
  }
  m_maximumRadius = m_tableCount * m_tableStep;
}

// Walks r until its distorted value meets `target`, halving the step at each change of direction.
// From a step of 0.1 it takes 17 reversals to get below 1e-6. Relies on the distorted radius
// growing with r; -1 reports that no crossing was found.
double vuCamera::SearchUndistortedRadius(double target, double step, double start) {
  double r = start;
  if (step <= 1e-6) return r;
  int previous = 1, same = 0;
  do {
    float d, unused;
    DistortPoint(static_cast<float>(r), 0.0f, d, unused);
    const double before = r;
    int direction;
    if (target >= d) {
      r += step;
      direction = 1;
    } else {
      r -= step;
      direction = -1;
    }
    // The step is too small to change r at its precision, so going on would gain nothing.
    if (r == before) return r;
    if (direction != previous) {
      step /= 2;
      same = 0;
    } else if (++same >= 10000) {
      // 10000 steps one way, 1000 pixels at a step of 0.1, without passing the target.
      return -1.0;
    }
    previous = direction;
  } while (step > 1e-6);
  return r;
}

// Cubic interpolation through four neighbouring samples, exact at the samples themselves. Radius
// 100 gives u = 3.5, so i = 3 and a = 0.5: halfway between the samples for 80 and 120. Without a
// table the radius comes back unchanged.
double vuCamera::RadialTableValue(double radius) const {
  if (m_table.empty()) return radius;
  const double u = radius / m_tableStep + 1;
  int i = static_cast<int>(std::floor(u));
  // Four samples i-1..i+2 must lie in the table (entries 0..count): the last
  // full set starts at count-2, and beyond its last sample the curve goes on
  // along its last segment.
  if (i < 1) i = 1;
  if (i > m_tableCount - 2) i = m_tableCount - 2;
  const double a = u - i;
  const double vm = m_table[i - 1], v0 = m_table[i], v1 = m_table[i + 1], v2 = m_table[i + 2];
  // Reached for radii above 1160. At 1200, u is 31, i is held at 28 and a is 3, so one more last
  // segment is added to the last sample.
  if (a > 2.0) return v2 + (a - 2.0) * (v2 - v1);
  return v0 + a * ((6 * v1 - 3 * v0 - 2 * vm - v2) / 6) + a * a * ((vm - 2 * v0 + v1) / 2) +
         a * a * a * ((v2 + 3 * v0 - vm - 3 * v1) / 6);
}

bool vuCamera::WriteDistortionErrorFile() {
  // The camera's name names a file in the camera folder, never another folder.
  std::string name = m_name;
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  const std::string path = CameraFolder() + name + "_Dist_Error.txt";
  const float savedX = static_cast<float>(m_model.principalX);
  const float savedY = static_cast<float>(m_model.principalY);
  // Makes x in the loop a pure radius; the saved values are put back whether or not the file
  // opens.
  m_model.principalX = m_model.principalY = 0.0;
  MakeFileWritable(path);
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, __FILE__, kCannotCreateDistortionFile,
                      path.c_str());
  } else {
    std::fputs(kDistortionFileHeader, file);
    for (int x = 0; x < 480; ++x) {
      float distorted, unused;
      DistortPoint(static_cast<float>(x), 0.0f, distorted, unused);
      // The third column is the round-trip error: x minus the table's answer for its distorted
      // value, 0 for a perfect inverse.
      std::fprintf(file, "%e %e %e\n", static_cast<double>(x), static_cast<double>(distorted),
                   x - RadialTableValue(distorted));
    }
    std::fclose(file);
  }
  m_model.principalX = savedX;
  m_model.principalY = savedY;
  return file != nullptr;
}

void vuCamera::WindowSizes(float& overlayW, float& overlayH, float& viewW, float& viewH) const {
  const vusOverlayFields& overlay = Overlay();
  overlayW = static_cast<float>(overlay.width);
  overlayH = static_cast<float>(overlay.height);
  const vusViewport* viewport = g_viewports.current;
  // Without a current viewport the view takes the overlay's size, so both have the same centre.
  viewW = viewport ? static_cast<float>(viewport->width) : overlayW;
  viewH = viewport ? static_cast<float>(viewport->height) : overlayH;
}

// Has to be rerun after a change of the angles, the near plane, the viewport or the overlay;
// results stay in members until then. Index 0 is the coordinate 0 side horizontally, 1 the
// opposite side, and 2 and 3 are the same pair vertically.
void vuCamera::ComputeFrustum() {
  vusViewport* viewport = g_viewports.current;
  const float n = m_model.frontClippingPlane;
  // Without a field of view the tangents give no split, so the near rectangle is set to n on each
  // side and the angles to 0.
  if (m_model.fovX == 0.0f || m_model.fovY == 0.0f) {
    for (float* v : {m_windowWidth, m_windowHeight}) v[0] = v[1] = 0.0f;
    for (int i = 0; i < 4; ++i) m_halfAngle[i] = m_nearAngle[i] = m_extended[i] = 0.0f;
    m_nearExtent[0] = -n;
    m_nearExtent[1] = n;
    m_nearExtent[2] = n;
    m_nearExtent[3] = -n;
    if (viewport) viewport->horizontalFov = viewport->verticalFov = 0.0f;
    return;
  }
  const float h = m_model.fovX, v = m_model.fovY;
  // Takes OpticalAxisOffset apart again: half the field minus the offset is atan(c / f), and plus
  // the offset is the angle on the far side.
  m_halfAngle[0] = h / 2 - m_model.fovXOffset;
  m_halfAngle[1] = h / 2 + m_model.fovXOffset;
  m_halfAngle[2] = v / 2 - m_model.fovYOffset;
  m_halfAngle[3] = v / 2 + m_model.fovYOffset;
  const bool overlay = m_useOverlay && VideoThrough();
  float overlayW, overlayH, viewW, viewH;
  WindowSizes(overlayW, overlayH, viewW, viewH);
  const float W = overlay ? overlayW : viewW, H = overlay ? overlayH : viewH;
  const float tl = std::tan(m_halfAngle[0]), tr = std::tan(m_halfAngle[1]);
  const float tb = std::tan(m_halfAngle[2]), tt = std::tan(m_halfAngle[3]);
  // Splits the window at the principal point in proportion to the tangents. With tangents 0.5 and
  // 1.5 and W = 800, the far part is 600 and the near part 200.
  m_windowWidth[1] = tr != 0.0f ? W / (tl / tr + 1) : 0.0f;
  m_windowWidth[0] = W - m_windowWidth[1];
  m_windowHeight[1] = tt != 0.0f ? H / (tb / tt + 1) : 0.0f;
  m_windowHeight[0] = H - m_windowHeight[1];
  if (overlay) {
    // Distances from the principal point to the edges of the whole view, not of the overlay. An
    // overlay at x = 100 with a near part of 200 in a 1280 wide view gives 300 and 980.
    m_extended[0] = Overlay().x + m_windowWidth[0];
    m_extended[1] = viewW - m_extended[0];
    m_extended[2] = Overlay().y + m_windowHeight[0];
    m_extended[3] = viewH - m_extended[2];
  } else {
    m_extended[0] = m_windowWidth[0];
    m_extended[1] = m_windowWidth[1];
    m_extended[2] = m_windowHeight[0];
    m_extended[3] = m_windowHeight[1];
  }
  // Where a side has no width, the opposite side's width and tangent serve.
  auto extent = [](float n, float tangent, float extended, float width, float otherTangent,
                   float otherWidth) {
    // Side of the image on the near plane, widened from the overlay to the view: n = 1, tangent
    // 0.5, width 200 and extended 300 give 0.75.
    if (width != 0.0f) return n * tangent * extended / width;
    return otherWidth != 0.0f ? n * otherTangent * extended / otherWidth : 0.0f;
  };
  m_nearExtent[0] = -extent(n, tl, m_extended[0], m_windowWidth[0], tr, m_windowWidth[1]);
  m_nearExtent[1] = extent(n, tr, m_extended[1], m_windowWidth[1], tl, m_windowWidth[0]);
  m_nearExtent[2] = extent(n, tb, m_extended[2], m_windowHeight[0], tt, m_windowHeight[1]);
  m_nearExtent[3] = -extent(n, tt, m_extended[3], m_windowHeight[1], tb, m_windowHeight[0]);
  for (int i = 0; i < 4; ++i) m_nearAngle[i] = n != 0.0f ? std::atan(m_nearExtent[i] / n) : 0.0f;
  if (viewport) {
    viewport->horizontalFov = m_nearAngle[1] - m_nearAngle[0];
    viewport->verticalFov = m_nearAngle[2] - m_nearAngle[3];
  }
}

// Uses the split left by ComputeFrustum and needs a non-zero overlay size, by which it divides.
// With overlay and view 800 wide, a split at 400 and a 640 wide image, window position 400 gives
// pixel 320.
void vuCamera::WindowToPixel(float a, float b, float& u, float& v) const {
  float Wo, Ho, Wv, Hv;
  WindowSizes(Wo, Ho, Wv, Hv);
  const int wo = static_cast<int>(Wo) / 2, wv = static_cast<int>(Wv) / 2;
  const int ho = static_cast<int>(Ho) / 2, hv = static_cast<int>(Hv) / 2;
  u = (2 * m_windowWidth[0] + a - wo - wv) * m_model.width / Wo;
  v = (2 * m_windowHeight[0] + b - ho - hv) * m_model.height / Ho;
}

// Reverse of WindowToPixel for even sizes, apart from rounding: pixel 320 of that example returns
// to 400. The image size must not be 0.
void vuCamera::PixelToWindow(float u, float v, float& a, float& b) const {
  float Wo, Ho, Wv, Hv;
  WindowSizes(Wo, Ho, Wv, Hv);
  const int wv = static_cast<int>(Wv) / 2, hv = static_cast<int>(Hv) / 2;
  const int w = m_model.width / 2, h = m_model.height / 2;
  a = (u - w) * Wo / m_model.width + wv + Wo - 2 * m_windowWidth[0];
  b = (v - h) * Ho / m_model.height + hv + Ho - 2 * m_windowHeight[0];
}

// Takes the window centre as the image centre and ignores the split, so it does not depend on
// ComputeFrustum.
void vuCamera::WindowToPixelCentred(float a, float b, float& u, float& v) const {
  float Wo, Ho, Wv, Hv;
  WindowSizes(Wo, Ho, Wv, Hv);
  const int wv = static_cast<int>(Wv) / 2, hv = static_cast<int>(Hv) / 2;
  u = (a - wv) * m_model.width / Wo + m_model.width / 2;
  v = (b - hv) * m_model.height / Ho + m_model.height / 2;
}

void vuCamera::PixelToWindowCentred(float u, float v, float& a, float& b) const {
  float Wo, Ho, Wv, Hv;
  WindowSizes(Wo, Ho, Wv, Hv);
  const int wv = static_cast<int>(Wv) / 2, hv = static_cast<int>(Hv) / 2;
  // An empty image has no scale, so the window centre is returned. SetParameters can get here with
  // such a record.
  if (m_model.width == 0 || m_model.height == 0) {
    a = static_cast<float>(wv);
    b = static_cast<float>(hv);
    return;
  }
  a = (u - m_model.width / 2) * Wo / m_model.width + wv;
  b = (v - m_model.height / 2) * Ho / m_model.height + hv;
}

// Takes away the Wo - 2 * m_windowWidth[0] term that PixelToWindow adds. For Wo = 800 and a split
// at 200 that is 400, and what remains is the centred position.
void vuCamera::ShiftToWindow(float& x, float& y) const {
  float Wo, Ho, Wv, Hv;
  WindowSizes(Wo, Ho, Wv, Hv);
  x += (m_windowWidth[0] - static_cast<int>(Wo) / 2) * 2;
  y += (m_windowHeight[0] - static_cast<int>(Ho) / 2) * 2;
}

void vuCamera::UpdatePrincipalPointInWindow() {
  PixelToWindowCentred(static_cast<float>(m_model.principalX),
                       static_cast<float>(m_model.principalY), m_principalWindow[0],
                       m_principalWindow[1]);
}

// Maps -1..1 to the viewport's rectangle and depth 0..1 to depthMin..depthMax. The vertical scale
// is negative because window rows count downwards: at height 600 and y = 0, +1 lands on row 0.
void vuCamera::ProjectionSetViewport(const vusViewport& viewport) {
  MatrixSetDimension(4);
  const int w = viewport.width / 2, h = viewport.height / 2;
  const double v[16] = {double(w), 0, 0, double(w + viewport.x),
                        0, double(-h), 0, double(viewport.y + h),
                        0, 0, double(viewport.depthMax - viewport.depthMin), viewport.depthMin,
                        0, 0, 0, 1};
  MatrixCopy(v, m_viewport);
  m_viewPerspectiveValid = m_fullValid = false;
}

// After division by the fourth component, which is the view depth, n becomes 0 and f becomes 1.
// The pairs l and r, c and d, n and f must differ, as their differences are divisors.
void vuCamera::ProjectionSetFrustum(double l, double r, double c, double d, double n, double f) {
  MatrixSetDimension(4);
  const double p[16] = {2 * n / (r - l), 0, (r + l) / (r - l), 0,
                        0, 2 * n / (c - d), (c + d) / (c - d), 0,
                        0, 0, f / (f - n), -n * f / (f - n),
                        0, 0, 1, 0};
  MatrixCopy(p, m_perspective);
  m_viewPerspectiveValid = m_fullValid = false;
}

void vuCamera::ProjectionSetView(const double R[9], const double p[3]) {
  MatrixSetDimension(3);
  // Reorders the axes: with an identity R and p at the origin, point (5, 1, 2) becomes (-1, 2, 5),
  // so depth runs along the first axis.
  const double rows[3][3] = {{-R[1], -R[4], -R[7]}, {R[2], R[5], R[8]}, {R[0], R[3], R[6]}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m_view[4 * i + j] = rows[i][j];
    // Places p at the view's origin.
    m_view[4 * i + 3] = -VectorDot(rows[i], p);
  }
  m_view[12] = m_view[13] = m_view[14] = 0.0;
  m_view[15] = 1.0;
  // The product of viewport and perspective does not contain the view and stays valid.
  m_fullValid = false;
}

void vuCamera::ProjectionUpdate() {
  // The matrix calls take no size, and ProjectionSetView leaves it at 3.
  MatrixSetDimension(4);
  if (!m_viewPerspectiveValid) {
    MatrixMultiply(m_viewport, m_perspective, m_viewPerspective);
    m_viewPerspectiveValid = true;
    m_fullValid = false;
  }
  if (!m_fullValid) {
    MatrixMultiply(m_viewPerspective, m_view, m_full);
    m_fullValid = true;
    // The inverse belongs to the old product; it is recomputed when ProjectionUnproject next needs
    // it.
    m_inverseValid = false;
  }
}

// Brings the matrices up to date first. The result is not divided by out[3]; the caller does that
// after checking it for 0.
void vuCamera::ProjectionProject(const double point[3], double out[4]) {
  ProjectionUpdate();
  const double v[4] = {point[0], point[1], point[2], 1.0};
  MatrixTimesVector(m_full, v, out);
}

// Works on the product as last updated, so ProjectionUpdate or ProjectionProject must run after a
// matrix change. `v` is the undivided form, and false means the product has no inverse.
bool vuCamera::ProjectionUnproject(const double v[4], double out[3]) {
  MatrixSetDimension(4);
  if (!m_inverseValid) {
    if (!MatrixInvert(m_full, m_inverse)) return false;
    m_inverseValid = true;
  }
  double r[4];
  MatrixTimesVector(m_inverse, v, r);
  for (int i = 0; i < 3; ++i) out[i] = r[i];
  return true;
}

// Moves a vertex so that an ordinary projection draws it at its distorted place: scene to window,
// to image pixel, through the lens, and back at the same depth. Needs ComputeFrustum and the three
// matrices set beforehand.
void vuCamera::DistortVertex(const double in[3], double out[3], float* pixelX, float* pixelY,
                             float window[3]) {
  double h[4];
  ProjectionProject(in, h);
  // A point in the plane of the eye has no window position; it is copied and the optional outputs
  // are not written.
  if (h[3] == 0.0) {
    Vec3dCopy(out, in);
    return;
  }
  float u, v;
  WindowToPixel(static_cast<float>(h[0] / h[3]), static_cast<float>(h[1] / h[3]), u, v);
  if (DistortionMode() == VU_DISTORTION_OBJECT || DistortionMode() == VU_DISTORTION_VERTEX) DistortPoint(u, v, u, v);
  float a, b;
  PixelToWindow(u, v, a, b);
  // The new window position is multiplied by h[3] again and h[2] and h[3] are kept, so depth is
  // unchanged and the inverse yields a fourth component of 1, which needs no division.
  const double back[4] = {a * h[3], b * h[3], h[2], h[3]};
  if (!ProjectionUnproject(back, out)) Vec3dCopy(out, in);
  // Done after the inverse, which needs the unshifted position; the shift reaches the window
  // output alone.
  ShiftToWindow(a, b);
  if (pixelX) *pixelX = u;
  if (pixelY) *pixelY = v;
  if (window) {
    window[0] = a;
    window[1] = b;
    // This is the undivided depth, unlike the two coordinates before it.
    window[2] = static_cast<float>(h[2]);
  }
}

vuCamera* CameraGetCurrent() { return g_cameras.current; }
// Accepts null and does not check that the camera is registered.
void CameraSetCurrent(vuCamera* camera) { g_cameras.current = camera; }
vuCamera* CameraGetFirst() { return g_cameras.first; }
int CameraGetCount() { return g_cameras.count; }

void DistortVertex(const double in[3], double out[3], float* pixelX, float* pixelY,
                   float window[3]) {
  vuCamera* camera = g_cameras.current;
  if (!camera) {
    // Without a current camera the vertex passes unchanged and the optional outputs keep their old
    // values.
    Vec3dCopy(out, in);
    return;
  }
  camera->DistortVertex(in, out, pixelX, pixelY, window);
}
