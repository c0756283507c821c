#pragma once
// The keyframes of one tracked object and the decisions made over them: which
// keyframe to track against, when the camera has moved far enough from it (or
// the tracking got weak enough) for a new online keyframe, and how a keyframe
// description is fitted to the tracking camera. Tracking thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Config/vuCameraParameters.h"

struct _IplImage;
typedef struct _IplImage IplImage;
class FptProjectionMatrix;
class vucMesh3D;
class vucRansacFitP3P;
class vucRUD_FeaturePointTable;
class vucRUD_Keyframe;
class vucRUD_MatchBuffers;
class vucRUD_MeshPicker;
class vucRUD_PlanarKeyframeRenderer;
class vucRUD_PoseProblem;
class vucRUD_CorrelationsDetector;
class vucRUD_InterestPointDetector;
class FptPointMatcher;
struct vusRUD_FeatureMatch;
struct vusRUD_Rect;
class vucTargetConfig;
struct vusKeyframeDesc;

/// Keyframe kinds.
enum : int32_t {
  VU_KEYFRAME_HANDMADE = 0,  ///< made on request from the current frame
  VU_KEYFRAME_OFFLINE = 1,   ///< loaded from the context or made by auto-initialisation
  VU_KEYFRAME_ONLINE = 2,    ///< made automatically while tracking
};

/// A keyframe as the selection sees it.
struct vusRUD_KeyframeView {
  double centre[3] = {0, 0, 0};  ///< camera centre of its pose, object coordinates
  int32_t kind = VU_KEYFRAME_OFFLINE;
  bool active = true;
};

/// The keyframe indices a keyframes manager keeps (-1: none) and the choice
/// of the keyframe to track against.
class vucRUD_KeyframeSelection {
 public:
  /// Squared-distance units by which the selected keyframe is preferred.
  void SetSwitchBias(int32_t bias) { m_switchBias = bias; }

  /// The active keyframe whose camera centre lies nearest to `centre`, among
  /// the offline ones and among the others; the other kinds' one is taken
  /// when strictly nearer. A single keyframe is selected whatever it is.
  /// Ties keep the earlier keyframe.
  void SelectNearest(const std::vector<vusRUD_KeyframeView>& keyframes, const double centre[3]);
  /// After keyframe `index` left the list: the auto-initialisation index
  /// moves down by one when above it, becomes -1 when equal to it.
  void Removed(int32_t index);
  /// selected, previousSelected and autoInitIndex -1.
  void Clear();

  int32_t selected = -1;
  int32_t previousSelected = -1;  ///< selected index of the last tracked frame
  int32_t bestOther = -1;         ///< nearest keyframe of kinds 0 and 2 at the last selection
  int32_t bestOffline = -1;       ///< nearest of kind 1
  int32_t autoInitIndex = -1;

 private:
  int32_t m_switchBias = 0;
};

/// When the keyframe step calls for a new online keyframe (TARGET_TRACKING
/// OnlineKeyframesEnabled and its thresholds).
class vucRUD_OnlineKeyframeRule {
 public:
  static constexpr const char* ModeRotation = "MODE_ROTATION";
  static constexpr const char* ModeInliers = "MODE_INLIERS";
  /// Pose steps since the target was lost before a keyframe may be made.
  static constexpr int32_t MinPoseSteps = 10;

  /// `mode`: "MODE_ROTATION", "MODE_INLIERS", any other text makes none;
  /// `angleDegrees` and `distance` bound the rotation mode's moves.
  void Configure(const std::string& mode, int32_t creationThreshold, double angleDegrees,
                 int32_t distance);
  bool IsEnabled() const { return m_mode != Mode::None; }

  /// Rotation mode: the selected keyframe's pose becomes the reference.
  void SetReference(const FptProjectionMatrix& keyframePose);
  /// After a keyframe step with `inliers` at `currentPose`: true when a
  /// keyframe is to be made now. Never two steps in a row, never before
  /// MinPoseSteps steps, never right after a step that tracked from the
  /// previous frame only (`previousOnlyBefore`).
  bool Decide(int32_t inliers, const FptProjectionMatrix& currentPose, int32_t poseSteps,
              bool previousOnlyBefore);

  bool JustCreated() const { return m_justCreated; }
  double GetCreationAngle() const { return m_creationAngle; }  ///< radians
  double GetReferenceZ() const { return m_refZ; }

 private:
  enum class Mode { None, Rotation, Inliers };
  bool IsDue(int32_t inliers, const FptProjectionMatrix& currentPose) const;

