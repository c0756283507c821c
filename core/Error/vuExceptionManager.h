#pragma once
// Exception manager: puts the core crash report and its dump in force for
// crashes of the whole process (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT).
// Set up by the core start-up, removed by the core shut-down.

struct vusPlatformCrashInfo;

/// Whether the program writes the core crash report (on by default). Off, the
/// exception manager puts no core writer in force for crashes and the guards
/// of the tracking application write the tracking crash report in its place.
/// Set before the core starts.
void ExceptionManagerSetCoreReport(bool on);
bool ExceptionManagerCoreReport();

/// The filter of the tracking application's guards: the core crash report, or
/// the tracking crash report when the core one is off. Null information
/// captures the caller's registers. Returns 1: the guard's handler shall run.
int GuardCrashReport(const vusPlatformCrashInfo* info);

/// Prepares the crash report and installs the crash handlers (none when the
/// core report is off). 0, or -2 after logging the failed sigaction.
int ExceptionManagerAcquire();
/// Removes the core crash report from the crash handlers; 0.
int ExceptionManagerRelease();
/// True between a successful acquire and the release: reports come with a dump.
bool ExceptionManagerIsInstalled();
