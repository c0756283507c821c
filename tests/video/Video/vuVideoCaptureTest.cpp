#include "video/Video/vuVideoCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core/types_c.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vuPlatformSanitizer.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "tests/video/Video/vuVideoTestSupport.h"
#include "vuLogCapture.h"

namespace {

using vuTest::ManualVideoClock;
using vuTest::SampleTag;
using vuTest::SyntheticCapture;

class VideoCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { vuTest::MakeLiveConfig(config); }

  bool Open() { return capture.OpenDevice(&config); }
  /// One sample at the given time (milliseconds); its tag.
  int64_t SampleAt(double ms) {
    clock.SetMilliseconds(ms);
    return SampleTag(capture.Feed());
  }
  /// One pace step at the given time; the tag of the paced frame (-1 none).
  int64_t PaceAt(double ms) {
    clock.SetMilliseconds(ms);
    return SampleTag(capture.PaceFrame(clock.GetTick()));
  }
  int CountRecords(int kind) {
    int n = 0;
    for (const auto& r : capture.GetPaceRecords()) n += r.kind == kind;
    return n;
  }

  ManualVideoClock clock;
  vucVideoCaptureConfig config;
  SyntheticCapture capture;
};

// ---------------------------------------------------------------------------
// Queue mode.

TEST_F(VideoCaptureTest, PacingAtCaptureRateShowsNewestMinusDelayWithoutDrops) {
  struct Case {
    int delay;
    double phase;  // ms between a sample and the next pace step
  };
  for (const Case& c : {Case{1, 10}, Case{1, 1}, Case{1, 30}, Case{2, 10}, Case{3, 25}}) {
    SCOPED_TRACE(::testing::Message() << "delay " << c.delay << " phase " << c.phase);
    config.delay = c.delay;
    config.frameBufferCount = 2 * c.delay + 6;
    config.debug = 3;
    ASSERT_TRUE(Open());
    capture.Start(0);
    int64_t previous = -1;
    for (int i = 0; i < 60; ++i) {
      const int64_t newest = SampleAt(40.0 * i);
      const int64_t shown = PaceAt(40.0 * i + c.phase);
      if (i < c.delay) continue;
      EXPECT_EQ(shown, newest - c.delay) << "step " << i;
      if (previous >= 0) {
        EXPECT_EQ(shown, previous + 1) << "step " << i;
      }
      previous = shown;
    }
    EXPECT_EQ(CountRecords(1), 0);  // no drop
    capture.Close();
  }
}

TEST_F(VideoCaptureTest, PacingTwiceAsFastAdvancesEverySecondStep) {
  ASSERT_TRUE(Open());
  std::vector<int64_t> shown;
  for (int i = 0; i < 40; ++i) {
    SampleAt(40.0 * i);
    shown.push_back(PaceAt(40.0 * i + 10));
    shown.push_back(PaceAt(40.0 * i + 30));
  }
  // After the first frame shows: one step advances, the next keeps it.
  ASSERT_EQ(shown[4], 1);
  for (size_t k = 4; k + 2 < shown.size(); k += 2) {
    EXPECT_EQ(shown[k + 1], shown[k]) << k;
    EXPECT_EQ(shown[k + 2], shown[k] + 1) << k;
  }
}

TEST_F(VideoCaptureTest, EmptyQueueKeepsFrameThenResynchronisesOnTheOldEnough) {
  config.debug = 3;
  ASSERT_TRUE(Open());
  SampleAt(0);
  SampleAt(40);
  SampleAt(80);
  EXPECT_EQ(PaceAt(90), 1);  // frame 0 dropped, frame 1 is 50 ms old
  EXPECT_EQ(CountRecords(1), 1);
  EXPECT_EQ(PaceAt(130), 2);  // the queue is empty now
  EXPECT_EQ(PaceAt(170), 2);  // kept, resynchronisation pending
  EXPECT_EQ(CountRecords(3), 1);

  // Samples 3, 4 and 5 arrive; at 290 ms the ones more than D - 1 ms old are
  // 3 (90 ms) and 4 (50 ms): 4 shows and 3 is dropped.
  SampleAt(200);
  SampleAt(240);
  SampleAt(280);
  EXPECT_EQ(PaceAt(290), 4);
  EXPECT_EQ(CountRecords(1), 2);
  EXPECT_EQ(PaceAt(330), 5);
}

