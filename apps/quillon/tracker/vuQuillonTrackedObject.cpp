/*
 * Runs one tracked target of quillon on top of the shared object tracking, with quillon's own
 * keyframes manager and correlation detector. Configure comes first, since the keyframe steps work
 * on the manager it sets up. TrackInterestPoints then fills the current frame's point table, and
 * InitializeFromKeyframes picks a keyframe, matches it and solves a pose from it. The current
 * frame's pose and points carry results from step to step. An accepted automatic detection leaves
 * a flag that the next PostStep consumes. The free functions at the end reach these operations
 * through the shared base type.
 */
#include "apps/quillon/tracker/vuQuillonTrackedObject.h"

#include <opencv2/core/core_c.h>

#include <cstdio>

#include "apps/quillon/tracker/vuQuillonCorrelationsDetector.h"
#include "apps/quillon/tracker/vuQuillonInitialization.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "geometry/Minimizer/vuRUD_MatchBuffers.h"
#include "geometry/Minimizer/vuRUD_PoseProblem.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_Picking.h"
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Video/vuImageBuffer.h"

namespace {

constexpr int kMsgUnknownParameter = 121;  // "Warning ! the parameter '%s' in section '%s' is unknown"
/// Squared image distance of an inlier of the initialisation's pose.
constexpr double kInitInlierDistance2 = 10.0;

// The message is looked up by number, and an empty lookup logs nothing. snprintf cuts a text
// longer than 511 characters, and the finished text goes to the log through "%s" so that a percent
// sign in it is not read as a format a second time.
void LogUnknownTargetType() {
  const std::string format = RUD_Message(kMsgUnknownParameter);
  if (format.empty()) return;
  char text[512];
  std::snprintf(text, sizeof text, format.c_str(), "TargetType", "[TARGET_TRACKING]");
  VU_LOG_WARNING("%s", text);
}

// A function-local static is built at the first call, so a source can be registered before other
// globals of the program are ready.
QuillonTargetSettingsSource& SettingsSource() {
  static QuillonTargetSettingsSource source;
  return source;
}

}  // namespace

// Replaces the one source shared by the whole process. Configure asks it while it runs, so an
// object configured earlier keeps its settings until it is configured again.
void SetQuillonTargetSettingsSource(QuillonTargetSettingsSource source) {
  SettingsSource() = std::move(source);
}

vusTrackingStateNumbering QuillonTrackingStates() {
  vusTrackingStateNumbering states;
  states.off = VU_QSTATE_OFF;
  states.autoInit = VU_QSTATE_AUTOINIT;
  states.init = VU_QSTATE_INIT;
  states.initialised = VU_QSTATE_INITIALISED;
  states.tracked = VU_QSTATE_TRACKED;
  return states;
}

// The shared steps run with quillon's numbers and choices only because these members are set here,
// before a configuration or a frame reaches the object.
vucQuillonTrackedObject::vucQuillonTrackedObject() {
  m_trackedState = VU_QSTATE_TRACKED;
  m_variant.unacceptedDetectionInitialises = true;
  m_variant.autoInitKeepsFrameImage = true;
  m_variant.rescalesFaceMesh = false;
  m_variant.pointingPageIsDetectedIndex = true;
  m_variant.modelScalesXYInDouble = true;
  m_variant.processingCameraOnly = true;
  m_variant.searchesNDetectionsByFrame = false;
  m_variant.previousOnlySolvesBothFrames = true;
  // Correlations() casts to this concrete class without a check, so m_correlations must hold
  // nothing else for the object's whole life.
  m_correlations = std::make_unique<vucQuillonCorrelationsDetector>();
}

vucQuillonTrackedObject::~vucQuillonTrackedObject() = default;

// The type made here is what GetQuillonKeyframes relies on for its unchecked cast; a manager of
// another class would make that cast undefined behaviour.
std::unique_ptr<vucRUD_KeyframesManager> vucQuillonTrackedObject::CreateKeyframesManager() {
  return std::make_unique<vucQuillonKeyframesManager>();
}

