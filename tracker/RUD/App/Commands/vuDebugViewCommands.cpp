#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuReportErrorF.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLog.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "platform/vuPlatformGL.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/DebugView/vuRUD_ModelManipulator.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "core/Configuration/vuPathManager.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Video/vuImageBuffer.h"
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
const char* const kOnlineKeyframeImage = "./keyFrameOffline.bmp";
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

// A keyframe of object 0 made from the current frame, and written out.
void MakeOnlineKeyframe(TrackingApp& app) {
  VU_LOG_INFO("%s", kMakingOnlineKeyframe);
  vucRUD_ObjectTracking* object = CommandObject(app, 0);
  if (!object || !object->GetCurrentFrameImage()) return;
  object->DetectInterestPoints(nullptr, false);
  object->CreateKeyframeFromCurrentFrame();
  if (const vucRUD_KeyframesManager* keyframes = object->GetKeyframesManager())
    keyframes->SaveLastKeyframe(
        kOnlineKeyframeFile, kOnlineKeyframeImage,
        app.GetContext().GetPathManager()->GetResolvedPath(VUMLTPATH_KEYFRAME));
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

// Held flags by button code: 0 left, 2 right, 1 middle, in that order.
constexpr int kButtonCodes[3] = {0, 2, 1};
// A pose event without button releases them in this order.
constexpr int kReleaseOrder[3] = {1, 0, 2};
constexpr int kPressed = 0;
constexpr int kReleased = 1;
constexpr int kPoseSource = -1;
constexpr int kWheelButton = 1;
constexpr int kWheelY = 500;
constexpr int kOutlineWidth = 5;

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

// The view's projection: vertical field of view, and the clipping planes used
// without a debug view.
constexpr double kViewFovY = 45.0;
constexpr double kDefaultNear = 0.1;
constexpr double kDefaultFar = 800.0;
// View size before the host gives one, and the largest a context takes.
constexpr int kDefaultViewWidth = 640;
constexpr int kDefaultViewHeight = 480;
constexpr int kMaxViewSide = 8192;
const char* const kNoViewContext = "The tracking view has no OpenGL context: %s\n";
const char* const kBadViewSize = "Tracking view size %dx%d refused\n";

const char* const kRenderingFailed =
    "   DirureVuviZiduvara Rendering Failed\n\nApplication must Exit";
const char* const kErrorTitle = "ERROR MIRADOR";
// A fault ends the process; its code tells the parent it failed.
constexpr int kFaultExitCode = 3;

// The debug view's frame: the captured frame in high quality, else the processed one.
IplImage* ViewImage(TrackingApp& app) {
  vucRUD_GraphInputManager* input = InputGraph(app);
  const vucRUD_DebugView* debugView = DebugView(app);
  if (!input || !debugView) return nullptr;
  vusImageBuffer* buffer =
      debugView->GetHighQuality() ? input->GetHighQualityImage() : input->GetProcessedImage();
  return buffer ? buffer->image : nullptr;
}

void DrawView(TrackingApp& app) {
  vucRUD_DebugView* debugView = DebugView(app);
  IplImage* image = ViewImage(app);
  if (!debugView || !image) return;
  MarkVRMLModels(app);
  vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  const vusTrackingViewState& view = app.GetViewState();
  if (manager && manager->GetCount() > 0)
    debugView->Draw(*manager, image, view.keyframeObject, view.interestPointsObject,
                    manager->GetSubImage());
  else
    debugView->DrawFrame(image, manager ? manager->GetSubImage() : nullptr);
  if (view.drawAxis) vucRUD_DebugView::DrawAxes();
  glFlush();
  ShowCorrelationWindows(app);
}

// A fault while drawing ends the process after its report.
[[noreturn]] void RenderingFault(TrackingApp& app) {
  WriteTrackingCrashReport(nullptr);
  VU_LOG_WARNING("%s", kRenderingFailed);
  ReportErrorF(kErrorTitle, 0, "%s", kRenderingFailed);
  app.SetStopped(true);
  std::exit(kFaultExitCode);
}

// Colour copy of a pointing page's image, 8-bit BGR.
cv::Mat ColourCopy(const IplImage* image) {
  const cv::Mat source = cv::cvarrToMat(image);
  cv::Mat colour;
  if (source.channels() == 1)
    cv::cvtColor(source, colour, cv::COLOR_GRAY2BGR);
  else if (source.channels() == 4)
    cv::cvtColor(source, colour, cv::COLOR_BGRA2BGR);
  else
    colour = source.clone();
  return colour;
}

void DrawPointingZones(TrackingApp& app, int32_t objectIndex, int32_t page, int32_t zone) {
  vucRUD_ObjectTracking* object = CommandObject(app, objectIndex);
  const vucRUD_PointingDetectionManager* pointing = object ? object->GetPointingDetection() : nullptr;
  const IplImage* rendered = pointing ? pointing->GetReferenceImage(page) : nullptr;
  vucRUD_DebugView* debugView = DebugView(app);
  const int width = app.GetProcessWidth(), height = app.GetProcessHeight();
  if (!rendered || !debugView || rendered->depth != IPL_DEPTH_8U || rendered->width <= 0 ||
      rendered->height <= 0 || width <= 0 || height <= 0)
    return;
  cv::Mat view;
  cv::resize(ColourCopy(rendered), view, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);

  const vusPointingZoneDrawing& drawing = app.GetPointingZoneDrawing();
  if (drawing.show)
    cv::rectangle(view, cv::Point(static_cast<int>(width * drawing.x), static_cast<int>(height * drawing.y)),
                  cv::Point(static_cast<int>(width * (drawing.x + drawing.width)),
                            static_cast<int>(height * (drawing.y + drawing.height))),
                  cv::Scalar(255, 0, 0), 1);
  const double sx = static_cast<double>(width) / rendered->width;
  const double sy = static_cast<double>(height) / rendered->height;
  for (int32_t a = 0; a < pointing->GetAreaCount(page); ++a) {
    const double x = pointing->GetAreaX(page, a) * sx, y = pointing->GetAreaY(page, a) * sy;
    const double w = pointing->GetAreaWidth(page, a) * sx, h = pointing->GetAreaHeight(page, a) * sy;
    cv::rectangle(view, cv::Point(cvRound(x), cvRound(y)), cv::Point(cvRound(x + w), cvRound(y + h)),
                  a == zone ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 0), 1);
  }
  IplImage frame = cvIplImage(view);
  debugView->DrawFrame(&frame, nullptr);
  glFlush();
}

