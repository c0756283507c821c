#pragma once
// quillon's tracked object: the shared one
// (its auto-initialisation, previous-frame and post steps run with quillon's
// state numbers) with quillon's own configuration, interest-point and
// initialisation steps, region of the post step and the panorama learning
// key; its states
// are 0 off, 1 auto-initialisation, 2 initialisation against the keyframes,
// 3 just initialised (tracked from the next step on) and 4 tracked. quillon's
// tracking manager (vuQuillonTrackingManager.h) makes them with
// CreateQuillonTrackedObject.
//
// Thread: the tracking thread of the context; no lock of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "apps/quillon/tracker/vuQuillonKeyframesManager.h"
#include "core/Base/vuTrackingStates.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

class vucQuillonCorrelationsDetector;

/// quillon's object states.
enum : int {
  VU_QSTATE_OFF = 0,
  VU_QSTATE_AUTOINIT = 1,
  VU_QSTATE_INIT = 2,
  VU_QSTATE_INITIALISED = 3,
  VU_QSTATE_TRACKED = 4,
};

/// quillon's target types (TARGET_TRACKING TargetType; 4 and 5 beside the
/// binders' table); 3 and 4 run as 5.
enum : int {
  VU_QTARGET_PLANAR_AUTOINIT = 0,
  VU_QTARGET_FACE_AUTOINIT = 1,
  VU_QTARGET_PLANAR = 2,
  VU_QTARGET_CLASSIC_3D = 3,
};

/// Fills quillon's target keys the shared sections do not hold, for target
/// `index` of the context (the tracking context of quillon registers one).
using QuillonTargetSettingsSource =
    std::function<void(const vucTrackingContext& context, int index, vusQuillonTargetSettings&)>;
/// Every quillon object configured afterwards asks it; null: the defaults.
void SetQuillonTargetSettingsSource(QuillonTargetSettingsSource source);

/// quillon's numbering for the published states.
vusTrackingStateNumbering QuillonTrackingStates();

class vucQuillonTrackedObject : public vucRUD_ObjectTracking {
 public:
  static constexpr const char* kFirstLearntKeyframe = "keyFrameOffline0001";

  vucQuillonTrackedObject();
  ~vucQuillonTrackedObject() override;

  /// quillon's keys the shared sections do not hold; taken by the next
  /// Configure unless a settings source is registered.
  void SetQuillonSettings(const vusQuillonTargetSettings& settings) { m_quillon = settings; }
  /// The settings in force: after a configuration, as the target's sections
  /// and the panorama overrides made them; before, the ones given.
  const vusQuillonTargetSettings& GetQuillonSettings() const {
    return m_keyframes ? GetQuillonKeyframes()->GetQuillonSettings() : m_quillon;
  }

  /// The shared configuration, then quillon's keyframes manager settings and,
  /// in panorama mode, its keyframes map.
  vucRUD_KeyframesManager* Configure(const vucTrackingContext& context, int index) override;
  /// The shared step; a detection of a planar or face target that the
  /// detection manager accepted skips this frame's post step.
  bool AutoInitialize(bool& faceDone, vucRUD_SubImage* subImage, int forcedDetector,
                      const IplImage* mask) override;
  /// The shared post step, unless an accepted detection skips it.
  void PostStep(vucRUD_ExclusionMask* exclusion) override;
  /// Interest points of the frame: in state 4 (or with fast keyframe
  /// initialisation) around the previous frame's points widened by the
  /// disparities, else over the whole frame; answers their count.
  int TrackInterestPoints(vusImageBuffer* frame) override;
  /// Only a fast initialisation needs the translated keyframe.
  bool WarnsOfUntranslatedKeyframe(bool generateTranslated,
                                   bool fastInitialization) const override {
    return fastInitialization && !generateTranslated;
  }
  /// With scores, against the sub-image the manager gave (SetSubImage).
  bool InitializeFromKeyframes() override { return InitializeFromKeyframes(true, m_subImage); }
  /// The keyframe that scores best (or, without scores, the nearest to the
  /// frame pose), the frame correlated with it from its own pose, a start
  /// pose from it, the pose solved from there; true with at least
  /// InitMatchThreshold inliers.
  bool InitializeFromKeyframes(bool useScores, vucRUD_SubImage* subImage);
  /// The learning key (PANORAMA AutomaticLearningMode > 0): every keyframe
  /// removed, the image made keyframe 1 and saved in `folder` as
  /// "keyFrameOffline0001.kf" and ".bmp", the map restarted with it. True
  /// when a keyframe exists afterwards.
  bool StartPanoramaLearning(vusImageBuffer* image, const std::string& folder);

