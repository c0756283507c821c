/*
 * Turns a fatal signal into a filled crash record and passes it to the registered writers before
 * the signal's previous action takes over. Registration puts a writer in a fixed slot table and
 * then installs the signal actions; the signal handler claims ownership, fills the one static
 * record, calls the writers and restores the previous actions. Slots, owner and installed flag are
 * atomics because the handler reads them without the mutex that serialises registration.
 * PlatformCrashCapture shares the register code but fills the caller's record and involves no
 * signal.
 */
#include "platform/vuPlatformCrash.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// ---------------------------------------------------------------------------
// Registers.

void AddRegister(vusPlatformCrashInfo& info, const char* name, uint64_t value) {
  // Registers past the limit of 40 are dropped; x86_64 adds 20 and aarch64 34, so both fit.
  if (info.registerCount < VU_CRASH_MAX_REGISTERS)
    info.registers[info.registerCount++] = vusPlatformCrashRegister{name, value};
}

void FillRegisters(const ucontext_t* context, vusPlatformCrashInfo& info) {
  if (!context) return;
#if defined(__x86_64__)
  const greg_t* g = context->uc_mcontext.gregs;
  auto reg = [g](int index) { return static_cast<uint64_t>(g[index]); };
  // cs, gs, fs and ss share one 64-bit slot, 16 bits each.
  const uint64_t segments = reg(REG_CSGSFS);
  AddRegister(info, "RDI", reg(REG_RDI));
  AddRegister(info, "RSI", reg(REG_RSI));
  AddRegister(info, "RAX", reg(REG_RAX));
  AddRegister(info, "RBX", reg(REG_RBX));
  AddRegister(info, "RCX", reg(REG_RCX));
  AddRegister(info, "RDX", reg(REG_RDX));
  AddRegister(info, "RIP", reg(REG_RIP));
  AddRegister(info, "RBP", reg(REG_RBP));
  AddRegister(info, "SegCs", segments & 0xFFFF);
  AddRegister(info, "EFlags", reg(REG_EFL));
  AddRegister(info, "RSP", reg(REG_RSP));
  // ss is the top 16 bits and cs the lowest: a slot of 0x002B000000000033 gives SegSs 0x2B and
  // SegCs 0x33.
  AddRegister(info, "SegSs", (segments >> 48) & 0xFFFF);
  AddRegister(info, "R8", reg(REG_R8));
  AddRegister(info, "R9", reg(REG_R9));
  AddRegister(info, "R10", reg(REG_R10));
  AddRegister(info, "R11", reg(REG_R11));
  AddRegister(info, "R12", reg(REG_R12));
  AddRegister(info, "R13", reg(REG_R13));
  AddRegister(info, "R14", reg(REG_R14));
  AddRegister(info, "R15", reg(REG_R15));
  info.instructionPointer = reg(REG_RIP);
  info.stackPointer = reg(REG_RSP);
  info.codeSegment = static_cast<uint32_t>(segments & 0xFFFF);
  // Page-fault error code: bit 1 is set for a write.
  if (info.signalNumber == SIGSEGV) info.isWrite = (reg(REG_ERR) & 2) != 0;
#elif defined(__aarch64__)
  static const char* const kNames[31] = {"X0",  "X1",  "X2",  "X3",  "X4",  "X5",  "X6",  "X7",
                                         "X8",  "X9",  "X10", "X11", "X12", "X13", "X14", "X15",
                                         "X16", "X17", "X18", "X19", "X20", "X21", "X22", "X23",
                                         "X24", "X25", "X26", "X27", "X28", "X29", "X30"};
  const auto& m = context->uc_mcontext;
  AddRegister(info, "PC", m.pc);
  AddRegister(info, "SP", m.sp);
  AddRegister(info, "PState", m.pstate);
  for (int i = 0; i < 31; ++i) AddRegister(info, kNames[i], m.regs[i]);
  info.instructionPointer = m.pc;
  info.stackPointer = m.sp;
#else
  (void)context;
#endif
}

