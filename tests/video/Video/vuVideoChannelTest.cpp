/*
 * Checks how video channels are opened, shared, started, paced, read and closed, using synthetic
 * captures and a clock set by hand in place of devices. A request configuration goes into
 * VideoChannelOpen, which returns a table index or -1, and the other channel calls take that
 * index. Several channels may stand on one capture, so the tests count creations, starts, stops
 * and deletions in the service and the captures to see which calls really reach them. Frames enter
 * through Feed on a capture, and their tags tell which one a channel hands out. The last tests run
 * the same calls from several threads and hold a start or grab open to see who has to wait.
 */
#include "video/Video/vuVideoChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuFile.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVideoSender.h"
#include "vuSanitizer.h"
#include "tests/video/Video/vuVideoTestSupport.h"

namespace {

using vuTest::SampleTag;
using vuTest::SyntheticCapture;

// Several tests end with channels still open, and others expect the first open to return index 0.
// When the tests share one process, they depend on TearDown leaving nothing in the channel table
// for the next one.
class VideoChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    VideoManagerRegisterService(&service);
  }
  // The configurations go first, while the service is still registered and the binder still held,
  // in case captures made by that service are left to dispose of.
  void TearDown() override {
    DeleteVideoCaptureConfigs();
    VideoManagerUnregisterService(&service);
    VideoCaptureBinderRelease();
  }

  /// A request of the synthetic service for the given device.
  std::unique_ptr<vucVideoCaptureConfig> Request(int driver = 0) {
    auto c = std::make_unique<vucVideoCaptureConfig>();
    vuTest::MakeLiveConfig(*c, driver);
    return c;
  }
  // The cast holds because the captures in these tests come from the synthetic service. Fetch the
  // pointer while the channel is open, and do not use it after the last channel on the capture is
  // closed.
  SyntheticCapture* CaptureOf(int channel) {
    return static_cast<SyntheticCapture*>(VideoChannelGetCapture(channel));
  }

  vuTest::ManualVideoClock clock;
  vuTest::SyntheticService service{3};
};

// The second open finds an equal configuration and only raises the reference count from 1 to 2, so
// one capture is created and prepared. The first close brings the count back to 1 and must leave
// the capture alone. The second reaches 0, deletes it and frees the index.
TEST_F(VideoChannelTest, EqualConfigurationsShareOneChannel) {
  auto a = Request();
  auto b = Request();
  const int channel = VideoChannelOpen(a.get());
  ASSERT_EQ(channel, 0);
  EXPECT_EQ(VideoChannelOpen(b.get()), channel);
  EXPECT_EQ(VideoChannelGetReferenceCount(channel), 2);
  EXPECT_EQ(service.created.size(), 1u);
  EXPECT_EQ(service.preparations, 1);
  EXPECT_GE(service.enumerations, 2);  // a live device: the services list their devices
  EXPECT_GE(service.selections, 2);

  VideoChannelClose(channel);
  EXPECT_EQ(service.destroyed, 0);
  EXPECT_NE(VideoChannelGetConfig(channel), nullptr);
  VideoChannelClose(channel);
  EXPECT_EQ(service.destroyed, 1);
  EXPECT_EQ(VideoChannelGetConfig(channel), nullptr);
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);
}