  /// The running keyframes made again from target `index`'s descriptions
  /// and their interest points computed anew.
  void ReloadKeyframes(const vucTrackingContext& context, int index);
  /// Number of correlations between the current frame and keyframe k; -1 without it.
  int ScoreKeyframe(int k);
  /// The dominant direction of the last correlation, degrees.
  int GetMatchLevel() const;
  /// The inliers of the last initialisation's start pose.
  int GetStartPoseInliers() const { return m_startPoseInliers; }
  const FptProjectionMatrix& GetStartPose() const { return m_startPose; }
  vucQuillonKeyframesManager* GetQuillonKeyframes() const;
  void SetSubImage(vucRUD_SubImage* subImage) { m_subImage = subImage; }

  /// The start pose from the selected keyframe (RANSAC P3P, or a correction
  /// of the keyframe pose and a solve); answers the inliers of the frame pose.
  int ComputeStartPose(vucRUD_SubImage* subImage);

 protected:
  std::unique_ptr<vucRUD_KeyframesManager> CreateKeyframesManager() override;
  void ApplyTargetType(int targetType, int offState) override;
  /// Types 0, 3 and 5 blank the current points' bounds, the others the plane.
  bool ExcludeTrackedRegion(vucRUD_ExclusionMask* exclusion, int width, int height,
                            double& area) override;

 private:
  vucQuillonCorrelationsDetector& Correlations() const;
  /// Matches the frame with the selected keyframe from the keyframe's own pose.
  int CorrelateWithSelectedKeyframe(bool useBuckets);

  vusQuillonTargetSettings m_quillon;
  vucRUD_SubImage* m_subImage = nullptr;
  bool m_skipPostStep = false;
  FptProjectionMatrix m_startPose;
  int m_startPoseInliers = 0;
  std::vector<vusRUD_FeatureMatch> m_scoreMatches;
};

/// A quillon tracked object (the tracking manager's object factory).
std::unique_ptr<vucRUD_ObjectTracking> CreateQuillonTrackedObject();

// What quillon's tracking application asks of a tracked object beyond the
// shared one. On an object that is not quillon's they answer false, null or
// -1 and change nothing.

/// The learning key on the object's current frame, keyframe 1 saved in the folder.
bool QuillonStartPanoramaLearning(vucRUD_ObjectTracking& object, const std::string& folder);
/// PANORAMA AutomaticLearningMode > 0.
bool QuillonIsAutomaticLearning(const vucRUD_ObjectTracking& object);
/// PANORAMA UseKeyframesMapMode > 0 without automatic learning.
bool QuillonIsKeyframesMapMode(const vucRUD_ObjectTracking& object);
void QuillonResetKeyframesMap(vucRUD_ObjectTracking& object);
/// The INITIALIZATION InitWithLastOnlineKf switch the initialisation reads.
bool* QuillonInitWithLastOnlineKf(vucRUD_ObjectTracking& object);
/// Correlations between the current frame's points and keyframe k; -1 without it.
int32_t QuillonScoreKeyframe(vucRUD_ObjectTracking& object, int32_t k);
/// The object's keyframes made again from target `index`'s descriptions.
void QuillonReloadKeyframes(vucRUD_ObjectTracking& object, const vucTrackingContext& context,
                            int32_t index);
/// Running keyframe k's region-of-interest flag (vucRUD_Keyframe::computeIpOnRoi);
/// its points are computed with it at the next reload. Nothing without keyframe k.
void QuillonSetKeyframeROI(vucRUD_ObjectTracking& object, int32_t k, bool onROI);
