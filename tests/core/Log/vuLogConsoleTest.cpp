/*
 * Checks that console texts come out formatted and otherwise unchanged, and that a
 * vuConsoleCapture diverts them while it exists, whichever thread prints.
 */
#include "core/Log/vuLogConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vuConsoleCapture.h"

namespace {

TEST(LogConsole, TextsReachTheConsoleAsTheyStand) {
  testing::internal::CaptureStdout();
  LogConsole("%s %d%%\n", "done", 50);
  LogConsole("no newline");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "done 50%\nno newline");
  testing::internal::CaptureStderr();
  LogConsoleError("Cannot open data file %s\n", "a.wrl");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open data file a.wrl\n");
}

TEST(LogConsole, ACaptureTakesEveryTextWholeFromEveryThread) {
  std::string out;
  {
    // The block sets the capture's lifetime: its end gives the console back, so the text is copied
    // out before then.
    vuConsoleCapture console;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([] {
        // Each line is exactly 9 characters, so 4 threads of 100 make 3600. Two texts mixed
        // together would put "line " off a multiple of 9.
        for (int i = 0; i < 100; ++i) LogConsole("line %03d\n", i);
      });
    for (std::thread& thread : threads) thread.join();
    LogConsoleError("bad\n");
    out = console.Out();
    EXPECT_EQ(console.Error(), "bad\n");
  }
  EXPECT_EQ(out.size(), 400u * 9u);
  for (size_t at = 0; at < out.size(); at += 9) EXPECT_EQ(out.compare(at, 5, "line "), 0) << at;

  testing::internal::CaptureStdout();  // the console has its texts back
  LogConsole("after\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "after\n");
}

}  // namespace
