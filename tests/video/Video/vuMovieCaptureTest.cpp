/*
 * Opens small generated movie files through vucMovieCapture and identifies the delivered pictures
 * by their pixels, so a wrong picture under a right number still fails. The config is both input
 * and output: OpenFile reads the path, delay and buffer count from it and writes back size,
 * format, rate and picture count. With a delay of 0 the tests fetch pictures by index through
 * GrabFrame. With a larger delay they call Start and let playback run, taking pictures from
 * GetCurrentFrame or from an attached recorder. The later suites compare whole files, slot by
 * slot, with an independent decode, and then try files cut short.
 */
#include "video/Video/vuMovieCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuClock.h"
#include "tests/video/Video/vuMovieFixtures.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoClock.h"
#include "video/Video/vuVideoManager.h"
#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

using vuTest::ClipLevel;

// Grey level of a delivered BGR24 frame at a picture row (0 = top).
int LevelAt(const vusImageBuffer* frame, int pictureRow) {
  // No byte can equal -1, so a missing frame fails the level comparison instead of crashing the
  // test.
  if (!frame || !frame->GetData()) return -1;
  const int height = frame->GetHeight();
  const int row = FrameRowBytes(frame->pixelFormat, frame->GetWidth());
  // Rows are stored bottom up: in a picture 48 rows high, picture row 0 is stored row 47. The + 1
  // takes the second byte of the row's first pixel, which is green in BGR24.
  return frame->GetData()[static_cast<size_t>(height - 1 - pictureRow) * row + 1];
}
// Reads the bottom picture row, which is stored row 0 and so lies clear of the white rows at the
// top. For a null frame the row does not matter, since LevelAt returns -1 before using it.
int Level(const vusImageBuffer* frame) { return LevelAt(frame, frame ? frame->GetHeight() - 1 : 0); }

// Captures are locals of the test bodies, so they are gone before the folder and config they were
// opened with are destroyed.
class MovieCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One clock tick is a microsecond, which is why time stamps are multiplied by 1e-6 to get
    // seconds.
    ClockInit(1e-6, 1.0 / 50.0);
    ASSERT_FALSE(scratch.Path().empty());
    // A static setting that outlasts the test, so each fixture sets it for itself rather than rely
    // on what ran before.
    vucMovieCapture::SetFirstFrameTimeout(3000);
  }

  // A failed write is recorded with EXPECT because gtest's ASSERT macros cannot be used in a
  // function that returns a value. The path is returned even then.
  std::string Clip(const std::string& name, const vuTest::ClipSpec& settings = vuTest::ClipSpec()) {
    const std::string path = scratch.File(name);
    EXPECT_TRUE(vuTest::WriteClip(path, settings)) << path;
    return path;
  }
  // Leaves interlaced and rate untouched: a test that needs them sets them after this call and
  // before OpenFile. A config used for a second file still holds what the first open wrote into
  // it.
  void FileConfig(const std::string& path, int delay, int buffers) {
    config.captureFile = path;
    config.driver = -1;
    config.delay = delay;
    config.frameBufferCount = buffers;
    config.pixelFormat = 3;  // RGB24 asked: BGR24 delivered
    config.priority = 0;
    config.timecodeReinitPeriod = 0.0f;
  }
  // Polls the newest frame until `done` says so or two seconds pass; the
  // (frame number, stamp, level) of each new frame seen.
  struct Seen {
    int64_t number, stamp;
    int level;
  };
  // Used mainly as a wait. It also returns when kPlaybackGuard runs out, so callers must check
  // their condition again afterwards.
  std::vector<Seen> Watch(vucMovieCapture& capture, const std::function<bool()>& done) {
    std::vector<Seen> seen;
    const auto end = std::chrono::steady_clock::now() + vuTest::kPlaybackGuard;
    while (!done() && std::chrono::steady_clock::now() < end) {
      const vusImageBuffer* frame = capture.GetCurrentFrame();
      // Compares with the last number seen only, so a jump back from 9 to 0 after a rewind counts
      // as a new frame.
      if (frame && frame->GetData() && (seen.empty() || seen.back().number != frame->frameNumber))
        seen.push_back(Seen{frame->frameNumber, frame->timeStamp, Level(frame)});
      // A picture of a 50 per second clip lasts 20 ms, so this gives up to about ten looks at each
      // one.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
  }

  vuTest::ScratchFolder scratch;
  vucVideoCaptureConfig config;
};