  Mode m_mode = Mode::None;
  int32_t m_creationThreshold = 0;
  double m_creationAngle = 0.0;
  int32_t m_creationDistance = 0;
  double m_refAngle0 = 0.0, m_refAngle1 = 0.0, m_refAngle2 = 0.0, m_refZ = 0.0;
  bool m_justCreated = false;
};

/// True when `camera` is `described` rescaled to its size: the cx and fx
/// ratios within 1e-4 of the width ratio, the cy and fy ratios of the height ratio.
bool KeyframeCameraMatches(const vusCameraParameterSet& camera,
                           const vusCameraParameterSet& described);

/// Fits a planar keyframe taken with `described`'s camera to the tracking
/// camera held by `copy`: a matching camera only resizes the image; another
/// one renders the keyframe anew, moved to the distance at which the plane
/// spans as many pixels as in the description, centred on the image. False
/// (copy unchanged) when `described` has no image.
bool FitKeyframeToCamera(vusKeyframeDesc& copy, const vusKeyframeDesc& described,
                         double planeWidth, double planeHeight);

/// The match buffers' keyframe collection over a feature-point table: a point
/// is matched when its first reference is set, the model position being that
/// point's. Answers the keyframe match count.
int CollectKeyframeMatches(vucRUD_MatchBuffers& buffers, const vucRUD_FeaturePointTable& points);

/// Settings of a keyframes manager, from its target's TARGET_TRACKING and
/// INITIALIZATION sections.
struct vusRUD_KeyframesSettings {
  bool autoDeleteOnline = false;
  int32_t maxOnline = 300;
  int32_t initFirstN = 0;  ///< keyframes initialisation tries, 0: all
  bool initWithOffline = true, initWithHandmade = true, initWithOnline = false;
  int32_t failureKMatch = 12;
  int32_t failureKPoseEst = 12;
  bool useGpuBackProjection = false, pickNearestFacet = false, preferOffline = false;
  double differenceOnOff = 15.0;
  int32_t reprojectionMode = 0;  ///< IntegralPlanarReprojection as configured
  double switchThreshold = 0.25;  ///< fraction of the image area
};

/// What the keyframe step works with.
struct vusRUD_KeyframeStepTools {
  vucRUD_PoseProblem* minimiser = nullptr;
  vucRUD_MatchBuffers* buffers = nullptr;
  vucRansacFitP3P* fitter = nullptr;
  FptProjectionMatrix* work = nullptr;  ///< the RANSAC pose
  bool useRansac = true;
  int32_t ransacTrials = 50;
  double ransacThreshold2 = 25.0;       ///< squared pixels
  double errorTolKF = 20.0;             ///< MINIMIZATION ErrorTolKF, pixels
  double reprojectionThresholdKF = 25.0;  ///< CORRELATION ReprojectionErrorThresholdKF, squared pixels
  /// Matches the current frame's points with the selected keyframe (their
  /// first references); answers the match count, -1 without a keyframe.
  std::function<int32_t()> matchWithKeyframe;
};

/// One MatchWithKeyframe call: the selected keyframe, the pose it is brought
/// to and what a render works with.
struct vusRUD_KeyframeRenderCall {
  vucRUD_Keyframe& keyframe;
  const FptProjectionMatrix& pose;  ///< the frame's pose, or the keyframe's own
  int window;                       ///< correlation window, pixels
  vucRUD_InterestPointDetector& detector;
  vucRUD_MeshPicker& picker;
  vucMesh3D& mesh;
};

/// What a render of the keyframe leaves to match with the frame's points:
/// points placed in the renderer's work image, or points with patches of their own.
struct vusRUD_KeyframeRender {
  vucRUD_FeaturePointTable* points = nullptr;
  bool patches = false;
};

/// What one keyframe step found.
struct vusRUD_KeyframeStepResult {
  int32_t matches = 0;
  int32_t inliers = 0;
  bool tracked = true;       ///< false when the target was lost in this step
  bool previousOnly = false;  ///< the pose fell back to the previous frame's
  bool keyframeCreated = false;
};

class vucRUD_KeyframesManager {
 public:
  static constexpr size_t ReservedKeyframes = 3000;

  vucRUD_KeyframesManager();
  /// A program's build replaces the keyframe choice and the keyframe step.
  virtual ~vucRUD_KeyframesManager();
  vucRUD_KeyframesManager(const vucRUD_KeyframesManager&) = delete;
  vucRUD_KeyframesManager& operator=(const vucRUD_KeyframesManager&) = delete;

