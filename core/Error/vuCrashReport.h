#pragma once
// Core crash report: "<program>.error.log" in <temp>/Vostrel/log/ describing a
// crash (the exception, the machine, the registers, every loaded module) and
// its dump "<report>.dmp" when the exception manager is installed.
//
// The writers run inside the crash-signal handler (platform/vuPlatformCrash.h)
// and so only use fixed buffers and async-signal-safe calls; what needs more
// (names, versions, the report path) is gathered by CrashReportPrepare, which
// ExceptionManagerAcquire calls. The same writers serve a guard that caught a
// raised vucStructuredException: it captures the registers with
// PlatformCrashCapture and calls WriteCrashReport itself.

#include <cstddef>
#include <cstdint>
#include <string>

struct vusPlatformCrashInfo;
class vucPlatformCrashWriter;

/// Writes the report and, with the exception manager installed, the dump.
/// Null information captures the caller's registers. Returns 1: the guard's
/// handler shall run.
int WriteCrashReport(const vusPlatformCrashInfo* info);

/// Builds <temp>/Vostrel/log/<program>.error.log, creating the folder; on
/// failure the path is "./vuerror.log". 0, or the failing step's code.
int GetCrashReportPath(std::string& path);
/// The folder of the last report path built, ending with '/'.
const char* GetCrashReportFolder();

/// "month/day/year hh:mm:ss" of the seconds since 1970 in local time, the
/// seconds rounded down to even; empty when the time cannot be converted.
void FormatFileTime(int64_t seconds, char* text, size_t size);

/// The text after "caused" in the report's first line.
const char* GetExceptionName(uint32_t code);

/// Writes a dump file; null information captures the caller's registers
/// under the breakpoint code. False when the file cannot be created.
bool WriteMiniDumpToFile(const char* path, const vusPlatformCrashInfo* info);

/// Gathers the program's name, versions and the report path for the crash
/// handlers. Call from normal code; again after changing the temporary folder.
void CrashReportPrepare();

// Pieces shared with the tracking crash report; lineEnd is "\n" or "\r\n".

/// The program's file name, "xxxxxxxx.xxx" when unknown.
const char* CrashReportProgramName();
/// "Module n" blocks of every loaded image, numbered from 1.
void WriteCrashModuleList(vucPlatformCrashWriter& out, const char* lineEnd);
/// The registers, three a line, in the layout "EDI:    0x...  ESI: 0x...  EAX:   0x...".
void WriteCrashRegisters(vucPlatformCrashWriter& out, const vusPlatformCrashInfo& info,
                         const char* lineEnd);
/// The text of the memory region holding the address: its file's path (or
/// only its file name) or one of the "**Failed to get Module name ...**" texts.
void FindCrashModuleName(uint64_t address, bool fileNameOnly, char* text, size_t size);
/// Bytes as MBytes rounded up.
unsigned long long CrashMegabytes(uint64_t bytes);
