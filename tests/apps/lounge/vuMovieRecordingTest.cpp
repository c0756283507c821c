#include "apps/lounge/vuMovieRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include <opencv2/core.hpp>

#include "core/Base/vuException.h"
#include "core/Base/vuPixelFormat.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Config/vuVideoSenderConfig.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/video/Video/vuFileSizeLimit.h"
#include "tests/video/Video/vuMovieProbe.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "tests/support/vuRunProgram.h"
#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoFileReader.h"
#include "video/Video/vuVideoSenderFile.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuLoungeTestSupport.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreFrameListener.h>
#include <OgreRenderTarget.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>

namespace {

constexpr int kWidth = 160, kHeight = 120;

struct Box {
  std::string caption, text;
  int icon;
};

class MovieRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.given = true;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.rate = 200;
    settings.priority = 0;
    settings.file = "default.mov";
    settings.directory = folder.File("movies/");
    SetSaveDialogHandler([this](const vusSaveDialogRequest& request, std::string& chosen) {
      requests.push_back(request);
      if (saveAnswer.empty()) return false;
      chosen = saveAnswer;
      return true;
    });
    SetMessageBoxHandler([this](const char* caption, const char* text, int kind, int icon) {
      boxes.push_back(Box{caption, text, icon});
      if (boxAnswers.empty()) return MessageBoxDefaultAnswer(kind);
      const int answer = boxAnswers.front();
      boxAnswers.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    SetSaveDialogHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    VideoSenderTable::CloseAll();
  }

  // The numbered picture k, in the frame layout (rows bottom-up).
  static bool Paint(vusImageBuffer& image, int k) {
    cv::Mat upright(kHeight, kWidth, CV_8UC3);
    vuTest::PaintNumberedPicture(k, upright);
    const int row = FrameRowBytes(image.pixelFormat, kWidth);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(image.GetData() + static_cast<size_t>(kHeight - 1 - y) * row, upright.ptr(y),
                  kWidth * 3);
    return true;
  }

  // The recorder's senders time the movie by the test's clock, `now`.
  void Clocked(MovieRecorder& recorder) {
    recorder.SetClock([this] { return now; });
  }

  // Hands the numbered picture k to the active sender (the clock goes on a
  // period and a quarter first: a frame is due) and waits until it is
  // written.
  void Record(MovieRecorder& recorder, int k) {
    if (!recorder.GetRecordingImage().GetData()) {
      ASSERT_TRUE(recorder.PrepareRecordingImage(kWidth, kHeight, vuePixelFormat_BGR24));
    }
    bool handed = false;
    now += 1.25 / settings.rate;
    recorder.SendRecordedFrame([&](vusImageBuffer& image) { return handed = Paint(image, k); });
    ASSERT_TRUE(handed) << k;
    ASSERT_NE(dynamic_cast<vucVideoSenderFile*>(recorder.GetActiveSender()), nullptr);
    Settle(recorder);
  }

  // Waits until the active sender has written what it was handed: the
  // test's clock runs ahead of the encoder, which would drop pictures it
  // cannot take in time.
  static void Settle(const MovieRecorder& recorder) {
    auto* sender = dynamic_cast<vucVideoSenderFile*>(recorder.GetActiveSender());
    for (int wait = 0; sender && wait < 2000 && sender->GetFramesPending() > 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // The picture numbers of the movie, as the ffmpeg program decodes it.
  std::vector<int> Numbers(const std::string& path) {
    std::vector<int> numbers;
    for (const cv::Mat& picture :
         vuTest::DecodeWithFfmpeg(path, folder.File("decoded.raw"), kWidth, kHeight))
      numbers.push_back(vuTest::ReadPictureNumber(
          picture.data, static_cast<ptrdiff_t>(picture.step), kWidth, kHeight));
    return numbers;
  }

  // The same through the engine's own reader (no program started).
  static std::vector<int> ReaderNumbers(const std::string& path) {
    std::vector<int> numbers;
    vucVideoFileReader reader(path);
    if (!reader.Open()) return numbers;
    while (reader.ReadNext() == vucVideoFileReader::Read_Picture)
      numbers.push_back(vuTest::ReadPictureNumber(reader.GetData(), kWidth * 3, kWidth, kHeight));
    return numbers;
  }

  std::string Frames(const std::string& path) {
    const auto streams = vuTest::ProbeMovie(path, folder.File("probe.txt"));
    if (streams.size() != 1) return "unreadable";
    auto stream = streams[0];
    return stream["nb_read_frames"];
  }

  // The pictures a recording takes from a frame loop that asks at each of
  // `asks` (clock seconds, and the picture on screen then): a frame is due
  // a period after the last one due, the first a period after the start
  // key. The time of the last one due goes to `lastDue`.
  static std::vector<int> TakenPictures(double start, double period,
                                        const std::vector<std::pair<double, int>>& asks,
                                        double* lastDue) {
    std::vector<int> taken;
    *lastDue = start;
    for (const auto& [at, picture] : asks) {
      if (at - *lastDue < period) continue;
      *lastDue = at;
      taken.push_back(picture);
    }
    return taken;
  }

  vuTest::ScratchFolder folder;
  double now = 50.0;  ///< seconds of the recorders' clock
  vusRecordingSettings settings;
  std::vector<vusSaveDialogRequest> requests;
  std::string saveAnswer;
  std::vector<Box> boxes;
  std::deque<int> boxAnswers;
};

TEST_F(MovieRecordingTest, SameFileModePutsEverySequenceIntoOneMovieInOrder) {
  vuConsoleCapture console;
  MovieRecorder recorder;
  Clocked(recorder);
  ASSERT_EQ(recorder.InitSender("memory structures", settings), 1);
  ASSERT_EQ(recorder.GetState(), MovieRecorder::Prepared);
  saveAnswer = folder.File("movies/clip.mov");
  boxAnswers = {vucMessageBoxAnswer_Yes};
  int k = 0;
  for (int pair = 0; pair < 10; ++pair) {
    ASSERT_TRUE(recorder.ToggleRecording()) << pair;
    Record(recorder, k++);
    Record(recorder, k++);
    ASSERT_FALSE(recorder.ToggleRecording()) << pair;
  }
  recorder.CloseAllSenders();

  ASSERT_EQ(requests.size(), 1u);  // asked at the first start only
  EXPECT_EQ(requests[0].filterPattern, "*.mov");
  EXPECT_EQ(requests[0].initialFile, folder.File("movies/default.mov"));
  EXPECT_EQ(requests[0].initialFolder, folder.File("movies/"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Save mode");
  EXPECT_EQ(boxes[0].text, "Enqueue all record sequences in the same file?");
  EXPECT_TRUE(recorder.IsSameFile());

  const std::string movie = folder.File("movies/clip.mov");
  EXPECT_EQ(Frames(movie), "20");
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(Numbers(movie), expected);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.File("movies"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);

  for (const char* line :
       {"memory structures : function begin\n", "memory structures : have a videosender section\n",
        "memory structures : function end\n", "Save videos in one file.\n", "Started recording\n",
        "Stopped recording\n", "Closing all video senders.\n"})
    EXPECT_NE(console.Out().find(line), std::string::npos) << line;
  EXPECT_NE(console.Out().find("video file : " + movie + "\n"), std::string::npos);
}

TEST_F(MovieRecordingTest, SeparateFilesModeNumbersTheFilesAndFinishesEachGroupOfFive) {
  MovieRecorder recorder;
  Clocked(recorder);
  recorder.InitSender("step", settings);
  std::filesystem::create_directories(folder.File("movies/x.mov"));
  saveAnswer = folder.File("movies/x.mov/clip");  // ".mov" is appended to the file name
  boxAnswers = {vucMessageBoxAnswer_No};
  const std::vector<std::string> names = {"clip.mov",   "clip_1.mov", "clip_2.mov",
                                          "clip_3.mov", "clip_4.mov", "clip_5.mov"};
  for (int sequence = 0; sequence < 6; ++sequence) {
    ASSERT_TRUE(recorder.ToggleRecording()) << sequence;
    EXPECT_EQ(recorder.GetSenderConfig()->outputFile,
              folder.File("movies/x.mov/" + names[sequence]));
    EXPECT_EQ(recorder.GetActiveSender(), VideoSenderTable::Get(recorder.GetCurrentSenderIndex()));
    Record(recorder, sequence);
    Record(recorder, sequence + 10);
    recorder.ToggleRecording();
    if (sequence == 4) {
      // The fifth stop finished the five movies of the group.
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(VideoSenderTable::Get(i), nullptr) << i;
        const std::string movie = folder.File("movies/x.mov/" + names[i]);
        EXPECT_EQ(ReaderNumbers(movie), (std::vector<int>{i, i + 10})) << movie;
      }
    }
  }
  EXPECT_FALSE(recorder.IsSameFile());
  EXPECT_EQ(recorder.GetSequenceCount(), 5);
  recorder.CloseAllSenders();
  EXPECT_EQ(Numbers(folder.File("movies/x.mov/clip_5.mov")), (std::vector<int>{5, 15}));
}

TEST_F(MovieRecordingTest, SequenceNamesReplaceTheFirstMovOfTheFileNameAndUpToSixAfterIt) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/u/clip.mov", "/home/u/clip_3.mov"},
      {"/home/u/my.movies/clip.mov", "/home/u/my.movies/clip_3.mov"},
      {"/home/u/clip.mov.bak", "/home/u/clip_3.mov"},
      {"/home/u/a.mov.b.mov", "/home/u/a_3.mov"},
      {"/home/u/clip.movie_long.mov", "/home/u/clip_3.movg.mov"},
      {"/home/u/x.mov/clip", "/home/u/x.mov/clip_3.mov"},
      {"clip.mov", "clip_3.mov"},
  };
  for (const Case& c : cases) EXPECT_EQ(SequenceFileName(c.path, 3), c.name) << c.path;
}

TEST_F(MovieRecordingTest, ACancelledSaveDialogKeepsTheEarlierMovie) {
  std::filesystem::create_directories(settings.directory);
  const std::string earlier = settings.directory + settings.file;
  std::ofstream(earlier) << "earlier movie";
  MovieRecorder recorder;
  Clocked(recorder);
  recorder.InitSender("step", settings);
  ASSERT_TRUE(recorder.ToggleRecording());
  EXPECT_TRUE(boxes.empty());  // no "Save mode" question
  EXPECT_TRUE(recorder.IsSameFile());
  EXPECT_EQ(recorder.GetSenderConfig()->outputFile, settings.directory + "default_1.mov");
  Record(recorder, 1);
  recorder.CloseAllSenders();
  std::ifstream in(earlier);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "earlier movie");
  EXPECT_EQ(Frames(settings.directory + "default_1.mov"), "1");
}

TEST_F(MovieRecordingTest, RecordingFailuresKeepTheStateTheyHad) {
  vuConsoleCapture console;
  {
    MovieRecorder recorder;  // no "videosend" section
    recorder.InitSender("step", vusRecordingSettings());
    EXPECT_FALSE(recorder.ToggleRecording());
    EXPECT_EQ(recorder.GetState(), MovieRecorder::Unavailable);
    EXPECT_NE(console.Out().find("step : no videosender section\n"), std::string::npos);
  }
  {
    // A folder that cannot be made.
    std::ofstream(folder.File("plain")) << "x";
    vusRecordingSettings blocked = settings;
    blocked.directory = folder.File("plain/movies/");
    MovieRecorder recorder;
    Clocked(recorder);
    recorder.InitSender("step", blocked);
    try {
      recorder.ToggleRecording();
      ADD_FAILURE() << "no exception";
    } catch (const vucException& e) {
      EXPECT_STREQ(e.what(),
                   "Error when trying to create a destination directory for a sender file.");
    }
    EXPECT_NE(console.Out().find("CreateDirectory error\n"), std::string::npos);
  }
  {
    // A file that cannot be written: the box, and the next press asks again.
    MovieRecorder recorder;
    Clocked(recorder);
    recorder.InitSender("step", settings);
    saveAnswer = folder.File("missing/clip.mov");
    EXPECT_FALSE(recorder.ToggleRecording());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Error");
    EXPECT_EQ(boxes[1].text, "Error when openning VU's Video sender");
    EXPECT_EQ(boxes[1].icon, vucMessageBoxIcon_None);
    EXPECT_EQ(recorder.GetState(), MovieRecorder::Prepared);
    saveAnswer = folder.File("movies/clip.mov");
    EXPECT_TRUE(recorder.ToggleRecording());
    EXPECT_EQ(requests.size(), 2u);
  }
}

// A later start whose file cannot be opened keeps its number: the next
// start records into the file numbered after it.
TEST_F(MovieRecordingTest, AFailedSequenceOpenKeepsItsNumber) {
  MovieRecorder recorder;
  Clocked(recorder);
  recorder.InitSender("step", settings);
  saveAnswer = folder.File("movies/clip.mov");
  boxAnswers = {vucMessageBoxAnswer_No};
  ASSERT_TRUE(recorder.ToggleRecording());
  Record(recorder, 0);
  ASSERT_FALSE(recorder.ToggleRecording());
  std::filesystem::create_directories(folder.File("movies/clip_1.mov"));  // not a file
  EXPECT_FALSE(recorder.ToggleRecording());
  EXPECT_EQ(recorder.GetState(), MovieRecorder::Stopped);
  EXPECT_EQ(recorder.GetSequenceCount(), 1);
  ASSERT_TRUE(recorder.ToggleRecording());
  EXPECT_EQ(recorder.GetSequenceCount(), 2);
  EXPECT_EQ(recorder.GetSenderConfig()->outputFile, folder.File("movies/clip_2.mov"));
  Record(recorder, 2);
  recorder.CloseAllSenders();
  EXPECT_EQ(ReaderNumbers(folder.File("movies/clip_2.mov")), (std::vector<int>{2}));
}

TEST_F(MovieRecordingTest, TheSenderTableSharesEqualConfigurationsAndHoldsFive) {
  MovieRecorder recorder;  // the movie-file service
  std::vector<std::unique_ptr<vucVideoSenderConfig>> configs;
  for (int i = 0; i < 6; ++i) {
    configs.push_back(std::make_unique<vucVideoSenderConfig>());
    configs.back()->type = 1;
    configs.back()->width = kWidth;
    configs.back()->height = kHeight;
    configs.back()->outputFile = folder.File("table_" + std::to_string(i) + ".mov");
  }
  EXPECT_EQ(VideoSenderTable::Open(nullptr), -1);
  const int first = VideoSenderTable::Open(configs[0].get());
  ASSERT_GE(first, 0);
  vucVideoSenderConfig same;
  same.CopyFields(*configs[0]);
  EXPECT_EQ(VideoSenderTable::Open(&same), first);
  EXPECT_EQ(VideoSenderTable::GetUseCount(first), 2);
  for (int i = 1; i < 5; ++i) EXPECT_GE(VideoSenderTable::Open(configs[i].get()), 0) << i;
  EXPECT_EQ(VideoSenderTable::Open(configs[5].get()), -1);  // a sixth distinct one

  VideoSenderTable::CloseAll();  // the shared one keeps one use
  EXPECT_NE(VideoSenderTable::Get(first), nullptr);
  EXPECT_EQ(VideoSenderTable::GetUseCount(first), 1);
  for (int slot = 0; slot < VideoSenderTable::SlotCount; ++slot)
    if (slot != first) {
      EXPECT_EQ(VideoSenderTable::Get(slot), nullptr) << slot;
    }
  EXPECT_EQ(VideoSenderTable::Get(7), nullptr);
  VideoSenderTable::Start(7);  // nothing
  VideoSenderTable::CloseAll();
  EXPECT_EQ(VideoSenderTable::Get(first), nullptr);
}

// A movie keeps the time recorded, whatever the rate the window is drawn at:
// a picture is taken at most once a period of the recording rate (25 a
// second), the picture on screen then, and lasts until the next one taken,
// so the movie ends within a frame of the loop of the last picture taken.
// The frame loop runs at its rate with uneven frames, hands over before each
// frame's picture is shown and draws a numbered picture (draws false: a still
// scene, drawn once before the start); the clock is the test's.
TEST_F(MovieRecordingTest, TheMovieKeepsTheRecordedTimeAtAnyDrawRate) {
  struct Case {
    double loopRate;  ///< frames a second
    bool draws;
    double seconds;  ///< between the keys
  } cases[] = {
      {25, true, 2.01}, {30, true, 1.99}, {60, true, 1.51}, {100, true, 1.23},
      {100, false, 1.505}, {7, true, 1.513},
  };
  constexpr double kPeriod = 1.0 / 25;
  for (const Case& c : cases) {
    SCOPED_TRACE("loop rate " + std::to_string(c.loopRate) + (c.draws ? "" : ", still"));
    now = 1000.0;
    int shown = 0;  // the number of the picture on screen
    std::vector<std::pair<double, int>> asks;  // each frame's hand-over, the picture on screen
    vusRecordingSettings quick = settings;
    quick.rate = 25;
    MovieRecorder recorder;
    Clocked(recorder);
    recorder.SetReadBack([&shown](vusImageBuffer& image) { return Paint(image, shown); });
    ASSERT_TRUE(recorder.PrepareRecordingImage(kWidth, kHeight, vuePixelFormat_BGR24));
    recorder.InitSender("step", quick);
    const std::string movie = folder.File("movies/rate" + std::to_string(&c - cases) + ".mov");
    saveAnswer = movie;
    now += 0.0123;
    const double start = now;
    ASSERT_TRUE(recorder.ToggleRecording());
    const double stop = start + c.seconds;
    for (int i = 0;; ++i) {
      // Frames as long as the loop's period, give or take 40 %.
      const double t = start + (i + 0.5 + 0.4 * std::sin(1.7 * i)) / c.loopRate;
      if (t >= stop) break;
      now = t;
      asks.push_back({t, shown});
      ASSERT_TRUE(recorder.SendRecordedFrame());
      Settle(recorder);
      if (c.draws) ++shown;
    }
    now = stop;
    EXPECT_FALSE(recorder.ToggleRecording());
    Settle(recorder);
    recorder.CloseAllSenders();

    double lastDue = 0;
    const std::vector<int> expected = TakenPictures(start, kPeriod, asks, &lastDue);
    EXPECT_EQ(Frames(movie), std::to_string(expected.size()));
    EXPECT_EQ(Numbers(movie), expected);
    const std::string duration = vuTest::RunProgramOutput(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movie});
    const double seconds = std::atof(duration.c_str());
    EXPECT_GE(seconds, lastDue - start - 1.4 / c.loopRate - 0.001) << duration;
    EXPECT_LE(seconds, lastDue - start + kPeriod + 0.001) << duration;
  }
}

