/*
 * Plays small generated movies through the file capture and compares what comes out with what was
 * written. With a delay of 1 a reading thread stores pictures at the movie's pace and passes them
 * to an attached sender; with a delay of 0 GrabFrame decodes on the caller's thread. Pictures
 * written by Clip carry their number as a grey level, so Look can turn a stored frame back into a
 * position in the movie. Threaded tests attach their sender, start, poll HasFinished, then detach
 * the sender. The fixture puts the configurations, channel policy and file service in place around
 * each test.
 */
#include "video/Video/vuVideoCaptureFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuClock.h"
#include "tests/video/Video/vuMovieFixtures.h"
#include "tests/video/Video/vuMovieProbe.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVideoSender.h"
#include "video/Video/vuVideoServiceFile.h"
#include "vuLogCapture.h"

namespace {

using vuTest::ClipSpec;
using vuTest::ScratchFolder;

// Grey level of the lower half and level of the top row of a stored frame
// (rows bottom-up): the picture number and its row order.
struct Seen {
  // Used for order alone; the pace is measured from seconds, which does not depend on the
  // capture's own stamping.
  int64_t stamp;
  double seconds;  ///< steady clock when stored
  int level;
  int top;
};

// A frame without pixels keeps level and top at -1, which no byte value can equal, so a level
// check fails on it instead of reading through null.
Seen Look(const vusImageBuffer* frame) {
  Seen seen{frame->timeStamp,
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count(),
            -1, -1};
  const uint8_t* data = frame->GetData();
  if (!data) return seen;
  const int row = FrameRowBytes(frame->pixelFormat, frame->GetWidth());
  // Third row from the bottom, second byte; with 48 rows the top row read below is row 47.
  seen.level = data[2 * row + 1];
  seen.top = data[(frame->GetHeight() - 1) * row + 1];
  return seen;
}

// Takes frames on the thread that sends them while the test thread polls Frames, hence the lock.
// It keeps values, not frame pointers, so nothing here relies on a frame outliving the call.
class FrameProbe : public vucVideoSender {
 public:
  void SendFrame(const vusImageBuffer* frame) override {
    // Read before the lock is taken, so that a test thread copying the list does not delay the
    // recorded arrival time.
    const Seen seen = Look(frame);
    std::lock_guard<std::mutex> guard(m_lock);
    m_seen.push_back(seen);
  }
  // Returns a copy, so the caller can walk it while further pictures arrive.
  std::vector<Seen> Frames() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_seen;
  }

 private:
  std::mutex m_lock;
  std::vector<Seen> m_seen;
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Polls on the calling thread, about every 2 ms. The predicate is tested before the deadline, so a
// condition that already holds succeeds whatever the limit. The default of 20 s bounds a hang and
// is not an expected duration.
template <typename Predicate>
bool WaitFor(Predicate done, int milliseconds = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class VideoCaptureFileTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so tests can rely on the binder and the
  // file service being there.
  void SetUp() override {
    ClockInit(1e-6, 1.0 / 50.0);
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    // Process-wide, and the policy that VideoChannelGetPolicy hands to the normalising test;
    // TearDown passes null so that it does not reach the next test.
    VideoChannelSetPolicy(std::make_unique<vucServiceChannelPolicy>());
    ASSERT_TRUE(VideoManagerLoad(FileVideoServiceGet));
  }
  void TearDown() override {
    DeleteVideoCaptureConfigs();
    // The service is named by the same function that loaded it in SetUp; change both calls
    // together.
    VideoManagerReleaseService(FileVideoServiceGet, FileVideoServiceDelete);
    VideoChannelSetPolicy(nullptr);
    VideoCaptureBinderRelease();
  }

  std::string Clip(const std::string& name, int frames, int rate) {
    ClipSpec spec;
    spec.frames = frames;
    spec.rate = rate;
    const std::string path = folder.File(name);
    // EXPECT and not ASSERT, because gtest's ASSERT cannot be used in a function that returns a
    // value. After a failed write the path is still returned.
    EXPECT_TRUE(vuTest::WriteClip(path, spec));
    return path;
  }
  // The size and pixel format differ on purpose from the 64x48 clips, so a test can see the open
  // replace them. Opening also writes into the request. Some callers pass a temporary that dies at
  // the end of the statement, so a channel must not go on using the pointer it was given.
  std::unique_ptr<vucVideoCaptureConfig> Request(const std::string& file, int delay = 1) {
    auto request = std::make_unique<vucVideoCaptureConfig>();
    request->captureFile = file;
    request->type = vucVideoServiceFile::Kind;
    request->delay = delay;
    request->width = 320;
    request->height = 240;
    request->pixelFormat = 3;
    request->rate = 25.0f;
    return request;
  }

  ScratchFolder folder;
};

// The request asks for 10 pictures per second and a right edge of 5000; the movie wins on both.
// The right edge is the last column, 64 - 1 = 63, and the period is 1000 / 25 = 40 ms. Fourteen
// pictures thus last a little over half a second, apart from the pause.
TEST_F(VideoCaptureFileTest, ChannelShowsTheMovieAtItsRateOnceAndKeepsTheLastPicture) {
  const std::string path = Clip("clip.avi", 14, 25);
  vuLogCapture log;
  auto request = Request(path);
  request->rate = 10.0f;
  request->right = 5000;
  const int channel = VideoChannelOpen(request.get());
  ASSERT_GE(channel, 0);
  const vucVideoCaptureConfig* config = VideoChannelGetConfig(channel);
  EXPECT_EQ(config->pixelFormat, 4);
  EXPECT_EQ(config->width, 64);
  EXPECT_EQ(config->height, 48);
  EXPECT_FLOAT_EQ(config->rate, 25.0f);
  EXPECT_EQ(config->right, 63);  // the region is cut to the picture
  auto* capture = dynamic_cast<vucVideoCaptureFile*>(VideoChannelGetCapture(channel));
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->GetPeriodMilliseconds(), 40);

