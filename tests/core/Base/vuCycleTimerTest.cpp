/*
 * Runs a cycle timer on the process-wide clock and checks its statistics and printed text. A cycle
 * is a StartCycle and EndCycle pair, counted only after Init has succeeded. The first argument of
 * Init is the number of cycles that must be exceeded before means and maxima leave zero; the
 * second bounds the text that Print returns.
 */
#include "core/Base/vuCycleTimer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/System/vuClock.h"

namespace {

bool StatisticsAreZero(const vucCycleTimer& timer) {
  return timer.GetMeanCycle() == 0 && timer.GetMaxCycle() == 0 &&
         timer.GetMeanExecution() == 0 && timer.GetMaxExecution() == 0;
}

// Spins until the clock's reading changes, so that at least one clock step lies between start and
// end. An empty cycle could measure zero and fail the greater-than-zero checks.
void RunCycle(vucCycleTimer& timer) {
  timer.StartCycle();
  double start = ClockGetSeconds();
  while (ClockGetSeconds() == start) {
  }
  timer.EndCycle();
}

TEST(CycleTimer, ZerosUntilMoreThanNCyclesCompleted) {
  ClockInit(0.000001, 1.0 / 60.0);
  vucCycleTimer timer;
  ASSERT_TRUE(timer.Init(4, 256));
  // With N = 4, cycles 0 to 4 leave the statistics at zero; the sixth, run below, is the first to
  // fill them.
  for (int i = 0; i < 5; ++i) {  // N + 1 cycles
    RunCycle(timer);
    EXPECT_TRUE(StatisticsAreZero(timer)) << "cycle " << i;
  }
  std::string text = timer.Print("cap", nullptr);
  // A result of 0 from rfind means the text starts with this. The third number, the phase, depends
  // on the clock and is not compared.
  EXPECT_EQ(text.rfind("cap m_cycle : 0.00000 0.00000 ", 0), 0u) << text;
  EXPECT_NE(text.find("\ncap m_exec : 0.00000 0.00000"), std::string::npos) << text;
  // Cycles are counted even while the statistics are held at zero.
  EXPECT_EQ(timer.GetCount(), 5);

  RunCycle(timer);
  EXPECT_GT(timer.GetMaxExecution(), 0.0f);
  EXPECT_GT(timer.GetMeanExecution(), 0.0f);
  EXPECT_GT(timer.GetMaxCycle(), 0.0f);
  EXPECT_GE(timer.GetMaxExecution(), timer.GetLastExecution());

  timer.Reset();
  EXPECT_TRUE(StatisticsAreZero(timer));
  EXPECT_EQ(timer.GetCount(), 0);
}

TEST(CycleTimer, PrintFormsAndBounds) {
  ClockInit(0.000001, 1.0 / 60.0);
  vucCycleTimer timer;
  EXPECT_STREQ(timer.Print("x", nullptr), "");  // before Init
  EXPECT_FALSE(timer.Init(0, 256));
  ASSERT_TRUE(timer.Init(16, 256));
  std::string text = timer.Print("video", "extra words");
  EXPECT_EQ(text,
            "video m_cycle : 0.00000 0.00000 0.00000\nvideo m_exec : 0.00000 0.00000\n"
            "video extra words");
  ASSERT_TRUE(timer.Init(16, 10));
  // Nine characters and the terminator fill the 10 bytes.
  EXPECT_EQ(std::string(timer.Print("video", nullptr)), "video m_c");  // cut to the buffer
  timer.Free();
  timer.StartCycle();  // no samples: nothing happens
  timer.EndCycle();
  EXPECT_EQ(timer.GetCount(), 0);
}

// A frame period of 0: the phase is the cycle start modulo 0, not a number.
// The clock takes its periods once, so in a process of its own.
TEST(CycleTimer, AFramePeriodOfZeroGivesAPhaseThatIsNotANumber) {
  // The style is a flag of the whole test program, so it is kept here and put back at the end for
  // the tests that follow.
  const std::string style = ::testing::FLAGS_gtest_death_test_style;
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The threadsafe style starts the program anew for this test, where a plain fork would inherit
  // the clock periods set by earlier tests. The child prints to stderr because that is the text
  // matched, and the sign of the nan is left open.
  EXPECT_EXIT(
      {
        ClockInit(0.000001, 0.0);
        vucCycleTimer timer;
        timer.Init(16, 256);
        std::fprintf(stderr, "[%s]", timer.Print("video", nullptr));
        std::exit(ClockGetFramePeriod() == 0.0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[video m_cycle : 0\\.00000 0\\.00000 -?nan\nvideo m_exec : 0\\.00000 0\\.00000\\]");
  ::testing::FLAGS_gtest_death_test_style = style;
}

}  // namespace