void ViewClippingPlanes(TrackingApp& app, double& nearPlane, double& farPlane) {
  const vucRUD_DebugView* debugView = DebugView(app);
  nearPlane = debugView ? debugView->GetFrontClippingPlane() : kDefaultNear;
  farPlane = debugView ? debugView->GetBackClippingPlane() : kDefaultFar;
}

}  // namespace

vusTrackingViewState::vusTrackingViewState() = default;
vusTrackingViewState::~vusTrackingViewState() = default;

int CreateViewContext(TrackingApp& app) {
  vusTrackingViewState& view = app.GetViewState();
  const int width = view.viewWidth > 0 ? view.viewWidth : kDefaultViewWidth;
  const int height = view.viewHeight > 0 ? view.viewHeight : kDefaultViewHeight;
  std::string error;
  std::unique_ptr<vucPlatformGLContext> context =
      vucPlatformGLContext::CreateOffscreen(width, height, &error);
  if (!context || !context->MakeCurrent()) {
    VU_LOG_ERROR(kNoViewContext, error.c_str());
    return -1;
  }
  if (view.glContext) view.glContext->DoneCurrent();
  view.glContext = std::move(context);
  view.glContext->MakeCurrent();
  view.rawPoseEvents = true;
  return 0;
}

void DestroyViewContext(TrackingApp& app) {
  vusTrackingViewState& view = app.GetViewState();
  if (!view.glContext) return;
  view.glContext->DoneCurrent();
  view.glContext.reset();
}

