#pragma once
// OpenGL buffer-object entry points, reached through the current context's
// loader (the system's GL header declares only OpenGL 1.x).

#include <GL/gl.h>
#include <GL/glext.h>

struct vusGLBufferCalls {
  PFNGLGENBUFFERSARBPROC gen = nullptr;
  PFNGLDELETEBUFFERSARBPROC del = nullptr;
  PFNGLBINDBUFFERARBPROC bind = nullptr;
  PFNGLBUFFERDATAARBPROC data = nullptr;
  PFNGLMAPBUFFERARBPROC map = nullptr;
  PFNGLUNMAPBUFFERARBPROC unmap = nullptr;
  /// Loads them from the current context; false when one is missing.
  bool Load();
};