  FrameProbe probe;
  // Attached before the start, otherwise the first pictures could be missed and the count of 14
  // would fail.
  capture->AttachSender(&probe);
  VideoChannelStart(channel, 0);
  // Paused between two pictures, then on again.
  ASSERT_TRUE(WaitFor([&] { return probe.Frames().size() >= 4; }));
  VideoChannelStop(channel);
  const size_t paused = probe.Frames().size();
  // More than three periods of 40 ms, so a thread that had not paused would store about three more
  // pictures.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // One picture may already be on its way when the stop comes.
  EXPECT_LE(probe.Frames().size(), paused + 1);
  VideoChannelStart(channel, 0);
  ASSERT_TRUE(WaitFor([&] { return capture->HasFinished(); }));

  const std::vector<Seen> frames = probe.Frames();
  // The pause neither loses nor repeats a picture.
  ASSERT_EQ(frames.size(), 14u);
  std::vector<double> gaps;
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k].level, vuTest::ClipLevel(static_cast<int>(k))) << k;
    EXPECT_EQ(frames[k].top, 255) << k;  // upright picture, rows bottom-up
    if (k > 0) {
      EXPECT_GT(frames[k].stamp, frames[k - 1].stamp);
      // Leaves out the gap that spans the pause. With paused = 4 that is the gap before frame 4,
      // or the one before frame 5 if a picture slipped in during the stop. Of 13 gaps 11 remain.
      if (k != paused && k != paused + 1) gaps.push_back(frames[k].seconds - frames[k - 1].seconds);
    }
  }
  // Every picture one period after the previous: the movie plays at its rate
  // (not faster on average), a loaded machine only delaying some.
  double sum = 0.0;
  for (double gap : gaps) sum += gap;
  // Delays can only lengthen the mean, so it gets a lower bound alone, with 2 ms of slack.
  EXPECT_GE(sum / gaps.size(), 0.038);
  // The median is little moved by a few late pictures, so it can be bounded on both sides, 28 to
  // 52 ms. With 11 gaps it is the sixth smallest.
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  EXPECT_NEAR(gaps[gaps.size() / 2], 0.040, 0.012);

  // The end is told once; the channel keeps the last picture.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The wait before this spans two periods, time for a repeated message to show up.
  EXPECT_EQ(CountOf(log.Text(), "VideoCaptureFile: End of file reached"), 1);
  const vusImageBuffer* last = VideoChannelGetCurrentFrame(channel);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Look(last).level, vuTest::ClipLevel(13));
  // The probe is a local object, so the capture must hold no pointer to it once the test returns.
  capture->AttachSender(nullptr);
  VideoChannelClose(channel);
}

