#include "core/Log/vuLogConsole.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/Base/vuString.h"

namespace {

std::mutex s_lock;
vucConsoleWriter s_writer = nullptr;  // guarded by s_lock
void* s_context = nullptr;

void Write(int stream, const char* format, va_list args) {
  std::string text;
  FormatStringV(text, format ? format : "", args);
  std::lock_guard<std::mutex> guard(s_lock);
  if (s_writer) {
    s_writer(stream, text.c_str(), s_context);
    return;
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

void LogSetConsoleWriter(vucConsoleWriter writer, void* context) {
  std::lock_guard<std::mutex> guard(s_lock);
  s_writer = writer;
  s_context = context;
}
