#include "core/Error/vuErrorManager.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/Base/vuString.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuLogManager.h"
#include "core/Log/vuStandardListeners.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformSharedLibrary.h"

namespace {

// Source names the report gives for its own messages.
const char kSourceName[] = ".\\Error\\vuErrorManager";
const char kCannotCreateFile[] =
    "Cannot even create the warnings file !!\n    Verify file Write protection.";
const char kRaising[] = "   Raising exception";
const char kWatcherLibrary[] = "Sentrel.so";
const char kWatcherFunction[] = "vuSetError";

/// (flag word, message, line, file).
using SetErrorFn = void (*)(int32_t flags, const char* message, int32_t line, const char* file);

// Set while this thread reports what the log handed over: such a line is in
// the log already.
thread_local bool t_fromLog = false;
// Set while this thread hands one of the report's lines to the log.
thread_local bool t_intoLog = false;

/// Hands core log records to the report: errors as errors, the rest as level 1.
/// A line the report itself hands to the log (the log's own file as warnings
/// file) is not handed back: it has been reported once.
class vucvuCoreListener : public vucLogListener {
 public:
  void Log(const vucLogRecord& record) override {
    if (t_intoLog) return;
    FromLog scope;
    ErrorManagerReport(record.level == vucLogLevel_Error ? VU_ERRMGR_ERROR : VU_ERRMGR_WARNING,
                       record.line, record.file.c_str(), record.message.c_str());
  }
  void Print(const std::string& text) override {
    if (t_intoLog) return;
    FromLog scope;
    ErrorManagerReport(VU_ERRMGR_WARNING, -1, "", text.c_str());
  }

 private:
  struct FromLog {
    FromLog() : m_was(t_fromLog) { t_fromLog = true; }
    ~FromLog() { t_fromLog = m_was; }
    bool m_was;
  };
};

FILE* s_warningsFile = nullptr;
// The warnings file is the engine log's own file: lines go through the log.
std::atomic<bool> s_linesIntoLog{false};
vucErrorManagerCallback s_callback = nullptr;
std::atomic<bool> s_logWindow{false};
void* s_watcherModule = nullptr;
SetErrorFn s_setError = nullptr;
std::unique_ptr<vucvuCoreListener> s_coreListener;
std::atomic<bool> s_raised{false};
bool s_printed = false;
char s_lastMessage[VU_ERRMGR_TEXT_SIZE] = "";
thread_local bool t_consoleOpen = false;
std::atomic<vucErrorManagerDebugProvider> s_debugProvider{nullptr};

/// The DEBUG values; false when the DEBUG section does not exist.
bool GetDebugConfig(vusErrorManagerDebugConfig& config) {
  vucErrorManagerDebugProvider provider = s_debugProvider.load();
  return provider && provider(&config);
}

// True when the path names the file the engine log writes.
bool IsLogFile(const std::string& path) {
  if (path.empty() || !g_LogManager || !g_LogManager->m_file || LogPath().empty()) return false;
  std::error_code error;
  return std::filesystem::equivalent(path, LogPath(), error);
}

void CopyCut(char* destination, const char* text) {
  std::snprintf(destination, VU_ERRMGR_TEXT_SIZE, "%s", text ? text : "");
}

}  // namespace

void ErrorManagerSetDebugConfigProvider(vucErrorManagerDebugProvider provider) {
  s_debugProvider.store(provider);
}

void ErrorManagerSetCallback(vucErrorManagerCallback callback) { s_callback = callback; }

bool LoadErrorWatcher() {
  if (s_setError) return true;
  // Beside the program first, then the system loader; a missing watcher is normal.
  std::string error;
  std::string local;
  void* module = nullptr;
  if (GetEngineModuleDirectory(local) == 0) {
    local += kWatcherLibrary;
    if (FileExists(local)) module = PlatformLoadLibrary(local.c_str(), &error);
  }
  if (!module) module = PlatformLoadLibrary(kWatcherLibrary, &error);
  if (!module) return false;
  auto function =
      reinterpret_cast<SetErrorFn>(PlatformGetLibrarySymbol(module, kWatcherFunction, &error));
  if (!function) {
    PlatformFreeLibrary(module, &error);
    return false;
  }
  s_watcherModule = module;
  s_setError = function;
  return true;
}

void ErrorManagerInit(const std::string& path) {
  if (!s_coreListener) {
    s_coreListener.reset(new vucvuCoreListener);
    LogRegisterListener(s_coreListener.get(), 0);
  }
  if (s_warningsFile) {
    fclose(s_warningsFile);
    s_warningsFile = nullptr;
  }
  // A second stream on the log's own file would empty it and write over the
  // log's lines: that file takes the lines through the log instead.
  s_linesIntoLog = IsLogFile(path);
  if (!s_linesIntoLog) {
    MakeFileWritable(path);
    s_warningsFile = fopen(path.c_str(), "w");
    if (!s_warningsFile) ErrorManagerPrint(0x80000011u, 104, kSourceName, "%s", kCannotCreateFile);
  }
  LoadErrorWatcher();
}

