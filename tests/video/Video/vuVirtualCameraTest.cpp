#include "video/Video/vuVirtualCamera.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/Error/vuFailureCause.h"
#include "core/Base/vuException.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuClock.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "tests/video/Video/vuMovieFixtures.h"
#include "tests/video/Video/vuMovieProbe.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "video/Video/vuCameraChooser.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuV4L2Capture.h"
#include "video/Video/vuVideoFileReader.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoClock.h"
#include "video/Video/vuVideoManager.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

using vuTest::ClipLevel;

// Grey level of the lowest picture row of a BGR24 or RGB24 frame.
int Level(const vusImageBuffer* frame) {
  return frame && frame->GetData() ? frame->GetData()[1] : -1;
}

class VirtualCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockInit(1e-6, 1.0 / 50.0);
    vucMovieCapture::SetFirstFrameTimeout(3000);
    ASSERT_FALSE(scratch.Path().empty());
    backend.Add("USB Camera");
  }
  void TearDown() override { unsetenv(VirtualCameraVariable); }

  void Name(const std::string& path) { setenv(VirtualCameraVariable, path.c_str(), 1); }
  void LiveConfig(int pixelFormat = 3) {
    config.driver = 0;
    config.width = 640;  // the virtual camera keeps its own size
    config.height = 480;
    config.pixelFormat = pixelFormat;
    config.rate = 50.0f;
    config.delay = 1;
    config.frameBufferCount = 8;
    config.priority = 0;
    config.timecodeReinitPeriod = 0.0f;
  }

  vuTest::FakeV4L2Backend backend;
  vuTest::ScratchFolder scratch;
  vucVideoCaptureConfig config;
};

TEST_F(VirtualCameraTest, ListedFirstWhenTheVariableNamesAFileOrFolder) {
  unsetenv(VirtualCameraVariable);
  std::vector<vusVideoDevice> devices = ListVideoDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_FALSE(devices[0].isVirtual);

  const std::string clip = scratch.File("street.avi");
  ASSERT_TRUE(vuTest::WriteClip(clip, vuTest::ClipSpec()));
  Name(clip);
  devices = ListVideoDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].isVirtual);
  EXPECT_EQ(devices[0].name, "Virtual camera (street.avi)");
  EXPECT_EQ(devices[0].path, clip);
  EXPECT_EQ(devices[1].name, "USB Camera");

  Name(scratch.Path());
  devices = ListVideoDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].isVirtual);
  EXPECT_EQ(devices[0].name.rfind("Virtual camera (vu_test_", 0), 0u) << devices[0].name;

  // A path that names nothing is no camera, and listing says nothing of it
  // (the camera choice names it when no camera is found at all).
  vuLogCapture log;
  testing::internal::CaptureStderr();
  Name(scratch.File("gone.avi"));
  EXPECT_EQ(ListVideoDevices().size(), 1u);
  EXPECT_EQ(ListVideoDevices().size(), 1u);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(log.Contains("gone.avi")) << log.Text();
  EXPECT_EQ(errors.find("gone.avi"), std::string::npos) << errors;
  EXPECT_NE(VirtualCameraGetMissingPath().find("gone.avi"), std::string::npos);
}

