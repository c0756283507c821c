/*
 * Writes a text report about a crash and, with the exception manager installed, a dump beside it.
 * CrashReportPrepare, run beforehand in normal code, gathers names, versions and paths into the
 * fixed buffers of s_program and then sets its ready flag; the report writers test that flag and
 * use fallback texts while it is false. WriteCrashReport picks the path, prints the fault,
 * machine, registers and modules through one writer, and closes the report before the dump is
 * begun. Both path builders leave their folder in s_lastFolder.
 */
#include "core/Error/vuCrashReport.h"

#include <atomic>
#include <cstring>

#include "core/Error/vuExceptionManager.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "core/System/vuFileVersionInfo.h"
#include "platform/vuPlatformCrash.h"

namespace {

// Buffer size with the terminator, so the longest path that fits has 4095 characters.
constexpr size_t kPathSize = 4096;
constexpr size_t kTextSize = 520;

const char kUnknownProgram[] = "xxxxxxxx.xxx";
const char kUnknown[] = "Unknown";
const char kFallbackFolder[] = "./";
const char kFallbackPath[] = "./vuerror.log";
const char kCannotCreate[] = "Error while building crash report. Cannot create file %s";
// Source place of that message in the log.
const char kCannotCreateSource[] = ".\\Base\\Win32\\vuExceptionWin32";
constexpr int kCannotCreateLine = 136;
const char kNoRegion[] = "**Failed to get Module name via VirtualQuery**";
const char kNoModuleName[] = "**Failed to get Module name via GetModuleFileName**";

struct ExceptionName {
  uint32_t code;
  const char* text;
};

// The texts carry their own article because the report prints them straight after "caused", as in
// "caused an Access Violation (0xc0000005)".
const ExceptionName kExceptionNames[] = {
    {0x40010005u, "a Control-C"},
    {0x40010008u, "a Control-Break"},
    {0x80000002u, "a Datatype Misalignment"},
    {0x80000003u, "a Breakpoint"},
    {0xC0000005u, "an Access Violation"},
    {0xC0000006u, "an In Page Error"},
    {0xC0000017u, "a No Memory"},
    {0xC000001Du, "an Illegal Instruction"},
    {0xC0000025u, "a Noncontinuable Exception"},
    {0xC0000026u, "an Invalid Disposition"},
    {0xC000008Cu, "a Array Bounds Exceeded"},
    {0xC000008Du, "a Float Denormal Operand"},
    {0xC000008Eu, "a Float Divide by Zero"},
    {0xC000008Fu, "a Float Inexact Result"},
    {0xC0000090u, "a Float Invalid Operation"},
    {0xC0000091u, "a Float Overflow"},
    {0xC0000092u, "a Float Stack Check"},
    {0xC0000093u, "a Float Underflow"},
    {0xC0000094u, "an Integer Divide by Zero"},
    {0xC0000095u, "an Integer Overflow"},
    {0xC0000096u, "a Privileged Instruction"},
    {0xC00000FDu, "a Stack Overflow"},
    {0xC0000142u, "a DLL Initialization Failed"},
    {0xE06D7363u, "a GNU C++ Exception"},
};

// Gathered by CrashReportPrepare for the handlers.
struct Program {
  // Set once the first preparation has filled the other fields; until then readers take their
  // fallbacks.
  std::atomic<bool> ready{false};
  char name[kTextSize] = "";
  char executablePath[kPathSize] = "";
  char company[kTextSize] = "";
  char product[kTextSize] = "";
  char description[kTextSize] = "";
  vusFileVersion fileVersion;
  vusFileVersion productVersion;
  char reportFolder[kPathSize] = "";  // empty: no path could be built
  char reportPath[kPathSize] = "";
};
Program s_program;
// Shared by BuildReportPath and GetCrashReportPath; empty until one of them has run, then
// overwritten by each later call.
char s_lastFolder[kPathSize] = "";

// Cuts the text to size - 1 characters and terminates it: "abcdef" into 4 bytes gives "abc". A
// null text gives an empty string. The size must be at least 1, as the terminator is written in
// any case. It allocates nothing, so the handler can use it.
void Copy(char* target, size_t size, const char* text) {
  size_t i = 0;
  for (; text && text[i] && i + 1 < size; ++i) target[i] = text[i];
  target[i] = '\0';
}

/// Report path and folder by the rule of GetCrashReportPath, from prepared texts.
void BuildReportPath(char* path, size_t size) {
  const Program& p = s_program;
  // CrashReportPrepare only composes the texts, so the folder is made here, at report time. An
  // unprepared path or a failure to make the folder leads to the file in the current directory.
  if (p.ready.load() && p.reportPath[0] && PlatformCrashMakeDirectories(p.reportFolder) == 0) {
    Copy(path, size, p.reportPath);
    Copy(s_lastFolder, sizeof s_lastFolder, p.reportFolder);
  } else {
    Copy(path, size, kFallbackPath);
    Copy(s_lastFolder, sizeof s_lastFolder, kFallbackFolder);
  }
}

void ReportCannotCreate(const char* path, bool inHandler) {
  if (inHandler) {
    // No log from a signal handler: its locks may be held by the faulting code.
    char text[kPathSize + 128];
    PlatformSafeFormat(text, sizeof text, kCannotCreate, path);
    PlatformCrashWriteError(text);
    PlatformCrashWriteError("\n");
  } else {
    VU_LOG_AT(vucLogLevel_Critical, kCannotCreateLine, kCannotCreateSource, kCannotCreate, path);
  }
}

// Travels through the platform's module walk as an untyped pointer and carries the running number
// from one callback to the next.
struct ModuleListContext {
  vucPlatformCrashWriter* out;
  const char* lineEnd;
  int number;
};

// Called back by PlatformCrashForEachModule for one image. The program is recognised by an exact
// match with the prepared path; other images print empty texts and a default version, which keeps
// the block's layout the same.
void WriteModuleBlock(const vusPlatformCrashModule& module, void* context) {
  auto& c = *static_cast<ModuleListContext*>(context);
  vucPlatformCrashWriter& out = *c.out;
  const char* e = c.lineEnd;
  const Program& p = s_program;
  // Linux images carry no version block; only the program has one.
  const bool isProgram =
      p.ready.load() && p.executablePath[0] && strcmp(module.path, p.executablePath) == 0;
  // Stays empty when the file was not opened; the size and time stamp below then print as 0.
  char fileTime[64] = "";
  if (module.fileOpened) FormatFileTime(module.fileTime, fileTime, sizeof fileTime);
  vusFileVersion none;
  const vusFileVersion& fv = isProgram ? p.fileVersion : none;
  const vusFileVersion& pv = isProgram ? p.productVersion : none;

  // The number is raised before printing, so a context starting at 0 yields "Module 1" first.
  out.Print("Module %d%s", ++c.number, e);
  out.Print("%s%s", module.path, e);
  out.Print("Image Base: 0x%08llx  Image Size: 0x%08llx%s",
            static_cast<unsigned long long>(module.base),
            static_cast<unsigned long long>(module.size), e);
  // ELF files have no checksum; the time stamp is the file's last change.
  out.Print("Checksum:   0x%08x  Time Stamp: 0x%08x%s", 0u,
            static_cast<unsigned>(module.fileOpened ? module.fileTime : 0), e);
  // The size is padded on the right to 10 places to keep the File Time column aligned: 4096 is
  // followed by 6 filling blanks.
  out.Print("File Size:  %-10lld  File Time:  %s%s",
            static_cast<long long>(module.fileOpened ? module.fileSize : 0), fileTime, e);
  out.Print("Version Information:%s", e);
  out.Print("   Company:    %s%s", isProgram ? p.company : "", e);
  out.Print("   Product:    %s%s", isProgram ? p.product : "", e);
  out.Print("   FileDesc:   %s%s", isProgram ? p.description : "", e);
  out.Print("   FileVer:    %d.%d.%d.%d%s", fv.major, fv.minor, fv.build, fv.revision, e);
  out.Print("   ProdVer:    %d.%d.%d.%d%s", pv.major, pv.minor, pv.build, pv.revision, e);
  out.Print("%s", e);
}

}  // namespace

