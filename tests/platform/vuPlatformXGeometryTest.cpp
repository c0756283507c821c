// The process's XGetGeometry as a library opened at run time (the GL driver)
// finds it: a window another client destroyed answers failure with no size,
// not with what the caller's variables held.

#include <gtest/gtest.h>
#include "vuPrivateDisplay.h"
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

using vufGetGeometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*,
                                  unsigned int*, unsigned int*, unsigned int*);

TEST(PlatformXGeometry, AWindowDestroyedByAnotherClientAnswersNoSize) {
  VU_REQUIRE_DISPLAY();
  Display* own = XOpenDisplay(nullptr);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
  const Window window =
      XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 320, 240, 0, 0, 0);
  XSync(own, False);
  const auto getGeometry = reinterpret_cast<vufGetGeometry>(dlsym(RTLD_DEFAULT, "XGetGeometry"));
  ASSERT_NE(getGeometry, nullptr);

  Window root = 0;
  int x = -1, y = -1;
  unsigned int width = 0, height = 0, border = 7, depth = 0;
  ASSERT_NE(getGeometry(own, window, &root, &x, &y, &width, &height, &border, &depth), 0);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 240u);

  XDestroyWindow(other, window);
  XSync(other, False);
  root = 1;
  x = y = 12345;
  width = height = border = depth = 0xdeadbeefu;
  EXPECT_EQ(getGeometry(own, window, &root, &x, &y, &width, &height, &border, &depth), 0);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(border, 0u);
  EXPECT_EQ(depth, 0u);
  EXPECT_EQ(root, 0u);

  XSetErrorHandler(previous);
  XCloseDisplay(other);
  XCloseDisplay(own);
}

}  // namespace