// A window drawing at 50 a second, a camera at the recording's rate: each
// camera picture is drawn as it comes (at some phase of the recording's
// periods, late by up to 10 ms on a busy machine), then drawn again half a
// period later (the object moved on, the same camera picture). The movie
// holds the camera picture on screen each time a frame was due.
TEST_F(MovieRecordingTest, ADrawingWindowRecordsThePictureOnScreenWhenAFrameIsDue) {
  constexpr double kPeriod = 1.0 / 25;
  uint32_t random = 12345;
  const auto uniform = [&random](double low, double high) {
    random = random * 1103515245u + 12345u;
    return low + (high - low) * ((random >> 8) & 0xffff) / 65535.0;
  };
  for (double phase = 0.0; phase < 0.04; phase += 0.005) {
    SCOPED_TRACE("camera pictures " + std::to_string(phase * 1000) + " ms after the periods");
    now = 2000.0;
    int shown = 0;  // the camera picture on screen
    vusRecordingSettings quick = settings;
    quick.rate = 25;
    MovieRecorder recorder;
    Clocked(recorder);
    recorder.SetReadBack([&shown](vusImageBuffer& image) { return Paint(image, shown); });
    ASSERT_TRUE(recorder.PrepareRecordingImage(kWidth, kHeight, vuePixelFormat_BGR24));
    recorder.InitSender("step", quick);
    const std::string movie =
        folder.File("movies/phase" + std::to_string(static_cast<int>(phase * 1000)) + ".mov");
    saveAnswer = movie;
    const double start = now;
    std::vector<std::pair<double, int>> asks;  // hand-overs, the picture on screen
    ASSERT_TRUE(recorder.ToggleRecording());
    for (int n = 1; n <= 60; ++n) {
      // The new camera picture, drawn at its time or a little late...
      now = start + phase + (n - 1) * kPeriod + uniform(0.0, 0.01);
      asks.push_back({now, shown});
      ASSERT_TRUE(recorder.SendRecordedFrame());
      Settle(recorder);
      shown = n;
      // ...and again with the object moved on.
      now = start + phase + (n - 0.5) * kPeriod + uniform(0.0, 0.01);
      asks.push_back({now, shown});
      ASSERT_TRUE(recorder.SendRecordedFrame());
      Settle(recorder);
    }
    now += 0.001;
    EXPECT_FALSE(recorder.ToggleRecording());
    Settle(recorder);
    recorder.CloseAllSenders();
    double lastDue = 0;
    EXPECT_EQ(Numbers(movie), TakenPictures(start, kPeriod, asks, &lastDue));
  }
}

