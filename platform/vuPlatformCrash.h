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

// The process facts, module list and dump, and the async-signal-safe writer
// the report writers use.
#include "platform/vuPlatformCrashProcess.h"
#include "platform/vuPlatformCrashWriter.h"
