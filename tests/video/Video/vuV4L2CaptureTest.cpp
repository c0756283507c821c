/*
 * Drives a V4L2 capture through opening, streaming, pacing and closing against a fake camera, and
 * at the end against a real one if the machine has it. The fixture puts a fake backend with a
 * single camera in place and fills a configuration. A test then alters the camera's fields or the
 * configuration, opens a capture with it and compares frames, error text, log and console with
 * what the camera was told to do. OpenDevice writes the settings in force back into the caller's
 * configuration, so a test that opens repeatedly sets the fields it depends on again. The capture
 * delivers on its own thread, which is why the tests poll with a deadline and read the camera's
 * counters as atomics.
 */
#include "video/Video/vuV4L2Capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuClock.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "tests/video/Video/vuVideoTestSupport.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVirtualCamera.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

using vuTest::FakeCamera;

// The newest frame once the capture has one (at most two seconds).
const vusImageBuffer* WaitForFrame(vucVideoCapture& capture) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    // A buffer without data counts as no picture yet, so the loop goes on polling.
    const vusImageBuffer* frame = capture.GetCurrentFrame();
    if (frame && frame->GetData()) return frame;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Null means the deadline passed; callers assert on it before they read the frame.
  return nullptr;
}

// GoogleTest builds a new fixture for each test, so changes to the camera or the configuration do
// not carry over. The captures are locals of the test bodies and are gone before the backend is
// destroyed.
class V4L2CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockInit(1e-6, 1.0 / 50.0);
    // A value set in the shell that runs the tests must not reach them.
    unsetenv(VirtualCameraVariable);
    // Short, so that the tests with a silent camera finish quickly. The error texts expected below
    // quote this number, so the two have to change together.
    vucMovieCapture::SetFirstFrameTimeout(400);
    // The only camera of the backend, hence driver 0 and the name /dev/video0 in the messages.
    camera = backend.Add("HD Webcam");
    config.driver = 0;
    config.width = 640;
    config.height = 480;
    config.pixelFormat = 3;
    config.rate = 30.0f;
    config.delay = 1;
    config.frameBufferCount = 6;
    config.priority = 0;
    config.timecodeReinitPeriod = 0.0f;
  }
  // The limit is static and outlives the fixture, so it is set back for whatever test runs next in
  // this process.
  void TearDown() override { vucMovieCapture::SetFirstFrameTimeout(3000); }

  vuTest::FakeV4L2Backend backend;
  std::shared_ptr<FakeCamera> camera;
  vucVideoCaptureConfig config;
};

TEST(V4L2CameraFormat, LayoutIsChosenForThePixelFormatAndSize) {
  std::vector<vusV4L2FrameSize> offered;
  auto offer = [&](uint32_t fourcc, int w, int h) {
    vusV4L2FrameSize s;
    s.fourcc = fourcc;
    // Equal minimum and maximum make the entry one fixed size instead of a range.
    s.minWidth = s.maxWidth = w;
    s.minHeight = s.maxHeight = h;
    offered.push_back(s);
  };
  offer(vucV4L2Format_MJPEG, 1280, 720);
  offer(vucV4L2Format_MJPEG, 640, 480);
  offer(vucV4L2Format_YUYV, 640, 480);
  struct Case {
    int code, width, height;
    bool found;
    uint32_t fourcc;
  };
  const Case cases[] = {
      {3, 1280, 720, true, vucV4L2Format_MJPEG},  // only MJPEG has that size
      {3, 640, 480, true, vucV4L2Format_YUYV},    // YUYV preferred at the same size
      {7, 800, 600, true, vucV4L2Format_YUYV},    // no exact size: the camera adjusts
      {39, 1280, 720, true, vucV4L2Format_MJPEG}, // YUY2 from any picture layout
      {39, 640, 480, true, vucV4L2Format_YUYV},   // its own layout preferred at the same size
      {21, 640, 480, true, vucV4L2Format_YUYV},   // UYVY from YUYV pictures
      {1, 640, 480, false, 0},                    // YUV420P cannot be delivered
  };
  for (const Case& c : cases) {
    vusV4L2Format chosen;
    EXPECT_EQ(vucV4L2Capture::ChooseCameraFormat(offered, c.code, c.width, c.height, &chosen),
              c.found)
        << c.code << " " << c.width;
    if (c.found) {
      // Compared as text so that a failure prints readable letters instead of two integers.
      EXPECT_EQ(V4L2FourCCText(chosen.fourcc), V4L2FourCCText(c.fourcc)) << c.code;
      // The width asked for comes back even when no entry offers it: 800 x 600 stays 800, and
      // settling on a real size is left to the opening of the camera.
      EXPECT_EQ(chosen.width, c.width);
    }
  }
}

