#pragma once
// One tracked target: its settings, its model (mesh, scales, voxel tree), its
// own mask of the processing size, its two working frames (current and
// previous: image, pose, points), its keyframes, the detectors and solvers of
// its frame steps, and its state (0 off, 1 auto-initialisation, 2
// initialisation from keyframes, 3 tracked). The tracking manager runs its
// steps once per frame: auto-initialisation through the object-detection
// manager, initialisation from keyframes, the pose update (a keyframe step
// against the nearest keyframe and a frame step against the previous frame)
// and the end-of-frame step.
//
// Thread: the tracking thread of the context that owns the target.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Minimizer/vuRUD_PoseProblem.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

class vucMesh3D;
class vucObjectDetectionManager;
class vucRansacFitP3P;
class vucRUD_CorrelationsDetector;
class vucRUD_ExclusionMask;
class vucRUD_FeaturePointTable;
class vucRUD_FlowPoints;
class vucRUD_InterestPointDetector;
class vucRUD_Keyframe;
class vucRUD_KeyframesManager;
class vucRUD_MatchBuffers;
class vucRUD_MoveDetector;
class vucRUD_Picking;
class vucRUD_PointingDetectionManager;
class vucRUD_SubImage;
class vucTrackingContext;
class vucVoxelOBBTreeMesh;
struct vusImageBuffer;
struct vusCameraParameters;
struct vusRUD_FeatureMatch;
struct vusRUD_KeyframeStepTools;
typedef struct _IplImage IplImage;

/// Object states.
enum : int {
  VU_RUD_STATE_OFF = 0,
  VU_RUD_STATE_AUTOINIT = 1,
  VU_RUD_STATE_INIT = 2,
  VU_RUD_STATE_TRACKED = 3,
};

/// Steps a program's build of the object takes otherwise; its constructor
/// sets them (the defaults are the shared object's).
struct vusRUD_ObjectVariant {
  /// Auto-initialisation: a detection the manager did not accept (quality
  /// analysis on, nothing above its threshold) ends in the initialisation
  /// state with the keyframe made, the frame not taken.
  bool unacceptedDetectionInitialises = false;
  /// Auto-initialisation keeps a copy of the current frame (for the debug
  /// view) instead of the keyframe's image for the next previous-frame match.
  bool autoInitKeepsFrameImage = false;
  /// A face auto-initialisation rescales the mesh to the detector's scales.
  bool rescalesFaceMesh = true;
  /// Pointing detection gets the object's detection index for every kind
  /// (else the manager's first result for planar detection, 0 otherwise).
  bool pointingPageIsDetectedIndex = false;
  /// Configure scales the mesh by ModelScaleX and ModelScaleY in double
  /// precision and leaves z at 1.0 (else x, y, z in single precision).
  bool modelScalesXYInDouble = false;
  /// Configure tracks with the camera at the processing size only, its focal
  /// lengths not stretched again in sub-image mode (else GetTrackingCamera).
  bool processingCameraOnly = false;
  /// The detection manager's search knows N_DETECTIONS_BY_TRAME and takes its
  /// N from NbrOfDetectionByFrame (else that word gives DECLAR_ORDER).
  bool searchesNDetectionsByFrame = true;
  /// After a keyframe pose that fell back to the previous one, the frame step
  /// of modes 4 and 5 still solves against the keyframe and the previous
  /// frame (else against the previous frame only).
  bool previousOnlySolvesBothFrames = false;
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
  /// A program's build of an object replaces the steps marked virtual.
  virtual ~vucRUD_ObjectTracking();
  vucRUD_ObjectTracking(const vucRUD_ObjectTracking&) = delete;
  vucRUD_ObjectTracking& operator=(const vucRUD_ObjectTracking&) = delete;

  // -- Configuration and auto-initialisation --------------------------------

