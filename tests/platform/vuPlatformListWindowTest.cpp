// The list dialog's own window taken away by another client: the dialog
// answers Cancel instead of waiting for ever for an answer that cannot come.

#include <gtest/gtest.h>
#include "vuPrivateDisplay.h"
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformListWindow.h"

namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The top-level window named `name` (a child of the root), or 0.
::Window FindTopLevel(Display* display, const std::string& name) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title) {
      if (name == title) found = children[i];
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

TEST(PlatformListWindow, ADialogTakenAwayAnswersCancel) {
  VU_REQUIRE_DISPLAY();
  const std::string caption = "list dialog taken away";
  std::atomic<bool> destroyed{false};
  // The handler is the process's: the dialog's own connection meets the
  // destroyed window too, and may read its error after the other thread ends.
  XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
  std::thread other([&] {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!destroyed && std::chrono::steady_clock::now() < end) {
      if (const ::Window window = FindTopLevel(display, caption)) {
        XDestroyWindow(display, window);
        XSync(display, False);
        destroyed = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    XCloseDisplay(display);
  });
  std::string failure;
  const int answer = ShowTopmostListWindow(caption.c_str(), {"first", "second"}, 0, &failure);
  other.join();
  XSetErrorHandler(previous);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(answer, vucListDialog_Cancel) << failure;
}

}  // namespace