// A start without a movie runs the thread, which finds no picture and ends;
// a capture whose thread has returned opens again (and reads nothing more).
TEST_F(VideoCaptureFileTest, StartWithoutMovieEndsTheThreadAndAnOpenAfterItsEndWorks) {
  vuLogCapture log;
  vucVideoCaptureFile unopened;
  unopened.Start(0);
  ASSERT_TRUE(WaitFor([&] { return unopened.HasFinished(); }));
  // The same line as at the end of a real movie, here with no picture read.
  EXPECT_EQ(CountOf(log.Text(), "VideoCaptureFile: End of file reached"), 1);

  const std::string path = Clip("twice.avi", 3, 25);
  vucVideoCaptureFile capture;
  auto request = Request(path);
  ASSERT_TRUE(capture.OpenFile(request.get()));
  capture.Start(0);
  ASSERT_TRUE(WaitFor([&] { return capture.HasFinished(); }));
  capture.Close();
  // A fresh request, since the first open may have changed the fields of the other one.
  auto again = Request(path);
  EXPECT_TRUE(capture.OpenFile(again.get()));
}

TEST_F(VideoCaptureFileTest, ACloseThatWaitsForTheThreadSaysSoOnStandardErrorOnly) {
  // A movie above 60 per second keeps the configured rate: two seconds a
  // picture, so the close finds the thread in its wait after the first one.
  const std::string path = Clip("slow.avi", 3, 100);
  auto request = Request(path);
  // 1000 / 0.5 gives the 2000 ms period checked below; at the movie's own 100 per second the wait
  // would be too short to catch.
  request->rate = 0.5f;
  vucVideoCaptureFile capture;
  ASSERT_TRUE(capture.OpenFile(request.get()));
  ASSERT_EQ(capture.GetPeriodMilliseconds(), 2000);
  FrameProbe probe;
  capture.AttachSender(&probe);
  vuLogCapture log;
  capture.Start(0);
  // Once the first picture is out, the thread has nearly two seconds to wait, which is where the
  // close has to find it.
  ASSERT_TRUE(WaitFor([&] { return !probe.Frames().empty(); }));
  // Started just before the close, so the captured text belongs to the close.
  testing::internal::CaptureStderr();
  capture.Close();
  const std::string cause = testing::internal::GetCapturedStderr();
  capture.AttachSender(nullptr);
  EXPECT_NE(cause.find("VideoCaptureFile: waiting for the reading thread to finish its picture\n"),
            std::string::npos)
      << cause;
  EXPECT_FALSE(log.Contains("waiting for the reading thread")) << log.Text();
  EXPECT_TRUE(capture.HasFinished());
}

// NTSC pictures come 1001/30000 s apart, 29.97 per second. The expected rate is the whole number
// 29, and 1000 / 29 = 34.48 gives a period of 34 ms. The 100 per second clip is above sixty, so
// the request's 25 and its 40 ms stay.
TEST_F(VideoCaptureFileTest, RateComesFromTheMovieUpToSixty) {
  std::vector<double> ntsc;
  for (int k = 0; k < 6; ++k) ntsc.push_back(k * 1001.0 / 30000.0);
  ClipSpec spec;
  spec.times = ntsc;
  spec.rate = 30;
  // One tick per picture, so each time in the list falls on a whole tick.
  spec.timeBase = AVRational{1001, 30000};
  ASSERT_TRUE(vuTest::WriteClip(folder.File("ntsc.avi"), spec));
  Clip("fast.avi", 6, 100);
  struct Case {
    const char* file;
    float rate;
    int period;
  };
  for (const Case& c : {Case{"ntsc.avi", 29.0f, 34}, Case{"fast.avi", 25.0f, 40}}) {
    SCOPED_TRACE(c.file);
    auto request = Request(folder.File(c.file));
    vucVideoCaptureFile capture;
    ASSERT_TRUE(capture.OpenFile(request.get()));
    // The open writes the rate it settled on back into the caller's request.
    EXPECT_FLOAT_EQ(request->rate, c.rate);
    EXPECT_EQ(capture.GetPeriodMilliseconds(), c.period);
    capture.Close();
  }
}

