#pragma once
// Tracking error report: formatted texts of at most 511 characters routed by a
// flag word to a callback, the error watcher (Sentrel.so), the warnings file,
// a console echo, a warning box "ERROR MIRADOR" and, on request, a raise
// (vucStructuredException). The warnings file, the core-log listener and the
// error watcher exist only between ErrorManagerInit and ErrorManagerShutdown.
// No lock guards this state: it is set up and torn down by one thread.

#include <cstdint>
#include <string>

/// Bits of the flag word.
enum : uint32_t {
  VU_ERRMGR_ERROR = 0x1,             ///< error: to the watcher, to the file with LOG_ERROR
  VU_ERRMGR_LEVEL_MASK = 0xE,        ///< level 0 to 7 in bits 1 to 3
  VU_ERRMGR_WARNING = 0x2,           ///< level 1
  VU_ERRMGR_LEVEL3 = 0x6,            ///< level 3
  VU_ERRMGR_NOWHERE = 0xF,           ///< bits 0 to 3 all set: neither forwarded nor written
  VU_ERRMGR_MESSAGEBOX = 0x10,       ///< show the warning box
  VU_ERRMGR_FORM_WARNING = 0x20,     ///< "Warning in %s line %d\n%s"
  VU_ERRMGR_FORM_SOURCE = 0x40,      ///< "%s(%d) : %s" (when FORM_WARNING is clear)
  VU_ERRMGR_AFTER_RAISE = 0x40000000u,  ///< report even after a report has raised
  VU_ERRMGR_RAISE = 0x80000000u,     ///< raise after reporting
};

/// Longest text kept, in bytes with its terminating zero.
constexpr int VU_ERRMGR_TEXT_SIZE = 512;

/// Title of the report's warning box.
#define VU_ERRMGR_CAPTION "ERROR MIRADOR"

/// DEBUG section values read at each report.
struct vusErrorManagerDebugConfig {
  bool logWindow = false;          ///< LOG_WINDOW: echo written lines on standard output
  bool logInfo = true;             ///< LOG_INFO: level-0 messages to the file
  bool logError = true;            ///< LOG_ERROR: errors to the file
  int32_t warningLevel = 3;        ///< WARNING_LEVEL: highest level written
  bool disableMessageBox = false;  ///< DISABLE_MESSAGEBOX
};

/// Fills the DEBUG values and answers true when the DEBUG section exists,
/// false when it does not (the report then behaves as without it).
using vucErrorManagerDebugProvider = bool (*)(vusErrorManagerDebugConfig* config);
/// Installed by the DEBUG section when it is created; null removes it.
void ErrorManagerSetDebugConfigProvider(vucErrorManagerDebugProvider provider);

using vucErrorManagerCallback = void (*)(const char* message);

/// Ties the report to the core log, opens (empties) the warnings file and loads
/// the error watcher. A file that cannot be created is reported with box and raise.
/// The engine log's own file is not opened again: the lines the report writes
/// go through the log instead (those that came from the log are there already).
void ErrorManagerInit(const std::string& path);
void ErrorManagerShutdown();
/// Null removes the callback.
void ErrorManagerSetCallback(vucErrorManagerCallback callback);

/// Formats at most 511 characters and reports them (ErrorManagerReport); returns
/// the length of the formatted text. With VU_ERRMGR_RAISE it throws.
int ErrorManagerPrint(uint32_t flags, int line, const char* file, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
/// Older short form without a source place (line -1, empty file).
int ErrorManagerPrint(uint32_t flags, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// Reports an already formatted text. With VU_ERRMGR_RAISE it throws.
void ErrorManagerReport(uint32_t flags, int line, const char* file, const char* message);

/// A program's own log-window switch: lines are echoed on standard output
/// while it or the DEBUG section's LOG_WINDOW is on.
void ErrorManagerSetLogWindow(bool on);
/// Writes the text and a line end to the warnings file and, with LOG_WINDOW,
/// to standard output (even where the program sends its standard-output texts
/// into the log).
void ErrorManagerWriteLine(const char* text);
/// Formats at most 511 characters and writes them as ErrorManagerWriteLine.
void ErrorManagerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Opens the console echo for the calling thread (once per thread): standard
/// output, which shows the standard-output texts a program sends into its log.
void ErrorManagerOpenConsole();
/// The last text of ErrorManagerPrint.
const char* ErrorManagerGetLastMessage();
bool ErrorManagerWasPrinted();
/// Shows a box (a vucMessageBoxKind) unless DISABLE_MESSAGEBOX is on; the answer, or 0.
int ErrorManagerShowMessage(const char* text, const char* caption, int type);
/// Loads the error watcher alone; true when vuSetError was found.
bool LoadErrorWatcher();

/// Test hook: clears the raised flag, the printed flag, the last message and
/// the calling thread's console flag.
void ErrorManagerResetForTest();