  /// Rebuilds the object from target `index` of the context: kind, state,
  /// modes, model, camera, mask, detectors, keyframes, minimiser, pointing
  /// and object detection. Answers the new keyframes manager (null for a
  /// target the context does not hold, nothing changed then).
  virtual vucRUD_KeyframesManager* Configure(const vucTrackingContext& context, int index);
  /// One auto-initialisation attempt on the current frame; true when the
  /// target was found and its pose taken (state 3). `faceDone` is the
  /// manager's once-per-frame face-detection flag; `forcedDetector` -1 or
  /// the only detector to run; `mask` null or the manager's exclusion mask.
  virtual bool AutoInitialize(bool& faceDone, vucRUD_SubImage* subImage, int forcedDetector,
                              const IplImage* mask);
  /// Back to auto-initialisation (modes 0, 1: matches cleared, keyframes of
  /// the detection dropped, detectors on again) or to initialisation from keyframes.
  void Reset();

  // -- Frame steps ------------------------------------------------------------

  /// The current points become a copy of the table's (the manager's shared
  /// interest points of the whole frame).
  void SetCurrentPoints(const vucRUD_FeaturePointTable& table);
  /// The keyframe with the most matches to the current points, RANSAC P3P
  /// over them into the current pose, back-projection; true when at least
  /// InitMatchThreshold inliers were found.
  virtual bool InitializeFromKeyframes();
  /// With VU_STRICT_KEYFRAME_POSES=1: the pose InitializeFromKeyframes found,
  /// refined on the same frame as the keyframe step would refine it (its
  /// first estimate can be a few tens of pixels off): the current frame
  /// becomes the previous one, its interest points are detected around the
  /// region, then the selected keyframe is matched again from that pose.
  /// False when too few inliers remain: the frame is not to be published as
  /// tracked. Without the option it does nothing and answers true.
  bool RefineInitialisedPose(vusImageBuffer* frame);
  /// The match buffers collect the current matches (keyframe-matched points
  /// that both reprojection checks kept); the current frame's points and pose
  /// become the previous frame's.
  void CopyCurrentToPrevious();
  /// Interest points of the frame around the target's region (widened by the
  /// matcher's disparities), masked by the object mask; answers their count.
  virtual int TrackInterestPoints(vusImageBuffer* frame);
  /// Keyframe step and frame step as the tracking mode says; true when tracked.
  bool UpdatePose();
  /// The frame step; answers its inlier count (0 when it does not run).
  virtual int TrackFrameToFrame();
  /// Pairs the previous points with the current ones; answers the pair count.
  int MatchWithPreviousFrame();
  /// The frame step by optical flow from the previous pose; answers the
  /// RANSAC inlier count.
  int TrackWithFlow();
  /// End of frame: reset when lost, detectors switched, pointing detection,
  /// online keyframes dropped when lost, the region and the exclusion mask.
  virtual void PostStep(vucRUD_ExclusionMask* exclusion);

  /// Reference-pose ("zoom") mode.
  void SaveCurrentPose();
  void ClearSavedPose() { m_referencePoseMode = false; }
  bool IsReferencePoseMode() const { return m_referencePoseMode; }
  void ApplyReferencePose();
  /// Focal lengths of both working poses, the minimiser and the keyframes
  /// manager; the fields of view follow from the previous frame's size.
  void SetFocal(double fx, double fy);
  void SetFovX(double degrees) { m_fovX = degrees; }
  void SetFovY(double degrees) { m_fovY = degrees; }
  double GetFovX() const { return m_fovX; }
  double GetFovY() const { return m_fovY; }

  /// Move detector: enabled flag and settings from the target's MOVE_DETECTOR section.
  void SetMoveDetector(const vucTrackingContext& context, int index, bool enabled);
  bool UsesMoveDetector() const { return m_moveDetectorEnabled; }
  bool IsStill(const vucRUD_FeaturePointTable& points);
  void FeedMoveDetector(const vucRUD_FeaturePointTable& points);
  std::unique_ptr<vucRUD_FeaturePointTable> GetMoveDetectorPoints() const;