TEST(MovieCapturePixelFormat, FilesDeliverTheConnectedFormat) {
  // Pairs of format asked for and format delivered. RGB layouts turn into the BGR layout of the
  // same depth (7 to 23, 10 to 24, 11 to 25), YUV (41) becomes UYVY422 (21), and NONE, GRAY8 and
  // YV12 fall back to BGR24 (4).
  const std::pair<int, int> cases[] = {{3, 4},   {4, 4},   {12, 4},  {0, 4},   {7, 23},
                                       {23, 23}, {38, 38}, {10, 24}, {24, 24}, {11, 25},
                                       {25, 25}, {21, 21}, {41, 21}, {39, 39}, {40, 4}};
  for (const auto& c : cases) EXPECT_EQ(vucMovieCapture::DeliveredPixelFormat(c.first), c.second) << c.first;
}

TEST_F(MovieCaptureTest, WholeFileIsPreloadedAndReadByIndex) {
  const std::string path = Clip("ten.avi");
  // Twelve buffers have room for all ten pictures, so the file is decoded in full when it is
  // opened.
  FileConfig(path, 0, 12);
  vucMovieCapture capture;
  ASSERT_TRUE(capture.OpenFile(&config)) << capture.GetErrorText();
  EXPECT_TRUE(capture.IsReadByPosition());
  EXPECT_TRUE(capture.IsPreloaded());
  EXPECT_EQ(config.width, 64);
  EXPECT_EQ(config.height, 48);
  EXPECT_EQ(config.pixelFormat, 4);
  EXPECT_FLOAT_EQ(config.rate, 50.0f);
  EXPECT_EQ(config.frameCount, 10);

  // Jumps back and forth and repeats an index. The pictures are already in memory, so the seek
  // count checked below stays at 0.
  for (int64_t k : {7, 0, 9, 3, 3}) {
    const vusImageBuffer* frame = capture.GrabFrame(k);
    ASSERT_NE(frame, nullptr) << k;
    EXPECT_EQ(frame->frameNumber, k);
    EXPECT_EQ(frame->fieldCode, FieldCode_Frame);
    EXPECT_EQ(frame->GetWidth(), 64);
    EXPECT_EQ(Level(frame), ClipLevel(k));
    EXPECT_EQ(LevelAt(frame, 0), 255);  // the white top rows are stored last
  }
  // Ten pictures have indices 0 to 9. An index outside them gives null and is not clamped to the
  // nearest picture.
  EXPECT_EQ(capture.GrabFrame(10), nullptr);
  EXPECT_EQ(capture.GrabFrame(-1), nullptr);
  EXPECT_EQ(capture.GetSeekCount(), 0);
}