TEST_F(VirtualCameraTest, MovieStreamsAtItsOwnSizeAndLoops) {
  vuTest::ClipSpec settings;
  settings.frames = 5;
  settings.rate = 100;
  const std::string clip = scratch.File("loop.avi");
  ASSERT_TRUE(vuTest::WriteClip(clip, settings));
  Name(clip);
  LiveConfig();
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  EXPECT_EQ(config.width, 64);  // the size in force
  EXPECT_EQ(config.height, 48);
  EXPECT_EQ(capture.GetConfig().width, 64);
  EXPECT_EQ(config.pixelFormat, 3);
  EXPECT_TRUE(config.captureFile.empty());

  capture.Start(-1);
  const auto end = std::chrono::steady_clock::now() + vuTest::kPlaybackGuard;
  int64_t lastNumber = -1;
  int64_t lastStamp = 0;
  int64_t firstNumber = -1;
  int firstPicture = 0;
  while (lastNumber < 12 && std::chrono::steady_clock::now() < end) {
    const vusImageBuffer* frame = capture.GetCurrentFrame();
    if (frame && frame->GetData() && frame->frameNumber != lastNumber) {
      EXPECT_GT(frame->frameNumber, lastNumber);
      EXPECT_GT(frame->timeStamp, lastStamp);
      EXPECT_EQ(frame->GetWidth(), 64);
      // Consecutive samples show consecutive pictures, the first after the last.
      const int picture = (Level(frame) - ClipLevel(0)) / (ClipLevel(1) - ClipLevel(0));
      if (firstNumber < 0) {
        firstNumber = frame->frameNumber;
        firstPicture = picture;
      }
      EXPECT_EQ(picture, (firstPicture + frame->frameNumber - firstNumber) % 5)
          << frame->frameNumber;
      lastNumber = frame->frameNumber;
      lastStamp = frame->timeStamp;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(lastNumber, 12);  // past the end of the clip: it started again
  EXPECT_FALSE(capture.RewindAtEnd());
  capture.Close();
}

TEST_F(VirtualCameraTest, YuvFormatsAreRefused) {
  const std::string clip = scratch.File("yuv.avi");
  ASSERT_TRUE(vuTest::WriteClip(clip, vuTest::ClipSpec()));
  Name(clip);
  for (int code : {39, 2, 21, 41, 1}) {
    LiveConfig(code);
    vucV4L2Capture capture;
    EXPECT_FALSE(capture.OpenDevice(&config)) << code;
    EXPECT_NE(capture.GetErrorText().find("Virtual camera (yuv.avi)"), std::string::npos);
  }
  for (int code : {3, 4, 7, 23, 12}) EXPECT_TRUE(VirtualCameraAccepts(code)) << code;
}

TEST_F(VirtualCameraTest, ImageFolderPlaysItsImagesInNameOrder) {
  const std::string folder = scratch.Path() + "shots/";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  auto write = [&](const std::string& name, int level, int width, int height) {
    cv::Mat image(height, width, CV_8UC3, cv::Scalar::all(level));
    ASSERT_TRUE(cv::imwrite(folder + name, image));
  };
  write("b.png", 100, 32, 24);
  write("a.png", 50, 32, 24);
  write("c.jpg", 150, 64, 48);  // larger: scaled to the first image's size
  std::ofstream(folder + "notes.txt") << "not an image";
  std::ofstream(folder + "broken.png") << "not a png";

  vuLogCapture log;
  vucImageFolderSource source;
  ASSERT_TRUE(source.Open(folder, 10.0)) << source.GetError();
  EXPECT_EQ(source.GetWidth(), 32);
  EXPECT_EQ(source.GetHeight(), 24);
  EXPECT_DOUBLE_EQ(source.GetFrameRate(), 10.0);
  std::vector<int> levels;
  std::vector<uint8_t> pixels(FrameBlockBytes(vuePixelFormat_BGR24, 32, 24));
  while (source.Next(0) == vucFrameSource::Next_Picture) {
    ASSERT_TRUE(source.Convert(pixels.data(), vuePixelFormat_BGR24)) << source.GetError();
    levels.push_back(pixels[0]);
  }
  EXPECT_EQ(levels.size(), 3u);  // a, b, c; broken.png is skipped
  ASSERT_GE(levels.size(), 3u);
  EXPECT_EQ(levels[0], 50);
  EXPECT_EQ(levels[1], 100);
  EXPECT_NEAR(levels[2], 150, 2);
  EXPECT_TRUE(log.Contains("broken.png"));
  ASSERT_TRUE(source.Seek(1));
  ASSERT_EQ(source.Next(0), vucFrameSource::Next_Picture);
  EXPECT_EQ(source.GetIndex(), 1);

  vucImageFolderSource empty;
  EXPECT_FALSE(empty.Open(scratch.Path() + "nothing/", 25.0));
  EXPECT_FALSE(empty.GetError().empty());
}

TEST_F(VirtualCameraTest, PicturesTooLargeToShowAreRefusedAndSkipped) {
  const std::string folder = scratch.Path() + "large/";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  // Larger than 8192 on one side only, so that the test stays small.
  ASSERT_TRUE(cv::imwrite(folder + "a.png", cv::Mat(4, 8193, CV_8UC3, cv::Scalar::all(10))));
  ASSERT_TRUE(cv::imwrite(folder + "b.png", cv::Mat(24, 32, CV_8UC3, cv::Scalar::all(50))));
  ASSERT_TRUE(cv::imwrite(folder + "c.png", cv::Mat(8193, 2, CV_8UC3, cv::Scalar::all(90))));
  ASSERT_TRUE(cv::imwrite(folder + "d.png", cv::Mat(8192, 2, CV_8UC3, cv::Scalar::all(130))));
  vuLogCapture log;
  vucImageFolderSource source;
  ASSERT_TRUE(source.Open(folder, 10.0)) << source.GetError();
  EXPECT_EQ(source.GetWidth(), 32);  // the first picture that can be shown
  std::vector<int> levels;
  std::vector<uint8_t> pixels(FrameBlockBytes(vuePixelFormat_BGR24, 32, 24));
  while (source.Next(0) == vucFrameSource::Next_Picture) {
    ASSERT_TRUE(source.Convert(pixels.data(), vuePixelFormat_BGR24)) << source.GetError();
    levels.push_back(pixels[0]);
  }
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0], 50);
  EXPECT_NEAR(levels[1], 130, 2);  // scaled to the first picture's size
  EXPECT_TRUE(log.Contains("a.png is 8193 x 4 pixels, more than 8192 on a side, skipped"))
      << log.Text();
  EXPECT_TRUE(log.Contains("c.png is 2 x 8193 pixels, more than 8192 on a side, skipped"));
}

