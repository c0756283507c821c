// Pointer input of the own view: held buttons, drags of a pose or of the view's
// camera through the model manipulator, and the wheel.
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include <algorithm>
#include <cstdint>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/DebugView/vuRUD_ModelManipulator.h"

namespace {

// Held flags by button code: 0 left, 2 right, 1 middle, in that order.
constexpr int kButtonCodes[3] = {0, 2, 1};
// A pose event without button releases them in this order.
constexpr int kReleaseOrder[3] = {1, 0, 2};
constexpr int kPressed = 0;
constexpr int kReleased = 1;
constexpr int kPoseSource = -1;
constexpr int kWheelButton = 1;
constexpr int kWheelY = 500;

int HeldSlot(int code) {
  for (int i = 0; i < 3; ++i)
    if (kButtonCodes[i] == code) return i;
  return -1;
}

bool AnyHeld(const vusTrackingViewState& view) {
  return view.buttonDown[0] || view.buttonDown[1] || view.buttonDown[2];
}

// What a drag moves: the object's pose (source -1) or the debug view's camera.
FptProjectionMatrix* DragTarget(TrackingApp& app, int32_t object, int source) {
  if (source == kPoseSource) return ObjectPose(app, object);
  vucRUD_DebugView* debugView = DebugView(app);
  return debugView ? &debugView->GetCamera() : nullptr;
}

void ManipulatorMouseDown(TrackingApp& app, int x, int y, int32_t object, int source) {
  vucRUD_ModelManipulator* manipulator = Manipulator(app);
  FptProjectionMatrix* target = DragTarget(app, object, source);
  if (!manipulator || !target) return;
  const vusTrackingViewState& view = app.GetViewState();
  manipulator->MouseDown(x, y, *target, view.viewWidth, view.viewHeight);
}

// Button 0 turns, 2 moves, 1 turns about the view axis (or pushes in depth).
void ManipulatorDrag(TrackingApp& app, int code, int x, int y, int32_t object, int source) {
  vucRUD_ModelManipulator* manipulator = Manipulator(app);
  FptProjectionMatrix* target = DragTarget(app, object, source);
  if (!manipulator || !target) return;
  if (code == 0) manipulator->Rotate(x, y);
  if (code == 2) manipulator->MouseMove(x, y);
  if (code == 1) manipulator->RotateAround(x, y);
  manipulator->ApplyToProjection(*target);
}

}  // namespace

void HandleMouseButton(TrackingApp& app, int code, int action, int x, int y, int32_t object,
                       int source) {
  vusTrackingViewState& view = app.GetViewState();
  const int slot = HeldSlot(code);
  if (slot >= 0 && action == kPressed) view.buttonDown[slot] = true;
  if (slot >= 0 && action == kReleased) view.buttonDown[slot] = false;
  if (!AnyHeld(view) || !CommandObject(app, object)) return;
  ManipulatorMouseDown(app, x, y, object, source);
}

void HandleMouseMove(TrackingApp& app, int x, int y, int32_t object, int source) {
  if (!CommandObject(app, object)) return;
  const vusTrackingViewState& view = app.GetViewState();
  for (int i = 0; i < 3; ++i)
    if (view.buttonDown[i]) ManipulatorDrag(app, kButtonCodes[i], x, y, object, source);
}

void PointerButton(TrackingApp& app, int code, bool pressed, int x, int y, int32_t object) {
  if (!app.IsReady()) return;
  HandleMouseButton(app, code, pressed ? kPressed : kReleased, x, y, object, kPoseSource);
  app.GetViewState().poseDragActive = pressed;
}

void PointerPoseEvent(TrackingApp& app, int x, int y, bool pressed, int32_t object, int mode) {
  if (!app.IsReady()) return;
  vusTrackingViewState& view = app.GetViewState();
  if (pressed) {
    HandleMouseMove(app, x, y, object, mode);
    if (CommandObject(app, object) && view.poseDragActive) view.QueueEvent(VU_EVENT_POSE);
    return;
  }
  if (!view.poseDragActive) return;
  for (int code : kReleaseOrder) HandleMouseButton(app, code, kReleased, x, y, 0, kPoseSource);
  view.poseDragActive = false;
}

void MouseWheel(TrackingApp& app, int32_t delta) {
  if (!app.IsReady()) return;
  // Held within the pixel range an int holds.
  const int y = static_cast<int>(std::clamp<int64_t>(int64_t{kWheelY} + delta, INT32_MIN, INT32_MAX));
  HandleMouseButton(app, kWheelButton, kPressed, 0, kWheelY, 0, kPoseSource);
  HandleMouseMove(app, 0, y, 0, kPoseSource);
  HandleMouseButton(app, kWheelButton, kReleased, 0, y, 0, kPoseSource);
  app.GetViewState().QueueEvent(VU_EVENT_POSE);
}