TEST_F(VideoCaptureTest, AllSlotsFullOverwritesTheOldestQueuedFrame) {
  config.debug = 3;
  config.frameBufferCount = 6;
  ASSERT_TRUE(Open());
  for (int i = 0; i < 8; ++i) SampleAt(40.0 * i);
  // Frames 0 and 1 were overwritten: a resynchronisation far later drops the
  // leading queued frames 2..6 and shows 7.
  EXPECT_EQ(PaceAt(1000), 7);
  std::vector<float> dropped;
  for (const auto& r : capture.GetPaceRecords())
    if (r.kind == 1) dropped.push_back(r.frameSeconds);
  ASSERT_EQ(dropped.size(), 5u);
  for (size_t k = 0; k < dropped.size(); ++k) EXPECT_FLOAT_EQ(dropped[k], 0.04f * (k + 2));
}

TEST_F(VideoCaptureTest, ResynchroPeriodZeroResynchronisesEveryStep) {
  config.resynchroPeriod = 0.0f;
  ASSERT_TRUE(Open());
  // 3 frames queued between steps: every step jumps to the newest old enough.
  for (int i = 0; i < 4; ++i) {
    SampleAt(120.0 * i);
    SampleAt(120.0 * i + 40);
    SampleAt(120.0 * i + 80);
    EXPECT_EQ(PaceAt(120.0 * i + 90), 3 * i + 1);
  }
}

TEST_F(VideoCaptureTest, InterlacedSampleFillsTwoFields) {
  config.interlaced = 2;
  ASSERT_TRUE(Open());
  clock.SetMilliseconds(100);
  const vusImageBuffer* stored = capture.Feed();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->fieldCode, 1);  // the second field of INTERLACED 2
  EXPECT_EQ(stored->frameNumber, 1);
  EXPECT_EQ(stored->timeStamp, clock.Ms(120));
  EXPECT_EQ(stored->delayTicks, 0);  // only the first field gets the delay
  const vusImageBuffer* newest = capture.GetCurrentFrame();
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->fieldCode, 2);
  EXPECT_EQ(newest->frameNumber, 0);
  EXPECT_EQ(newest->timeStamp, clock.Ms(100));
  EXPECT_EQ(newest->delayTicks, clock.Ms(1) + clock.Ms(20));
}

TEST_F(VideoCaptureTest, InterlacedPacingAtFieldRateShowsEveryField) {
  // Delay and frame period count in fields: 20 ms steps advance every time.
  config.interlaced = 1;
  config.debug = 3;
  ASSERT_TRUE(Open());
  std::vector<int64_t> numbers;
  for (int i = 0; i < 20; ++i) {
    SampleAt(40.0 * i);
    for (double phase : {10.0, 30.0}) {
      clock.SetMilliseconds(40.0 * i + phase);
      const vusImageBuffer* shown = capture.PaceFrame(clock.GetTick());
      if (shown) numbers.push_back(shown->frameNumber);
    }
  }
  ASSERT_GT(numbers.size(), 30u);
  for (size_t k = 0; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], static_cast<int64_t>(k));
  EXPECT_EQ(CountRecords(1), 0);
}

TEST_F(VideoCaptureTest, FrameIndexedInterlacedSampleFillsTwoClockFrames) {
  config.hasBeen = true;
  config.delay = 0;
  for (int interlaced : {1, 2}) {
    SCOPED_TRACE(interlaced);
    config.interlaced = interlaced;
    ASSERT_TRUE(Open());
    clock.SetMilliseconds(100);  // clock frame 5: slots 5 and 0 of 6
    const vusImageBuffer* stored = capture.Feed();
    ASSERT_NE(stored, nullptr);
    const int32_t first = interlaced == 1 ? 1 : 2;
    const vusImageBuffer* a = capture.GrabFrame(5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fieldCode, first);
    EXPECT_EQ(a->frameNumber, 0);
    EXPECT_EQ(a->timeStamp, clock.Ms(100));
    const vusImageBuffer* b = capture.GrabFrame(6);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fieldCode, 3 - first);
    EXPECT_EQ(b->frameNumber, 1);
    EXPECT_EQ(b->timeStamp, clock.Ms(120));
    EXPECT_EQ(stored->fieldCode, 3 - first);  // the slot last written
    EXPECT_EQ(capture.GetCurrentFrame()->fieldCode, first);
    capture.Close();
  }
}