TEST_F(MovieCaptureTest, LongFileIsDecodedAtThePositionAskedFor) {
  const std::string path = Clip("long.mp4", vuTest::LossyClipSpec(30));
  // Six buffers cannot hold 30 pictures, so this file is decoded on demand. Its compression is
  // lossy, hence the tolerance of 4 grey levels in the checks.
  FileConfig(path, 0, 6);
  vucMovieCapture capture;
  ASSERT_TRUE(capture.OpenFile(&config)) << capture.GetErrorText();
  EXPECT_FALSE(capture.IsPreloaded());
  EXPECT_EQ(config.frameCount, 30);

  for (int64_t k = 0; k < 30; ++k) {
    const vusImageBuffer* frame = capture.GrabFrame(k);
    ASSERT_NE(frame, nullptr) << k;
    EXPECT_EQ(frame->frameNumber, k);
    EXPECT_NEAR(Level(frame), ClipLevel(k), 4) << k;
  }
  EXPECT_EQ(capture.GetSeekCount(), 0);  // in order: no seek

  // The loop above ended at picture 29, so going back to 21 costs exactly one seek.
  ASSERT_NE(capture.GrabFrame(21), nullptr);
  const int seeks = capture.GetSeekCount();
  EXPECT_EQ(seeks, 1);
  EXPECT_NEAR(Level(capture.GrabFrame(21)), ClipLevel(21), 4);  // the same index: no work
  EXPECT_EQ(capture.GetSeekCount(), seeks);
  EXPECT_NEAR(Level(capture.GrabFrame(3)), ClipLevel(3), 4);
  EXPECT_NEAR(Level(capture.GrabFrame(17)), ClipLevel(17), 4);
  EXPECT_EQ(capture.GrabFrame(30), nullptr);
}

TEST_F(MovieCaptureTest, InterlacedFileIsReadByField) {
  const std::string path = Clip("fields.mkv");  // no picture count in the container
  FileConfig(path, 0, 12);
  // Must be set before OpenFile, which then counts in fields instead of pictures.
  config.interlaced = 2;
  vucMovieCapture capture;
  ASSERT_TRUE(capture.OpenFile(&config)) << capture.GetErrorText();
  // The caller's config keeps the 10 stored pictures, while the capture's own copy counts 20
  // fields. Those are the indices GrabFrame accepts, 0 to 19.
  EXPECT_EQ(config.frameCount, 10);
  EXPECT_EQ(capture.GetConfig().frameCount, 20);
  const vusImageBuffer* odd = capture.GrabFrame(7);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->frameNumber, 7);
  EXPECT_EQ(odd->fieldCode, FieldCode_First);  // INTERLACED 2: the second field comes first
  // Field index k belongs to picture k / 2, so field 7 comes from picture 3.
  EXPECT_EQ(Level(odd), ClipLevel(3));
  const vusImageBuffer* even = capture.GrabFrame(6);
  ASSERT_NE(even, nullptr);
  EXPECT_EQ(even->fieldCode, FieldCode_Second);
  EXPECT_EQ(capture.GrabFrame(20), nullptr);
}

TEST_F(MovieCaptureTest, DelayedFileStreamsThroughTheQueueAndReportsItsEnd) {
  const std::string path = Clip("stream.avi");
  FileConfig(path, 1, 12);
  vucMovieCapture capture;
  ASSERT_TRUE(capture.OpenFile(&config)) << capture.GetErrorText();
  EXPECT_FALSE(capture.IsReadByPosition());
  EXPECT_TRUE(capture.IsPaused());  // holds its first picture until Start
  EXPECT_FALSE(capture.RewindAtEnd());
  // Every stored picture, as it is stored (polling may miss one on a loaded machine).
  vuTest::FrameRecorder<Seen> recorder([](const vusImageBuffer* frame) {
    return Seen{frame->frameNumber, frame->timeStamp, Level(frame)};
  });
  // Attached while the capture is still paused, so that picture 0 is recorded too.
  capture.AttachSender(&recorder);

  capture.Start(-1);
  EXPECT_TRUE(capture.IsStarted());
  std::vector<Seen> seen = Watch(capture, [&] { return capture.IsAtEnd(); });
  // The recorder is declared after the capture and so destroyed before it. It is detached here,
  // ahead of the first ASSERT that could leave the test early.
  capture.AttachSender(nullptr);
  // Replaces what polling saw: the Watch call above served only to wait for the end.
  seen = recorder.Frames();
  ASSERT_TRUE(capture.IsAtEnd());
  // The last picture stays current after the end has been reached.
  const vusImageBuffer* last = capture.GetCurrentFrame();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->frameNumber, 9);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().number, 0);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The level is checked against the picture's own number, not its place in the list, so a gap
    // in the numbers would not fail here.
    EXPECT_EQ(seen[i].level, ClipLevel(seen[i].number));
    if (i > 0) {
      EXPECT_GT(seen[i].number, seen[i - 1].number);
      EXPECT_GT(seen[i].stamp, seen[i - 1].stamp);
    }
  }

  // The end is reported once; the file then plays from its start again.
  EXPECT_TRUE(capture.RewindAtEnd());
  EXPECT_FALSE(capture.RewindAtEnd());
  // Picture 9 stays current until the new pass delivers something, so a number below 9 proves that
  // the file restarted. The lower bound excludes buffers still numbered -1.
  seen = Watch(capture, [&] {
    const vusImageBuffer* frame = capture.GetCurrentFrame();
    return frame && frame->frameNumber >= 0 && frame->frameNumber < 9;
  });
  const vusImageBuffer* again = capture.GetCurrentFrame();
  ASSERT_NE(again, nullptr);
  EXPECT_LT(again->frameNumber, 9);
  EXPECT_EQ(Level(again), ClipLevel(again->frameNumber));
  capture.Stop();
  EXPECT_FALSE(capture.IsStarted());
}