  /// Takes the target's settings and the processing size, configures the
  /// planar renderer and replaces the keyframes by the target's keyframes
  /// that are not auto-initialisation ones; those of a planar target are
  /// first fitted to `camera` (FitKeyframeToCamera) when their camera or
  /// image size differs from it. Keyframes without an image are left out.
  void Configure(const vucTargetConfig& target, const vusCameraParameters& camera, int width,
                 int height);

  /// Fits `copy` of the target's keyframe k to the camera it holds
  /// (FitKeyframeToCamera with the target's plane size), then builds running
  /// keyframe k again from it when that one was made from the same
  /// description (same name; its points and kind are kept). False, nothing
  /// changed, for a k outside the target's keyframes or a description without image.
  bool LoadKeyframe(const vucTargetConfig& target, int32_t k, vusKeyframeDesc& copy);

  /// bestOther = -1, then SelectNearestKeyframe.
  virtual void SelectKeyframe(FptProjectionMatrix& pose);
  /// The keyframe to track against for the pose (its camera centre is refreshed).
  void SelectNearestKeyframe(FptProjectionMatrix& pose);
  /// Null when nothing valid is selected.
  vucRUD_Keyframe* GetSelectedKeyframe() const;

  /// The auto-initialisation keyframe (appended the first time, its image
  /// replaced afterwards) at the detected pose, with fresh points placed on
  /// the mesh; offline kind.
  vucRUD_Keyframe* SetAutoInitKeyframe(vucRUD_InterestPointDetector& detector, const IplImage* mask,
                                       const IplImage* image, vucRUD_MeshPicker& picker,
                                       vucMesh3D& mesh, const double rotation[9],
                                       const double translation[3],
                                       const vusCameraParameters& camera);
  /// Every keyframe's points, in list order; a keyframe without a name is
  /// dropped from the list instead.
  /// Every keyframe removed, then one made per keyframe description of the
  /// target that is not for auto-initialisation (planar descriptions fitted
  /// to `camera`); their points are not computed here.
  void ReloadKeyframes(const vucTargetConfig& target, const vusCameraParameters& camera);
  void ComputeKeyframePoints(vucRUD_InterestPointDetector& detector, const IplImage* mask,
                             vucRUD_MeshPicker& picker, vucMesh3D& mesh);
  /// Every keyframe's points detected anew in its image (its own mask, else
  /// `mask`; initialisation budget), placed on the mesh at its pose.
  void RebuildKeyframePoints(vucRUD_InterestPointDetector& detector, const IplImage* mask,
                             vucRUD_MeshPicker& picker, vucMesh3D& mesh);

  /// Initialisation: the allowed active keyframe (among the first initFirstN)
  /// whose points match most of the current frame's points becomes the
  /// selected one, and the current points keep only their matched (valid)
  /// ones, linked to it. False, nothing selected, when no keyframe matches.
  bool ChooseInitKeyframe(FptPointMatcher& matcher, vucRUD_Keyframe& current);
  /// Matches the current frame's points with the selected keyframe brought to
  /// `previousPose` by RenderKeyframe (point matcher in the work image, or
  /// patch matcher for patches); each match links the current point
  /// to the keyframe point (first reference, model position, valid). Answers
  /// the match count, -1 without a selected keyframe.
  int32_t MatchWithKeyframe(vucRUD_CorrelationsDetector& correlations, vucRUD_Keyframe& current,
                            const FptProjectionMatrix& previousPose,
                            vucRUD_InterestPointDetector& detector, vucRUD_MeshPicker& picker,
                            vucMesh3D& mesh, bool useBuckets);

  /// The keyframe step: matches the current frame's points with the selected
  /// keyframe (with PreferOfflineInfo, an online keyframe's result is checked
  /// against the nearest offline one), computes the pose by RANSAC P3P and
  /// refinement, counts the inliers, falls back to the previous pose when
  /// they are too few (`previousOnlyCount` counts such steps in a row),
  /// records the step's statistics and makes an online keyframe when due.
  virtual vusRUD_KeyframeStepResult ComputePoseFromKeyframe(
      const vusRUD_KeyframeStepTools& tools, vucRUD_Keyframe& previous, vucRUD_Keyframe& current,
      int32_t& previousOnlyCount, bool previousOnlyBefore, vucRUD_MeshPicker& picker,
      vucMesh3D& mesh);

