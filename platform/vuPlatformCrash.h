#pragma once
// Crash handling backed by sigaction. The handlers of SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT run the registered report writers on the faulting thread
// (on an alternate stack for the thread that installed them, so that a stack
// overflow can still be reported), then give the signal back its previous
// action and let it end the process.
//
// Everything here that a writer may call from a handler is async-signal-safe:
// fixed buffers, open/read/write/close/mkdir/fstat, clock_gettime, no malloc,
// no stdio, no locks. What needs unsafe calls (user name, local time offset,
// executable path) is gathered beforehand by PlatformCrashPrepare.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

/// Exception codes that name the kind of fault in the crash reports.
enum : uint32_t {
  VU_EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u,
  VU_EXCEPTION_BREAKPOINT = 0x80000003u,
  VU_EXCEPTION_ACCESS_VIOLATION = 0xC0000005u,
  VU_EXCEPTION_IN_PAGE_ERROR = 0xC0000006u,
  VU_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du,
  VU_EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu,
  VU_EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du,
  VU_EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
  VU_EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu,
  VU_EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u,
  VU_EXCEPTION_FLT_OVERFLOW = 0xC0000091u,
  VU_EXCEPTION_FLT_UNDERFLOW = 0xC0000093u,
  VU_EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u,
  VU_EXCEPTION_INT_OVERFLOW = 0xC0000095u,
  VU_EXCEPTION_PRIVILEGED_INSTRUCTION = 0xC0000096u,
  VU_EXCEPTION_STACK_OVERFLOW = 0xC00000FDu,
  VU_EXCEPTION_ABORT = 0x40000015u,  ///< abort(): a fatal exit the reports do not name
};

/// One saved register; the name is a string literal.
struct vusPlatformCrashRegister {
  const char* name;
  uint64_t value;
};

constexpr int VU_CRASH_MAX_REGISTERS = 40;

/// What is known of a crash: from a signal, or captured by PlatformCrashCapture.
struct vusPlatformCrashInfo {
  uint32_t exceptionCode = 0;
  int signalNumber = 0;          ///< 0: captured in normal code, not from a handler
  int signalCode = 0;            ///< si_code
  bool hasFaultAddress = false;  ///< memory faults (SIGSEGV, SIGBUS)
  bool isWrite = false;          ///< the faulting access was a write (x86 page faults)
  uint64_t faultAddress = 0;
  uint64_t instructionPointer = 0;
  uint64_t stackPointer = 0;
  uint32_t codeSegment = 0;
  int threadId = 0;
  int registerCount = 0;
  /// In the order the reports print them: on x86_64 RDI RSI RAX, RBX RCX RDX,
  /// RIP RBP SegCs, EFlags RSP SegSs, then R8 to R15.
  vusPlatformCrashRegister registers[VU_CRASH_MAX_REGISTERS];
};

/// Hex digits of a register of this machine (16 on 64-bit machines).
constexpr int VU_CRASH_REGISTER_DIGITS = static_cast<int>(sizeof(void*) * 2);

// ---------------------------------------------------------------------------
// Handlers.

/// A report writer; runs on the faulting thread inside the signal handler.
using vucPlatformCrashHandler = void (*)(const vusPlatformCrashInfo& info);

/// Adds the writer (at most 8, each once; writers run in the order added) and
/// installs the signal handlers with the first one. Calls PlatformCrashPrepare.
/// 0, or the errno of the failed sigaction.
int PlatformCrashAddHandler(vucPlatformCrashHandler handler);
/// Removes the writer; the last removal gives the signals their previous actions.
void PlatformCrashRemoveHandler(vucPlatformCrashHandler handler);
bool PlatformCrashHasHandler(vucPlatformCrashHandler handler);

/// Registers of the calling thread at this call (getcontext), under the given
/// code, as a report written outside a handler uses them.
void PlatformCrashCapture(uint32_t exceptionCode, vusPlatformCrashInfo& info);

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
// Files.

/// Creates or empties the file for writing, never through a symbolic link
/// (O_NOFOLLOW). The descriptor, or -1.
int PlatformCrashOpenFile(const char* path);
/// Writes everything (retries short writes); false on failure.
bool PlatformCrashWriteFile(int fd, const void* data, size_t size);
void PlatformCrashCloseFile(int fd);
/// Creates the directory and its missing parents; 0 or errno.
int PlatformCrashMakeDirectories(const char* path);
/// Writes the text to standard error.
void PlatformCrashWriteError(const char* text);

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

// ---------------------------------------------------------------------------
// Text.

/// snprintf without allocation or locale: %d %i %u %x %X %s %c %p %% with the
/// flags '-' and '0', a width, a precision for %s, and the lengths l, ll, z.
/// Returns the length written, the text cut to size - 1.
int PlatformSafeFormatV(char* buffer, size_t size, const char* format, va_list args);
int PlatformSafeFormat(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// A text file written through a fixed 8 KB buffer: pending text goes to the
/// file when more than 7 KB wait, and at Flush.
class vucPlatformCrashWriter {
 public:
  static constexpr size_t kBufferSize = 8192;
  static constexpr size_t kFlushThreshold = 7168;
  static constexpr size_t kMaxPrint = 1024;  ///< characters of one Print

  explicit vucPlatformCrashWriter(int fd) : m_fd(fd) {}
  vucPlatformCrashWriter(const vucPlatformCrashWriter&) = delete;
  vucPlatformCrashWriter& operator=(const vucPlatformCrashWriter&) = delete;

  /// Formats at most kMaxPrint characters at the end of the pending text.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Text of any length.
  void Write(const char* text);
  void Flush();
  /// A write to the file failed.
  bool Failed() const { return m_failed; }
  size_t Pending() const { return m_count; }

 private:
  int m_fd;
  size_t m_count = 0;
  bool m_failed = false;
  char m_buffer[kBufferSize];
};
