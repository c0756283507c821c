#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include <cstring>

#include "core/Log/vuLog.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_VideoCapture.h"

namespace {

const char* const kHelpLines[] = {
    "******* Accessible keyboard shortcuts ********\n",
    "<space> to freeze the video & the tracking\n",
    "<t> to activate/deactivate the tracking\n",
    "<p> to display interest points related to the current object\n",
    "<k> to display currently used keyframe for the current object\n",
    "<K> to display currently used keyframe correlation information\n",
    "<F> to display previous frame correlation information\n",
    "<i> to display tracking information\n",
    "<I> to display previous frame correlation information & current keyframe correlation "
    "information\n",
    "<a> to draw axis referential system\n",
    "<A> to draw auto-initialization information\n",
    "<e> to draw exclusion area (if activated)\n",
    "<B> to draw bounding box and buckets indormation\n",
    "<m> to display information on inliers/outliers numbers\n",
    "<M> to draw correlation on current image\n",
    "<o> to make and save an online keyframe (.kf format)\n",
    "<u> to activate/deactivate distortion\n",
    "<c> to pause/start the capture\n",
    "*************************************\n",
};
const char* const kDistortionDisabled = "distortion disabled\n";
const char* const kDistortionEnabled = "distortion enabled\n";

// Model scale steps of the digit keys.
constexpr double kScaleDown = 0.99;
constexpr double kScaleUp = 1.01;

// Next object index of a cycling display choice: -1 after the last object.
int32_t NextObject(int32_t current, int32_t count) {
  const int32_t next = current + 1;
  return next >= count ? -1 : next;
}

void ScaleModel(TrackingApp& app, int axis, double factor) {
  vucRUD_ObjectTracking* object = CommandObject(app, 0);
  if (!object) return;
  if (axis == 0)
    object->SetModelScaleX(factor > 0 ? object->GetModelScaleX() * factor : 1.0);
  else
    object->SetModelScaleY(factor > 0 ? object->GetModelScaleY() * factor : 1.0);
  app.GetViewState().QueueEvent(VU_EVENT_SCALE_CHANGED);
}

void ToggleTracking(TrackingApp& app) {
  const bool enabled = !app.IsTrackingEnabled();
  app.SetTrackingEnabled(enabled);
  for (int32_t i = 0; i < TrackedObjectCount(app); ++i) {
    vucRUD_ObjectTracking* object = CommandObject(app, i);
    // Auto-initialised objects start over from their detection, the others
    // from their keyframes.
    const int mode = object->GetAutoInitMode();
    object->SetState(!enabled                   ? VU_RUD_STATE_OFF
                     : (mode == 0 || mode == 1) ? VU_RUD_STATE_AUTOINIT
                                                : VU_RUD_STATE_INIT);
  }
}

void ToggleCapture(TrackingApp& app, bool pulse) {
  vucRUD_GraphInputManager* input = InputGraph(app);
  vucRUD_VideoCapture* capture = input ? input->GetCapture() : nullptr;
  if (!capture) return;
  if (pulse) {
    capture->Pause();
    capture->Resume();
  } else if (capture->IsPaused()) {
    capture->Resume();
  } else {
    capture->Pause();
  }
}

}  // namespace

void vusTrackingViewState::QueueEvent(const char* name) {
  for (std::string& slot : eventNames) {
    if (slot.empty()) {
      slot = name;
      return;
    }
  }
  eventNames[kEventSlots - 1] = name;
}

bool vusTrackingViewState::PopEvent(char* buffer, size_t size) {
  if (eventNames[0].empty() || !buffer || eventNames[0].size() + 1 > size) return false;
  std::memcpy(buffer, eventNames[0].c_str(), eventNames[0].size() + 1);
  for (int i = 0; i + 1 < kEventSlots; ++i) eventNames[i] = std::move(eventNames[i + 1]);
  eventNames[kEventSlots - 1].clear();
  return true;
}

void HandleShortcutKey(TrackingApp& app, int key) {
  vusTrackingViewState& view = app.GetViewState();
  if (!view.keyboardEnabled) return;
  switch (static_cast<char>(key)) {
    case '?':
      for (const char* line : kHelpLines) VU_LOG_INFO("%s", line);
      break;
    case ' ':
      app.SetVideoFrozen(!app.IsVideoFrozen());
      app.SetRunNextFrame(true);
      break;
    case 's':
      app.SetRunNextFrame(true);
      break;
    case 't':
      ToggleTracking(app);
      break;
    case 'p':
      view.interestPointsObject = NextObject(view.interestPointsObject, TrackedObjectCount(app));
      break;
    case 'k':
      view.keyframeObject = NextObject(view.keyframeObject, TrackedObjectCount(app));
      break;
    case 'I':
      view.showCorrelationWindows = !view.showCorrelationWindows;
      break;
    case 'a':
      view.drawAxis = !view.drawAxis;
      break;
    case 'u':
      if (vucRUD_GraphInputManager* input = InputGraph(app)) {
        const bool was = input->IsDistortionEnabled();
        input->SetDistortionEnabled(!was);
        VU_LOG_INFO("%s", was ? kDistortionDisabled : kDistortionEnabled);
      }
      break;
    case 'c':
      ToggleCapture(app, false);
      break;
    case '!':
      ToggleCapture(app, true);
      break;
    case '1':
      ScaleModel(app, 0, kScaleDown);
      break;
    case '3':
      ScaleModel(app, 0, kScaleUp);
      break;
    case '7':
      ScaleModel(app, 1, kScaleDown);
      break;
    case '9':
      ScaleModel(app, 1, kScaleUp);
      break;
    case '5':
      if (vucRUD_ObjectTracking* object = CommandObject(app, 0)) {
        object->SetModelScaleX(1.0);
        object->SetModelScaleY(1.0);
        view.QueueEvent(VU_EVENT_SCALE_CHANGED);
      }
      break;
    default:
      break;
  }
}

int32_t TrackedObjectCount(TrackingApp& app) {
  vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  return manager ? manager->GetCount() : 0;
}

FptProjectionMatrix* ObjectPose(TrackingApp&, int32_t) { return nullptr; }

bool HasDebugView(TrackingApp&) { return false; }

bool IsMouseModelEnabled(TrackingApp&) { return false; }

vucRUD_GraphInputManager* InputGraph(TrackingApp&) { return nullptr; }

vucRUD_GraphOutputManager* OutputGraph(TrackingApp&) { return nullptr; }

void RebuildOutput(TrackingApp&) {}

void SetReferencePoseMode(vucRUD_ObjectTracking&, bool) {}

void RebuildDebugView(TrackingApp&) {}

void ReconfigureObjects(TrackingApp& app) {
  for (int32_t i = 0; i < TrackedObjectCount(app); ++i) ReconfigureObject(app, i);
}

void SetViewSize(TrackingApp& app, int32_t width, int32_t height) {
  if (!HasDebugView(app)) return;
  app.GetViewState().viewWidth = width;
  app.GetViewState().viewHeight = height;
}

void HideViewRateTexts(TrackingApp&) {}

void RearmPointingDetectors(TrackingApp&) {}

vusTrackingCommandFamily DebugViewCommandBodies() { return {}; }