  // -- Operations on keyframes (application) ---------------------------------

  /// Interest points of the whole current image (attached to `image` when
  /// given, not owned), placed on the model at the current pose.
  void DetectInterestPoints(vusImageBuffer* image, bool initialisation);
  void CreateKeyframeFromCurrentFrame();
  void RebuildKeyframes();
  void ResetPoseToKeyframe();
  void RefreshKeyframePoints();
  /// Clears the first reference of every current point.
  void ClearPointMatches();

  // -- Accessors ----------------------------------------------------------------

  vucRUD_KeyframesManager* GetKeyframesManager() const { return m_keyframes.get(); }
  vucObjectDetectionManager* GetDetectionManager() const { return m_detection.get(); }
  vucRUD_PointingDetectionManager* GetPointingDetection() const { return m_pointing.get(); }
  void DeletePointingDetection();
  FptProjectionMatrix& GetPose();
  FptProjectionMatrix& GetPreviousPose();
  const FptProjectionMatrix& GetOutputPose() const;
  const FptProjectionMatrix& GetAutoInitPose() const { return m_autoInitPose; }
  int* GetAutoInitDrawCounter() { return &m_drawAutoInitCounter; }
  vucRUD_FeaturePointTable& GetCurrentPoints();
  vucRUD_FeaturePointTable& GetPreviousPoints();
  vucRUD_Keyframe& GetCurrentFrame() { return *m_currentFrame; }
  vucRUD_Keyframe& GetPreviousFrame() { return *m_previousFrame; }
  vucRUD_CorrelationsDetector* GetCorrelationsDetector() const { return m_correlations.get(); }
  vucRUD_InterestPointDetector* GetInterestPointDetector() const { return m_interestPoints.get(); }
  /// The keyframes manager's selected keyframe, null when none.
  vucRUD_Keyframe* GetSelectedKeyframe() const;
  int GetMaxDisparityU() const;
  int GetMaxDisparityV() const;
  bool UsesGPU() const { return m_useGpuBackProjection; }
  const std::string& GetTargetName() const { return m_targetName; }
  const std::string& GetModelName() const { return m_modelName; }
  double GetPlaneWidth() const { return m_planeWidth; }
  double GetPlaneHeight() const { return m_planeHeight; }
  bool IsPreviousOnly() const { return m_previousOnly; }
  int GetPreviousOnlyCount() const { return m_previousOnlyCount; }
  /// TARGET_TRACKING MaxIterNbPreviousOnly: frames the frame step may follow the
  /// previous frame alone.
  int GetMaxIterPreviousOnly() const { return m_maxIterPreviousOnly; }
  /// TARGET_TRACKING TargetType as configured (also a value the object treats as undefined).
  int GetTargetType() const { return m_targetType; }
  /// Whether the debug view draws the model at each auto-initialisation's pose
  /// (on when NbFrameToDrawAutoInitObject is positive; the application's key A toggles it).
  bool IsAutoInitDrawing() const { return m_drawAutoInit; }
  void SetAutoInitDrawing(bool on) { m_drawAutoInit = on; }
  /// A VRML model of the debug view is placed at this object's pose.
  bool HasVRMLModel() const { return m_hasVRMLModel; }
  void SetVRMLModel(bool has) { m_hasVRMLModel = has; }
  bool UsesFlowTracking() const { return m_useFlowTracking; }
  int GetReprojectionMode() const { return m_reprojectionMode; }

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
  vucRUD_MatchBuffers* GetMatchBuffers() const { return m_matchBuffers.get(); }

