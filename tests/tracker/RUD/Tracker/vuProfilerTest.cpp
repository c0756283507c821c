/*
 * Checks frame timers against the real clock, both on their own and through the one shared
 * profiler instance. NextFrame opens a frame, Start and Stop add milliseconds to it, and each stop
 * feeds the running mean, minimum and maximum. Finished frames leave a timer as text rows, when
 * its ring buffer wraps, when it is destroyed or when a stream asks for them, and optionally as
 * columns of a graph. Because durations are measured, the tests compare them with lower bounds or
 * with other values read from the same timer.
 */
#include "tracker/RUD/Tracker/vuProfiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/vuConsoleCapture.h"
#include "tests/tracker/RUD/DebugView/vuRecordingImageWindows.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "vuLogCapture.h"

namespace {

// Sleeps for at least the given time, so callers can rely on a lower bound for what a timer
// measured but not on an upper one.
void Busy(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Destroys the shared profiler when a test ends, also when a failed ASSERT returns early, so the
// next test does not inherit its timers. Declared after the scratch object, it runs first, and the
// timers write their last rows while the scratch object still exists.
struct ProfilerGuard {
  ~ProfilerGuard() { vucProfiler::Destroy(); }
};

TEST(Profiler, ConfigureRegistersTheSlotsInOrderWithTheirFiles) {
  vuTrackerScratch scratch;
  ProfilerGuard guard;
  vucProfiler* profiler = vucProfiler::Create();
  ASSERT_EQ(profiler, vucProfiler::Instance());
  // The counter stands at -1 until the first NextFrame, which makes the first frame number 0.
  EXPECT_EQ(-1, profiler->GetFrameCounter());
  profiler->Configure(true, false);
  ASSERT_EQ(vucProfilerSlot_Count, profiler->GetTimerCount());
  for (int slot = 0; slot < vucProfilerSlot_Count; ++slot) {
    CChrono* timer = profiler->GetTimer(slot);
    EXPECT_EQ(slot, timer->GetSlot());
    EXPECT_EQ(ProfilerSlotName(slot), timer->GetName());
    EXPECT_TRUE(timer->HasFile());
    EXPECT_TRUE(scratch.Exists(std::string("Statistics/") + ProfilerSlotName(slot) + ".stats"));
  }
  EXPECT_STREQ("T_GlobalIdle", ProfilerSlotName(0));
  EXPECT_STREQ("T_KLTFeatureTracking", ProfilerSlotName(20));
  EXPECT_EQ(nullptr, ProfilerSlotName(21));
  // Must come before AddTimer below, which hands out this very slot: 21 built-in timers fill 0 to
  // 20, so the next one gets 21.
  EXPECT_EQ(nullptr, profiler->GetTimer(21));

  CChrono* extra = profiler->AddTimer("T_Extra");
  ASSERT_NE(nullptr, extra);
  EXPECT_EQ(21, extra->GetSlot());
  // Configured again, it keeps its timers.
  CChrono* first = profiler->GetTimer(0);
  profiler->Configure(true, false);
  // 21 built-in timers and T_Extra make 22; a Configure that registered them afresh would change
  // this count or the pointer compared next.
  EXPECT_EQ(vucProfilerSlot_Count + 1, profiler->GetTimerCount());
  EXPECT_EQ(first, profiler->GetTimer(0));
  vucProfiler::Destroy();
  EXPECT_EQ(nullptr, vucProfiler::Instance());
}

TEST(Profiler, DisabledProfilerHasNoTimersAndIgnoresCalls) {
  vuTrackerScratch scratch;
  ProfilerGuard guard;
  vucProfiler* profiler = vucProfiler::Create();
  profiler->Configure(false, false);
  EXPECT_EQ(0, profiler->GetTimerCount());
  EXPECT_EQ(nullptr, profiler->AddTimer("T_Extra"));
  profiler->NextFrame();
  profiler->Start(0);
  profiler->Stop(0);
  // Frames are counted even while disabled: one NextFrame took the counter from -1 to 0.
  EXPECT_EQ(0, profiler->GetFrameCounter());
  EXPECT_FALSE(scratch.Exists("Statistics/T_GlobalIdle.stats"));
}

TEST(Profiler, StartsAndStopsWithinAFrameAddUpAndTheMeanRunsOverThem) {
  vuTrackerScratch scratch;
  ProfilerGuard guard;
  vucProfiler* profiler = vucProfiler::Create();
  profiler->Configure(true, false);
  CChrono* timer = profiler->GetTimer(vucProfilerSlot_InterestPoints);
  profiler->NextFrame();
  {
    // Starts the slot's timer here and stops it at the closing brace, which yields the first
    // sample.
    vucProfilerScope scope(vucProfilerSlot_InterestPoints);
    EXPECT_TRUE(timer->IsRunning());
    Busy(2);
  }
  EXPECT_FALSE(timer->IsRunning());
  float first = timer->GetValue(0);
  // Half a millisecond below the 2 ms slept, as slack for clock resolution.
  EXPECT_GE(first, 1.5f);
  profiler->Start(vucProfilerSlot_InterestPoints);
  Busy(2);
  profiler->Stop(vucProfilerSlot_InterestPoints);
  float total = timer->GetValue(0);
  EXPECT_GE(total, first + 1.5f);
  EXPECT_EQ(2, timer->GetSamples());
  // The second stop adds the frame's running value (both measurements).
  EXPECT_NEAR((double(first) + total) / 2.0, timer->GetMean(), 1e-4);
  // Each sample is the frame's total so far, not the length of one run. Two runs of 2 ms give
  // samples of 2 and 4: minimum 2, maximum 4, mean 3.
  EXPECT_FLOAT_EQ(total, timer->GetMaxValue());
  EXPECT_FLOAT_EQ(first, timer->GetMinValue());

  // A stop without a start, and slots nobody registered, change nothing.
  profiler->Stop(vucProfilerSlot_InterestPoints);
  profiler->Start(99);
  profiler->Stop(-1);
  EXPECT_EQ(2, timer->GetSamples());

  // The next frame starts at 0.
  profiler->NextFrame();
  EXPECT_EQ(0.0f, timer->GetValue(1));
  EXPECT_EQ(1, profiler->GetFrameCounter());
}

TEST(Profiler, AStopBeforeTheFirstFrameIsDropped) {
  vuTrackerScratch scratch;
  CChrono timer;
  timer.Init(0, "T_Early");
  timer.Start();
  // No frame is open yet, so there is nowhere to put the time; the stop still clears the running
  // state.
  timer.Stop();
  EXPECT_EQ(0, timer.GetSamples());
  EXPECT_FALSE(timer.IsRunning());
}

TEST(Profiler, FileGetsABlockAtTheEndOfTheBufferAndTheFinishedFramesAtDestruction) {
  vuTrackerScratch scratch;
  double mean = 0.0;
  {
    CChrono timer;
    timer.Init(3, "T_Block");
    // Counting from -1, Capacity calls end on the last entry of the buffer, Capacity - 1.
    for (int frame = 0; frame < CChrono::Capacity; ++frame) timer.NextFrame();
    timer.Start();
    timer.Stop();  // frame 3999
    // Wraps to entry 0, and the full block must reach the file now, while the timer is still
    // alive.
    timer.NextFrame();
    EXPECT_EQ(0, timer.GetFrame());
    EXPECT_EQ(size_t(CChrono::Capacity), scratch.Lines("Statistics/T_Block.stats").size());
    for (int frame = 1; frame < 4; ++frame) timer.NextFrame();
    timer.Start();
    timer.Stop();  // frame 3 of the second block
    timer.NextFrame();
    timer.Start();
    timer.Stop();  // frame 4, still the current frame when the timer goes
    // Read inside the block because the timer is gone after it; the frame 4 sample is already
    // included.
    mean = timer.GetMean();
  }
  // Frames 0 to 3 of the second block; the current frame is not written.
  auto lines = scratch.Lines("Statistics/T_Block.stats");
  ASSERT_EQ(size_t(CChrono::Capacity + 4), lines.size());
  float value = -1, written = -1;
  ASSERT_EQ(2, std::sscanf(lines[0].c_str(), "%f %f", &value, &written));
  EXPECT_EQ(0.0f, value);
  // Rows follow frame order, so index Capacity + 3 is frame 3 of the second block and the last
  // line of the file.
  ASSERT_EQ(2, std::sscanf(lines[CChrono::Capacity + 3].c_str(), "%f %f", &value, &written));
  EXPECT_GT(value, 0.0f);
  // The second number of a row is the mean at the time of writing, so it matches the value that
  // includes frame 4, although that frame has no row.
  EXPECT_NEAR(mean, written, 1e-5);
  // "%f": six decimals.
  EXPECT_NE(std::string::npos, lines[1].find("0.000000 "));
}

// A timer that never stopped writes sum / samples as it stands: not a number,
// in the file and through a stream alike.
TEST(Profiler, ATimerWithoutASampleWritesNotANumberAsItsMean) {
  vuTrackerScratch scratch;
  std::string streamed;
  {
    CChrono timer;
    timer.Init(0, "T_Idle");
    // Leaves frame 2 current, so only frames 0 and 1 are finished: two rows.
    for (int frame = 0; frame < 3; ++frame) timer.NextFrame();
    std::ostringstream rows;
    timer.WriteRows(rows);
    streamed = rows.str();
  }
  const auto lines = scratch.Lines("Statistics/T_Idle.stats");
  ASSERT_EQ(2u, lines.size());
  for (const std::string& line : lines) {
    EXPECT_EQ(0u, line.find("0.000000 ")) << line;
    EXPECT_NE(std::string::npos, line.find("nan")) << line;
  }
  EXPECT_EQ(2, std::count(streamed.begin(), streamed.end(), '\n')) << streamed;
  // The stream uses its default number format, so a zero is "0" here and "0.000000" in the file.
  EXPECT_EQ(0u, streamed.find("0 ")) << streamed;
  EXPECT_NE(std::string::npos, streamed.find("nan")) << streamed;
}

TEST(Profiler, WithoutTheStatisticsFolderTheTimerMeasuresWithoutAFile) {
  vuTrackerScratch scratch(false);
  CChrono timer;
  timer.Init(0, "T_NoFolder");
  EXPECT_FALSE(timer.HasFile());
  timer.NextFrame();
  timer.Start();
  timer.Stop();
  EXPECT_EQ(1, timer.GetSamples());
  std::ostringstream rows;
  // Closes frame 0; without this step it would still be the current frame and WriteRows would
  // leave it out.
  timer.NextFrame();
  timer.WriteRows(rows);
  std::string text = rows.str();
  EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n'));
}

TEST(Profiler, NamesOfMoreThan255CharactersAreDropped) {
  vuTrackerScratch scratch;
  CChrono timer;
  timer.Init(0, std::string(256, 'x'));
  // An overlong name is replaced by an empty one, not cut to 255 characters.
  EXPECT_EQ("", timer.GetName());
  timer.Init(0, std::string(255, 'x'));
  EXPECT_EQ(255u, timer.GetName().size());
}

TEST(Profiler, GraphDrawsTheColumnMeanAsABarAndTheRunningMeanAsAMark) {
  vuTrackerScratch scratch;
  ProfilerGuard guard;
  vucProfiler* profiler = vucProfiler::Create();
  profiler->Configure(true, true);
  CChrono* timer = profiler->GetTimer(vucProfilerSlot_CaptureFrame);
  ASSERT_TRUE(timer->HasGraph());
  EXPECT_EQ(255, timer->GetGraphPixel(0, CChrono::GraphHeight - 1));
  profiler->NextFrame();  // frame 0: a column of its own
  profiler->Start(vucProfilerSlot_CaptureFrame);
  Busy(25);
  profiler->Stop(vucProfilerSlot_CaptureFrame);
  // Bar and mark use different scales: the bar is the milliseconds divided by GraphStep, the mark
  // one row per millisecond. Row 0 is the top, so a bar of 2 covers rows GraphHeight - 2 and
  // GraphHeight - 1.
  int bar = int(std::lround(timer->GetValue(0) / CChrono::GraphStep));
  ASSERT_GE(bar, 2);
  int mark = CChrono::GraphHeight - int(std::lround(timer->GetMean()));
  for (int y = CChrono::GraphHeight - bar; y < CChrono::GraphHeight; ++y)
    EXPECT_EQ(125, timer->GetGraphPixel(0, y)) << y;
  // On a slow machine the mean can exceed the graph's height, which puts the mark above the top
  // row.
  if (mark >= 0) {
    EXPECT_EQ(0, timer->GetGraphPixel(0, mark));
  }
  int above = CChrono::GraphHeight - bar - 1;
  // The pixel over the bar is blank unless the mark happens to fall on it.
  if (above != mark) {
    EXPECT_EQ(255, timer->GetGraphPixel(0, above));
  }
  EXPECT_EQ(255, timer->GetGraphPixel(1, CChrono::GraphHeight - 1));
}

// A mean that rounds to 0 ms has its mark on the graph's bottom row.
TEST(Profiler, AMeanBelowHalfAMillisecondIsMarkedOnTheBottomRow) {
  vuTrackerScratch scratch;
  ProfilerGuard guard;
  vucProfiler* profiler = vucProfiler::Create();
  profiler->Configure(true, true);
  CChrono* timer = profiler->GetTimer(vucProfilerSlot_CaptureFrame);
  ASSERT_TRUE(timer->HasGraph());
  profiler->NextFrame();  // frame 0
  profiler->Start(vucProfilerSlot_CaptureFrame);
  profiler->Stop(vucProfilerSlot_CaptureFrame);
  if (std::lround(timer->GetMean()) != 0) GTEST_SKIP() << "a stop took half a millisecond";
  // GraphHeight - 0 would be one row past the image, so a mean of 0 needs the last row instead.
  EXPECT_EQ(0, timer->GetGraphPixel(0, CChrono::GraphHeight - 1));
  EXPECT_EQ(255, timer->GetGraphPixel(0, CChrono::GraphHeight - 2));
}

TEST(Profiler, EachGraphHasAWindowThatShowsItAndClosesWithTheProfiler) {
  vuTrackerScratch scratch;
  vuRecordingImageWindows windows;
  {
    // The inner scope ends the profiler while the recorder still lives, so the closed windows can
    // be inspected afterwards.
    ProfilerGuard guard;
    vucProfiler* profiler = vucProfiler::Create();
    profiler->Configure(true, true);
    ASSERT_EQ(windows.windows.size(), size_t(vucProfilerSlot_Count));
    for (int slot = 0; slot < vucProfilerSlot_Count; ++slot) {
      const auto& window = windows.windows[ProfilerSlotName(slot)];
      EXPECT_TRUE(window.open) << slot;
      // Slots 0 to 6 stack at x 800 from y 0 to 840. Slot 7 starts the second column at x 350 and
      // y 7 * 140 - 430 = 550.
      EXPECT_EQ(window.x, slot <= 6 ? 800 : 350) << slot;
      EXPECT_EQ(window.y, slot <= 6 ? slot * 140 : slot * 140 - 430) << slot;
      // Configure already shows the empty graph once, before any frame.
      EXPECT_EQ(window.shows, 1) << slot;
    }
    CChrono* timer = profiler->GetTimer(vucProfilerSlot_CaptureFrame);
    // Runs GraphStep + 1 frames, 0 to GraphStep, enough to go beyond the frames that share one
    // graph column.
    for (int frame = 0; frame <= CChrono::GraphStep; ++frame) {
      profiler->NextFrame();
      profiler->Start(vucProfilerSlot_CaptureFrame);
      Busy(3);
      profiler->Stop(vucProfilerSlot_CaptureFrame);
    }
    const auto& shown = windows.windows[ProfilerSlotName(vucProfilerSlot_CaptureFrame)];
    ASSERT_GT(shown.shows, 1);
    ASSERT_EQ(shown.last.cols, CChrono::Capacity / CChrono::GraphStep);
    // Compares the image last handed to the window with the timer's own pixels, so a graph that is
    // drawn but not shown again would fail.
    for (int y = 0; y < CChrono::GraphHeight; ++y)
      EXPECT_EQ(shown.last.at<uchar>(y, 0), timer->GetGraphPixel(0, y)) << y;
  }
  for (const auto& window : windows.windows) EXPECT_FALSE(window.second.open) << window.first;
}

// Windows that cannot be opened: the profiler goes on without its graphs, and
// why reaches standard error only.
TEST(Profiler, AGraphWindowThatCannotOpenIsReportedOnStandardErrorOnly) {
  // Stands in for a display that refuses every window and gives a reason, which must turn up in
  // the message checked below.
  struct Refusing : vuRecordingImageWindows {
    bool Open(const std::string&, int, int, std::string& failure) override {
      failure = "no display";
      return false;
    }
  } windows;
  vuTrackerScratch scratch;
  vuLogCapture log{-1};
  vuConsoleCapture console;
  ProfilerGuard guard;
  vucProfiler* profiler = vucProfiler::Create();
  profiler->Configure(true, true);
  const std::string name = ProfilerSlotName(vucProfilerSlot_CaptureFrame);
  EXPECT_NE(std::string::npos,
            console.Error().find("Profiler: no graph window for " + name + ": no display\n"))
      << console.Error();
  EXPECT_FALSE(log.Contains("no graph window")) << log.Text();
  // Measuring must still work after the refusal, and no image may be sent to a window that never
  // opened.
  profiler->NextFrame();
  profiler->Start(vucProfilerSlot_CaptureFrame);
  profiler->Stop(vucProfilerSlot_CaptureFrame);
  EXPECT_EQ(0, windows.windows[name].shows);
}

}  // namespace