TEST_F(VideoCaptureTest, StampsOfRegularSamplesAreExactlySpaced) {
  config.timecodeReinitPeriod = 0.5f;
  ASSERT_TRUE(Open());
  struct Case {
    double at, stamp;
  };
  // Within the first second and across a 0.5 s window the real tick counts;
  // inside a window a late sample gets one frame (40 ms) more than the one
  // before, an early one the clock's time (never a stamp ahead of it).
  const Case cases[] = {{500, 500},   {1020, 1020}, {1061, 1060}, {1102, 1100},
                        {1138, 1138}, {1181, 1178}, {1505, 1505}, {1546, 1545},
                        {1700, 1700}, {1710, 1710}, {1730, 1730}, {1772, 1770}};
  for (const Case& c : cases) {
    clock.SetMilliseconds(c.at);
    const vusImageBuffer* stored = capture.Feed();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->timeStamp, clock.Ms(c.stamp)) << c.at;
  }
}

// A camera's pictures come with jitter and in bursts (a driver that hands over
// several at once after a stall): whatever their rhythm, no stamp is later
// than the clock when its picture came, and stamps never go back.
TEST_F(VideoCaptureTest, RegularStampsNeverRunAheadOfTheClock) {
  config.timecodeReinitPeriod = 0.5f;
  ASSERT_TRUE(Open());
  // Arrivals in tenths of a millisecond: 25 Hz with a repeating jitter of up
  // to +-15 ms, and every 37th picture held back 60 ms and followed by two
  // that come at once.
  const int jitter[] = {0, 150, -120, 40, -150, 90, -30, 130, -80};
  int64_t at = 15000;
  int64_t previous = -1;
  int regular = 0;
  for (int i = 0; i < 400; ++i) {
    if (i % 37 == 1 || i % 37 == 2)
      at += 50;
    else
      at += 400 + jitter[i % 9] + (i % 37 == 0 ? 600 : 0);
    clock.SetTick(clock.Ms(static_cast<double>(at) / 10.0));
    const vusImageBuffer* stored = capture.Feed();
    ASSERT_NE(stored, nullptr);
    EXPECT_LE(stored->timeStamp, clock.GetTick()) << "picture " << i;
    EXPECT_GE(stored->timeStamp, previous) << "picture " << i;
    if (stored->timeStamp < clock.GetTick()) ++regular;
    previous = stored->timeStamp;
  }
  // The regular spacing still holds for the late ones.
  EXPECT_GT(regular, 50);
}

TEST_F(VideoCaptureTest, MeasuredRateAndBadRates) {
  ASSERT_TRUE(Open());
  for (int i = 0; i <= 30; ++i) SampleAt(20.0 * i);  // 50 Hz
  EXPECT_NEAR(capture.GetFrameRate(), 50.0f, 2.0f);
  EXPECT_NE(capture.PrintDebug(0).find("rate : "), std::string::npos);
  capture.Close();

  // A rate of 0 cannot size a frame: pacing still works, nothing divides by 0.
  config.rate = 0.0f;
  ASSERT_TRUE(Open());
  SampleAt(0);
  SampleAt(40);
  EXPECT_EQ(PaceAt(50), 1);
}

