#pragma once
// Exception manager: puts the core crash report and its dump in force for
// crashes of the whole process (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT).
// Set up by the core start-up, removed by the core shut-down.

/// Prepares the crash report and installs the crash handlers. 0, or -2 after
/// logging the failed sigaction.
int ExceptionManagerAcquire();
/// Removes the core crash report from the crash handlers; 0.
int ExceptionManagerRelease();
/// True between a successful acquire and the release: reports come with a dump.
bool ExceptionManagerIsInstalled();
