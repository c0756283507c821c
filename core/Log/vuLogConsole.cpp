#include "core/Log/vuLogConsole.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/Base/vuString.h"
#include "core/Log/vuLog.h"
#include "platform/vuPlatformFileSystem.h"

namespace {

std::mutex s_lock;
vucConsoleWriter s_writer = nullptr;  // guarded by s_lock
void* s_context = nullptr;
bool s_outIntoLog = false;  // guarded by s_lock
bool s_outEcho = false;
// Set while this thread hands a text to the log: the log's console echo sends
// it back here.
thread_local bool t_intoLogNow = false;

// `intoLog` false: standard output itself, whatever LogConsoleOutputIntoLog says.
void Write(int stream, const char* format, va_list args, bool intoLog = true) {
  std::string text;
  FormatStringV(text, format ? format : "", args);
  bool& intoLogNow = t_intoLogNow;
  std::unique_lock<std::mutex> guard(s_lock);
  if (s_writer) {
    s_writer(stream, text.c_str(), s_context);
    return;
  }
  if (stream == vucConsoleStream_Out && s_outIntoLog && intoLog) {
    const bool echo = s_outEcho;
    // Back from the log's own console echo: it is in the log already.
    if (intoLogNow && !echo) return;
    if (intoLogNow) {
      guard.unlock();
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
      return;
    }
    // The log's own lock is taken without this one: its listeners write here.
    guard.unlock();
    intoLogNow = true;
    if (g_LogManager) LogPrintRaw(g_LogManager, 0, "%s", text.c_str());
    intoLogNow = false;
    guard.lock();
    // Read again: the log may have shown standard output meanwhile.
    if (!s_outEcho) return;
  }
  FILE* file = stream == vucConsoleStream_Error ? stderr : stdout;
  std::fputs(text.c_str(), file);
  std::fflush(file);
}

}  // namespace

void LogConsole(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(vucConsoleStream_Out, format, args);
  va_end(args);
}

void LogConsoleError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(vucConsoleStream_Error, format, args);
  va_end(args);
}

void LogConsoleTerminal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(vucConsoleStream_Out, format, args, false);
  va_end(args);
}

void LogConsoleProgramError(const char* format, ...) {
  // The program's own path, read without the core's file services: a failure
  // there would be logged.
  std::string program;
  if (PlatformGetExecutablePath(program) == 0) program.erase(0, program.find_last_of('/') + 1);
  std::string text;
  va_list args;
  va_start(args, format);
  FormatStringV(text, format ? format : "", args);
  va_end(args);
  LogConsoleError("%s: %s", program.empty() ? "vostrel" : program.c_str(), text.c_str());
}

void LogSetConsoleWriter(vucConsoleWriter writer, void* context) {
  std::lock_guard<std::mutex> guard(s_lock);
  s_writer = writer;
  s_context = context;
}

void LogConsoleOutputIntoLog(bool intoLog, bool echo) {
  std::lock_guard<std::mutex> guard(s_lock);
  s_outIntoLog = intoLog;
  s_outEcho = echo;
}

void LogConsoleShowOutput() {
  std::lock_guard<std::mutex> guard(s_lock);
  s_outEcho = true;
}

bool LogConsoleTextIntoLog() { return t_intoLogNow; }

bool LogConsoleOutputShown() {
  std::lock_guard<std::mutex> guard(s_lock);
  return s_writer || !s_outIntoLog || s_outEcho;
}