TEST_F(MovieCaptureTest, StartGoesToThePositionAskedFor) {
  const std::string path = Clip("seek.mp4", vuTest::LossyClipSpec(24));
  FileConfig(path, 2, 12);
  vucMovieCapture capture;
  ASSERT_TRUE(capture.OpenFile(&config)) << capture.GetErrorText();
  capture.Start(13);
  Watch(capture, [&] { return capture.GetCurrentFrame() != nullptr; });
  const vusImageBuffer* first = capture.GetCurrentFrame();
  ASSERT_NE(first, nullptr);
  // Not an exact 13, because playback runs on between the end of the wait and this second look.
  EXPECT_GE(first->frameNumber, 13);
  EXPECT_NEAR(Level(first), ClipLevel(first->frameNumber), 4);
  // This capture was opened with a delay of 2, so the call only leaves the error text checked
  // below.
  capture.SetSpeed(2.0);
  EXPECT_EQ(capture.GetErrorText(), "vucVideoCaptureDShow:speed available with no delay only");
}

TEST_F(MovieCaptureTest, RateComesFromTheFileWhenItGivesOne) {
  // Pictures at irregular times in a container that states no rate.
  vuTest::ClipSpec irregular;
  // Times in seconds. The time base of 1/1000 holds them exactly: 0.013 s is 13 units.
  irregular.times = {0.0, 0.013, 0.05, 0.11, 0.17, 0.3, 0.31};
  irregular.frames = 7;
  irregular.timeBase = AVRational{1, 1000};
  struct Case {
    std::string name;
    vuTest::ClipSpec spec;
    float rate;
  };
  const Case cases[] = {{"regular.avi", vuTest::ClipSpec(), 50.0f},
                        {"irregular.nut", irregular, 7.0f}};  // the configured rate stays
  for (const Case& c : cases) {
    FileConfig(Clip(c.name, c.spec), 1, 12);
    // Set again in each round, because opening the regular file overwrites it with 50. The unusual
    // 7 shows whether the value came from the file or was left alone.
    config.rate = 7.0f;
    vucMovieCapture capture;
    ASSERT_TRUE(capture.OpenFile(&config)) << capture.GetErrorText();
    EXPECT_FLOAT_EQ(config.rate, c.rate) << c.name;
    EXPECT_FLOAT_EQ(capture.GetConfig().rate, c.rate) << c.name;
  }
}

