#pragma once
// Application-modal message box without owner window (SDL2).
// Every box is logged. When VU_HEADLESS is set to anything but "" or "0" (an
// unattended run), nothing is shown and the box answers its default. A box
// that cannot be shown (no display: DISPLAY and WAYLAND_DISPLAY unset, or the
// display refused it) answers vucMessageBoxAnswer_None. Tests script answers
// with a handler.

#include <functional>
#include <string>

enum vucMessageBoxKind : int {
  vucMessageBoxKind_Ok = 0,  ///< also every unknown kind
  vucMessageBoxKind_OkCancel = 1,
  vucMessageBoxKind_YesNo = 2,
  vucMessageBoxKind_YesNoCancel = 3,
  vucMessageBoxKind_AbortRetryIgnore = 4,
};

enum vucMessageBoxIcon : int {
  vucMessageBoxIcon_None = 0,  ///< also every unknown icon
  vucMessageBoxIcon_Error = 1,
  vucMessageBoxIcon_Warning = 2,
};

enum vucMessageBoxAnswer : int {
  vucMessageBoxAnswer_None = 0,  ///< closed without a button
  vucMessageBoxAnswer_Ok = 1,
  vucMessageBoxAnswer_Cancel = 2,
  vucMessageBoxAnswer_Yes = 3,
  vucMessageBoxAnswer_No = 4,
  vucMessageBoxAnswer_Abort = 5,
  vucMessageBoxAnswer_Retry = 6,
  vucMessageBoxAnswer_Ignore = 7,
};

/// Receives every box in place of the screen; returns a vucMessageBoxAnswer.
using vucMessageBoxHandler =
    std::function<int(const char* caption, const char* text, int kind, int icon)>;

/// Installs the handler for all threads; an empty handler restores the default.
void SetMessageBoxHandler(vucMessageBoxHandler handler);

/// The answer of a box in an unattended run (VU_HEADLESS): its default, the
/// first button (Ok, Yes, Yes, Abort).
int MessageBoxDefaultAnswer(int kind);

/// True in an unattended run (VU_HEADLESS).
bool MessageBoxUnattended();

/// True when boxes cannot or must not be shown (no display, VU_HEADLESS).
bool MessageBoxIsHeadless();

/// The dialog hook: message boxes and dialogs that the thread which installed
/// it opens show above every other window and fully opaque (a splash window
/// stays below them). One process-wide slot; the last install holds it.
void PlatformInstallDialogHook();
/// Empties the slot, from any thread; false when it held no hook.
bool PlatformRemoveDialogHook();
/// True when the slot holds the hook of the calling thread.
bool PlatformDialogHookApplies();

/// Shows the box and waits for the user; returns a vucMessageBoxAnswer.
/// Null caption or text count as "". A box that cannot be shown answers
/// vucMessageBoxAnswer_None and `failure` (if given) receives the reason.
int PlatformMessageBox(const char* caption, const char* text, int kind, int icon,
                       std::string* failure = nullptr);
