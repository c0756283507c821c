/*
 * Runs the tracked targets of one context: builds them from its configuration, owns the two frame
 * buffers, the shared interest points and the exclusion mask, and steps each target once per
 * frame. CreateObjects comes first, because ProcessFrame returns at once without a current buffer.
 * ProcessFrame then takes the targets in list order through auto-initialisation, initialisation
 * from keyframes or tracking, according to their state. Targets hold plain pointers to the frame
 * buffers, so code here that replaces or swaps the buffers hands the pointers out again.
 */
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

#include <opencv2/core/core_c.h>

#include <utility>

#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Video/vuImageBuffer.h"

// The buffer's own Release runs before the struct is deleted; the pointer is dereferenced
// unchecked and must not be null.
void vucRUD_ObjectTrackingManager::BufferRelease::operator()(vusImageBuffer* buffer) const {
  buffer->Release();
  delete buffer;
}

vucRUD_ObjectTrackingManager::vucRUD_ObjectTrackingManager()
    : m_subImage(std::make_unique<vucRUD_SubImage>()),
      m_sharedPoints(std::make_unique<vucRUD_FeaturePointTable>()) {}

// Defaulted here because destroying owned objects through unique_ptr needs their complete types,
// which the includes above supply.
vucRUD_ObjectTrackingManager::~vucRUD_ObjectTrackingManager() = default;

void vucRUD_ObjectTrackingManager::ResetObjects(int count, int nbMaxTargetToTrack) {
  m_objects.clear();
  m_nbMaxTargetToTrack = nbMaxTargetToTrack;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<vucRUD_ObjectTracking> object;
    // A factory may answer null for an object; the shared class then takes its place, so the list
    // holds no null entry.
    if (m_objectFactory) object = m_objectFactory();
    if (!object) object = std::make_unique<vucRUD_ObjectTracking>();
    m_objects.push_back(std::move(object));
    m_objects.back()->SetCurrentFrameImage(m_currentFrame.get());
    m_objects.back()->SetPreviousFrameImage(m_previousFrame.get());
  }
}

// Answers null for an index outside the list, which SetObjectCameraActive and
// GetObjectDetectionManager rely on.
vucRUD_ObjectTracking* vucRUD_ObjectTrackingManager::GetObject(int i) const {
  return i >= 0 && i < GetCount() ? m_objects[i].get() : nullptr;
}

void vucRUD_ObjectTrackingManager::SetObjectCameraActive(int i, bool active) {
  if (vucRUD_ObjectTracking* object = GetObject(i)) object->SetAutoInitEnabled(active);
}

int vucRUD_ObjectTrackingManager::FirstTrackedObject() const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_objects[i]->IsTracked()) return i;
  return -1;
}

bool vucRUD_ObjectTrackingManager::AllocateFrames(int width, int height) {
  FrameBuffer current(new vusImageBuffer), previous(new vusImageBuffer);
  // Both new buffers must succeed before either replaces an old one, so the pair has one size or
  // does not exist at all.
  const bool ok = current->Create(width, height) && previous->Create(width, height);
  if (ok) {
    // Defined pixels before the first frame arrives.
    cvZero(current->image);
    cvZero(previous->image);
    m_currentFrame = std::move(current);
    m_previousFrame = std::move(previous);
  } else {
    m_currentFrame.reset();
    m_previousFrame.reset();
  }
  // The old buffers are gone by now, on success and on failure; without this loop the objects
  // would keep dangling pointers.
  for (auto& object : m_objects) {
    object->SetCurrentFrameImage(m_currentFrame.get());
    object->SetPreviousFrameImage(m_previousFrame.get());
  }
  return ok;
}

// The buffer structs stay where they are, so the objects' pointers remain valid and are not set
// again.
void vucRUD_ObjectTrackingManager::ResizeFrames(int width, int height) {
  if (m_currentFrame) m_currentFrame->Resize(width, height);
  if (m_previousFrame) m_previousFrame->Resize(width, height);
}

void vucRUD_ObjectTrackingManager::SwapFrames() {
  vucProfilerScope timer(vucProfilerSlot_RecopyPreviousFrame);
  // Only ownership changes hands, no pixels are copied. The loop below also ends the state
  // InitialiseObject leaves, where an object's previous image is the current buffer.
  std::swap(m_currentFrame, m_previousFrame);
  for (auto& object : m_objects) {
    object->SetCurrentFrameImage(m_currentFrame.get());
    object->SetPreviousFrameImage(m_previousFrame.get());
  }
}

bool vucRUD_ObjectTrackingManager::CreateExclusionMask(int width, int height) {
  auto mask = std::make_unique<vucRUD_ExclusionMask>();
  if (!mask->Create(width, height, false)) {
    m_exclusionMask.reset();
    return false;
  }
  m_exclusionMask = std::move(mask);
  return true;
}

