#pragma once
// The tracking application's own view as the host sees it: display choices
// kept beside the debug view, the keyboard switch, the form of pose answers,
// the pointer buttons held, the view size and the queue of event names the
// host collects; the keyboard shortcuts; and the ways the command families
// reach the application's parts (each null while the part does not exist).
//
// Thread: the host's thread that runs the tracking application's frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FptProjectionMatrix;
class TrackingApp;
class vucRUDApplication;
class vucRUD_GraphInputManager;
class vucRUD_GraphOutputManager;
class vucPlatformGLContext;
class vucRUD_DebugView;
class vucRUD_DebugWindows;
class vucRUD_ModelManipulator;
class vucRUD_ObjectTracking;
typedef struct _IplImage IplImage;
class vucRUD_SubImage;
namespace cv {
class Mat;
}

/// Event names queued for the host.
constexpr char VU_EVENT_POSE[] = "vuEventPose";
constexpr char VU_EVENT_SCALE_CHANGED[] = "vuEventScaleChanged";

struct vusTrackingViewState {
  static constexpr int kEventSlots = 3;

  vusTrackingViewState();
  ~vusTrackingViewState();

  bool drawAxis = false;
  bool showCorrelationWindows = false;  ///< object 0 opens its correlation windows after drawing
  int32_t interestPointsObject = -1;    ///< object whose interest points are drawn, -1 none
  int32_t keyframeObject = -1;          ///< object whose keyframe is drawn, -1 none
  bool keyboardEnabled = true;
  /// Pose answers skip the network output matrices.
  bool rawPoseEvents = false;
  bool poseDragActive = false;
  bool buttonDown[3] = {false, false, false};  ///< button codes 0, 2, 1 in that order
  int32_t viewWidth = 0, viewHeight = 0;
  std::string eventNames[kEventSlots];  ///< slot 0 the oldest; empty: free
  /// The view's rendering context (offscreen, view-sized); none before CreateGLContext.
  std::unique_ptr<vucPlatformGLContext> glContext;
  /// Made with the own input (InitDebugView); none while the host feeds frames.
  std::unique_ptr<vucRUD_DebugView> debugView;
  std::unique_ptr<vucRUD_ModelManipulator> manipulator;
  /// The correlation windows the keys K, F and I open (made at first use).
  std::unique_ptr<vucRUD_DebugWindows> debugWindows;
  /// Object index each VRML overlay scene of the debug view is bound to, by
  /// scene index (-1: none); filled by the host's bindings.
  std::vector<int32_t> sceneObjects;
  /// Size of the image the debug view shows: the captured frame in high
  /// quality, else the processed one.
  int32_t imageWidth = 0, imageHeight = 0;

  /// Into the first free slot; with all taken the newest (slot 2) is replaced.
  void QueueEvent(const char* name);
  /// Moves the oldest name (with its zero) into buffer; false when the queue
  /// is empty or the name does not fit in size bytes (it then stays queued).
  bool PopEvent(char* buffer, size_t size);
};

/// A keyboard shortcut (taken as a signed character); nothing while the
/// keyboard is disabled or for a key without a shortcut.
void HandleShortcutKey(TrackingApp& app, int key);
/// The "o" key's work, unannounced: object 0's keyframe made from its current
/// frame (its points detected with the detector's initialisation flag as
/// given) and written into the keyframe folder.
void MakeOnlineKeyframe(TrackingApp& app, bool initialisation);
/// The "u" key's work, unannounced: the input graph's undistortion step
/// turned over. False without an input graph; else `enabled` is the new state.
bool ToggleDistortion(TrackingApp& app, bool& enabled);
/// Keyframe k of target `object` as the view's displayed keyframe: a planar
/// keyframe of another camera than its KEYFRAMEMANAGER section's is fitted to
/// that camera (the object's running keyframe built again from it); then,
/// with a debug view, its image at the processing size replaces the frame in
/// the full-keyframe display and the view camera takes its camera and pose.
/// False, nothing changed, when the target has no keyframe k.
bool DisplayKeyframe(TrackingApp& app, int32_t object, int32_t k);
/// The correlation windows of the view (made at first use).
vucRUD_DebugWindows& DebugWindows(TrackingApp& app);
/// Each object has a VRML model while a loaded debug-view scene is bound to
/// it (bindSceneToCOs); done before each drawn view frame.
void MarkVRMLModels(TrackingApp& app);
/// Object 0 shows its keyframe and previous-frame windows while the key I
/// keeps them on; done after each drawn view frame.
void ShowCorrelationWindows(TrackingApp& app);

// Pointer input: button codes 0 (left), 2 (right) and 1 (middle); action 0
// pressed, 1 released; source -1 drags the object's pose, any other the view's
// camera. Without the object (or with no button held) only the held flags change.
void HandleMouseButton(TrackingApp& app, int code, int action, int x, int y, int32_t object,
                       int source);