// Sharing has two levels: an equal request shares the whole channel, while one that differs only
// in its display rectangle gets a new channel on the same capture. The capture counts its channels
// separately from each channel's own reference count.
TEST_F(VideoChannelTest, ConfigurationDifferingInSubWindowSharesTheCapture) {
  auto a = Request();
  auto b = Request();
  b->left = 10;
  b->right = 5000;  // kept inside the frame
  const int first = VideoChannelOpen(a.get());
  const int second = VideoChannelOpen(b.get());
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(VideoChannelGetCapture(first), VideoChannelGetCapture(second));
  EXPECT_EQ(VideoChannelGetCapture(first)->GetUseCount(), 2);
  EXPECT_EQ(VideoChannelGetConfig(second)->left, 10);
  // The right edge is inclusive: 5000 is cut to 63, the last column of a frame 64 wide.
  EXPECT_EQ(VideoChannelGetConfig(second)->right, 63);
  EXPECT_EQ(VideoChannelGetConfig(first)->left, 0);
  EXPECT_EQ(VideoChannelGetOpenCount(), 2);

  // The first channel of the same capture decides: its display differs from
  // the request's, so even the second channel's display makes a new channel.
  auto c = Request();
  c->left = 10;
  c->right = 63;
  const int third = VideoChannelOpen(c.get());
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_EQ(VideoChannelGetCapture(third), VideoChannelGetCapture(first));
  EXPECT_EQ(VideoChannelGetReferenceCount(second), 1);
  VideoChannelClose(third);

  // Taken before the close below, since the first index no longer leads to the capture afterwards.
  // The capture itself lives on through the second channel.
  SyntheticCapture* capture = CaptureOf(first);
  VideoChannelClose(first);
  EXPECT_EQ(capture->closes, 0);
  clock.SetMilliseconds(10);
  capture->Feed();
  // Tags count from 0 for each capture, so 0 is the first frame fed, and the remaining channel
  // still receives it after its sibling has closed.
  EXPECT_EQ(SampleTag(VideoChannelGetCurrentFrame(second)), 0);
  VideoChannelClose(second);
  EXPECT_EQ(service.destroyed, 1);
}

TEST_F(VideoChannelTest, DisplaySettingsAreComparedAsRequested) {
  // The channel holds the rectangle clamped to the frame; the same request
  // again differs from it and gets a channel of its own on the same capture.
  auto a = Request();
  a->right = 5000;
  const int first = VideoChannelOpen(a.get());
  ASSERT_GE(first, 0);
  EXPECT_EQ(VideoChannelGetConfig(first)->right, 63);
  auto again = Request();
  again->right = 5000;
  const int second = VideoChannelOpen(again.get());
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(VideoChannelGetCapture(second), VideoChannelGetCapture(first));
  EXPECT_EQ(VideoChannelGetReferenceCount(first), 1);
  EXPECT_EQ(service.created.size(), 1u);
  // The rectangle as the channel holds it shares the channel.
  auto inside = Request();
  inside->right = 63;
  EXPECT_EQ(VideoChannelOpen(inside.get()), first);
  EXPECT_EQ(VideoChannelGetReferenceCount(first), 2);
}

// The eight rows fit one sum: take the delay, no lower than 0 and doubled when interlaced is 1,
// add 5, take nbImg if that is larger, and round up to an even number. Delay 3 interlaced gives 6
// + 5 = 11, so 12. Delay 1 with nbImg 9 gives 9, so 10. Delay 1020 interlaced gives 2045, so 2046.
TEST_F(VideoChannelTest, BufferCountFollowsDelayInterlacingAndNbImg) {
  struct Case {
    int delay, interlaced, nbImg, expected;
  };
  // A long delay needs as many slots as memory holds, not a fixed number.
  const Case cases[] = {{3, 1, 4, 12},  {1, 0, 4, 6},    {0, 0, 4, 6},
                        {1, 0, 9, 10},  {-2, 0, 2, 6},   {2, 2, 20, 20},
                        {1020, 0, 4, 1026}, {1020, 1, 4, 2046}};
  int driver = 0;
  for (const Case& c : cases) {
    // Each row uses its own driver because the earlier channels stay open, and a matching one
    // could otherwise be shared with the slot count of an earlier row.
    auto request = Request(driver++);
    request->delay = c.delay;
    request->interlaced = c.interlaced;
    request->frameBufferCount = c.nbImg;
    const int channel = VideoChannelOpen(request.get());
    ASSERT_GE(channel, 0);
    // The count must agree in three places: the caller's request, the channel's configuration and
    // the capture that owns the slots.
    EXPECT_EQ(request->frameBufferCount, c.expected) << c.delay << " " << c.nbImg;
    EXPECT_EQ(VideoChannelGetConfig(channel)->frameBufferCount, c.expected);
    EXPECT_EQ(CaptureOf(channel)->GetConfig().frameBufferCount, c.expected);
  }
}

