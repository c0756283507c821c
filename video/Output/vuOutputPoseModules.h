#pragma once
// Modules of the output graph between a target's start module and its senders:
// axis changes and affine transforms, sub-image correction, jitter and shake
// suppression, inversion to the camera-in-object pose, re-timing through
// interpolating data flows, and the copy into a plug-in record.
//
// Positions travel as three floats (x, y, z), orientations as three floats
// holding three angles in radians. A module whose inputs are not all linked
// does nothing. Each module runs only on the thread that runs its graph.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "video/Module/vuModule.h"

struct vusPosed;
class vucOperationPosed;
class vucOperationFloat;
template <class T, class Operation>
class vucDataFlowInterp;

/// Slot types of the output modules.
using vucModVec3f = std::array<float, 3>;  ///< position, or three angles in radians
using vucModVec2f = std::array<float, 2>;
using vucModIntList = std::vector<int>;

/// Start module of a target: 17 outputs written by the output graph manager
/// before each run (slot types in the comments); Process does nothing.
class vucModGetTrackerData : public vucModule {
 public:
  enum OutputIndex : int {
    Out_Position = 0,       ///< vucModVec3f
    Out_Angles = 1,         ///< vucModVec3f
    Out_PageIndex = 2,      ///< int32_t
    Out_PointingId = 3,     ///< int32_t
    Out_FovX = 4,           ///< float, degrees
    Out_FovY = 5,           ///< float, degrees
    Out_FrameTime = 6,      ///< int64_t, clock ticks
    Out_KeyframeIndex = 7,  ///< int32_t
    Out_Tracked = 8,        ///< int32_t, 1 when tracked
    Out_FrameRate = 9,      ///< float
    Out_PrincipalPoint = 10,  ///< vucModVec2f
    Out_PoseKind = 11,      ///< char, 'A' or 'C'
    Out_SubImageMinU = 12,  ///< int32_t
    Out_SubImageMinV = 13,  ///< int32_t
    Out_ActivatedGroups = 14,  ///< vucModIntList
    Out_ModelScaleX = 15,   ///< double
    Out_ModelScaleY = 16,   ///< double
    Out_Count = 17
  };

  vucModGetTrackerData();
};

/// Common part of the position and orientation transforms:
/// out = rows 0..2 of a row-major 4x4 matrix applied to (x, y, z, 1), in double
/// precision, stored as floats. Input 0 and output 0: vucModVec3f.
class vucModTransform3f : public vucModule {
 public:
  /// Keeps the first three rows of the row-major 4x4 matrix.
  void SetMatrix(const double matrix[16]);
  /// The kept rows, 12 doubles.
  const double* GetMatrix() const { return m_rows; }
  void Process() override;

 protected:
  explicit vucModTransform3f(const double matrix[16]);

 private:
  double m_rows[12];
};

class vucModPosTransform : public vucModTransform3f {
 public:
  explicit vucModPosTransform(const double matrix[16]) : vucModTransform3f(matrix) {}
};

/// The same computation on the three angles, taken as a vector.
class vucModOrientTransform : public vucModTransform3f {
 public:
  explicit vucModOrientTransform(const double matrix[16]) : vucModTransform3f(matrix) {}
};

/// Moves a position by the offset of a processed sub-image's centre from the
/// frame's centre, scaled from pixels to the depth (x after the axis change).
/// Inputs: 0 position, 1 and 2 the horizontal and vertical fields of view
/// (float, degrees), 3 and 4 the sub-image offsets (int32_t, pixels).
class vucModSubImageCorrection : public vucModule {
 public:
  vucModSubImageCorrection(int frameWidth, int frameHeight, int subWidth, int subHeight,
                           uint8_t invertV, uint8_t invertU);
  void Process() override;

 private:
  int m_frameWidth, m_frameHeight, m_subWidth, m_subHeight;
  uint8_t m_invertV, m_invertU;
};

/// Freezes a position that stays within the threshold of its reference for 26
/// samples, fading to the held position over five more; a move of the
/// threshold or more releases it, fading back by 0.2 per sample.
class vucModShakeCompensation : public vucModule {
 public:
  explicit vucModShakeCompensation(double threshold);
  void Process() override;

 private:
  double m_threshold;
  float m_reference[3] = {0.0f, 0.0f, 0.0f};
  float m_held[3] = {0.0f, 0.0f, 0.0f};
  int m_counter = 0;
  double m_blend = 0.0;  ///< weight of the held position
};

/// The same state machine on orientations, as float quaternions (distance: the
/// length of the four-component difference; blend: slerp towards the held one).
class vucModJitterCompensation : public vucModule {
 public:
  explicit vucModJitterCompensation(double threshold);
  void Process() override;

 private:
  double m_threshold;
  float m_reference[4] = {0.0f, 0.0f, 0.0f, 1.0f};  ///< x, y, z, w
  float m_held[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  int m_counter = 0;
  double m_blend = 0.0;
};

/// Object-in-camera to camera-in-object: inputs and outputs 0 position, 1 angles.
class vucModInvertProjectionMatrix : public vucModule {
 public:
  vucModInvertProjectionMatrix();
  void Process() override;
};

/// Re-times the pose: pushes each new input sample (stamped with input 2, an
/// int64_t in clock ticks) into data flows of 50 samples and outputs their
/// values at the current clock time minus the delay. Inputs: 0 position,
/// 1 angles, 2 time, 3 and 4 two floats; outputs: 0 position, 1 angles, 2 and
/// 3 the two floats (0 at first). Without a pose sample the pose passes unchanged.
class vucModInterpolation : public vucModule {
 public:
  /// kind: vucInterpolatorBase::Kind; delay in milliseconds.
  vucModInterpolation(int kind, double delayMs);
  ~vucModInterpolation() override;

  void SetDelay(double delayMs) { m_delayMs = delayMs; }
  double GetDelay() const { return m_delayMs; }
  void Process() override;

 private:
  int64_t QueryTime() const;

  std::unique_ptr<vucDataFlowInterp<vusPosed, vucOperationPosed>> m_poseFlow;
  std::unique_ptr<vucDataFlowInterp<float, vucOperationFloat>> m_valueFlowA;
  std::unique_ptr<vucDataFlowInterp<float, vucOperationFloat>> m_valueFlowB;
  double m_delayMs;
};

/// Copies the pose and the target's values into a plug-in record of 28 doubles
/// (indices 0 to 25 written, never read). Inputs: 0 position, 1 angles, 2 time
/// (int64_t), 3 and 4 int32_t, 5, 6 and 7 float, 8 int32_t, 9 vucModIntList,
/// 10 and 11 double.
class vucModPlugin : public vucModule {
 public:
  static constexpr int kRecordSize = 28;

  /// record: 28 doubles, not owned (null: nothing is written).
  vucModPlugin(double* record, int targetIndex);
  void Process() override;

 private:
  double* m_record;
  int m_targetIndex;
};
