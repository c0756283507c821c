#pragma once
// Application-modal list chooser without owner window: a caption, a list of
// entries with one selected, OK and Cancel. Built on SDL2's message box: the
// text lists the entries with their numbers, one button per number picks its
// entry, the selected entry's button is the default, Cancel (or Escape)
// gives up. With no display, or when VU_HEADLESS is set (as for message
// boxes), nothing is shown and the dialog answers OK with the selected entry.
// Tests script answers with a handler.

#include <functional>
#include <string>
#include <vector>

/// Answer of a dialog ended without choosing (Cancel, closed).
constexpr int vucListDialog_Cancel = -1;

/// Receives every dialog in place of the screen: the index of the entry
/// chosen with OK, or vucListDialog_Cancel.
using vucListDialogHandler = std::function<int(
    const char* caption, const std::vector<std::string>& entries, int selected)>;

/// Installs the handler for all threads; an empty handler restores the default.
void SetListDialogHandler(vucListDialogHandler handler);

/// Shows the dialog and waits for the user. `selected` outside the list
/// selects the first entry. Answers the chosen index or vucListDialog_Cancel
/// (always Cancel for an empty list; an answer outside the list counts as
/// Cancel). When the display refuses the dialog it answers as a headless run
/// and `failure` (if given) receives the reason.
int PlatformListDialog(const char* caption, const std::vector<std::string>& entries, int selected,
                       std::string* failure = nullptr);