// The corrections are written into the request even though the open then fails. A file name turns
// the driver into -1, the out-of-range type and input become 0, and capture channel 0 becomes -2,
// the value for no number.
TEST_F(VideoChannelTest, RequestsAreNormalised) {
  auto request = Request();
  request->captureFile = "/clips/a.avi";
  request->type = 9;  // outside 0..6: type 0, which no service here has
  request->input = 7;
  request->channel = 0;
  EXPECT_EQ(VideoChannelOpen(request.get()), -1);
  EXPECT_EQ(request->driver, -1);
  EXPECT_EQ(request->type, 0);
  EXPECT_EQ(request->input, 0);
  EXPECT_EQ(request->channel, -2);
}

// The order matters for the final count: one capture is created and deleted by the refused open,
// then 64 more are created by the loop, which gives 65 deletions at the end.
TEST_F(VideoChannelTest, FailuresGiveMinusOne) {
  EXPECT_EQ(VideoChannelOpen(nullptr), -1);

  auto unknown = Request();
  unknown->type = 5;
  EXPECT_EQ(VideoChannelOpen(unknown.get()), -1);

  service.failOpen = true;
  auto refused = Request();
  EXPECT_EQ(VideoChannelOpen(refused.get()), -1);
  EXPECT_EQ(service.destroyed, 1);  // the capture that failed to open is deleted
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);
  service.failOpen = false;

  // 64 distinct configurations fill the table; the 65th gets -1, as does a
  // sub-window share, while an equal configuration still shares.
  std::vector<std::unique_ptr<vucVideoCaptureConfig>> requests;
  for (int i = 0; i < VideoChannelCount; ++i) {
    requests.push_back(Request(i));
    // Indices are handed out from the lowest upwards, so request i lands in channel i. The later
    // check that driver 3 shares channel 3 relies on this.
    ASSERT_EQ(VideoChannelOpen(requests.back().get()), i);
  }
  auto extra = Request(64);
  EXPECT_EQ(VideoChannelOpen(extra.get()), -1);
  auto window = Request(3);
  window->top = 4;
  EXPECT_EQ(VideoChannelOpen(window.get()), -1);
  auto equal = Request(3);
  EXPECT_EQ(VideoChannelOpen(equal.get()), 3);

  // Channel 3 holds two references here, yet one call empties the table, so closing all does not
  // stop at a single reference per channel.
  VideoChannelCloseAll();
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);
  // 1 refused capture plus 64 from the table. The requests turned away by the full table add no
  // deletion.
  EXPECT_EQ(service.destroyed, 65);
}

TEST_F(VideoChannelTest, FreeAndOutOfRangeChannelsAreIgnored) {
  // -1 and 64 lie just outside the table of 64 entries, while 5 is a valid index that nothing has
  // opened.
  for (int channel : {-1, 5, 64}) {
    EXPECT_EQ(VideoChannelGrabFrame(channel, 0), nullptr);
    EXPECT_EQ(VideoChannelGetCurrentFrame(channel), nullptr);
    EXPECT_EQ(VideoChannelGetConfig(channel), nullptr);
    EXPECT_EQ(VideoChannelGetFrameRate(channel), -1.0f);
    VideoChannelStart(channel, 0);
    VideoChannelStop(channel);
    VideoChannelRewindAtEnd(channel);
    VideoChannelReleaseFrames(channel);
    VideoChannelClose(channel);
  }
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);
}

// Every start is passed to the capture with its argument, but only the stop that brings the count
// to 0 is. The count runs 0, 1, 2, 1, 0, so two starts need two stops. A stop at 0 must not take
// it below 0, or the following starts and stops would no longer balance.
TEST_F(VideoChannelTest, UngroupedStartsAndStopsCount) {
  auto request = Request();
  const int channel = VideoChannelOpen(request.get());
  SyntheticCapture* capture = CaptureOf(channel);

  VideoChannelStop(channel);  // never started: nothing to undo
  EXPECT_EQ(capture->stops, 0);
  VideoChannelStart(channel, 4);
  VideoChannelStart(channel, 5);
  EXPECT_EQ(capture->starts, 2);
  EXPECT_EQ(capture->lastStartArgument, 5);
  VideoChannelStop(channel);
  EXPECT_EQ(capture->stops, 0);
  EXPECT_TRUE(VideoChannelIsStarted(channel));
  VideoChannelStop(channel);
  EXPECT_EQ(capture->stops, 1);
  EXPECT_FALSE(VideoChannelIsStarted(channel));
  VideoChannelStart(channel, 0);
  VideoChannelStop(channel);
  EXPECT_EQ(capture->stops, 2);
}

