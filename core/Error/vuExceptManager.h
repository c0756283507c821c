#pragma once
// Tracking crash report: "VUERRORLOG.TXT" and the dump "MIRADOR_DUMP.DMP" in
// the executable's folder, written by the crash filter that each program's
// entry puts around its whole run (ExceptManagerInstall). Lines end with CR LF.
// The text goes through one process-wide 8 KB buffer: one report at a time.
// Like the core crash report it runs inside the crash-signal handler and uses
// fixed buffers and async-signal-safe calls only.

#include <cstddef>
#include <cstdint>

struct vusPlatformCrashInfo;

/// When enabled, stores the exception code and writes the report; returns 1
/// (the entry's handler shall run).
int ExceptManagerFilter(const vusPlatformCrashInfo* info);
/// The same once: 0 when already used (or disabled), else disables itself,
/// writes and returns 1.
int ExceptManagerFilterOnce(const vusPlatformCrashInfo* info);
/// The filter for a raised vucStructuredException caught in normal code: the
/// exception of that code with the caller's registers.
int ExceptManagerFilterRaised(uint32_t code);
uint32_t GetLastExceptionCode();
bool ExceptManagerIsEnabled();

/// Puts ExceptManagerFilter in force for crashes of the whole process and
/// gathers what the report needs. 0, or -2 after logging the failed sigaction.
int ExceptManagerInstall();
void ExceptManagerUninstall();

/// Writes both files; null information captures the caller's registers. A
/// report file that cannot be created is reported (standard error inside a
/// signal handler, the error report elsewhere) and nothing is raised.
void WriteTrackingCrashReport(const vusPlatformCrashInfo* info);
/// Writes the dump into an open file; null information captures the caller's
/// registers under the breakpoint code.
void WriteTrackingMiniDump(int file, const vusPlatformCrashInfo* info);

/// Paths of the two files for an executable path (null or empty: unknown):
/// the program name is the file name without its last extension ("Unknown"
/// for an unknown path), the files sit in the executable's folder (the current
/// folder for an unknown path). False when a text does not fit its buffer.
bool BuildTrackingCrashPaths(const char* executablePath, char* programName, char* reportPath,
                             char* dumpPath, size_t size);

/// Test hook: the folder that takes the two files in place of the
/// executable's (null restores the executable's). Normal code only.
void ExceptManagerSetReportFolderForTest(const char* folder);
/// Test hook: enabled again, no last exception code.
void ExceptManagerResetForTest();