TEST_F(VideoCaptureTest, OpenRefusesLayoutsItCannotHold) {
  struct Case {
    const char* what;
    void (*change)(vucVideoCaptureConfig&);
  };
  const Case cases[] = {
      {"negative driver", [](vucVideoCaptureConfig& c) { c.driver = -1; }},
      {"width 0", [](vucVideoCaptureConfig& c) { c.width = 0; }},
      {"pixel format 42", [](vucVideoCaptureConfig& c) { c.pixelFormat = 42; }},
      {"no slots", [](vucVideoCaptureConfig& c) { c.frameBufferCount = 0; }},
      {"slots beyond memory",
       [](vucVideoCaptureConfig& c) {
         c.width = c.height = 4000;  // 48 MB frames
         c.frameBufferCount = 1 << 30;
       }},
      {"group 70", [](vucVideoCaptureConfig& c) { c.syncAll = 70; }},
      {"4 GB frames", [](vucVideoCaptureConfig& c) { c.width = c.height = 40000; }},
  };
  EXPECT_FALSE(capture.OpenDevice(nullptr));
  EXPECT_FALSE(capture.OpenFile(&config));  // no file name
  for (const Case& c : cases) {
    vucVideoCaptureConfig bad;
    vuTest::MakeLiveConfig(bad);
    c.change(bad);
    vuLogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(capture.OpenDevice(&bad)) << c.what;
    const std::string cause = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(capture.IsOpen());
    // The cause goes to standard error, not to the log.
    if (bad.driver >= 0) {
      EXPECT_NE(cause.find("[VIDEO STATIC] capture open refused: "), std::string::npos)
          << c.what << ": " << cause;
      EXPECT_EQ(cause.find(capture.GetErrorText()), cause.find(": ") + 2) << c.what;
    }
    EXPECT_FALSE(log.Contains("capture open refused")) << c.what;
  }
  {
    vucVideoCaptureConfig bad;
    vuTest::MakeLiveConfig(bad);
    bad.width = bad.height = 4000;
    bad.frameBufferCount = 1 << 30;
    EXPECT_FALSE(capture.OpenDevice(&bad));
    EXPECT_NE(capture.GetErrorText().find("VIDEO_CAPTURE_NB_IMG 1073741824: "), std::string::npos)
        << capture.GetErrorText();
  }
  // Slots are bounded by memory alone: a delay of 1020 frames (2045 slots,
  // as a channel makes them for it) opens.
  {
    vucVideoCaptureConfig deep;
    vuTest::MakeLiveConfig(deep);
    deep.delay = 1020;
    deep.frameBufferCount = 2046;
    ASSERT_TRUE(capture.OpenDevice(&deep)) << capture.GetErrorText();
    EXPECT_EQ(capture.GetConfig().frameBufferCount, 2046);
    capture.Close();
  }
  // A live open forgets any file of the configuration it was given.
  config.captureFile = "left.avi";
  config.frameCount = 12;
  ASSERT_TRUE(Open());
  EXPECT_TRUE(config.captureFile.empty());
  EXPECT_EQ(config.frameCount, 0);
}

TEST_F(VideoCaptureTest, SpareBufferIsAZeroFrameOfTheOpenLayout) {
  struct Case {
    int pixelFormat;
    int width, height;
    int interlaced;
    int32_t fieldCode;
    size_t bytes;  // at least one frame: width x height x bits / 8
  } cases[] = {
      {3, 8, 6, 0, FieldCode_Frame, 8 * 6 * 3},    // RGB24
      {7, 5, 4, 1, FieldCode_First, 5 * 4 * 4},    // RGB32, interlaced
      {12, 7, 3, 0, FieldCode_Frame, 7 * 3},       // GRAY8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelFormat);
    config.pixelFormat = c.pixelFormat;
    config.width = c.width;
    config.height = c.height;
    config.interlaced = c.interlaced;
    ASSERT_TRUE(Open());
    const vusImageBuffer& spare = capture.GetSpareBuffer();
    ASSERT_NE(spare.image, nullptr);
    ASSERT_NE(spare.block, nullptr);
    EXPECT_EQ(spare.GetData(), spare.block);
    EXPECT_EQ(spare.GetWidth(), c.width);
    EXPECT_EQ(spare.GetHeight(), c.height);
    EXPECT_EQ(spare.fieldCode, c.fieldCode);
    EXPECT_EQ(spare.pixelFormat, c.pixelFormat);
    EXPECT_GE(static_cast<size_t>(spare.image->imageSize), c.bytes);
    for (size_t i = 0; i < c.bytes; ++i) ASSERT_EQ(spare.block[i], 0) << i;
    capture.Close();
    EXPECT_EQ(capture.GetSpareBuffer().image, nullptr);
    EXPECT_EQ(capture.GetSpareBuffer().block, nullptr);
  }
}