// Channels with the same syncAll number form a group, and starting or stopping one member acts on
// all of them. Unlike ungrouped starts, a start on a member that is already running is not counted
// again.
TEST_F(VideoChannelTest, SyncAllGroupStartsTogetherAndStopClearsDelayedFrames) {
  auto a = Request(0);
  auto b = Request(1);
  auto alone = Request(2);
  for (auto* c : {a.get(), b.get()}) {
    c->syncAll = 5;
    c->hasBeen = true;
    c->delay = 2;
  }
  const int ca = VideoChannelOpen(a.get());
  const int cb = VideoChannelOpen(b.get());
  const int other = VideoChannelOpen(alone.get());
  ASSERT_GE(ca, 0);
  ASSERT_GE(cb, 0);
  EXPECT_EQ(VideoCaptureGetGroup(5).nbSync, 2);

  VideoChannelStart(ca, 7);
  EXPECT_TRUE(VideoChannelIsStarted(cb));
  EXPECT_EQ(CaptureOf(cb)->lastStartArgument, 7);
  EXPECT_FALSE(VideoChannelIsStarted(other));
  VideoChannelStart(cb, 8);  // already started with its group
  EXPECT_EQ(CaptureOf(cb)->starts, 1);

  // Both join at clock frame 50; stamps are 52, 54, ... for each.
  clock.SetMilliseconds(1000);
  CaptureOf(ca)->Feed();
  // One member's frame is not enough: the group is synchronized only once each of its two members
  // has delivered one.
  EXPECT_FALSE(VideoCaptureGetGroup(5).synchronized);
  CaptureOf(cb)->Feed();
  EXPECT_TRUE(VideoCaptureGetGroup(5).synchronized);
  EXPECT_EQ(VideoCaptureGetGroup(5).first, 50);
  CaptureOf(ca)->Feed();
  CaptureOf(ca)->Feed();
  // For a synchronized group the second argument picks a frame by its stamp, so frames 0, 1 and 2
  // are found at 52, 54 and 56.
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(ca, 52)), 0);
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(ca, 54)), 1);
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(ca, 56)), 2);
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(cb, 52)), 0);

  // Stopping one member stops the group and clears that channel's frames of
  // the delay window [last frame index, + DELAY).
  clock.SetLastFrameIndex(54);
  VideoChannelStop(ca);
  EXPECT_FALSE(VideoChannelIsStarted(cb));
  EXPECT_EQ(CaptureOf(cb)->stops, 1);
  EXPECT_FALSE(VideoCaptureGetGroup(5).synchronized);
  EXPECT_EQ(VideoChannelGrabFrame(ca, 56), nullptr);  // stopped: no frame is current

  // Starting through the other member makes the frames of both channels readable again, so what
  // the stop cleared can be told apart from what it only hid.
  VideoChannelStart(cb, 0);
  EXPECT_TRUE(VideoChannelIsStarted(ca));
  EXPECT_EQ(VideoChannelGrabFrame(ca, 54), nullptr);        // cleared
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(ca, 56)), 2);  // after the window
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(ca, 52)), 0);  // before it
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(cb, 52)), 0);  // another channel

  VideoChannelClose(ca);
  VideoChannelClose(cb);
  EXPECT_EQ(VideoCaptureGetGroup(5).nbSync, 0);
}

