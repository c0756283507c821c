/*
 * Gathers what a crash report says about the process and writes the crash dump.
 * PlatformCrashPrepare runs on a normal thread and stores in s_prepared the values that need
 * library calls unfit for a signal handler; the later functions read that store without changing
 * it. Current figures come from /proc through ProcReader, which works in a fixed buffer inside the
 * object and allocates nothing. ParseMapLine turns lines of the memory map into ranges for the
 * module walk, the address lookup and the stack part of the dump.
 */
#include "platform/vuPlatformCrashProcess.h"

#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/vuPlatformCrashWriter.h"

namespace {

// The dump reads raw stack memory around the crash, redzones included: the
// address sanitizer must not stop it.
__attribute__((no_sanitize("address"))) uint64_t ReadStackWord(uint64_t address) {
  // The caller must pass an address whose eight bytes are mapped and readable.
  // PlatformCrashWriteDump ensures this by counting words only up to the end of a readable
  // mapping.
  return *reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(address));
}

// True when the readable memory at `address` starts with the ELF mark. The
// memory may lie where the thread sanitizer keeps no shadow (its own files
// mapped among the shadow, or anything the kernel places outside the ranges
// it watches): a checked access there faults, so the bytes are read
// unchecked, and not through memcmp, which the sanitizer intercepts.
__attribute__((no_sanitize("thread"))) bool StartsWithElfMark(uint64_t address) {
  // The volatile type makes each byte a load of its own, so the compiler cannot turn the loop into
  // a memcmp call.
  const auto* bytes = reinterpret_cast<const volatile unsigned char*>(static_cast<uintptr_t>(address));
  for (int i = 0; i < SELFMAG; ++i)
    if (bytes[i] != static_cast<unsigned char>(ELFMAG[i])) return false;
  return true;
}


// ---------------------------------------------------------------------------
// Prepared facts. Written by PlatformCrashPrepare on a normal thread, read by
// the handlers.

constexpr size_t kPathSize = 4096;

#if defined(__x86_64__)
constexpr int kProcessorType = EM_X86_64;
// An upper bound for user addresses, not a measured value: 2^47 bytes is 128 TiB. It becomes
// totalVirtual, and VmSize is taken off it to give availableVirtual.
constexpr uint64_t kUserAddressSpace = uint64_t(1) << 47;
#elif defined(__aarch64__)
constexpr int kProcessorType = EM_AARCH64;
constexpr uint64_t kUserAddressSpace = uint64_t(1) << 48;
#elif defined(__i386__)
constexpr int kProcessorType = EM_386;
// 3 * 2^30 bytes is 3 GiB.
constexpr uint64_t kUserAddressSpace = uint64_t(3) << 30;
#else
constexpr int kProcessorType = 0;
constexpr uint64_t kUserAddressSpace = sizeof(void*) == 8 ? uint64_t(1) << 47 : uint64_t(3) << 30;
#endif

struct Prepared {
  // Set after the other fields are written. The store and load are sequentially consistent, so a
  // handler that first sees true also sees the values of that first preparation.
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
  // A failed open leaves m_fd at -1. Reading then behaves as at the end of an empty file, so
  // callers need IsOpen only when they must tell the two apart.
  explicit ProcReader(const char* path) : m_fd(open(path, O_RDONLY | O_CLOEXEC)) {}
  ~ProcReader() {
    if (m_fd >= 0) close(m_fd);
  }
  ProcReader(const ProcReader&) = delete;
  ProcReader& operator=(const ProcReader&) = delete;

  bool IsOpen() const { return m_fd >= 0; }

