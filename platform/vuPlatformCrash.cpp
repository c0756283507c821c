#include "platform/vuPlatformCrash.h"

#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The dump reads raw stack memory around the crash, redzones included: the
// address sanitizer must not stop it.
__attribute__((no_sanitize("address"))) uint64_t ReadStackWord(uint64_t address) {
  return *reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(address));
}


// ---------------------------------------------------------------------------
// Prepared facts. Written by PlatformCrashPrepare on a normal thread, read by
// the handlers.

constexpr size_t kPathSize = 4096;

#if defined(__x86_64__)
constexpr int kProcessorType = EM_X86_64;
constexpr uint64_t kUserAddressSpace = uint64_t(1) << 47;
#elif defined(__aarch64__)
constexpr int kProcessorType = EM_AARCH64;
constexpr uint64_t kUserAddressSpace = uint64_t(1) << 48;
#elif defined(__i386__)
constexpr int kProcessorType = EM_386;
constexpr uint64_t kUserAddressSpace = uint64_t(3) << 30;
#else
constexpr int kProcessorType = 0;
constexpr uint64_t kUserAddressSpace = sizeof(void*) == 8 ? uint64_t(1) << 47 : uint64_t(3) << 30;
#endif

struct Prepared {
  std::atomic<bool> ready{false};
  char executablePath[kPathSize] = "";
  bool hasExecutablePath = false;
  char userName[256] = "";
  bool hasUserName = false;
  int processorCount = 1;
  long utcOffset = 0;  // seconds east of UTC
};
Prepared s_prepared;

// ---------------------------------------------------------------------------
// Reading /proc with read(2).

class ProcReader {
 public:
  explicit ProcReader(const char* path) : m_fd(open(path, O_RDONLY | O_CLOEXEC)) {}
  ~ProcReader() {
    if (m_fd >= 0) close(m_fd);
  }
  ProcReader(const ProcReader&) = delete;
  ProcReader& operator=(const ProcReader&) = delete;

  bool IsOpen() const { return m_fd >= 0; }

  /// The next line without its line end; a longer line is cut to size - 1.
  bool NextLine(char* line, size_t size) {
    size_t length = 0;
    bool any = false;
    for (;;) {
      if (m_position == m_length) {
        if (!Fill()) break;
      }
      any = true;
      char c = m_buffer[m_position++];
      if (c == '\n') break;
      if (length + 1 < size) line[length++] = c;
    }
    line[length] = '\0';
    return any;
  }

  /// Copies the rest of the file to fd.
  bool CopyTo(int fd) {
    for (;;) {
      if (m_position < m_length) {
        if (!PlatformCrashWriteFile(fd, m_buffer + m_position, m_length - m_position)) return false;
        m_position = m_length;
      }
      if (!Fill()) return true;
    }
  }