// A null manager stays null through the cast. Callers that can run before a successful
// configuration therefore test the result, and GetQuillonSettings falls back to the settings given
// by hand.
vucQuillonKeyframesManager* vucQuillonTrackedObject::GetQuillonKeyframes() const {
  return static_cast<vucQuillonKeyframesManager*>(m_keyframes.get());
}

vucQuillonCorrelationsDetector& vucQuillonTrackedObject::Correlations() const {
  return static_cast<vucQuillonCorrelationsDetector&>(*m_correlations);
}

// Sets the starting state along with the automatic mode: the two auto-initialising types start in
// state 1, the others in the off state the caller passes. Type 2 with offState 0, for example,
// gives m_autoInitMode 2 and m_state 0.
void vucQuillonTrackedObject::ApplyTargetType(int targetType, int offState) {
  switch (targetType) {
    case VU_QTARGET_PLANAR_AUTOINIT:
    case VU_QTARGET_FACE_AUTOINIT:
      m_autoInitMode = targetType;
      m_state = VU_QSTATE_AUTOINIT;
      return;
    case VU_QTARGET_PLANAR:
    case VU_QTARGET_UNDEFINED:
      m_autoInitMode = targetType;
      m_state = offState;
      return;
    default:
      // CLASSIC_3D_TARGET, PANORAMA_TAGET and unknown values run as undefined.
      LogUnknownTargetType();
      // The stored type is rewritten too, not just the mode, because ExcludeTrackedRegion decides
      // by m_targetType later on.
      m_targetType = VU_QTARGET_UNDEFINED;
      m_autoInitMode = VU_QTARGET_UNDEFINED;
      m_state = offState;
      return;
  }
}

vucRUD_KeyframesManager* vucQuillonTrackedObject::Configure(const vucTrackingContext& context,
                                                            int index) {
  // Drops a skip left over from a detection made under the earlier configuration; otherwise the
  // first post step of the new one could be lost.
  m_skipPostStep = false;
  vucRUD_KeyframesManager* keyframes = vucRUD_ObjectTracking::Configure(context, index);
  if (!keyframes) return nullptr;
  // The source writes into a copy, so m_quillon keeps the values given by SetQuillonSettings and
  // each configuration starts from them again. Keys the source does not set keep those values.
  vusQuillonTargetSettings settings = m_quillon;
  // Calling an empty std::function throws, hence the test before the call.
  if (SettingsSource()) SettingsSource()(context, index, settings);
  vucQuillonKeyframesManager* quillon = GetQuillonKeyframes();
  quillon->ConfigureQuillon(context, index, settings);
  // The map mode selects through the map of the configured keyframes;
  // learning starts from an empty map and marks what it learns.
  if (quillon->IsMapMode())
    quillon->ResetKeyframesMap();
  else if (quillon->IsLearning())
    quillon->CreateEmptyKeyframesMap();
  return keyframes;
}

// Runs the shared detection, then decides whether this frame's post step is to be skipped. The
// skip needs three things together: something was found, the mode is one of the two
// auto-initialising ones, and the detection was accepted. A detection that was found but not
// accepted still gets its post step.
bool vucQuillonTrackedObject::AutoInitialize(bool& faceDone, vucRUD_SubImage* subImage,
                                             int forcedDetector, const IplImage* mask) {
  m_skipPostStep = false;
  // A null argument keeps the sub-image set before, which TrackInterestPoints and the
  // initialisation without arguments go on using.
  if (subImage) m_subImage = subImage;
  const bool found = vucRUD_ObjectTracking::AutoInitialize(faceDone, subImage, forcedDetector, mask);
  m_skipPostStep = found &&
                   (m_autoInitMode == VU_QTARGET_PLANAR_AUTOINIT ||
                    m_autoInitMode == VU_QTARGET_FACE_AUTOINIT) &&
                   IsDetectionAccepted();
  // The detection's points lie in this frame's picture: the tracking step
  // that follows in the same frame takes them from it.
  if (m_skipPostStep && m_currentImage) SetPreviousFrameImage(m_currentImage);
  return found;
}

