/*
 * Checks that an offscreen GL context refuses bad sizes with a message, and that its pixels can be
 * read only while it is current, four bytes each.
 */
#include "platform/vuPlatformGL.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

TEST(PlatformGLTest, RefusesSizesOutOfRange) {
  for (auto size : {std::pair<int, int>(0, 10), {10, -1}, {9000, 10}}) {
    std::string error;
    EXPECT_EQ(vucPlatformGLContext::CreateOffscreen(size.first, size.second, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

TEST(PlatformGLTest, RendersOffscreenAndReadsBackTopRowFirst) {
  std::string error;
  auto context = vucPlatformGLContext::CreateOffscreen(16, 8, &error);
  ASSERT_NE(context, nullptr) << error;
  EXPECT_STRNE(context->GetBackendName(), "");
  std::vector<uint8_t> pixels;
  EXPECT_FALSE(context->ReadPixelsRGBA(pixels));  // not current yet
  ASSERT_TRUE(context->MakeCurrent());
  EXPECT_NE(PlatformGLGetProcAddress("glGenBuffersARB"), nullptr);

  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Red over the upper half of the view (y > 0 in normalised coordinates).
  glColor3f(1, 0, 0);
  // GL's y axis points up, so y from 0 to 1 fills rows 0 to 3 of the 8 read back.
  glRectf(-1, 0, 1, 1);
  ASSERT_TRUE(context->ReadPixelsRGBA(pixels));
  ASSERT_EQ(pixels.size(), 16u * 8u * 4u);
  EXPECT_EQ(pixels[0], 255);                  // top-left: red
  EXPECT_EQ(pixels[2], 0);
  // Row 7 starts at byte 7 * 16 * 4 = 448; + 2 is its blue.
  EXPECT_EQ(pixels[(7 * 16) * 4 + 2], 255);   // bottom-left: blue
  context->DoneCurrent();
  EXPECT_FALSE(context->ReadPixelsRGBA(pixels));
}
