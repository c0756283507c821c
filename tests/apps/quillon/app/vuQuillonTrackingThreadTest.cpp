#include "apps/quillon/app/vuQuillonTrackingThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core/types_c.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuTimingStatistics.h"
#include "apps/quillon/app/vuQuillonProfile.h"
#include "core/System/vuClock.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuSanitizer.h"
#include "vuLogCapture.h"
#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "tracker/RUD/App/vuTrackingApp.h"

namespace {

constexpr int32_t kBenchmark = 4;

TEST(QuillonTrackingPacing, SleepsWholeMultiplesOf8Milliseconds) {
  struct Case {
    double remaining;
    int32_t sleep;
  } cases[] = {{33.0, 32}, {31.9, 24}, {8.0, 8}, {7.9, 0}, {5.0, 0}, {0.0, 0}, {-3.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(QuillonPacingMilliseconds(c.remaining), c.sleep) << c.remaining;

  vucQuillonTrackingThread thread;
  EXPECT_EQ(thread.PacingDelay(1.0), 0);  // never set: no pacing
  thread.SetTrackingPeriod(0.05);
  EXPECT_EQ(thread.PacingDelay(1.0), 0);  // nothing to keep before the first pass
  EXPECT_EQ(thread.PacingDelay(1.017), 32);  // 33 ms left
  EXPECT_EQ(thread.PacingDelay(1.062), 0);   // 5 ms left
}

// Gives up the privileges that let a process raise its priority: root
// becomes nobody, and the nice limit allows no raise. Root first takes the
// normal priority back, whatever nice value the test inherited.
constexpr uid_t kNobody = 65534;
bool GiveUpPriorityRaising() {
  if (geteuid() == 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 0) != 0)
    return false;
  if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return false;
  const rlimit none{0, 0};
  return setrlimit(RLIMIT_NICE, &none) == 0;
}

// A thread priority the system refuses writes quillon's "set error" line,
// then the priority the thread keeps. In a process of its own that gives up
// its privileges first.
TEST(QuillonTrackingPriority, ARefusedPriorityWritesItsSetErrorLine) {
  // Whether a raise is refused here at all.
  const pid_t probe = fork();
  ASSERT_GE(probe, 0);
  if (probe == 0)
    _exit(!GiveUpPriorityRaising() ? 64
          : setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -1) == 0 ? 66
                                                                                       : 0);
  int status = 0;
  ASSERT_EQ(waitpid(probe, &status, 0), probe);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 64) << "the child could not give up its privileges";
  if (WEXITSTATUS(status) == 66) GTEST_SKIP() << "raising a priority is allowed here";
  // The thread keeps the priority it inherits: only root can bring it back
  // to normal first.
  errno = 0;
  if (geteuid() != 0 && getpriority(PRIO_PROCESS, 0) != 0 && errno == 0)
    GTEST_SKIP() << "this test runs at nice " << getpriority(PRIO_PROCESS, 0)
                 << " and cannot go back to the normal priority";

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A folder of its own for the tracker's files, still its own as nobody.
        std::string folder = ::testing::TempDir() + "vuQuillonPriorityXXXXXX";
        if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) _exit(63);
        if (geteuid() == 0 && chown(folder.c_str(), kNobody, kNobody) != 0) _exit(62);
        if (!GiveUpPriorityRaising()) _exit(64);
        SetProgramProfile(&QuillonProfile());
        std::string out;
        {
          vuConsoleCapture console;
          vucQuillonTrackingThread thread;
          thread.Initialize(1, 3);  // VIDEOCAPTURE: no frames, only the loop; the highest level
          if (thread.Start("Tracking Thread 0", nullptr) != 0) _exit(65);
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (console.Out().find("Created thread") == std::string::npos &&
                 std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          thread.StopAndWait(nullptr);
          out = console.Out();
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::fputs(out.c_str(), stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::HasSubstr("________________________thread_priority_RUD set error : was not set "
                           "THREAD_PRIORITY_BELOW_NORMAL\n"
                           "________________________thread_priority_RUD = THREAD_PRIORITY_NORMAL\n"
                           "Created thread successfully id="));
  // The priority is set once: one refusal.
  EXPECT_EXIT(
      {
        std::string folder = ::testing::TempDir() + "vuQuillonPriorityXXXXXX";
        if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) _exit(63);
        if (geteuid() == 0 && chown(folder.c_str(), kNobody, kNobody) != 0) _exit(62);
        if (!GiveUpPriorityRaising()) _exit(64);
        SetProgramProfile(&QuillonProfile());
        size_t refusals = 0;
        {
          vuLogCapture log;
          vuConsoleCapture console;
          vucQuillonTrackingThread thread;
          thread.Initialize(1, 3);
          if (thread.Start("Tracking Thread 0", nullptr) != 0) _exit(65);
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (console.Out().find("Created thread") == std::string::npos &&
                 std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          thread.StopAndWait(nullptr);
          for (const auto& record : log.Records())
            refusals += record.message.find("SetThreadPriority") != std::string::npos;
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::fprintf(stderr, "priority refusals logged: %zu\n", refusals);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::HasSubstr("priority refusals logged: 1\n"));
}

class QuillonTrackingThreadTest : public vuTest::InputChannelTest {
 protected:
  void SetUp() override {
    InputChannelTest::SetUp();
    SetProgramProfile(&QuillonProfile());
  }
  void TearDown() override {
    if (thread) thread->StopAndWait(nullptr);
    thread.reset();
    if (channel >= 0) VideoChannelClose(channel);
    SetProgramProfile(nullptr);
    InputChannelTest::TearDown();
  }
  void Make(int32_t runMode, int width = 320, int height = 240,
            int32_t format = vuTest::Format_RGB24) {
    thread = std::make_unique<vucQuillonTrackingThread>();
    thread->Initialize(runMode, 0);
    ASSERT_TRUE(thread->InitFlows());
    channel = OpenLive(width, height, format);
    ASSERT_GE(channel, 0);
    thread->SetCaptureChannel(channel);
    thread->SetFrameSize(width, height);
    thread->SetPixelFormat(PixelFormatOf(format));
    frameBytes = static_cast<size_t>(PixelFormatFrameBytes(PixelFormatOf(format), width, height));
  }
  void Deliver(uint8_t grey) {
    frames.emplace_back(frameBytes);
    std::vector<uint8_t>& pixels = frames.back();
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 3 == 1 ? grey : 0;
    InputChannelTest::Deliver(channel, pixels.data());
  }

  std::unique_ptr<vucQuillonTrackingThread> thread;
  int channel = -1;
  size_t frameBytes = 0;
  std::deque<std::vector<uint8_t>> frames;
};

// A frame stamped exactly 0.1 s ahead is skipped with its line; a tick
// earlier it is taken, and only once.
TEST_F(QuillonTrackingThreadTest, SkipsNonCausalFramesAndTakesEachFrameOnce) {
  vuConsoleCapture console;
  Make(0);
  // No system thread yet: its lines come when it starts.
  EXPECT_EQ(console.Out().find("Created thread"), std::string::npos) << console.Out();
  Deliver(0);  // frame 0 is not new
  Deliver(120);
  const int64_t stamp = VideoChannelGetCurrentFrame(channel)->timeStamp;
  clock.SetTick(stamp - clock.Ms(100.0));
  EXPECT_EQ(thread->TakeNewestFrame(), nullptr);
  EXPECT_NE(console.Out().find("Tracking : Skipping non-causal most recent frame : frameTime [s] / "
                               "actualTime [s] = "),
            std::string::npos)
      << console.Out();
  clock.SetTick(stamp - clock.Ms(100.0) + 1);
  const IplImage* grey = thread->TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(static_cast<uint8_t>(grey->imageData[0]), 120);
  EXPECT_EQ(thread->TakeNewestFrame(), nullptr);  // the same frame again
}

// RUD_BENCHMARK: exactly 750 frames, the status blocks in the session log,
// a recognised target's word 0x80000000, then the thread's closing line.
TEST_F(QuillonTrackingThreadTest, BenchmarkProcesses750FramesAndWritesItsBlocks) {
  Make(kBenchmark, 64, 48);
  thread->SetTargetCount(2);
  thread->SetTargetReader([&](int32_t i, vusTrackedObjectResult& r) {
    r = vusTrackedObjectResult();
    if (i == 0) r.detectedIndex = 0;  // recognised, not tracked
    else r.state = 3, r.pointedObject = 7;
    return true;
  });
  const std::string path = ::testing::TempDir() + "vuQuillonTrackingBenchmark.txt";
  thread->GetSessionLog()->open(path);
  CreateTimingStatistics();
  vuConsoleCapture console;
  ASSERT_EQ(thread->Start("Tracking Thread 0", nullptr), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  uint8_t value = 0;
  while (!thread->IsFinished() && std::chrono::steady_clock::now() < deadline) {
    Deliver(++value);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(thread->IsFinished());
  thread->StopAndWait(nullptr);
  EXPECT_EQ(thread->GetFrameCounter(), 750u);
  // The thread's priority as it runs and its system id.
  const std::string id = std::to_string(thread->GetThreadId());
  EXPECT_NE(console.Out().find("________________________thread_priority_RUD = THREAD_PRIORITY_NORMAL\n"
                               "Created thread successfully id=" + id + "\n"),
            std::string::npos)
      << console.Out();
  EXPECT_NE(console.Out().find("Finishing thread function id=" + id + "\n"), std::string::npos);
  thread->GetSessionLog()->close();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("=====", 0) != 0 || line.rfind("=========== RUD_STATE_", 0) == 0)
      lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u * 751u);
  EXPECT_EQ(lines[0], "=========== RUD_STATE_0 =============");
  EXPECT_EQ(lines[1], "1 0 0 0");
  EXPECT_EQ(lines[751], "=========== RUD_STATE_1 =============");
  EXPECT_EQ(lines[752], "1 1 1 7");
  std::remove(path.c_str());
  FreeTimingStatistics();
}

// Frames are new above number 0: a capture's frame 0 is not tracked, its
// frame 1 is.
TEST_F(QuillonTrackingThreadTest, OnlyFramesNumberedAboveZeroAreNew) {
  Make(0);
  Deliver(10);
  ASSERT_EQ(VideoChannelGetCurrentFrame(channel)->frameNumber, 0u);
  EXPECT_EQ(thread->TakeNewestFrame(), nullptr);
  Deliver(20);
  ASSERT_EQ(VideoChannelGetCurrentFrame(channel)->frameNumber, 1u);
  const IplImage* grey = thread->TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(static_cast<uint8_t>(grey->imageData[0]), 20);
}

// A stop asked while a frame is tracked ends the loop before its pacing: with
// a long tracking period the thread still ends at once.
class StopAskingThread : public vucQuillonTrackingThread {
 public:
  using vucQuillonTrackingThread::RequestStop;
};

TEST_F(QuillonTrackingThreadTest, AStopDuringAFrameLeavesBeforeThePacing) {
  auto* asking = new StopAskingThread;
  thread.reset(asking);
  thread->Initialize(0, 0);
  ASSERT_TRUE(thread->InitFlows());
  channel = OpenLive(320, 240, vuTest::Format_RGB24);
  ASSERT_GE(channel, 0);
  frameBytes = static_cast<size_t>(PixelFormatFrameBytes(vuePixelFormat_RGB24, 320, 240));
  thread->SetCaptureChannel(channel);
  thread->SetFrameSize(320, 240);
  thread->SetPixelFormat(vuePixelFormat_RGB24);
  thread->SetTargetCount(1);
  thread->SetTargetReader([asking](int32_t, vusTrackedObjectResult& r) {
    r = vusTrackedObjectResult();
    asking->RequestStop();
    return true;
  });
  thread->SetTrackingPeriod(30.0);
  thread->PacingDelay(ClockGetSeconds());  // a pass just paced: the next one would sleep
  Deliver(10);
  Deliver(20);  // frame 1, new
  ASSERT_EQ(thread->Start("Tracking Thread 0", nullptr), 0);
  const auto deadline = std::chrono::steady_clock::now() + vuTest::ScaledWait(10.0);
  while (!thread->IsFinished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(thread->IsFinished()) << "the thread sleeps its period after the stop";
  EXPECT_EQ(thread->GetFrameCounter(), 1u);
}

// A stop asked before the thread first runs ends it at once: no closing line,
// and in RUD_BENCHMARK no dump in the session log.
TEST_F(QuillonTrackingThreadTest, StopBeforeTheFirstRunWritesNothing) {
  for (const int32_t mode : {0, kBenchmark}) {
    Make(mode);
    thread->SetTargetCount(2);
    const std::string path = ::testing::TempDir() + "vuQuillonTrackingStopped.txt";
    thread->GetSessionLog()->open(path);
    vuConsoleCapture console;
    ASSERT_FALSE(thread->IsRunning());  // never started
    EXPECT_EQ(thread->Run(nullptr), 0);
    EXPECT_EQ(console.Out().find("Finishing thread function"), std::string::npos) << mode;
    EXPECT_EQ(console.Out().find("Created thread"), std::string::npos) << mode;
    thread->GetSessionLog()->close();
    std::ifstream in(path);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "") << mode;
    std::remove(path.c_str());
    thread.reset();
    VideoChannelClose(channel);
    channel = -1;
  }
}

// A frame without pixels is still the newest frame and counts as processed;
// nothing is tracked from it.
TEST_F(QuillonTrackingThreadTest, AFrameWithoutPixelsCountsAsTaken) {
  Make(0);
  Deliver(0);
  InputChannelTest::Deliver(channel, nullptr);
  const vusImageBuffer* frame = VideoChannelGetCurrentFrame(channel);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->GetData(), nullptr);
  ASSERT_EQ(frame->frameNumber, 1u);
  const int64_t stamp = frame->timeStamp;
  EXPECT_EQ(thread->TakeNewestFrame(), nullptr);
  EXPECT_EQ(thread->GetNewestFrameNumber(), 1);
  EXPECT_EQ(thread->GetNewestFrameTime(), stamp);
  EXPECT_EQ(thread->GetProcessedFrameTime(), stamp);
  Deliver(40);
  const IplImage* grey = thread->TakeNewestFrame();
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(static_cast<uint8_t>(grey->imageData[0]), 40);
}

TEST(QuillonExtractChannelByte, CopiesByteOneOfEachPixel) {
  const uint8_t source[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  struct Case {
    int step, width, height;
    std::vector<uint8_t> grey;
  } cases[] = {
      {2, 4, 2, {1, 3, 5, 7, 9, 11, 13, 15}},
      {3, 5, 1, {1, 4, 7, 10, 13}},
      {4, 2, 2, {1, 5, 9, 13}},
      {4, 0, 2, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> target(c.grey.size() + 1, 0xEE);
    ExtractChannelByte(c.width, source, c.step, target.data(), c.height);
    EXPECT_EQ(std::vector<uint8_t>(target.begin(), target.end() - 1), c.grey) << c.step;
    EXPECT_EQ(target.back(), 0xEE) << c.step;  // nothing past the plane
  }
}

// The grey preparation alone, as TakeNewestFrame runs it.
class PreparingThread : public vucQuillonTrackingThread {
 public:
  const IplImage* PrepareGreyOf(const uint8_t* pixels) { return PrepareGrey(pixels, 0, nullptr); }
};

// Any packed format of two or more bytes a pixel is tracked on byte 1 of each
// pixel, its rows turned upright and resized to 320 x 240.
TEST(QuillonTrackingFrames, PackedFormatsAreTrackedOnByteOneOfEachPixel) {
  PreparingThread thread;
  thread.Initialize(0, 0);
  struct Case {
    int32_t format;
    int width, height;
    bool tracked;
  } cases[] = {
      {vuTest::Format_RGB565, 320, 240, true},
      {vuTest::Format_BGR24, 640, 480, true},
      {vuTest::Format_RGB24, 320, 240, true},
      {vuTest::Format_GRAY8, 320, 240, false},
  };
  for (const Case& c : cases) {
    const vuePixelFormat format = PixelFormatOf(c.format);
    const size_t bytes = static_cast<size_t>(PixelFormatBits(format) / 8);
    const size_t row = static_cast<size_t>(c.width) * bytes;
    // Stored bottom row first: the first stored row is the picture's last.
    std::vector<uint8_t> pixels(row * static_cast<size_t>(c.height), 0);
    // The first four stored rows 200, the others 60.
    for (size_t i = 1; i < pixels.size(); i += bytes) pixels[i] = i < 4 * row ? 200 : 60;
    thread.SetFrameSize(c.width, c.height);
    thread.SetPixelFormat(format);
    const IplImage* grey = thread.PrepareGreyOf(pixels.data());
    if (!c.tracked) {
      EXPECT_EQ(grey, nullptr) << c.format;
      continue;
    }
    ASSERT_NE(grey, nullptr) << c.format;
    ASSERT_EQ(grey->width, 320);
    ASSERT_EQ(grey->height, 240);
    EXPECT_EQ(static_cast<uint8_t>(grey->imageData[0]), 60) << c.format;
    EXPECT_EQ(static_cast<uint8_t>(grey->imageData[239 * grey->widthStep + 100]), 200) << c.format;
  }
}

// A frame format the thread cannot track is said once, on standard error
// only: never in the engine log.
TEST_F(QuillonTrackingThreadTest, AnUnsupportedFormatIsSaidOnceOnStandardErrorOnly) {
  Make(0, 64, 48, vuTest::Format_GRAY8);
  vuLogCapture log;
  vuConsoleCapture console;
  Deliver(0);
  Deliver(10);
  EXPECT_EQ(thread->TakeNewestFrame(), nullptr);
  Deliver(20);
  EXPECT_EQ(thread->TakeNewestFrame(), nullptr);
  EXPECT_EQ(console.Error(), "Tracking : Input image uses an unsupported pixel format : 12\n");
  EXPECT_FALSE(log.Contains("unsupported pixel format")) << log.Text();
}

// A pose pushed for a target goes into its flow at the newest frame's time.
TEST_F(QuillonTrackingThreadTest, PushedTargetPosesAreSampledAtTheirFrameTime) {
  Make(0);
  Deliver(0);
  Deliver(10);
  ASSERT_NE(thread->TakeNewestFrame(), nullptr);
  const int64_t t = thread->GetNewestFrameTime();
  vusPosed pose = {{1, 2, 3}, {0, 0, 0, 1}};
  thread->PushTargetPose(3, pose);
  thread->PushTargetPose(5, pose);  // no such target: nothing
  vusPosed out = {{0, 0, 0}, {0, 0, 0, 1}};
  ASSERT_TRUE(thread->GetTargetPose(3, t, out));
  EXPECT_DOUBLE_EQ(out.position[0], 1);
  EXPECT_DOUBLE_EQ(out.position[2], 3);
  EXPECT_FALSE(thread->GetTargetPose(5, t, out));
}

}  // namespace
