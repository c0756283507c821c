/*
 * Maps the engine's priority codes to names and nice values, and at core start prepares the clock
 * figures and the main-thread record, then logs how the program was built and where it runs.
 * SystemSetup drives the start: SetPerformanceFrequency stores two shared figures that
 * LogSystemReport later prints, MainThreadInit follows, and only then is the information record
 * filled and handed to the reports. The priority functions stand apart from that path and rest on
 * the two name tables and kClassNice.
 */
#include "core/System/vuSystemInfo.h"

#include <map>

#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuClock.h"
#include "core/System/vuFile.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformClock.h"
#include "platform/vuPlatformSystem.h"

namespace {

// Failed calls are named as the engine names them on every system.
constexpr char kSetPriorityClassCall[] = "SetPriorityClass";
constexpr char kGetPriorityClassCall[] = "GetPriorityClass";
// Standard error only.
constexpr char kNoMonotonicClock[] = "no monotonic clock: the system set-up stops\n";

using NameTable = std::map<std::string, int>;

// Built on first use and kept sorted by name, the order on which CodeToName's two searches depend.
const NameTable& ProcessNames() {
  static const NameTable table = {
      {"UNKNOWN_PRIORITY_CLASS", VU_PRIORITY_CLASS_UNKNOWN},
      {"NORMAL_PRIORITY_CLASS", VU_PRIORITY_CLASS_NORMAL},
      {"IDLE_PRIORITY_CLASS", VU_PRIORITY_CLASS_IDLE},
      {"HIGH_PRIORITY_CLASS", VU_PRIORITY_CLASS_HIGH},
      {"REALTIME_PRIORITY_CLASS", VU_PRIORITY_CLASS_REALTIME},
      {"BELOW_NORMAL_PRIORITY_CLASS", VU_PRIORITY_CLASS_BELOW_NORMAL},
      {"ABOVE_NORMAL_PRIORITY_CLASS", VU_PRIORITY_CLASS_ABOVE_NORMAL},
  };
  return table;
}

// Two names carry code -1 here. THREAD_PRIORITY_BELOW_NORMAL sorts before THREAD_PRIORITY_UNKNOWN,
// so looking up -1 gives the former, with true.
const NameTable& ThreadNames() {
  static const NameTable table = {
      {"THREAD_PRIORITY_IDLE", VU_THREAD_PRIORITY_IDLE},
      {"THREAD_PRIORITY_LOWEST", VU_THREAD_PRIORITY_LOWEST},
      {"THREAD_PRIORITY_BELOW_NORMAL", VU_THREAD_PRIORITY_BELOW_NORMAL},
      {"THREAD_PRIORITY_UNKNOWN", VU_THREAD_PRIORITY_UNKNOWN},
      {"THREAD_PRIORITY_NORMAL", VU_THREAD_PRIORITY_NORMAL},
      {"THREAD_PRIORITY_ABOVE_NORMAL", VU_THREAD_PRIORITY_ABOVE_NORMAL},
      {"THREAD_PRIORITY_HIGHEST", VU_THREAD_PRIORITY_HIGHEST},
      {"THREAD_PRIORITY_TIME_CRITICAL", VU_THREAD_PRIORITY_TIME_CRITICAL},
  };
  return table;
}

// Nice value of each process class, indexed by code 0..5.
const int kClassNice[] = {0, 19, -10, -20, 5, -5};

// The forward search answers a known code. When it finds nothing, the backward search supplies the
// last name with code -1, which is the "unknown" one in both tables: thread code 7 gives
// THREAD_PRIORITY_UNKNOWN and false.
bool CodeToName(const NameTable& table, int code, std::string& name) {
  for (const auto& entry : table)
    if (entry.second == code) {
      name = entry.first;
      return true;
    }
  for (auto entry = table.rbegin(); entry != table.rend(); ++entry)
    if (entry->second == -1) {
      name = entry->first;
      break;
    }
  return false;
}

bool NameToCode(const NameTable& table, const std::string& name, int& code) {
  auto entry = table.find(name);
  // -1 marks a missing name but is also a code in both tables, so the caller cannot tell the two
  // cases apart. The code is written in either case.
  code = entry == table.end() ? -1 : entry->second;
  return code != -1;
}

// Pads the label to 19 characters, so the colons line up with most labels spelled out in
// LogSystemReport; a longer label is not cut.
void RawLine(const char* label, const char* value) {
  LogPrintRaw(g_LogManager, 0, "%-19s: %s", label, value);
}

#if defined(__x86_64__)
#define VU_PROC_NAME "X86_64"
#define VU_PROC_MACRO "VU_PROC_X86_64"
#elif defined(__i386__)
#define VU_PROC_NAME "X86"
#define VU_PROC_MACRO "VU_PROC_X86"
#elif defined(__aarch64__)
#define VU_PROC_NAME "ARM64"
#define VU_PROC_MACRO "VU_PROC_ARM64"
#else
#define VU_PROC_NAME "OTHER"
#define VU_PROC_MACRO "VU_PROC_OTHER"
#endif

// Two steps are needed: the outer macro expands its argument before the inner one quotes it. With
// one step, _GLIBCXX_RELEASE would be logged as that word instead of its number.
#define VU_STRINGIFY2(x) #x
#define VU_STRINGIFY(x) VU_STRINGIFY2(x)

}  // namespace

