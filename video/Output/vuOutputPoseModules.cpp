/*
 * Output graph modules that reshape, smooth, re-time or export a pose. A constructor fixes the
 * slot counts and creates the outputs, then each Process override fetches its slots by index and
 * type and returns without writing if one of them is null. The transform, sub-image and inversion
 * modules depend on their current inputs alone. The shake, jitter and interpolation modules keep
 * state between runs, so their results depend on how often and in what order Process is called.
 * The plug-in module ends a chain: it creates no outputs and writes to a record it does not own.
 */
#include "video/Output/vuOutputPoseModules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Base/vuMath.h"
#include "core/Base/vuMathRotation.h"
#include "core/System/vuClock.h"
#include "geometry/Geometry/vuRotation.h"
#include "video/Sampling/vuDataFlow.h"

namespace {

constexpr double kPosePi = 3.141592653589793;
constexpr int kFlowCapacity = 50;
/// Samples within the threshold before the value is held, and blend step.
constexpr int kStillSamples = 25;
// Five steps take the blend from 0 to 1 or back; the min and max calls at each use keep rounding
// from pushing it outside that range.
constexpr double kBlendStep = 0.2;

/// The three angles (a, b, c) of a quaternion made by QuatfFromAngles (a, b, c):
/// its rotation transposed back, read as Rz(a) Ry(-b) Rx(c).
void AnglesOfQuaternion(const vusQuaternionf& q, float out[3]) {
  float m[16];
  QuaternionToMatrix4f(q, m);
  double r[9];
  // The 4x4 matrix is read with row and column exchanged, so r[1] comes from m[4] and r[3] from
  // m[1]. Dropping the exchange would yield the angles of the inverse rotation.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) r[3 * row + column] = m[4 * column + row];
  MatrixToEulerAngles(r, out[0], out[1], out[2]);
  // Undoes the negative middle angle of the Rz(a) Ry(-b) Rx(c) reading, so that the caller gets b
  // itself.
  out[1] = -out[1];
}

}  // namespace

// ---------------------------------------------------------------------------

vucModGetTrackerData::vucModGetTrackerData() {
  SetOutputCount(Out_Count);
  CreateOutput<vucModVec3f>(Out_Position);
  CreateOutput<vucModVec3f>(Out_Angles);
  CreateOutput<int32_t>(Out_PageIndex);
  CreateOutput<int32_t>(Out_PointingId);
  CreateOutput<float>(Out_FovX);
  CreateOutput<float>(Out_FovY);
  // The output thread writes this slot through Output<int64_t>, so the type here and the type
  // there must change together.
  CreateOutput<int64_t>(Out_FrameTime);
  CreateOutput<int32_t>(Out_KeyframeIndex);
  CreateOutput<int32_t>(Out_Tracked);
  CreateOutput<float>(Out_FrameRate);
  CreateOutput<vucModVec2f>(Out_PrincipalPoint);
  CreateOutput<char>(Out_PoseKind);
  CreateOutput<int32_t>(Out_SubImageMinU);
  CreateOutput<int32_t>(Out_SubImageMinV);
  CreateOutput<vucModIntList>(Out_ActivatedGroups);
  CreateOutput<double>(Out_ModelScaleX);
  CreateOutput<double>(Out_ModelScaleY);
}

// ---------------------------------------------------------------------------

vucModTransform3f::vucModTransform3f(const double matrix[16]) {
  SetInputCount(1);
  SetOutputCount(1);
  CreateOutput<vucModVec3f>(0);
  SetMatrix(matrix);
}

void vucModTransform3f::SetMatrix(const double matrix[16]) {
  // A null matrix gives the identity: indices 0, 5 and 10 are the diagonal of the three kept rows,
  // and the translation at 3, 7 and 11 becomes 0. The fourth row is ignored, so no division by a
  // homogeneous coordinate takes place.
  for (int i = 0; i < 12; ++i) m_rows[i] = matrix ? matrix[i] : (i % 5 == 0 ? 1.0 : 0.0);
}