  /// Takes the mesh (ignored when null): scales back to 1.0 and a new voxel tree.
  void SetMesh(std::unique_ptr<vucMesh3D> mesh);
  vucMesh3D* GetMesh() const { return m_mesh.get(); }
  vucVoxelOBBTreeMesh* GetVoxelTree() const { return m_voxelTree.get(); }
  /// Scales the mesh along the axis by s / (current scale), the factor in
  /// single precision, and keeps s. A scale the object refuses
  /// (UsableModelScale false) is named on standard error and changes nothing.
  void SetModelScaleX(double s);
  void SetModelScaleY(double s);
  void SetModelScaleZ(double s);
  double GetModelScaleX() const { return m_scale[0]; }
  double GetModelScaleY() const { return m_scale[1]; }
  double GetModelScaleZ() const { return m_scale[2]; }
  /// False for 0 and for a scale that is not finite (a negative one mirrors).
  static bool UsableModelScale(double s);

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
  void SetCurrentFrameImage(vusImageBuffer* frame);
  void SetPreviousFrameImage(vusImageBuffer* frame);
  vusImageBuffer* GetCurrentFrameImage() const { return m_currentImage; }
  vusImageBuffer* GetPreviousFrameImage() const { return m_previousImage; }

  /// Auto-initialisation enable flag (the application's SetObjectCameraActive).
  void SetAutoInitEnabled(bool enabled) { m_autoInitEnabled = enabled; }
  bool IsAutoInitEnabled() const { return m_autoInitEnabled; }

  int GetState() const { return m_state; }
  /// In the state this build calls tracked.
  bool IsTracked() const { return m_state == m_trackedState; }
  void SetState(int state) { m_state = state; }
  int GetPreviousState() const { return m_previousState; }
  /// previous state := state, at the start of the object's frame step.
  void SavePreviousState() { m_previousState = m_state; }
  int GetDetectedIndex() const { return m_detectedIndex; }
  /// Whether the detection manager accepted its last run's result: quality
  /// analysis off, or a detection above the manager's quality threshold.
  bool IsDetectionAccepted() const;
  /// The copy auto-initialisation kept (null when none).
  const IplImage* GetAutoInitImage() const { return m_autoInitImage.get(); }
  int GetAutoInitMode() const { return m_autoInitMode; }
  const vusRUD_Region& GetRegion() const { return m_region; }
  void SetRegion(const vusRUD_Region& region) { m_region = region; }

 protected:
  /// The keyframes manager Configure makes for the target.
  virtual std::unique_ptr<vucRUD_KeyframesManager> CreateKeyframesManager();
  /// Kind and first state of a TargetType: the auto-initialisation mode and the state.
  virtual void ApplyTargetType(int targetType, int offState);
  /// End of a tracked frame: the region of the target becomes m_region and is
  /// blanked in the exclusion mask (when given), its area in `area`. False
  /// for a kind that keeps no region.
  virtual bool ExcludeTrackedRegion(vucRUD_ExclusionMask* exclusion, int width, int height,
                                    double& area);
  /// The plane's projected quadrilateral, or the current points' bounds.
  void ExcludePlaneRegion(vucRUD_ExclusionMask* exclusion, int width, int height, double& area);
  void ExcludePointRegion(vucRUD_ExclusionMask* exclusion, double& area);

  /// Match, collect, RANSAC and refine over the previous-frame pairs; the
  /// frame step without flow. Answers the consistent pair count.
  int TrackWithPreviousMatches();
  void BackProjectCurrentPoints();
  /// What the keyframe step works with.
  vusRUD_KeyframeStepTools KeyframeStepTools();
  void RecordPoseStatistics(const FptProjectionMatrix& previous,
                            const FptProjectionMatrix& afterKeyframe, int keyframeMatches,
                            int keyframeInliers, int frameMatches, int frameInliers) const;
  void ConfigureObjectDetection(const vucTrackingContext& context, int index,
                                const vusCameraParameters& camera);
  /// Whether configuring a planar auto-initialisation warns (message 136)
  /// that its detector makes no translated keyframe.
  virtual bool WarnsOfUntranslatedKeyframe(bool generateTranslated, bool fastInitialization) const {
    (void)fastInitialization;
    return !generateTranslated;
  }