bool MakeViewCurrent(TrackingApp& app) {
  vusTrackingViewState& view = app.GetViewState();
  return view.glContext && view.glContext->MakeCurrent();
}

void ResizeView(TrackingApp& app, int width, int height) {
  vusTrackingViewState& view = app.GetViewState();
  if (width <= 0 || height <= 0 || width > kMaxViewSide || height > kMaxViewSide) {
    VU_LOG_WARNING(kBadViewSize, width, height);
    return;
  }
  view.viewWidth = width;
  view.viewHeight = height;
  // An offscreen buffer has a fixed size: a context of the new size replaces it.
  if (view.glContext &&
      (view.glContext->GetWidth() != width || view.glContext->GetHeight() != height))
    CreateViewContext(app);
  if (!MakeViewCurrent(app)) return;
  InitViewGLState(app);
}

void InitViewGLState(TrackingApp& app) {
  vusTrackingViewState& view = app.GetViewState();
  if (view.viewWidth <= 0 || view.viewHeight <= 0) return;
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  double nearPlane = 0, farPlane = 0;
  ViewClippingPlanes(app, nearPlane, farPlane);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(kViewFovY, static_cast<double>(view.viewWidth) / view.viewHeight, nearPlane,
                 farPlane);
  glViewport(0, 0, view.viewWidth, view.viewHeight);
  glMatrixMode(GL_MODELVIEW);
  if (app.IsReady()) SetViewSize(app, view.viewWidth, view.viewHeight);
}

void RenderViewFrame(TrackingApp& app) {
  if (!MakeViewCurrent(app) || !app.IsReady()) return;
  try {
    app.Process(nullptr);
    DrawView(app);
    glFinish();  // an offscreen view has no buffers to swap
  } catch (const vucStructuredException&) {
    RenderingFault(app);
  }
}

bool RenderPointingView(TrackingApp& app, int32_t object, int32_t page, int32_t zone) {
  const bool current = MakeViewCurrent(app);
  if (!current || !app.IsReady()) return current;
  try {
    DrawPointingZones(app, object, page, zone);
    glFinish();
  } catch (const vucStructuredException&) {
    RenderingFault(app);
  }
  return true;
}

bool ReadViewPixels(TrackingApp& app, std::vector<uint8_t>& rgba) {
  vusTrackingViewState& view = app.GetViewState();
  return view.glContext && view.glContext->ReadPixelsRGBA(rgba);
}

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

IplImage* DisplayImage(TrackingApp& app) {
  vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  const vucRUD_SubImage* sub = manager ? manager->GetSubImage() : nullptr;
  if (!sub || sub->GetImageWidth() <= 0 || sub->GetImageHeight() <= 0) return nullptr;
  const int height = sub->GetImageHeight();
  IplImage* image = cvCreateImage(cvSize(sub->GetImageWidth(), height), IPL_DEPTH_8U, 3);
  if (!image) return nullptr;
  cv::Mat pixels = cv::cvarrToMat(image);
  pixels.setTo(cv::Scalar::all(0));
  cv::rectangle(pixels, cv::Point(sub->m_iAbsoluteMinU, height - sub->m_iAbsoluteMinV),
                cv::Point(sub->m_iAbsoluteMaxU, height - sub->m_iAbsoluteMaxV),
                cv::Scalar(0, 0, 255), kOutlineWidth, cv::LINE_8);
  return image;
}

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
    case 'K':
    case 'F':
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
      // Off: the windows close rather than stay frozen on their last frame.
      if (!view.showCorrelationWindows && view.debugWindows) {
        view.debugWindows->Close(kKeyframeInfoWindow);
        view.debugWindows->Close(kPreviousFrameInfoWindow);
      }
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
      MakeOnlineKeyframe(app);
      break;
    case 'P':
      if (FptProjectionMatrix* pose = ObjectPose(app, 0)) pose->DumpToLog();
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

