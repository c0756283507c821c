#pragma once
// What a crash report tells of the process, safe inside a signal handler once
// prepared: executable, user, processors, memory, local time, the ELF images
// mapped into the process and the dump of a crash. Reads /proc with read(2).

#include <cstddef>
#include <cstdint>

#include "platform/vuPlatformCrash.h"

// ---------------------------------------------------------------------------
// Facts about the process, safe inside a handler once prepared.

/// Gathers the executable path, user name, processor figures and the local
/// time offset. Call from normal code (never from a handler); again to refresh.
void PlatformCrashPrepare();
bool PlatformCrashIsPrepared();

struct vusPlatformCrashSystem {
  const char* executablePath = nullptr;  ///< null when it could not be had
  const char* userName = nullptr;        ///< null when it could not be had
  int processorCount = 0;
  int processorType = 0;       ///< ELF machine code of this build (62 on x86_64)
  int memoryLoad = 0;          ///< percent of physical memory in use
  uint64_t totalPhysical = 0;  // bytes, from here on
  uint64_t availablePhysical = 0;
  uint64_t totalPageFile = 0;  ///< swap
  uint64_t availablePageFile = 0;
  uint64_t totalVirtual = 0;  ///< user address space
  uint64_t availableVirtual = 0;
};

/// The prepared values and the memory figures read now from /proc (read(2)).
void PlatformCrashGetSystem(vusPlatformCrashSystem& system);

struct vusPlatformCrashTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

/// Seconds since 1970 (UTC) now.
int64_t PlatformCrashCurrentTime();
/// Local civil time of the seconds with the offset gathered by PlatformCrashPrepare;
/// false for a time before 1970.
bool PlatformCrashLocalTime(int64_t seconds, vusPlatformCrashTime& time);

// ---------------------------------------------------------------------------
// Modules.

struct vusPlatformCrashModule {
  const char* path = nullptr;
  uint64_t base = 0;  ///< start of the mapping at file offset 0
  uint64_t size = 0;  ///< up to the end of the image's last mapping
  bool fileOpened = false;
  int64_t fileSize = 0;
  int64_t fileTime = 0;  ///< last change, seconds since 1970
};

using vucPlatformCrashModuleVisitor = void (*)(const vusPlatformCrashModule& module, void* context);

/// Visits the ELF images mapped into the process in address order, as
/// /proc/self/maps lists them at this moment. The number visited, or -1 when
/// the map cannot be read.
int PlatformCrashForEachModule(vucPlatformCrashModuleVisitor visitor, void* context);

enum vucPlatformCrashModuleLookup {
  VU_CRASH_MODULE_FOUND = 0,
  VU_CRASH_MODULE_NO_MAPPING = 1,  ///< no mapping holds the address (or no map)
  VU_CRASH_MODULE_NO_FILE = 2,     ///< the mapping is not a file
};
/// The path of the file mapped at the address.
vucPlatformCrashModuleLookup PlatformCrashFindModule(uint64_t address, char* path, size_t size);

/// Writes the dump: signal, exception code, fault address, thread, registers,
/// the stack words above the stack pointer and the process's map. False when
/// a write failed.
bool PlatformCrashWriteDump(int fd, const vusPlatformCrashInfo& info);
