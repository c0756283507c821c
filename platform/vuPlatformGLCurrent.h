#pragma once
// Hands an on-screen GL context (GLX) from one thread to another: a context
// can be current on one thread at a time, so its user releases it before
// another thread makes it current.

struct vusPlatformGLCurrent {
  void* display = nullptr;
  unsigned long drawDrawable = 0;
  unsigned long readDrawable = 0;
  void* context = nullptr;
  bool IsSet() const { return context != nullptr; }
};

/// Releases the context current on the calling thread, remembering it in
/// `saved`; false (saved cleared) when none is current.
bool PlatformGLReleaseCurrent(vusPlatformGLCurrent& saved);
/// The context current on the calling thread, null when none.
void* PlatformGLCurrentContext();
/// Makes the remembered context current on the calling thread; false when
/// the window system refuses (the context is still current elsewhere).
bool PlatformGLMakeCurrent(const vusPlatformGLCurrent& saved);

/// OGRE makes its windows on an X connection of its own (`display`) and only
/// flushes them before its GL connection asks the server about them: a busy
/// server can answer first, about a window it does not know yet. From now on
/// every request on that connection waits for the server to carry it out.
void PlatformGLSynchronizeWindowConnection(void* display);

/// Test seam (VU_TEST_X_WINDOW_DELAY_MS=n, 1..5000): the server holds the
/// requests made on the window connection after this call for n ms, so that
/// the next window made there reaches it long after a GL connection asks
/// about it, unless the connection waits for it. Nothing without the variable.
void PlatformGLDelayNextWindow(void* display);
