/*
 * Checks how a capture module reads frames from a video channel and how far it may control that
 * channel. A test opens a live or file channel, configures a module on it, feeds pixels with
 * Deliver and calls Process, then looks at the frame on output 0 and at the state of the channel.
 * Process blocks until a live capture has a new frame, so the sample must be delivered before the
 * call or from a second thread. Control depends on TrackingHostMode or, in the variant tests, on
 * whether the module opened the channel itself, and it decides what Pause, Resume and Restart do
 * to the channel.
 */
#include "video/Input/vuRUD_VideoCapture.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuClock.h"
#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "video/Input/vuCaptureFrameTimer.h"
#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

using vuTest::PositionCapture;
using vuTest::PositionService;

// Adds the frame timer and a file service to the channel table of the base fixture. Modules are
// locals of the test bodies, so they are destroyed before TearDown takes away the timer and the
// table they work with.
class RUD_VideoCaptureModule : public vuTest::InputChannelTest {
 protected:
  void SetUp() override {
    InputChannelTest::SetUp();
    CreateCaptureFrameTimer();
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: what was built on top of the channel table goes before the
    // base class deletes the table.
    DestroyCaptureFrameTimer();
    VideoManagerUnregisterService(&files);
    InputChannelTest::TearDown();
  }

  /// Output 0's frame.
  static vusImageBuffer* Output(const vucRUD_VideoCapture& module) {
    // The output holds the address of a frame pointer, so it is dereferenced once. The result is
    // null when the last run gave no frame.
    return *module.Output<vusImageBuffer*>(0);
  }
  static int TimerCount() { return GetCaptureFrameTimerCount(); }

  /// Opens a capture file of 10 frames read by position (service type 5).
  int OpenFile() {
    VideoManagerRegisterService(&files);
    vucVideoCaptureConfig c;
    vuTest::MakeLiveConfig(c);
    // Type 5 selects the service registered just above, whose captures answer GrabFrame by
    // position.
    c.type = 5;
    c.captureFile = "/tmp/ten-frames.avi";
    c.delay = 0;
    return VideoChannelOpen(&c);
  }
  /// Frame numbers of n runs.
  static std::vector<int64_t> Run(vucRUD_VideoCapture& module, int n) {
    std::vector<int64_t> numbers;
    for (int i = 0; i < n; ++i) {
      module.Process();
      vusImageBuffer* frame = Output(module);
      // A run without a frame is recorded as -100, which no frame of the file can have, so a gap
      // shows up in the compared list instead of crashing the test.
      numbers.push_back(frame ? frame->frameNumber : -100);
    }
    return numbers;
  }

  PositionService files{5, 10};
  // One 64 x 48 frame of 3 bytes per pixel, 9216 bytes. Delivered frames point into this buffer,
  // so it has to outlive the runs that read them.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48 * 3, 0x55);
};

TEST_F(RUD_VideoCaptureModule, LiveFramesAreTakenOnceEachAndTickTheTimer) {
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(channel, 0);
  vucRUD_VideoCapture module;
  module.Configure(Context(channel));
  EXPECT_EQ(module.GetWidth(), 64);
  EXPECT_EQ(module.GetHeight(), 48);
  EXPECT_TRUE(module.HasChannelControl());
  ASSERT_NE(module.Output<bool*>(1), nullptr);

  Deliver(channel, pixels.data());
  // Read after the delivery, so that the difference below counts only the ticks made by Process.
  const int ticks = TimerCount();
  module.Process();
  ASSERT_NE(Output(module), nullptr);
  EXPECT_EQ(Output(module)->frameNumber, 0);
  // Comparing addresses, not contents, shows that the pixels reach the output without being
  // copied.
  EXPECT_EQ(Output(module)->GetData(), pixels.data());
  ASSERT_NE(*module.Output<bool*>(1), nullptr);  // the address of the repeat flag
  EXPECT_FALSE(**module.Output<bool*>(1));
  EXPECT_EQ(module.GetLastFrameNumber(), 0);
  EXPECT_EQ(TimerCount(), ticks + 1);

  // No new frame yet: the module waits until the capture delivers one.
  std::thread camera([&] {
    // The delay gives Process time to enter its wait. The checks hold even if the frame comes
    // first, because it is then simply taken as the new one.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Deliver(channel, pixels.data());
  });
  module.Process();
  camera.join();
  EXPECT_EQ(Output(module)->frameNumber, 1);
  EXPECT_EQ(TimerCount(), ticks + 2);
}

