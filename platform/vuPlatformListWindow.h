#pragma once
// The list dialog as a window of its own (Xlib, on a connection of its own):
// a list box with the entries, OK and Cancel. The window asks to stay above
// the others (_NET_WM_STATE_ABOVE) and to be fully opaque, opens centred in
// the work area, and each redraw (Expose) centres it again and raises it, so
// that nothing hides it while the user has not answered. Internal to
// PlatformListDialog; blocks the calling thread until the user answers.

#include <string>
#include <vector>

/// Answer of ShowTopmostListWindow when the window could not be made.
constexpr int vucListWindow_NotShown = -2;

/// The chosen index, vucListDialog_Cancel, or vucListWindow_NotShown with the
/// reason in `failure`. `selected` must lie in the list.
int ShowTopmostListWindow(const char* caption, const std::vector<std::string>& entries,
                          int selected, std::string* failure);