void vucModTransform3f::Process() {
  const vucModVec3f* in = Input<vucModVec3f>(0);
  vucModVec3f* out = Output<vucModVec3f>(0);
  if (!in || !out) return;
  // Widened to double before the sums; the rounding to float happens once, on the results. With
  // identity rows and m[3] = 2, the input (1, 0, 0) becomes (3, 0, 0).
  const double x = (*in)[0], y = (*in)[1], z = (*in)[2];
  const double* m = m_rows;
  const double rx = m[0] * x + m[1] * y + m[2] * z + m[3];
  const double ry = m[4] * x + m[5] * y + m[6] * z + m[7];
  const double rz = m[8] * x + m[9] * y + m[10] * z + m[11];
  (*out)[0] = static_cast<float>(rx);
  (*out)[1] = static_cast<float>(ry);
  (*out)[2] = static_cast<float>(rz);
}

// ---------------------------------------------------------------------------

vucModSubImageCorrection::vucModSubImageCorrection(int frameWidth, int frameHeight,
                                                   int subWidth, int subHeight, uint8_t invertV,
                                                   uint8_t invertU)
    : m_frameWidth(frameWidth),
      m_frameHeight(frameHeight),
      m_subWidth(subWidth),
      m_subHeight(subHeight),
      m_invertV(invertV),
      m_invertU(invertU) {
  SetInputCount(5);
  SetOutputCount(1);
  CreateOutput<vucModVec3f>(0);
}

// The depth x passes through unchanged; y takes the horizontal correction and z the vertical one,
// each with the sign chosen by its invert flag.
void vucModSubImageCorrection::Process() {
  const vucModVec3f* in = Input<vucModVec3f>(0);
  const float* fovX = Input<float>(1);
  const float* fovY = Input<float>(2);
  const int32_t* offsetU = Input<int32_t>(3);
  const int32_t* offsetV = Input<int32_t>(4);
  vucModVec3f* out = Output<vucModVec3f>(0);
  if (!in || !fovX || !fovY || !offsetU || !offsetV || !out) return;
  const double x = (*in)[0], y = (*in)[1], z = (*in)[2];
  // Focal lengths in pixels from the fields of view, rounded to float.
  const float fx = static_cast<float>(m_frameWidth / (2.0 * std::tan(*fovX * kPosePi / 360.0)));
  // Degrees times pi / 360 is half the angle in radians. A height of 480 with a field of view of
  // 90 degrees gives 480 / (2 * tan 45) = 240 pixels.
  const float fy = static_cast<float>(m_frameHeight / (2.0 * std::tan(*fovY * kPosePi / 360.0)));
  // Offset of the sub-image centre from the frame centre; integer halves.
  const int du = m_subWidth / 2 + *offsetU - m_frameWidth / 2;
  // Zero when the sub-image is centred: with a frame height of 480, a sub-image height of 100 and
  // an offset of 190, 50 + 190 - 240 = 0.
  const int dv = m_subHeight / 2 + *offsetV - m_frameHeight / 2;
  // A pixel offset becomes a length at the depth of the object: x = 2, du = 10 and fx = 100 give
  // 0.2.
  const double kx = x * du / fx;
  const double ky = x * dv / fy;
  (*out)[0] = static_cast<float>(x);
  (*out)[1] = static_cast<float>(m_invertU ? y + kx : y - kx);
  (*out)[2] = static_cast<float>(m_invertV ? z + ky : z - ky);
}

// ---------------------------------------------------------------------------

vucModShakeCompensation::vucModShakeCompensation(double threshold) : m_threshold(threshold) {
  SetInputCount(1);
  SetOutputCount(1);
  CreateOutput<vucModVec3f>(0);
}