 private:
  bool Fill() {
    if (m_fd < 0) return false;
    ssize_t n;
    do {
      n = read(m_fd, m_buffer, sizeof m_buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    m_length = static_cast<size_t>(n);
    m_position = 0;
    return true;
  }

  int m_fd;
  char m_buffer[4096];
  size_t m_length = 0;
  size_t m_position = 0;
};

uint64_t ParseHex(const char*& p) {
  uint64_t value = 0;
  for (;; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9')
      value = value * 16 + static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value = value * 16 + static_cast<uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value = value * 16 + static_cast<uint64_t>(c - 'A' + 10);
    else
      return value;
  }
}

uint64_t ParseDecimal(const char*& p) {
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
  return value;
}

void SkipBlanks(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

void SkipWord(const char*& p) {
  while (*p && *p != ' ' && *p != '\t') ++p;
}

struct MapLine {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t offset = 0;
  char perms[5] = "";
  const char* path = "";
};

// "start-end perms offset dev inode   path"
bool ParseMapLine(const char* line, MapLine& map) {
  const char* p = line;
  map.start = ParseHex(p);
  if (*p++ != '-') return false;
  map.end = ParseHex(p);
  if (*p++ != ' ') return false;
  for (int i = 0; i < 4; ++i) {
    if (!*p) return false;
    map.perms[i] = *p++;
  }
  map.perms[4] = '\0';
  SkipBlanks(p);
  map.offset = ParseHex(p);
  SkipBlanks(p);
  SkipWord(p);  // device
  SkipBlanks(p);
  SkipWord(p);  // inode
  SkipBlanks(p);
  map.path = p;
  return map.end > map.start;
}

// /proc/meminfo and /proc/self/status values are "Name:   1234 kB".
bool ReadKilobytes(const char* line, const char* name, uint64_t& bytes) {
  size_t length = strlen(name);
  if (strncmp(line, name, length) != 0 || line[length] != ':') return false;
  const char* p = line + length + 1;
  SkipBlanks(p);
  bytes = ParseDecimal(p) * 1024;
  return true;
}

// ---------------------------------------------------------------------------
// Registers.

void AddRegister(vusPlatformCrashInfo& info, const char* name, uint64_t value) {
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

uint32_t ExceptionCodeOf(const vusPlatformCrashInfo& info) {
  const int code = info.signalCode;
  switch (info.signalNumber) {
    case SIGSEGV: {
      // A fault just below the stack pointer is the stack's guard page.
      const uint64_t sp = info.stackPointer;
      if (sp && info.faultAddress + 65536 >= sp && info.faultAddress <= sp + 256)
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
struct sigaction s_previous[kSignalCount];
std::atomic<bool> s_installed{false};
std::atomic<int> s_owner{0};  // thread writing the reports, 0 when none
std::mutex s_registration;    // AddHandler / RemoveHandler, never taken in a handler
char* s_alternateStack = nullptr;
vusPlatformCrashInfo s_info;  // the crash being reported; one at a time

void RestorePreviousActions() {
  if (!s_installed.exchange(false)) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s_previous[i], nullptr);
}

void CrashSignalHandler(int signalNumber, siginfo_t* signal, void* context) {
  const int savedErrno = errno;
  const int self = CurrentThreadId();
  int expected = 0;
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
  FillRegisters(static_cast<const ucontext_t*>(context), info);
  info.exceptionCode = ExceptionCodeOf(info);

  for (auto& slot : s_handlers)
    if (vucPlatformCrashHandler handler = slot.load()) handler(info);

  RestorePreviousActions();
  // A fault happens again when the handler returns; a signal that was sent
  // (kill, raise, abort) is sent again, blocked until then.
  if (!signal || signal->si_code <= 0) raise(signalNumber);
  errno = savedErrno;
}

int InstallActions() {
  if (s_installed.load()) return 0;
  if (!s_alternateStack) s_alternateStack = new (std::nothrow) char[kAlternateStackSize];
  stack_t current;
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
  for (int signalNumber : kSignals) sigaddset(&action.sa_mask, signalNumber);

  for (int i = 0; i < kSignalCount; ++i) {
    if (sigaction(kSignals[i], &action, &s_previous[i]) != 0) {
      const int error = errno;
      for (int j = 0; j < i; ++j) sigaction(kSignals[j], &s_previous[j], nullptr);
      return error;
    }
  }
  s_owner.store(0);
  s_installed.store(true);
  return 0;
}

const char* SignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case 0:
      return "none";
    default:
      return "other";
  }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

// ---------------------------------------------------------------------------

int PlatformCrashAddHandler(vucPlatformCrashHandler handler) {
  if (!handler) return EINVAL;
  PlatformCrashPrepare();
  std::lock_guard<std::mutex> lock(s_registration);
  bool present = false;
  for (auto& slot : s_handlers) present = present || slot.load() == handler;
  if (!present) {
    auto* free = static_cast<std::atomic<vucPlatformCrashHandler>*>(nullptr);
    for (auto& slot : s_handlers)
      if (!free && !slot.load()) free = &slot;
    if (!free) return ENOSPC;
    free->store(handler);
  }
  const int error = InstallActions();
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
  if (!handler) return false;
  for (auto& slot : s_handlers)
    if (slot.load() == handler) return true;
  return false;
}

void PlatformCrashCapture(uint32_t exceptionCode, vusPlatformCrashInfo& info) {
  info = vusPlatformCrashInfo();
  info.exceptionCode = exceptionCode;
  info.threadId = CurrentThreadId();
  ucontext_t context;
  memset(&context, 0, sizeof context);  // getcontext leaves segments and flags alone
  if (getcontext(&context) == 0) FillRegisters(&context, info);
}

void PlatformCrashPrepare() {
  Prepared& p = s_prepared;
  ssize_t n = readlink("/proc/self/exe", p.executablePath, sizeof p.executablePath - 1);
  p.hasExecutablePath = n > 0;
  p.executablePath[n > 0 ? n : 0] = '\0';

  p.hasUserName = false;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    strncpy(p.userName, found->pw_name, sizeof p.userName - 1);
    p.hasUserName = true;
  } else if (const char* user = getenv("USER")) {
    strncpy(p.userName, user, sizeof p.userName - 1);
    p.hasUserName = *user != '\0';
  }
  p.userName[sizeof p.userName - 1] = '\0';

  long count = sysconf(_SC_NPROCESSORS_ONLN);
  p.processorCount = count > 0 ? static_cast<int>(count) : 1;

  time_t now = time(nullptr);
  struct tm local;
  p.utcOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
  p.ready.store(true);
}

bool PlatformCrashIsPrepared() { return s_prepared.ready.load(); }

void PlatformCrashGetSystem(vusPlatformCrashSystem& system) {
  system = vusPlatformCrashSystem();
  const Prepared& p = s_prepared;
  if (p.ready.load()) {
    if (p.hasExecutablePath) system.executablePath = p.executablePath;
    if (p.hasUserName) system.userName = p.userName;
    system.processorCount = p.processorCount;
  } else {
    system.processorCount = 1;
  }
  system.processorType = kProcessorType;

  char line[256];
  uint64_t memoryFree = 0;
  bool hasAvailable = false;
  ProcReader memory("/proc/meminfo");
  while (memory.NextLine(line, sizeof line)) {
    if (ReadKilobytes(line, "MemTotal", system.totalPhysical)) continue;
    if (ReadKilobytes(line, "MemAvailable", system.availablePhysical)) {
      hasAvailable = true;
      continue;
    }
    if (ReadKilobytes(line, "MemFree", memoryFree)) continue;
    if (ReadKilobytes(line, "SwapTotal", system.totalPageFile)) continue;
    ReadKilobytes(line, "SwapFree", system.availablePageFile);
  }
  if (!hasAvailable) system.availablePhysical = memoryFree;
  if (system.totalPhysical > 0 && system.availablePhysical <= system.totalPhysical)
    system.memoryLoad = static_cast<int>((system.totalPhysical - system.availablePhysical) * 100 /
                                         system.totalPhysical);

  system.totalVirtual = kUserAddressSpace;
  uint64_t used = 0;
  ProcReader status("/proc/self/status");
  while (status.NextLine(line, sizeof line))
    if (ReadKilobytes(line, "VmSize", used)) break;
  system.availableVirtual = used < kUserAddressSpace ? kUserAddressSpace - used : 0;
}

int64_t PlatformCrashCurrentTime() {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec);
}

bool PlatformCrashLocalTime(int64_t seconds, vusPlatformCrashTime& time) {
  if (seconds < 0) return false;
  const int64_t local = seconds + s_prepared.utcOffset;
  if (local < 0) return false;
  const int64_t days = local / 86400;
  const int64_t rest = local % 86400;
  CivilFromDays(days, time.year, time.month, time.day);
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  return true;
}

int PlatformCrashOpenFile(const char* path) {
  if (!path || !*path) return -1;
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool PlatformCrashWriteFile(int fd, const void* data, size_t size) {
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PlatformCrashCloseFile(int fd) {
  if (fd >= 0) close(fd);
}

int PlatformCrashMakeDirectories(const char* path) {
  if (!path || !*path) return EINVAL;
  char buffer[kPathSize];
  size_t length = strlen(path);
  if (length >= sizeof buffer) return ENAMETOOLONG;
  memcpy(buffer, path, length + 1);
  for (size_t i = 1; i <= length; ++i) {
    if (buffer[i] != '/' && buffer[i] != '\0') continue;
    if (buffer[i - 1] == '/') continue;
    const char saved = buffer[i];
    buffer[i] = '\0';
    if (mkdir(buffer, 0777) != 0 && errno != EEXIST) return errno;
    buffer[i] = saved;
  }
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

void PlatformCrashWriteError(const char* text) {
  if (text) PlatformCrashWriteFile(STDERR_FILENO, text, strlen(text));
}

int PlatformCrashForEachModule(vucPlatformCrashModuleVisitor visitor, void* context) {
  ProcReader maps("/proc/self/maps");
  if (!maps.IsOpen()) return -1;
  char line[kPathSize + 256];
  char current[kPathSize] = "";
  bool have = false, readable = false;
  uint64_t base = 0, end = 0;
  int count = 0;

  auto emit = [&]() {
    if (!have || !readable) return;
    // Only ELF images are modules.
    if (memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(base)), ELFMAG, SELFMAG) != 0)
      return;
    vusPlatformCrashModule module;
    module.path = current;
    module.base = base;
    module.size = end - base;
    int fd = open(current, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) == 0) {
        module.fileOpened = true;
        module.fileSize = static_cast<int64_t>(st.st_size);
        module.fileTime = static_cast<int64_t>(st.st_mtime);
      }
      close(fd);
    }
    ++count;
    if (visitor) visitor(module, context);
  };

  MapLine map;
  while (maps.NextLine(line, sizeof line)) {
    if (!ParseMapLine(line, map) || map.path[0] != '/') continue;
    if (have && strcmp(map.path, current) == 0 && map.start >= end) {
      end = map.end;
      continue;
    }
    if (map.offset != 0) continue;
    emit();
    strncpy(current, map.path, sizeof current - 1);
    current[sizeof current - 1] = '\0';
    have = true;
    readable = map.perms[0] == 'r';
    base = map.start;
    end = map.end;
  }
  emit();
  return count;
}

vucPlatformCrashModuleLookup PlatformCrashFindModule(uint64_t address, char* path, size_t size) {
  if (path && size) path[0] = '\0';
  ProcReader maps("/proc/self/maps");
  if (!maps.IsOpen()) return VU_CRASH_MODULE_NO_MAPPING;
  char line[kPathSize + 256];
  MapLine map;
  while (maps.NextLine(line, sizeof line)) {
    if (!ParseMapLine(line, map) || address < map.start || address >= map.end) continue;
    if (map.path[0] != '/') return VU_CRASH_MODULE_NO_FILE;
    if (path && size) {
      strncpy(path, map.path, size - 1);
      path[size - 1] = '\0';
    }
    return VU_CRASH_MODULE_FOUND;
  }
  return VU_CRASH_MODULE_NO_MAPPING;
}

bool PlatformCrashWriteDump(int fd, const vusPlatformCrashInfo& info) {
  if (fd < 0) return false;
  vucPlatformCrashWriter out(fd);
  out.Print("MIRADOR CRASH DUMP 1\n");
  out.Print("Signal: %d (%s) code %d\n", info.signalNumber, SignalName(info.signalNumber),
            info.signalCode);
  out.Print("Exception code: 0x%08x\n", info.exceptionCode);
  if (info.hasFaultAddress)
    out.Print("Fault address: 0x%0*llx (%s)\n", VU_CRASH_REGISTER_DIGITS,
              static_cast<unsigned long long>(info.faultAddress), info.isWrite ? "write" : "read");
  out.Print("Process: %d  Thread: %d\n", static_cast<int>(getpid()), info.threadId);

  out.Print("\nRegisters:\n");
  for (int i = 0; i < info.registerCount; ++i)
    out.Print("%-7s 0x%0*llx\n", info.registers[i].name, VU_CRASH_REGISTER_DIGITS,
              static_cast<unsigned long long>(info.registers[i].value));

  // Stack words up to the end of the stack's mapping, never past it.
  const uint64_t sp = info.stackPointer & ~uint64_t(7);
  uint64_t stackEnd = 0;
  {
    ProcReader maps("/proc/self/maps");
    char line[kPathSize + 256];
    MapLine map;
    while (sp && maps.NextLine(line, sizeof line)) {
      if (ParseMapLine(line, map) && sp >= map.start && sp < map.end && map.perms[0] == 'r') {
        stackEnd = map.end;
        break;
      }
    }
  }
  constexpr uint64_t kMaxWords = 512;
  uint64_t words = stackEnd > sp ? (stackEnd - sp) / 8 : 0;
  if (words > kMaxWords) words = kMaxWords;
  out.Print("\nStack words from 0x%0*llx: %llu\n", VU_CRASH_REGISTER_DIGITS,
            static_cast<unsigned long long>(sp), static_cast<unsigned long long>(words));
  for (uint64_t i = 0; i < words; ++i) {
    const uint64_t address = sp + i * 8;
    const uint64_t word = ReadStackWord(address);
    if (i % 4 == 0)
      out.Print("0x%0*llx:", VU_CRASH_REGISTER_DIGITS, static_cast<unsigned long long>(address));
    out.Print(" 0x%016llx%s", static_cast<unsigned long long>(word), i % 4 == 3 ? "\n" : "");
  }
  if (words % 4 != 0) out.Print("\n");

  out.Print("\nModules (/proc/self/maps):\n");
  out.Flush();
  bool ok = !out.Failed();
  ProcReader maps("/proc/self/maps");
  ok = maps.CopyTo(fd) && ok;
  ok = PlatformCrashWriteFile(fd, "End of dump\n", 12) && ok;
  return ok;
}

// ---------------------------------------------------------------------------
// Text.

int PlatformSafeFormatV(char* buffer, size_t size, const char* format, va_list args) {
  if (!buffer || size == 0) return 0;
  const size_t limit = size - 1;
  size_t n = 0;
  auto put = [&](char c) {
    if (n < limit) buffer[n++] = c;
  };
  auto putRepeated = [&](char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  };

  for (const char* f = format ? format : ""; *f; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    const char* start = f++;
    bool left = false, zero = false;
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        zero = true;
      else
        break;
    }
    int width = 0;
    if (*f == '*') {
      width = va_arg(args, int);
      if (width < 0) {
        left = true;
        width = -width;
      }
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    }
    int precision = -1;
    if (*f == '.') {
      ++f;
      precision = 0;
      if (*f == '*') {
        precision = va_arg(args, int);
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
      }
    }
    int longs = 0;
    bool sizeType = false;
    while (*f == 'l') ++longs, ++f;
    while (*f == 'h') ++f;
    if (*f == 'z') sizeType = true, ++f;

    char digits[32];
    const char* text = digits;
    size_t length = 0;
    bool negative = false;
    const char* prefix = "";
    unsigned long long value = 0;
    int base = 10;
    bool upper = false;

    switch (*f) {
      case 'd':
      case 'i': {
        long long v = longs >= 2   ? va_arg(args, long long)
                      : longs == 1 ? va_arg(args, long)
                      : sizeType   ? static_cast<long long>(va_arg(args, ssize_t))
                                   : va_arg(args, int);
        negative = v < 0;
        value = negative ? 0ULL - static_cast<unsigned long long>(v)
                         : static_cast<unsigned long long>(v);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
        value = longs >= 2   ? va_arg(args, unsigned long long)
                : longs == 1 ? va_arg(args, unsigned long)
                : sizeType   ? va_arg(args, size_t)
                             : va_arg(args, unsigned int);
        base = *f == 'u' ? 10 : 16;
        upper = *f == 'X';
        break;
      case 'p':
        value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        base = 16;
        prefix = "0x";
        break;
      case 's': {
        text = va_arg(args, const char*);
        if (!text) text = "(null)";
        while (text[length] && (precision < 0 || length < static_cast<size_t>(precision))) ++length;
        break;
      }
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        length = 1;
        break;
      case '%':
        put('%');
        continue;
      default:
        // Unknown or cut conversion: copy it as it stands.
        for (const char* c = start; c <= f && *c; ++c) put(*c);
        if (!*f) --f;
        continue;
    }

    if (*f != 's' && *f != 'c') {
      char reversed[32];
      size_t count = 0;
      const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
      do {
        reversed[count++] = table[value % static_cast<unsigned>(base)];
        value /= static_cast<unsigned>(base);
      } while (value);
      for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
      length = count;
    }

    const int fixed = static_cast<int>(length + strlen(prefix) + (negative ? 1 : 0));
    const int pad = width > fixed ? width - fixed : 0;
    const bool zeroPad = zero && !left && *f != 's' && *f != 'c';
    if (!left && !zeroPad) putRepeated(' ', pad);
    if (negative) put('-');
    for (const char* c = prefix; *c; ++c) put(*c);
    if (zeroPad) putRepeated('0', pad);
    for (size_t i = 0; i < length; ++i) put(text[i]);
    if (left) putRepeated(' ', pad);
  }
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int PlatformSafeFormat(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = PlatformSafeFormatV(buffer, size, format, args);
  va_end(args);
  return n;
}

void vucPlatformCrashWriter::Print(const char* format, ...) {
  // Room for a whole Print is left after the threshold.
  if (m_count > kFlushThreshold) Flush();
  char text[kMaxPrint + 1];
  va_list args;
  va_start(args, format);
  const int length = PlatformSafeFormatV(text, sizeof text, format, args);
  va_end(args);
  memcpy(m_buffer + m_count, text, static_cast<size_t>(length));
  m_count += static_cast<size_t>(length);
}

void vucPlatformCrashWriter::Write(const char* text) {
  if (!text) return;
  size_t length = strlen(text);
  while (length > 0) {
    if (m_count == kBufferSize) Flush();
    const size_t take = length < kBufferSize - m_count ? length : kBufferSize - m_count;
    memcpy(m_buffer + m_count, text, take);
    m_count += take;
    text += take;
    length -= take;
  }
}

void vucPlatformCrashWriter::Flush() {
  if (m_count == 0) return;
  if (!PlatformCrashWriteFile(m_fd, m_buffer, m_count)) m_failed = true;
  m_count = 0;
}
