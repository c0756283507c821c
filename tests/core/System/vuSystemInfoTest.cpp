/*
 * Covers the tables between priority codes and names, the process priority, the clock frequency
 * and the whole SystemSetup and SystemTeardown cycle. Much of this is state of the whole process:
 * the priority, PerformanceFrequency with its inverse, the current thread record and the installed
 * report. The tests therefore put values back, and each successful SystemSetup is paired with a
 * SystemTeardown. Log and console captures show which channel a message took.
 */
#include "core/System/vuSystemInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "core/System/vuClock.h"
#include "core/System/vuThread.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

TEST(PriorityNames, CodesAndNamesBothWays) {
  struct Case {
    int code;
    const char* name;
    bool found;
  };
  // Code -1 and the unlisted 9 give the same name, so only the returned bool tells a known code
  // from an unknown one.
  const Case process[] = {
      {0, "NORMAL_PRIORITY_CLASS", true},         {1, "IDLE_PRIORITY_CLASS", true},
      {3, "REALTIME_PRIORITY_CLASS", true},       {4, "BELOW_NORMAL_PRIORITY_CLASS", true},
      {5, "ABOVE_NORMAL_PRIORITY_CLASS", true},   {-1, "UNKNOWN_PRIORITY_CLASS", true},
      {9, "UNKNOWN_PRIORITY_CLASS", false},
  };
  for (const Case& c : process) {
    std::string name;
    EXPECT_EQ(ProcessPriorityToName(c.code, name), c.found) << c.code;
    EXPECT_EQ(name, c.name) << c.code;
  }
  const Case thread[] = {
      {-3, "THREAD_PRIORITY_IDLE", true},         {-1, "THREAD_PRIORITY_BELOW_NORMAL", true},
      {3, "THREAD_PRIORITY_TIME_CRITICAL", true}, {7, "THREAD_PRIORITY_UNKNOWN", false},
  };
  for (const Case& c : thread) {
    std::string name;
    EXPECT_EQ(ThreadPriorityToName(c.code, name), c.found) << c.code;
    EXPECT_EQ(name, c.name) << c.code;
  }

  const Case fromName[] = {
      {2, "HIGH_PRIORITY_CLASS", true},
      {-1, "UNKNOWN_PRIORITY_CLASS", false},
      {-1, "high_priority_class", false},  // exact match only
      {-1, "", false},
  };
  for (const Case& c : fromName) {
    // 99 is no priority code, so it shows whether a failed lookup still writes its -1.
    int code = 99;
    EXPECT_EQ(ProcessPriorityFromName(c.name, code), c.found) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
  int code = 99;
  // Below normal really has code -1, which is also the answer for an unknown name, so this lookup
  // gives the right code together with false.
  EXPECT_FALSE(ThreadPriorityFromName("THREAD_PRIORITY_BELOW_NORMAL", code));
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(ThreadPriorityFromName("THREAD_PRIORITY_UNKNOWN", code));
  EXPECT_TRUE(ThreadPriorityFromName("THREAD_PRIORITY_HIGHEST", code));
  EXPECT_EQ(code, 2);
}

TEST(ProcessPriority, ClampedCodesRoundTrip) {
  vuLogCapture capture;
  struct Case {
    int given;
    int expected;
  };
  // Lowering the priority is always allowed; raising needs privileges.
  for (Case c : {Case{4, 4}, Case{1, 1}, Case{-2, 0}, Case{7, 5}}) {
    if (SetProcessPriorityClass(c.given) != 0) {
      EXPECT_TRUE(capture.Contains("system call failed: SetPriorityClass")) << c.given;
      continue;
    }
    EXPECT_EQ(GetProcessPriorityClass(), c.expected) << c.given;
  }
  // Asks for normal priority again, as the setting belongs to the whole test process. The result
  // is ignored because the system may refuse to raise it.
  SetProcessPriorityClass(0);
}

// Without a counter the set-up stops with -2, said on standard error only.
TEST(SystemSetup, NoCounterIsSaidOnStandardErrorOnly) {
  vuLogCapture log;
  vuConsoleCapture console;
  // A known value, so that the check after the two refused counts can show they left it alone.
  PerformanceFrequency = 1e9;
  EXPECT_EQ(SetPerformanceFrequency(0), -2);
  EXPECT_EQ(SetPerformanceFrequency(-1), -2);
  EXPECT_DOUBLE_EQ(PerformanceFrequency, 1e9);
  EXPECT_NE(console.Error().find("no monotonic clock"), std::string::npos) << console.Error();
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(SetPerformanceFrequency(1000), 0);
  EXPECT_DOUBLE_EQ(PerformanceFrequency, 1000.0);
  // 1000 counts per second make 1000 / 1000 = 1 millisecond per count.
  EXPECT_DOUBLE_EQ(PerformanceMillisecondsPerCount, 1.0);
  // Brings back the nanosecond rate, since the frequency is a global that later code in this
  // process reads.
  EXPECT_EQ(SetPerformanceFrequency(1000000000), 0);
}

TEST(SystemSetup, LogsConfigurationAndSystemReports) {
  vuLogCapture capture;
  vusSystemInfo info;
  // SystemSetup must overwrite this, so a name left over from an earlier use cannot survive.
  info.operatingSystemName = "stale";
  ASSERT_EQ(SystemSetup(info), 0);
  EXPECT_GE(info.processorCount, 1);
  EXPECT_EQ(info.operatingSystemCode, 0);
  EXPECT_EQ(info.operatingSystemName, "");  // no Windows version: code 0, no name
  EXPECT_DOUBLE_EQ(PerformanceFrequency, 1e9);
  // 1000 milliseconds / 1e9 counts = 1e-6.
  EXPECT_DOUBLE_EQ(PerformanceMillisecondsPerCount, 1e-6);
  // The set-up also gives the calling thread its static record, which the teardown at the end
  // takes away again.
  EXPECT_NE(vucThread::GetCurrent(), nullptr);
  EXPECT_TRUE(vucThread::GetCurrent()->IsStatic());

  std::string text = capture.Text();
  const char* lines[] = {
      "---------- CURRENT CONFIGURATION ----------\n",
      "Mirador SDK        : 100\n",
      "Mirador SDK Name   : \"Mirador SDK\"\n",
      "Company name       : \"Vostrel\"\n",
      "Target             : \"VU_TARGET_LINUX\"\nTarget             : Linux\n",
      "API                : POSIX\nWCHAR_T            : BUILT IN\nWCHAR_T            : UTF32\n",
      "WCHAR_T            : UTF32\nByte order         : LITTLE ENDIAN\n",
      "VU_MODULE_IMPORT   : \n",
      "---------- CURRENT SYSTEM -----------------\n",
      "Frequency          : 1.000000e+09 Hz\n",
      "Inverse frequency  : 1.000000e-06\n",
      "EXE directory      : /",
      "EXE filename       : vu_core_tests",
      "Temp directory     : /",
      "UserAppData directory  : ",
      "UserDoc directory  : ",
      "-------------------------------------------",
  };
  size_t from = 0;
  for (const char* line : lines) {
    size_t at = text.find(line, from);
    EXPECT_NE(at, std::string::npos) << line;
    // Moves to the start of the match, not past it, because neighbouring entries overlap: the
    // UTF32 line ends one entry and begins the next. This still enforces the order, and a missing
    // line leaves the position as it was for the entries after it.
    if (at != std::string::npos) from = at;
  }
  // The count differs between machines, so it is checked apart from the fixed lines.
  EXPECT_NE(text.find("Processor(s)       : " + std::to_string(info.processorCount) + "\n"),
            std::string::npos);
  // The empty system name still prints its label, with the frequency line directly below.
  EXPECT_NE(text.find("\nOperating System   : \nFrequency "), std::string::npos) << text;
  EXPECT_EQ(SystemTeardown(), 0);
  EXPECT_EQ(vucThread::GetCurrent(), nullptr);
}

// A program's own report replaces both blocks; the closing line stays the
// set-up's, and null brings the engine's back.
TEST(SystemSetup, InstalledReportReplacesTheEngineReports) {
  // Static because the lambda captures nothing and could not reach a local variable.
  static int s_processors = 0;
  SystemSetStartupReport([](const vusSystemInfo& info) {
    s_processors = info.processorCount;
    LogPrintRaw(g_LogManager, 0, "own report");
  });
  {
    vuLogCapture capture;
    vusSystemInfo info;
    ASSERT_EQ(SystemSetup(info), 0);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("own report\n-------------------------------------------"),
              std::string::npos)
        << text;
    // Both engine headings contain this word, so one search rules out both blocks.
    EXPECT_EQ(text.find("CURRENT"), std::string::npos) << text;
    EXPECT_EQ(s_processors, info.processorCount);
    EXPECT_EQ(SystemTeardown(), 0);
  }
  // The installed report outlasts a teardown, so it has to be removed explicitly before the
  // engine's blocks can return.
  SystemSetStartupReport(nullptr);
  vuLogCapture capture;
  vusSystemInfo info;
  ASSERT_EQ(SystemSetup(info), 0);
  EXPECT_NE(capture.Text().find("---------- CURRENT CONFIGURATION ----------"), std::string::npos);
  EXPECT_EQ(SystemTeardown(), 0);
}

}  // namespace