void vucModShakeCompensation::Process() {
  const vucModVec3f* in = Input<vucModVec3f>(0);
  vucModVec3f* out = Output<vucModVec3f>(0);
  if (!in || !out) return;
  const float p[3] = {(*in)[0], (*in)[1], (*in)[2]};
  // The distance is taken from the stored reference, not from the previous sample, so a slow drift
  // adds up until it reaches the threshold and counts as a move.
  const float dx = p[0] - m_reference[0], dy = p[1] - m_reference[1], dz = p[2] - m_reference[2];
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);

  if (d >= m_threshold) {  // a move: release
    // The reference follows the move but m_held does not: the fade-out still needs the old held
    // position.
    for (int i = 0; i < 3; ++i) m_reference[i] = p[i];
    m_counter = 0;
    // The first sample after a full hold still carries weight 0.8 of the held position; the
    // following samples go on fading whichever of the first two branches they take.
    m_blend = std::max(m_blend - kBlendStep, 0.0);
  } else if (m_counter < kStillSamples) {
    // The fade-out needs about five samples and the count needs 25, so the old held position has
    // lost its weight before a new one replaces it.
    m_blend = std::max(m_blend - kBlendStep, 0.0);
    ++m_counter;
  } else if (m_counter == kStillSamples) {  // still long enough: hold here
    // Reached on the 26th sample in a row below the threshold. Moving the reference here as well
    // means that later moves are measured from the held position.
    for (int i = 0; i < 3; ++i) m_reference[i] = m_held[i] = p[i];
    // The output of this sample is the input itself, which equals the new held position, so the
    // hold starts without a jump.
    m_blend = 0.0;
    m_counter = kStillSamples + 1;
  } else {
    // Reached only after m_held has been set, so its initial zeros never gain weight. From the
    // fifth of these samples on, the output stays at the held position until a move.
    m_blend = std::min(m_blend + kBlendStep, 1.0);
  }
  // A held coordinate of 10, an input of 10.5 and a blend of 0.2 give 2 + 8.4 = 10.4.
  for (int i = 0; i < 3; ++i)
    (*out)[i] = static_cast<float>(m_blend * m_held[i] + (1.0 - m_blend) * p[i]);
}

// ---------------------------------------------------------------------------

vucModJitterCompensation::vucModJitterCompensation(double threshold) : m_threshold(threshold) {
  SetInputCount(1);
  SetOutputCount(1);
  CreateOutput<vucModVec3f>(0);
}

void vucModJitterCompensation::Process() {
  const vucModVec3f* in = Input<vucModVec3f>(0);
  vucModVec3f* out = Output<vucModVec3f>(0);
  if (!in || !out) return;
  vusQuaternionf q;
  QuatfFromAngles((*in)[0], (*in)[1], (*in)[2], q);
  const float qv[4] = {q.x, q.y, q.z, q.w};
  float d = 0.0f;
  // For unit quaternions of the same sign this length is about half the turn in radians: a turn of
  // 0.02 rad measures about 0.01, which is the scale the threshold must be given in.
  for (int i = 0; i < 4; ++i) d += (m_reference[i] - qv[i]) * (m_reference[i] - qv[i]);
  d = std::sqrt(d);

  bool holdNow = false;
  if (d >= m_threshold) {
    for (int i = 0; i < 4; ++i) m_reference[i] = qv[i];
    m_counter = 0;
    m_blend = std::max(m_blend - kBlendStep, 0.0);
  } else if (m_counter < kStillSamples) {
    m_blend = std::max(m_blend - kBlendStep, 0.0);
    ++m_counter;
  } else if (m_counter == kStillSamples) {
    for (int i = 0; i < 4; ++i) m_reference[i] = m_held[i] = qv[i];
    m_blend = 0.0;
    m_counter = kStillSamples + 1;
    // On this sample the input is the held orientation, so the slerp between two equal quaternions
    // is skipped.
    holdNow = true;
  } else {
    m_blend = std::min(m_blend + kBlendStep, 1.0);
  }

  vusQuaternionf result = q;
  if (!holdNow) {
    const vusQuaternionf held = {m_held[0], m_held[1], m_held[2], m_held[3]};
    QuaternionSlerp(result, q, held, static_cast<float>(m_blend));
  }
  float angles[3];
  // The angles come from the quaternion even when nothing is blended, so they may be another
  // triple for the same rotation than the one received.
  AnglesOfQuaternion(result, angles);
  for (int i = 0; i < 3; ++i) (*out)[i] = angles[i];
}

