#pragma once
// quillon's keyframes manager: the shared manager with panorama mode and
// automatic keyframe learning. A keyframes map of 360 x 360 cells (half a
// degree each, yaw across, pitch down, -90 to +89.5 degrees) tells which
// keyframe was learnt for which view direction; in panorama mode the
// keyframe to track against is read from the map (or the nearest learnt
// cells around it) instead of chosen by camera centre, and while learning a
// new keyframe is made, saved and marked whenever the camera has turned far
// enough from the selected one. The choice of the keyframe to initialise
// with (by correlation score) and the start pose from it are here too, and
// quillon's way of bringing a keyframe to the frame's pose before its points
// are matched: a planar target's whole plane in every mode but 3, an
// affine sample around each point of other targets, one patch a point in mode 3.
//
// Thread: the tracking thread of the object that owns it; no lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"

class vucQuillonCorrelationsDetector;
class vucRUD_SubImage;
class vucTrackingContext;

/// quillon's keys that the shared target records do not hold.
struct vusQuillonTargetSettings {
  // INITIALIZATION
  int32_t initTranslationMode = 2;  ///< 0 mean, 1 random, 2 median point, 3 rotation, 4 sub-image
  bool useBucketsForInit = false;
  bool initWithLastOnlineKf = false;
  bool initWithPreviouslyTrackedKf = false;
  bool useP3PRansacPoseEst = false;
  bool fastKFInitialization = false;
  // TARGET_TRACKING
  double reRenderWinSizeRatio = 1.5;
  // PANORAMA (the target's section when it has one)
  vusPanoramaRecord panorama;
};

/// One keyframe-map candidate of the panorama search.
struct vusQuillonMapCandidate {
  double index = 0.0;     ///< keyframe index (the cell's value)
  double yawDiff = 0.0;   ///< |keyframe yaw - pose yaw|, radians
  double pitchDiff = 0.0; ///< |keyframe pitch - pose pitch|, radians
};

class vucQuillonKeyframesManager : public vucRUD_KeyframesManager {
 public:
  static constexpr int kMapSize = 360;
  static constexpr uint8_t kEmptyCell = 255;
  /// Learning stops here: a cell's byte names the keyframe, 255 is empty.
  static constexpr int kMaxLearntKeyframes = 255;
  static constexpr int kMaxCandidates = 3000;
  static constexpr const char* kMapFile = "keyframesMap.bmp";
  static constexpr const char* kPanoramaError = "Keyframes error in panorama mode.";

  vucQuillonKeyframesManager();
  ~vucQuillonKeyframesManager() override;

  /// After the shared Configure: quillon's settings, the calibration folder
  /// and path (GLOBAL CalibrationFile), the map path (keyframe folder), the
  /// INITIALIZATION choices (translation mode 3 with MINIMIZATION LockXYZ)
  /// and the panorama overrides of the keyframe mode and init kinds.
  void ConfigureQuillon(const vucTrackingContext& context, int32_t target,
                        const vusQuillonTargetSettings& settings);
  const vusQuillonTargetSettings& GetQuillonSettings() const { return m_quillon; }
  vusQuillonTargetSettings& GetQuillonSettings() { return m_quillon; }
  /// "MODE_ROTATION", "MODE_INLIERS", "TRUE" or "FALSE" after the overrides.
  const std::string& GetKeyframeMode() const { return m_keyframeMode; }
  bool IsLearning() const { return m_quillon.panorama.automaticLearningMode > 0; }
  bool IsMapMode() const { return m_quillon.panorama.keyframesMapMode > 0; }

  // -- View directions and the keyframes map -------------------------------

  /// Pitch and yaw (radians) of the pose's view: the first two angles of its inverse pose.
  static void ViewDirection(const FptProjectionMatrix& pose, double& pitch, double& yaw);
  /// The map cell of the pose's view (rounded, halves away from zero); false
  /// when it lies beyond the map (x and y still set).
  static bool MapCell(const FptProjectionMatrix& pose, int& x, int& y);
  /// The cell's value; kEmptyCell beyond the map or without a map.
  uint8_t Cell(int x, int y) const;
  bool HasKeyframesMap() const { return m_map != nullptr; }
  const IplImage* GetKeyframesMap() const { return m_map.get(); }
  void CreateEmptyKeyframesMap();
  void FillKeyframesMap();
  void ResetKeyframesMap();
  /// Learning mode: an empty map with the last keyframe marked; true when a keyframe exists.
  bool RestartKeyframesMap();
  /// The cell takes the last keyframe's index; the map is saved.
  void MarkLearntKeyframe(int x, int y);
  void SetMapPath(const std::string& path) { m_mapPath = path; }
  const std::string& GetMapPath() const { return m_mapPath; }

  /// The keyframe the panorama search picks for the pose; `previous` when
  /// none is found (or there is no map). A map that names more keyframes
  /// than remain (online ones removed when tracking was lost) is rebuilt first.
  int32_t SelectPanoramaKeyframe(int32_t previous, const FptProjectionMatrix& pose);
  /// Learning test against the selected keyframe; the frame's map cell in x, y.
  bool ShouldLearnKeyframe(const vucRUD_Keyframe& selected, const FptProjectionMatrix& pose,
                           int32_t inliers, int& x, int& y);
  /// The learning step after a pose: true when a keyframe is to be learnt
  /// from the frame (its map cell in x, y). A failed test clears the
  /// just-created flag; a set `noCreation` only holds the learning back.
  bool DecideLearning(const vucRUD_Keyframe* selected, const FptProjectionMatrix& pose,
                      int32_t inliers, bool noCreation, int& x, int& y);
  bool JustLearnt() const { return m_justCreated; }
  /// Set while a keyframe is matched at its own pose (no frame pose yet).
  void SetKeyframePoseStandsIn(bool standsIn) { m_keyframePoseStandsIn = standsIn; }
  /// Learnt keyframes go to this folder ("./" by default).
  void SetLearningFolder(const std::string& folder) { m_learningFolder = folder; }

