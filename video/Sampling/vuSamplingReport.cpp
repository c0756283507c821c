/*
 * Expands a printf-style report into a fixed-size buffer, then sends it to whichever of two
 * destinations the shared channel setting selects. Warnings return to the caller, while stops use
 * the raising variant of the same destination.
 */
#include "video/Sampling/vuSamplingReport.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/Error/vuErrorManager.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuLog.h"

namespace {

std::atomic<vucSamplingReportChannel> g_channel{vucSamplingReportChannel::LogManager};

void Format(char (&text)[VU_ERRMGR_TEXT_SIZE], const char* format, va_list args) {
  // Longer text is cut to the buffer size and still ends with a null.
  std::vsnprintf(text, sizeof text, format, args);
}

}  // namespace

void SamplingSetReportChannel(vucSamplingReportChannel channel) { g_channel = channel; }
vucSamplingReportChannel SamplingGetReportChannel() { return g_channel; }

const char* SamplingReportSource(const char* file, const char* programSource) {
  return g_channel == vucSamplingReportChannel::ErrorManager ? programSource : file;
}

void SamplingReportWarning(int line, const char* file, const char* format, ...) {
  const bool toErrorManager = g_channel == vucSamplingReportChannel::ErrorManager;
  // Skips the formatting when the log would drop the warning. The level applies to the log channel
  // only.
  if (!toErrorManager && !LogLevelEnabled(vucLogLevel_Warning)) return;
  char text[VU_ERRMGR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  Format(text, format, args);
  va_end(args);
  // The finished text is passed as an argument of "%s", so percent signs in it are not expanded a
  // second time.
  if (toErrorManager)
    ErrorManagerPrint(VU_ERRMGR_WARNING, line, file, "%s", text);
  else
    LogPrint(g_LogManager, 0, vucLogLevel_Warning, line, file, "%s", text);
}

void SamplingReportStop(int line, const char* file, const char* format, ...) {
  char text[VU_ERRMGR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  Format(text, format, args);
  va_end(args);
  // No log level is consulted for a stop. Line and file are passed twice on the tracking channel,
  // as the report's source and inside its text.
  if (g_channel == vucSamplingReportChannel::ErrorManager)
    ErrorManagerPrint(VU_ERRMGR_RAISE | VU_ERRMGR_MESSAGEBOX | VU_ERRMGR_ERROR, line, file,
                      "%s Failed line %d in file %s - Application must Exit for the following "
                      "reason: %s",
                      "", line, file, text);
  else
    ReportError(line, file, true, VU_CRITICAL_ERROR_CAPTION, "%s", text);
}
