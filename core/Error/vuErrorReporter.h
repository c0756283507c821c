#pragma once
// Error reporter and assertions: the reports that stop the user.
// ReportError logs at critical level, shows an OK box and may raise
// (throw vucStructuredException). ReportAssertion hands a failed check to the
// assertion handler, by default an Abort/Retry/Ignore box.

#include <cstdint>
#include <string>

/// Caption every engine caller gives to ReportError.
#define VU_CRITICAL_ERROR_CAPTION "CRITICAL ERROR MIRADOR"
/// Title of the default assertion box.
#define VU_ASSERT_FAILURE_CAPTION "ASSERT FAILURE MIRADOR"

/// Categories of a check site, first argument of VU_CHECK_SITE_FORMAT.
#define VU_CHECK_PARAMETER "Parameter Check"
#define VU_CHECK_ALLOCATION "Allocation"
#define VU_CHECK_FILE_IO "File I/O"
#define VU_CHECK_SITE_FORMAT "%s Failed -> %s"

/// (problem or null, file, line, function, site's ignore-always flag, log flag) ->
/// true when the check site shall break into the debugger.
using vucAssertionHandler = bool (*)(const char* problem, const char* file, int line,
                                     const char* function, bool* ignoreAlways, bool* log);

/// Process-wide assertion handler; AssertionDialog at start.
extern vucAssertionHandler AssertionHandler;

/// Logs the formatted message at critical level (when the mask allows), shows it
/// in an OK box with the error icon and, when `raise` is true, throws
/// vucStructuredException (code 0) after the box: it does not return then.
void ReportError(int line, const char* file, bool raise, const char* caption,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));

/// Reports a failed check through AssertionHandler; `format` may be null.
/// Returns true when the caller shall break into the debugger.
bool ReportAssertion(bool* ignoreAlways, const char* file, int line, const char* function,
                     const char* format, ...) __attribute__((format(printf, 5, 6)));

/// Default handler: Abort ends the process with code 1, Retry answers true,
/// Ignore answers false (and with Shift held sets *ignoreAlways); any other
/// answer, a box that cannot be shown included, aborts the process.
bool AssertionDialog(const char* problem, const char* file, int line, const char* function,
                     bool* ignoreAlways, bool* log);

/// Writes "[ASSERT FAILURE] ..." at warning level (when the mask allows).
void LogAssertionFailure(const char* problem, const char* function, int line, const char* file);

/// Stops in the debugger when one is attached; without one it raises
/// vucStructuredException with the breakpoint code, as a break would.
void AssertionBreak();

/// The qualified name within a compiler's full function signature
/// ("void vucMesh3D::init(int)" -> "vucMesh3D::init"): what a check site shows.
std::string QualifiedFunctionName(const char* signature);

/// Test hook: replaces the query of the Shift key made by AssertionDialog
/// (null restores the keyboard query).
using vucShiftKeyQuery = bool (*)();
void SetAssertionShiftKeyQuery(vucShiftKeyQuery query);

/// Test hook: replaces the process exits of AssertionDialog (Abort gives 1,
/// any other unexpected answer -1). The hook may throw; null restores exit/abort.
using vucAssertionExit = void (*)(int code);
void SetAssertionExitHook(vucAssertionExit hook);

/// A check site: when `condition` fails and the site was not set to ignore
/// always, reports "<category> Failed -> <sentence>" and breaks on Retry;
/// in every case the code after the check goes on.
#define VU_CHECK_SITE(condition, category, sentence)                                      \
  do {                                                                                    \
    static bool vu_ignoreAlways_ = false;                                                 \
    if (!(condition) && !vu_ignoreAlways_) {                                              \
      if (ReportAssertion(&vu_ignoreAlways_, __FILE__, __LINE__,                          \
                          QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(),             \
                          VU_CHECK_SITE_FORMAT, (category), (sentence)))                  \
        AssertionBreak();                                                                 \
    }                                                                                     \
  } while (0)

/// VU_CHECK_SITE named after the operation it guards ("vucMesh3D::init");
/// an expression that evaluates to the condition.
#define VU_CHECK_AT(function, condition, category, sentence)                                \
  ([&]() -> bool {                                                                          \
    static bool vu_ignoreAlways_ = false;                                                   \
    const bool vu_ok_ = static_cast<bool>(condition);                                       \
    if (!vu_ok_ && !vu_ignoreAlways_ &&                                                     \
        ReportAssertion(&vu_ignoreAlways_, __FILE__, __LINE__, (function),                  \
                        VU_CHECK_SITE_FORMAT, (category), (sentence)))                      \
      AssertionBreak();                                                                     \
    return vu_ok_;                                                                          \
  }())

/// Report a failure with the caption of every engine caller and raise.
#define VU_REPORT_ERROR(...) \
  ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, __VA_ARGS__)