// When the capture reports that it rewound, a grouped channel is stopped and started again with
// argument 0, not the 3 it was first given. A group of one is enough for this. An ungrouped
// channel keeps running, so its counts stay at 1 start and 0 stops.
TEST_F(VideoChannelTest, RewoundFileRestartsOnlyAGroup) {
  auto grouped = Request(0);
  grouped->syncAll = 9;
  auto single = Request(1);
  const int g = VideoChannelOpen(grouped.get());
  const int s = VideoChannelOpen(single.get());
  VideoChannelStart(g, 3);
  VideoChannelStart(s, 3);
  CaptureOf(g)->rewinds = true;
  CaptureOf(s)->rewinds = true;
  VideoChannelRewindAtEnd(g);
  VideoChannelRewindAtEnd(s);
  EXPECT_EQ(CaptureOf(g)->stops, 1);
  EXPECT_EQ(CaptureOf(g)->starts, 2);
  EXPECT_EQ(CaptureOf(g)->lastStartArgument, 0);
  EXPECT_EQ(CaptureOf(s)->stops, 0);
  EXPECT_EQ(CaptureOf(s)->starts, 1);
}

// Frames 0, 1 and 2 arrive at 0, 40 and 80 ms. Nothing can be grabbed until a pace step picks a
// frame, and one step serves both channels. At 90 ms it picks frame 1, while the current-frame
// call already gives the newest, 2.
TEST_F(VideoChannelTest, PaceStepsEveryOpenChannel) {
  auto a = Request(0);
  auto b = Request(1);
  const int ca = VideoChannelOpen(a.get());
  const int cb = VideoChannelOpen(b.get());
  for (int i = 0; i < 3; ++i) {
    clock.SetMilliseconds(40.0 * i);
    CaptureOf(ca)->Feed();
    CaptureOf(cb)->Feed();
  }
  EXPECT_EQ(VideoChannelGrabFrame(ca, 0), nullptr);
  clock.SetMilliseconds(90);
  VideoChannelsPace(clock.GetTick(), 0.0f, false);
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(ca, 0)), 1);
  EXPECT_EQ(SampleTag(VideoChannelGrabFrame(cb, 0)), 1);
  EXPECT_EQ(SampleTag(VideoChannelGetCurrentFrame(cb)), 2);
  EXPECT_GT(VideoChannelGetFrameRate(ca), 0.0f);
}

// The check also edits what it tests: a number already held by an open channel is replaced by -2.
// Since -2 means no number, any count of configurations may carry it.
TEST_F(VideoChannelTest, CaptureChannelNumbersAreUnique) {
  auto open = Request();
  open->channel = 7;
  const int channel = VideoChannelOpen(open.get());
  ASSERT_GE(channel, 0);

  struct Case {
    int32_t value;
    bool unique;
    int32_t after;
  };
  for (const Case& c : {Case{7, false, -2}, Case{8, true, 8}, Case{-2, true, -2}}) {
    vucVideoCaptureConfig tested;
    tested.channel = c.value;
    EXPECT_EQ(VideoCaptureChannelIsUnique(&tested), c.unique) << c.value;
    EXPECT_EQ(tested.channel, c.after);
  }
  // The open channel's own configuration does not clash with itself.
  EXPECT_TRUE(VideoCaptureChannelIsUnique(VideoChannelGetConfig(channel)));

  // The VIDEOCAP section runs the same check when it ends a load.
  vucVideoCaptureConfig loaded;
  loaded.channel = 7;
  loaded.EndLoad();
  EXPECT_EQ(loaded.channel, -2);
}