// The flag works once. An accepted detection in frame 7 makes the post step of frame 7 return
// early and clears the flag, so frame 8 runs the shared step again unless a new detection is
// accepted.
void vucQuillonTrackedObject::PostStep(vucRUD_ExclusionMask* exclusion) {
  if (m_skipPostStep) {
    m_skipPostStep = false;
    return;
  }
  vucRUD_ObjectTracking::PostStep(exclusion);
}

// Answers 0 for a frame without a picture and leaves the point table untouched. Otherwise the
// points go into the current frame's table, and the previous frame's points decide where to look
// when the target is already followed.
int vucQuillonTrackedObject::TrackInterestPoints(vusImageBuffer* frame) {
  if (!frame || !frame->image) return 0;
  // While a sub-image is active its window is steered by the region: it
  // follows the target's points.
  if (m_subImage && m_subImage->IsEnabled()) {
    // Turns origin and size into two corners: a rectangle at (10, 20) of 30 by 40 becomes the
    // region {10, 20, 40, 60}.
    const vusRUD_Rect b = m_previousFrame->GetPoints().GetBoundingRect();
    m_region = {b.x, b.y, b.x + b.width, b.y + b.height};
  }
  vucRUD_FeaturePointTable& points = m_currentFrame->GetPoints();
  if (m_state == VU_QSTATE_TRACKED || GetQuillonSettings().fastKFInitialization) {
    // Widens the previous points' bounds by the largest allowed movement on each side. With bounds
    // at (10, 20) of 30 by 40 and disparities 20 and 15, the search runs from (-10, 5) to (60,
    // 75); the corners are passed on unclipped.
    const vusRUD_Rect b = m_previousFrame->GetPoints().GetBoundingRect();
    const int mU = GetMaxDisparityU(), mV = GetMaxDisparityV();
    m_interestPoints->DetectInRect(frame->image, GetSearchRegion(), points, b.x - mU, b.y - mV,
                                   b.x + b.width + mU, b.y + b.height + mV);
  } else {
    m_interestPoints->Detect(frame->image, GetSearchRegion(), points, false);
  }
  const int count = points.GetCount();
  // The row's first count; the manager writes the whole row at the frame's end.
  if (vucTrackerStatistics* statistics = vucTrackerStatistics::Get()) {
    vusStatInterestPoints row;
    row.count[0] = count;
    statistics->Record(vucStatisticsCategory_InterestPoints, row);
  }
  return count;
}

// Does nothing for an unknown target or before the keyframes exist. The keyframes are remade first
// because their points are computed from them, and that second step is left out while there is no
// mesh.
void vucQuillonTrackedObject::ReloadKeyframes(const vucTrackingContext& context, int index) {
  const vucTargetConfig* target = context.GetMultiTargetConfig()->GetTarget(index);
  if (!target || !m_keyframes) return;
  m_keyframes->ReloadKeyframes(*target, context.GetProcessingCamera());
  if (m_mesh)
    m_keyframes->ComputeKeyframePoints(*m_interestPoints, GetSearchRegion(), *m_picker, *m_mesh);
}

// Answers -1 when there is nothing to compare, which keeps that case apart from a keyframe with 0
// matches. The match call names the base class, so it runs that version directly and not through
// virtual dispatch; only the count is kept.
int vucQuillonTrackedObject::ScoreKeyframe(int k) {
  const vucRUD_Keyframe* keyframe = m_keyframes ? m_keyframes->GetKeyframe(k) : nullptr;
  if (!keyframe || !keyframe->GetImage() || !m_currentImage) return -1;
  // The buffer is a member so that scoring one keyframe after another reuses its memory. Its size
  // is passed along as the limit for the matches written.
  m_scoreMatches.resize(vucRUD_FeaturePointTable::kCapacity);
  int count = 0;
  // A score leaves the frame points' match directions as they are.
  Correlations().vucRUD_CorrelationsDetector::matchPoints(
      keyframe->GetImage(), const_cast<vucRUD_Keyframe*>(keyframe)->GetPoints(),
      m_currentImage->image, m_currentFrame->GetPoints(), m_scoreMatches.data(),
      static_cast<int>(m_scoreMatches.size()), count, FptPointMatcher::Mode_ImagePositions, true);
  return count;
}

int vucQuillonTrackedObject::GetMatchLevel() const {
  return Correlations().GetDominantDirection();
}