  // -- Files -----------------------------------------------------------------

  /// "<calibration folder>autoGenerated<fx>x<fy>.tdir"; the calibration path
  /// becomes it. False (message 112 logged and boxed) when it cannot be written.
  bool WriteAutoGeneratedTrackingDirectory();
  /// The tracking directory first when fx is set, then the last keyframe.
  bool SaveLastKeyframe(const std::string& keyframeFile, const std::string& imageFile,
                        const std::string& folder) override;
  const std::string& GetCalibrationPath() const { return m_calibrationPath; }
  const std::string& GetCalibrationFolder() const { return m_calibrationFolder; }
  void SetCalibrationFolder(const std::string& folder) { m_calibrationFolder = folder; }

  // -- The shared steps quillon builds its own way ---------------------------

  /// The panorama choice in learning or map mode, else the shared one.
  void SelectKeyframe(FptProjectionMatrix& pose) override;
  /// The shared step; in learning mode followed by the learning of a keyframe.
  vusRUD_KeyframeStepResult ComputePoseFromKeyframe(const vusRUD_KeyframeStepTools& tools,
                                                    vucRUD_Keyframe& previous,
                                                    vucRUD_Keyframe& current,
                                                    int32_t& previousOnlyCount,
                                                    bool previousOnlyBefore,
                                                    vucRUD_MeshPicker& picker,
                                                    vucMesh3D& mesh) override;

  // -- Keyframe rendering ------------------------------------------------------

  /// Non-planar keyframes: the work image cleared, then each valid point that
  /// faces the frame camera within the cull angle, lies half a square inside
  /// the keyframe and within the patch margins of the frame, gets the
  /// keyframe's neighbourhood of (u, v) sampled through the affine
  /// approximation of its plane's homography into the N x N square of the
  /// work image at its frame position (N = window x ReRenderWinSizeRatio) and
  /// becomes inside; the other points are not inside.
  void RewarpPatches(const FptProjectionMatrix& framePose, vucRUD_Keyframe& keyframe, int window);

  // -- Initialisation ----------------------------------------------------------

  /// Selects the keyframe to initialise with: keyframe 0 alone without
  /// scoring; else the first best score among the first N competing
  /// keyframes, the last keyframe and the previously tracked one (each of
  /// these only with a strictly higher score). False, keyframe 0 selected,
  /// when none competes. `score(i)` counts correlations with keyframe i.
  bool ChooseInitKeyframe(const std::function<int32_t(int32_t)>& score);
  /// Number of keyframes that compete (NumberOfFirstKeyframesToInitWith).
  int32_t InitKeyframeCount() const;

  double GetFieldOfViewX() const;
  double GetFieldOfViewY() const;

 protected:
  /// Mode 3 one patch per point; any other mode the whole plane for a planar
  /// target (mode 2 with points of its own), RewarpPatches for other targets.
  /// All but the patches go to the point matcher.
  vusRUD_KeyframeRender RenderKeyframe(const vusRUD_KeyframeRenderCall& call) override;
  /// The keyframe's point region, set once: its valid points' bounding box
  /// widened by the window on each side, cut to its image; left at -1
  /// (the whole image) without a valid point.
  static void ComputePointRegion(vucRUD_Keyframe& keyframe, int window);
  /// Mode 2 of a planar target: the whole plane rendered, then points detected
  /// in the render through the keyframe's own detection mask (the one its
  /// points were computed with) and placed on the mesh. At the frame's pose
  /// the points off the mesh are dropped; at the keyframe's own pose they are
  /// detected as for an initialisation and stay, never correlatable.
  vusRUD_KeyframeRender RenderWithRenderedPoints(const vusRUD_KeyframeRenderCall& call);
  /// The description's ComputeIP_OnROI: without it a loaded keyframe's points
  /// come from its whole image (less the exclusion mask), not the model's box.
  bool KeyframeRoiOf(const vusKeyframeDesc& desc) const override;
  /// Adds the cell's keyframe when it is not empty; false when the list is full.
  void AddCandidate(int x, int y);

  struct MapRelease {
    void operator()(IplImage* image) const;
  };

  vusQuillonTargetSettings m_quillon;
  std::string m_keyframeMode = "FALSE";
  int32_t m_creationThreshold = 12;
  bool m_justCreated = false;
  bool m_keyframePoseStandsIn = false;
  std::string m_calibrationFolder;
  std::string m_calibrationPath;
  std::string m_mapPath = std::string("./") + kMapFile;
  std::string m_learningFolder = "./";
  std::unique_ptr<IplImage, MapRelease> m_map;
  std::vector<vusQuillonMapCandidate> m_candidates;
  int m_candidateCount = 0;
};

/// The 2 x 3 map of quadrangle sampling (cvGetQuadrangleSubPix) that fills a
/// square centred on frame pixel (x, y) from the keyframe: the first-order
/// expansion at (x, y) of the inverse of G (keyframe pixels to frame pixels,
/// row-major). False when G is singular or (x, y) maps to infinity.
bool PatchSamplingMap(const double G[9], double x, double y, float map[6]);

/// Keyframe index of a panorama candidate list after the two stable sorts
/// (all by pitch difference, then the first three by yaw difference).
int32_t PickPanoramaCandidate(std::vector<vusQuillonMapCandidate>& candidates, int count);