// No Start is needed here: each GrabFrame(0) moves on by one picture although its argument stays
// 0, and numbering begins at 0.
TEST_F(VideoCaptureFileTest, WithoutDelayEachGrabDecodesTheNextPicture) {
  const std::string path = Clip("direct.avi", 5, 25);
  auto request = Request(path, 0);
  vucVideoCaptureFile capture;
  ASSERT_TRUE(capture.OpenFile(request.get()));
  for (int k = 0; k < 5; ++k) {
    const vusImageBuffer* frame = capture.GrabFrame(0);
    ASSERT_NE(frame, nullptr) << k;
    EXPECT_EQ(frame->frameNumber, k);
    EXPECT_EQ(frame->fieldCode, FieldCode_Frame);
    EXPECT_EQ(Look(frame).level, vuTest::ClipLevel(k));
  }
  EXPECT_EQ(capture.GrabFrame(0), nullptr);
  // Asked twice, because the end must stay the end and not restart the movie.
  EXPECT_EQ(capture.GrabFrame(0), nullptr);

  // Audio between the pictures is read through, never handed out.
  const std::string both = folder.File("both.avi");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(
      both, {"testsrc=size=64x48:rate=25", "sine=frequency=440:sample_rate=44100"},
      {"-t", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
  auto withSound = Request(both, 0);
  vucVideoCaptureFile sound;
  ASSERT_TRUE(sound.OpenFile(withSound.get()));
  int pictures = 0;
  while (sound.GrabFrame(0)) ++pictures;
  // One second at 25 per second; a sound packet taken for a picture would raise the count.
  EXPECT_EQ(pictures, 25);
}

TEST_F(VideoCaptureFileTest, RequestsAreNormalisedBeforeOpening) {
  struct Case {
    const char* name;
    int delay, interlaced, buffers, type, input, channel;
    int wantDelay, wantBuffers, wantType, wantInput, wantChannel;
  };
  // The wanted buffer counts fit 6 plus the delay, the delay counting double when interlaced: 2 +
  // 6 = 8, 2 * 2 + 6 = 10, 0 + 6 = 6. A larger request, such as 12, is kept. The row with type 6
  // falls back to type 0, input 0 and channel -2.
  const Case cases[] = {
      {"delay 2", 2, 0, 4, 5, 0, 3, 2, 8, 5, 0, 3},
      {"interlaced", 2, 1, 4, 0, -1, 3, 2, 10, 0, -1, 3},
      {"negative delay", -3, 0, 1, 6, 3, 0, 0, 6, 0, 0, -2},
      {"enough buffers", 0, 0, 12, 2, 2, -2, 0, 12, 2, 2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = Request("movie.avi", c.delay);
    config->interlaced = c.interlaced;
    config->frameBufferCount = c.buffers;
    config->type = c.type;
    config->input = c.input;
    config->channel = c.channel;
    config->driver = 2;
    VideoChannelGetPolicy().Normalise(*config);
    EXPECT_EQ(config->delay, c.wantDelay);
    EXPECT_EQ(config->frameBufferCount, c.wantBuffers);
    EXPECT_EQ(config->type, c.wantType);
    EXPECT_EQ(config->input, c.wantInput);
    EXPECT_EQ(config->channel, c.wantChannel);
    EXPECT_EQ(config->driver, -1);  // a file has no device
  }
  // The common channels keep type 6 (a type of their own device layer).
  vucVideoChannelPolicy common;
  auto six = Request("movie.avi");
  six->type = 6;
  common.Normalise(*six);
  // The fixture's service policy turns the same type into 0, as the third row above shows.
  EXPECT_EQ(six->type, 6);
}

TEST_F(VideoCaptureFileTest, RelativeMovieNamesAreOpenedFromTheCurrentDirectory) {
  Clip("here.avi", 3, 25);
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.Path());
  auto request = Request("here.avi");
  // A directory that does not exist, so joining it to the name would make the open fail.
  request->configDirectory = "/nonexistent/configuration/";
  const int channel = VideoChannelOpen(request.get());
  // Restored before the first ASSERT, since the current directory belongs to the whole process and
  // a failed ASSERT returns at once. The movie must therefore have been opened by now.
  std::filesystem::current_path(previous);
  ASSERT_GE(channel, 0);
  EXPECT_EQ(VideoChannelGetConfig(channel)->captureFile, "here.avi");
  VideoChannelClose(channel);
}

TEST_F(VideoCaptureFileTest, BadMoviesMakeNoChannelAndCutOnesEndCleanly) {
  vuLogCapture log;
  const std::string text = folder.File("notes.avi");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // open.
  std::ofstream(text) << "no movie here\n";
  EXPECT_EQ(VideoChannelOpen(Request(text).get()), -1);
  EXPECT_TRUE(log.Contains("VideoCaptureFile: Failed to init encoder"));
  for (const auto& record : log.Records()) {
    if (record.message.find("VideoCaptureFile:") == 0) {
      EXPECT_EQ(record.file, "vuVideoCaptureFile");
    }
  }
  // The text is logged for a file that exists but holds no movie.
  EXPECT_TRUE(log.Contains("VuVideoFileReader: file not found"));

  const std::string sound = folder.File("sound.wav");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(sound, {"sine=sample_rate=8000"}, {"-t", "0.2"}));
  EXPECT_EQ(VideoChannelOpen(Request(sound).get()), -1);  // no pictures to show

  ClipSpec spec = vuTest::LossyClipSpec(40);
  spec.rate = 50;
  const std::string cut = folder.File("cut.avi");
  ASSERT_TRUE(vuTest::WriteClip(cut, spec));
  // Half of the file is gone, yet what is left must open, play and end like a complete movie.
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  const int channel = VideoChannelOpen(Request(cut).get());
  ASSERT_GE(channel, 0);
  auto* capture = dynamic_cast<vucVideoCaptureFile*>(VideoChannelGetCapture(channel));
  ASSERT_NE(capture, nullptr);
  // Drops the lines of the opens above, so the count below covers this reading alone.
  log.Clear();
  VideoChannelStart(channel, 0);
  ASSERT_TRUE(WaitFor([&] { return capture->HasFinished(); }));
  EXPECT_EQ(CountOf(log.Text(), "VideoCaptureFile: End of file reached"), 1);
  EXPECT_NE(VideoChannelGetCurrentFrame(channel), nullptr);
  VideoChannelClose(channel);

  // Pictures that cannot be decoded (their data wiped from the 20th on): a
  // decoding error ends the reading as the end of the movie does, with the
  // same line; the reader says why on standard error.
  const std::string damaged = folder.File("damaged.avi");
  ASSERT_TRUE(vuTest::WriteLavfiMovie(damaged, {"testsrc=size=64x48:rate=50"},
                                      {"-t", "4", "-c:v", "mjpeg"}));
  // Four seconds at 50 per second are 200 pictures, and 1000 lies beyond them, so everything from
  // the 20th on is wiped; more than 150 confirms that the damage took hold.
  ASSERT_GT(vuTest::WipeAviPictures(damaged, 20, 1000), 150);
  const int broken = VideoChannelOpen(Request(damaged).get());
  ASSERT_GE(broken, 0);
  auto* reading = dynamic_cast<vucVideoCaptureFile*>(VideoChannelGetCapture(broken));
  ASSERT_NE(reading, nullptr);
  log.Clear();
  testing::internal::CaptureStderr();
  VideoChannelStart(broken, 0);
  // Kept in a variable so that the capture of standard error is ended before an ASSERT can leave
  // the test.
  const bool finished = WaitFor([&] { return reading->HasFinished(); });
  const std::string cause = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finished);
  EXPECT_NE(cause.find("VuVideoFileReader: reading stopped on an error"), std::string::npos)
      << cause;
  EXPECT_EQ(CountOf(log.Text(), "VideoCaptureFile: End of file reached"), 1) << log.Text();
  EXPECT_EQ(CountOf(log.Text(), "VideoCaptureFile: Reading stopped"), 0);
  VideoChannelClose(broken);
}

