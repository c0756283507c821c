// A window made on one X connection and made current for GL through another,
// as OGRE's GL windows are: with the seam holding the window back, a
// connection that is only flushed lets the GL connection ask about a window
// the server does not know yet (BadDrawable); a synchronised one never does.

#include <gtest/gtest.h>
#include "vuPrivateDisplay.h"
#include "vuSanitizer.h"
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vuPlatformGLCurrent.h"

namespace {

std::vector<std::string> g_errors;

int RecordXError(Display* display, XErrorEvent* error) {
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  g_errors.push_back(text);
  return 0;
}

// The window made and flushed on `windows`, then made current with a new
// context on `gl`, as OGRE does; the errors the server answered meanwhile.
std::vector<std::string> MakeCurrentOnAFreshWindow(Display* windows, Display* gl) {
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo* visual = glXChooseVisual(gl, DefaultScreen(gl), attributes);
  if (!visual) return {"no GL visual"};
  const ::Window root = RootWindow(windows, visual->screen);
  XSetWindowAttributes set{};
  set.colormap = XCreateColormap(windows, root, visual->visual, AllocNone);
  XSync(windows, False);
  g_errors.clear();
  XErrorHandler previous = XSetErrorHandler(&RecordXError);
  PlatformGLDelayNextWindow(windows);
  const ::Window window = XCreateWindow(windows, root, 0, 0, 64, 64, 0, visual->depth, InputOutput,
                                        visual->visual, CWColormap, &set);
  XMapWindow(windows, window);
  XFlush(windows);
  GLXContext context = glXCreateContext(gl, visual, nullptr, True);
  glXMakeCurrent(gl, window, context);
  glXMakeCurrent(gl, None, nullptr);
  glXDestroyContext(gl, context);
  XSync(gl, False);
  XSync(windows, False);
  XSetErrorHandler(previous);
  XDestroyWindow(windows, window);
  XFreeColormap(windows, set.colormap);
  XSync(windows, False);
  XFree(visual);
  return g_errors;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST(PlatformGLWindowConnection, AWindowExistsBeforeGLAsksAboutItOnceTheConnectionWaits) {
  VU_REQUIRE_DISPLAY();
  XInitThreads();
  // Longer than the GL connection takes to make its context and ask, however
  // slow the machine (the seam takes up to 5 s).
  const long hold = std::min<long>(5000, vuTest::ScaledWait(1).count());
  setenv("VU_TEST_X_WINDOW_DELAY_MS", std::to_string(hold).c_str(), 1);
  // Kept open throughout: the server resets when its last client leaves.
  Display* keeper = XOpenDisplay(nullptr);
  ASSERT_NE(keeper, nullptr);
  for (const bool synchronised : {false, true}) {
    SCOPED_TRACE(synchronised ? "synchronised" : "flushed only");
    Display* windows = XOpenDisplay(nullptr);
    Display* gl = XOpenDisplay(nullptr);
    ASSERT_TRUE(windows && gl);
    if (synchronised) PlatformGLSynchronizeWindowConnection(windows);
    const std::vector<std::string> errors = MakeCurrentOnAFreshWindow(windows, gl);
    if (synchronised)
      EXPECT_TRUE(errors.empty()) << Joined(errors);
    else  // the seam makes the race certain
      EXPECT_FALSE(errors.empty());
    XCloseDisplay(gl);
    XCloseDisplay(windows);
  }
  unsetenv("VU_TEST_X_WINDOW_DELAY_MS");
  XCloseDisplay(keeper);
}

}  // namespace
