/*
 * Writes a text crash report and then a dump, normally beside the executable, for a crash signal
 * or on request. The installed handler passes the crash data to ExceptManagerFilter, which stores
 * the exception code and calls WriteTrackingCrashReport. A nonzero signal number marks a run
 * inside a signal handler, where boxes, raises and late preparation are avoided; paths and texts
 * are therefore kept in fixed arrays. Both filters share s_enabled, and once
 * ExceptManagerFilterOnce has cleared it neither writes a report.
 */
#include "core/Error/vuExceptManager.h"

#include <atomic>
#include <cstring>
#include <string>

#include "core/Base/vuException.h"
#include "core/Error/vuCrashReport.h"
#include "core/Error/vuErrorManager.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformCrash.h"

namespace {

// WriteTrackingCrashReport holds four arrays of this size and FindFaultingModuleName a fifth,
// 20480 bytes of stack at once, possibly on a signal handler's stack. Consider that before raising
// it.
constexpr size_t kTrackingPathSize = 4096;

const char kExceptSourceName[] = ".\\Error\\vuExceptManager";
const char kReportName[] = "VUERRORLOG.TXT";
const char kDumpName[] = "MIRADOR_DUMP.DMP";
const char kUnknownName[] = "Unknown";
const char kCannotCreateReport[] = "Error while building crash report. Cannot create file %s";
const char kNoFaultingModule[] = "**Failed to get Module name via VirtualQuery**";

// Atomic because a crash can arrive on one thread while another is filtering or reading the state.
std::atomic<bool> s_enabled{true};
std::atomic<uint32_t> s_lastExceptionCode{0};
char s_testFolder[kTrackingPathSize] = "";  // empty: the executable's folder

// The file name of the module mapped at the address; one text for an address
// with no module file behind it, whatever the lookup found there.
void FindFaultingModuleName(uint64_t address, char* text, size_t size) {
  char path[kTrackingPathSize];
  if (PlatformCrashFindModule(address, path, sizeof path) != VU_CRASH_MODULE_FOUND) {
    PlatformSafeFormat(text, size, "%s", kNoFaultingModule);
    return;
  }
  const char* slash = strrchr(path, '/');
  PlatformSafeFormat(text, size, "%s", slash ? slash + 1 : path);
}

void TrackingCrashHandler(const vusPlatformCrashInfo& info) { ExceptManagerFilter(&info); }

void ReportTrackingReportFailure(const char* path, bool inHandler) {
  if (inHandler) {
    // No box, log or raise from a signal handler.
    char text[kTrackingPathSize + 128];
    // The 128 extra bytes hold the fixed words, 54 characters, so even a path of 4095 characters
    // is not cut.
    PlatformSafeFormat(text, sizeof text, kCannotCreateReport, path);
    PlatformCrashWriteError(text);
    PlatformCrashWriteError("\n");
  } else {
    // No VU_ERRMGR_RAISE here: the caller gets control back and simply goes on without a report.
    ErrorManagerPrint(VU_ERRMGR_ERROR | VU_ERRMGR_MESSAGEBOX, 617, kExceptSourceName, kCannotCreateReport,
                      path);
  }
}

// Appends the whole text or nothing; target must already be terminated. With size 16 and 10
// characters used, 5 more fit and the zero takes the last byte, while 6 are refused.
bool Append(char* target, size_t size, const char* text) {
  const size_t used = strlen(target), length = strlen(text);
  if (used + length >= size) return false;
  memcpy(target + used, text, length + 1);
  return true;
}

}  // namespace