// Needs a keyframes manager, which InitializeFromKeyframes checks beforehand; a missing keyframe
// or mesh gives -1. The pose is a copy, so the focal lengths set below do not reach the keyframe's
// own record.
int vucQuillonTrackedObject::CorrelateWithSelectedKeyframe(bool useBuckets) {
  vucQuillonKeyframesManager* keyframes = GetQuillonKeyframes();
  const vucRUD_Keyframe* keyframe = keyframes->GetSelectedKeyframe();
  if (!keyframe || !m_mesh) return -1;
  // The keyframe's own pose stands in for the frame's, on the tracking focal lengths.
  FptProjectionMatrix pose = keyframe->GetPose();
  // -1.0 marks a focal length that is not set. Both must be set, or the keyframe's own pair stays,
  // so that the two are never mixed.
  if (keyframes->GetFx() != -1.0 && keyframes->GetFy() != -1.0) {
    pose.fx = keyframes->GetFx();
    pose.fy = keyframes->GetFy();
  }
  // This switch holds for the one match call only and is taken back right after it. An early
  // return added in between would leave it on for later matching.
  keyframes->SetKeyframePoseStandsIn(true);
  // The detector's run counter shows whether the match call worked out directions itself. If it
  // reads 5 before and 6 after, they are fresh and the function is done; if it still reads 5, they
  // are rebuilt from the links below.
  const int runs = Correlations().GetDirectionRuns();
  const int count = keyframes->MatchWithKeyframe(*m_correlations, *m_currentFrame, pose,
                                                 *m_interestPoints, *m_picker, *m_mesh,
                                                 useBuckets);
  keyframes->SetKeyframePoseStandsIn(false);
  if (Correlations().GetDirectionRuns() != runs) return count;
  // The rendered points of a plane and the patches are matched without
  // directions: the rotation start would read those of an earlier frame's
  // points. Their links give this correlation's.
  vucRUD_FeaturePointTable& points = m_currentFrame->GetPoints();
  std::vector<vusRUD_FeatureMatch> links;
  // Points without a reference were not matched and are skipped. The links hold pointers into the
  // point table, so the table must not change before SetMatchDirections has read them.
  for (int i = 0; i < points.GetCount(); ++i) {
    if (!points[i].firstReference) continue;
    vusRUD_FeatureMatch match;
    match.second = &points[i];
    match.first = points[i].firstReference;
    links.push_back(match);
  }
  Correlations().SetMatchDirections(points, links.data(), static_cast<int>(links.size()),
                                    FptPointMatcher::Mode_ProjectedPositions);
  return count;
}