TEST_F(VideoCaptureTest, OpenGoesOnWithoutASpareFrameThatCannotBeMade) {
#if defined(VU_ADDRESS_SANITIZER) || defined(VU_THREAD_SANITIZER)
  GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#else
  // A 2 GB grey frame in an address space 1 GB larger than the process: the
  // slots take headers only, the spare frame alone cannot be had.
  config.pixelFormat = 12;
  config.width = config.height = 46340;
  auto openInSmallSpace = [this] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit;
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    setrlimit(RLIMIT_AS, &limit);
    const bool opened = capture.OpenDevice(&config);
    std::_Exit(opened && capture.GetSpareBuffer().block == nullptr ? 0 : 1);
  };
  EXPECT_EXIT(openInSmallSpace(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(VideoCaptureTest, DebugTwoWritesThePaceLinesToAPerDriverFile) {
  vuTest::ScratchDirectory scratch;
  vuTest::ScopedCurrentDirectory cwd(scratch.Path());
  config.debug = 2;
  config.driver = 7;
  ASSERT_TRUE(Open());
  SampleAt(0);
  SampleAt(40);
  PaceAt(50);  // first frame: no line without an earlier one
  PaceAt(60);  // kept
  SampleAt(80);
  PaceAt(90);  // advance
  capture.Close();

  std::string text;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("log_driver7_", 0) != 0 || name.size() != std::string("log_driver7_").size() + 14)
      continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  ASSERT_EQ(files, 1);
  EXPECT_EQ(text,
            "T    0.060 : Last frame , delay 0.060 , deltaT 0.010\n"
            "T    0.090 , video    0.040 , delay 0.050 , deltaT 0.030 , deltaVid 0.040\n");
}

TEST_F(VideoCaptureTest, GenlockGrabsTheSlotNearestInTime) {
  config.hasBeen = true;
  config.genlock = 1;
  config.delay = 1;
  config.rate = 50.0f;
  ASSERT_TRUE(Open());
  SampleAt(100);  // stamped 120 ms (clock frame 6) into slot 0
  SampleAt(140);  // stamped 160 ms (clock frame 8) into slot 1
  EXPECT_EQ(SampleTag(capture.GrabFrame(6)), 0);
  EXPECT_EQ(SampleTag(capture.GrabFrame(8)), 1);
  EXPECT_EQ(capture.GrabFrame(7), nullptr);  // one whole frame from both
  EXPECT_EQ(capture.GrabFrame(100), nullptr);
  EXPECT_EQ(SampleTag(capture.GetCurrentFrame()), 1);
}

// ---------------------------------------------------------------------------
// Readers.

TEST_F(VideoCaptureTest, ReaderKeepsItsFrameWhileTheStreamRunsOn) {
  ASSERT_TRUE(Open());
  SampleAt(0);
  SampleAt(40);
  const vusImageBuffer* held = capture.GetCurrentFrame();
  ASSERT_NE(held, nullptr);
  const uint8_t* pixels = held->GetData();
  ASSERT_EQ(SampleTag(held), 1);

  // Many samples later (all slots recycled) the reader's frame is unchanged:
  // same record, same pixels, same tag.
  for (int i = 2; i < 40; ++i) {
    clock.SetMilliseconds(40.0 * i);
    capture.Feed(static_cast<uint8_t>(i));
  }
  EXPECT_EQ(held->frameNumber, 1);
  EXPECT_EQ(held->timeStamp, clock.Ms(40));
  EXPECT_EQ(held->GetData(), pixels);
  EXPECT_EQ(SampleTag(held), 1);
  EXPECT_EQ(held->GetData()[20], 0x40);

  // The next request of the same kind shows the newest frame in the same record.
  EXPECT_EQ(capture.GetCurrentFrame(), held);
  EXPECT_EQ(SampleTag(held), 39);

  // Another thread gets a copy of its own.
  const vusImageBuffer* other = nullptr;
  std::thread([&] { other = capture.GetCurrentFrame(); }).join();
  EXPECT_NE(other, held);
  EXPECT_EQ(other->frameNumber, 39);

  // Any number of reader threads each get a copy of their own.
  // The threads live side by side, so that each is a reader of its own.
  std::vector<const vusImageBuffer*> got(40, nullptr);
  std::vector<int64_t> numbers(got.size(), -2);
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> asked{0};
  std::vector<std::thread> readers;
  for (size_t i = 0; i < got.size(); ++i) {
    readers.emplace_back([&, i] {
      got[i] = capture.GetCurrentFrame();
      if (got[i]) numbers[i] = got[i]->frameNumber;
      ++asked;
      go.wait();
    });
    while (asked.load() < static_cast<int>(i) + 1) std::this_thread::yield();
  }
  release.set_value();
  for (std::thread& reader : readers) reader.join();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NE(got[i], nullptr) << i;
    EXPECT_EQ(numbers[i], 39) << i;
  }
}