void HandleMouseMove(TrackingApp& app, int x, int y, int32_t object, int source);
/// The button slots of the own view (nothing before the own input exists).
void PointerButton(TrackingApp& app, int code, bool pressed, int x, int y, int32_t object);
/// A pointer move with a button held drags; without one it ends the drag,
/// releasing every button at once.
void PointerPoseEvent(TrackingApp& app, int x, int y, bool pressed, int32_t object, int mode);
/// The wheel as a drag with the middle button from (0, 500) to (0, 500 + delta).
void MouseWheel(TrackingApp& app, int32_t delta);
/// A new 8-bit BGR image of the capture size (the caller releases it) with the
/// sub-image's window outlined in red, y measured from the bottom; null
/// without a sub-image of a known size.
IplImage* DisplayImage(TrackingApp& app);

// The own view's OpenGL context. The view renders offscreen into a context of
// the view size, whose pixels the host reads back; the host's surface handle
// of the slots is not used.
/// 0 with a new context current (pose answers then skip the output
/// matrices), -1 when none could be made (nothing changed).
int CreateViewContext(TrackingApp& app);
void DestroyViewContext(TrackingApp& app);
/// False without a context or when it cannot be made current.
bool MakeViewCurrent(TrackingApp& app);
/// Stores the view size (the context follows it) and sets the GL state up.
void ResizeView(TrackingApp& app, int width, int height);
/// Clear values, depth test, a 45 degree perspective between the view's
/// clipping planes, the viewport of the view size; then the view size of the
/// debug view once the own input exists.
void InitViewGLState(TrackingApp& app);
/// One frame of the own view: with the own input, the per-frame process, then
/// (with the view's context) the debug view's drawing and the axes, then the
/// correlation windows. A fault while drawing writes the crash report, shows
/// it and ends the process.
void RenderViewFrame(TrackingApp& app);
/// Page `page` of object `object`'s pointing detection, scaled to the
/// processing size, with its areas outlined (area `zone` in red, the others
/// green) and the zone being drawn in blue. Answers whether the view's context
/// was made current (nothing drawn before the own input exists).
bool RenderPointingView(TrackingApp& app, int32_t object, int32_t page, int32_t zone);
/// The view's frame (processed, or high quality) in colour with the
/// sub-image's configured window outlined in red, drawn by the debug view. Answers
/// whether the view's context was made current (nothing drawn before the own
/// input exists or without a sub-image of a known size).
bool RenderSubImageView(TrackingApp& app);
/// What RenderSubImageView draws: an 8-bit BGR copy of frame (grey, BGR or
/// BGRA) with the configured window (SUBIMAGE UpperLeftCornerU/V, the
/// processing size; capture pixels, rows from the top) scaled to the frame's
/// size and outlined in red, 1 pixel. Empty without a sub-image of a known
/// capture size or when the frame is not 8-bit.
cv::Mat SubImageViewPicture(TrackingApp& app, const IplImage* frame);
/// The current context's pixels, R G B A, top row first; false without one.
bool ReadViewPixels(TrackingApp& app, std::vector<uint8_t>& rgba);

// Reaching the application's parts from a command body (objects and targets:
// vuTrackedObjectCommands.h).
/// Objects of the tracking manager, 0 without one.
int32_t TrackedObjectCount(TrackingApp& app);
/// The object's current pose, null without that object.
FptProjectionMatrix* ObjectPose(TrackingApp& app, int32_t index);
vucRUD_DebugView* DebugView(TrackingApp& app);
inline bool HasDebugView(TrackingApp& app) { return DebugView(app) != nullptr; }
vucRUD_ModelManipulator* Manipulator(TrackingApp& app);
/// The model manipulator's mouse-model (orbit) mode; false without manipulator.
bool IsMouseModelEnabled(TrackingApp& app);
vucRUD_GraphInputManager* InputGraph(TrackingApp& app);
vucRUD_GraphOutputManager* OutputGraph(TrackingApp& app);
/// Fields of view of the objects, then the output graph built again from the context.
void RebuildOutput(TrackingApp& app);
/// With build and an input graph: a new debug view set up from the context's
/// RENDERING section and the camera, and a new model manipulator.
void InitDebugView(TrackingApp& app, bool build);
inline void RebuildDebugView(TrackingApp& app) { InitDebugView(app, true); }
/// Every object configured again from its target section.
void ReconfigureObjects(TrackingApp& app);
/// With a debug view: the view size stored and its pixel view set up for it.
void SetViewSize(TrackingApp& app, int32_t width, int32_t height);
/// The debug view's frame-rate and tracking-state texts switched off.
void HideViewRateTexts(TrackingApp& app);
/// Object 0's pointing detectors are made again on the next frame.
void RearmPointingDetectors(TrackingApp& app);
/// save: the object keeps its current pose as reference pose and sends
/// relative to it; false: that mode ends.
void SetReferencePoseMode(vucRUD_ObjectTracking& object, bool save);