// The full path is built when the capture opens and the request keeps the name it was given. An
// absolute name ignores the configuration's directory.
TEST_F(VideoChannelTest, FileSourcesOpenRelativeToTheirConfiguration) {
  auto relative = Request();
  relative->captureFile = "clip.avi";
  relative->configDirectory = "/data/movies/";
  ASSERT_GE(VideoChannelOpen(relative.get()), 0);
  EXPECT_EQ(service.Last()->openedFile, "/data/movies/clip.avi");
  EXPECT_EQ(relative->captureFile, "clip.avi");
  EXPECT_EQ(relative->driver, -1);

  auto absolute = Request();
  absolute->captureFile = "/elsewhere/clip.avi";
  absolute->configDirectory = "/data/movies/";
  ASSERT_GE(VideoChannelOpen(absolute.get()), 0);
  EXPECT_EQ(service.Last()->openedFile, "/elsewhere/clip.avi");

  // A configuration loaded from no file: the name lies in the current folder.
  auto unloaded = Request();
  unloaded->captureFile = "clip.avi";
  ASSERT_GE(VideoChannelOpen(unloaded.get()), 0);
  std::string here = ".";
  // The path is resolved in place, so after this call the string holds the absolute current
  // folder.
  ASSERT_TRUE(GetFullPath(here));
  EXPECT_EQ(service.Last()->openedFile, here + "/clip.avi");

  // A live request never shares a file channel.
  auto live = Request();
  // The three file channels above are still open in 0 to 2, so a new channel has to be number 3.
  EXPECT_EQ(VideoChannelOpen(live.get()), 3);
}

TEST_F(VideoChannelTest, FileSourcesShareByTheirRules) {
  // A channel shows the full path its file was opened with: the file name of
  // a request is compared with it as given, so a relative name gets a capture
  // of its own and the full path shares the channel.
  auto relative = Request();
  relative->captureFile = "clip.avi";
  relative->configDirectory = "/data/movies/";
  const int first = VideoChannelOpen(relative.get());
  ASSERT_GE(first, 0);
  EXPECT_EQ(VideoChannelGetConfig(first)->captureFile, "/data/movies/clip.avi");
  // The request still says clip.avi, because opening did not rewrite it, so it does not match the
  // full path held by the first channel.
  const int again = VideoChannelOpen(relative.get());
  ASSERT_GE(again, 0);
  EXPECT_NE(again, first);
  EXPECT_EQ(service.created.size(), 2u);
  auto full = Request();
  full->captureFile = "/data/movies/clip.avi";
  EXPECT_EQ(VideoChannelOpen(full.get()), first);
  EXPECT_EQ(VideoChannelGetReferenceCount(first), 2);
  EXPECT_EQ(service.created.size(), 2u);

  struct Case {
    const char* what;
    int delay;
    int64_t frameCount;  // of the open channel's file
    int syncAllOfRequest;
    bool shares;
  };
  // With a delay, the request's group must match the open channel's. Without one, sharing depends
  // on whether the whole file fits in the slots: 6 frames fit and the group no longer matters,
  // while 7 do not and even equal settings get a separate channel.
  const Case cases[] = {
      {"delayed file, same settings", 1, 100, 0, true},
      {"delayed file, other group", 1, 100, 4, false},
      {"whole file in the slots, other group", 0, 6, 4, true},
      {"file larger than the slots", 0, 7, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto open = Request();
    open->captureFile = "/clips/a.avi";
    open->delay = c.delay;
    // Set only on the request that opens the file. The second request leaves it unset, so the
    // length is judged from the open channel.
    open->frameCount = c.frameCount;
    const int channel = VideoChannelOpen(open.get());
    ASSERT_GE(channel, 0);
    auto again = Request();
    again->captureFile = "/clips/a.avi";
    again->delay = c.delay;
    again->syncAll = c.syncAllOfRequest;
    const int other = VideoChannelOpen(again.get());
    ASSERT_GE(other, 0);
    EXPECT_EQ(other == channel, c.shares);
    // When the channel is shared, both closes name the same index and drop its two references, so
    // the next row starts with this file closed.
    VideoChannelClose(other);
    VideoChannelClose(channel);
  }
}

// Keeps what it receives in plain vectors without a lock, which is enough because the test starts
// and feeds the channel on its own thread.
class RecordingSender : public vucVideoSender {
 public:
  void Start(int argument) override { starts.push_back(argument); }
  void SendFrame(const vusImageBuffer* frame) override { tags.push_back(SampleTag(frame)); }
  std::vector<int> starts;
  std::vector<int64_t> tags;
};

// Senders are registered before the channel exists and are matched by capture channel number, so
// only the one set to 9 gets the start argument 6 and frame 0.
TEST_F(VideoChannelTest, RegisteredSendersFollowTheirChannelNumber) {
  RecordingSender active;
  active.GetConfig().channel = 9;
  active.GetConfig().active = 1;
  RecordingSender elsewhere;
  elsewhere.GetConfig().channel = 4;
  elsewhere.GetConfig().active = 1;
  const int slot = VideoChannelRegisterSender(&active);
  ASSERT_GE(slot, 0);
  ASSERT_GE(VideoChannelRegisterSender(&elsewhere), 0);

  auto request = Request();
  request->channel = 9;
  const int channel = VideoChannelOpen(request.get());
  VideoChannelStart(channel, 6);
  EXPECT_EQ(active.starts, std::vector<int>{6});
  EXPECT_TRUE(elsewhere.starts.empty());
  CaptureOf(channel)->Feed();
  EXPECT_EQ(active.tags, std::vector<int64_t>{0});

  // The senders are locals registered by address, so both must be unregistered before the test
  // returns. The frame fed next shows that the first is really cut off.
  VideoChannelUnregisterSender(slot);
  CaptureOf(channel)->Feed();
  EXPECT_EQ(active.tags.size(), 1u);
  // Relies on the second sender having taken the slot right after the first.
  VideoChannelUnregisterSender(slot + 1);
}

}  // namespace