// A stopped recording still reads the window back when its sender has a
// frame due (the sender ignores it): a read-back that fails then is a failure
// like any other, and the guarded recorder turns off.
TEST_F(MovieRecordingTest, AStoppedRecordingStillReadsBackItsDueFrames) {
  vuConsoleCapture console;
  vusRecordingPolicy policy;
  policy.progressLines = false;
  policy.guardFrames = true;
  MovieRecorder recorder(policy);
  Clocked(recorder);
  recorder.InitSender("step", settings);
  saveAnswer = folder.File("movies/clip.mov");
  ASSERT_TRUE(recorder.ToggleRecording());
  Record(recorder, 1);
  ASSERT_FALSE(recorder.ToggleRecording());
  ASSERT_EQ(recorder.GetState(), MovieRecorder::Stopped);
  ASSERT_NE(recorder.GetActiveSender(), nullptr);
  int reads = 0;
  bool failed = false;
  for (int attempt = 0; attempt < 8 && !failed; ++attempt, now += 0.25 / settings.rate)
    failed = !recorder.SendRecordedFrame([&reads](vusImageBuffer&) {
      ++reads;
      return false;
    });
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(failed);
  EXPECT_EQ(recorder.GetState(), MovieRecorder::Unavailable);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Cannot save a movie from Lounge.");
  EXPECT_EQ(Numbers(folder.File("movies/clip.mov")), (std::vector<int>{1}));
}

