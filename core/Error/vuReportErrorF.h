#pragma once
// ReportErrorF: a formatted message in a box of the error reporter's
// message-box function, for the tracking application and the output thread.

/// Bits of ReportErrorF's flags: the box kind (ShowMessageBox kinds: 0 OK,
/// 1 OK/Cancel, 2 Yes/No, 3 Yes/No/Cancel, 4 Abort/Retry/Ignore) and the icon
/// (0 none, 1 error, 2 warning). Flags 0: an OK button, no icon.
enum : int {
  VU_REPORTF_KIND_MASK = 0x0F,
  VU_REPORTF_ICON_SHIFT = 4,
  VU_REPORTF_ICON_ERROR = 1 << VU_REPORTF_ICON_SHIFT,
  VU_REPORTF_ICON_WARNING = 2 << VU_REPORTF_ICON_SHIFT,
};

/// Formats the message and shows it under the title (the box is logged too);
/// answers the button pressed (ShowMessageBox's answer, 0 when none).
int ReportErrorF(const char* title, int flags, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