// "/opt/game/app.bin" gives the program name "app" and the folder "/opt/game/", to which both file
// names are added. A null or empty path gives "Unknown" and bare file names, which resolve against
// the current directory.
bool BuildTrackingCrashPaths(const char* executablePath, char* programName, char* reportPath,
                             char* dumpPath, size_t size) {
  if (!programName || !reportPath || !dumpPath || size == 0) return false;
  programName[0] = reportPath[0] = dumpPath[0] = '\0';
  const char* path = executablePath && *executablePath ? executablePath : nullptr;
  if (!path) {
    return Append(programName, size, kUnknownName) && Append(reportPath, size, kReportName) &&
           Append(dumpPath, size, kDumpName);
  }
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  // Searched in the name only, so a dot in a folder name does not cut anything.
  const char* dot = strrchr(name, '.');
  const size_t nameLength = dot ? static_cast<size_t>(dot - name) : strlen(name);
  const size_t folderLength = static_cast<size_t>(name - path);
  // sizeof counts the terminating zero, and the dump name is the longer of the two, so this one
  // test covers both paths. With size 4096 the folder may have at most 4079 characters. On failure
  // the three texts stay empty.
  if (nameLength >= size || folderLength + sizeof kDumpName > size) return false;
  memcpy(programName, name, nameLength);
  programName[nameLength] = '\0';
  memcpy(reportPath, path, folderLength);
  reportPath[folderLength] = '\0';
  memcpy(dumpPath, reportPath, folderLength + 1);
  return Append(reportPath, size, kReportName) && Append(dumpPath, size, kDumpName);
}

void WriteTrackingMiniDump(int file, const vusPlatformCrashInfo* info) {
  // Declared outside the block below because info may point to it until the dump is written. The
  // file stays open; closing it is up to the caller.
  vusPlatformCrashInfo captured;
  if (!info) {
    // In place of a raised breakpoint whose filter writes the dump.
    PlatformCrashCapture(VU_EXCEPTION_BREAKPOINT, captured);
    info = &captured;
    WriteDebuggerOutput("raising exception\r\n");
  }
  if (info->signalNumber == 0) WriteDebuggerOutput("writing minidump\r\n");
  PlatformCrashWriteDump(file, *info);
}

void WriteTrackingCrashReport(const vusPlatformCrashInfo* given) {
  vusPlatformCrashInfo captured;
  if (!given) {
    PlatformCrashCapture(VU_EXCEPTION_BREAKPOINT, captured);
    given = &captured;
  }
  const vusPlatformCrashInfo& info = *given;
  const bool inHandler = info.signalNumber != 0;
  // Preparation is done only outside a signal handler; a report from inside one works with
  // whatever was prepared earlier.
  if (!inHandler && !PlatformCrashIsPrepared()) PlatformCrashPrepare();

  vusPlatformCrashSystem system;
  PlatformCrashGetSystem(system);
  char programName[kTrackingPathSize], reportPath[kTrackingPathSize], dumpPath[kTrackingPathSize];
  // A path too long for the buffers falls back to the bare file names instead of giving up the
  // report.
  if (!BuildTrackingCrashPaths(system.executablePath, programName, reportPath, dumpPath, kTrackingPathSize))
    BuildTrackingCrashPaths(nullptr, programName, reportPath, dumpPath, kTrackingPathSize);
  if (s_testFolder[0]) {
    PlatformSafeFormat(reportPath, sizeof reportPath, "%s/%s", s_testFolder, kReportName);
    PlatformSafeFormat(dumpPath, sizeof dumpPath, "%s/%s", s_testFolder, kDumpName);
  }

  const int fd = PlatformCrashOpenFile(reportPath);
  // Without a report file no dump is written either.
  if (fd < 0) {
    ReportTrackingReportFailure(reportPath, inHandler);
    return;
  }

  char module[kTrackingPathSize], now[64];
  FindFaultingModuleName(info.instructionPointer, module, sizeof module);
  FormatFileTime(PlatformCrashCurrentTime(), now, sizeof now);

  vucPlatformCrashWriter out(fd);
  // The widths are minimums: a 64-bit instruction pointer with more than eight digits is printed
  // in full.
  out.Print("%s caused %s (0x%08x) \r\nin module %s at %04x:%08llx.\r\n\r\n", programName,
            GetExceptionName(info.exceptionCode), info.exceptionCode, module, info.codeSegment,
            static_cast<unsigned long long>(info.instructionPointer));
  out.Print("Error occurred at %s.\r\n", now);
  out.Print("%s, run by %s.\r\n", system.executablePath ? system.executablePath : kUnknownName,
            system.userName ? system.userName : kUnknownName);
  out.Print("%d processor(s), type %d.\r\n", system.processorCount, system.processorType);
  out.Print("%d%% memory in use.\r\n", system.memoryLoad);
  out.Print("%llu MBytes physical memory.\r\n", CrashMegabytes(system.totalPhysical));
  out.Print("%llu MBytes physical memory free.\r\n", CrashMegabytes(system.availablePhysical));
  out.Print("%llu MBytes paging file.\r\n", CrashMegabytes(system.totalPageFile));
  out.Print("%llu MBytes paging file free.\r\n", CrashMegabytes(system.availablePageFile));
  out.Print("%llu MBytes user address space.\r\n", CrashMegabytes(system.totalVirtual));
  out.Print("%llu MBytes user address space free.\r\n", CrashMegabytes(system.availableVirtual));
  if (info.exceptionCode == VU_EXCEPTION_ACCESS_VIOLATION && info.hasFaultAddress)
    out.Print("%s location %08llx caused an access violation.\r\n",
              info.isWrite ? "Write to" : "Read from",
              static_cast<unsigned long long>(info.faultAddress));

  // The error log of this build is empty.
  out.Print("\r\n");
  out.Print("**   Error Log   **");
  out.Print("\r\n");
  out.Print("\r\n");
  out.Print("**   end of Error Log   **");

  out.Print("\r\n");
  out.Print("Context:\r\n");
  WriteCrashRegisters(out, info, "\r\n");
  out.Print("\n\n");

  out.Print("\r\n");
  out.Print("** Module List **");
  out.Print("\r\n");
  WriteCrashModuleList(out, "\r\n");
  out.Print("\r\n===== [end of %s] =====\r\n", kReportName);
  // Must come before the close, while the descriptor can still take buffered text. The report is
  // finished before the dump starts, so trouble during the dump does not cost the text.
  out.Flush();
  PlatformCrashCloseFile(fd);

  // A dump that cannot be created leaves the report without one.
  const int dump = PlatformCrashOpenFile(dumpPath);
  if (dump < 0) return;
  WriteTrackingMiniDump(dump, &info);
  PlatformCrashCloseFile(dump);
}