// Needs signalNumber, signalCode, faultAddress and stackPointer already set, so it runs after
// FillRegisters.
uint32_t ExceptionCodeOf(const vusPlatformCrashInfo& info) {
  const int code = info.signalCode;
  switch (info.signalNumber) {
    case SIGSEGV: {
      // A fault near the stack pointer is the stack's guard page: below it
      // (a push, a call) or above it, in the frame a function just made room
      // for (the first of its writes to reach the guard page may be anywhere
      // in that frame, depending on where the stack began).
      const uint64_t sp = info.stackPointer;
      // The window is 64 KiB either way: with sp at 0x500000, a fault at 0x4F8000 counts as stack
      // overflow and one at 0x400000 as access violation. A zero sp means that no registers were
      // read, and the test is skipped.
      if (sp && info.faultAddress + 65536 >= sp && info.faultAddress <= sp + 65536)
        return VU_EXCEPTION_STACK_OVERFLOW;
      return VU_EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
      return code == BUS_ADRALN ? VU_EXCEPTION_DATATYPE_MISALIGNMENT : VU_EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV:
          return VU_EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return VU_EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
          return VU_EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return VU_EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
          return VU_EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
          return VU_EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB:
          return VU_EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default:
          return VU_EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? VU_EXCEPTION_PRIVILEGED_INSTRUCTION
                                                      : VU_EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGABRT:
      return VU_EXCEPTION_ABORT;
    default:
      return 0;
  }
}

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------
// Handlers.

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kMaxHandlers = 8;
constexpr size_t kAlternateStackSize = 256 * 1024;

std::atomic<vucPlatformCrashHandler> s_handlers[kMaxHandlers];
// Entry i belongs to kSignals[i]; the install, rollback and restore loops rely on the shared
// index.
struct sigaction s_previous[kSignalCount];
std::atomic<bool> s_installed{false};
std::atomic<int> s_owner{0};  // thread writing the reports, 0 when none
std::mutex s_registration;    // AddHandler / RemoveHandler, never taken in a handler
char* s_alternateStack = nullptr;
vusPlatformCrashInfo s_info;  // the crash being reported; one at a time

void RestorePreviousActions() {
  // The exchange lets one caller do the restoring and makes later calls do nothing until the
  // actions are installed again.
  if (!s_installed.exchange(false)) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s_previous[i], nullptr);
}

void CrashSignalHandler(int signalNumber, siginfo_t* signal, void* context) {
  // The interrupted code may be about to read errno, so it is put back on both ways out.
  const int savedErrno = errno;
  const int self = CurrentThreadId();
  int expected = 0;
  // A failed exchange leaves the owner's thread id in expected. If that is this thread, it has
  // already been here for a report, so it gives up the signals and returns without writing a
  // second one.
  if (!s_owner.compare_exchange_strong(expected, self)) {
    if (expected != self) {
      // Another thread writes its report; the process ends when it is done.
      for (;;) {
        struct timespec second = {1, 0};
        nanosleep(&second, nullptr);
      }
    }
    RestorePreviousActions();
    errno = savedErrno;
    return;
  }

  vusPlatformCrashInfo& info = s_info;
  info = vusPlatformCrashInfo();
  info.signalNumber = signalNumber;
  info.signalCode = signal ? signal->si_code : 0;
  info.threadId = self;
  if (signal && (signalNumber == SIGSEGV || signalNumber == SIGBUS)) {
    info.hasFaultAddress = true;
    info.faultAddress = reinterpret_cast<uintptr_t>(signal->si_addr);
  }
  // signalNumber must be set before this call, since the write flag is decoded for SIGSEGV only.
  FillRegisters(static_cast<const ucontext_t*>(context), info);
  info.exceptionCode = ExceptionCodeOf(info);

  // Slots are read without s_registration: the interrupted thread may be holding that mutex, and
  // waiting for it here would never end.
  for (auto& slot : s_handlers)
    if (vucPlatformCrashHandler handler = slot.load()) handler(info);

  // Must come before the return, or the repeated or resent signal would enter this handler again
  // instead of the previous action.
  RestorePreviousActions();
  // A fault happens again when the handler returns; a signal that was sent
  // (kill, raise, abort) is sent again, blocked until then.
  if (!signal || signal->si_code <= 0) raise(signalNumber);
  errno = savedErrno;
}