// Pictures in a layout the scaler can write but not read (packed 4-bit BGR):
// each decodes and fails its conversion. Every one is stored or handed out
// without data, numbered and stamped as any picture, and the reading goes on
// to the next one up to the movie's end, on the reading thread as in the
// direct grab.
TEST_F(VideoCaptureFileTest, PicturesThatCannotBeConvertedComeWithoutDataAndReadingGoesOn) {
  ClipSpec spec;
  spec.encoder = "rawvideo";
  spec.layout = AV_PIX_FMT_BGR4;
  spec.frames = 6;
  const std::string path = folder.File("bgr4.nut");
  ASSERT_TRUE(vuTest::WriteClip(path, spec));

  // What is compared of a frame, copied out because the frame itself may be reused by the next
  // picture.
  struct Frame {
    int64_t number;
    int64_t stamp;
    bool data;
  };
  // Shared by the recorder and the direct grab, so both ways are judged by the same fields.
  auto frameOf = [](const vusImageBuffer* frame) {
    return Frame{frame->frameNumber, frame->timeStamp, frame->GetData() != nullptr};
  };
  struct Case {
    const char* name;
    int delay;
  };
  for (const Case& c : {Case{"reading thread", 1}, Case{"direct grab", 0}}) {
    SCOPED_TRACE(c.name);
    vuLogCapture log;
    testing::internal::CaptureStderr();
    std::vector<Frame> frames;
    if (c.delay != 0) {
      const int channel = VideoChannelOpen(Request(path, c.delay).get());
      ASSERT_GE(channel, 0);
      auto* capture = dynamic_cast<vucVideoCaptureFile*>(VideoChannelGetCapture(channel));
      ASSERT_NE(capture, nullptr);
      vuTest::FrameRecorder<Frame> recorder(frameOf);
      capture->AttachSender(&recorder);
      VideoChannelStart(channel, 0);
      ASSERT_TRUE(WaitFor([&] { return capture->HasFinished(); }));
      capture->AttachSender(nullptr);
      VideoChannelClose(channel);
      // Read after the close, when no more pictures can be added.
      frames = recorder.Frames();
      EXPECT_EQ(CountOf(log.Text(), "VideoCaptureFile: End of file reached"), 1);
    } else {
      auto request = Request(path, c.delay);
      vucVideoCaptureFile capture;
      ASSERT_TRUE(capture.OpenFile(request.get()));
      // The limit of 20 stops the loop if the end is not reported; six pictures are expected.
      for (const vusImageBuffer* frame = capture.GrabFrame(0); frame && frames.size() < 20;
           frame = capture.GrabFrame(0))
        frames.push_back(frameOf(frame));
      EXPECT_EQ(capture.GrabFrame(0), nullptr);
    }
    // An ASSERT, because the loop below reads frames[0].
    ASSERT_EQ(frames.size(), 6u);
    for (size_t k = 0; k < frames.size(); ++k) {
      EXPECT_FALSE(frames[k].data) << k;
      // Counted from the first number and not from 0, so the check holds wherever a mode starts
      // numbering.
      EXPECT_EQ(frames[k].number, frames[0].number + static_cast<int64_t>(k)) << k;
      EXPECT_GT(frames[k].stamp, 0) << k;
      if (k > 0) {
        EXPECT_GE(frames[k].stamp, frames[k - 1].stamp) << k;
      }
    }
    // A conversion failure is no decoding error.
    const std::string cause = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cause.find("VuVideoFileReader: reading stopped on an error"), std::string::npos)
        << cause;
  }
}