TEST_F(VideoCaptureTest, SampleBlocksAreNeverOnesStillInUse) {
  config.frameBufferCount = 6;
  ASSERT_TRUE(Open());
  SampleAt(0);
  SampleAt(40);
  const uint8_t* paced = capture.PaceFrame(clock.Ms(50))->GetData();
  const uint8_t* current = capture.GetCurrentFrame()->GetData();
  ASSERT_NE(paced, nullptr);
  for (int i = 0; i < 50; ++i) {
    uint8_t* block = capture.AcquireSampleBlock(64 * 48 * 3);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, paced);
    EXPECT_NE(block, current);
    clock.SetMilliseconds(100.0 + i);
    capture.FeedPixels(block);
  }
}

// ---------------------------------------------------------------------------
// Frame-indexed mode.

TEST_F(VideoCaptureTest, FrameIndexedSlowCameraClearsTheFollowingClockFrame) {
  config.hasBeen = true;
  config.delay = 0;
  ASSERT_TRUE(Open());  // 25 Hz camera, 50 Hz clock: two clock frames per sample
  EXPECT_EQ(capture.GetIndexedFrame(), nullptr);
  EXPECT_EQ(capture.PaceFrame(0), nullptr);
  EXPECT_EQ(capture.GetPacedFrame(), nullptr);

  SampleAt(0);
  SampleAt(40);
  SampleAt(80);
  struct Case {
    int64_t frame;
    int64_t tag;  // -1: null
  };
  for (const Case& c : {Case{0, 0}, Case{1, -1}, Case{2, 1}, Case{3, -1}, Case{4, 2},
                        Case{5, -1}, Case{6, -1}, Case{-1, -1}}) {
    const vusImageBuffer* frame = capture.GrabFrame(c.frame);
    if (c.tag < 0)
      EXPECT_EQ(frame, nullptr) << c.frame;
    else
      EXPECT_EQ(SampleTag(frame), c.tag) << c.frame;
  }
  EXPECT_EQ(SampleTag(capture.GetCurrentFrame()), 2);
}

// A camera far slower than the clock spans all its clock frames: 50 Hz clock,
// a sample every 80 s is 4000 clock frames, and a sample 1023 clock frames
// later is in a clock frame of its own.
TEST_F(VideoCaptureTest, FrameIndexedVerySlowCameraSpansAllItsClockFrames) {
  config.hasBeen = true;
  config.delay = 0;
  config.rate = 0.0125f;
  ASSERT_TRUE(Open());
  SampleAt(0);
  SampleAt(1023 * 20.0);  // clock frame 1023
  const vusImageBuffer* frame = capture.GrabFrame(1023);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(SampleTag(frame), 1);
  EXPECT_EQ(frame->timeStamp, clock.Ms(1023 * 20.0));
}

TEST_F(VideoCaptureTest, FrameIndexedSampleInAFilledClockFrameMovesOn) {
  config.hasBeen = true;
  config.delay = 0;
  config.rate = 50.0f;  // one clock frame per sample
  ASSERT_TRUE(Open());
  SampleAt(100);  // clock frame 5
  SampleAt(105);  // still frame 5: goes to frame 6
  EXPECT_EQ(SampleTag(capture.GrabFrame(5)), 0);
  EXPECT_EQ(SampleTag(capture.GrabFrame(6)), 1);
  EXPECT_EQ(capture.GrabFrame(6)->timeStamp, clock.Ms(120));
}

TEST_F(VideoCaptureTest, FrameIndexedFastCameraReplacesItsClockFrame) {
  // 50 Hz clock, 120 Hz camera: 50 / 120 rounds to no clock frame per
  // sample, so a second sample in the same clock frame takes its place.
  config.hasBeen = true;
  config.delay = 0;
  config.rate = 120.0f;
  ASSERT_TRUE(Open());
  SampleAt(100);  // clock frame 5
  SampleAt(105);  // still frame 5
  EXPECT_EQ(SampleTag(capture.GrabFrame(5)), 1);
  EXPECT_EQ(capture.GrabFrame(5)->timeStamp, clock.Ms(100));
  EXPECT_EQ(capture.GrabFrame(6), nullptr);
  SampleAt(120);  // clock frame 6
  EXPECT_EQ(SampleTag(capture.GrabFrame(6)), 2);
}

TEST_F(VideoCaptureTest, FrameIndexedGrabComparesTheKeyOfANeverFilledSlot) {
  // A slot never filled has time 0, the key of clock frame 0: it is answered
  // (without pixels), whatever its field code.
  config.hasBeen = true;
  config.delay = 0;
  ASSERT_TRUE(Open());
  const vusImageBuffer* frame = capture.GrabFrame(0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetData(), nullptr);
  EXPECT_EQ(frame->fieldCode, FieldCode_Empty);
  EXPECT_EQ(capture.GrabFrame(1), nullptr);
}

