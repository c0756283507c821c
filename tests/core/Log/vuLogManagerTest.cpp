/*
 * Exercises the log from its level mask to the exact lines its listeners write. Most tests start
 * the log with LogInit, or make a listener by hand, then log and compare the file, the captured
 * records or stderr. The manager, mask, path, variant and program arguments are shared by the
 * whole process, so the fixture sets a known start and clears up after each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogManager.h"
#include "core/Log/vuStandardListeners.h"
#include "core/System/vuFile.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

// Each case starts without a log and with the initial mask.
class LogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A log left over from an earlier test would keep its old file and listeners.
    ASSERT_EQ(g_LogManager, nullptr);
    LogLevelMask = 120;
    // LogInit reads -logfilter from these arguments, so leftovers would change the mask.
    GetEngineArguments().clear();
    path = ::testing::TempDir() + "vuLogManagerTest_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    LogPath() = path;
  }
  void TearDown() override {
    // A test may change the variant or stop early at a failed ASSERT. LogInit counts its uses, so
    // the loop shuts down until the manager is really gone, and only then is the file removed.
    LogSetVariant(vusLogVariant());
    while (g_LogManager) LogShutdown();
    LogPath().clear();
    LogLevelMask = 120;
    std::remove(path.c_str());
  }
  std::string path;
};

TEST_F(LogManagerTest, InitialMaskDropsDebugAndTrace) {
  // 120 is 8 + 16 + 32 + 64: error, critical, warning and info. The bits 2 and 4, debug and trace,
  // are off.
  EXPECT_EQ(LogLevelMask, 120);
  vuLogCapture capture;
  VU_LOG_DEBUG("debug");
  VU_LOG_TRACE("trace");
  EXPECT_TRUE(capture.Records().empty());
  VU_LOG_ERROR("e");
  VU_LOG_CRITICAL("c");
  VU_LOG_WARNING("w");
  VU_LOG_INFO("i");
  EXPECT_EQ(capture.Text(), "e\nc\nw\ni");
}

TEST_F(LogManagerTest, FileLinesAndTruncation) {
  { std::ofstream(path) << "old content that must go\n"; }
  // Opening the log empties the file, so the old content must be missing from the comparison
  // below.
  ASSERT_EQ(LogInit(), 0);
  ASSERT_NE(g_LogManager->m_file, nullptr);
  LogPrint(g_LogManager, 0, vucLogLevel_Error, 72, "/src/core/Base/vuMainModule.cpp", "failed %s",
           "here");
  // Level none writes no tag in brackets, and a path without a separator is used whole.
  LogPrint(g_LogManager, 0, vucLogLevel_None, 5, "nosep", "plain");
  // A backslash separates folders too, so only the last part is kept.
  LogPrint(g_LogManager, 0, vucLogLevel_Warning, 9, ".\\Base\\vuMainModule", "win path");
  // Raw text gets a line break but neither level nor place.
  LogPrintRaw(g_LogManager, 0, "raw %d", 3);
  // A message's own line break (or CR LF) stays where it is; the place follows it.
  LogPrint(g_LogManager, 0, vucLogLevel_Warning, 12, "a/vuOpen.cpp", "port %d opened.\n", 5003);
  LogPrint(g_LogManager, 0, vucLogLevel_Info, 13, "a/vuOpen.cpp", "two\nlines\r\n");
  EXPECT_EQ(vuReadFile(path),
            "[error] failed here [vuMainModule.cpp:72]\n"
            "plain [nosep:5]\n"
            "[warning] win path [vuMainModule:9]\n"
            "raw 3\n"
            "[warning] port 5003 opened.\n [vuOpen.cpp:12]\n"
            "[info] two\nlines\r\n [vuOpen.cpp:13]\n");
}

TEST_F(LogManagerTest, FileStampsFollowListenerOptions) {
  vucFileListener listener(path);
  ASSERT_TRUE(listener.IsOpen());
  vucLogRecord record;
  record.level = vucLogLevel_Info;
  record.line = 1;
  record.file = "f";
  record.message = "m";
  // The clock can't be predicted, so the stamp is checked by its length and the rest of the line
  // by its text.
  listener.SetOptions(vucLogListener_Date | vucLogListener_Time);
  listener.Log(record);
  listener.SetOptions(vucLogListener_Time);
  listener.Log(record);
  std::istringstream lines(vuReadFile(path));
  std::string both, time;
  std::getline(lines, both);
  std::getline(lines, time);
  // [yyyy/mm/dd-hh:mm:ss] then [hh:mm]
  EXPECT_EQ(both.size(), std::string("[2026/12/14-08:00:00] [info] m [f:1]").size()) << both;
  EXPECT_EQ(both.substr(both.find(']') + 1), " [info] m [f:1]");
  EXPECT_EQ(time.size(), std::string("[08:00] [info] m [f:1]").size()) << time;
}

TEST_F(LogManagerTest, LevelMaskFromLogFilter) {
  // Letters add up: "ew" is 8 + 32 = 40. Only all-lower or all-upper "enable" and "disable" are
  // whole words; "Disable" is read as letters, where i and e give 64 + 8 = 72 and the capital D
  // counts for nothing.
  struct Case {
    const char* value;
    int32_t mask;
  } cases[] = {{"ew", 40},   {"enable", -1}, {"ENABLE", -1}, {"disable", 0},
               {"DISABLE", 0}, {"Disable", 72}, {"cdeitw", 126}, {"xyz", 0}};
  for (const Case& c : cases) {
    // A start value that no case expects shows that the mask is replaced, even by letters that
    // mean nothing.
    LogLevelMask = 5;
    LogSetLevelMask(c.value);
    EXPECT_EQ(LogLevelMask, c.mask) << c.value;
  }
}

TEST_F(LogManagerTest, SetupReadsTheLastLogFilter) {
  // The last option has no value after it and is passed over, so "ew" wins over the earlier "w".
  GetEngineArguments() = {"prog", "-logfilter", "w", "x", "-logfilter", "ew", "-logfilter"};
  ASSERT_EQ(LogInit(), 0);
  EXPECT_EQ(LogLevelMask, 40);
}

TEST_F(LogManagerTest, UsesAndConsole) {
  // Without a log, shutting down does no harm and the console can't be enabled.
  EXPECT_EQ(LogShutdown(), 0);
  EXPECT_FALSE(LogEnableConsole());
  ASSERT_EQ(LogInit(), 0);
  vucLogManager* first = g_LogManager;
  // A second LogInit adds a use and keeps the same manager, so it takes two shutdowns to remove
  // it.
  ASSERT_EQ(LogInit(), 0);
  EXPECT_EQ(g_LogManager, first);

  EXPECT_TRUE(LogEnableConsole());
  vucConsoleLogListener* console = g_LogManager->m_console.get();
  // Enabling the console twice keeps the first listener; a second one would print each line twice.
  EXPECT_TRUE(LogEnableConsole());
  EXPECT_EQ(g_LogManager->m_console.get(), console);
  // Debugger output, file and console; no error watcher beside this program.
  EXPECT_EQ(g_LogManager->m_standard.size(), 3u);
  EXPECT_EQ(g_LogManager->m_errorWatcher, nullptr);

  EXPECT_EQ(LogShutdown(), 0);
  EXPECT_NE(g_LogManager, nullptr);
  EXPECT_EQ(LogShutdown(), 0);
  EXPECT_EQ(g_LogManager, nullptr);
}

TEST_F(LogManagerTest, UnregisterEmptiesTheEntryForReuse) {
  ASSERT_EQ(LogInit(), 0);
  vuLogCapture a, b;
  // Counted with both captures registered. Unregistering leaves a's entry in place but empty, so
  // the count must not grow when c arrives.
  const size_t entries = g_LogManager->m_registrations.size();
  LogUnregisterListener(&a);
  VU_LOG_ERROR("only b");
  EXPECT_TRUE(a.Records().empty());
  EXPECT_EQ(b.Text(), "only b");
  vuLogCapture c;  // takes a's empty entry
  EXPECT_EQ(g_LogManager->m_registrations.size(), entries);
  LogUnregisterListener(&c);
  LogUnregisterListener(&c);  // not registered: ignored
}

TEST_F(LogManagerTest, DebuggerOutputLines) {
  // With this variable set, the debugger lines go to stderr, where the capture below can read
  // them.
  setenv("VU_DEBUG_OUTPUT", "1", 1);
  vucOutputDebugLogListener listener;
  vucLogRecord record;
  record.line = 3;
  record.file = "a/b/c.cpp";
  record.message = "msg";
  ::testing::internal::CaptureStderr();
  // The record's level is still its default, which puts no tag in the line.
  listener.Log(record);
  record.level = vucLogLevel_Warning;
  listener.Log(record);
  // The message's own line break is kept and another one added, which leaves an empty line in the
  // output.
  record.message = "ends\n";
  listener.Log(record);
  listener.Print("text");
  const std::string out = ::testing::internal::GetCapturedStderr();
  unsetenv("VU_DEBUG_OUTPUT");
  EXPECT_EQ(out, "c.cpp(3) : msg\nc.cpp(3) : [warning] msg\nc.cpp(3) : [warning] ends\n\ntext\n");
}

// quillon's lines name the whole source path, the others its file name.
TEST_F(LogManagerTest, WholeSourcePathVariant) {
  setenv("VU_DEBUG_OUTPUT", "1", 1);
  vucLogRecord record;
  record.level = vucLogLevel_Warning;
  record.line = 3;
  record.file = "a/b/c.cpp";
  record.message = "msg";
  struct Case {
    bool whole;
    const char* debuggerLine;
    const char* fileLine;
  } cases[] = {{false, "c.cpp(3) : [warning] msg\n", "[warning] msg [c.cpp:3]\n"},
               {true, "a/b/c.cpp(3) : [warning] msg\n", "[warning] msg [a/b/c.cpp:3]\n"}};
  for (const Case& c : cases) {
    vusLogVariant variant;
    variant.wholeSourcePath = c.whole;
    // Set before the listeners are made; TearDown puts the default variant back.
    LogSetVariant(variant);
    vucOutputDebugLogListener debugger;
    ::testing::internal::CaptureStderr();
    debugger.Log(record);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.debuggerLine);
    {
      // The inner block closes the file before it is read. Each new listener empties the file, so
      // the second case finds its own line only.
      vucFileListener file(path);
      file.Log(record);
    }
    EXPECT_EQ(vuReadFile(path), c.fileLine);
  }
  unsetenv("VU_DEBUG_OUTPUT");
}

// The listeners' own warnings name fixed source places.
TEST_F(LogManagerTest, ListenerWarningsNameTheirSourcePlaces) {
  // Comes first, because the listeners below give their warnings while they are being built.
  vuLogCapture capture;
  { vucFileListener file(::testing::TempDir() + "vuLogManagerTest_no_folder/x.log"); }
  { vucSharedMemoryLogListener watcher; }  // no Sentrel.so beside these tests
  struct Case {
    const char* start;
    int line;
    const char* file;
  } cases[] = {{"Failed to initialize file listener (", 44, ".\\Log\\vuFileListener"},
               {"Failed to initialize shared memory listener (could not load Sentrel.so)", 47,
                ".\\Log\\vuSharedMemoryLogListener"}};
  for (const Case& c : cases) {
    bool found = false;
    for (const auto& record : capture.Records()) {
      // Only the start is compared, as the first warning goes on with text that isn't checked
      // here. Records of other warnings are passed over.
      if (record.message.rfind(c.start, 0) != 0) continue;
      found = true;
      EXPECT_EQ(record.level, vucLogLevel_Warning) << c.start;
      EXPECT_EQ(record.line, c.line) << c.start;
      EXPECT_EQ(record.file, c.file) << c.start;
    }
    EXPECT_TRUE(found) << c.start;
  }
}

// The "ZurIze" folder for a library's log is marbrel's alone.
TEST_F(LogManagerTest, DefaultFolderOfALibraryFollowsTheVariant) {
  // The special folder needs both the variant's flag and a module name that counts as a library's,
  // as "x.dll.exe" does and "marbrel" does not.
  struct Case {
    bool libraryFolder;
    const char* module;
    const char* folder;
  } cases[] = {{true, "x.dll.exe", "ZurIze"}, {true, "marbrel", "log"}, {false, "x.dll.exe", "log"}};
  for (const Case& c : cases) {
    vusLogVariant variant;
    variant.libraryFolder = c.libraryFolder;
    LogSetVariant(variant);
    EXPECT_STREQ(LogDefaultFolder(c.module), c.folder) << c.module << " " << c.libraryFolder;
  }
}

TEST_F(LogManagerTest, DefaultPathUnderTheTemporaryFolder) {
  const std::string tmp = ::testing::TempDir() + "vuLogDefault";
  const char* given = std::getenv("TMPDIR");
  // Copied, because the pointer from getenv may no longer be valid after setenv.
  const std::string previous = given ? given : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  // SetUp gave the log a path; it is emptied so that the result can only come from the default.
  LogPath().clear();
  ASSERT_EQ(LogGetDefaultPath(), 0);
  std::string module;
  ASSERT_EQ(GetEngineModuleName(module), 0);
  EXPECT_EQ(LogPath(), tmp + "/Vostrel/log/" + module + ".log");
  // Working out the path also creates its folders, so they are removed at the end.
  EXPECT_TRUE(DirectoryExists(tmp + "/Vostrel/log/"));
  if (given)
    setenv("TMPDIR", previous.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::filesystem::remove_all(tmp);
}

TEST_F(LogManagerTest, LevelNames) {
  EXPECT_STREQ(LogLevelName(0), "none");
  EXPECT_STREQ(LogLevelName(16), "critical");
  EXPECT_STREQ(LogLevelName(64), "info");
  // 3 is two bits together and no single level, so its name is empty.
  EXPECT_STREQ(LogLevelName(3), "");
}

}  // namespace
