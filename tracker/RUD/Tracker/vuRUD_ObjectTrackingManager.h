#pragma once
// What the tracked targets of one tracking context share: the tracked objects
// (one per target, in target order), the two grey frame buffers (current and
// previous) that every object reads, the interest-point table of the whole
// frame, the sub-image record and the optional exclusion mask in which
// tracked targets blank their region so that the others' auto-initialisation
// does not find them again.
//
// Per frame the tracking application calls SwapFrames, writes the grey frame
// into GetCurrentFrame and calls ProcessFrame, which runs every object's state
// machine in index order; it then reads each object's state and pose.
//
// Thread: the tracking thread of the context; no lock of its own.

#include <memory>
#include <vector>

class FptProjectionMatrix;
class vucObjectDetectionManager;
class vucRUD_ExclusionMask;
class vucRUD_FeaturePointTable;
class vucRUD_ObjectTracking;
class vucRUD_SubImage;
class vucTrackingContext;
struct vusImageBuffer;

/// Makes one tracked object; a program's own object kind plugs in here.
using vucRUD_ObjectFactory = std::unique_ptr<vucRUD_ObjectTracking> (*)();

class vucRUD_ObjectTrackingManager {
 public:
  /// No objects; the shared point table and the sub-image record.
  vucRUD_ObjectTrackingManager();
  virtual ~vucRUD_ObjectTrackingManager();
  vucRUD_ObjectTrackingManager(const vucRUD_ObjectTrackingManager&) = delete;
  vucRUD_ObjectTrackingManager& operator=(const vucRUD_ObjectTrackingManager&) = delete;

  /// Rebuilds the objects from the context's targets (all made, then each
  /// configured in order), allocates the frames of the processing size,
  /// updates the sub-image record from the capture channel and makes the
  /// exclusion mask when the context or a target's reprojection asks for one.
  void CreateObjects(const vucTrackingContext& context, int captureChannel = 0);
  /// One frame: the state machine of every object, in index order, on the
  /// current frame. `forcedDetector` -1, or the only detector an
  /// auto-initialising object runs. A program's manager changes the steps
  /// below, not the loop.
  void ProcessFrame(int forcedDetector = -1);
  /// The current-frame pose of object i (no bound check).
  FptProjectionMatrix& GetObjectPose(int i) const;
  /// Object i's object-detection manager; null without one or without object i.
  vucObjectDetectionManager* GetObjectDetectionManager(int i) const;

  /// Replaces the objects by `count` new ones (state 2, not configured) and
  /// sets the limit of objects tracked at once. A negative count gives none.
  void ResetObjects(int count, int nbMaxTargetToTrack);
  int GetCount() const { return static_cast<int>(m_objects.size()); }
  /// The factory ResetObjects makes objects with; null: the shared object.
  void SetObjectFactory(vucRUD_ObjectFactory factory) { m_objectFactory = factory; }
  int GetMaxTargetToTrack() const { return m_nbMaxTargetToTrack; }
  void SetMaxTargetToTrack(int count) { m_nbMaxTargetToTrack = count; }
  /// Object i, null when there is no such object.
  vucRUD_ObjectTracking* GetObject(int i) const;
  /// Auto-initialisation enable flag of object i (ignored without it).
  void SetObjectCameraActive(int i, bool active);
  /// Index of the first tracked object, -1 when none.
  int FirstTrackedObject() const;

  /// Both frame buffers become new grey images of that size (their pixels
  /// are cleared to 0). False, with no buffers, for a size that cannot be made.
  bool AllocateFrames(int width, int height);
  /// Resizes both buffers (bilinear) when the size differs.
  void ResizeFrames(int width, int height);
  /// Exchanges the current and previous buffers and points every object at
  /// them. The caller then writes the new frame into GetCurrentFrame.
  void SwapFrames();
  vusImageBuffer* GetCurrentFrame() const { return m_currentFrame.get(); }
  vusImageBuffer* GetPreviousFrame() const { return m_previousFrame.get(); }

  /// A new mask of that size filled with 255, without a previous-mask copy;
  /// false (and no mask) for a bad size.
  bool CreateExclusionMask(int width, int height);
  void DeleteExclusionMask();
  vucRUD_ExclusionMask* GetExclusionMask() const { return m_exclusionMask.get(); }

  vucRUD_SubImage* GetSubImage() const { return m_subImage.get(); }
  vucRUD_FeaturePointTable* GetSharedPoints() const { return m_sharedPoints.get(); }

 protected:
  /// Face targets already tracked are not looked for again.
  void ExcludeTrackedFaces();
  int CountTracked() const;
  void RecordStatistics() const;
  /// The frame's interest-point step of an object in a tracking state: its
  /// points tracked into the current frame, then its pose kept (a still
  /// target under the move detector stays in `trackedState`) or updated.
  void TrackPoints(vucRUD_ObjectTracking& object, int trackedState);

  /// After an auto-initialisation that found the target: true when the
  /// object is done for this frame (detectors of modes 0 and 1 hand the
  /// object over to the keyframe initialisation of the next frame).
  virtual bool AutoInitialisationEndsFrame(const vucRUD_ObjectTracking& object) const;
  /// The initialising state's step, once the frame's interest points are the
  /// object's: true when the object is done for this frame. With
  /// VU_STRICT_KEYFRAME_POSES=1 the first pose is also refined against the
  /// keyframe like a tracked frame's before it is published, and one too few
  /// matches agree with is not published at all.
  virtual bool InitialiseObject(vucRUD_ObjectTracking& object);
  /// The states whose points are tracked into the frame, and the one a still
  /// target keeps.
  virtual bool IsTrackingState(int state) const;
  virtual int TrackedState() const;

  struct BufferRelease {
    void operator()(vusImageBuffer* buffer) const;
  };
  using FrameBuffer = std::unique_ptr<vusImageBuffer, BufferRelease>;

  /// A program's build of the manager sets these in its constructor.
  /// Face detectors are told the regions of the faces already tracked.
  bool m_excludesTrackedFaces = true;
  /// The interest-point statistics row holds the selected keyframe's,
  /// previous frame's and current frame's counts in that order (else
  /// current, previous, keyframe).
  bool m_statisticsKeyframeFirst = false;
  /// The interest-point statistics row is written every frame, 0 for the
  /// keyframe's count without a selected keyframe (else only with one).
  bool m_statisticsRowEveryFrame = false;

  std::vector<std::unique_ptr<vucRUD_ObjectTracking>> m_objects;
  std::unique_ptr<vucRUD_SubImage> m_subImage;
  int m_nbMaxTargetToTrack = 1;
  FrameBuffer m_currentFrame;
  FrameBuffer m_previousFrame;
  std::unique_ptr<vucRUD_FeaturePointTable> m_sharedPoints;
  std::unique_ptr<vucRUD_ExclusionMask> m_exclusionMask;
  vucRUD_ObjectFactory m_objectFactory = nullptr;
};
