/*
 * Turns a mouse drag into a rotation by lifting both ends onto a virtual ball and taking the axis
 * and angle between them. Trackball goes through ProjectToTrackballSphere and AxisToQuaternion,
 * and AddQuaternions composes the results. One atomic counter, shared by its callers, decides when
 * a composed result is rescaled.
 */
#include "geometry/VRML/vuVRMLTrackball.h"

#include <atomic>
#include <cmath>

#include "core/Base/vuMathRotation.h"

namespace {

// Shared by every AddQuaternions call; renormalises every 98 compositions.
std::atomic<uint32_t> g_compositions{0};
const uint32_t kRenormalisePeriod = 97;

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void Cross(const float a[3], const float b[3], float out[3]) {
  // Computed in full before out is written, so out may be the same array as a or b.
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}

}  // namespace

float ProjectToTrackballSphere(float r, float x, float y) {
  const float d = std::sqrt(x * x + y * y);
  // Both branches meet at d = r / sqrt(2): for r = 0.8 each gives about 0.566, so the height does
  // not jump there.
  if (d < r * 0.70710678118654752440f) return std::sqrt(r * r - d * d);
  const float t = r / 1.41421356237309504880f;
  return t * t / d;
}

void AxisToQuaternion(float axis[3], float angle, vusQuaternionf& out) {
  const float len = Length(axis);
  if (len > 0.0f)
    for (int i = 0; i < 3; ++i) axis[i] /= len;
  const float s = std::sin(angle / 2.0f);
  out.x = axis[0] * s;
  out.y = axis[1] * s;
  out.z = axis[2] * s;
  out.w = std::cos(angle / 2.0f);
}

void Trackball(vusQuaternionf& out, float x1, float y1, float x2, float y2) {
  if (x1 == x2 && y1 == y2) {
    out.x = out.y = out.z = 0.0f;
    out.w = 1.0f;
    return;
  }
  const float p1[3] = {x1, y1, ProjectToTrackballSphere(VU_TRACKBALL_SIZE, x1, y1)};
  const float p2[3] = {x2, y2, ProjectToTrackballSphere(VU_TRACKBALL_SIZE, x2, y2)};
  float axis[3];
  Cross(p1, p2, axis);
  const float d[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
  // A chord of the sphere is 2 r sin(angle / 2), so t is the sine of the half angle. From (0, 0)
  // to (0.4, 0) the chord is about 0.414, t about 0.259 and the turn 30 degrees.
  float t = Length(d) / (2.0f * VU_TRACKBALL_SIZE);
  // Points on the sheet can lie further apart than the diameter, and asin gives NaN above 1.
  if (t > 1.0f) t = 1.0f;
  if (t < -1.0f) t = -1.0f;
  AxisToQuaternion(axis, 2.0f * std::asin(t), out);
}

void AddQuaternions(const vusQuaternionf& q1, const vusQuaternionf& q2, vusQuaternionf& out) {
  const float a[3] = {q1.x, q1.y, q1.z};
  const float b[3] = {q2.x, q2.y, q2.z};
  float ba[3];
  Cross(b, a, ba);
  vusQuaternionf r;
  r.x = q1.w * b[0] + q2.w * a[0] + ba[0];
  r.y = q1.w * b[1] + q2.w * a[1] + ba[1];
  r.z = q1.w * b[2] + q2.w * a[2] + ba[2];
  r.w = q1.w * q2.w - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  if (g_compositions.fetch_add(1) + 1 > kRenormalisePeriod) {
    g_compositions.store(0);
    const float sum = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
    if (sum > 0.0f) {
      r.x /= sum, r.y /= sum, r.z /= sum, r.w /= sum;
    }
  }
  // Written last, so out may be q1 or q2.
  out = r;
}

void BuildRotationMatrixFromQuaternion(float m[16], const vusQuaternionf& q) {
  QuaternionToMatrix4f(q, m);
}

uint32_t GetQuaternionCompositionCount() { return g_compositions.load(); }
void ResetQuaternionCompositionCount() { g_compositions.store(0); }
