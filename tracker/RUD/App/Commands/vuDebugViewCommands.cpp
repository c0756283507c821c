// The own view's state kept beside the tracking application, and the ways the
// command families reach the application's parts.
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include <cstring>

#include "platform/vuPlatformGL.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/DebugView/vuRUD_ModelManipulator.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_GraphInputManager.h"

// Holds the small pieces that the command families share: a fixed queue of event names, lookups of
// the application's parts, and the building of the debug view. The lookups hand out borrowed
// pointers that may be null, so functions built on them test before use and do nothing, or answer
// zero or false, when a part is absent. InitDebugView fills the view state with the debug view,
// the manipulator and the shown image's size; SetViewSize later reads that size back to set up the
// pixel view.
vusTrackingViewState::vusTrackingViewState() = default;
// Defined here rather than in the header because the unique_ptr members point to types the header
// merely forward-declares; destroying them needs the complete types included above.
vusTrackingViewState::~vusTrackingViewState() = default;

// An empty string marks a free slot, so the name must be neither null nor empty. With A, B and C
// queued, a further D leaves A, B, D: C is lost while the two oldest keep their places.
void vusTrackingViewState::QueueEvent(const char* name) {
  for (std::string& slot : eventNames) {
    if (slot.empty()) {
      slot = name;
      return;
    }
  }
  eventNames[kEventSlots - 1] = name;
}

// The extra 1 is the terminating zero: "vuEventPose" has 11 characters and needs a buffer of at
// least 12 bytes.
bool vusTrackingViewState::PopEvent(char* buffer, size_t size) {
  if (eventNames[0].empty() || !buffer || eventNames[0].size() + 1 > size) return false;
  std::memcpy(buffer, eventNames[0].c_str(), eventNames[0].size() + 1);
  // Shifting keeps the used slots packed at the front, which is why testing slot 0 is enough to
  // know whether the queue is empty.
  for (int i = 0; i + 1 < kEventSlots; ++i) eventNames[i] = std::move(eventNames[i + 1]);
  // A moved-from string has no guaranteed content, so the last slot is cleared explicitly to count
  // as free again.
  eventNames[kEventSlots - 1].clear();
  return true;
}

int32_t TrackedObjectCount(TrackingApp& app) {
  vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  return manager ? manager->GetCount() : 0;
}

FptProjectionMatrix* ObjectPose(TrackingApp& app, int32_t index) {
  vucRUD_ObjectTracking* object = CommandObject(app, index);
  return object ? &object->GetPose() : nullptr;
}

// The view state keeps ownership. InitDebugView replaces the object, so a pointer obtained before
// a rebuild must not be used after it.
vucRUD_DebugView* DebugView(TrackingApp& app) { return app.GetViewState().debugView.get(); }

vucRUD_ModelManipulator* Manipulator(TrackingApp& app) {
  return app.GetViewState().manipulator.get();
}

bool IsMouseModelEnabled(TrackingApp& app) {
  const vucRUD_ModelManipulator* manipulator = Manipulator(app);
  return manipulator && manipulator->GetMode() != 0;
}

vucRUD_GraphInputManager* InputGraph(TrackingApp& app) { return app.GetInputGraph(); }

vucRUD_GraphOutputManager* OutputGraph(TrackingApp& app) { return app.GetOutputGraph(); }

void RebuildOutput(TrackingApp& app) { app.UpdateCameraFov(); }

void SetReferencePoseMode(vucRUD_ObjectTracking& object, bool save) {
  if (save)
    object.SaveCurrentPose();
  else
    object.ClearSavedPose();
}

void InitDebugView(TrackingApp& app, bool build) {
  vucRUD_GraphInputManager* input = InputGraph(app);
  if (!build || !input) return;
  vusTrackingViewState& view = app.GetViewState();
  view.debugView = std::make_unique<vucRUD_DebugView>();
  view.debugView->InitGL();
  view.debugView->ApplySettings(app.GetContext());
  view.debugView->InitFonts();
  // The size must follow the same choice as the image that gets drawn, since SetViewSize maps that
  // image onto the view. The pixel view itself is not touched here; it takes the new size at the
  // next SetViewSize.
  const bool highQuality = app.GetContext().GetRenderingConfig()->GetRecord().highQuality;
  view.imageWidth = highQuality ? input->GetCaptureWidth() : app.GetProcessWidth();
  view.imageHeight = highQuality ? input->GetCaptureHeight() : app.GetProcessHeight();
  view.manipulator = std::make_unique<vucRUD_ModelManipulator>();
}

void ReconfigureObjects(TrackingApp& app) {
  for (int32_t i = 0; i < TrackedObjectCount(app); ++i) ReconfigureObject(app, i);
}

void SetViewSize(TrackingApp& app, int32_t width, int32_t height) {
  if (!HasDebugView(app)) return;
  const vusTrackingViewState& view = app.GetViewState();
  SetupPixelView(view.imageWidth, view.imageHeight, width, height);
}

void HideViewRateTexts(TrackingApp& app) {
  if (vucRUD_DebugView* debugView = DebugView(app)) {
    debugView->Options().showRate = false;
    debugView->Options().showState = false;
  }
}

// Each link from manager to object to pointing detection may be missing, in which case nothing is
// marked.
void RearmPointingDetectors(TrackingApp& app) {
  vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  vucRUD_ObjectTracking* object =
      manager && manager->GetCount() > 0 ? manager->GetObject(0) : nullptr;
  if (vucRUD_PointingDetectionManager* pointing = object ? object->GetPointingDetection() : nullptr)
    pointing->MarkDetectorsNotMade();
}

vusTrackingCommandFamily DebugViewCommandBodies() { return {}; }
