// Presses Escape in the X window of the given name, as a user would, so that
// a program running headless ends the way it ends on screen.
//   vu_close_window <window name>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>

#include "tests/support/vuXWindowFinder.h"

namespace {

const char kUsage[] = "usage: %s <window name>\n";
const char kNoDisplay[] = "no X display\n";
const char kNoWindow[] = "no window named %s\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, kNoDisplay);
    return 1;
  }
  const Window window = FindXWindowByName(argv[1]);
  if (!window) {
    std::fprintf(stderr, kNoWindow, argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
  XTestFakeKeyEvent(display, escape, True, CurrentTime);
  XTestFakeKeyEvent(display, escape, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