// A movie whose pictures go bad half-way: reported once, the camera goes on
// past them and through the next passes.
TEST_F(VirtualCameraTest, AMovieThatGoesBadHalfWayGoesOn) {
  vuTest::ClipSpec settings;
  settings.encoder = "mjpeg";  // each picture a JPEG: garbage is refused, not shown
  settings.layout = AV_PIX_FMT_YUVJ420P;
  settings.frames = 100;
  settings.rate = 200;
  const std::string clip = scratch.File("bad.avi");
  ASSERT_TRUE(vuTest::WriteClip(clip, settings));
  // Garbage in the payload of the video chunks of pictures 20 to 89, more
  // than the decoder passes over in silence; their headers and the file's
  // index stay as they are.
  std::string bytes;
  {
    std::ifstream in(clip, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t at = bytes.find("movi");
  int chunk = 0;
  while ((at = bytes.find("00dc", at + 4)) != std::string::npos && chunk < 90) {
    const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) |
                          static_cast<uint8_t>(bytes[at + 5]) << 8 |
                          static_cast<uint8_t>(bytes[at + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 7])) << 24;
    if (chunk >= 20)
      for (uint32_t k = 0; k < size && at + 8 + k < bytes.size(); ++k)
        bytes[at + 8 + k] = static_cast<char>(0x5A ^ (k * 37));
    ++chunk;
  }
  ASSERT_EQ(chunk, 90);
  std::ofstream(clip, std::ios::binary) << bytes;

  Name(clip);
  LiveConfig();
  vuLogCapture log;
  vuConsoleCapture console;
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  capture.Start(-1);
  const auto end = std::chrono::steady_clock::now() + vuTest::kPlaybackGuard;
  // 30 readable pictures a pass: the camera goes on through several passes.
  int64_t lastNumber = -1;
  while (lastNumber < 75 && std::chrono::steady_clock::now() < end) {
    const vusImageBuffer* frame = capture.GetCurrentFrame();
    if (frame && frame->GetData()) lastNumber = frame->frameNumber;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  capture.Close();
  EXPECT_GE(lastNumber, 75) << "the camera stopped";
  // Told once on standard error, not in the log.
  const std::string text = console.Error();
  const std::string report = "it goes on at the next readable picture, or starts again";
  const size_t first = text.find(report);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(report, first + 1), std::string::npos) << "reported more than once";
  EXPECT_FALSE(log.Contains(report)) << log.Text();
}

}  // namespace

