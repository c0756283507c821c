// Runs beside a stand-in Sentrel.so (see vuErrorWatcher.cmake).
#include <gtest/gtest.h>

#include <string>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogManager.h"
#include "core/Log/vuStandardListeners.h"
#include "core/System/vuSharedLibrary.h"

namespace {
using LastFn = int32_t (*)(int32_t*, const char**, int32_t*, const char**, int32_t*);

TEST(vucSharedMemoryLogListener, ForwardsOnlyErrorAndCriticalRecords) {
  LogPath() = "/dev/null";
  ASSERT_EQ(LogInit(), 0);
  // LogInit is what creates the watcher, so it has to run before these checks.
  ASSERT_NE(g_LogManager->m_errorWatcher, nullptr);
  EXPECT_TRUE(g_LogManager->m_errorWatcher->IsReady());

  vucSharedLibrary same;  // the library the listener loaded, for reading back
  ASSERT_EQ(same.Load(vucSharedMemoryLogListener::LibraryName), 0);
  auto last = reinterpret_cast<LastFn>(same.GetFunction("vuTestWatcherLast"));
  ASSERT_NE(last, nullptr);

  // The reader's return value is the number of records forwarded so far; the arguments receive the
  // latest one.
  int32_t level, line, rest;
  const char *message, *file;
  EXPECT_EQ(last(&level, &message, &line, &file, &rest), 0);

  VU_LOG_WARNING("a warning");
  VU_LOG_INFO("some info");
  // Raw text is not forwarded either, so the count is still 0 after three calls.
  LogPrintRaw(g_LogManager, 0, "raw text");
  EXPECT_EQ(last(&level, &message, &line, &file, &rest), 0);

  // File and line are passed by hand so that they can be compared below. The message must arrive
  // already formatted, as "bad 7".
  LogPrint(g_LogManager, 0, vucLogLevel_Error, 12, "dir/src.cpp", "bad %d", 7);
  EXPECT_EQ(last(&level, &message, &line, &file, &rest), 1);
  EXPECT_EQ(level, vucLogLevel_Error);
  EXPECT_EQ(std::string(message), "bad 7");
  EXPECT_EQ(line, 12);
  EXPECT_EQ(std::string(file), "dir/src.cpp");
  EXPECT_EQ(rest, 0);

  VU_LOG_CRITICAL("worse");
  EXPECT_EQ(last(&level, &message, &line, &file, &rest), 2);
  EXPECT_EQ(level, vucLogLevel_Critical);

  EXPECT_EQ(LogShutdown(), 0);
}

// quillon's watcher receives the levels by number: error 3, critical 4.
TEST(vucSharedMemoryLogListener, NumberedLevelsVariant) {
  // The variant is set before LogInit, so the logger starts with it, and the last line of the test
  // puts the default back for tests that run later in the same process.
  vusLogVariant variant;
  variant.numberedLevels = true;
  LogSetVariant(variant);
  LogPath() = "/dev/null";
  ASSERT_EQ(LogInit(), 0);
  vucSharedLibrary same;
  ASSERT_EQ(same.Load(vucSharedMemoryLogListener::LibraryName), 0);
  auto last = reinterpret_cast<LastFn>(same.GetFunction("vuTestWatcherLast"));
  ASSERT_NE(last, nullptr);
  int32_t level, line, rest;
  const char *message, *file;
  // The library may keep its count from an earlier test, so the checks work from this starting
  // value instead of 0.
  const int32_t before = last(&level, &message, &line, &file, &rest);
  struct Case {
    int32_t level;
    int32_t forwarded;
  } cases[] = {{vucLogLevel_Error, 3}, {vucLogLevel_Critical, 4}};
  int32_t calls = before;
  for (const Case& c : cases) {
    LogPrint(g_LogManager, 0, c.level, 1, "f", "m");
    // Each forwarded record must raise the count by exactly one. This call also fills in the level
    // compared on the next line.
    EXPECT_EQ(last(&level, &message, &line, &file, &rest), ++calls);
    EXPECT_EQ(level, c.forwarded) << c.level;
  }
  LogPrint(g_LogManager, 0, vucLogLevel_Warning, 1, "f", "m");
  // A warning leaves the count where it was.
  EXPECT_EQ(last(&level, &message, &line, &file, &rest), calls);
  EXPECT_EQ(LogShutdown(), 0);
  LogSetVariant(vusLogVariant());
}
}  // namespace
