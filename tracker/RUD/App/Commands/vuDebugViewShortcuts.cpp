// The keyboard shortcuts of the own view.
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include "core/Configuration/vuPathManager.h"
#include "core/Log/vuLog.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/DebugView/vuRUD_ModelManipulator.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_VideoCapture.h"

namespace {

// Carries out single key presses on the own view: HandleShortcutKey picks a case by character and
// changes the application's flags, the view state, the capture or the tracked objects. Objects,
// debug view, manipulator and input graph are looked up anew at each press, and a key whose lookup
// gives null does nothing. Choices about what to display stay in the view state or the debug
// view's options, while model scale changes also queue an event. MakeOnlineKeyframe and
// ToggleDistortion lie outside the unnamed namespaces, so other code can run them without the
// keyboard.
const char* const kHelpLines[] = {
    "******* Accessible keyboard shortcuts ********\n",
    "<space> to freeze the video & the tracking\n",
    "<t> to activate/deactivate the tracking\n",
    "<p> to display interest points related to the current object\n",
    "<k> to display currently used keyframe for the current object\n",
    "<K> to display currently used keyframe correlation information\n",
    "<F> to display previous frame correlation information\n",
    "<i> to display tracking information\n",
    ("<I> to display previous frame correlation information & current keyframe correlation "
     "information\n"),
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
const char* const kMakingOnlineKeyframe = "Making an online keyframe ... \n";
// Where the o key writes the keyframe it makes, under the keyframe folder.
const char* const kOnlineKeyframeFile = "./keyFrameOffline.kf";
// Both names are fixed, so each press of o passes the same pair to SaveLastKeyframe.
const char* const kOnlineKeyframeImage = "./keyFrameOffline.bmp";
const char* const kDistortionDisabled = "distortion disabled\n";
const char* const kDistortionEnabled = "distortion enabled\n";

// Model scale steps of the digit keys.
constexpr double kScaleDown = 0.99;
// The steps multiply and do not cancel exactly: 1.0 * 0.99 * 1.01 is 0.9999. The 5 key gets back
// to exactly 1.0.
constexpr double kScaleUp = 1.01;

// Next object index of a cycling display choice: -1 after the last object.
int32_t NextObject(int32_t current, int32_t count) {
  // With two objects the choice runs -1, 0, 1, -1. With none, 0 >= 0 keeps it at -1, and an index
  // left over from a longer list also falls back to -1.
  const int32_t next = current + 1;
  return next >= count ? -1 : next;
}

// Acts on object 0 only; axis 0 is X and any other value is Y. The factor applies to the current
// scale, so two presses of 3 give 1.0 * 1.01 * 1.01 = 1.0201.
void ScaleModel(TrackingApp& app, int axis, double factor) {
  vucRUD_ObjectTracking* object = CommandObject(app, 0);
  if (!object) return;
  // A factor of zero or below sets the scale to 1.0 instead of multiplying, so the factor cannot
  // turn the scale zero or flip its sign.
  if (axis == 0)
    object->SetModelScaleX(factor > 0 ? object->GetModelScaleX() * factor : 1.0);
  else
    object->SetModelScaleY(factor > 0 ? object->GetModelScaleY() * factor : 1.0);
  // Queued only after a scale was written; without an object the early return skips it.
  app.GetViewState().QueueEvent(VU_EVENT_SCALE_CHANGED);
}

void ToggleTracking(TrackingApp& app) {
  // The new state is worked out once, before the loop, so all objects are switched the same way.
  const bool enabled = !app.IsTrackingEnabled();
  app.SetTrackingEnabled(enabled);
  for (int32_t i = 0; i < TrackedObjectCount(app); ++i) {
    vucRUD_ObjectTracking* object = CommandObject(app, i);
    // The pose goes back to the keyframe in both directions; only the step after it depends on
    // whether tracking is now on.
    object->ResetPoseToKeyframe();
    if (enabled)
      object->Reset();
    else
      object->SetState(VU_RUD_STATE_OFF);
  }
}

// Wireframes at the current and the previous pose: (off, off), (on, off),
// (on, on), (off, on), then (off, off) again.
void StepWireframes(vusRUD_DebugViewOptions& options) {
  // References into the options, so the branches below change the view's own flags. Each call
  // flips exactly one of the two.
  bool& current = options.showModel;
  bool& previous = options.showPreviousPose;
  if (!current && !previous)
    current = true;
  else if (current && !previous)
    previous = true;
  else if (current && previous)
    current = false;
  else
    previous = false;
}

}  // namespace

// Works on object 0 in three steps: detect points, create the keyframe, save it. The
// initialisation flag only reaches the point detection.
void MakeOnlineKeyframe(TrackingApp& app, bool initialisation) {
  vucRUD_ObjectTracking* object = CommandObject(app, 0);
  // Without a current frame image there is nothing to build a keyframe from, so neither detection
  // nor saving starts.
  if (!object || !object->GetCurrentFrameImage()) return;
  object->DetectInterestPoints(nullptr, initialisation);
  object->CreateKeyframeFromCurrentFrame();
  // Saving has to follow the creation, since it takes the last keyframe and would otherwise write
  // an older one. Without a keyframes manager the save is skipped, though the creation has already
  // been called.
  if (vucRUD_KeyframesManager* keyframes = object->GetKeyframesManager())
    keyframes->SaveLastKeyframe(
        kOnlineKeyframeFile, kOnlineKeyframeImage,
        app.GetContext().GetPathManager()->GetResolvedPath(VUMLTPATH_KEYFRAME));
}

// On true, enabled holds the state after the switch, not before it. On false there was no input
// graph and enabled keeps the caller's value.
bool ToggleDistortion(TrackingApp& app, bool& enabled) {
  vucRUD_GraphInputManager* input = InputGraph(app);
  if (!input) return false;
  enabled = !input->IsDistortionEnabled();
  input->SetDistortionEnabled(enabled);
  return true;
}

namespace {

void ToggleCapture(TrackingApp& app, bool pulse) {
  vucRUD_GraphInputManager* input = InputGraph(app);
  vucRUD_VideoCapture* capture = input ? input->GetCapture() : nullptr;
  if (!capture) return;
  // A pulse pauses and resumes whatever the state was, so a capture that was paused ends up
  // resumed. Without pulse the current state decides which one call is made.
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

void HandleShortcutKey(TrackingApp& app, int key) {
  vusTrackingViewState& view = app.GetViewState();
  if (!view.keyboardEnabled) return;
  // Upper and lower case are separate commands: k picks the object whose keyframe is displayed, K
  // shows that keyframe's information.
  switch (static_cast<char>(key)) {
    case '?':
      for (const char* line : kHelpLines) VU_LOG_INFO("%s", line);
      break;
    case ' ':
      // The next frame is requested both when freezing and when releasing; the s key makes the
      // same request without touching the freeze.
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
      // The view keeps an object index, not a flag, so repeated presses walk through the objects
      // and then switch the display off with -1.
      view.interestPointsObject = NextObject(view.interestPointsObject, TrackedObjectCount(app));
      break;
    case 'k':
      view.keyframeObject = NextObject(view.keyframeObject, TrackedObjectCount(app));
      break;
    case 'K':
    case 'F':
      // Uses the object chosen with k, or object 0 while that choice is -1.
      if (vucRUD_ObjectTracking* object =
              CommandObject(app, view.keyframeObject == -1 ? 0 : view.keyframeObject)) {
        if (static_cast<char>(key) == 'K')
          ShowKeyframeInfo(*object, DebugWindows(app));
        else
          ShowPreviousFrameInfo(*object, DebugWindows(app));
      }
      break;
    case 'I':
      view.showCorrelationWindows = !view.showCorrelationWindows;
      break;
    case 'a':
      view.drawAxis = !view.drawAxis;
      break;
    case 'A':
      if (vucRUD_ObjectTracking* object = CommandObject(app, 0))
        object->SetAutoInitDrawing(!object->IsAutoInitDrawing());
      break;
    case 'i':
    case 'W':
    case 'e':
    case 'M':
    case 'm':
      // The key is passed on as it came, and the debug view decides which option it stands for.
      if (vucRUD_DebugView* debugView = DebugView(app)) debugView->ToggleOptionByKey(key);
      break;
    case 'w':
      if (vucRUD_DebugView* debugView = DebugView(app)) StepWireframes(debugView->Options());
      break;
    case 'B':
      if (vucRUD_DebugView* debugView = DebugView(app))
        debugView->AdvanceSearchObjects(app.GetContext().GetMultiTargetConfig()->GetChildCount());
      break;
    case 'd':
      if (vucRUD_ModelManipulator* manipulator = Manipulator(app))
        manipulator->SetMode(manipulator->GetMode() != 0 ? 0 : 1);
      break;
    case 'o':
      // Logged before the attempt, so the line appears even when there is no object or frame to
      // make a keyframe from.
      VU_LOG_INFO("%s", kMakingOnlineKeyframe);
      MakeOnlineKeyframe(app, true);
      break;
    case 'P':
      if (FptProjectionMatrix* pose = ObjectPose(app, 0)) pose->DumpToLog();
      break;
    case 'u': {
      bool enabled = false;
      // Logs the new state, and only if there was an input graph to switch.
      if (ToggleDistortion(app, enabled))
        VU_LOG_INFO("%s", enabled ? kDistortionEnabled : kDistortionDisabled);
      break;
    }
    case 'c':
      ToggleCapture(app, false);
      break;
    case '!':
      ToggleCapture(app, true);
      break;
    case '1':
      // Keys 1 and 3 shrink and grow along X, 7 and 9 along Y.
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
        // Both axes are set directly so that one event covers the two changes; two ScaleModel
        // calls would queue two.
        object->SetModelScaleX(1.0);
        object->SetModelScaleY(1.0);
        view.QueueEvent(VU_EVENT_SCALE_CHANGED);
      }
      break;
    default:
      break;
  }
}
