#pragma once
// System information, process priority and debugger services. Functions
// returning int answer 0 on success or the errno value of the failed call.

#include <cstdint>

/// Processors online (sysconf); at least 1.
int PlatformGetProcessorCount();

/// Nice value of every thread of the process (each thread has its own on Linux).
/// Threads that refuse are skipped; the first error is returned.
int PlatformSetProcessNice(int nice);
/// Nice value of the process's main thread.
int PlatformGetProcessNice(int& nice);

/// True when a Shift key is held, as far as the window system lets us know
/// (SDL's keyboard state; false without a window).
bool PlatformIsShiftKeyDown();

/// Stops in the attached debugger (SIGTRAP). Without one the signal ends the process.
void PlatformDebugBreak();