// ---------------------------------------------------------------------------

vucModInvertProjectionMatrix::vucModInvertProjectionMatrix() {
  SetInputCount(2);
  SetOutputCount(2);
  CreateOutput<vucModVec3f>(0);
  CreateOutput<vucModVec3f>(1);
}

void vucModInvertProjectionMatrix::Process() {
  const vucModVec3f* position = Input<vucModVec3f>(0);
  const vucModVec3f* angles = Input<vucModVec3f>(1);
  vucModVec3f* outPosition = Output<vucModVec3f>(0);
  vucModVec3f* outAngles = Output<vucModVec3f>(1);
  if (!position || !angles || !outPosition || !outAngles) return;
  double m[9];
  EulerToMatrix3d((*angles)[0], (*angles)[1], (*angles)[2], m);
  double p[3] = {(*position)[0], (*position)[1], (*position)[2]};
  // Needs the matrix of the input rotation, so it must run before the transpose below overwrites
  // it.
  Matrix3dInverseTransformPoint(p, m);
  // The transpose of a rotation matrix is its inverse, from which the output angles are read.
  Matrix3dTranspose(m);
  double a, b, c;
  Matrix3dToEuler(m, a, b, c);
  for (int i = 0; i < 3; ++i) (*outPosition)[i] = static_cast<float>(p[i]);
  (*outAngles)[0] = static_cast<float>(a);
  (*outAngles)[1] = static_cast<float>(b);
  (*outAngles)[2] = static_cast<float>(c);
}

// ---------------------------------------------------------------------------

vucModInterpolation::vucModInterpolation(int kind, double delayMs)
    : m_poseFlow(std::make_unique<vucDataFlowPosed>()),
      m_valueFlowA(std::make_unique<vucDataFlowFloat>()),
      m_valueFlowB(std::make_unique<vucDataFlowFloat>()),
      m_delayMs(delayMs) {
  SetInputCount(5);
  SetOutputCount(4);
  CreateOutput<vucModVec3f>(0);
  CreateOutput<vucModVec3f>(1);
  CreateOutput<float>(2, 0.0f);
  CreateOutput<float>(3, 0.0f);
  // All three flows share capacity and kind, so the pose and the two floats are re-timed alike.
  m_poseFlow->Init(kFlowCapacity, kind);
  m_valueFlowA->Init(kFlowCapacity, kind);
  m_valueFlowB->Init(kFlowCapacity, kind);
}

vucModInterpolation::~vucModInterpolation() = default;

int64_t vucModInterpolation::QueryTime() const {
  const double period = ClockGetTickPeriod();
  // With a tick of 0.001 s, a delay of 20 ms is 20 ticks. Without a valid tick period the delay is
  // dropped.
  const double delayTicks = period > 0.0 ? m_delayMs / (period * 1000.0) : 0.0;
  const double query = static_cast<double>(ClockGetTick()) - delayTicks;
  // Truncated toward zero; a time out of range gives no answer from the flows.
  if (!(query > -9.0e18 && query < 9.0e18)) return -1;
  // The range check above keeps this conversion defined: 9.0e18 lies below the int64_t limit, and
  // a query that is not a number fails the comparison too.
  return static_cast<int64_t>(query);
}