TEST_F(MovieCaptureTest, FilesThatCannotBeDecodedAreRefused) {
  vuLogCapture log;
  // One capture serves all the attempts, so each refusal must leave it able to try again.
  vucMovieCapture capture;
  FileConfig(scratch.File("missing.avi"), 0, 8);
  EXPECT_FALSE(capture.OpenFile(&config));
  EXPECT_NE(capture.GetErrorText().find("missing.avi"), std::string::npos);

  // The name ends in .avi but the content is plain text, so the refusal has to come from reading
  // the file.
  const std::string text = scratch.File("notes.avi");
  FILE* f = std::fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a movie\n", f);
  std::fclose(f);
  FileConfig(text, 1, 8);
  EXPECT_FALSE(capture.OpenFile(&config));
  EXPECT_FALSE(capture.IsOpen());
  EXPECT_NE(capture.GetErrorText().find("notes.avi"), std::string::npos);
  EXPECT_FALSE(log.Contains("[VIDEO DEVICES]")) << "an open failure is the error text only";

  FileConfig("", 0, 8);
  EXPECT_FALSE(capture.OpenFile(&config));
  EXPECT_FALSE(capture.OpenFile(nullptr));
  EXPECT_FALSE(capture.OpenDevice(&config));
}

TEST_F(MovieCaptureTest, ChannelOpensARelativeFileThroughTheDeviceService) {
  // The returned path is not needed: the request below names the file alone, and configDirectory
  // says where to find it.
  Clip("relative.avi");
  ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
  CreateVideoCaptureConfigs();
  VideoManagerRegisterService(vucVideoServiceV4L2::Instance());

  vucVideoCaptureConfig request;
  FileConfig("relative.avi", 0, 4);
  request.CopyFields(config);
  request.configDirectory = scratch.Path();
  const int channel = VideoChannelOpen(&request);
  ASSERT_GE(channel, 0);
  // The request keeps the relative name as the caller wrote it.
  EXPECT_EQ(request.captureFile, "relative.avi");
  const vucVideoCaptureConfig* open = VideoChannelGetConfig(channel);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->width, 64);
  EXPECT_EQ(open->frameCount, 10);
  EXPECT_EQ(Level(VideoChannelGrabFrame(channel, 4)), ClipLevel(4));
  VideoChannelClose(channel);

  DeleteVideoCaptureConfigs();
  // Unregistered before the instance is deleted, so the manager is not left holding a service that
  // no longer exists.
  VideoManagerUnregisterService(vucVideoServiceV4L2::Instance());
  vucVideoServiceV4L2::DeleteInstance();
  VideoCaptureBinderRelease();
}

}  // namespace

// ---------------------------------------------------------------------------
// Movie files as users bring them: reordered pictures, irregular and sparse
// time stamps, edit lists, headers that lie. Every read path must show, at
// slot k, the picture on show at k / rate (the later of two in one slot),
// and the same pixels as the ffmpeg program decodes.

namespace {

using vuTest::MovieCase;
using vuTest::Shown;

class MovieNumberingTest : public ::testing::TestWithParam<MovieCase> {
 protected:
  /// A case's file and its independent decode, made once for the suite's
  /// tests of that case (they only read it).
  struct Made {
    // Declared before the movie, so the folder outlives it on destruction.
    vuTest::ScratchFolder scratch;
    vuTest::MovieFixture movie;
  };
  // Shared by all tests of the suite and keyed by case name, so two cases must not have the same
  // name.
  static std::map<std::string, std::unique_ptr<Made>>& Movies() {
    static std::map<std::string, std::unique_ptr<Made>> movies;
    return movies;
  }
  // Removes the movies and their folders when the suite ends, rather than during static
  // destruction at program exit.
  static void TearDownTestSuite() { Movies().clear(); }

  void SetUp() override {
    ClockInit(1e-6, 1.0 / 50.0);
    vucMovieCapture::SetFirstFrameTimeout(3000);
    // A reference into the map, null on first use. It is filled only after Make succeeds, so a
    // failed case is made afresh by its next test and never used half built.
    std::unique_ptr<Made>& made = Movies()[GetParam().name];
    if (!made) {
      auto fresh = std::make_unique<Made>();
      ASSERT_FALSE(fresh->scratch.Path().empty());
      std::string why;
      ASSERT_TRUE(fresh->movie.Make(GetParam(), fresh->scratch, &why)) << why;
      made = std::move(fresh);
    }
    // The map holds pointers, so this address stays valid when further cases are added.
    m_movie = &made->movie;
  }

