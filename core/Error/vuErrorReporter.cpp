/*
 * Turns failures into something the user must answer: a log line, a message box, then a throw, a
 * process end or a debugger break. A failed check goes through ReportAssertion to the replaceable
 * AssertionHandler, whose results decide whether LogAssertionFailure writes a line and whether the
 * check site breaks. The handler and the two test hooks are plain globals without a lock.
 */
#include "core/Error/vuErrorReporter.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "core/Base/vuString.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLog.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformSystem.h"

vucAssertionHandler AssertionHandler = AssertionDialog;

namespace {

const char kAssertText[] =
    "ASSERT FAILURE: %s\nFile: %s(%d)\nFunction: %s\n\n(Use Shift+Ignore to ignore always)";
const char kAssertTextNoProblem[] =
    "ASSERT FAILURE in %s(%d)\nFunction: %s\n\n(Use Shift+Ignore to ignore always)";

vucShiftKeyQuery s_shiftQuery = nullptr;
vucAssertionExit s_exitHook = nullptr;

bool IsShiftDown() { return s_shiftQuery ? s_shiftQuery() : PlatformIsShiftKeyDown(); }

// exit runs the atexit handlers and static destructors, abort does not. A hook that returns falls
// through to the real end. Because this never returns, the switch in AssertionDialog needs no
// break after it.
[[noreturn]] void EndProcess(int code) {
  if (s_exitHook) s_exitHook(code);  // a test hook leaves by throwing
  if (code == 1) std::exit(1);
  std::abort();
}

}  // namespace

void SetAssertionShiftKeyQuery(vucShiftKeyQuery query) { s_shiftQuery = query; }
void SetAssertionExitHook(vucAssertionExit hook) { s_exitHook = hook; }

void ReportError(int line, const char* file, bool raise, const char* caption, const char* format,
                 ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  FormatStringV(message, format ? format : "", args);
  va_end(args);

  // The log line comes before the box, so it does not wait for the user's answer. The text is
  // passed through "%s" because it may hold percent signs of its own.
  if (g_LogManager && LogLevelEnabled(vucLogLevel_Critical))
    LogPrint(g_LogManager, 0, vucLogLevel_Critical, line, file ? file : "", "%s",
             message.c_str());
  ShowMessageBox(caption, message.c_str(), vucMessageBoxKind_Ok, vucMessageBoxIcon_Error);
  if (raise) throw vucStructuredException(vucStructuredException::Code_Report, 0, message);
}

bool ReportAssertion(bool* ignoreAlways, const char* file, int line, const char* function,
                     const char* format, ...) {
  std::string problem;
  bool hasProblem = format != nullptr;
  if (hasProblem) {
    va_list args;
    va_start(args, format);
    FormatStringV(problem, format, args);
    va_end(args);
  }
  bool log = true;
  const char* shown = hasProblem ? problem.c_str() : nullptr;
  bool breakNow = AssertionHandler(shown, file, line, function, ignoreAlways, &log);
  // Logged only after the handler has answered, since the handler may clear the flag; one that
  // throws or ends the process leaves no line.
  if (log) LogAssertionFailure(shown, function, line, file);
  return breakNow;
}

void LogAssertionFailure(const char* problem, const char* function, int line, const char* file) {
  if (!LogLevelEnabled(vucLogLevel_Warning)) return;
  const char* name = function ? function : "";
  if (problem)
    LogPrint(g_LogManager, 0, vucLogLevel_Warning, line, file ? file : "",
             "[ASSERT FAILURE] Problem: \"%s\" in function \"%s\"", problem, name);
  else
    LogPrint(g_LogManager, 0, vucLogLevel_Warning, line, file ? file : "",
             "[ASSERT FAILURE] in function \"%s\"", name);
}

bool AssertionDialog(const char* problem, const char* file, int line, const char* function,
                     bool* ignoreAlways, bool* log) {
  if (log) *log = true;
  const char* fileName = file ? file : "";
  const char* name = function ? function : "";
  std::string text;
  if (problem)
    FormatString(text, kAssertText, problem, fileName, line, name);
  else
    FormatString(text, kAssertTextNoProblem, fileName, line, name);

  switch (ShowMessageBox(VU_ASSERT_FAILURE_CAPTION, text.c_str(),
                         vucMessageBoxKind_AbortRetryIgnore, vucMessageBoxIcon_Warning)) {
    case vucMessageBoxAnswer_Abort:
      EndProcess(1);
    case vucMessageBoxAnswer_Retry:
      return true;
    case vucMessageBoxAnswer_Ignore:
      // Shift is read after the box has been answered, so it must still be held at that moment.
      if (ignoreAlways && IsShiftDown()) *ignoreAlways = true;
      return false;
    default:
      EndProcess(-1);
  }
}

std::string QualifiedFunctionName(const char* signature) {
  std::string text = signature ? signature : "";
  // Cut first, because a template argument such as a function type can hold parentheses that the
  // search below would take for the parameter list.
  const size_t with = text.find(" [with ");  // template arguments of an instance
  if (with != std::string::npos) text.erase(with);
  // The parameter list is the group that closes last; trailing " const" etc. go with it.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return text;
  size_t open = std::string::npos;
  int depth = 0;
  // Walks back from the last ')' to its partner, so nested groups such as a function pointer
  // parameter stay inside the list.
  for (size_t i = close + 1; i-- > 0;) {
    if (text[i] == ')') {
      ++depth;
    } else if (text[i] == '(' && --depth == 0) {
      open = i;
      break;
    }
  }
  if (open == std::string::npos) return text;
  // The name starts after the last space outside template brackets (return type, "static").
  size_t start = 0;
  depth = 0;
  // Spaces inside brackets do not end the name: "vucMap<int, float>::get" stays whole. For "void
  // vucMesh3D::init(int)" open is 20 and the space at 4 gives start 5, so 15 characters remain.
  // Without such a space start stays 0.
  for (size_t i = open; i-- > 0;) {
    const char c = text[i];
    if (c == '>' || c == ')') {
      ++depth;
    } else if ((c == '<' || c == '(') && depth > 0) {
      --depth;
    } else if (c == ' ' && depth == 0) {
      start = i + 1;
      break;
    }
  }
  return text.substr(start, open - start);
}

void AssertionBreak() {
  if (PlatformIsDebuggerAttached()) {
    PlatformDebugBreak();
    return;
  }
  throw vucStructuredException(vucStructuredException::Code_Breakpoint);
}