// Answers 1 even when disabled, and leaves s_enabled as it is, so each further call writes the
// report again. With null the stored code is kept and the report captures the state itself.
int ExceptManagerFilter(const vusPlatformCrashInfo* info) {
  if (s_enabled.load()) {
    if (info) s_lastExceptionCode.store(info->exceptionCode);
    WriteTrackingCrashReport(info);
  }
  return 1;
}

int ExceptManagerFilterOnce(const vusPlatformCrashInfo* info) {
  // The exchange lets exactly one caller through, even when several threads fail together; the
  // others get 0. Installing the handler again does not set the flag back.
  if (!s_enabled.exchange(false)) return 0;
  if (info) s_lastExceptionCode.store(info->exceptionCode);
  WriteTrackingCrashReport(info);
  return 1;
}

// Captures the state at this call, not at an earlier fault, and then obeys s_enabled like a real
// crash.
int ExceptManagerFilterRaised(uint32_t code) {
  vusPlatformCrashInfo info;
  PlatformCrashCapture(code, info);
  return ExceptManagerFilter(&info);
}

uint32_t GetLastExceptionCode() { return s_lastExceptionCode.load(); }

bool ExceptManagerIsEnabled() { return s_enabled.load(); }

int ExceptManagerInstall() {
  const int error = PlatformCrashAddHandler(TrackingCrashHandler);
  if (error != 0) return ReportSystemError("sigaction", error, __FILE__, __LINE__);
  return VU_OK;
}

void ExceptManagerUninstall() { PlatformCrashRemoveHandler(TrackingCrashHandler); }

void ExceptManagerSetReportFolderForTest(const char* folder) {
  // strncpy adds no zero when the folder fills the limit, so the last byte is set by hand. Null or
  // an empty text restores the executable's folder.
  strncpy(s_testFolder, folder ? folder : "", sizeof s_testFolder - 1);
  s_testFolder[sizeof s_testFolder - 1] = '\0';
}

// Leaves the test folder and an installed handler in place.
void ExceptManagerResetForTest() {
  s_enabled.store(true);
  s_lastExceptionCode.store(0);
}