  /// The pose of a frame just initialised, refined from its first estimate
  /// (`initial`'s pose): the selected keyframe matched again from that pose,
  /// then RANSAC P3P and refinement as in the keyframe step; no step counted,
  /// no online keyframe. False, `current`'s pose set back to the first
  /// estimate, when the inliers are too few to track.
  bool RefineInitialPose(const vusRUD_KeyframeStepTools& tools, vucRUD_Keyframe& initial,
                         vucRUD_Keyframe& current);
  /// With VU_STRICT_KEYFRAME_POSES=1 only: a tracked object refines its first
  /// pose with RefineInitialPose on the frame it was initialised on.
  bool RefinesInitialPoses() const { return m_refusesWeakFirstPoses; }

  /// Since the target was last lost.
  int32_t GetPoseSteps() const { return m_poseSteps; }
  void ResetPoseSteps() { m_poseSteps = 0; }

  /// A keyframe of the previous frame (its points facing the camera, placed
  /// on the mesh), unless maxOnline online keyframes exist; the current
  /// frame's pose becomes the previous frame's.
  void CreateOnlineKeyframe(vucRUD_Keyframe& previous, vucRUD_Keyframe& current,
                            vucRUD_MeshPicker& picker, vucMesh3D& mesh);
  /// A keyframe of the current frame, made on request.
  vucRUD_Keyframe* AddHandmadeKeyframe(const vucRUD_Keyframe& current, vucRUD_MeshPicker& picker,
                                       vucMesh3D& mesh);
  /// Keyframe `index` made again from a frame: the pose, the source's valid
  /// points facing the camera through the image centre (placed on the mesh),
  /// a grey copy of the image; handmade kind. Nothing for an index outside the list.
  void ReplaceKeyframe(int32_t index, const vucRUD_FeaturePointTable& source,
                       const FptProjectionMatrix& pose, const IplImage* image,
                       vucRUD_MeshPicker& picker, vucMesh3D& mesh);
  /// RANSAC P3P over the keyframe matches of the points; the pose takes the
  /// best rotation and translation. Answers the inlier count.
  int32_t EstimatePoseRansac(FptProjectionMatrix& pose, const vucRUD_FeaturePointTable& points,
                             vucRUD_MatchBuffers& buffers, vucRansacFitP3P& fitter,
                             int32_t trials, double threshold2);
  /// Whole-keyframe reprojection modes: the selected keyframe's bounds, its
  /// valid points' rectangle widened by `margin` (the correlation window)
  /// and cut to its image, unless already known. Mode 2 also copies its
  /// points into the rendered-point table.
  void PrepareSelectedKeyframe(int32_t margin);

  /// Writes the last keyframe of the list (keyframe file and image, under
  /// `folder`); false without keyframes or when the write fails. A variant
  /// may write files of its own first.
  virtual bool SaveLastKeyframe(const std::string& keyframeFile, const std::string& imageFile,
                                const std::string& folder);
  /// Takes the keyframe (an online one counts); answers its index.
  int32_t AddKeyframe(std::unique_ptr<vucRUD_Keyframe> keyframe);
  /// Ignored outside the list. The auto-initialisation index follows the
  /// gap; the selection indices are left as they are.
  void RemoveKeyframe(int32_t index);
  /// Every online keyframe; then selected 0 and no auto-initialisation keyframe.
  void RemoveOnlineKeyframes();
  /// Every offline keyframe; then nothing selected and no auto-initialisation keyframe.
  void RemoveOfflineKeyframes();
  void RemoveAllKeyframes();

  int32_t GetKeyframeCount() const { return static_cast<int32_t>(m_keyframes.size()); }
  /// Null outside the list.
  vucRUD_Keyframe* GetKeyframe(int32_t index) const;
  vucRUD_KeyframeSelection& GetSelection() { return m_selection; }
  const vucRUD_KeyframeSelection& GetSelection() const { return m_selection; }
  int32_t GetOnlineCount() const { return m_onlineCount; }
  const vusRUD_KeyframesSettings& GetSettings() const { return m_settings; }
  /// Script commands switch the kinds initialisation may use until the next Configure.
  vusRUD_KeyframesSettings& GetSettings() { return m_settings; }
  const vucRUD_OnlineKeyframeRule& GetOnlineRule() const { return m_onlineRule; }
  vucRUD_PlanarKeyframeRenderer& GetPlanarRenderer() { return *m_renderer; }
  /// Points found in the rewarped keyframe (mode 2); null until needed.
  vucRUD_FeaturePointTable* GetRenderedPoints() const { return m_renderedPoints.get(); }