void vucRUD_ObjectTrackingManager::DeleteExclusionMask() { m_exclusionMask.reset(); }

// ---------------------------------------------------------------------------
// Objects from the context and the per-frame state machine

void vucRUD_ObjectTrackingManager::CreateObjects(const vucTrackingContext& context,
                                                 int captureChannel) {
  const vucMultiTargetConfig* targets = context.GetMultiTargetConfig();
  ResetObjects(targets->GetChildCount(), targets->GetRecord().nbMaxTargetToTrack);
  // Every object exists before the first is configured.
  bool reprojection = false;
  for (int i = 0; i < GetCount(); ++i) {
    const vucRUD_KeyframesManager* keyframes = m_objects[i]->Configure(context, i);
    const int mode = keyframes ? keyframes->GetReprojectionMode() : 0;
    // One object with mode 1 or 2 is enough to have the mask made below, even when the
    // configuration does not ask for it.
    if (mode == 1 || mode == 2) reprojection = true;
  }
  const int32_t width = context.GetProcessingWidth(), height = context.GetProcessingHeight();
  AllocateFrames(width, height);
  m_subImage->Update(context.GetInputContext(captureChannel));

  m_exclusionMask.reset();
  if (targets->GetRecord().useExclusionImage || reprojection) {
    auto mask = std::make_unique<vucRUD_ExclusionMask>();
    if (mask->Create(width, height, true))
      m_exclusionMask = std::move(mask);
  }
}

// The index is not checked here, unlike in GetObject: it must lie between 0 and the object count
// minus one.
FptProjectionMatrix& vucRUD_ObjectTrackingManager::GetObjectPose(int i) const {
  return m_objects[i]->GetPose();
}

vucObjectDetectionManager* vucRUD_ObjectTrackingManager::GetObjectDetectionManager(int i) const {
  const vucRUD_ObjectTracking* object = GetObject(i);
  return object ? object->GetDetectionManager() : nullptr;
}

int vucRUD_ObjectTrackingManager::CountTracked() const {
  int tracked = 0;
  for (const auto& object : m_objects)
    if (object->IsTracked()) ++tracked;
  return tracked;
}

// Gives the first detector of each mode 1 object the areas of all tracked mode 1 objects, its own
// included. With objects 0 and 1 tracked and 2 not, all three detectors get two regions. The old
// regions are cleared first, so they do not pile up over frames.
void vucRUD_ObjectTrackingManager::ExcludeTrackedFaces() {
  for (const auto& face : m_objects) {
    if (face->GetAutoInitMode() != 1 || !face->GetDetectionManager()) continue;
    vucObjectDetector* detector = face->GetDetectionManager()->GetDetector(0);
    if (!detector) continue;
    detector->ClearExcludedRegions();
    for (const auto& tracked : m_objects) {
      if (!tracked->IsTracked() || tracked->GetAutoInitMode() != 1) continue;
      const vusRUD_Rect r = tracked->GetPreviousPoints().GetBoundingRect();
      detector->AddExcludedRegion(r.x, r.y, r.width, r.height);
    }
  }
}

void vucRUD_ObjectTrackingManager::ProcessFrame(int forcedDetector) {
  if (!m_currentFrame) return;
  if (m_excludesTrackedFaces) ExcludeTrackedFaces();
  // The last frame's mask has to be saved before the fill wipes it.
  if (m_exclusionMask) {
    if (IplImage* previous = m_exclusionMask->GetPreviousMask())
      cvCopy(m_exclusionMask->GetMask(), previous);
    m_exclusionMask->Fill(255);
  }
  bool pointsDone = false, faceDone = false;
  IplImage* mask = m_exclusionMask ? m_exclusionMask->GetMask() : nullptr;

  for (auto& owned : m_objects) {
    vucRUD_ObjectTracking& object = *owned;
    // An object that is off gets neither its previous state saved nor a PostStep.
    if (object.GetState() == VU_RUD_STATE_OFF) continue;
    object.SavePreviousState();

    // The count is taken anew for each object, so one that became tracked earlier in this frame
    // uses up a place. With a limit of 1 and object 0 tracked, object 1 makes no attempt and goes
    // on to PostStep. An attempt that ends the frame skips PostStep.
    if (object.GetState() == VU_RUD_STATE_AUTOINIT && CountTracked() < m_nbMaxTargetToTrack &&
        object.AutoInitialize(faceDone, m_subImage.get(), forcedDetector, mask) &&
        AutoInitialisationEndsFrame(object))
      continue;

    // The state is read again, so an object that auto-initialisation moved to this state is
    // handled in the same frame.
    if (object.GetState() == VU_RUD_STATE_INIT && CountTracked() < m_nbMaxTargetToTrack) {
      if (!pointsDone) {
        vucProfilerScope timer(vucProfilerSlot_InterestPoints);
        // Detection runs at most once per frame, with the detector and search region of the first
        // object that needs it; later objects copy the same points.
        object.GetInterestPointDetector()->Detect(m_currentFrame->image, object.GetSearchRegion(),
                                                  *m_sharedPoints, true);
        pointsDone = true;
      }
      object.SetCurrentPoints(*m_sharedPoints);
      if (InitialiseObject(object)) continue;
    }

    // Reached also by an object whose auto-initialisation succeeded without ending the frame; if
    // it is now tracked, it is refined on this same frame.
    if (IsTrackingState(object.GetState())) TrackPoints(object, TrackedState());
    object.PostStep(m_exclusionMask.get());
  }
  RecordStatistics();
}