TEST_F(VideoCaptureTest, DropRateMarkersSynchroniseAndAreNeverShown) {
  config.hasBeen = true;
  config.delay = 2;
  config.dropRate = 3;
  ASSERT_TRUE(Open());
  capture.Start(0);

  std::vector<uint8_t> marker(64 * 48 * 3, 128);
  const int row = 24;
  for (int k = 0; k < 8; ++k) {
    uint8_t* p = &marker[(row * 64 + 4 + 8 * k) * 3];
    std::memset(p, k % 2 == 0 ? 20 : 230, 3);
  }
  EXPECT_TRUE(vucVideoCapture::IsMarkerSample(marker.data(), 64, 48, vuePixelFormat_RGB24));

  clock.SetMilliseconds(200);  // clock frame 10
  capture.Feed();
  capture.Feed();
  EXPECT_EQ(capture.FeedPixels(marker.data()), nullptr);  // the marker is not stored
  const vusVideoCaptureGroup group = VideoCaptureGetGroup(0);
  EXPECT_TRUE(group.synchronized);
  EXPECT_EQ(group.first, 10);
  EXPECT_NE(capture.PrintDebug(0).find("m_dropRate 3 m_dropRateMin 3 m_dropRateMax 3"),
            std::string::npos);

  // Stored samples number from the group's first frame plus the delay, two apart.
  EXPECT_EQ(SampleTag(capture.Feed()), 3);
  EXPECT_EQ(SampleTag(capture.Feed()), 4);
  EXPECT_EQ(SampleTag(capture.GrabFrame(12)), 3);
  EXPECT_EQ(SampleTag(capture.GrabFrame(14)), 4);
  EXPECT_EQ(capture.GrabFrame(13), nullptr);

  capture.ResetStatistics();
  EXPECT_FALSE(VideoCaptureGetGroup(0).synchronized);
  capture.Close();
  EXPECT_EQ(VideoCaptureGetGroup(0).nbSync, 0);
}

TEST(VideoCaptureMarker, PatternRules) {
  auto make = [](int bits, bool firstBright) {
    const int bpp = bits / 8;
    std::vector<uint8_t> pixels(32 * 8 * bpp, 128);
    for (int k = 0; k < 8; ++k) {
      uint8_t* p = &pixels[(4 * 32 + 2 + 4 * k) * bpp];
      const bool bright = (k % 2 == 1) != firstBright;
      if (bits == 16) {
        const int c = bright ? 30 : 2;  // 5-bit components, shifted left by 3 when read
        const int word = c | (c << 5) | (c << 10);
        p[0] = static_cast<uint8_t>(word & 0xff);
        p[1] = static_cast<uint8_t>(word >> 8);
      } else {
        std::memset(p, bright ? 250 : 10, 3);
      }
    }
    return pixels;
  };
  EXPECT_TRUE(vucVideoCapture::IsMarkerSample(make(24, false).data(), 32, 8, vuePixelFormat_BGR24));
  EXPECT_FALSE(vucVideoCapture::IsMarkerSample(make(24, true).data(), 32, 8, vuePixelFormat_BGR24));
  EXPECT_TRUE(
      vucVideoCapture::IsMarkerSample(make(16, false).data(), 32, 8, vuePixelFormat_BGR565));
  EXPECT_FALSE(vucVideoCapture::IsMarkerSample(make(24, false).data(), 8, 8, vuePixelFormat_BGR24));
  EXPECT_FALSE(vucVideoCapture::IsMarkerSample(nullptr, 32, 8, vuePixelFormat_BGR24));
  EXPECT_FALSE(vucVideoCapture::IsMarkerSample(make(24, false).data(), 32, 8, vuePixelFormat_NONE));
}


// ---------------------------------------------------------------------------
// A capture thread, a pacing thread and two readers on one capture, as the
// streaming thread, the render loop and the tracking thread use it. Every
// sample's pixels are all one byte derived from its number, so a reader that
// saw a slot being written would find pixels that disagree with the frame
// number or with each other. Run it under ThreadSanitizer as well.