// Leaves the solved pose in the current frame and answers how many points agree with it. There are
// two ways: RANSAC directly on the matches, or a corrected keyframe pose refined by the minimiser.
// A result of 0 also stands for a missing keyframe, a failed correction or a missing minimiser.
int vucQuillonTrackedObject::ComputeStartPose(vucRUD_SubImage* subImage) {
  vucQuillonKeyframesManager* keyframes = GetQuillonKeyframes();
  const vucRUD_Keyframe* keyframe = keyframes->GetSelectedKeyframe();
  FptProjectionMatrix& pose = m_currentFrame->GetPose();
  vucRUD_FeaturePointTable& points = m_currentFrame->GetPoints();
  // Kept as the pose to fall back on: InitializeFromKeyframes copies m_startPose into the frame
  // when too few inliers are found. Until a corrected start replaces it, that is the pose the
  // frame came in with.
  m_startPose = pose;
  m_startPoseInliers = 0;
  if (!keyframe) return 0;
  if (GetQuillonSettings().useP3PRansacPoseEst) {
    m_startPoseInliers = keyframes->EstimatePoseRansac(pose, points, *m_matchBuffers, *m_ransac,
                                                       m_initRansacMaxIter,
                                                       m_initRansacThreshold2);
    return m_startPoseInliers;
  }
  const int count = CollectKeyframeMatches(*m_matchBuffers, points);
  // The match records are flagged and handed to the minimiser before Solve runs, since the solve
  // works on these observations.
  for (int i = 0; i < count; ++i) m_matchBuffers->KeyframeMatches()[i].flag = 1;
  if (m_minimiser) m_minimiser->SetObservationsKF(m_matchBuffers->KeyframeMatches(), count);

  vusQuillonStartPoseInput input;
  input.mode = GetQuillonSettings().initTranslationMode;
  input.frameFx = pose.fx;
  input.frameFy = pose.fy;
  input.dominantDirection = Correlations().GetDominantDirection();
  input.pointCount = points.GetCount();
  input.subImage = subImage;
  input.processingWidth = keyframes->GetWidth();
  input.processingHeight = keyframes->GetHeight();
  // The random-point start sizes the selected keyframe's own pose record.
  vucRUD_Keyframe* selected = keyframes->GetSelectedKeyframe();
  if (input.mode == VU_QINIT_RANDOM_POINT && input.processingWidth > 0 &&
      input.processingHeight > 0)
    selected->GetPose().SetImageSize(input.processingWidth, input.processingHeight);
  FptProjectionMatrix start;
  // On failure m_startPose is still the entry pose, so the frame goes back to where it was.
  if (!ComputeStartPoseCorrection(input, CollectInitMatches(points), selected->GetPose(), start))
    return 0;
  if (keyframes->GetFx() != -1.0 && keyframes->GetFy() != -1.0) {
    start.fx = keyframes->GetFx();
    start.fy = keyframes->GetFy();
  }
  m_startPose = start;
  if (!m_minimiser) return 0;
  m_minimiser->Solve(pose, start);
  vucProfilerScope timer(vucProfilerSlot_OutlierDetectionKF);
  // The limit is a squared distance: an error of (3, 0) gives 9 and lies within 10, while (3, 2)
  // gives 13 and lies outside, so the radius is about 3.16.
  m_startPoseInliers = points.CountReferenceReprojections(pose, kInitInlierDistance2);
  return m_startPoseInliers;
}

bool vucQuillonTrackedObject::InitializeFromKeyframes(bool useScores, vucRUD_SubImage* subImage) {
  // Matches of an earlier attempt are dropped before the checks, so they are gone even when this
  // attempt ends early.
  m_matchBuffers->Reset();
  vucQuillonKeyframesManager* keyframes = GetQuillonKeyframes();
  if (!keyframes || keyframes->GetKeyframeCount() == 0 || !m_mesh) return false;
  if (useScores) {
    // Each keyframe the manager asks about is scored by ScoreKeyframe. The count answered by the
    // correlation afterwards is not used; the inliers of the pose decide.
    if (!keyframes->ChooseInitKeyframe([this](int32_t k) { return ScoreKeyframe(k); }))
      return false;
    CorrelateWithSelectedKeyframe(GetQuillonSettings().useBucketsForInit);
  } else {
    // No correlation is run on this way: the start pose is computed from the matches the current
    // points already have.
    keyframes->SelectNearestKeyframe(m_currentFrame->GetPose());
  }
  int inliers = 0;
  {
    vucProfilerScope timer(vucProfilerSlot_InitPoseEstimation);
    inliers = ComputeStartPose(subImage);
  }
  // The threshold itself is enough: with 20, 19 inliers fail and 20 pass. On failure the frame
  // gets the start pose and not the solved one, so a poor solve does not carry over to the next
  // step.
  if (inliers < m_initMatchThreshold) {
    m_currentFrame->GetPose() = m_startPose;
    return false;
  }
  BackProjectCurrentPoints();
  return true;
}

// Answers false and leaves area as it was when there is no mask. Type 0 is blanked by its points
// although it is planar, while types 1 and 2 go by the plane.
bool vucQuillonTrackedObject::ExcludeTrackedRegion(vucRUD_ExclusionMask* exclusion, int width,
                                                   int height, double& area) {
  // Only a mask to blank makes this step (and its reprojection switch) run.
  if (!exclusion) return false;
  if (m_targetType == VU_QTARGET_PLANAR_AUTOINIT || m_targetType == VU_QTARGET_CLASSIC_3D ||
      m_targetType == VU_QTARGET_UNDEFINED)
    ExcludePointRegion(exclusion, area);
  else
    ExcludePlaneRegion(exclusion, width, height, area);
  return true;
}

