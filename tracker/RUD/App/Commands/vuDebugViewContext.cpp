// The own view's offscreen OpenGL context: its size, GL state and read-back.
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformGL.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"

namespace {

// The view's projection: vertical field of view, and the clipping planes used
// without a debug view.
constexpr double kViewFovY = 45.0;
constexpr double kDefaultNear = 0.1;
constexpr double kDefaultFar = 800.0;
// View size before the host gives one.
constexpr int kDefaultViewWidth = 640;
constexpr int kDefaultViewHeight = 480;
const char* const kNoViewContext = "The tracking view has no OpenGL context: %s\n";

void ViewClippingPlanes(TrackingApp& app, double& nearPlane, double& farPlane) {
  const vucRUD_DebugView* debugView = DebugView(app);
  nearPlane = debugView ? debugView->GetFrontClippingPlane() : kDefaultNear;
  farPlane = debugView ? debugView->GetBackClippingPlane() : kDefaultFar;
}

}  // namespace

int CreateViewContext(TrackingApp& app) {
  vusTrackingViewState& view = app.GetViewState();
  const int width = view.viewWidth > 0 ? view.viewWidth : kDefaultViewWidth;
  const int height = view.viewHeight > 0 ? view.viewHeight : kDefaultViewHeight;
  std::string error;
  std::unique_ptr<vucPlatformGLContext> context =
      vucPlatformGLContext::CreateOffscreen(width, height, &error);
  if (!context || !context->MakeCurrent()) {
    // The answer is the failure; its cause goes to standard error only.
    LogConsoleProgramError(kNoViewContext, error.c_str());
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
  view.viewWidth = width;
  view.viewHeight = height;
  // An offscreen buffer has a fixed size: a context of the new size replaces
  // it (an empty size has none; the context stays).
  if (view.glContext && width > 0 && height > 0 &&
      (view.glContext->GetWidth() != width || view.glContext->GetHeight() != height))
    CreateViewContext(app);
  if (!MakeViewCurrent(app)) return;
  InitViewGLState(app);
}

void InitViewGLState(TrackingApp& app) {
  vusTrackingViewState& view = app.GetViewState();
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

bool ReadViewPixels(TrackingApp& app, std::vector<uint8_t>& rgba) {
  vusTrackingViewState& view = app.GetViewState();
  return view.glContext && view.glContext->ReadPixelsRGBA(rgba);
}
