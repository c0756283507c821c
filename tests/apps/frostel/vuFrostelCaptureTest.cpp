// frostel's capture creation: the chosen camera is tried at the configured
// size, then at each smaller standard size, each in "YUY2", "RGB24" and
// "RGB32", until one opens; a scripted service records what is asked of it,
// and a scripted V4L2 camera is asked the same over its own formats.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "apps/frostel/vuFrostelProfile.h"
#include "apps/lounge/vuCaptureSelection.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuProgramProfile.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/video/Video/vuCameraChooserService.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVirtualCamera.h"

namespace {

using vuTest::Attempt;
constexpr int kYuy2 = 39, kRgb24 = 3, kRgb32 = 7;

class FrostelCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(VirtualCameraVariable);
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    saved = LiteConfiguration::Instance();
    LiteConfiguration::Instance().video_capture_delay = 1;
    SetMessageBoxHandler([this](const char* caption, const char*, int kind, int) {
      boxes.push_back(caption);
      return MessageBoxDefaultAnswer(kind);
    });
  }
  void TearDown() override {
    VideoChannelCloseAll();
    SetMessageBoxHandler(nullptr);
    DeleteVideoCaptureConfigs();
    VideoCaptureBinderRelease();
    LiteConfiguration::Instance() = saved;
  }
  // frostel's creation for the configured size.
  vusCreatedCapture Create(int width, int height) {
    LiteConfiguration::Instance().video_capture_width = width;
    LiteConfiguration::Instance().video_capture_height = height;
    return CreateVideoCapture(FrostelProfile().captureCreation);
  }

  vuTest::FakeV4L2Backend backend;
  LiteConfiguration saved;
  std::vector<std::string> boxes;
};

// Every size from the configured one down, each in the three formats, until
// the one the camera takes; it never counts as failed.
TEST_F(FrostelCaptureTest, SizesAndFormatsAreTriedInOrderUntilOneOpens) {
  struct Case {
    int width, height;
    Attempt accepted;
    std::vector<std::pair<int, int>> sizes;  ///< the sizes tried, in order
  } cases[] = {
      {700, 500, {"", 360, 288, kRgb32}, {{700, 500}, {640, 480}, {640, 240}, {360, 288}}},
      {640, 480, {"", 360, 288, kYuy2}, {{640, 480}, {640, 240}, {360, 288}}},
      {1920, 1080, {"", 1680, 1050, kRgb24}, {{1920, 1080}, {1680, 1050}}},
      {640, 480, {"", 640, 480, kRgb32}, {{640, 480}}},
  };
  for (const Case& c : cases) {
    vuTest::ChooserService service(0);
    VideoManagerRegisterService(&service);
    backend.Add("Camera");
    service.onlyWidth = c.accepted.width;
    service.onlyHeight = c.accepted.height;
    service.onlyFormat = c.accepted.format;
    const vusCreatedCapture created = Create(c.width, c.height);
    std::vector<Attempt> expected;
    for (const auto& size : c.sizes)
      for (int format : {kYuy2, kRgb24, kRgb32}) {
        expected.push_back(Attempt{"Camera", size.first, size.second, format});
        if (size.first == c.accepted.width && size.second == c.accepted.height &&
            format == c.accepted.format)
          break;
      }
    EXPECT_EQ(service.attempts, expected) << c.width << "x" << c.height;
    EXPECT_GE(created.channel, 0);
    EXPECT_EQ(created.width, c.accepted.width);
    EXPECT_EQ(created.height, c.accepted.height);
    EXPECT_EQ(created.pixelFormat, c.accepted.format);
    EXPECT_TRUE(boxes.empty()) << "a camera that opens shows no FAILURE box";
    VideoChannelCloseAll();
    VideoManagerUnregisterService(&service);
    backend.cameras.clear();
  }
}

// A V4L2 camera that gives MJPEG pictures at 320 x 240 only: "YUY2" finds no
// layout of its own, "RGB24" is asked of it at the configured size, and the
// camera's size and the converted format come into force.
TEST_F(FrostelCaptureTest, V4L2CameraIsAskedOverItsOwnFormats) {
  VideoDevicesInstallService();
  ASSERT_TRUE(VideoManagerLoad());
  auto camera = backend.Add("Webcam");
  camera->sizes.clear();
  camera->Offer(vucV4L2Format_MJPEG, 320, 240);
  camera->forcedWidth = 320;
  camera->forcedHeight = 240;
  const vusCreatedCapture created = Create(700, 500);
  ASSERT_GE(created.channel, 0);
  EXPECT_EQ(created.camera, "Webcam");
  ASSERT_EQ(camera->asked.size(), 1u);
  EXPECT_EQ(camera->asked[0].fourcc, static_cast<uint32_t>(vucV4L2Format_MJPEG));
  EXPECT_EQ(camera->asked[0].width, 700);
  EXPECT_EQ(camera->asked[0].height, 500);
  EXPECT_EQ(created.width, 320);
  EXPECT_EQ(created.height, 240);
  EXPECT_EQ(created.pixelFormat, kRgb24);
  EXPECT_TRUE(boxes.empty());
  VideoChannelCloseAll();
  VideoManagerUnload();
  VideoManagerSetBuiltInService(nullptr, nullptr);
}

}  // namespace