namespace {

// The device service with the virtual camera, as a program starts it, and
// undone at the end.
struct DeviceService {
  DeviceService() {
    ready = VideoCaptureBinderAcquire() == 0;
    CreateVideoCaptureConfigs();
    VideoDevicesInstallService();
    ready = VideoManagerLoad() && ready;
  }
  ~DeviceService() {
    DeleteVideoCaptureConfigs();
    VideoManagerUnload();
    VideoManagerSetBuiltInService(nullptr, nullptr);
    VideoCaptureBinderRelease();
  }
  bool ready = false;
};

// A device that cannot show anything is tried once at start-up, and the
// reason goes to standard error.
TEST_F(VirtualCameraTest, AnUnreadableMovieOrFolderIsTriedOnceWithItsReasonOnTheConsole) {
  backend.cameras.clear();
  std::filesystem::create_directory(scratch.Path() + "empty");
  std::ofstream(scratch.File("noise.mp4")) << std::string(4096, 'x');
  struct Case {
    std::string path, name, reason;
  } cases[] = {
      {scratch.File("noise.mp4"), "Virtual camera (noise.mp4)", "Invalid data found"},
      {scratch.Path() + "empty", "Virtual camera (empty)", "holds no image that can be read"},
  };
  for (const Case& c : cases) {
    Name(c.path);
    DeviceService service;
    ASSERT_TRUE(service.ready);
    LiveConfig();
    int channel = -1, width = 768, height = 576, pixelFormat = -1;
    std::string chosen;
    vuLogCapture log;
    ClearFailureCause();
    EXPECT_THROW(
        SelectVideoCaptureDevice(channel, width, "", config, false, height, pixelFormat, chosen),
        vucException);
    const std::string cause = FailureCause();
    EXPECT_EQ(cause.rfind(c.name + ": ", 0) == 0 || cause.rfind(c.name + " cannot be used: ", 0) == 0, true)
        << cause;
    EXPECT_NE(cause.find(c.reason), std::string::npos) << cause;
    // The reason is kept in the error text and the cause, never logged.
    EXPECT_FALSE(log.Contains(c.reason)) << log.Text();
  }
}

// The start-up choice with no webcam: the virtual camera is the only device,
// refuses YUY2 and opens in RGB24 at the clip's size.
TEST_F(VirtualCameraTest, CameraChoiceOpensTheVirtualCameraWithoutAWebcam) {
  backend.cameras.clear();
  const std::string clip = scratch.File("sample.avi");
  ASSERT_TRUE(vuTest::WriteClip(clip, vuTest::ClipSpec()));
  Name(clip);
  DeviceService service;
  ASSERT_TRUE(service.ready);

  LiveConfig();
  int channel = -1, width = 768, height = 576, pixelFormat = -1;
  std::string chosen;
  SelectVideoCaptureDevice(channel, width, "", config, false, height, pixelFormat, chosen);
  EXPECT_EQ(chosen, "Virtual camera (sample.avi)");
  ASSERT_GE(channel, 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(pixelFormat, 3);
  VideoChannelStart(channel, -1);
  const auto end = std::chrono::steady_clock::now() + vuTest::kPlaybackGuard;
  const vusImageBuffer* frame = nullptr;
  while (!(frame && frame->GetData()) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frame = VideoChannelGetCurrentFrame(channel);
  }
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetWidth(), 64);
  VideoChannelStop(channel);
}

}  // namespace

