#include "apps/quillon/tracker/vuQuillonTrackingManager.h"

#include "apps/quillon/tracker/vuQuillonTrackedObject.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"

vucQuillonTrackingManager::vucQuillonTrackingManager() {
  SetObjectFactory(&CreateQuillonTrackedObject);
}

bool vucQuillonTrackingManager::AutoInitialisationEndsFrame(
    const vucRUD_ObjectTracking& object) const {
  // Only once a detector of those modes has a result.
  const vucObjectDetectionManager* detection = object.GetDetectionManager();
  return vucRUD_ObjectTrackingManager::AutoInitialisationEndsFrame(object) && detection &&
         detection->GetResultCount() > 0;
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