void ErrorManagerShutdown() {
  if (s_coreListener) {
    LogUnregisterListener(s_coreListener.get());
    s_coreListener.reset();
  }
  if (s_warningsFile) {
    fclose(s_warningsFile);
    s_warningsFile = nullptr;
  }
  s_linesIntoLog = false;
  s_setError = nullptr;
  if (s_watcherModule) {
    std::string error;
    PlatformFreeLibrary(s_watcherModule, &error);
    s_watcherModule = nullptr;
  }
}

static int ErrorManagerPrintV(uint32_t flags, int line, const char* file, const char* format,
                              va_list args) {
  char text[VU_ERRMGR_TEXT_SIZE];
  int length = format ? vsnprintf(text, sizeof text, format, args) : -1;
  if (length < 0) text[0] = '\0';
  ErrorManagerReport(flags, line, file, text);
  s_printed = true;
  CopyCut(s_lastMessage, text);
  return static_cast<int>(std::strlen(text));
}

int ErrorManagerPrint(uint32_t flags, int line, const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = ErrorManagerPrintV(flags, line, file, format, args);
  va_end(args);
  return length;
}

int ErrorManagerPrint(uint32_t flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = ErrorManagerPrintV(flags, -1, "", format, args);
  va_end(args);
  return length;
}

void ErrorManagerReport(uint32_t flags, int line, const char* file, const char* message) {
  if (s_raised.load() && !(flags & VU_ERRMGR_AFTER_RAISE)) return;
  if (!file) file = "";
  if (!message) message = "";

  char text[VU_ERRMGR_TEXT_SIZE];
  if (flags & VU_ERRMGR_FORM_WARNING)
    snprintf(text, sizeof text, "Warning in %s line %d\n%s", file, line, message);
  else if (flags & VU_ERRMGR_FORM_SOURCE)
    snprintf(text, sizeof text, "%s(%d) : %s", file, line, message);
  else
    CopyCut(text, message);

  if (s_callback) s_callback(text);

  vusErrorManagerDebugConfig debug;
  bool hasDebug = GetDebugConfig(debug);
  if ((flags & VU_ERRMGR_NOWHERE) != VU_ERRMGR_NOWHERE) {
    if (flags & VU_ERRMGR_ERROR) {
      if (s_setError) s_setError(static_cast<int32_t>(flags), text, line, file);
      if (hasDebug && debug.logError) ErrorManagerWriteLine(text);
    } else {
      int level = static_cast<int>((flags >> 1) & 7);
      if (level > 0) {
        if (!hasDebug || level <= debug.warningLevel) ErrorManagerWriteLine(text);
      } else if (hasDebug && debug.logInfo) {
        ErrorManagerWriteLine(text);
      }
    }
  }

  if ((flags & VU_ERRMGR_MESSAGEBOX) && !(hasDebug && debug.disableMessageBox))
    ShowMessageBox(VU_ERRMGR_CAPTION, text, vucMessageBoxKind_Ok, vucMessageBoxIcon_Warning);

  if (flags & VU_ERRMGR_RAISE) {
    ErrorManagerPrint(VU_ERRMGR_WARNING, 229, kSourceName, "%s", kRaising);
    s_raised.store(true);
    throw vucStructuredException(vucStructuredException::Code_Report, 0, text);
  }
}

void ErrorManagerSetLogWindow(bool on) { s_logWindow = on; }

void ErrorManagerWriteLine(const char* text) {
  if (!text) text = "";
  if (s_warningsFile) {
    fputs(text, s_warningsFile);
    fputc('\n', s_warningsFile);
    fflush(s_warningsFile);
  } else if (s_linesIntoLog && !t_fromLog && g_LogManager) {
    t_intoLog = true;
    LogPrintRaw(g_LogManager, 0, "%s", text);
    t_intoLog = false;
  }
  vusErrorManagerDebugConfig debug;
  if (s_logWindow || (GetDebugConfig(debug) && debug.logWindow)) {
    ErrorManagerOpenConsole();
    // A standard-output text on its way into the log reaches the console by
    // itself, now that it is open.
    if (!LogConsoleTextIntoLog()) LogConsoleTerminal("%s\n", text);
  }
}

void ErrorManagerLog(const char* format, ...) {
  char text[VU_ERRMGR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  if (!format || vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
  va_end(args);
  ErrorManagerWriteLine(text);
}

// A Linux process already has its standard output; where the program sends
// its standard-output texts into the log, opening the console shows them on
// standard output too.
void ErrorManagerOpenConsole() {
  if (t_consoleOpen) return;
  t_consoleOpen = true;
  LogConsoleShowOutput();
}

const char* ErrorManagerGetLastMessage() { return s_lastMessage; }

bool ErrorManagerWasPrinted() { return s_printed; }

int ErrorManagerShowMessage(const char* text, const char* caption, int type) {
  vusErrorManagerDebugConfig debug;
  if (GetDebugConfig(debug) && debug.disableMessageBox) return 0;
  return ShowMessageBox(caption, text, type, vucMessageBoxIcon_Warning);
}

void ErrorManagerResetForTest() {
  t_consoleOpen = false;
  s_raised.store(false);
  s_printed = false;
  s_lastMessage[0] = '\0';
}