// The movies of the movie capture's tests (B pictures, irregular and sparse
// time stamps, edit lists, wrong frame counts) read through the file capture:
// every picture the movie shows, in order, as the ffmpeg program decodes it,
// also one that another picture follows within the same frame period.
class VideoCaptureFileMovies : public VideoCaptureFileTest,
                               public ::testing::WithParamInterface<vuTest::MovieCase> {};

TEST_P(VideoCaptureFileMovies, PicturesComeInOrderAsFfmpegDecodesThem) {
  vuTest::MovieFixture movie;
  std::string why;
  ASSERT_TRUE(movie.Make(GetParam(), folder, &why)) << why;
  // Without a delay no clock paces the reading, so pictures close together in time are all handed
  // out.
  auto request = Request(movie.path, 0);
  vucVideoCaptureFile capture;
  ASSERT_TRUE(capture.OpenFile(request.get()));
  std::vector<int> pictures;
  for (const vusImageBuffer* frame = capture.GrabFrame(0); frame; frame = capture.GrabFrame(0)) {
    const vuTest::Shown shown = movie.Look(frame);
    EXPECT_LE(shown.difference, vuTest::kMaxPictureDifference) << "picture " << shown.picture;
    pictures.push_back(shown.picture);
  }
  // The pictures from the first shown to the last, each once.
  int first = INT_MAX, last = -1;
  // The list of shown pictures can lack one that another follows within the same frame period, so
  // just its lowest and highest numbers are used and the range between is filled: 0, 2, 3 gives 0,
  // 1, 2, 3. An empty list leaves first above last and expects nothing.
  for (const auto& slotAndPicture : movie.shown) {
    first = std::min(first, slotAndPicture.second);
    last = std::max(last, slotAndPicture.second);
  }
  std::vector<int> expected;
  for (int k = first; k <= last; ++k) expected.push_back(k);
  EXPECT_EQ(pictures, expected);
}

// The movie's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, VideoCaptureFileMovies, ::testing::ValuesIn(vuTest::MovieCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