namespace {

// Channel 0 stays open throughout while the main loop opens and closes another channel under two
// readers. Most of the value lies in running into no race, and the few checks only confirm that
// the kept channel is left as it was.
TEST_F(VideoChannelTest, ReadersOnOtherThreadsSeeChannelsWholeWhileTheyOpenAndClose) {
  auto keep = Request(0);
  const int kept = VideoChannelOpen(keep.get());
  ASSERT_EQ(kept, 0);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  // Tracking and main threads: every call either finds a whole channel or a
  // free one, never a capture being deleted (the sanitizer runs see the race).
  auto reader = [&] {
    while (!done.load()) {
      for (int channel = 0; channel < 4; ++channel) {
        VideoChannelGetFrameRate(channel);
        VideoChannelGetCurrentFrame(channel);
        VideoChannelGrabFrame(channel, 0);
        VideoChannelReleaseFrames(channel);
        // A configuration stays as it is while its channel is open: only the
        // kept channel's is read (the others may be opened again meanwhile).
        vucVideoCaptureConfig* config = VideoChannelGetConfig(channel);
        if (config && channel == kept) {
          EXPECT_GE(config->frameBufferCount, 5);
        }
      }
      VideoChannelsPace(clock.GetTick(), 0.0f, false);
      ++reads;
    }
  };
  std::thread tracking(reader), main(reader);
  // The rounds overlap the readers: they start once both read, and go on
  // until the readers have read during them.
  while (reads.load() < 2) std::this_thread::yield();
  const int before = reads.load();
  // At least 300 rounds run, and more until the readers have finished 20 further passes. The cap
  // of 1000000 ends the loop if the readers stall, so the test fails on the count below instead of
  // hanging.
  for (int round = 0; round < 300 || (reads.load() < before + 20 && round < 1000000); ++round) {
    // Alternates between drivers 1 and 2, so consecutive rounds open different configurations.
    auto request = Request(1 + round % 2);
    const int channel = VideoChannelOpen(request.get());
    ASSERT_GE(channel, 1);
    VideoChannelStart(channel, 0);
    VideoChannelStop(channel);
    VideoChannelClose(channel);
  }
  done = true;
  tracking.join();
  main.join();
  EXPECT_GE(reads.load(), before + 20);
  EXPECT_EQ(VideoChannelGetOpenCount(), 1);
  // The readers' calls borrow the channel without leaving a reference behind.
  EXPECT_EQ(VideoChannelGetReferenceCount(kept), 1);
}

}  // namespace