TEST_F(V4L2CaptureTest, SizeInForceIsUsedEverywhere) {
  camera->forcedWidth = 320;  // the camera refuses 640 x 480
  camera->forcedHeight = 240;
  // Pure red in B, G, R order; a mix-up of the channels would show in the bytes checked below.
  camera->bgr[0] = 0, camera->bgr[1] = 0, camera->bgr[2] = 255;
  // Leaves a single offer, so the 640 x 480 of the configuration has nothing to match.
  camera->sizes.clear();
  camera->Offer(vucV4L2Format_RGB24, 320, 240);
  vuLogCapture log;
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  // Both the caller's configuration and the capture's own copy must carry the new size; whoever
  // sizes a buffer from either would otherwise reckon with 640 x 480.
  EXPECT_EQ(config.width, 320);
  EXPECT_EQ(config.height, 240);
  EXPECT_EQ(capture.GetConfig().width, 320);
  EXPECT_EQ(capture.GetConfig().height, 240);
  EXPECT_FALSE(log.Contains("in force")) << "the size is put in force quietly";

  capture.Start(-1);
  const vusImageBuffer* frame = WaitForFrame(capture);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetWidth(), 320);
  EXPECT_EQ(frame->GetHeight(), 240);
  // The last byte of the frame is the camera's, not past it.
  const uint8_t* data = frame->GetData();
  // Three bytes a pixel give 320 * 240 * 3 = 230400 bytes, so the last index is 230399 and the
  // last pixel's red is at 230397.
  const size_t last = FrameBlockBytes(vuePixelFormat_RGB24, 320, 240) - 1;
  EXPECT_EQ(data[0], 255);  // R
  EXPECT_EQ(data[last], 0);  // B of the last pixel
  EXPECT_EQ(data[last - 2], 255);
  capture.Close();
  // Compared after Close, when streaming has ended: while it runs, a buffer may be taken and not
  // yet given back.
  EXPECT_EQ(camera->returned.load(), camera->delivered.load());
}