// The format must hold exactly one %s, for the directory. The label repeats the text before it,
// because the failure line is built without the format.
void LogDirectoryLine(const char* format, vucDirectoryGetter getter, const char* label) {
  std::string value;
  if (getter(value) == VU_OK)
    LogPrintRaw(g_LogManager, 0, format, value.c_str());
  else
    LogPrintRaw(g_LogManager, 0, "%sfailed to compute", label);
}

int SetProcessPriorityClass(int code) {
  // The clamp keeps the index inside kClassNice. It works on codes, not on urgency: -1 (unknown)
  // becomes 0, normal, while 9 becomes 5, above normal with nice -5, and not realtime, which is 3.
  if (code < 0) code = 0;
  if (code > 5) code = 5;
  int error = PlatformSetProcessNice(kClassNice[code]);
  if (error != 0) return ReportSystemError(kSetPriorityClassCall, error, __FILE__, __LINE__);
  return VU_OK;
}

int GetProcessPriorityClass() {
  int nice = 0;
  int error = PlatformGetProcessNice(nice);
  if (error != 0) {
    ReportSystemError(kGetPriorityClassCall, error, __FILE__, __LINE__);
    return 0;
  }
  // Only an exact nice value matches, so the entries of kClassNice must stay distinct for a class
  // to read back as it was set. Nice -10 gives 2 (high); nice 7 matches nothing and gives 0, the
  // same answer as normal.
  for (int code = 0; code <= 5; ++code)
    if (kClassNice[code] == nice) return code;
  return 0;
}

bool ProcessPriorityToName(int code, std::string& name) {
  return CodeToName(ProcessNames(), code, name);
}
bool ThreadPriorityToName(int code, std::string& name) {
  return CodeToName(ThreadNames(), code, name);
}
bool ProcessPriorityFromName(const std::string& name, int& code) {
  return NameToCode(ProcessNames(), name, code);
}
bool ThreadPriorityFromName(const std::string& name, int& code) {
  return NameToCode(ThreadNames(), name, code);
}

void GetOperatingSystemName(vusSystemInfo& info) {
  // The codes name Windows versions only: any other system has code 0 and no name.
  info.operatingSystemCode = 0;
  info.operatingSystemName.clear();
}

// Apart from the number of export lines, the values are settled when the program is compiled, so
// this can run before SystemSetup.
void LogConfigurationReport(int exportLines) {
  LogPrintRaw(g_LogManager, 0, "---------- CURRENT CONFIGURATION ----------");
  RawLine("Mirador SDK", "100");
  RawLine("Mirador SDK Name", "\"Mirador SDK\"");
  RawLine("Company name", "\"Vostrel\"");
#if defined(__clang__)
  RawLine("Compiler", "Clang " __clang_version__);
#elif defined(__GNUC__)
  RawLine("Compiler", "GCC " __VERSION__);
#else
  RawLine("Compiler", "unknown");
#endif
#if defined(_GLIBCXX_RELEASE)
  RawLine("Runtime library", "GNU libstdc++ " VU_STRINGIFY(_GLIBCXX_RELEASE));
#else
  RawLine("Runtime library", "C++ standard library");
#endif
  RawLine("Target", "\"VU_TARGET_LINUX\"");
  RawLine("Target", "Linux");
  RawLine("Processor", "\"" VU_PROC_MACRO "\"");
  RawLine("Processor", VU_PROC_NAME);
  RawLine("API", "POSIX");
  // wchar_t is a type of the language; its width says which encoding wide texts hold.
  RawLine("WCHAR_T", "BUILT IN");
  RawLine("WCHAR_T", sizeof(wchar_t) == 4 ? "UTF32" : "UTF16");
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  RawLine("Byte order", "LITTLE ENDIAN");
#else
  RawLine("Byte order", "BIG ENDIAN");
#endif
  RawLine("NB BITS", sizeof(void*) == 8 ? "64" : "32");
#if defined(NDEBUG)
  RawLine("Configuration", "Release");
#else
  RawLine("Configuration", "Debug");
#endif
  RawLine("Static", "On");
  RawLine("Breakpoint", "raise(SIGTRAP)");
  RawLine("VU_CDECL", "");
  RawLine("VU_STDCALL", "");
  const char* const exports[4][2] = {
      {"VU_EXPORT", "__attribute__((visibility(\"default\")))"},
      {"VU_PLUGIN_EXPORT", "extern \"C\" __attribute__((visibility(\"default\")))"},
      {"VU_MODULE_EXPORT", ""},
      {"VU_MODULE_IMPORT", ""}};
  // The second bound keeps the index inside the table: 9 writes the four lines, 2 the first two,
  // and 0 or less none.
  for (int i = 0; i < exportLines && i < 4; ++i) RawLine(exports[i][0], exports[i][1]);
}

