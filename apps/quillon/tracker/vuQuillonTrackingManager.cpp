#include "apps/quillon/tracker/vuQuillonTrackingManager.h"

#include "apps/quillon/tracker/vuQuillonTrackedObject.h"

vucQuillonTrackingManager::vucQuillonTrackingManager() {
  SetObjectFactory(&CreateQuillonTrackedObject);
  m_excludesTrackedFaces = false;
  m_statisticsKeyframeFirst = true;
  m_statisticsRowEveryFrame = true;
}

bool vucQuillonTrackingManager::AutoInitialisationEndsFrame(const vucRUD_ObjectTracking&) const {
  // The object goes on in the same frame: an unaccepted detection to the
  // keyframe initialisation, an accepted one to the tracking step (its post
  // step is skipped by the object itself).
  return false;
}

bool vucQuillonTrackingManager::InitialiseObject(vucRUD_ObjectTracking& object) {
  auto* quillon = dynamic_cast<vucQuillonTrackedObject*>(&object);
  if (quillon) quillon->SetSubImage(m_subImage.get());
  if (!object.InitializeFromKeyframes()) {
    object.Reset();
    return false;
  }
  object.SetState(VU_QSTATE_INITIALISED);
  // The current points become the previous ones, in this frame's picture.
  object.SetPreviousFrameImage(m_currentFrame.get());
  // Without the fast initialisation the points are tracked in this frame too.
  return quillon && quillon->GetQuillonSettings().fastKFInitialization;
}

bool vucQuillonTrackingManager::IsTrackingState(int state) const {
  return state == VU_QSTATE_INITIALISED || state == VU_QSTATE_TRACKED;
}

int vucQuillonTrackingManager::TrackedState() const { return VU_QSTATE_TRACKED; }

std::unique_ptr<vucRUD_ObjectTrackingManager> CreateQuillonTrackingManager() {
  return std::make_unique<vucQuillonTrackingManager>();
}