TEST_F(V4L2CaptureTest, PacingFollowsTheFrameRateInForce) {
  // A camera asked for 15 Hz that streams at 30 Hz, paced at 60 Hz on a clock
  // the test moves: each picture is stamped when the test hands it out.
  vuTest::ManualVideoClock clock;
  clock.SetMilliseconds(1000);
  // Differs from the 15 Hz asked for below, so pacing by the requested rate would show up as
  // missed or late pictures.
  camera->rateInForce = 30.0;
  camera->allowed = 1;  // the picture the open waits for
  config.rate = 15.0f;
  config.delay = 1;
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  EXPECT_EQ(config.rate, 30.0f);
  EXPECT_EQ(capture.GetConfig().rate, 30.0f);
  capture.Start(-1);

  const int frames = 60;
  const double period = 1000.0 / 30, render = 1000.0 / 60;
  std::vector<int64_t> stamps;  // of the pictures, in order
  std::vector<int64_t> shown;   // stamp shown at each render step
  std::vector<int64_t> lags;    // render tick - stamp shown
  int next = 0;
  // Starting 5 ms after the first picture keeps render steps off the picture times: steps fall at
  // 1005, 1021.7 and 1038.3 ms, pictures at 1000, 1033.3 and 1066.7 ms, so picture 1 is handed out
  // in the third step.
  for (double t = 1005.0; t < 1000.0 + frames * period; t += render) {
    for (; next < frames && 1000.0 + next * period <= t; ++next) {
      // The clock must stand at the picture's time before the camera may deliver it, because the
      // streaming thread reads the stamp from this clock.
      clock.SetMilliseconds(1000.0 + next * period);
      const int64_t tick = clock.GetTick();
      // One picture went to the open, so picture 0 needs a total of 2, picture 1 a total of 3, and
      // so on.
      camera->allowed = 2 + next;
      // The deadline runs on the real clock, as the test's clock stands still during the wait.
      const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(5);
      const vusImageBuffer* newest = nullptr;
      // Waits for the frame with exactly this stamp; moving the clock on earlier could give the
      // picture a later one.
      while ((!(newest = capture.GetNewestFrame()) || newest->timeStamp != tick) &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_TRUE(newest && newest->timeStamp == tick) << "picture " << next;
      stamps.push_back(tick);
    }
    clock.SetMilliseconds(t);
    const vusImageBuffer* paced = capture.PaceFrame(clock.GetTick());
    // A step without a picture adds to neither list, so the lags hold only steps that showed
    // something.
    if (!paced || !paced->GetData()) continue;
    shown.push_back(paced->timeStamp);
    lags.push_back(clock.GetTick() - paced->timeStamp);
  }
  capture.Close();

  // After the first half second every picture is shown, and none later than
  // the delay and one frame period of the camera.
  int missed = 0;
  // Picture 15 is due at 15 / 30 = 0.5 s. The last two are left out, since the delay may hold them
  // back past the end of the loop.
  for (size_t k = 15; k + 2 < stamps.size(); ++k)
    missed += std::find(shown.begin(), shown.end(), stamps[k]) == shown.end();
  EXPECT_EQ(missed, 0);
  // The first quarter of the steps is left out too, while the pacing settles.
  const int64_t worst = *std::max_element(lags.begin() + lags.size() / 4, lags.end());
  // Two periods of 33.3 ms plus 1 ms of margin, about 67.7 ms in all.
  EXPECT_LE(worst, clock.Ms(2 * period) + clock.Ms(1));
}

TEST_F(V4L2CaptureTest, ConfiguredInputIsChosenByItsKind) {
  camera->inputs = {"Television", "Composite1", "S-Video", "Composite2"};
  // Input 1 picks S-Video at index 2, and input 2 picks the first composite input, index 1 and not
  // 3. Input 0 leaves the camera's choice alone.
  struct {
    int configured;
    int selected;  // -1: none chosen
  } cases[] = {{0, -1}, {1, 2}, {2, 1}};
  for (const auto& c : cases) {
    // Cleared in each round, so that a selection from the round before cannot satisfy the check.
    camera->selectedInput = -1;
    config.input = c.configured;
    vuLogCapture log(-1);
    vucV4L2Capture capture;
    ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
    EXPECT_EQ(camera->selectedInput, c.selected) << c.configured;
    EXPECT_FALSE(log.Contains("input")) << "the choice is made quietly: " << log.Text();
    capture.Close();
  }
  // A webcam with one input: asked for S-Video, it stays as it is, quietly.
  camera->inputs = {"Camera 1"};
  camera->selectedInput = -1;
  config.input = 1;
  vuLogCapture log(-1);
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  EXPECT_EQ(camera->selectedInput, -1);
  EXPECT_FALSE(log.Contains("input")) << log.Text();
  capture.Close();
}

TEST_F(V4L2CaptureTest, YuyvAndMjpegPicturesAreConverted) {
  struct Case {
    uint32_t fourcc;
    int code;
  };
  for (const Case& c : {Case{vucV4L2Format_YUYV, 39}, Case{vucV4L2Format_YUYV, 3},
                        Case{vucV4L2Format_MJPEG, 3}, Case{vucV4L2Format_MJPEG, 7},
                        Case{vucV4L2Format_MJPEG, 39}}) {
    SCOPED_TRACE(V4L2FourCCText(c.fourcc) + " " + std::to_string(c.code));
    // With one offer left, the format chooser has to take the layout under test.
    camera->sizes.clear();
    camera->Offer(c.fourcc, 64, 48);
    camera->twoTone = true;  // white upper half, red lower half
    config.width = 64;
    config.height = 48;
    config.pixelFormat = c.code;
    vucV4L2Capture capture;
    ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
    EXPECT_EQ(config.pixelFormat, c.code);
    capture.Start(-1);
    const vusImageBuffer* frame = WaitForFrame(capture);
    ASSERT_NE(frame, nullptr);
    const uint8_t* p = frame->GetData();
    if (c.code == 39 && c.fourcc == vucV4L2Format_YUYV) {
      // YUYV stores Y0 U Y1 V, so V is byte 3 while the camera's colour holds it at index 2.
      EXPECT_EQ(p[0], camera->yuv[0]);  // YUYV passes through
      EXPECT_EQ(p[1], camera->yuv[1]);
      EXPECT_EQ(p[3], camera->yuv[2]);
    } else if (c.code == 39) {
      // JPEG is lossy, hence a tolerance here and exact equality for the layout that passes
      // through.
      EXPECT_NEAR(p[0], camera->yuv[0], 12);  // the lower (red) half first
      EXPECT_NEAR(p[1], camera->yuv[1], 12);
      EXPECT_NEAR(p[3], camera->yuv[2], 12);
      // Rows are stored bottom-up, so the last of the 48 rows, number 47, is the top of the
      // picture.
      const size_t topRow = static_cast<size_t>(FrameRowBytes(vuePixelFormat_YUY2, 64)) * 47;
      EXPECT_NEAR(p[topRow], 235, 12);  // white
      EXPECT_NEAR(p[topRow + 1], 128, 12);
    } else {
      EXPECT_NEAR(p[0], 255, 12);  // the lower (red) half is stored first
      EXPECT_NEAR(p[1], 0, 12);
      EXPECT_NEAR(p[2], 0, 12);
      if (c.fourcc == vucV4L2Format_MJPEG) {
        const size_t topRow = static_cast<size_t>(FrameRowBytes(PixelFormatOf(c.code), 64)) * 47;
        EXPECT_NEAR(p[topRow], 255, 12);
        // The third byte tells the halves apart: it is 0 in red and 255 in white.
        EXPECT_NEAR(p[topRow + 2], 255, 12);
      }
    }
    capture.Close();
  }
}

TEST_F(V4L2CaptureTest, SpeedIsRefusedWithADelayOnly) {
  for (int delay : {0, 1}) {
    config.delay = delay;
    vucV4L2Capture capture;
    ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
    capture.SetSpeed(2.0);
    // A refusal shows only in the error text, which is matched in full; without a delay the text
    // must stay empty.
    EXPECT_EQ(capture.GetErrorText(),
              delay != 0 ? "vucVideoCaptureDShow:speed available with no delay only" : "")
        << delay;
  }
}

TEST_F(V4L2CaptureTest, SilentCameraFailsTheOpenWithinTheTimeLimit) {
  camera->pictures = 0;
  vuLogCapture log;
  vucV4L2Capture capture;
  EXPECT_FALSE(capture.OpenDevice(&config));
  EXPECT_NE(capture.GetErrorText().find("no picture within 400 ms"), std::string::npos)
      << capture.GetErrorText();
  EXPECT_NE(capture.GetErrorText().find("HD Webcam (/dev/video0)"), std::string::npos);
  EXPECT_FALSE(capture.IsOpen());
  // The stream was started once before the open gave up, so the failure comes from waiting for a
  // picture and not from an earlier step.
  EXPECT_EQ(camera->streams.load(), 1);

  // Every open tries its mode: one that comes back to life opens.
  vucV4L2Capture again;
  EXPECT_FALSE(again.OpenDevice(&config));
  EXPECT_EQ(camera->streams.load(), 2);
  EXPECT_NE(again.GetErrorText().find("no picture within"), std::string::npos);
  camera->pictures = -1;
  vucV4L2Capture alive;
  EXPECT_TRUE(alive.OpenDevice(&config)) << alive.GetErrorText();
  EXPECT_EQ(camera->streams.load(), 3);
}

TEST_F(V4L2CaptureTest, CameraThatStopsDoesNotHoldUpStart) {
  camera->pictures = 3;
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  capture.Start(-1);
  EXPECT_TRUE(capture.GetErrorText().empty());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // All three pictures must be used up before Stop; one left over would let the second Start
  // succeed.
  while (camera->delivered.load() < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  capture.Stop();
  // No picture comes any more: Start gives up after the time limit, with
  // its cause on standard error and nothing in the log.
  vuLogCapture log(-1);
  vuConsoleCapture console;
  capture.Start(-1);
  // Running out of time is an error text and not a refusal: the capture counts as started and a
  // late picture could still arrive.
  EXPECT_TRUE(capture.IsStarted());
  EXPECT_NE(capture.GetErrorText().find("no picture within 400 ms"), std::string::npos);
  capture.Close();
  EXPECT_FALSE(capture.IsOpen());
  EXPECT_NE(console.Error().find(
                "HD Webcam (/dev/video0): no picture within 400 ms; the capture starts without one\n"),
            std::string::npos)
      << console.Error();
  EXPECT_TRUE(log.Records().empty()) << log.Text();
}

TEST_F(V4L2CaptureTest, CameraThatFailsIsReportedAndClosesCleanly) {
  camera->pictures = 2;
  camera->failWhenDone = true;
  vuLogCapture log(-1);
  vuConsoleCapture console;
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  capture.Start(-1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The streaming thread has to meet the failure before Stop, or it could be ended without having
  // seen it.
  while (camera->failures.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(camera->failures.load(), 1);
  capture.Stop();
  capture.Start(-1);  // at once: the failure is known
  EXPECT_NE(capture.GetErrorText().find("stopped: VIDIOC_DQBUF"), std::string::npos)
      << capture.GetErrorText();
  capture.Close();
  EXPECT_NE(console.Error().find("HD Webcam (/dev/video0) stopped: VIDIOC_DQBUF"),
            std::string::npos)
      << console.Error();
  // The first line break is also the last character, so the second Start did not print the cause
  // again. The search before it makes sure that the text is not empty.
  EXPECT_EQ(console.Error().find("\n"), console.Error().size() - 1);  // one line
  EXPECT_TRUE(log.Records().empty()) << log.Text();
}

// The cause of a refused open is the error text, nothing else: the camera
// chooser tries other sizes and formats quietly.
TEST_F(V4L2CaptureTest, RefusedOpensNameTheCause) {
  // One capture serves all the refusals, so a failed open must leave it usable and replace the
  // error text of the one before.
  vuLogCapture log(-1);
  config.driver = 5;
  vucV4L2Capture capture;
  EXPECT_FALSE(capture.OpenDevice(&config));
  EXPECT_EQ(capture.GetErrorText(), "no video device #5");

  config.driver = 0;
  camera->openError = EBUSY;
  EXPECT_FALSE(capture.OpenDevice(&config));
  EXPECT_NE(capture.GetErrorText().find("open failed: Device or resource busy"),
            std::string::npos)
      << capture.GetErrorText();

  // The open error is lifted first, otherwise it could hide the refusal of the pixel format.
  camera->openError = 0;
  config.pixelFormat = 40;  // YV12
  EXPECT_FALSE(capture.OpenDevice(&config));
  EXPECT_NE(capture.GetErrorText().find("YV12"), std::string::npos);
  config.driver = -1;
  EXPECT_FALSE(capture.OpenDevice(&config));
  EXPECT_FALSE(capture.OpenDevice(nullptr));
  EXPECT_TRUE(log.Records().empty()) << log.Text();
}

// A real camera, when the machine has one.
TEST(V4L2Hardware, FirstCameraDeliversFrames) {
  // No test backend is wanted here, so that the list shows the machine's own devices.
  PlatformV4L2SetBackend(nullptr);
  const std::vector<vusV4L2DeviceInfo> devices = PlatformV4L2().ListDevices();
  if (devices.empty()) GTEST_SKIP() << "no /dev/video* capture device";
  ClockInit(1e-6, 1.0 / 50.0);
  unsetenv(VirtualCameraVariable);
  vucVideoCaptureConfig config;
  config.driver = 0;
  config.width = 640;
  config.height = 480;
  config.pixelFormat = 3;
  config.frameBufferCount = 6;
  config.priority = 0;
  vucV4L2Capture capture;
  ASSERT_TRUE(capture.OpenDevice(&config)) << capture.GetErrorText();
  EXPECT_GT(config.width, 0);
  capture.Start(-1);
  const vusImageBuffer* frame = WaitForFrame(capture);
  ASSERT_NE(frame, nullptr) << devices[0].card;
  // Compared with the configuration and not with 640, because a real camera may settle on another
  // size and OpenDevice writes that back.
  EXPECT_EQ(frame->GetWidth(), config.width);
  EXPECT_GT(frame->timeStamp, 0);
}

}  // namespace