  /// The next line without its line end; a longer line is cut to size - 1.
  bool NextLine(char* line, size_t size) {
    // The size must be at least 1, as the terminator is always written. Characters that do not fit
    // are still consumed up to the line end, so the next call starts on a fresh line.
    size_t length = 0;
    bool any = false;
    for (;;) {
      if (m_position == m_length) {
        if (!Fill()) break;
      }
      // Set by any character, the line end included: an empty line returns true with empty text,
      // and so does a last line that lacks its line end.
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
    // What earlier NextLine calls left in the buffer goes out first. Only a failed write gives
    // false; the end of the file, a read error and a file that did not open all end the copy with
    // true.
    for (;;) {
      if (m_position < m_length) {
        if (!PlatformCrashWriteFile(fd, m_buffer + m_position, m_length - m_position)) return false;
        m_position = m_length;
      }
      if (!Fill()) return true;
    }
  }

 private:
  // Overwrites the buffer, so it may be called only when m_position has reached m_length. End of
  // file and error both return false and leave the two equal, so no old bytes are handed out
  // again.
  bool Fill() {
    if (m_fd < 0) return false;
    ssize_t n;
    // A signal can interrupt read before it delivers anything; that is not the end of the file, so
    // the call is repeated.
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
  // Bytes from m_position up to m_length are read but not yet handed out.
  size_t m_length = 0;
  size_t m_position = 0;
};

// Moves p to the first character that is not a hex digit, which lets the caller check the
// separator: for "1f-20" it returns 31 and leaves p at '-'. Without any digit the result is 0 and
// p stays put.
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

// The path points into the line given to ParseMapLine, so it holds only until that buffer takes
// the next line. Copy it to keep it.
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
    // A line that ends within the four permission letters is refused before p can pass the
    // terminator.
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
  // The path is the whole rest of the line, so names with blanks stay complete. It is empty for a
  // mapping without a name.
  map.path = p;
  return map.end > map.start;
}

// /proc/meminfo and /proc/self/status values are "Name:   1234 kB".
bool ReadKilobytes(const char* line, const char* name, uint64_t& bytes) {
  size_t length = strlen(name);
  // The colon must follow directly, so a name does not match a longer one that begins with it.
  if (strncmp(line, name, length) != 0 || line[length] != ':') return false;
  const char* p = line + length + 1;
  SkipBlanks(p);
  // "MemTotal:   16 kB" gives 16 * 1024 = 16384 bytes.
  bytes = ParseDecimal(p) * 1024;
  return true;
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
  // Shifts day 0 to 1 March of year 0, so that the leap day falls at the end of each counted year.
  // Day 0 of 1970 becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of
  // that year.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March = 0. Day 306 gives mp 10, which is January, and day 306 - 306 + 1 = 1.
  // January and February belong to the next civil year: 369 + 1600 + 1 = 1970.
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

void PlatformCrashPrepare() {
  Prepared& p = s_prepared;
  // readlink writes no terminator, so one byte is kept back for it. On failure the path becomes
  // empty and the flag false.
  ssize_t n = readlink("/proc/self/exe", p.executablePath, sizeof p.executablePath - 1);
  p.hasExecutablePath = n > 0;
  p.executablePath[n > 0 ? n : 0] = '\0';

  p.hasUserName = false;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r also returns 0 when the user has no entry, with found left null, so both are tested
  // before the USER variable is tried.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    strncpy(p.userName, found->pw_name, sizeof p.userName - 1);
    p.hasUserName = true;
  } else if (const char* user = getenv("USER")) {
    strncpy(p.userName, user, sizeof p.userName - 1);
    p.hasUserName = *user != '\0';
  }
  // strncpy leaves no terminator when the name fills the space it was given.
  p.userName[sizeof p.userName - 1] = '\0';

  long count = sysconf(_SC_NPROCESSORS_ONLN);
  p.processorCount = count > 0 ? static_cast<int>(count) : 1;

  time_t now = time(nullptr);
  struct tm local;
  p.utcOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
  // Must stay the last step: readers take the fields above as valid once this is true.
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
  // Fixed when the program is built, so it is right even without preparation.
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
  // Without a MemAvailable line, free memory stands in for it.
  if (!hasAvailable) system.availablePhysical = memoryFree;
  // The test prevents a division by zero and an unsigned difference below zero; otherwise the load
  // stays 0. With 16000 bytes in total and 4000 available it is 12000 * 100 / 16000 = 75.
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
  // Adds the stored offset, as localtime_r is not async-signal-safe. Before PlatformCrashPrepare
  // has run the offset is 0 and the result is UTC.
  const int64_t local = seconds + s_prepared.utcOffset;
  if (local < 0) return false;
  const int64_t days = local / 86400;
  // Both values are non-negative here, so quotient and remainder need no correction: 90061 local
  // seconds are day 1 and 3661 seconds, or 01:01:01.
  const int64_t rest = local % 86400;
  CivilFromDays(days, time.year, time.month, time.day);
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  return true;
}

int PlatformCrashForEachModule(vucPlatformCrashModuleVisitor visitor, void* context) {
  ProcReader maps("/proc/self/maps");
  if (!maps.IsOpen()) return -1;
  char line[kPathSize + 256];
  char current[kPathSize] = "";
  bool have = false, readable = false;
  uint64_t base = 0, end = 0;
  int count = 0;

  // Reports the image collected so far. An image's end is known only when another one begins or
  // the map ends, hence the call in the loop and the one after it.
  auto emit = [&]() {
    // Must come before the ELF check, which reads memory at base and would fault on a mapping
    // without read permission.
    if (!have || !readable) return;
    // Only ELF images are modules.
    if (!StartsWithElfMark(base)) return;
    vusPlatformCrashModule module;
    // Points at the local buffer that the next image overwrites, so a visitor must copy the path
    // to keep it.
    module.path = current;
    module.base = base;
    module.size = end - base;
    // A file that cannot be opened is still reported, with fileOpened false and size and time 0.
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
    // Further mappings of the same file extend the image: 0x1000-0x2000 followed by 0x2000-0x5000
    // gives a size of 0x4000. Unnamed mappings between them were skipped above and do not split
    // it, so the size includes such gaps.
    if (have && strcmp(map.path, current) == 0 && map.start >= end) {
      end = map.end;
      continue;
    }
    // An image begins only at file offset 0. A mapping of another file at a later offset is passed
    // over and leaves the collected image as it was.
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
  // Cleared first, so every result but VU_CRASH_MODULE_FOUND leaves an empty path. A null path or
  // size 0 asks for the result alone.
  if (path && size) path[0] = '\0';
  ProcReader maps("/proc/self/maps");
  if (!maps.IsOpen()) return VU_CRASH_MODULE_NO_MAPPING;
  char line[kPathSize + 256];
  MapLine map;
  while (maps.NextLine(line, sizeof line)) {
    // The end is exclusive: an address equal to map.end belongs to the next mapping, if any.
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
  // The writer does not own the descriptor; the caller still has to close it.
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
  // Stays 0 when no readable mapping holds the stack pointer; the word count is then 0 and no
  // stack memory is touched.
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
  // 512 words of 8 bytes cap the stack part at 4096 bytes.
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
  // Ends a row left short: six words print as a row of four and a row of two, and the second has
  // no line end yet.
  if (words % 4 != 0) out.Print("\n");

  out.Print("\nModules (/proc/self/maps):\n");
  // The map is copied straight to the descriptor, past the writer's buffer. Without this flush the
  // pending text would be missing from the file.
  out.Flush();
  bool ok = !out.Failed();
  ProcReader maps("/proc/self/maps");
  // The call stands before "&& ok" so that it runs even after an earlier failure, and the dump
  // keeps as much as can be written.
  ok = maps.CopyTo(fd) && ok;
  ok = PlatformCrashWriteFile(fd, "End of dump\n", 12) && ok;
  return ok;
}