int InstallActions() {
  if (s_installed.load()) return 0;
  // Allocated once and kept for later installs, because the thread may still have it registered as
  // its signal stack. If the allocation fails, installation goes on without it.
  if (!s_alternateStack) s_alternateStack = new (std::nothrow) char[kAlternateStackSize];
  stack_t current;
  // SS_DISABLE means that the thread has no alternate stack yet; one that is already set up is
  // left in place.
  if (s_alternateStack && sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack;
    stack.ss_sp = s_alternateStack;
    stack.ss_size = kAlternateStackSize;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);  // without it the handler runs on the thread's own stack
  }

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = CrashSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Blocks all five signals while the handler runs, so one sent meanwhile waits until it returns.
  for (int signalNumber : kSignals) sigaddset(&action.sa_mask, signalNumber);

  for (int i = 0; i < kSignalCount; ++i) {
    if (sigaction(kSignals[i], &action, &s_previous[i]) != 0) {
      // Saved first, as the rollback calls may overwrite errno. A failure at i = 2 gives SIGSEGV
      // and SIGBUS their old actions back, so installation is all or nothing.
      const int error = errno;
      for (int j = 0; j < i; ++j) sigaction(kSignals[j], &s_previous[j], nullptr);
      return error;
    }
  }
  // A report leaves its thread as owner; clearing that lets a new installation report again.
  s_owner.store(0);
  s_installed.store(true);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

int PlatformCrashAddHandler(vucPlatformCrashHandler handler) {
  if (!handler) return EINVAL;
  PlatformCrashPrepare();
  std::lock_guard<std::mutex> lock(s_registration);
  bool present = false;
  for (auto& slot : s_handlers) present = present || slot.load() == handler;
  // A writer that is already present takes no second slot but still reaches InstallActions, which
  // puts the actions back if a report had restored the old ones.
  if (!present) {
    auto* free = static_cast<std::atomic<vucPlatformCrashHandler>*>(nullptr);
    for (auto& slot : s_handlers)
      if (!free && !slot.load()) free = &slot;
    if (!free) return ENOSPC;
    // Filled before the actions are installed, so the first signal caught already finds the
    // writer.
    free->store(handler);
  }
  const int error = InstallActions();
  // Undoes only a slot taken by this call; a writer registered earlier stays.
  if (error != 0 && !present) {
    for (auto& slot : s_handlers)
      if (slot.load() == handler) slot.store(nullptr);
  }
  return error;
}

void PlatformCrashRemoveHandler(vucPlatformCrashHandler handler) {
  std::lock_guard<std::mutex> lock(s_registration);
  bool any = false;
  for (auto& slot : s_handlers) {
    if (slot.load() == handler) slot.store(nullptr);
    any = any || slot.load() != nullptr;
  }
  if (!any) RestorePreviousActions();
}

bool PlatformCrashHasHandler(vucPlatformCrashHandler handler) {
  // Empty slots hold null, so a null argument would otherwise match one of them.
  if (!handler) return false;
  for (auto& slot : s_handlers)
    if (slot.load() == handler) return true;
  return false;
}

// signalNumber stays 0, which marks the record as captured in normal code. If getcontext fails,
// the record keeps its code and thread id with no registers.
void PlatformCrashCapture(uint32_t exceptionCode, vusPlatformCrashInfo& info) {
  info = vusPlatformCrashInfo();
  info.exceptionCode = exceptionCode;
  info.threadId = CurrentThreadId();
  ucontext_t context;
  memset(&context, 0, sizeof context);  // getcontext leaves segments and flags alone
  if (getcontext(&context) == 0) FillRegisters(&context, info);
}