  void Configure(int delay, int buffers) {
    config.captureFile = m_movie->path;
    config.driver = -1;
    config.delay = delay;
    config.frameBufferCount = buffers;
    config.pixelFormat = 4;
    config.priority = 0;
    config.timecodeReinitPeriod = 0.0f;
  }

  const vuTest::MovieFixture* m_movie = nullptr;  ///< the case's, set by SetUp
  vucVideoCaptureConfig config;
};

constexpr double kMaxDifference = vuTest::kMaxPictureDifference;

TEST_P(MovieNumberingTest, BothReadPathsShowThePictureOfEachSlot) {
  const int64_t count = m_movie->Count();
  for (const bool preload : {false, true}) {
    SCOPED_TRACE(preload ? "whole file decoded at open" : "read by position");
    // Four spare buffers beyond the count bring about the decode at open. Four buffers in all
    // force reading by position.
    Configure(0, preload ? static_cast<int>(count) + 4 : 4);
    vucMovieCapture capture;
    ASSERT_TRUE(capture.OpenFile(&config)) << capture.GetErrorText();
    EXPECT_EQ(capture.IsPreloaded(), preload);
    EXPECT_EQ(config.frameCount, count);
    EXPECT_NEAR(config.rate, GetParam().rate, 0.01);

    for (int64_t k = 0; k < count; ++k) {
      const Shown seen = m_movie->Look(capture.GrabFrame(k));
      // Expected picture and slot number are separate: a picture shown for several slots repeats
      // in expected while the number goes on counting. ASSERT stops at the first wrong slot, as
      // the later ones would probably fail with it.
      ASSERT_EQ(seen.picture, m_movie->expected[k]) << "slot " << k;
      EXPECT_EQ(seen.number, k);
      EXPECT_LT(seen.difference, kMaxDifference) << "slot " << k;
    }
    EXPECT_EQ(capture.GetSeekCount(), 0);  // in order: never a seek
    EXPECT_EQ(capture.GrabFrame(count), nullptr);

    // Back and forth.
    for (int64_t k : {count - 1, count / 2, int64_t{0}, count - 3, int64_t{1}, count / 3}) {
      // With 30 slots the order is 29, 15, 0, 27, 1, 10. The term count - 3 needs a movie of at
      // least three slots.
      const Shown seen = m_movie->Look(capture.GrabFrame(k));
      EXPECT_EQ(seen.picture, m_movie->expected[k]) << "slot " << k;
      EXPECT_LT(seen.difference, kMaxDifference) << "slot " << k;
    }
  }
}

TEST_P(MovieNumberingTest, StreamPlaysEveryPictureAtItsSlotFromTheFirst) {
  Configure(1, 8);
  vucMovieCapture capture;
  ASSERT_TRUE(capture.OpenFile(&config)) << capture.GetErrorText();
  vuTest::FrameRecorder<Shown> collector(
      [this](const vusImageBuffer* frame) { return m_movie->Look(frame); });
  capture.AttachSender(&collector);
  // Taken before Start, so the measured times can only come out slightly long and never make a
  // punctual picture look early.
  const int64_t started = GetVideoClock().GetTick();
  capture.Start(-1);
  const auto end = std::chrono::steady_clock::now() + vuTest::kPlaybackGuard;
  while (!capture.IsAtEnd() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(capture.IsAtEnd());
  capture.Stop();
  capture.AttachSender(nullptr);

  const std::vector<Shown> frames = collector.Frames();
  // The sizes must match before the loop, which indexes shown by the position in frames.
  ASSERT_EQ(frames.size(), m_movie->shown.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].picture, m_movie->shown[i].second) << i;
    EXPECT_EQ(frames[i].number, m_movie->shown[i].first) << i;
    EXPECT_LT(frames[i].difference, kMaxDifference) << i;
  }
  // No picture before its time on the file's time line, counted from Start
  // (the clock counts microseconds). A late picture is allowed: a loaded
  // machine delays one, and playback then catches up.
  const std::vector<int64_t> stamps = collector.Stamps();
  std::vector<double> due;
  // Due times count from the first slot shown: at 50 per second, with a first slot of 2, slot 12
  // is due after 0.2 s.
  for (const auto& slot : m_movie->shown)
    due.push_back(static_cast<double>(slot.first - m_movie->shown.front().first) / m_movie->rate);
  for (size_t i = 0; i < stamps.size(); ++i)
    EXPECT_GE((stamps[i] - started) * 1e-6, due[i] - vuTest::kStampMargin) << i;
  // A median, so a few late pictures on a busy machine do not fail the test.
  EXPECT_LT(vuTest::MedianPace(stamps, due), vuTest::ScaledBound(1.5));
}

