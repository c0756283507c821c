#pragma once
// The console channel of the log: the texts the system shows on its console
// (progress, notices, verbose traces), as they stand, nothing added. They go
// to the console writer: the process's stdout and stderr unless a writer is
// set, which is how tests capture them. Calls from several threads never
// interleave within one text.

#include <cstdint>

enum vucConsoleStream : int32_t {
  vucConsoleStream_Out = 1,    ///< standard output
  vucConsoleStream_Error = 2,  ///< standard error
};

/// Receives every console text; context is the one given with it.
using vucConsoleWriter = void (*)(int stream, const char* text, void* context);

void LogConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The same on the error stream.
void LogConsoleError(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The same on standard output itself, even while standard-output texts go
/// into the log (LogConsoleOutputIntoLog): an echo of lines the log has.
void LogConsoleTerminal(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The same after "<program>: " (the program file's name), as the user reads
/// the program's other lines. Logs nothing: the log's listeners may call it.
void LogConsoleProgramError(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Sends the console texts to writer (null: back to stdout and stderr).
void LogSetConsoleWriter(vucConsoleWriter writer, void* context);

/// Sends the standard-output texts (not the errors) into the log file as they
/// stand instead of the terminal; `echo` keeps them on the terminal too. A
/// writer set with LogSetConsoleWriter still receives every text.
void LogConsoleOutputIntoLog(bool intoLog, bool echo);
/// Standard-output texts that go into the log reach standard output too from
/// now on (the console a program opens for its log window).
void LogConsoleShowOutput();
/// True while this thread hands a standard-output text to the log.
bool LogConsoleTextIntoLog();
/// False while standard-output texts go only into the log: an echo of the log
/// on the console has nothing to add then.
bool LogConsoleOutputShown();
