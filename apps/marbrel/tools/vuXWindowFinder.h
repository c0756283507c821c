#pragma once
// Finds an X window by its name, searching the tree below a window; shared by
// the tool that closes a headless run and the program's tests. Windows of
// other programs may go away during the walk: their errors are ignored
// (Xlib's default handler would end this process).

#include <X11/Xlib.h>

#include <string>

namespace vuXWindowFinderDetail {
inline int IgnoreError(Display*, XErrorEvent*) { return 0; }

inline Window Find(Display* display, Window window, const std::string& name) {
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
      result = Find(display, children[i], name);
    if (children) XFree(children);
  }
  return result;
}
}  // namespace vuXWindowFinderDetail

inline Window FindXWindowByName(Display* display, Window window, const std::string& name) {
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(&vuXWindowFinderDetail::IgnoreError);
  const Window result = vuXWindowFinderDetail::Find(display, window, name);
  XSync(display, False);  // errors of the walk reach the ignoring handler
  XSetErrorHandler(previous);
  return result;
}