// Modes 0 and 1 are finished for this frame once found; other modes go on to the steps below.
bool vucRUD_ObjectTrackingManager::AutoInitialisationEndsFrame(
    const vucRUD_ObjectTracking& object) const {
  return object.GetAutoInitMode() == 0 || object.GetAutoInitMode() == 1;
}

// Refinement runs only after a pose was found, and both must succeed. Otherwise the object is
// reset and the caller still runs its PostStep.
bool vucRUD_ObjectTrackingManager::InitialiseObject(vucRUD_ObjectTracking& object) {
  if (object.InitializeFromKeyframes() && object.RefineInitialisedPose(m_currentFrame.get())) {
    object.SetState(VU_RUD_STATE_TRACKED);
    // The pose belongs to the frame just processed, so that frame serves as the previous image
    // until SwapFrames sets both pointers anew.
    object.SetPreviousFrameImage(m_currentFrame.get());
    return true;
  }
  object.Reset();
  return false;
}

bool vucRUD_ObjectTrackingManager::IsTrackingState(int state) const {
  return state == VU_RUD_STATE_TRACKED;
}

int vucRUD_ObjectTrackingManager::TrackedState() const { return VU_RUD_STATE_TRACKED; }

void vucRUD_ObjectTrackingManager::TrackPoints(vucRUD_ObjectTracking& object, int trackedState) {
  // Must precede detection, which replaces the current points that the frame step needs as its
  // previous ones.
  object.CopyCurrentToPrevious();
  {
    vucProfilerScope timer(vucProfilerSlot_InterestPoints);
    object.TrackInterestPoints(m_currentFrame.get());
  }
  vucRUD_FeaturePointTable& points = object.GetCurrentPoints();
  // A still target keeps its pose: the state is set directly and no pose update runs.
  if (object.UsesMoveDetector() && object.IsStill(points)) {
    object.SetState(trackedState);
  } else {
    // In reference-pose mode the update runs twice on the frame: a first success applies the
    // reference pose, and the second update starts from there.
    if (object.IsReferencePoseMode() && object.UpdatePose()) object.ApplyReferencePose();
    if (object.UpdatePose() && object.UsesMoveDetector()) object.FeedMoveDetector(points);
  }
}

// Records the first object only, and nothing when there are no statistics or no objects.
void vucRUD_ObjectTrackingManager::RecordStatistics() const {
  vucTrackerStatistics* statistics = vucTrackerStatistics::Get();
  if (!statistics || m_objects.empty()) return;
  vucRUD_ObjectTracking& object = *m_objects[0];
  statistics->Record(vucStatisticsCategory_TrackerInfo, object.GetState());
  vusStatPointList list;
  BuildStatPointList(object.GetCurrentPoints(), list);
  statistics->Record(vucStatisticsCategory_InterestPointsList, list);
  const vucRUD_Keyframe* keyframe = object.GetSelectedKeyframe();
  if (keyframe || m_statisticsRowEveryFrame) {
    vusStatInterestPoints row;
    const int current = object.GetCurrentPoints().GetCount();
    const int selected = keyframe ? keyframe->GetPoints().GetCount() : 0;
    // The flag swaps the outer columns. With 120 current, 110 previous and 80 keyframe points the
    // row is 120, 110, 80, or 80, 110, 120 when the keyframe comes first. Without a selected
    // keyframe its count is 0.
    row.count[0] = m_statisticsKeyframeFirst ? selected : current;
    row.count[1] = object.GetPreviousPoints().GetCount();
    row.count[2] = m_statisticsKeyframeFirst ? current : selected;
    statistics->Record(vucStatisticsCategory_InterestPoints, row);
  }
}