TEST_F(RUD_VideoCaptureModule, InterlacedFramesAreDeliveredTwiceUnlessFramesAreSkipped) {
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24, 1);
  ASSERT_GE(channel, 0);
  // Without skipping, an interlaced frame is given out twice, the second time with the repeat flag
  // set. With 1 or 5 it is given out once, and the module reports both values as 1.
  for (int frameSkip : {0, 1, 5}) {
    vusRUD_InputContext context = Context(channel);
    context.preProcessing.frameSkip = frameSkip;
    vucRUD_VideoCapture module;
    module.Configure(context);
    EXPECT_EQ(module.GetFrameSkip(), frameSkip == 0 ? 0 : 1);
    Deliver(channel, pixels.data());
    module.Process();
    ASSERT_NE(Output(module), nullptr);
    EXPECT_EQ(Output(module)->fieldCode, FieldCode_First);
    EXPECT_FALSE(module.GetRepeatFlag());
    // The channel stays open over the three passes and its numbering goes on, so later frames are
    // compared with this number and not with fixed values.
    const int64_t number = Output(module)->frameNumber;
    if (frameSkip == 0) {
      module.Process();
      EXPECT_EQ(Output(module)->frameNumber, number);
      EXPECT_TRUE(module.GetRepeatFlag());
    }
    // Delivered twice at most: the next run takes the next frame, unrepeated.
    Deliver(channel, pixels.data());
    module.Process();
    EXPECT_GT(Output(module)->frameNumber, number) << frameSkip;
    EXPECT_FALSE(module.GetRepeatFlag());
  }
}

TEST_F(RUD_VideoCaptureModule, AFileEndsOrLoopsFromFrameOne) {
  const int channel = OpenFile();
  ASSERT_GE(channel, 0);
  ASSERT_EQ(VideoChannelGetConfig(channel)->frameCount, 10);
  {
    vusRUD_InputContext context = Context(channel);
    context.preProcessing.videoLoop = false;
    vucRUD_VideoCapture module;
    module.Configure(context);
    EXPECT_EQ(Run(module, 10), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The eleventh run of a ten-frame file without looping: both the slot and the output become
    // null, and the call returns instead of waiting.
    module.Process();
    EXPECT_EQ(module.GetCurrentSlot(), nullptr);
    EXPECT_EQ(Output(module), nullptr);
  }
  // A second module on the same channel begins at frame 0 again, although the first one has read
  // the file to its end.
  vucRUD_VideoCapture module;
  module.Configure(Context(channel));
  ASSERT_TRUE(module.GetVideoLoop());
  // The counters are taken after Configure, so that only the grabs and starts of the runs below
  // are counted.
  files.last->grabs.clear();
  const int starts = files.last->starts;
  // After frame 9 the loop goes on with frame 1, not 0. Thirteen runs make thirteen grabs, so the
  // wrap costs no extra one.
  EXPECT_EQ(Run(module, 13), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3}));
  EXPECT_EQ(files.last->grabs.size(), 13u);
  EXPECT_EQ(files.last->starts, starts + 1);  // the file was started again once
}