// The two frequency lines come from the shared clock figures, not from the record, so
// SetPerformanceFrequency has to succeed first.
void LogSystemReport(const vusSystemInfo& info) {
  LogPrintRaw(g_LogManager, 0, "---------- CURRENT SYSTEM -----------------");
  LogPrintRaw(g_LogManager, 0, "Processor(s)       : %d", info.processorCount);
  LogPrintRaw(g_LogManager, 0, "Operating System   : %s", info.operatingSystemName.c_str());
  LogPrintRaw(g_LogManager, 0, "Frequency          : %e Hz", PerformanceFrequency);
  LogPrintRaw(g_LogManager, 0, "Inverse frequency  : %e", PerformanceMillisecondsPerCount);
  LogDirectoryLine("EXE directory      : %s", GetEngineModuleDirectory, "EXE directory      : ");
  LogDirectoryLine("EXE full filename  : %s", GetEngineModulePath, "EXE full filename  : ");
  LogDirectoryLine("EXE filename       : %s", GetEngineModuleName, "EXE filename       : ");
  LogDirectoryLine("Temp directory     : %s", GetTempDirectory, "Temp directory     : ");
  LogDirectoryLine("Current directory  : %s", GetCurrentDirectoryPath, "Current directory  : ");
  LogDirectoryLine("UserAppData directory  : %s", GetApplicationDataDirectory,
                "UserAppData directory  : ");
  LogDirectoryLine("UserDoc directory  : %s", GetDocumentsDirectory, "UserDoc directory  : ");
}

namespace {

vucStartupReport s_startupReport = nullptr;

}  // namespace

// SystemSetup reads this pointer once per call, so a report installed after it has run changes
// nothing already logged.
void SystemSetStartupReport(vucStartupReport report) { s_startupReport = report; }

int SetPerformanceFrequency(int64_t countsPerSecond) {
  // Refusing zero here also keeps the division below valid. With 1000000000 counts per second, one
  // count is 1000.0 / 1e9 = 0.000001 ms.
  if (countsPerSecond <= 0) {
    LogConsoleProgramError(kNoMonotonicClock);
    return VU_SYSTEM_CALL_FAILED;
  }
  PerformanceFrequency = static_cast<double>(countsPerSecond);
  PerformanceMillisecondsPerCount = 1000.0 / PerformanceFrequency;
  return VU_OK;
}

// Either early return leaves the record untouched and writes no report.
int SystemSetup(vusSystemInfo& info) {
  int code = SetPerformanceFrequency(PlatformCounterFrequency());
  if (code != VU_OK) return code;

  code = MainThreadInit();
  if (code != VU_OK) return code;

  info.processorCount = PlatformGetProcessorCount();
  GetOperatingSystemName(info);

  // An installed report replaces both of the engine's reports; the closing line below is written
  // in either case.
  if (s_startupReport) {
    s_startupReport(info);
  } else {
    LogConfigurationReport();
    LogSystemReport(info);
  }
  LogPrintRaw(g_LogManager, 0, "-------------------------------------------");
  return VU_OK;
}

int SystemTeardown() {
  // This logs the engine threads still running before it drops the main-thread record, so the log
  // must still be usable here.
  MainThreadShutdown();
  return VU_OK;
}
