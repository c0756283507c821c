#pragma once
// Light logging header: levels, the process-wide mask and the call-site macros.
// Callers test the mask before formatting; VU_LOG does that for them.

#include <cstdint>

enum vucLogLevel : int32_t {
  vucLogLevel_None = 0,
  vucLogLevel_Debug = 2,
  vucLogLevel_Trace = 4,
  vucLogLevel_Error = 8,
  vucLogLevel_Critical = 16,
  vucLogLevel_Warning = 32,
  vucLogLevel_Info = 64,
};

class vucLogManager;

/// Process-wide level mask, initially 120 (error, critical, warning, info); -1 enables all.
extern int32_t LogLevelMask;
/// The process-wide manager; null before LogInit and after the last LogShutdown.
extern vucLogManager* g_LogManager;

inline bool LogLevelEnabled(int level) { return (LogLevelMask & level) != 0; }

/// Formats and dispatches one record; does nothing without a manager.
void LogPrint(vucLogManager* manager, int category, int level, int line, const char* file,
              const char* format, ...) __attribute__((format(printf, 6, 7)));
/// Bare text without level, line or file.
void LogPrintRaw(vucLogManager* manager, int category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define VU_LOG(level, ...)                                                       \
  do {                                                                           \
    if (LogLevelMask & (level))                                                  \
      LogPrint(g_LogManager, 0, (level), __LINE__, __FILE__, __VA_ARGS__);       \
  } while (0)

/// The same with a source place of the caller's choosing (a fixed line and file).
#define VU_LOG_AT(level, line, file, ...)                                        \
  do {                                                                           \
    if (LogLevelMask & (level))                                                  \
      LogPrint(g_LogManager, 0, (level), (line), (file), __VA_ARGS__);           \
  } while (0)

#define VU_LOG_DEBUG(...) VU_LOG(vucLogLevel_Debug, __VA_ARGS__)
#define VU_LOG_TRACE(...) VU_LOG(vucLogLevel_Trace, __VA_ARGS__)
#define VU_LOG_ERROR(...) VU_LOG(vucLogLevel_Error, __VA_ARGS__)
#define VU_LOG_CRITICAL(...) VU_LOG(vucLogLevel_Critical, __VA_ARGS__)
#define VU_LOG_WARNING(...) VU_LOG(vucLogLevel_Warning, __VA_ARGS__)
#define VU_LOG_INFO(...) VU_LOG(vucLogLevel_Info, __VA_ARGS__)
