#pragma once
// Process and thread priority codes with their names, the system information
// record and the set-up report that the core writes to the log at start.

#include <cstdint>
#include <string>

/// Filled by SystemSetup; created and freed by the core start-up.
struct vusSystemInfo {
  int processorCount = 0;
  int operatingSystemCode = 0;  ///< 0 on Linux: the codes name Windows versions
  std::string operatingSystemName;
};

/// Engine process-priority codes, independent of the system's values.
enum : int {
  VU_PRIORITY_CLASS_UNKNOWN = -1,
  VU_PRIORITY_CLASS_NORMAL = 0,
  VU_PRIORITY_CLASS_IDLE = 1,
  VU_PRIORITY_CLASS_HIGH = 2,
  VU_PRIORITY_CLASS_REALTIME = 3,
  VU_PRIORITY_CLASS_BELOW_NORMAL = 4,
  VU_PRIORITY_CLASS_ABOVE_NORMAL = 5,
};

/// Engine thread-priority codes.
enum : int {
  VU_THREAD_PRIORITY_IDLE = -3,
  VU_THREAD_PRIORITY_LOWEST = -2,
  VU_THREAD_PRIORITY_BELOW_NORMAL = -1,
  VU_THREAD_PRIORITY_UNKNOWN = -1,
  VU_THREAD_PRIORITY_NORMAL = 0,
  VU_THREAD_PRIORITY_ABOVE_NORMAL = 1,
  VU_THREAD_PRIORITY_HIGHEST = 2,
  VU_THREAD_PRIORITY_TIME_CRITICAL = 3,
};

/// Clamps the code to 0..5 and applies it to every thread of the process as a
/// nice value; 0, or -2 after reporting a refusal ("SetPriorityClass").
int SetProcessPriorityClass(int code);
/// The process's class as an engine code; a value outside the table, or a
/// failed read (reported as "GetPriorityClass"), gives 0.
int GetProcessPriorityClass();

/// The name of the first entry in name order with this code, and true; else
/// "UNKNOWN_PRIORITY_CLASS" / "THREAD_PRIORITY_UNKNOWN" and false.
bool ProcessPriorityToName(int code, std::string& name);
bool ThreadPriorityToName(int code, std::string& name);
/// The code of the exactly matching name; true only when that code is not -1.
bool ProcessPriorityFromName(const std::string& name, int& code);
bool ThreadPriorityFromName(const std::string& name, int& code);

/// Counter frequency, main-thread record, processor count, system name, then
/// the configuration and system reports in the log. 0, -2 without a monotonic
/// counter, or MainThreadInit's code.
int SystemSetup(vusSystemInfo& info);
/// Its first step: PerformanceFrequency and PerformanceMillisecondsPerCount
/// from the counter's counts per second; -2, said on standard error only,
/// when there is no counter (countsPerSecond <= 0, the figures unchanged).
int SetPerformanceFrequency(int64_t countsPerSecond);
/// MainThreadShutdown; 0.
int SystemTeardown();
/// Fills the system's code and name: 0 and an empty name for a system that
/// is not one of the Windows versions of the code table.
void GetOperatingSystemName(vusSystemInfo& info);
/// The two reports alone (raw log lines).
/// exportLines: how many of the four export-declaration lines close the build
/// lines (the engine writes all four).
void LogConfigurationReport(int exportLines = 4);
/// A directory query: VU_OK and the directory, or an error code.
using vucDirectoryGetter = int (*)(std::string& result);
/// The raw log line `format` with the directory, or `label` followed by
/// "failed to compute" when the query fails.
void LogDirectoryLine(const char* format, vucDirectoryGetter getter, const char* label);
void LogSystemReport(const vusSystemInfo& info);

/// Writes the configuration and system reports of SystemSetup (raw log lines,
/// before its closing line); a program with a report of its own installs it
/// before the core starts.
using vucStartupReport = void (*)(const vusSystemInfo& info);
/// Null restores the engine's: LogConfigurationReport, then LogSystemReport.
void SystemSetStartupReport(vucStartupReport report);
