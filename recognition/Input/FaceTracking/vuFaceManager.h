#pragma once
// Process-wide owner of the face-tracking engines. Every face detector holds
// one use of the single instance and one handle in it, through which it
// creates, configures and runs its engine. The manager also keeps the one list
// of excluded faces (faces already tracked) that all face detectors share.
//
// Threads: face detectors of several tracking contexts share the instance. The
// instance mutex guards the instance and its use count; the manager's lock
// guards the handle table, the engine table and the excluded list. A handle's
// engine is run only by the detector that owns the handle, outside the lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/System/vuCriticalSection.h"
#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"

class vucFaceManager {
 public:
  /// The instance, created at the first use; each call takes one use.
  static vucFaceManager* GetInstance();
  /// Gives one use back; the last one destroys the instance, under the
  /// instance mutex (a GetInstance meanwhile waits for it).
  static void ReleaseInstance();

  /// A new handle without engine: the lowest free one, the table doubling
  /// when full. The two numbers are not used.
  int32_t CreateFaceRecognizer(int32_t unused1 = 0, int32_t unused2 = 0);
  /// Creates the handle's engine (0 front, 1 learning front, 2 cascade only,
  /// 3 facial features, 4 and 5 the outside library); false for another type.
  /// A second call replaces (and deletes) the first engine.
  bool SetTypeFaceEngine(int32_t handle, int32_t type);
  /// Frees the handle and deletes its engine.
  void DestroyFaceRecognizer(int32_t handle);

  // Forwards to the handle's engine; an unknown handle or one without engine is ignored.
  void SetFaceClassifierName(int32_t handle, const std::string& file);
  void SetREyeClassifierName(int32_t handle, const std::string& file);
  void SetLEyeClassifierName(int32_t handle, const std::string& file);
  void SetMouthClassifierName(int32_t handle, const std::string& file);
  void SetNoseClassifierName(int32_t handle, const std::string& file);
  /// False when the engine needs the feature-point index file and cannot read it.
  bool SetIndicePointsFeatures(int32_t handle, const std::string& file);
  void SetAcceptedPointsThreshold(int32_t handle, int32_t value);
  void SetCorrelationThreshold(int32_t handle, double value);
  void SetIpQuality(int32_t handle, double value);
  void SetFaceScaleFactor(int32_t handle, int32_t value);
  void SetFaceZAdjust(int32_t handle, int32_t value);
  void SetFaceRotate(int32_t handle, int32_t code);
  void SetMinFaceSize(int32_t handle, int32_t width);
  void SetHeadPosXMin(int32_t handle, int32_t value);
  void SetHeadPosXMax(int32_t handle, int32_t value);
  void SetHeadPosYMin(int32_t handle, int32_t value);
  void SetHeadPosYMax(int32_t handle, int32_t value);
  void SetFaceOrientationMode(int32_t handle, int32_t mode);
  void SetFaceFixedPitch(int32_t handle, double degrees);
  void SetFaceNewInitDelay(int32_t handle, int32_t frames);
  void SetTypeAutoInit(int32_t handle, int32_t type);
  bool IsDetectorReady(int32_t handle);
  /// The engine looks for a face that is not excluded; the face it takes is
  /// added to the excluded list.
  bool Detect(int32_t handle, const IplImage* frame);
  bool ComputePose(int32_t handle, FptProjectionMatrix* projection, vucMesh3D* mesh);
  double GetMeshScaleX(int32_t handle);
  double GetMeshScaleY(int32_t handle);
  double GetMeshScaleZ(int32_t handle);
  /// Five points, only from engines of types 4 and 5; otherwise unchanged.
  void GetLandmarkPoints(int32_t handle, int32_t points[10]);
  double GetDetectQuality(int32_t handle) const { return 0.0; }
  /// The engine's face rectangle mapped back from its turned image to a frame
  /// of width w and height h; false (region unchanged) for an unknown rotation code.
  bool GetFaceRegion(int32_t handle, int32_t w, int32_t h, vusFaceRect& region);
  /// A rectangle of a frame of width w and height h in the engine's turned
  /// image (where it compares excluded faces); the rectangle itself for code 0
  /// and for an unknown code (the engine then searches the frame as it is).
  vusFaceRect TurnFrameRect(int32_t handle, int32_t w, int32_t h, const vusFaceRect& frame);

  void ClearExcludedFaces();
  /// Stores a copy when the list has room; otherwise nothing.
  void AddExcludedFace(const vusFaceRect& rect);
  vucFaceExcludedList GetExcludedFaces();

  uint32_t GetHandleCount();
  uint32_t GetCapacity();
  /// The handle's engine (null before SetTypeFaceEngine or after it failed);
  /// the handle must be one in use, for the owner's thread only.
  vucFaceTrackingEngine* GetEngine(int32_t handle);

  vucFaceManager();
  ~vucFaceManager();
  vucFaceManager(const vucFaceManager&) = delete;
  vucFaceManager& operator=(const vucFaceManager&) = delete;

 private:
  std::vector<std::unique_ptr<vucFaceTrackingEngine>> m_engines;  // indexed by handle
  vucCriticalSection m_lock;
  uint32_t m_handleCount = 0;
  std::vector<int32_t> m_handles;  // -1 free, otherwise in use; size is the capacity
  vucFaceExcludedList m_excluded;
};