// Microsecond ticks of a steady clock, 50 Hz clock frames.
class SteadyVideoClock : public vucVideoClock {
 public:
  SteadyVideoClock() : m_start(std::chrono::steady_clock::now()) { SetVideoClock(this); }
  ~SteadyVideoClock() override { SetVideoClock(nullptr); }
  int64_t GetTick() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now() - m_start)
        .count();
  }
  double GetSeconds() const override { return GetTick() * 1e-6; }
  double GetTickPeriod() const override { return 1e-6; }
  double GetFramePeriod() const override { return 0.02; }
  int64_t GetLastFrameIndex() const override { return 0; }

 private:
  std::chrono::steady_clock::time_point m_start;
};

uint8_t FillOf(int64_t sample) { return static_cast<uint8_t>(sample * 7 + 1); }

/// Checks a handed-out frame; counts it when it has pixels.
void CheckFrame(const vusImageBuffer* frame, int64_t* seen, std::atomic<int>* faults) {
  if (!frame || !frame->GetData()) return;
  const int64_t number = frame->frameNumber;
  const uint8_t* pixels = frame->GetData();
  const int64_t bytes = PixelFormatFrameBytes(frame->pixelFormat, frame->GetWidth(),
                                              frame->GetHeight());
  bool good = vuTest::SampleTag(frame) == number && bytes == 64 * 48 * 3;
  for (int64_t i = 8; good && i < bytes; ++i) good = pixels[i] == FillOf(number);
  if (!good) ++*faults;
  ++*seen;
}

TEST(VideoCaptureConcurrency, ReadersNeverSeeASlotBeingWritten) {
  SteadyVideoClock clock;
  vucVideoCaptureConfig config;
  vuTest::MakeLiveConfig(config);
  config.rate = 1000.0f;  // 1 ms frames: the pace steps advance often
  config.delay = 2;
  config.frameBufferCount = 8;
  vuTest::SyntheticCapture capture;
  ASSERT_TRUE(capture.OpenDevice(&config));
  capture.Start(0);

  constexpr int kSamples = 1500;
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::atomic<int> stored{0};

  std::thread streaming([&] {
    for (int i = 0; i < kSamples; ++i) {
      uint8_t* block = capture.AcquireSampleBlock(64 * 48 * 3);
      if (block) {
        const int64_t number = capture.GetSampleIndex() + 1;
        std::memset(block, FillOf(number), 64 * 48 * 3);
        std::memcpy(block, &number, sizeof number);
        if (capture.FeedPixels(block)) ++stored;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
  });
  std::thread pacing([&] {
    int64_t seen = 0;
    while (!done) {
      CheckFrame(capture.PaceFrame(clock.GetTick()), &seen, &faults);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  int64_t grabbed = 0;
  std::thread tracking([&] {
    while (!done) {
      CheckFrame(capture.GrabFrame(0), &grabbed, &faults);
      CheckFrame(capture.GetCurrentFrame(), &grabbed, &faults);
    }
  });
  int64_t newest = 0;
  while (!done) CheckFrame(capture.GetCurrentFrame(), &newest, &faults);

  streaming.join();
  pacing.join();
  tracking.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(stored.load(), kSamples);
  EXPECT_GT(grabbed, 0);
  EXPECT_GT(newest, 0);
  capture.Close();
}

// The first sample pins the streaming thread to VIDEO_CAPTURE_CPU modulo 32
// (0, the default, is processor 0; 33 is processor 1).
TEST_F(VideoCaptureTest, FirstSamplePinsTheThreadToTheConfiguredCpu) {
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof own, &own), 0);
  struct Case {
    int cpu;
    int processor;
  };
  for (const Case c : {Case{0, 0}, Case{33, 1}}) {
    config.cpu = c.cpu;
    config.priority = 0;
    capture.baseFirstSample = true;
    ASSERT_TRUE(Open());
    cpu_set_t after;
    CPU_ZERO(&after);
    std::thread streaming([&] {
      capture.Feed();
      pthread_getaffinity_np(pthread_self(), sizeof after, &after);
    });
    streaming.join();
    // A thread may take a processor outside the process's set (taskset) unless
    // the system refuses it; refused, it keeps the ones it had.
    const bool pinned = CPU_COUNT(&after) == 1 && CPU_ISSET(c.processor, &after);
    if (CPU_ISSET(c.processor, &own))
      EXPECT_TRUE(pinned) << c.cpu;
    else
      EXPECT_TRUE(pinned || CPU_EQUAL(&after, &own)) << c.cpu;
    capture.Close();
  }
}

}  // namespace