// The order matters. Matches are cleared before the keyframes they refer to are removed, and
// points are detected before the new keyframe is made from the frame. The answer comes from
// restarting the map, so it says nothing about the files written.
bool vucQuillonTrackedObject::StartPanoramaLearning(vusImageBuffer* image,
                                                    const std::string& folder) {
  vucQuillonKeyframesManager* keyframes = GetQuillonKeyframes();
  if (!keyframes || !keyframes->IsLearning()) return false;
  ClearPointMatches();
  keyframes->RemoveAllKeyframes();
  DetectInterestPoints(image, false);
  CreateKeyframeFromCurrentFrame();
  const std::string name = kFirstLearntKeyframe;
  keyframes->SaveLastKeyframe(name + ".kf", name + ".bmp", folder);
  return keyframes->RestartKeyframesMap();
}

// The address of this function also serves as a mark: the application compares its factory with it
// to choose the tracking manager.
std::unique_ptr<vucRUD_ObjectTracking> CreateQuillonTrackedObject() {
  return std::make_unique<vucQuillonTrackedObject>();
}


// ---------------------------------------------------------------------------
// Operations of the tracking application

namespace {

// Null covers two cases, an object of another class and a quillon object without a keyframes
// manager, so the callers below need just one test.
vucQuillonKeyframesManager* QuillonKeyframesOf(const vucRUD_ObjectTracking& object) {
  const auto* quillon = dynamic_cast<const vucQuillonTrackedObject*>(&object);
  return quillon ? quillon->GetQuillonKeyframes() : nullptr;
}

}  // namespace

bool QuillonStartPanoramaLearning(vucRUD_ObjectTracking& object, const std::string& folder) {
  auto* quillon = dynamic_cast<vucQuillonTrackedObject*>(&object);
  return quillon && quillon->StartPanoramaLearning(object.GetCurrentFrameImage(), folder);
}

bool QuillonIsAutomaticLearning(const vucRUD_ObjectTracking& object) {
  const vucQuillonKeyframesManager* keyframes = QuillonKeyframesOf(object);
  return keyframes && keyframes->IsLearning();
}

bool QuillonIsKeyframesMapMode(const vucRUD_ObjectTracking& object) {
  const vucQuillonKeyframesManager* keyframes = QuillonKeyframesOf(object);
  return keyframes && keyframes->IsMapMode() && !keyframes->IsLearning();
}

void QuillonResetKeyframesMap(vucRUD_ObjectTracking& object) {
  if (vucQuillonKeyframesManager* keyframes = QuillonKeyframesOf(object))
    keyframes->ResetKeyframesMap();
}

// The pointer leads into the keyframes manager's own settings, so writing through it takes effect
// at once. It must not be kept beyond the life of that manager.
bool* QuillonInitWithLastOnlineKf(vucRUD_ObjectTracking& object) {
  vucQuillonKeyframesManager* keyframes = QuillonKeyframesOf(object);
  return keyframes ? &keyframes->GetQuillonSettings().initWithLastOnlineKf : nullptr;
}

int32_t QuillonScoreKeyframe(vucRUD_ObjectTracking& object, int32_t k) {
  auto* quillon = dynamic_cast<vucQuillonTrackedObject*>(&object);
  return quillon ? quillon->ScoreKeyframe(k) : -1;
}

// Goes through the shared manager without a quillon cast, so the flag is set on a shared object's
// keyframe as well.
void QuillonSetKeyframeROI(vucRUD_ObjectTracking& object, int32_t k, bool onROI) {
  const vucRUD_KeyframesManager* keyframes = object.GetKeyframesManager();
  if (vucRUD_Keyframe* keyframe = keyframes ? keyframes->GetKeyframe(k) : nullptr)
    keyframe->computeIpOnRoi = onROI;
}

void QuillonReloadKeyframes(vucRUD_ObjectTracking& object, const vucTrackingContext& context,
                            int32_t index) {
  if (auto* quillon = dynamic_cast<vucQuillonTrackedObject*>(&object))
    quillon->ReloadKeyframes(context, index);
}