// ---------------------------------------------------------------------------

const char* GetExceptionName(uint32_t code) {
  for (const ExceptionName& entry : kExceptionNames)
    if (entry.code == code) return entry.text;
  // A code outside the table still gets a printable text, so callers need no null check.
  return "an Unknown exception type";
}

void FormatFileTime(int64_t seconds, char* text, size_t size) {
  if (!text || size == 0) return;
  // Emptied first, so a failed conversion leaves an empty string and not the buffer's old content.
  text[0] = '\0';
  vusPlatformCrashTime t;
  if (!PlatformCrashLocalTime(seconds, t)) return;
  // Clearing the lowest bit makes the seconds even: 37 becomes 36 and 36 stays.
  PlatformSafeFormat(text, size, "%d/%d/%d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                     t.minute, t.second & ~1);
}

unsigned long long CrashMegabytes(uint64_t bytes) {
  // Adding one byte less than a MByte before dividing rounds up: 0 gives 0, 1 gives 1, 1048576
  // gives 1 and 1048577 gives 2.
  return static_cast<unsigned long long>((bytes + 1048575) / 1048576);
}

const char* CrashReportProgramName() {
  return s_program.ready.load() && s_program.name[0] ? s_program.name : kUnknownProgram;
}

void CrashReportPrepare() {
  PlatformCrashPrepare();
  Program& p = s_program;
  std::string name, path, folder;
  // Cleared before the lookups, so that a failed lookup in a repeated call does not leave the
  // earlier text behind.
  p.name[0] = p.executablePath[0] = '\0';
  if (GetEngineModuleName(name) == 0) Copy(p.name, sizeof p.name, name.c_str());
  if (GetEngineModulePath(path) == 0) Copy(p.executablePath, sizeof p.executablePath, path.c_str());

  // Reads from the buffer filled just above, so the path lookup has to come first.
  vucFileVersionInfo version(p.executablePath);
  version.GetFileVersion(p.fileVersion);
  version.GetProductVersion(p.productVersion);
  version.GetCompanyName(p.company, sizeof p.company);
  version.GetProductName(p.product, sizeof p.product);
  version.GetFileDescription(p.description, sizeof p.description);

  // If no path can be built below, these stay empty and BuildReportPath takes its fallback.
  p.reportFolder[0] = p.reportPath[0] = '\0';
  if (!name.empty() && GetTempDirectory(folder) == 0) {
    // Joined without a separator, so the temporary directory must already end with '/'.
    folder += "Vostrel/log/";
    const std::string report = folder + name + ".error.log";
    // Checked before copying because Copy would silently cut a longer path and so name a different
    // file. The folder is a prefix of the report path and fits whenever that does.
    if (report.size() < kPathSize) {
      Copy(p.reportFolder, sizeof p.reportFolder, folder.c_str());
      Copy(p.reportPath, sizeof p.reportPath, report.c_str());
    }
  }
  p.ready.store(true);
}

// Looks the names up afresh instead of using s_program, and allocates strings, so it belongs in
// normal code. Each step runs only if the one before succeeded, which leaves the first failure's
// code in rc.
int GetCrashReportPath(std::string& path) {
  std::string module, folder;
  int rc = GetEngineModuleName(module);
  if (rc == 0) rc = GetTempDirectory(folder);
  if (rc == 0) {
    folder += "Vostrel/log/";
    rc = CreateDirectoryRecursive(folder);
  }
  if (rc != 0) {
    path = kFallbackPath;
    // The fallback folder is recorded too, so GetCrashReportFolder agrees with the path just
    // returned.
    Copy(s_lastFolder, sizeof s_lastFolder, kFallbackFolder);
    return rc;
  }
  path = folder + module + ".error.log";
  Copy(s_lastFolder, sizeof s_lastFolder, folder.c_str());
  return 0;
}

const char* GetCrashReportFolder() { return s_lastFolder; }

void FindCrashModuleName(uint64_t address, bool fileNameOnly, char* text, size_t size) {
  char path[kPathSize];
  switch (PlatformCrashFindModule(address, path, sizeof path)) {
    case VU_CRASH_MODULE_FOUND: {
      // The file name starts after the last slash: "/usr/lib/libm.so.6" gives "libm.so.6". A path
      // without a slash is copied whole.
      const char* slash = fileNameOnly ? strrchr(path, '/') : nullptr;
      Copy(text, size, slash ? slash + 1 : path);
      return;
    }
    case VU_CRASH_MODULE_NO_FILE:
      Copy(text, size, kNoModuleName);
      return;
    default:
      Copy(text, size, kNoRegion);
      return;
  }
}

void WriteCrashModuleList(vucPlatformCrashWriter& out, const char* lineEnd) {
  ModuleListContext context{&out, lineEnd, 0};
  PlatformCrashForEachModule(WriteModuleBlock, &context);
}

void WriteCrashRegisters(vucPlatformCrashWriter& out, const vusPlatformCrashInfo& info,
                         const char* lineEnd) {
  // Label columns: 8 wide, then two blanks and 5 wide, then two blanks and 7 wide.
  static const int kWidths[3] = {8, 5, 7};
  char label[16];
  for (int i = 0; i < info.registerCount; ++i) {
    const int column = i % 3;
    PlatformSafeFormat(label, sizeof label, "%s:", info.registers[i].name);
    // For i = 4 the column is 1: two blanks, then the label padded to 5 places, then the value
    // filled with zeros to the fixed digit count.
    out.Print("%s%-*s0x%0*llx", column ? "  " : "", kWidths[column], label,
              VU_CRASH_REGISTER_DIGITS, static_cast<unsigned long long>(info.registers[i].value));
    // The second test ends an incomplete last row: with 17 registers, the row holding the last two
    // still gets its line end.
    if (column == 2 || i + 1 == info.registerCount) out.Print("%s", lineEnd);
  }
}

bool WriteMiniDumpToFile(const char* path, const vusPlatformCrashInfo* info) {
  // Declared outside the branch because info may point to it until the dump is written.
  vusPlatformCrashInfo captured;
  if (!info) {
    PlatformCrashCapture(VU_EXCEPTION_BREAKPOINT, captured);
    info = &captured;
  }
  const int fd = PlatformCrashOpenFile(path);
  if (fd < 0) return false;
  PlatformCrashWriteDump(fd, *info);
  PlatformCrashCloseFile(fd);
  return true;
}

int WriteCrashReport(const vusPlatformCrashInfo* given) {
  vusPlatformCrashInfo captured;
  if (!given) {
    PlatformCrashCapture(VU_EXCEPTION_BREAKPOINT, captured);
    given = &captured;
  }
  const vusPlatformCrashInfo& info = *given;
  // A signal number marks a call from the handler. Preparation allocates memory, so it is made up
  // for only outside the handler; inside, an unprepared report uses the fallback name and path.
  const bool inHandler = info.signalNumber != 0;
  if (!inHandler && !s_program.ready.load()) CrashReportPrepare();

  char path[kPathSize];
  // The 8 extra bytes leave room for ".dmp" after the longest path.
  char dumpPath[kPathSize + 8];
  char module[kPathSize];
  char now[64];
  BuildReportPath(path, sizeof path);
  PlatformSafeFormat(dumpPath, sizeof dumpPath, "%s.dmp", path);

  const int fd = PlatformCrashOpenFile(path);
  if (fd < 0) {
    ReportCannotCreate(path, inHandler);
    // Without a report file no dump is attempted either, yet the result is still 1, so the guard's
    // handler runs.
    return 1;
  }
  vucPlatformCrashWriter writer(fd);
  vucPlatformCrashWriter* out = &writer;

  FindCrashModuleName(info.instructionPointer, false, module, sizeof module);
  out->Print("%s caused %s (0x%08x) \nin module %s at %04x:%08llx.\n\n", CrashReportProgramName(),
             GetExceptionName(info.exceptionCode), info.exceptionCode, module, info.codeSegment,
             static_cast<unsigned long long>(info.instructionPointer));

  vusPlatformCrashSystem system;
  PlatformCrashGetSystem(system);
  FormatFileTime(PlatformCrashCurrentTime(), now, sizeof now);
  out->Print("Error occurred at %s\n", now);
  out->Print("%s, run by %s.\n", system.executablePath ? system.executablePath : kUnknown,
             system.userName ? system.userName : kUnknown);
  out->Print("%d processor(s), type %d.\n", system.processorCount, system.processorType);
  out->Print("%d%% memory in use.\n", system.memoryLoad);
  out->Print("%llu MBytes physical memory.\n", CrashMegabytes(system.totalPhysical));
  out->Print("%llu MBytes physical memory free.\n", CrashMegabytes(system.availablePhysical));
  out->Print("%llu MBytes paging file.\n", CrashMegabytes(system.totalPageFile));
  out->Print("%llu MBytes paging file free.\n", CrashMegabytes(system.availablePageFile));
  out->Print("%llu MBytes user address space.\n", CrashMegabytes(system.totalVirtual));
  out->Print("%llu MBytes user address space free.\n", CrashMegabytes(system.availableVirtual));

  if (info.exceptionCode == VU_EXCEPTION_ACCESS_VIOLATION && info.hasFaultAddress)
    out->Print("\n%s location %08llx caused an access violation.\n",
               info.isWrite ? "Write to" : "Read from",
               static_cast<unsigned long long>(info.faultAddress));

  out->Print("\nContext:\n");
  WriteCrashRegisters(*out, info, "\n");
  out->Print("\n");

  out->Print("** Module List **\n");
  WriteCrashModuleList(*out, "\n");

  // Asked once, so the MiniDump line and the actual writing of the dump below rest on the same
  // answer.
  const bool withDump = ExceptionManagerIsInstalled();
  if (withDump)
    out->Print("MiniDump: %s\n", dumpPath);
  else
    out->Print("MiniDump: not available\n");
  out->Write("===== [end of ");
  out->Write(path);
  out->Write("] =====");
  // The text is flushed and its file closed before the dump starts, so trouble while dumping does
  // not cost the report.
  out->Flush();
  PlatformCrashCloseFile(fd);

  if (withDump) WriteMiniDumpToFile(dumpPath, &info);
  return 1;
}
