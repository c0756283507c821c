#include "apps/lounge/vuTrackingThread.h"

#include <gtest/gtest.h>
#include <opencv2/core/types_c.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/lounge/vuTimingStatistics.h"
#include "core/System/vuClock.h"
#include "tests/support/vuLogCapture.h"
#include "tests/support/vuSanitizer.h"
#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Tracker/vuProfiler.h"

namespace {

constexpr int32_t kForced3D = 2;
constexpr int32_t kBenchmark = 4;

vusTrackedObjectResult Result(int32_t state, int32_t detected, int32_t pointed) {
  vusTrackedObjectResult r;
  r.state = state;
  r.detectedIndex = detected;
  r.pointedObject = pointed;
  return r;
}

TEST(TrackingStatusWord, BitsFromStateDetectorAndPointing) {
  struct Case {
    int32_t state, detected, pointed;
    uint32_t word;
  };
  const Case cases[] = {
      {0, -1, -1, 0u},                 // off
      {2, -1, 5, 0u},                  // initialising, nothing recognised
      {1, 0, -1, 0x80000000u},         // recognised, not tracked
      {2, 3, 9, 0x80000000u},          // a pointing result needs tracking
      {3, -1, -1, 0xC0000000u},        // tracked without pointing result
      {3, 2, 7, 0xE0000007u},          // tracked, pointing result 7
      {3, -1, 0, 0xE0000000u},         // identifier 0 is a result
      {3, -1, 0x12345, 0xE0002345u},   // low 16 bits of the identifier
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(TrackingStatusWord(Result(c.state, c.detected, c.pointed))),
              c.word)
        << c.state << " " << c.detected << " " << c.pointed;
}

TEST(TrackingThreadPacing, SleepsOnlyWhenMoreThan8MillisecondsRemain) {
  struct Case {
    double period, first, second;
    int32_t delay;
  };
  const Case cases[] = {
      {0.04, 1.0, 1.0295, 10},  // 10.5 ms of the period left
      {0.04, 1.0, 1.0305, 9},   // 9.5 ms truncated to 9
      {0.04, 1.0, 1.0311, 0},   // 8.9 ms truncated to 8: no sleep
      {0.04, 1.0, 1.0500, 0},   // late
      {0.0, 1.0, 1.0, 0},       // no pacing
      {-1.0, 1.0, 1.0, 0},
  };
  for (const Case& c : cases) {
    vucTrackingThread thread;
    thread.SetTrackingPeriod(c.period);
    EXPECT_EQ(thread.PacingDelay(c.first), 0);  // nothing to keep before the first
    EXPECT_EQ(thread.PacingDelay(c.second), c.delay) << c.period << " " << c.second;
  }
}

// Every turn of the thread, with a frame or without one, is paced, and from
// the end of the last pacing: the time the next turn counts from is read
// after the sleep. No turn comes between two pacings.
TEST(TrackingThreadPacing, EveryTurnIsPacedFromTheEndOfTheLastPacing) {
  struct Turn {
    double now, last;
    int32_t delay;
  };
  class RecordingThread : public vucTrackingThread {
   public:
    int32_t PacingDelay(double now) override {
      const double last = m_lastPacingTime;
      const int32_t delay = vucTrackingThread::PacingDelay(now);
      std::lock_guard<std::mutex> lock(m_turnsLock);
      m_turns.push_back({now, last, delay});
      return delay;
    }
    std::vector<Turn> Turns() {
      std::lock_guard<std::mutex> lock(m_turnsLock);
      return m_turns;
    }

   private:
    std::mutex m_turnsLock;
    std::vector<Turn> m_turns;
  };
  constexpr double kPeriod = 0.05;
  ClockInit(1e-6, 1.0 / 60.0);  // nothing when the clock runs already
  RecordingThread thread;
  thread.Configure(0);
  thread.SetTrackingPeriod(kPeriod);  // no capture channel: no frame ever
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(thread.Start("Tracking Thread 0", nullptr), 0);
  const auto deadline = started + vuTest::ScaledWait(5);
  while (thread.Turns().size() < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  thread.StopAndWait(nullptr);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::vector<Turn> turns = thread.Turns();
  ASSERT_GE(turns.size(), 5u) << "turns without a frame are paced";
  EXPECT_LE(turns.size(), elapsed / kPeriod + 2) << "turns between pacings";
  for (size_t k = 1; k < turns.size(); ++k)
    EXPECT_GE(turns[k].last, turns[k - 1].now + turns[k - 1].delay / 1000.0) << k;
}

class TrackingThreadTest : public vuTest::InputChannelTest {
 protected:
  void SetUp() override {
    InputChannelTest::SetUp();
    thread.Configure(0);
    ASSERT_TRUE(thread.InitFlows());
  }
  void TearDown() override {
    thread.StopAndWait(nullptr);
    if (channel >= 0) VideoChannelClose(channel);
    InputChannelTest::TearDown();
  }
  /// A live 320 x 240 RGB24 channel for the thread, past its frame 0 (which
  /// the thread never takes) unless `pastFrameZero` is false.
  void Open(int width = 320, int height = 240, int32_t format = vuTest::Format_RGB24,
            bool pastFrameZero = true) {
    channel = OpenLive(width, height, format);
    ASSERT_GE(channel, 0);
    thread.SetCaptureChannel(channel);
    thread.SetFrameSize(width, height);
    thread.SetPixelFormat(PixelFormatOf(format));
    frameBytes = static_cast<size_t>(PixelFormatFrameBytes(PixelFormatOf(format), width, height));
    if (pastFrameZero) Deliver(0);
  }
  /// Delivers a frame whose green (byte 1 of each pixel) is `grey`. The
  /// capture keeps pointing at the pixels it is given: each frame has its own.
  void Deliver(uint8_t grey) {
    frames.emplace_back(frameBytes);
    std::vector<uint8_t>& pixels = frames.back();
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 3 == 1 ? grey : 0;
    InputChannelTest::Deliver(channel, pixels.data());
  }

  vucTrackingThread thread;
  int channel = -1;
  size_t frameBytes = 0;
  std::deque<std::vector<uint8_t>> frames;
};

TEST_F(TrackingThreadTest, TakesEachNewFrameOnceAndIgnoresFramesFromTheFuture) {
  EXPECT_EQ(thread.TakeNewestFrame(), nullptr);  // no channel yet
  Open();
  EXPECT_EQ(thread.TakeNewestFrame(), nullptr);  // frame 0 only

  Deliver(90);
  const IplImage* grey = thread.TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->width, 320);
  EXPECT_EQ(grey->height, 240);
  EXPECT_EQ(static_cast<uint8_t>(grey->imageData[123]), 90);
  const int64_t first = thread.GetNewestFrameNumber();
  EXPECT_EQ(thread.TakeNewestFrame(), nullptr);  // the same frame again
  EXPECT_EQ(thread.GetNewestFrameNumber(), first);

  // With the clock put back so that the stamp is exactly 0.1 s ahead, the
  // frame is ignored; one tick later it is taken.
  Deliver(120);
  const int64_t stamp = VideoChannelGetCurrentFrame(channel)->timeStamp;
  clock.SetTick(stamp - clock.Ms(100.0));
  EXPECT_EQ(thread.TakeNewestFrame(), nullptr);
  EXPECT_EQ(thread.GetNewestFrameNumber(), first);
  clock.SetTick(stamp - clock.Ms(100.0) + 1);
  grey = thread.TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(static_cast<uint8_t>(grey->imageData[0]), 120);
  EXPECT_GT(thread.GetNewestFrameNumber(), first);
  EXPECT_EQ(thread.GetProcessedFrameTime(), thread.GetNewestFrameTime());
}

// Frames are new above number 0: a capture's frame 0 is never taken.
TEST_F(TrackingThreadTest, FrameZeroIsNotNew) {
  Open(320, 240, vuTest::Format_RGB24, false);
  EXPECT_EQ(thread.TakeNewestFrame(), nullptr);  // no frame yet
  Deliver(90);
  ASSERT_EQ(VideoChannelGetCurrentFrame(channel)->frameNumber, 0);
  EXPECT_EQ(thread.TakeNewestFrame(), nullptr);
  EXPECT_EQ(thread.GetNewestFrameNumber(), 0);
  Deliver(91);
  const IplImage* grey = thread.TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(static_cast<uint8_t>(grey->imageData[0]), 91);
  EXPECT_EQ(thread.GetNewestFrameNumber(), 1);
}

// Reported once, in the message's own words: no line end of its own (the log
// ends the line).
TEST_F(TrackingThreadTest, FramesOfAnUnsupportedFormatAreReportedOnce) {
  Open(64, 48, vuTest::Format_GRAY8);
  vuLogCapture log;
  Deliver(10);
  EXPECT_EQ(thread.TakeNewestFrame(), nullptr);
  Deliver(20);
  EXPECT_EQ(thread.TakeNewestFrame(), nullptr);
  int reports = 0;
  for (const auto& record : log.Records())
    reports += record.message == "Tracking : Input image uses an unsupported pixel format : 12";
  EXPECT_EQ(reports, 1) << log.Text();
}

class TimingLockThread : public vucTrackingThread {
 public:
  using vucTrackingThread::GetTimingLock;
};

// The main thread holds the results lock for the sampling of the targets only:
// while its picture age waits, the tracking thread can publish.
TEST(TrackingThreadResults, ThePictureAgeIsMeasuredOutsideTheResultsLock) {
  TimingLockThread thread;
  thread.Configure(0);
  ASSERT_TRUE(thread.InitFlows());
  thread.SetTargetCount(2);
  CriticalSectionEnter(thread.GetTimingLock());
  std::atomic<bool> read{false};
  std::thread reader([&] {
    int32_t status[vucTrackingThread::kMaxTargets] = {};
    vusPosed poses[vucTrackingThread::kMaxTargets] = {};
    thread.ReadResults(1000, status, poses);
    read = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader reaches its wait
  EXPECT_FALSE(read);
  const bool free = CriticalSectionTryEnter(thread.GetResultsLock());
  if (free) CriticalSectionLeave(thread.GetResultsLock());
  EXPECT_TRUE(free);
  CriticalSectionLeave(thread.GetTimingLock());
  reader.join();
  EXPECT_TRUE(read);
}

vusPosed Sentinel() {
  vusPosed p = {{-9, -9, -9}, {0, 0, 0, 1}};
  return p;
}

TEST_F(TrackingThreadTest, PublishesStatusWordsAndPosesAtTheFrameTime) {
  clock.SetTick(clock.Ms(1000.0));
  Open();
  thread.SetTargetCount(2);
  int frame = 0;
  thread.SetTargetReader([&](int32_t i, vusTrackedObjectResult& r) {
    r = vusTrackedObjectResult();
    if (frame == 0 && i == 0) {
      r.state = 3;  // quarter turn about z, at (1, 2, 3)
      const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
      std::copy(R, R + 9, r.R);
      r.T[0] = 1, r.T[1] = 2, r.T[2] = 3;
    } else if (frame == 0) {
      r.state = 1, r.detectedIndex = 0;
    } else if (i == 1) {
      r.state = 3, r.pointedObject = 7;
      r.T[0] = 4, r.T[1] = 5, r.T[2] = 6;
    }
    return true;
  });

  Deliver(1);
  const IplImage* grey = thread.TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  thread.ProcessFrame(grey);
  const int64_t t0 = thread.GetNewestFrameTime();
  EXPECT_EQ(thread.GetTrackingApp()->GetFrameTime(), t0);
  frame = 1;
  clock.SetTick(clock.Ms(1040.0));
  Deliver(2);
  grey = thread.TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  thread.ProcessFrame(grey);
  const int64_t t1 = thread.GetNewestFrameTime();
  EXPECT_EQ(thread.GetFrameCounter(), 2u);
  // The tracking application sends its poses out with the frame's time.
  ASSERT_NE(thread.GetTrackingApp(), nullptr);
  EXPECT_GT(t1, t0);
  EXPECT_EQ(thread.GetTrackingApp()->GetFrameTime(), t1);

  int32_t status[5] = {};
  vusPosed poses[5] = {Sentinel(), Sentinel(), Sentinel(), Sentinel(), Sentinel()};
  thread.ReadResults(t0, status, poses);
  EXPECT_EQ(static_cast<uint32_t>(status[0]), 0xC0000000u);
  EXPECT_EQ(static_cast<uint32_t>(status[1]), 0x80000000u);
  EXPECT_DOUBLE_EQ(poses[0].position[2], 3.0);
  const double s = std::sqrt(0.5);  // quaternion x, y, z, w of the quarter turn
  EXPECT_NEAR(std::abs(poses[0].orientation[2]), s, 1e-12);
  EXPECT_NEAR(std::abs(poses[0].orientation[3]), s, 1e-12);
  EXPECT_GT(poses[0].orientation[2] * poses[0].orientation[3], 0.0);
  EXPECT_DOUBLE_EQ(poses[1].position[0], -9.0);  // not tracked: left as it was

  poses[0] = poses[1] = Sentinel();
  thread.ReadResults(t1, status, poses);
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(static_cast<uint32_t>(status[1]), 0xE0000007u);
  EXPECT_DOUBLE_EQ(poses[0].position[0], -9.0);
  EXPECT_DOUBLE_EQ(poses[1].position[1], 5.0);
  EXPECT_EQ(status[2], 0);  // beyond the target count nothing is read
}

// The main thread shows pictures between two tracked frames: the pose comes
// out of the target's filter interpolated at the picture's time, the status
// word is the one of the frame at or before it.
TEST_F(TrackingThreadTest, PosesAreReadBackInterpolatedBetweenTrackedFrames) {
  Open();
  thread.SetTargetCount(1);
  double x = 0;
  thread.SetTargetReader([&](int32_t, vusTrackedObjectResult& r) {
    r = vusTrackedObjectResult();
    r.state = 3;
    const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(R, R + 9, r.R);
    r.T[0] = x, r.T[2] = 50;
    if (x > 0) r.pointedObject = 4;
    return true;
  });
  int64_t t[2];
  for (int k = 0; k < 2; ++k) {
    x = 10.0 * k;
    Deliver(static_cast<uint8_t>(k));
    const IplImage* grey = thread.TakeNewestFrame();
    ASSERT_NE(grey, nullptr);
    thread.ProcessFrame(grey);
    t[k] = thread.GetNewestFrameTime();
  }
  ASSERT_GT(t[1], t[0]);

  int32_t status[5] = {};
  vusPosed poses[5] = {Sentinel()};
  const int64_t quarter = t[0] + (t[1] - t[0]) / 4;
  thread.ReadResults(quarter, status, poses);
  EXPECT_EQ(static_cast<uint32_t>(status[0]), 0xC0000000u);
  EXPECT_NEAR(poses[0].position[0], 10.0 * (quarter - t[0]) / (t[1] - t[0]), 1e-9);
  EXPECT_DOUBLE_EQ(poses[0].position[2], 50.0);
  EXPECT_DOUBLE_EQ(poses[0].orientation[3], 1.0);
  thread.ReadResults(t[1] + 1000, status, poses);  // a later picture: the newest pose
  EXPECT_EQ(static_cast<uint32_t>(status[0]), 0xE0000004u);
  EXPECT_DOUBLE_EQ(poses[0].position[0], 10.0);
}

TEST_F(TrackingThreadTest, ASixthTargetIsNeitherReadNorPublished) {
  thread.SetTargetCount(6);
  EXPECT_EQ(thread.GetTargetCount(), 5);
  std::vector<int32_t> read;
  thread.SetTargetReader([&](int32_t i, vusTrackedObjectResult& r) {
    read.push_back(i);
    r.state = 3;
    return true;
  });
  std::vector<uint8_t> grey(320 * 240, 0);
  IplImage header;
  cvInitImageHeader(&header, cvSize(320, 240), IPL_DEPTH_8U, 1);
  header.imageData = reinterpret_cast<char*>(grey.data());
  thread.ProcessFrame(&header);
  EXPECT_EQ(read, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// A picture counts once, when the frame loop first reads it with a pose of its
// own frame (or a later one) published; the split follows each way.
TEST_F(TrackingThreadTest, PictureAgeSplitsTheWaysOfPictureAndPose) {
  Open();
  thread.SetTargetCount(1);
  thread.SetTargetReader([](int32_t, vusTrackedObjectResult& r) {
    r = vusTrackedObjectResult();
    r.state = 3;
    return true;
  });
  int32_t status[5] = {};
  vusPosed poses[5];
  const auto at = [&](int64_t stamp, double ms) { clock.SetTick(stamp + clock.Ms(ms)); };

  // Shown 30 ms after capture, taken at 40, published at 45, read at 50.
  Deliver(1);
  const int64_t s = VideoChannelGetCurrentFrame(channel)->timeStamp;
  at(s, 30);
  thread.ReadResults(s, status, poses);
  EXPECT_EQ(thread.GetPictureAges().count, 0);  // its pose is not there yet
  at(s, 40);
  const IplImage* grey = thread.TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  at(s, 45);
  thread.ProcessFrame(grey);
  at(s, 50);
  thread.ReadResults(s, status, poses);
  at(s, 60);
  thread.ReadResults(s, status, poses);  // the same picture again: counted once
  vusPictureAges a = thread.GetPictureAges();
  ASSERT_EQ(a.count, 1);
  EXPECT_EQ(a.shownBeforePose, 1);
  EXPECT_NEAR(a.age, 50, 0.01);
  EXPECT_NEAR(a.captureDelay, 30, 0.01);
  EXPECT_NEAR(a.trackingWait, 40, 0.01);
  EXPECT_NEAR(a.tracking, 5, 0.01);
  EXPECT_NEAR(a.frameLoopWait, 5, 0.01);

  // The pose first: taken at 2, published at 4, the picture shown at 20.
  Deliver(2);
  const int64_t s2 = VideoChannelGetCurrentFrame(channel)->timeStamp;
  at(s2, 2);
  grey = thread.TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  at(s2, 4);
  thread.ProcessFrame(grey);
  at(s2, 20);
  thread.ReadResults(s2, status, poses);
  a = thread.GetPictureAges();
  ASSERT_EQ(a.count, 2);
  EXPECT_EQ(a.shownBeforePose, 1);  // this one had its pose from the start
  EXPECT_NEAR(a.age, 50 + 20, 0.01);
  EXPECT_NEAR(a.captureDelay, 30 + 20, 0.01);
  EXPECT_NEAR(a.frameLoopWait, 5 + 0, 0.01);
  ASSERT_EQ(a.ages.size(), 2u);
  EXPECT_NEAR(a.ages[1], 20, 0.01);
}

TEST_F(TrackingThreadTest, ForcedThreeDTakesNoFrame) {
  Open();
  thread.Configure(kForced3D);
  thread.SetCaptureChannel(channel);
  thread.SetTargetCount(1);
  thread.SetTrackingPeriod(0.01);
  thread.SetTargetReader([](int32_t, vusTrackedObjectResult& r) {
    r.state = 3;
    return true;
  });
  ASSERT_EQ(thread.Start("Tracking Thread 0", nullptr), 0);
  for (int i = 0; i < 5; ++i) {
    Deliver(static_cast<uint8_t>(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread.StopAndWait(nullptr);
  EXPECT_EQ(thread.GetFrameCounter(), 0u);
  int32_t status[5] = {7, 7, 7, 7, 7};
  vusPosed poses[5];
  thread.ReadResults(clock.GetTick(), status, poses);
  EXPECT_EQ(status[0], 0);
}

TEST_F(TrackingThreadTest, BenchmarkRunEndsAfter750FramesWithItsDump) {
  Open(64, 48);  // small frames: every one delivered is kept
  thread.Configure(kBenchmark);
  thread.SetCaptureChannel(channel);
  thread.SetTargetCount(2);
  // Target 0 tracked; target 1 tracked with pointing result 7 on every other frame.
  thread.SetTargetReader([&](int32_t i, vusTrackedObjectResult& r) {
    r.state = 3;
    if (i == 1 && thread.GetFrameCounter() % 2 == 0) r.pointedObject = 7;
    return true;
  });
  const std::string path = ::testing::TempDir() + "vuTrackingThreadBenchmark.txt";
  thread.GetSessionLog()->open(path);
  ASSERT_TRUE(thread.GetSessionLog()->is_open());
  CreateTimingStatistics();
  // A timer that exists but never ran is written too.
  vucProfiler* profiler = vucProfiler::Create();
  ASSERT_NE(profiler, nullptr);
  profiler->Configure(true, false);
  ASSERT_NE(profiler->AddTimer("T_NeverRun"), nullptr);
  ASSERT_EQ(thread.Start("Tracking Thread 0", nullptr), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  uint8_t value = 0;
  while (!thread.IsFinished() && std::chrono::steady_clock::now() < deadline) {
    Deliver(++value);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(thread.IsFinished());
  thread.StopAndWait(nullptr);
  EXPECT_EQ(thread.GetFrameCounter(), 750u);
  EXPECT_EQ(GetTimingStatistics()->rows[VU_TIMING_RUD_ALL].count, 750);
  EXPECT_EQ(GetTimingStatistics()->rows[VU_TIMING_RUD_RECO_2 + 2].count, 750);
  thread.GetSessionLog()->close();

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  vucProfiler::Destroy();
  // The blocks with no line before them, then each timer's header and rows.
  ASSERT_GE(lines.size(), 2u * 751u + 1u);
  EXPECT_EQ(lines[2 * 751], "=========== T_GlobalIdle =============");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "=========== T_NeverRun ============="),
            lines.end());
  EXPECT_EQ(lines[0], "=========== RUD_STATE_0 =============");
  EXPECT_EQ(lines[1], "1 1 0 0");
  EXPECT_EQ(lines[750], "1 1 0 0");
  EXPECT_EQ(lines[751], "=========== RUD_STATE_1 =============");
  EXPECT_EQ(lines[752], "1 1 0 0");  // frame 1
  EXPECT_EQ(lines[753], "1 1 1 7");  // frame 2
  std::remove(path.c_str());
}

// "CS results wait time, main thread" times the taking of the results lock
// only; each tracked target's pose read is timed in its "Pose6D Filter Get" row.
TEST(TrackingThreadResults, ReadingTimesTheLockAndEachTrackedPoseRead) {
  CreateTimingStatistics();
  vucTrackingThread thread;
  thread.SetTargetCount(3);
  const int32_t words[3] = {0x40000000, 0, 0x40000000};  // targets 0 and 2 tracked
  const vusPosed pose = {{1, 2, 3}, {0, 0, 0, 1}};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(thread.InitPoseFlow(i, vucTrackingThread::kFlowCapacity));
    ASSERT_TRUE(thread.InitStatusFlow(i, vucTrackingThread::kFlowCapacity));
    thread.GetStatusFlow(i).Push(1000, &words[i]);
    thread.GetPoseFlow(i).Push(1000, &pose);
  }
  vusTimingStatistic* rows = GetTimingStatistics()->rows;
  const vusTimingStatistic wait = rows[VU_TIMING_RESULTS_WAIT_MAIN];
  int32_t gets[3];
  for (int32_t i = 0; i < 3; ++i) gets[i] = rows[VU_TIMING_POSE_FILTER_GET + i].count;
  int32_t status[5] = {};
  vusPosed poses[5];
  thread.ReadResults(1000, status, poses);
  EXPECT_EQ(rows[VU_TIMING_RESULTS_WAIT_MAIN].count, wait.count + 1);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(rows[VU_TIMING_POSE_FILTER_GET + i].count, gets[i] + (words[i] ? 1 : 0)) << i;
  // The wait had ended when the first pose read began.
  const double waitEnd = rows[VU_TIMING_RESULTS_WAIT_MAIN].start +
                         (rows[VU_TIMING_RESULTS_WAIT_MAIN].sum - wait.sum);
  EXPECT_LE(waitEnd, rows[VU_TIMING_POSE_FILTER_GET].start + 1e-9);
}

// The program ends by itself after a benchmark only when its frame count is set.
TEST(TrackingThreadBenchmark, EndsTheRunOnlyWithItsFrameCountSet) {
  struct Case {
    const char* value;
    bool ends;
  } cases[] = {{nullptr, false}, {"100", true}};
  for (const Case& c : cases) {
    if (c.value) setenv("VU_BENCHMARK_FRAMES", c.value, 1);
    else unsetenv("VU_BENCHMARK_FRAMES");
    EXPECT_EQ(vucTrackingThread::BenchmarkEndsTheRun(), c.ends) << (c.value ? c.value : "unset");
  }
  unsetenv("VU_BENCHMARK_FRAMES");
}

}  // namespace