bool DisplayKeyframe(TrackingApp& app, int32_t objectIndex, int32_t k) {
  vucTargetConfig* target = CommandTarget(app, objectIndex);
  const vucKeyframeManagerConfig* keyframes = target ? target->GetKeyframeManager() : nullptr;
  const vusKeyframeDesc* described = keyframes ? keyframes->GetKeyframeDesc(k) : nullptr;
  if (!described) return false;
  vucRUD_DebugView* debugView = DebugView(app);
  if (debugView) debugView->SetEditingImage(nullptr);

  vusKeyframeDesc copy(*described);
  const vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
  const vusCameraParameterSet& sectionCamera = keyframes->GetCamera().current;
  const bool planar =
      tracking.targetType == VU_TARGET_PLANAR || tracking.targetType == VU_TARGET_PLANAR_AUTOINIT;
  if (planar && !vusCameraParameters::IsEqual(copy.camera, sectionCamera) &&
      copy.detectorParams->Method != VU_PLANAR_USE_ONLY_IMAGE) {
    copy.camera = sectionCamera;
    const vucRUD_ObjectTracking* object = CommandObject(app, objectIndex);
    if (vucRUD_KeyframesManager* running = object ? object->GetKeyframesManager() : nullptr)
      running->LoadKeyframe(*target, k, copy);
    else
      FitKeyframeToCamera(copy, *described, tracking.planeWidth, tracking.planeHeight);
  }

  const IplImage* image = copy.GetImage();
  const int width = app.GetProcessWidth(), height = app.GetProcessHeight();
  if (!debugView || !image || image->depth != IPL_DEPTH_8U || width <= 0 || height <= 0)
    return true;
  IplImage* shown = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, image->nChannels);
  if (!shown) return true;
  cv::Mat pixels = cv::cvarrToMat(shown);
  cv::resize(cv::cvarrToMat(image), pixels, pixels.size(), 0, 0, cv::INTER_LINEAR);
  debugView->SetEditingImage(shown);
  vusCameraParameters camera;
  camera.SetCurrent(copy.camera);
  FptProjectionMatrix& record = debugView->GetCamera();
  record.SetCamera(camera);
  record.SetImageSize(width, height);
  record.SetPose(copy.rotation, copy.translation);
  return true;
}

vucRUD_DebugWindows& DebugWindows(TrackingApp& app) {
  vusTrackingViewState& view = app.GetViewState();
  if (!view.debugWindows) view.debugWindows = std::make_unique<vucRUD_DebugWindows>();
  return *view.debugWindows;
}

void MarkVRMLModels(TrackingApp& app) {
  const vusTrackingViewState& view = app.GetViewState();
  const vucRUD_DebugView* debugView = DebugView(app);
  for (int32_t i = 0; i < TrackedObjectCount(app); ++i) {
    bool bound = false;
    for (size_t index = 0; debugView && index < view.sceneObjects.size(); ++index) {
      const vucVRMLScene* scene = debugView->GetVRMLScene(static_cast<int>(index));
      bound |= view.sceneObjects[index] == i && scene && scene->GetRoot();  // unloaded: no root
    }
    CommandObject(app, i)->SetVRMLModel(bound);
  }
}

void ShowCorrelationWindows(TrackingApp& app) {
  if (!app.GetViewState().showCorrelationWindows) return;
  if (vucRUD_ObjectTracking* object = CommandObject(app, 0)) {
    ShowKeyframeInfo(*object, DebugWindows(app));
    ShowPreviousFrameInfo(*object, DebugWindows(app));
  }
}

int32_t TrackedObjectCount(TrackingApp& app) {
  vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  return manager ? manager->GetCount() : 0;
}

FptProjectionMatrix* ObjectPose(TrackingApp& app, int32_t index) {
  vucRUD_ObjectTracking* object = CommandObject(app, index);
  return object ? &object->GetPose() : nullptr;
}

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

void RearmPointingDetectors(TrackingApp&) {}

vusTrackingCommandFamily DebugViewCommandBodies() { return {}; }