void vucModInterpolation::Process() {
  const vucModVec3f* position = Input<vucModVec3f>(0);
  const vucModVec3f* angles = Input<vucModVec3f>(1);
  const int64_t* time = Input<int64_t>(2);
  const float* valueA = Input<float>(3);
  const float* valueB = Input<float>(4);
  vucModVec3f* outPosition = Output<vucModVec3f>(0);
  vucModVec3f* outAngles = Output<vucModVec3f>(1);
  float* outA = Output<float>(2);
  float* outB = Output<float>(3);
  if (!position || !angles || !time || !valueA || !valueB) return;

  vusPosed pose;
  for (int i = 0; i < 3; ++i) pose.position[i] = (*position)[i];
  double r[9];
  // The angles go in reversed with the middle one negated; the writing of outAngles below mirrors
  // this, so both places must change together.
  EulerToRotationMatrix((*angles)[2], -(*angles)[1], (*angles)[0], r);
  QuatdFromMatrix3(pose.orientation, r);

  // A graph can run several times on one frame. The pose flow's newest time decides for all three
  // flows, which keeps their samples in step.
  if (*time != m_poseFlow->GetNewestTime()) {
    m_poseFlow->Push(*time, &pose);
    m_valueFlowA->Push(*time, valueA);
    m_valueFlowB->Push(*time, valueB);
  }

  vusPosed interpolated = pose;
  if (m_poseFlow->Get(QueryTime(), &interpolated)) {
    const double x = interpolated.orientation[0], y = interpolated.orientation[1];
    const double z = interpolated.orientation[2], w = interpolated.orientation[3];
    // Row-major matrix of a unit quaternion; x = y = z = 0 gives the identity.
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                         2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                         2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    double a, b, c;
    RotationMatrixToEuler(m, a, b, c);
    for (int i = 0; i < 3; ++i) (*outPosition)[i] = static_cast<float>(interpolated.position[i]);
    (*outAngles)[0] = static_cast<float>(c);
    (*outAngles)[1] = static_cast<float>(-b);
    (*outAngles)[2] = static_cast<float>(a);
  } else {
    *outPosition = *position;
    *outAngles = *angles;
  }

  float value;
  // Without an answer from its flow, an output keeps the value of the previous run. Each QueryTime
  // call reads the clock again, so the three lookups can lie some ticks apart.
  if (m_valueFlowA->Get(QueryTime(), &value)) *outA = value;
  if (m_valueFlowB->Get(QueryTime(), &value)) *outB = value;
}

// ---------------------------------------------------------------------------

vucModPlugin::vucModPlugin(double* record, int targetIndex)
    : m_record(record), m_targetIndex(targetIndex) {
  SetInputCount(12);
}

void vucModPlugin::Process() {
  const vucModVec3f* position = Input<vucModVec3f>(0);
  const vucModVec3f* angles = Input<vucModVec3f>(1);
  const int64_t* time = Input<int64_t>(2);
  const int32_t* int3 = Input<int32_t>(3);
  const int32_t* int4 = Input<int32_t>(4);
  const float* float5 = Input<float>(5);
  const float* float6 = Input<float>(6);
  const float* float7 = Input<float>(7);
  const int32_t* int8 = Input<int32_t>(8);
  // Cut or filled to six entries in the record: the list {4, 9} gives r[16] = 4, r[17] = 9 and -1
  // in r[18] to r[21], while a seventh group is dropped.
  const vucModIntList* groups = Input<vucModIntList>(9);
  const double* double10 = Input<double>(10);
  const double* double11 = Input<double>(11);
  if (!m_record || !position || !angles || !time || !int3 || !int4 || !float5 || !float6 ||
      !float7 || !int8 || !groups || !double10 || !double11)
    return;

  // Everything is stored as double, which holds each 32-bit integer exactly. Input 5 goes to both
  // 7 and 8, input 3 to both 9 and 13; indices 10, 26 and 27 are not written here.
  double* r = m_record;
  for (int i = 0; i < 3; ++i) {
    r[i] = (*position)[i];
    r[3 + i] = (*angles)[i];
  }
  r[6] = ClockTicksToSeconds(*time);
  r[7] = *float5;
  r[8] = *float5;
  r[9] = *int3;
  // The time of this copy, whereas r[6] is the time stamp that came with the pose.
  r[11] = ClockGetSeconds();
  r[12] = *int4;
  r[13] = *int3;
  r[14] = *int8;
  r[15] = m_targetIndex;
  // Up to six activated groups, -1 where there is none.
  for (int i = 0; i < 6; ++i)
    r[16 + i] = i < static_cast<int>(groups->size()) ? (*groups)[i] : -1.0;
  r[22] = *float6;
  r[23] = *float7;
  r[24] = *double10;
  r[25] = *double11;
}
