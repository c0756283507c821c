/*
 * Moves a GLX context between threads by recording what is current, releasing it, and making the
 * same record current elsewhere. A second group of functions controls the timing of an X
 * connection: one makes its requests synchronous, the other has the server hold them back for a
 * set time. The two share g_synchronized, so that the delay can suspend the synchronous mode and
 * restore it afterwards.
 */
#include "platform/vuPlatformGLCurrent.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

bool PlatformGLReleaseCurrent(vusPlatformGLCurrent& saved) {
  // The record is filled before the release, because afterwards GLX has nothing current to report.
  // If the release itself is refused, the answer is false but saved still describes the context.
  saved = vusPlatformGLCurrent();
  GLXContext context = glXGetCurrentContext();
  Display* display = glXGetCurrentDisplay();
  if (!context || !display) return false;
  saved.display = display;
  saved.drawDrawable = glXGetCurrentDrawable();
  saved.readDrawable = glXGetCurrentReadDrawable();
  saved.context = context;
  // Sends off the commands issued so far before the context changes threads.
  glFlush();
  return glXMakeContextCurrent(display, None, None, nullptr) == True;
}

void* PlatformGLCurrentContext() { return glXGetCurrentContext(); }

bool PlatformGLMakeCurrent(const vusPlatformGLCurrent& saved) {
  if (!saved.IsSet()) return false;
  return glXMakeContextCurrent(static_cast<Display*>(saved.display), saved.drawDrawable,
                               saved.readDrawable, static_cast<GLXContext>(saved.context)) == True;
}

namespace {

// The connection PlatformGLSynchronizeWindowConnection set waiting.
std::atomic<Display*> g_synchronized{nullptr};

}  // namespace

void PlatformGLSynchronizeWindowConnection(void* display) {
  if (!display) return;
  XSynchronize(static_cast<Display*>(display), True);
  // Remembered so that PlatformGLDelayNextWindow can put the synchronous mode back; a later call
  // with another connection replaces it.
  g_synchronized = static_cast<Display*>(display);
}

void PlatformGLDelayNextWindow(void* display) {
  const char* text = std::getenv("VU_TEST_X_WINDOW_DELAY_MS");
  const int milliseconds = text ? std::atoi(text) : 0;
  // Unset, non-numeric, negative or over-long values all end here: atoi() gives 0 for text without
  // a number.
  if (!display || milliseconds <= 0 || milliseconds > 5000) return;
  Display* connection = static_cast<Display*>(display);
  // A counter of a connection of the seam's own: the window connection waits
  // for it (an await of the synchronisation extension), which a thread of
  // the seam sets once the time is up.
  Display* holder = XOpenDisplay(DisplayString(connection));
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!holder || !XSyncQueryExtension(holder, &eventBase, &errorBase) ||
      !XSyncInitialize(holder, &major, &minor) || !XSyncInitialize(connection, &major, &minor)) {
    if (holder) XCloseDisplay(holder);
    return;
  }
  XSyncValue zero, one;
  XSyncIntToValue(&zero, 0);
  XSyncIntToValue(&one, 1);
  const XSyncCounter counter = XSyncCreateCounter(holder, zero);
  // Requests of two connections have no fixed order, so the counter must exist on the server
  // before the other connection names it.
  XSync(holder, False);
  XSyncWaitCondition condition{};
  condition.trigger.counter = counter;
  condition.trigger.value_type = XSyncAbsolute;
  condition.trigger.wait_value = one;
  // Met once the counter is at least 1; it starts at 0 and the thread below sets it to 1.
  condition.trigger.test_type = XSyncPositiveComparison;
  XSyncIntToValue(&condition.event_threshold, 0);
  // Keeps other threads from sending requests while the synchronous mode is off. Xlib's lock works
  // only after XInitThreads().
  XLockDisplay(connection);
  // Sent without waiting for it, even on a synchronised connection.
  XSynchronize(connection, False);
  XSyncAwait(connection, &condition, 1);
  // Without the synchronous mode the await would stay in Xlib's buffer; this sends it.
  XFlush(connection);
  if (g_synchronized.load() == connection) XSynchronize(connection, True);
  XUnlockDisplay(connection);
  // The thread owns holder from here on and works with copies, so this function can return at
  // once. Setting the counter lets the server go on with the held requests.
  std::thread([holder, counter, one, milliseconds] {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    XSyncSetCounter(holder, counter, one);
    XSyncDestroyCounter(holder, counter);
    XCloseDisplay(holder);
  }).detach();
}
