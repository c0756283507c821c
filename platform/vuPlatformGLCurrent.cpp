#include "platform/vuPlatformGLCurrent.h"

#include <GL/glx.h>

bool PlatformGLReleaseCurrent(vusPlatformGLCurrent& saved) {
  saved = vusPlatformGLCurrent();
  GLXContext context = glXGetCurrentContext();
  Display* display = glXGetCurrentDisplay();
  if (!context || !display) return false;
  saved.display = display;
  saved.drawDrawable = glXGetCurrentDrawable();
  saved.readDrawable = glXGetCurrentReadDrawable();
  saved.context = context;
  glFlush();
  return glXMakeContextCurrent(display, None, None, nullptr) == True;
}

void* PlatformGLCurrentContext() { return glXGetCurrentContext(); }

bool PlatformGLMakeCurrent(const vusPlatformGLCurrent& saved) {
  if (!saved.IsSet()) return false;
  return glXMakeContextCurrent(static_cast<Display*>(saved.display), saved.drawDrawable,
                               saved.readDrawable, static_cast<GLXContext>(saved.context)) == True;
}
