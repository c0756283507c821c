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
