#pragma once
// Offscreen OpenGL contexts (keyframe renderers, picking, tests): EGL on Mesa,
// a pbuffer on the surfaceless platform first, then a pbuffer on the default
// display; OSMesa last. The context is a compatibility profile, so the fixed
// function calls of the engine work in it. It renders into its own RGBA8
// colour buffer with a 24-bit depth buffer, bottom row first as OpenGL does.
//
// A context belongs to the thread that makes it current; calls on one context
// from two threads need the caller's own lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class vucPlatformGLContext {
 public:
  ~vucPlatformGLContext();
  vucPlatformGLContext(const vucPlatformGLContext&) = delete;
  vucPlatformGLContext& operator=(const vucPlatformGLContext&) = delete;

  /// A context of width x height pixels (each 1 to 8192), not yet current.
  /// Null on failure, with the reason of every backend tried in *error.
  /// VU_GL_BACKEND = "egl" or "osmesa" restricts the backends tried.
  static std::unique_ptr<vucPlatformGLContext> CreateOffscreen(int width, int height,
                                                               std::string* error = nullptr);

  /// Makes the context current on the calling thread.
  bool MakeCurrent();
  /// Leaves the calling thread without a current context (when this one is current).
  void DoneCurrent();

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  /// "EGL surfaceless pbuffer", "EGL pbuffer" or "OSMesa".
  const char* GetBackendName() const;

  /// The colour buffer as width x height x 4 bytes (R, G, B, A), top row first.
  /// The context must be current. False when it is not.
  bool ReadPixelsRGBA(std::vector<uint8_t>& out) const;

  struct Impl;

 private:
  explicit vucPlatformGLContext(std::unique_ptr<Impl> impl, int width, int height);
  std::unique_ptr<Impl> m_impl;
  int m_width;
  int m_height;
};

/// Address of an OpenGL entry point (extensions included) for the context
/// current on the calling thread; null when there is none.
void* PlatformGLGetProcAddress(const char* name);