  void SetFocal(double fx, double fy) {
    m_fx = fx;
    m_fy = fy;
  }
  double GetFx() const { return m_fx; }
  double GetFy() const { return m_fy; }
  /// Reprojection mode in use; the object switches to 0 while the target is large.
  int32_t GetReprojectionMode() const { return m_reprojectionMode; }
  void SetReprojectionMode(int32_t mode) { m_reprojectionMode = mode; }
  bool IsPlanar() const { return m_planar; }
  void SetPlanar(bool planar) { m_planar = planar; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

 protected:
  /// Brings the keyframe to the call's pose before its points are matched:
  /// modes 1 and 2 render the whole plane (mode 2 also finds points of its
  /// own in the render, matched for a planar target only), every other mode
  /// one patch per point. A program's
  /// build chooses its own render.
  virtual vusRUD_KeyframeRender RenderKeyframe(const vusRUD_KeyframeRenderCall& call);
  /// The whole plane into the work image, the keyframe's points placed in it;
  /// with `freshPoints`, points found in the render and placed on the mesh
  /// instead. `output`, when given, is the only part of the work image rendered anew.
  vusRUD_KeyframeRender RenderWholeKeyframe(const vusRUD_KeyframeRenderCall& call,
                                            bool freshPoints,
                                            const vusRUD_Rect* output = nullptr);
  /// One window-sized patch per point (a planar target's first homography serves all).
  vusRUD_KeyframeRender RenderPointPatches(const vusRUD_KeyframeRenderCall& call);
  /// Points found in a rendered image take their own place as projection and
  /// are inside when a correlation window of `window` fits round them.
  static void PlaceRenderedPoints(vucRUD_FeaturePointTable& points, const IplImage& image,
                                  int window);
  /// The region-of-interest flag a keyframe made from its description
  /// computes its points with: the model's box here; a program's build may
  /// take the description's own.
  virtual bool KeyframeRoiOf(const vusKeyframeDesc& desc) const;

  /// The matches become the current points' first references.
  int32_t LinkMatches(vucRUD_FeaturePointTable& points, int32_t count);
  /// Refinement of the current pose from the previous one over the keyframe
  /// matches; answers the inliers.
  int32_t RefineFromMatches(const vusRUD_KeyframeStepTools& tools, vucRUD_Keyframe& previous,
                            vucRUD_Keyframe& current, bool withRansac);
  /// Detects the keyframe's points in its image and places them on the mesh.
  void DetectAndPlace(vucRUD_Keyframe& keyframe, vucRUD_InterestPointDetector& detector,
                      const IplImage* mask, bool initialisation, vucRUD_MeshPicker& picker,
                      vucMesh3D& mesh);
  /// Valid points of `source` facing the keyframe's camera through the image
  /// centre, their facets computed.
  void TakeFacingPoints(vucRUD_Keyframe& keyframe, const vucRUD_FeaturePointTable& source,
                        vucRUD_MeshPicker& picker, vucMesh3D& mesh);

  vusRUD_KeyframesSettings m_settings;
  vucRUD_OnlineKeyframeRule m_onlineRule;
  double m_fx = -1.0, m_fy = -1.0;
  std::unique_ptr<vucRUD_FeaturePointTable> m_renderedPoints;
  /// ChooseInitKeyframe's best keyframe's matches: made with the manager, not
  /// in the frame that initialises (nor in each retry after a loss).
  std::unique_ptr<vucRUD_FeaturePointTable> m_initPoints;
  std::vector<vusRUD_FeatureMatch> m_matches;  ///< sized with the manager too
  int32_t m_reprojectionMode = 0;
  std::vector<std::unique_ptr<vucRUD_Keyframe>> m_keyframes;
  std::unique_ptr<vucRUD_PlanarKeyframeRenderer> m_renderer;
  vucRUD_KeyframeSelection m_selection;
  int32_t m_onlineCount = 0;
  int m_width = 0, m_height = 0;
  int32_t m_poseSteps = 0;
  bool m_planar = false;
  /// A program's build sets these in its constructor.
  /// A planar description is fitted again when its image's size differs from
  /// the camera's, not only when the camera differs.
  bool m_refitsOnImageSize = true;
  /// With VU_STRICT_KEYFRAME_POSES=1 (off by default): a keyframe pose fails
  /// also when fewer than a third of the matches agree with it...
  bool m_refusesMinorityPoses = false;
  /// ...and a first pose after an initialisation when fewer than two thirds do.
  bool m_refusesWeakFirstPoses = false;
};

/// VU_STRICT_KEYFRAME_POSES=1 in the environment.
bool StrictKeyframePosesRequested();
