/*
 * Turns system error numbers into one-line log entries; both report functions return the same
 * failure code whether or not anything is logged, so callers can return it directly.
 */
#include "core/Base/vuException.h"

#include "core/Log/vuLog.h"
#include "platform/vuPlatformError.h"

std::string FormatSystemError(int error) {
  std::string text = PlatformErrorText(error);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

int ReportSystemErrorText(const char* call, int error, const char* text, const char* file,
                          int line) {
  if (LogLevelEnabled(vucLogLevel_Error))
    LogPrint(g_LogManager, 0, vucLogLevel_Error, line, file, "system call failed: %s [%d:%s]",
             call, error, text ? text : "");
  return VU_SYSTEM_CALL_FAILED;
}

int ReportSystemError(const char* call, int error, const char* file, int line) {
  // Nothing is formatted when the error level is masked.
  if (!LogLevelEnabled(vucLogLevel_Error)) return VU_SYSTEM_CALL_FAILED;
  // The temporary string lives until the call returns, so its pointer stays valid while the entry
  // is logged.
  return ReportSystemErrorText(call, error, FormatSystemError(error).c_str(), file, line);
}
