#pragma once
// Finds an X window by its name, searching the tree below a window; shared by
// the tool that closes a headless run and the program's tests.

#include <X11/Xlib.h>

#include <string>

inline Window FindXWindowByName(Display* display, Window window, const std::string& name) {
  char* windowName = nullptr;
  if (XFetchName(display, window, &windowName) && windowName) {
    const bool found = name == windowName;
    XFree(windowName);
    if (found) return window;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window result = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !result; ++i)
      result = FindXWindowByName(display, children[i], name);
    if (children) XFree(children);
  }
  return result;
}
