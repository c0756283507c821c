#pragma once
// Test helper: an offscreen OpenGL context made current for the test's life,
// with pixel probes on the read-back colour buffer (top row first).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/vuPlatformGL.h"

class vuGLTestContext {
 public:
  vuGLTestContext(int width, int height) {
    std::string error;
    m_context = vucPlatformGLContext::CreateOffscreen(width, height, &error);
    if (m_context && !m_context->MakeCurrent()) m_context.reset();
    m_error = error;
  }
  ~vuGLTestContext() {
    if (m_context) m_context->DoneCurrent();
  }
  bool Ok() const { return m_context != nullptr; }
  const std::string& Error() const { return m_error; }
  vucPlatformGLContext& Context() { return *m_context; }

  /// Reads the colour buffer; pixel (x, y) counts y from the top row.
  void Read() { ASSERT_TRUE(m_context->ReadPixelsRGBA(m_pixels)); }
  const uint8_t* Pixel(int x, int y) const {
    return &m_pixels[(static_cast<size_t>(y) * m_context->GetWidth() + x) * 4];
  }
  bool IsColour(int x, int y, int r, int g, int b, int tolerance = 8) const {
    const uint8_t* p = Pixel(x, y);
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
  }

 private:
  std::unique_ptr<vucPlatformGLContext> m_context;
  std::string m_error;
  std::vector<uint8_t> m_pixels;
};

/// Fails the test when no offscreen context can be made.
#define VU_REQUIRE_GL(ctx) ASSERT_TRUE((ctx).Ok()) << "no offscreen OpenGL: " << (ctx).Error()