namespace {

// Movie files as users bring them (vuMovieFixtures.h): the camera starts at
// picture 0, shows every picture at its time, and one pass lasts the file's
// time line, the last picture holding its slot, before picture 0 comes again.
class VirtualCameraMovieTest : public ::testing::TestWithParam<vuTest::MovieCase> {
 protected:
  void SetUp() override {
    ClockInit(1e-6, 1.0 / 50.0);
    vucMovieCapture::SetFirstFrameTimeout(3000);
    ASSERT_FALSE(scratch.Path().empty());
    backend.Add("USB Camera");
    std::string why;
    ASSERT_TRUE(movie.Make(GetParam(), scratch, &why)) << why;
    setenv(VirtualCameraVariable, movie.path.c_str(), 1);
  }
  void TearDown() override { unsetenv(VirtualCameraVariable); }

  vuTest::FakeV4L2Backend backend;
  vuTest::ScratchFolder scratch;
  vuTest::MovieFixture movie;
};

TEST_P(VirtualCameraMovieTest, PlaysAtTheFileTimeLineFromPictureZero) {
  vucVideoCaptureConfig config;
  config.driver = 0;
  config.pixelFormat = 4;
  config.rate = 25.0f;
  config.delay = 1;
  config.frameBufferCount = 8;
  config.priority = 0;
  config.timecodeReinitPeriod = 0.0f;
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  EXPECT_NEAR(config.rate, movie.rate, 0.01);
  vuTest::FrameRecorder<vuTest::Shown> recorder(
      [this](const vusImageBuffer* frame) { return movie.Look(frame); });
  capture.AttachSender(&recorder);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a camera would run meanwhile
  const int64_t started = GetVideoClock().GetTick();
  capture.Start(-1);
  const size_t pass = movie.shown.size();
  const auto end = std::chrono::steady_clock::now() + vuTest::kPlaybackGuard;
  while (recorder.Frames().size() < pass + 1 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  capture.Stop();
  capture.AttachSender(nullptr);

  const std::vector<vuTest::Shown> frames = recorder.Frames();
  const std::vector<int64_t> stamps = recorder.Stamps();
  ASSERT_GE(frames.size(), pass + 1);
  std::vector<double> due;
  for (size_t i = 0; i <= pass; ++i) {
    EXPECT_EQ(frames[i].picture, movie.shown[i % pass].second) << i;
    EXPECT_LT(frames[i].difference, vuTest::kMaxPictureDifference) << i;
    // Not before its time counted from Start (the clock counts microseconds);
    // late is allowed: a loaded machine delays a picture and playback catches up.
    due.push_back(static_cast<double>(i < pass ? movie.shown[i].first : movie.Count()) /
                  movie.rate);
    EXPECT_GE((stamps[i] - started) * 1e-6, due[i] - vuTest::kStampMargin) << i;
  }
  EXPECT_LT(vuTest::MedianPace(stamps, due), vuTest::ScaledBound(1.5));
}

INSTANTIATE_TEST_SUITE_P(Files, VirtualCameraMovieTest, ::testing::ValuesIn(vuTest::MovieCases()),
                         [](const ::testing::TestParamInfo<vuTest::MovieCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Picture numbers (0..count - 1) of the default clip's pictures in a
// recorded movie; -1 for a frame that shows none of them.
std::vector<int> RecordedPictures(const std::string& path, int count) {
  std::vector<int> pictures;
  vucVideoFileReader reader(path);
  if (!reader.Open()) return pictures;
  while (reader.ReadNext() == vucVideoFileReader::Read_Picture) {
    const uint8_t* data = reader.GetData();
    const int width = reader.GetWidth(), height = reader.GetHeight();
    // Top row white (upright), lower half the picture's level.
    if (!data || data[1] < 230) {
      pictures.push_back(-1);
      continue;
    }
    const int level = data[(height - 2) * width * 3 + 1];
    const int k = (level - ClipLevel(0) + (ClipLevel(1) - ClipLevel(0)) / 2) /
                  (ClipLevel(1) - ClipLevel(0));
    pictures.push_back(k >= 0 && k < count && std::abs(level - ClipLevel(k)) <= 6 ? k : -1);
  }
  return pictures;
}

// The camera here outruns the movie's encoder (500 pictures a second of
// 320 x 240): every picture it gives while recording is still in the movie,
// once, in order, as it loops over its clip; the camera waits for the writer.
TEST_F(VirtualCameraTest, SaveModesRecordThePicturesIntoAMovie) {
  vuTest::ClipSpec settings;
  settings.frames = 5;
  settings.rate = 500;
  settings.width = 320;
  settings.height = 240;
  const std::string clip = scratch.File("camera.avi");
  ASSERT_TRUE(vuTest::WriteClip(clip, settings));
  Name(clip);
  vuLogCapture log;
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE("save mode " + std::to_string(mode));
    LiveConfig(4);
    config.saveMode = mode;
    const std::string movie = scratch.File("record" + std::to_string(mode) + ".mov");
    vucV4L2Capture capture;
    ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
    capture.Start(-1);
    const int seeks = capture.GetSeekCount();
    const std::string errorBefore = capture.GetErrorText();
    capture.StartRecording(movie.c_str());
    EXPECT_EQ(capture.IsRecording(), mode != 0);
    if (mode == 0) {
      // No recording branch: nothing happens, no error text either.
      EXPECT_EQ(capture.GetErrorText(), errorBefore);
      EXPECT_FALSE(std::filesystem::exists(movie));
      capture.Close();
      continue;
    }
    // Two rewinds of the five-picture clip: a whole pass recorded in between,
    // however slowly the encoder takes the pictures.
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(10);
    while (capture.GetSeekCount() < seeks + 2 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const vusImageBuffer* frame = capture.GetCurrentFrame();
    EXPECT_EQ(frame && frame->GetData(), mode == 1);  // mode 2 records only
    capture.StopRecording();
    EXPECT_FALSE(capture.IsRecording());
    capture.Close();

    const auto streams = vuTest::ProbeMovie(movie, scratch.File("probe.txt"));
    ASSERT_EQ(streams.size(), 1u);
    auto stream = streams[0];
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["width"], "320");
    EXPECT_EQ(stream["avg_frame_rate"], "500/1");
    const std::vector<int> pictures = RecordedPictures(movie, settings.frames);
    ASSERT_GE(pictures.size(), 5u);
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(pictures.size()));
    // The camera's pictures, upright, each following the one before.
    size_t faults = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
      const bool next = pictures[i] >= 0 && (i == 0 || pictures[i] == (pictures[i - 1] + 1) % 5);
      if (!next && ++faults <= 3) ADD_FAILURE() << "frame " << i << " shows picture " << pictures[i]
                                                << " after " << (i ? pictures[i - 1] : -1);
    }
    EXPECT_EQ(faults, 0u) << "of " << pictures.size() << " frames";
  }
}

}  // namespace

namespace {

// A recording that cannot be set up closes the capture, its cause kept as the
// error text (and told on standard error).
TEST_F(VirtualCameraTest, ARecordingThatCannotStartClosesTheCapture) {
  vuTest::ClipSpec settings;
  settings.frames = 5;
  settings.width = 160;
  settings.height = 120;
  const std::string clip = scratch.File("camera.avi");
  ASSERT_TRUE(vuTest::WriteClip(clip, settings));
  Name(clip);
  LiveConfig();
  config.saveMode = 1;
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  capture.Start(-1);
  const std::string movie = scratch.File("no-such-folder/record.mov");
  vuConsoleCapture console;
  capture.StartRecording(movie.c_str());
  EXPECT_FALSE(capture.IsRecording());
  EXPECT_FALSE(capture.IsOpen());
  EXPECT_FALSE(capture.GetErrorText().empty());
  EXPECT_NE(console.Error().find("recording to " + movie + " failed"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(std::filesystem::exists(movie));
  capture.Close();
}

}  // namespace