TEST_F(RUD_VideoCaptureModule, StepProcessesOneFrameAndStaysPaused) {
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(channel, 0);
  vucRUD_VideoCapture module;
  module.Configure(Context(channel));
  Deliver(channel, pixels.data());
  module.Process();
  module.Pause();
  EXPECT_TRUE(module.IsPaused());
  EXPECT_FALSE(VideoChannelIsStarted(channel));
  module.Process();  // paused, with channel control: the current frame stays out
  EXPECT_EQ(Output(module)->frameNumber, 0);

  std::thread camera([&] {
    // Step blocks until a frame arrives, so the delivery comes from this thread, and only once
    // Step has started the capture that Pause had stopped.
    while (!CaptureOf(channel)->IsStarted())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Deliver(channel, pixels.data());
  });
  module.Step(1);
  camera.join();
  EXPECT_EQ(Output(module)->frameNumber, 1);
  EXPECT_TRUE(module.IsPaused());
  EXPECT_FALSE(VideoChannelIsStarted(channel));
  module.Resume();
  EXPECT_FALSE(module.IsPaused());
  EXPECT_TRUE(VideoChannelIsStarted(channel));

  // A file steps n frames.
  const int file = OpenFile();
  ASSERT_GE(file, 0);
  vucRUD_VideoCapture reader;
  reader.Configure(Context(file));
  reader.Process();
  reader.Pause();
  // Frame 0 is current, so three steps end on frame 3. No second thread is needed, because a file
  // read by position has its frames at hand.
  reader.Step(3);
  EXPECT_EQ(Output(reader)->frameNumber, 3);
  EXPECT_TRUE(reader.IsPaused());
}

TEST_F(RUD_VideoCaptureModule, WithoutChannelControlAPausedModuleGivesNoFrame) {
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(channel, 0);
  // Must be set before Configure, which settles here whether the module gets control of the
  // channel.
  TrackingHostMode = 0;
  vucRUD_VideoCapture module;
  module.Configure(Context(channel));
  EXPECT_FALSE(module.HasChannelControl());
  Deliver(channel, pixels.data());
  module.Process();
  ASSERT_NE(Output(module), nullptr);
  module.Pause();
  EXPECT_TRUE(VideoChannelIsStarted(channel));  // the application's channel is left alone
  module.Process();
  EXPECT_EQ(Output(module), nullptr);
  // Only the output is emptied. The module keeps its current slot, unlike at the end of a file,
  // where the slot is null too.
  EXPECT_NE(module.GetCurrentSlot(), nullptr);
  module.Resume();
  Deliver(channel, pixels.data());
  module.Process();
  EXPECT_NE(Output(module), nullptr);
}