namespace {

/// Holds a capture's start or grab (a movie's first-picture wait, a genlock
/// wait) until the test lets it go.
struct Gate {
  // The shared future below is made from the released promise, so that promise must be declared
  // before it: members are initialised in declaration order.
  std::promise<void> entered, released;
  std::shared_future<void> go{released.get_future().share()};
  // The hook holds a pointer to the gate, so the gate must outlive it. It may run only once,
  // because setting the entered promise a second time throws.
  std::function<void()> Hook() {
    return [this] {
      entered.set_value();
      go.wait();
    };
  }
};

// While one thread is stuck inside channel cb's start or grab, another goes through the calls a
// program makes meanwhile, including a pace over all channels and a configuration lookup on cb
// itself. A lock held across the capture's start or grab would block them.
TEST_F(VideoChannelTest, AChannelsSlowStartOrGrabHoldsNoOtherCaller) {
  for (const char* held : {"start", "grab"}) {
    SCOPED_TRACE(held);
    auto a = Request(0);
    auto b = Request(1);
    const int ca = VideoChannelOpen(a.get());
    const int cb = VideoChannelOpen(b.get());
    ASSERT_GE(ca, 0);
    ASSERT_GE(cb, 0);
    // A new gate for each round, since its promises can be fulfilled only once.
    Gate gate;
    const bool start = std::string(held) == "start";
    (start ? CaptureOf(cb)->onStart : CaptureOf(cb)->onGrab) = gate.Hook();
    std::thread slow([&] {
      if (start)
        VideoChannelStart(cb, 0);
      else
        VideoChannelGrabFrame(cb, 0);
    });
    ASSERT_EQ(gate.entered.get_future().wait_for(vuTest::ScaledWait(10.0)),
              std::future_status::ready);
    // The main thread's pace and the other channel's users go on meanwhile.
    auto others = std::async(std::launch::async, [&] {
      clock.SetMilliseconds(40.0);
      CaptureOf(ca)->Feed();
      VideoChannelsPace(clock.GetTick(), 0.0f, false);
      VideoChannelGrabFrame(ca, 0);
      VideoChannelGetCurrentFrame(ca);
      VideoChannelGetFrameRate(ca);
      VideoChannelStart(ca, 0);
      VideoChannelStop(ca);
      return VideoChannelGetConfig(cb) != nullptr;
    });
    // Measured before the gate opens, as afterwards any blocked caller would finish too. Opening
    // it next lets both threads end even when the check fails.
    const bool finished =
        others.wait_for(vuTest::ScaledWait(10.0)) == std::future_status::ready;
    gate.released.set_value();
    slow.join();
    EXPECT_TRUE(finished) << "a caller waited behind another channel's " << held;
    EXPECT_TRUE(others.get());
    EXPECT_EQ(CaptureOf(ca)->starts, 1);
    // The hooks point to this round's gate, so they are removed before it goes out of scope.
    CaptureOf(cb)->onStart = nullptr;
    CaptureOf(cb)->onGrab = nullptr;
    VideoChannelClose(cb);
    VideoChannelClose(ca);
  }
}

TEST_F(VideoChannelTest, CloseWaitsForAStartInProgressBeforeDeletingTheCapture) {
  auto b = Request(1);
  const int cb = VideoChannelOpen(b.get());
  ASSERT_GE(cb, 0);
  Gate gate;
  // -1 means the hook never reached its end, which keeps that case apart from a count of 0
  // deletions.
  std::atomic<int> destroyedWhileStarting{-1};
  CaptureOf(cb)->onStart = [&] {
    gate.Hook()();
    // Read after the gate opens but before the start returns, with a close already requested, so
    // it must still be 0.
    destroyedWhileStarting = service.destroyed;
  };
  std::thread starter([&] { VideoChannelStart(cb, 0); });
  ASSERT_EQ(gate.entered.get_future().wait_for(vuTest::ScaledWait(10.0)),
            std::future_status::ready);
  std::thread closer([&] { VideoChannelClose(cb); });
  // Gives the closing thread time to reach its wait. If it is slow to run, the check below still
  // passes, so a slow machine causes no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(service.destroyed, 0);
  gate.released.set_value();
  starter.join();
  closer.join();
  EXPECT_EQ(destroyedWhileStarting.load(), 0);
  EXPECT_EQ(service.destroyed, 1);
  EXPECT_EQ(VideoChannelGetReferenceCount(cb), 0);
}

}  // namespace
