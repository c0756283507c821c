/*
 * Expands the printf-style message into a string, then splits the flags into box kind and icon:
 * 0x21 gives kind 1, icon 2.
 */
#include "core/Error/vuReportErrorF.h"

#include <cstdarg>
#include <string>

#include "core/Base/vuString.h"

int ReportErrorF(const char* title, int flags, const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  FormatStringV(text, format ? format : "", args);
  va_end(args);
  return ShowMessageBox(title, text.c_str(), flags & VU_REPORTF_KIND_MASK,
                        (flags >> VU_REPORTF_ICON_SHIFT) & 0x0F);
}
