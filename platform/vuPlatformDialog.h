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

/// How a list dialog stands among the other windows.
struct vusListDialogStyle {
  /// A window with a list box, OK and Cancel that stays above the others,
  /// fully opaque, opens centred in the work area and is centred again and
  /// raised at each redraw (false: the message box above).
  bool topmost = false;
};

/// Shows the dialog and waits for the user. `selected` outside the list
/// selects the first entry. Answers the chosen index or vucListDialog_Cancel
/// (always Cancel for an empty list; an answer outside the list counts as
/// Cancel). When the display refuses the dialog, or there is none (VU_HEADLESS
/// not set), it answers as a headless run and `failure` (if given) receives
/// the reason ("no display" for none). The handler and a headless
/// run answer whatever the style.
int PlatformListDialog(const char* caption, const std::vector<std::string>& entries, int selected,
                       std::string* failure = nullptr,
                       const vusListDialogStyle& style = vusListDialogStyle());

/// What a save-file dialog is given: the filter's label and pattern, the
/// proposed file and the folder it starts in.
struct vusSaveDialogRequest {
  std::string filterLabel;    ///< e.g. "video file"
  std::string filterPattern;  ///< e.g. "*.mov"
  std::string initialFile;
  std::string initialFolder;
};

/// Receives every save dialog in place of the screen: true with the chosen
/// path, false when the user cancelled.
using vucSaveDialogHandler =
    std::function<bool(const vusSaveDialogRequest& request, std::string& chosen)>;

/// Installs the handler for all threads; an empty handler restores the default.
void SetSaveDialogHandler(vucSaveDialogHandler handler);

/// Asks for the file to write: true with `chosen` set, false when cancelled.
/// The screen shows the proposed file with "Save" and "Cancel" (SDL2 has no
/// file browser); with no display, or VU_HEADLESS, it answers as cancelled.
bool PlatformSaveDialog(const vusSaveDialogRequest& request, std::string& chosen);
