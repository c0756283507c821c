#pragma once
// One tracked target: its settings, its model (mesh, scales, voxel tree), its
// own mask of the processing size, its tracking mode and its state (0 off,
// 1 auto-initialisation, 2 initialisation from keyframes, 3 tracked).
//
// Built so far: the parts of the configuration that stand on their own (the
// tracking method, the model and its scales, the exclusion rectangles of the
// object mask), the state bookkeeping, and the image region of a planar
// target at a pose. The frame steps join them as the keyframes, measurement
// and detection components they call become available.
//
// Thread: the tracking thread of the context that owns the target.

#include <array>
#include <memory>
#include <vector>

#include "geometry/Minimizer/vuRUD_PoseProblem.h"

class FptProjectionMatrix;
class vucMesh3D;
class vucRUD_ExclusionMask;
class vucVoxelOBBTreeMesh;
struct vusImageBuffer;
typedef struct _IplImage IplImage;

/// Object states.
enum : int {
  VU_RUD_STATE_OFF = 0,
  VU_RUD_STATE_AUTOINIT = 1,
  VU_RUD_STATE_INIT = 2,
  VU_RUD_STATE_TRACKED = 3,
};

/// Image region of a target, inclusive corners.
struct vusRUD_Region {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class vucRUD_ObjectTracking {
 public:
  /// Number of ExclusionRectangles values: four rectangles of x0, y0, x1, y1.
  static constexpr int kExclusionValues = 16;

  vucRUD_ObjectTracking();
  ~vucRUD_ObjectTracking();
  vucRUD_ObjectTracking(const vucRUD_ObjectTracking&) = delete;
  vucRUD_ObjectTracking& operator=(const vucRUD_ObjectTracking&) = delete;

  /// MINIMIZATION TrackingMethod 0, 1, 2, 3 give the internal modes 0, 2, 4,
  /// 5, any other value 4; the minimiser weights its observations for every
  /// value but 5.
  void SetTrackingMethod(int method);
  int GetTrackingMode() const { return m_trackingMode; }
  /// The refinement settings the minimiser is (or will be) configured with.
  const vusPoseProblemSettings& GetMinimiserSettings() const { return m_minimiserSettings; }
  /// Creates the minimiser on a camera and configures it with the settings.
  void CreateMinimiser(const FptProjectionMatrix& camera, const vusPoseProblemSettings& settings);
  vucRUD_PoseProblem* GetMinimiser() const { return m_minimiser.get(); }

  /// Takes the mesh (ignored when null): scales back to 1.0 and a new voxel tree.
  void SetMesh(std::unique_ptr<vucMesh3D> mesh);
  vucMesh3D* GetMesh() const { return m_mesh.get(); }
  vucVoxelOBBTreeMesh* GetVoxelTree() const { return m_voxelTree.get(); }
  /// Scales the mesh along the axis by s / (current scale), the factor in
  /// single precision, and keeps s. A scale that is not a positive finite
  /// number is refused (logged) and changes nothing.
  void SetModelScaleX(double s);
  void SetModelScaleY(double s);
  void SetModelScaleZ(double s);
  double GetModelScaleX() const { return m_scale[0]; }
  double GetModelScaleY() const { return m_scale[1]; }
  double GetModelScaleZ() const { return m_scale[2]; }

  /// The rectangles of an ExclusionRectangles value list: the values up to
  /// the first -1 (each truncated to an integer) when that -1 stands at a
  /// multiple of four; none when it stands elsewhere or when no value is -1.
  static std::vector<std::array<int, 4>> ParseExclusionRectangles(
      const float (&values)[kExclusionValues]);
  /// Replaces the object mask by one of width x height filled with 255 and
  /// blanks the rectangles of the list. False when the mask cannot be made.
  bool CreateObjectMask(int width, int height, const float (&values)[kExclusionValues]);
  const vucRUD_ExclusionMask& GetObjectMask() const { return *m_mask; }
  /// The object's mask image (null before CreateObjectMask).
  IplImage* GetSearchRegion() const;

  /// The four plane corners (w/2, h/2), (-w/2, h/2), (-w/2, -h/2), (w/2, -h/2)
  /// of z = 0 projected with the pose (x, y pairs), and their bounding box
  /// truncated to integers, x0 and y0 raised to 0, x1 and y1 lowered to
  /// width - 1 and height - 1.
  static vusRUD_Region PlaneRegion(const FptProjectionMatrix& pose, double planeWidth,
                                   double planeHeight, int width, int height,
                                   double corners[8]);

  /// The manager's frame buffers this object reads (not owned).
  void SetCurrentFrameImage(vusImageBuffer* frame) { m_currentImage = frame; }
  void SetPreviousFrameImage(vusImageBuffer* frame) { m_previousImage = frame; }
  vusImageBuffer* GetCurrentFrameImage() const { return m_currentImage; }
  vusImageBuffer* GetPreviousFrameImage() const { return m_previousImage; }

  /// Auto-initialisation enable flag (the application's SetObjectCameraActive).
  void SetAutoInitEnabled(bool enabled) { m_autoInitEnabled = enabled; }
  bool IsAutoInitEnabled() const { return m_autoInitEnabled; }

  int GetState() const { return m_state; }
  void SetState(int state) { m_state = state; }
  int GetPreviousState() const { return m_previousState; }
  /// previous state := state, at the start of the object's frame step.
  void SavePreviousState() { m_previousState = m_state; }
  int GetDetectedIndex() const { return m_detectedIndex; }
  int GetAutoInitMode() const { return m_autoInitMode; }
  const vusRUD_Region& GetRegion() const { return m_region; }

 private:
  /// Scales one axis (0 x, 1 y, 2 z) by s / current scale.
  void ScaleAxis(int axis, double s);
  void RebuildVoxelTree();

  int m_trackingMode = 4;
  int m_autoInitMode = 4;
  int m_state = VU_RUD_STATE_INIT;
  int m_previousState = VU_RUD_STATE_INIT;
  int m_detectedIndex = -1;
  vusRUD_Region m_region;
  bool m_autoInitEnabled = false;
  vusImageBuffer* m_currentImage = nullptr;
  vusImageBuffer* m_previousImage = nullptr;

  std::unique_ptr<vucMesh3D> m_mesh;
  std::unique_ptr<vucVoxelOBBTreeMesh> m_voxelTree;
  double m_scale[3] = {1.0, 1.0, 1.0};

  vusPoseProblemSettings m_minimiserSettings;
  std::unique_ptr<vucRUD_PoseProblem> m_minimiser;
  std::unique_ptr<vucRUD_ExclusionMask> m_mask;
};