// The wait for a new frame has no time limit and one way out: a pause from
// another thread. A stopped capture does not end it.
TEST_F(RUD_VideoCaptureModule, OnlyAPauseEndsTheWaitForAFrame) {
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(channel, 0);
  vucRUD_VideoCapture module;
  module.Configure(Context(channel));
  Deliver(channel, pixels.data());
  module.Process();

  // Stops the channel directly and not through the module, so the module does not count as paused
  // and goes on waiting.
  VideoChannelStop(channel);
  std::atomic<bool> returned{false};
  std::thread tracking([&] {
    module.Process();
    returned = true;
  });
  // The wait polls: once the thread has spent 50 ms of its own time in it,
  // however long a busy machine takes to give it those, it waits on.
  clockid_t clock{};
  ASSERT_EQ(pthread_getcpuclockid(tracking.native_handle(), &clock), 0);
  const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(10);
  timespec spent{};
  // The seconds are tested as well because tv_nsec holds only the fraction: 1.02 s would read as
  // 20000000 ns and pass for less than 50 ms. The steady clock bounds the loop if the thread gets
  // hardly any processor time.
  while (!returned && clock_gettime(clock, &spent) == 0 && spent.tv_sec == 0 &&
         spent.tv_nsec < 50000000 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(returned.load());  // still waiting for the stopped capture
  // The pause has to come before the join, which would otherwise wait for a thread that never
  // returns. The frame of the first run stays on the output.
  module.Pause();
  tracking.join();
  EXPECT_EQ(Output(module)->frameNumber, 0);
}

TEST_F(RUD_VideoCaptureModule, AChannelThatIsNotOpenIsReportedAndTheApplicationsChannelStays) {
  {
    vuLogCapture log;
    // Drops any message left by earlier code, so the one read below can only come from this
    // Configure.
    vucRUD_MessageManager::Get().ClearLastMessage();
    vucRUD_VideoCapture module;
    module.Configure(Context(12));
    EXPECT_TRUE(log.Contains("Unable to open video capture"));
    EXPECT_EQ(module.GetChannel(), 12);
    EXPECT_EQ(module.GetWidth(), 0);
    // Message 101 of the message table (a resource library may replace it).
    std::string text;
    ASSERT_TRUE(vucRUD_MessageManager::Get().HasLastMessage());
    vucRUD_MessageManager::Get().GetLastMessage(text);
    EXPECT_EQ(text, "Unable to open video capture\n");
  }
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(channel, 0);
  {
    vucRUD_VideoCapture module;
    module.Configure(Context(channel));
    ASSERT_TRUE(module.HasChannelControl());
    // A second Configure would add another reference if the module took one, which the count after
    // the block would reveal.
    module.Configure(Context(channel));  // reconfigured
  }
  // The module never took a reference: the application's channel, its only
  // reference, is still open (a close would release the application's camera).
  EXPECT_EQ(VideoChannelGetReferenceCount(channel), 1);
  EXPECT_NE(VideoChannelGetConfig(channel), nullptr);
}

// The variant that opens its own channel from the context's capture section
// when the context's channel is not open.
class RUD_VideoCaptureOwnChannel : public RUD_VideoCaptureModule {
 protected:
  // The context points at the fixture's section and does not copy it, so a test can see what
  // Configure writes there.
  vusRUD_InputContext SectionContext(int channel) {
    vusRUD_InputContext context = Context(channel);
    context.captureSection = &section;
    context.preProcessing.clockAccuracy = 1e-4;
    return context;
  }
  vusRUD_VideoCaptureVariant variant{/*ownChannelFromSection=*/true};
  vucVideoCaptureConfig section;
};

TEST_F(RUD_VideoCaptureOwnChannel, AnOpenChannelIsReadWithoutControlAndItsConfigurationCopied) {
  const int channel = OpenLive(32, 24, vuTest::Format_BGR24, 0, 2);
  ASSERT_GE(channel, 0);
  vuTest::MakeLiveConfig(section);  // 64 x 48, not inverted
  {
    vucRUD_VideoCapture module(variant);
    module.Configure(SectionContext(channel));
    EXPECT_EQ(module.GetChannel(), channel);
    EXPECT_FALSE(module.HasChannelControl());
    EXPECT_FALSE(module.OwnsChannel());
    EXPECT_EQ(module.GetWidth(), 32);
    // The section started with another size and inversion, so equality shows that the open
    // channel's configuration was written over it.
    EXPECT_TRUE(section.IsEqual(*VideoChannelGetConfig(channel)));
    EXPECT_EQ(section.inverted, 2);
    Deliver(channel, pixels.data());
    module.Process();
    ASSERT_NE(Output(module), nullptr);
    module.Pause();
    EXPECT_TRUE(VideoChannelIsStarted(channel));  // the application's channel is left alone
  }
  EXPECT_EQ(VideoChannelGetReferenceCount(channel), 1);
}

TEST_F(RUD_VideoCaptureOwnChannel, AChannelThatIsNotOpenIsOpenedFromTheSectionAndOwned) {
  vuTest::MakeLiveConfig(section);
  section.rate = 40.0f;
  // The clock is shared by the whole process and an earlier test may have started it. Its periods
  // are then expected to stay as they were; otherwise they come from the context's accuracy, 1e-4,
  // and the section's rate, 1 / 40 = 0.025. Both are read before Configure can change them.
  const bool clockWasStarted = ClockIsInitialised();
  const double tick = clockWasStarted ? ClockGetTickPeriod() : 1e-4;
  const double frame = clockWasStarted ? ClockGetFramePeriod() : 1.0 / 40.0;
  TrackingHostMode = 0;  // the module controls the channel it opened all the same
  vucRUD_VideoCapture module(variant);
  module.Configure(SectionContext(12));
  const int own = module.GetChannel();
  ASSERT_GE(own, 0);
  EXPECT_NE(own, 12);
  EXPECT_TRUE(module.OwnsChannel());
  EXPECT_TRUE(module.HasChannelControl());
  EXPECT_TRUE(VideoChannelIsStarted(own));
  EXPECT_EQ(VideoChannelGetReferenceCount(own), 1);
  EXPECT_EQ(module.GetWidth(), 64);
  EXPECT_EQ(module.GetHeight(), 48);
  EXPECT_TRUE(ClockIsInitialised());
  EXPECT_DOUBLE_EQ(ClockGetTickPeriod(), tick);
  EXPECT_DOUBLE_EQ(ClockGetFramePeriod(), frame);
  Deliver(own, pixels.data());
  module.Process();
  ASSERT_NE(Output(module), nullptr);
  module.Pause();
  EXPECT_FALSE(VideoChannelIsStarted(own));
  module.Resume();

  // Reconfigured on the application's channel: the module's own one is closed.
  const int application = OpenLive(32, 24, vuTest::Format_BGR24);
  ASSERT_GE(application, 0);
  // Both channels are open at this point. Were the numbers equal, the check that the module's own
  // channel is closed would look at the application's.
  ASSERT_NE(application, own);
  module.Configure(SectionContext(application));
  EXPECT_EQ(VideoChannelGetConfig(own), nullptr);
  EXPECT_FALSE(module.OwnsChannel());
  EXPECT_EQ(module.GetChannel(), application);

  // Deleted with a channel of its own: closed.
  vuTest::MakeLiveConfig(section);  // the reconfiguration copied the application's into it
  // Declared outside the block so that the number can still be looked up once the module is
  // destroyed.
  int again = -1;
  {
    vucRUD_VideoCapture other(variant);
    other.Configure(SectionContext(40));
    again = other.GetChannel();
    ASSERT_GE(again, 0);
    EXPECT_NE(VideoChannelGetConfig(again), nullptr);
  }
  EXPECT_EQ(VideoChannelGetConfig(again), nullptr);
}

// A restart closes the channel, then starts it; the application's channel is
// only started (never closed by the module).
TEST_F(RUD_VideoCaptureOwnChannel, ARestartClosesOnlyItsOwnChannelThenStarts) {
  const int application = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(application, 0);
  {
    vucRUD_VideoCapture module;
    module.Configure(Context(application));
    ASSERT_TRUE(module.HasChannelControl());
    // OpenLive has already started the channel, so it is stopped first; otherwise the check after
    // Restart would prove nothing.
    VideoChannelStop(application);
    module.Restart();
    EXPECT_TRUE(VideoChannelIsStarted(application));
    EXPECT_EQ(VideoChannelGetReferenceCount(application), 1);
  }
  EXPECT_NE(VideoChannelGetConfig(application), nullptr);

  vuTest::MakeLiveConfig(section);
  vucRUD_VideoCapture module(variant);
  module.Configure(SectionContext(12));
  const int own = module.GetChannel();
  ASSERT_GE(own, 0);
  ASSERT_TRUE(module.OwnsChannel());
  module.Restart();
  EXPECT_EQ(VideoChannelGetConfig(own), nullptr);  // closed
  // Ownership ends with the close, and the start that follows does not bring the closed number
  // back.
  EXPECT_FALSE(module.OwnsChannel());
  EXPECT_FALSE(VideoChannelIsStarted(own));
}

TEST_F(RUD_VideoCaptureOwnChannel, AChannelThatCannotBeOpenedIsReported) {
  struct Case {
    const char* name;
    bool withSection;
  };
  for (const Case& c : {Case{"a section of no service", true}, Case{"no section", false}}) {
    vuTest::MakeLiveConfig(section);
    // No service of type 99 is registered, so opening from the section fails. The second case
    // removes the section altogether, and both must end in the same report with no channel owned.
    section.type = 99;
    vusRUD_InputContext context = SectionContext(12);
    if (!c.withSection) context.captureSection = nullptr;
    vuLogCapture log;
    vucRUD_MessageManager::Get().ClearLastMessage();
    vucRUD_VideoCapture module(variant);
    module.Configure(context);
    EXPECT_TRUE(log.Contains("Unable to open video capture")) << c.name;
    ASSERT_TRUE(vucRUD_MessageManager::Get().HasLastMessage()) << c.name;
    EXPECT_FALSE(module.OwnsChannel()) << c.name;
    EXPECT_EQ(module.GetWidth(), 0) << c.name;
  }
}

// Needs no fixture, since it reads only the default setting and touches neither channels nor
// captures.
TEST(RUD_VideoCaptureVariant, TheReferenceModuleIsTheDefault) {
  EXPECT_FALSE(VideoCaptureVariant().ownChannelFromSection);
}

}  // namespace
