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
  ASSERT_NE(g_LogManager->m_errorWatcher, nullptr);
  EXPECT_TRUE(g_LogManager->m_errorWatcher->IsReady());

  vucSharedLibrary same;  // the library the listener loaded, for reading back
  ASSERT_EQ(same.Load(vucSharedMemoryLogListener::LibraryName), 0);
  auto last = reinterpret_cast<LastFn>(same.GetFunction("vuTestWatcherLast"));
  ASSERT_NE(last, nullptr);

  int32_t level, line, rest;
  const char *message, *file;
  EXPECT_EQ(last(&level, &message, &line, &file, &rest), 0);

  VU_LOG_WARNING("a warning");
  VU_LOG_INFO("some info");
  LogPrintRaw(g_LogManager, 0, "raw text");
  EXPECT_EQ(last(&level, &message, &line, &file, &rest), 0);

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
}  // namespace