INSTANTIATE_TEST_SUITE_P(Files, MovieNumberingTest, ::testing::ValuesIn(vuTest::MovieCases()),
                         [](const ::testing::TestParamInfo<MovieCase>& info) {
                           // The case name becomes part of the test name, so gtest requires it to
                           // be unique and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A copy cut short (a download that stopped): what is left is read in order,
// by both paths, without a crash; a file with nothing left is refused.
TEST(MovieCaptureCutShort, WhatIsLeftIsReadInOrder) {
  ClockInit(1e-6, 1.0 / 50.0);
  vuTest::ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  // Cases are picked by position, so reordering MovieCases changes which files are cut.
  for (const int touched : {2, 5}) {  // H.264 in AVI, sparse AVI
    const vuTest::MovieCase& c = vuTest::MovieCases()[static_cast<size_t>(touched)];
    vuTest::MovieFixture movie;
    std::string why;
    ASSERT_TRUE(movie.Make(c, scratch, &why)) << why;
    const auto size = std::filesystem::file_size(movie.path);
    for (const double kept : {0.6, 0.02}) {
      SCOPED_TRACE(std::string(c.name) + (kept > 0.5 ? " cut at 60 %" : " cut at 2 %"));
      const std::string cut = scratch.File("cut_" + std::string(c.file));
      // Both cuts of a case use the same name, so the second must overwrite the first. The whole
      // movie is kept for comparison.
      std::filesystem::copy_file(movie.path, cut,
                                 std::filesystem::copy_options::overwrite_existing);
      // A file of 100000 bytes keeps 60000 or 2000 of them.
      std::filesystem::resize_file(cut, static_cast<uintmax_t>(size * kept));
      // Four buffers lead to reading by position, 1000 to decoding everything at open.
      for (const int buffers : {4, 1000}) {
        vucVideoCaptureConfig config;
        config.captureFile = cut;
        config.driver = -1;
        config.delay = 0;
        config.frameBufferCount = buffers;
        config.pixelFormat = 4;
        vucMovieCapture capture;
        if (!capture.OpenFile(&config)) {
          // Refusal is accepted for the 2 % cut only. With 60 % left the file has to open.
          EXPECT_LT(kept, 0.5) << capture.GetErrorText();
          continue;
        }
        // Below any picture index, so the first picture recognised always passes.
        int previous = -1;
        for (int64_t k = 0; k < config.frameCount; ++k) {
          const vuTest::Shown seen = movie.Look(capture.GrabFrame(k));
          if (seen.picture < 0) continue;  // a damaged last picture
          // Equal is allowed, since one picture may fill several slots. Going back is not.
          EXPECT_GE(seen.picture, previous) << k;
          previous = seen.picture;
        }
        // At least one picture after the first must have been recognised, otherwise a file giving
        // nothing but damaged frames would pass.
        EXPECT_GT(previous, 0);
      }
    }
  }
}

}  // namespace

