/*
 * Looks up six OpenGL buffer-object functions through the platform's loader and stores them as
 * typed pointers; a null pointer makes Load return false, and the caller must then not call
 * through the table.
 */
#include "geometry/Geometry/vuGLBufferCalls.h"

#include "platform/vuPlatformGL.h"

bool vusGLBufferCalls::Load() {
  gen = reinterpret_cast<PFNGLGENBUFFERSARBPROC>(
      PlatformGLGetProcAddress("glGenBuffersARB"));
  del = reinterpret_cast<PFNGLDELETEBUFFERSARBPROC>(
      PlatformGLGetProcAddress("glDeleteBuffersARB"));
  bind = reinterpret_cast<PFNGLBINDBUFFERARBPROC>(
      PlatformGLGetProcAddress("glBindBufferARB"));
  data = reinterpret_cast<PFNGLBUFFERDATAARBPROC>(
      PlatformGLGetProcAddress("glBufferDataARB"));
  map = reinterpret_cast<PFNGLMAPBUFFERARBPROC>(
      PlatformGLGetProcAddress("glMapBufferARB"));
  unmap = reinterpret_cast<PFNGLUNMAPBUFFERARBPROC>(
      PlatformGLGetProcAddress("glUnmapBufferARB"));
  return gen && del && bind && data && map && unmap;
}