// The guarded variant: no progress lines; a frame that cannot be read back
// turns recording off for the rest of the run, with one box and its cause in
// one line on standard error, nothing in the log.
TEST_F(MovieRecordingTest, AGuardedRecorderTurnsOffAfterAFailedReadBack) {
  vuConsoleCapture console;
  vuLogCapture log;
  vusRecordingPolicy policy;
  policy.progressLines = false;
  policy.guardFrames = true;
  MovieRecorder recorder(policy);
  Clocked(recorder);
  recorder.InitSender("step", settings);
  saveAnswer = folder.File("movies/clip.mov");
  ASSERT_TRUE(recorder.ToggleRecording());
  Record(recorder, 3);
  bool failed = false;
  for (int attempt = 0; attempt < 8 && !failed; ++attempt, now += 0.25 / settings.rate) {
    failed = !recorder.SendRecordedFrame([](vusImageBuffer&) -> bool {
      throw vucException("read-back failed");
    });
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(recorder.GetState(), MovieRecorder::Unavailable);
  ASSERT_EQ(boxes.size(), 2u);  // "Save mode", then the failure
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_EQ(boxes[1].text, "Cannot save a movie from Lounge.");
  EXPECT_FALSE(recorder.ToggleRecording());
  EXPECT_TRUE(recorder.SendRecordedFrame([](vusImageBuffer&) { return false; }));
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(console.Out(), "");
  EXPECT_EQ(console.Error(), ProgramName(ProgramProfile()) + ": read-back failed\n");
  EXPECT_FALSE(log.Contains("read-back failed")) << log.Text();
  EXPECT_EQ(Numbers(folder.File("movies/clip.mov")), (std::vector<int>{3}));
}

// A disk that fills while recording (here the process's file size limit):
// one line on standard error, after the program's name, with the movie, the
// cause and the seconds it keeps, whichever the policy; the guarded recorder
// also turns recording off with its box. The movie keeps its name and plays.
// A render target whose read-back OGRE refuses.
class RefusingTarget : public Ogre::RenderTarget {
 public:
  RefusingTarget() {
    mName = "MovieRecordingTestRefusing";
    mWidth = 8;
    mHeight = 4;
  }
  void copyContentsToMemory(const Ogre::Box&, const Ogre::PixelBox&, FrameBuffer) override {
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no read-back", "test");
  }
  bool requiresTextureFlipping() const override { return false; }
};

// OGRE's failure to read the window back leaves the read-back (and the frame
// end: the run ends with it), unless the program's recording guards its
// frames, which then turns recording off; OGRE's text is then one line on
// standard error, nothing in the log.
TEST(MovieRecordingReadBack, OgresFailureLeavesAnUnguardedReadBack) {
  VU_REQUIRE_DISPLAY();
  vuLogCapture log;
  vuLoungeScratch scratch;
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  manager.CreateRoot(scratch.Folder());
  for (const bool guarded : {false, true}) {
    vusProgramProfile profile;
    profile.recording.guardFrames = guarded;
    SetProgramProfile(&profile);
    {
      RefusingTarget target;
      vusImageBuffer image;
      image.InitEmpty();
      if (guarded) {
        vuConsoleCapture console;
        EXPECT_FALSE(ReadRenderTargetPicture(target, image));
        const std::string errors = console.Error();
        EXPECT_NE(errors.find("no read-back"), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
      } else {
        EXPECT_THROW(ReadRenderTargetPicture(target, image), Ogre::Exception);
      }
      image.Release();
    }
    SetProgramProfile(nullptr);
  }
  EXPECT_FALSE(log.Contains("no read-back")) << log.Text();
  manager.DestroyRoot();
}

TEST_F(MovieRecordingTest, AFullDiskIsSaidOnceOnStandardErrorAndTheMovieKept) {
  settings.bitRate = 4000000;
  for (const bool guarded : {false, true}) {
    SCOPED_TRACE(guarded ? "guarded" : "not guarded");
    vuConsoleCapture console;
    vusRecordingPolicy policy;
    policy.guardFrames = guarded;
    const std::string path = folder.File(guarded ? "movies/guarded.mov" : "movies/plain.mov");
    boxes.clear();
    {
      MovieRecorder recorder(policy);
      Clocked(recorder);
      recorder.InitSender("step", settings);
      saveAnswer = path;
      ASSERT_TRUE(recorder.ToggleRecording());
      ASSERT_TRUE(recorder.PrepareRecordingImage(kWidth, kHeight, vuePixelFormat_BGR24));
      cv::Mat noise(kHeight, kWidth, CV_8UC3);
      auto noisy = [&noise](vusImageBuffer& image) {
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
        std::memcpy(image.GetData(), noise.data, noise.total() * 3);
        return true;
      };
      vuTest::FileSizeLimit limit(40000);
      ASSERT_TRUE(limit.Set());
      for (int k = 0; k < 3000 && console.Error().empty(); ++k, now += 1.0 / settings.rate) {
        recorder.SendRecordedFrame(noisy);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(recorder.GetState(), guarded ? MovieRecorder::Unavailable : MovieRecorder::Recording);
      recorder.CloseAllSenders();
    }
    const std::string errors = console.Error();
    const std::string head = ProgramName(ProgramProfile()) + ": " + path + ": " +
                             std::strerror(EFBIG) + " (";
    EXPECT_EQ(errors.rfind(head, 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    double seconds = 0;
    const size_t stopped = errors.find("); recording stopped, ");
    ASSERT_NE(stopped, std::string::npos) << errors;
    ASSERT_EQ(std::sscanf(errors.c_str() + stopped, "); recording stopped, %lf s kept", &seconds), 1);
    EXPECT_GT(std::atoi(Frames(path).c_str()), 0);
    // What plays (pictures the encoder could not take in time are dropped,
    // the one before lasting until the next).
    const std::string duration = vuTest::RunProgramOutput(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    // The line gives tenths of a second: the kept length is right to its last digit.
    EXPECT_NEAR(std::atof(duration.c_str()), seconds, 0.1) << errors << duration;
    if (guarded) {
      ASSERT_EQ(boxes.size(), 2u);  // "Save mode", then the failure
      EXPECT_EQ(boxes[1].text, "Cannot save a movie from Lounge.");
    } else {
      EXPECT_EQ(boxes.size(), 1u);
    }
  }
}

// A disk that fills just as the movie is finished, after the recording
// stopped: the last fragment cannot be written. Said like a failure while
// recording: one line on standard error, and for the guarded recorder the
// "Cannot save a movie from Lounge." box; the movie plays its whole fragments.
TEST_F(MovieRecordingTest, AMovieThatCannotBeFinishedIsSaidAsAFullDiskWhileRecordingIs) {
  settings.rate = 25;
  for (const bool guarded : {false, true}) {
    SCOPED_TRACE(guarded ? "guarded" : "not guarded");
    vuConsoleCapture console;
    vusRecordingPolicy policy;
    policy.guardFrames = guarded;
    const std::string path = folder.File(guarded ? "movies/end-guarded.mov" : "movies/end.mov");
    boxes.clear();
    {
      MovieRecorder recorder(policy);
      Clocked(recorder);
      recorder.InitSender("step", settings);
      saveAnswer = path;
      ASSERT_TRUE(recorder.ToggleRecording());
      for (int k = 0; k < 12; ++k) Record(recorder, k);
      ASSERT_FALSE(recorder.ToggleRecording());
      Settle(recorder);
      ASSERT_TRUE(console.Error().empty()) << console.Error();
      // Not a byte more than the fragments written while recording.
      vuTest::FileSizeLimit limit(std::filesystem::file_size(path));
      ASSERT_TRUE(limit.Set());
      recorder.CloseAllSenders();
      EXPECT_EQ(recorder.GetState(), MovieRecorder::Unavailable);
    }
    const std::string errors = console.Error();
    const std::string line = ProgramName(ProgramProfile()) + ": " + path + ": " +
                             std::strerror(EFBIG) + " (";
    EXPECT_EQ(errors.rfind(line, 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // A picture every period and a quarter: the fragments written while
    // recording hold pictures 0-7 (ten periods); 8 to 11 were the last fragment.
    EXPECT_NE(errors.find("); recording stopped, 0.4 s kept\n"), std::string::npos) << errors;
    EXPECT_EQ(Numbers(path), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    if (guarded) {
      ASSERT_EQ(boxes.size(), 2u);  // "Save mode", then the failure
      EXPECT_EQ(boxes[1].caption, "Error");
      EXPECT_EQ(boxes[1].text, "Cannot save a movie from Lounge.");
    } else {
      EXPECT_EQ(boxes.size(), 1u);
    }
  }
}

// What the window shows is what the movie holds, upright: the top half red,
// green or blue by turns (one colour a frame), the bottom half blue, read
// as each frame starts, before it draws: each movie frame holds the colour
// on screen then, the frame before's.
struct FrameStart : Ogre::FrameListener {
  std::function<bool(int frame)> onStart;
  int frames = 0;
  bool frameStarted(const Ogre::FrameEvent&) override { return onStart(frames++); }
};

TEST_F(MovieRecordingTest, TheMovieHoldsWhatTheWindowShows) {
  VU_REQUIRE_DISPLAY();
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  vuLoungeScratch scratch;
  manager.CreateRoot(scratch.Folder());
  vusPlatformWindowDesc desc;
  desc.title = "MovieRecordingTest";
  desc.width = kWidth;
  desc.height = kHeight;
  std::string error;
  auto host = vucPlatformWindow::Create(desc, &error);
  ASSERT_TRUE(host) << error;
  manager.SetHostWindow("AtLoungeRenderWindow", host.get());
  vusRenderWindowParameters parameters;
  parameters.name = "AtLoungeRenderWindow";
  parameters.width = kWidth;
  parameters.height = kHeight;
  parameters.procedure = [](vucPlatformWindow*, uint32_t, uint32_t, int32_t) -> int32_t {
    return 1;
  };
  Ogre::RenderWindow* window = manager.CreateRenderWindow(parameters);
  Ogre::SceneManager* scene = manager.CreateSceneManager("AtLoungeSM");
  Ogre::Camera* camera = scene->createCamera("camera");
  Ogre::Viewport* top = window->addViewport(camera, 0);
  window->addViewport(camera, 1, 0.0f, 0.5f, 1.0f, 0.5f)
      ->setBackgroundColour(Ogre::ColourValue(0, 0, 1));
  const Ogre::ColourValue colours[3] = {Ogre::ColourValue(1, 0, 0), Ogre::ColourValue(0, 1, 0),
                                        Ogre::ColourValue(0, 0, 1)};

  MovieRecorder recorder;
  Clocked(recorder);
  recorder.InitSender("step", settings);
  recorder.SetReadBack(
      [&](vusImageBuffer& image) { return ReadRenderTargetPicture(*window, image); });
  saveAnswer = folder.File("movies/shown.mov");
  constexpr int kFrames = 7;
  FrameStart listener;
  listener.onStart = [&](int frame) {
    // Recording from the second frame on: a frame a period and a quarter
    // after the one before, each due.
    if (frame == 1) {
      EXPECT_TRUE(recorder.ToggleRecording());
    }
    now += 1.25 / settings.rate;
    EXPECT_TRUE(recorder.SendRecordedFrame());
    Settle(recorder);
    top->setBackgroundColour(colours[frame % 3]);
    return frame < kFrames;
  };
  manager.GetRoot()->addFrameListener(&listener);
  manager.RunRenderLoop("AtLoungeRenderWindow");
  manager.GetRoot()->removeFrameListener(&listener);
  recorder.CloseAllSenders();
  manager.DestroySceneManager("AtLoungeSM");
  manager.DestroyRenderWindow("AtLoungeRenderWindow");
  manager.DestroyRoot();

  const std::string movie = folder.File("movies/shown.mov");
  EXPECT_EQ(Frames(movie), std::to_string(kFrames));
  const auto pictures = vuTest::DecodeWithFfmpeg(movie, folder.File("shown.raw"), kWidth, kHeight);
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  for (size_t k = 0; k < pictures.size(); ++k) {
    const cv::Mat& picture = pictures[k];
    // B, G, R, top row first, at points well inside each half.
    const Ogre::ColourValue& on = colours[k % 3];  // drawn by frame k, shown at frame k + 1
    for (const cv::Point at : {cv::Point(10, kHeight / 4), cv::Point(kWidth - 10, kHeight / 4)}) {
      const cv::Vec3b shown = picture.at<cv::Vec3b>(at);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shown[c], 255 * on[2 - c], 50) << "movie frame " << k << " " << shown;
    }
    for (const cv::Point at :
         {cv::Point(10, 3 * kHeight / 4), cv::Point(kWidth - 10, 3 * kHeight / 4)}) {
      const cv::Vec3b blue = picture.at<cv::Vec3b>(at);
      EXPECT_TRUE(blue[0] > 200 && blue[1] < 50 && blue[2] < 50) << blue;
    }
  }
}

// The table attaches its senders to the capture channel whose
// VIDEO_CAPTURE_CHANNEL is theirs, and detaches them; CloseAll detaches a
// sender it closes.
class SenderChannelTest : public vuTest::InputChannelTest {};

TEST_F(SenderChannelTest, SendersAttachToTheChannelOfTheirNumberAndDetach) {
  MovieRecorder recorder;  // the movie-file service
  vucVideoCaptureConfig capture;
  vuTest::MakeLiveConfig(capture);
  capture.channel = 3;
  const int channel = VideoChannelOpen(&capture);
  ASSERT_GE(channel, 0);
  std::vector<std::unique_ptr<vucVideoSenderConfig>> configs;
  for (const int32_t number : {4, 3}) {
    configs.push_back(std::make_unique<vucVideoSenderConfig>());
    configs.back()->type = 1;
    configs.back()->width = 64;
    configs.back()->height = 48;
    configs.back()->channel = number;
    configs.back()->outputFile =
        ::testing::TempDir() + "vuSenderChannel_" + std::to_string(number) + ".mov";
  }
  const int other = VideoSenderTable::Open(configs[0].get());
  const int own = VideoSenderTable::Open(configs[1].get());
  ASSERT_GE(other, 0);
  ASSERT_GE(own, 0);
  EXPECT_EQ(VideoSenderTable::GetChannelSlot(channel), -1);
  VideoSenderTable::AttachToChannel(channel);
  EXPECT_EQ(VideoSenderTable::GetChannelSlot(channel), own);
  VideoSenderTable::DetachFromChannels(other);  // not this channel's
  EXPECT_EQ(VideoSenderTable::GetChannelSlot(channel), own);
  VideoSenderTable::DetachFromChannels(own);
  EXPECT_EQ(VideoSenderTable::GetChannelSlot(channel), -1);
  VideoSenderTable::AttachToChannel(channel + 1);  // not open: nothing
  VideoSenderTable::AttachToChannel(channel);
  VideoSenderTable::CloseAll();
  EXPECT_EQ(VideoSenderTable::GetChannelSlot(channel), -1);
  EXPECT_EQ(VideoSenderTable::GetChannelSlot(64), -1);
  VideoChannelClose(channel);
  for (const auto& c : configs) std::remove(c->outputFile.c_str());
}

}  // namespace