  /// Scales one axis (0 x, 1 y, 2 z) by s / current scale.
  void ScaleAxis(int axis, double s);
  void RebuildVoxelTree();

  vusRUD_ObjectVariant m_variant;
  int m_trackingMode = 4;
  int m_autoInitMode = 4;
  int m_targetType = 4;  ///< UNDEFINED_TARGET until configured
  int m_state = VU_RUD_STATE_INIT;
  int m_trackedState = VU_RUD_STATE_TRACKED;  ///< the state number of a tracked object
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

  // Settings of the target.
  std::string m_targetName;
  std::string m_modelName;
  bool m_modelFromFile = false;
  double m_planeWidth = 0.0, m_planeHeight = 0.0;
  bool m_useFlowTracking = false;
  bool m_flowSampled = false;
  int m_maxIterPreviousOnly = 12;
  int m_failureThresholdP = 6;
  int m_reprojectionMode = 0;
  int m_initMatchThreshold = 6;
  bool m_useGpuBackProjection = false, m_pickNearestFacet = false, m_autoInitUseQuality = false;
  double m_initRansacThreshold2 = 1.0;
  int m_initRansacMaxIter = 100;
  bool m_useRansacKF = true;
  double m_kfRansacThreshold2 = 25.0;
  int m_kfRansacMaxIter = 50;
  bool m_useRansacPKF = true;
  double m_pkfRansacThreshold2 = 25.0;
  int m_pkfRansacMaxIter = 50;
  double m_errorTolKF = 20.0;
  int m_reprojectionThresholdKF = 10, m_reprojectionThresholdPF = 10;
  int m_correlationWindow = 11;
  bool m_autoDeleteOnline = false;
  bool m_useSubImageMode = false;  ///< SUBIMAGE UseSubImageMode as configured
  double m_fovX = 0.0, m_fovY = 0.0;

  // Working state.
  bool m_referencePoseMode = false;
  bool m_previousOnly = false, m_previousOnlyBefore = false;
  int m_previousOnlyCount = 0;
  bool m_moveDetectorEnabled = false;
  bool m_drawAutoInit = false;
  bool m_hasVRMLModel = false;
  int m_drawAutoInitFrames = 0;
  int m_drawAutoInitCounter = 0;
  int m_frameMatches = 0;  ///< previous-frame matches of the last frame step

  std::unique_ptr<vucRUD_MatchBuffers> m_matchBuffers;
  /// Matcher output of the frame step, sized with the tracker (not in its first frame).
  std::vector<vusRUD_FeatureMatch> m_pairs;
  std::unique_ptr<vucRUD_FlowPoints> m_flowPoints;
  std::unique_ptr<vucRUD_InterestPointDetector> m_interestPoints;
  std::unique_ptr<vucRUD_CorrelationsDetector> m_correlations;
  std::unique_ptr<vucRUD_Keyframe> m_currentFrame;
  std::unique_ptr<vucRUD_Keyframe> m_previousFrame;
  FptProjectionMatrix m_lastKeyframePose;
  FptProjectionMatrix m_referencePose;
  FptProjectionMatrix m_workPose;
  FptProjectionMatrix m_autoInitPose;
  std::unique_ptr<vucRUD_KeyframesManager> m_keyframes;
  std::unique_ptr<vucRansacFitP3P> m_ransac;
  std::unique_ptr<vucRUD_Picking> m_picker;
  std::unique_ptr<vucRUD_MoveDetector> m_moveDetector;
  std::unique_ptr<vucRUD_PointingDetectionManager> m_pointing;
  std::unique_ptr<vucObjectDetectionManager> m_detection;
  /// Copy of the auto-initialisation keyframe's image, read once by the next
  /// previous-frame matching.
  vuRUD_OwnedImage m_autoInitImage;
};
