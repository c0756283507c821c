/*
 * Checks the V4L2 layer from plain values up to the kernel: code text and frame-size ranges need
 * no hardware, the failure cases use paths that cannot be cameras, and the listing case runs on
 * whatever capture devices the machine has and skips without one.
 */
#include "platform/vuPlatformV4L2.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(PlatformV4L2, FourCharacterCodes) {
  EXPECT_EQ(V4L2FourCCText(vucV4L2Format_YUYV), "YUYV");
  EXPECT_EQ(V4L2FourCCText(vucV4L2Format_MJPEG), "MJPG");
  EXPECT_EQ(V4L2FourCCText(vucV4L2Format_RGB24), "RGB3");
  // The lowest byte comes first: 0x59 is 'Y', and 0x03, 0x02 and 0x01, being unprintable, each
  // become a dot.
  EXPECT_EQ(V4L2FourCCText(0x01020359u), "Y...");
}

TEST(PlatformV4L2, FrameSizeRanges) {
  vusV4L2FrameSize single;
  single.fourcc = vucV4L2Format_YUYV;
  single.minWidth = single.maxWidth = 640;
  single.minHeight = single.maxHeight = 480;
  EXPECT_TRUE(single.Offers(640, 480));
  EXPECT_FALSE(single.Offers(640, 360));

  vusV4L2FrameSize range = single;
  range.minWidth = 160, range.maxWidth = 1280, range.stepWidth = 16;
  range.minHeight = 120, range.maxHeight = 960, range.stepHeight = 8;
  EXPECT_TRUE(range.Offers(160, 120));
  EXPECT_TRUE(range.Offers(1280, 960));
  // Steps count from the minimum: 650 - 160 = 490 is no multiple of 16, while 1296 is on a step
  // but above 1280.
  EXPECT_FALSE(range.Offers(650, 480));   // off the steps
  EXPECT_FALSE(range.Offers(1296, 480));  // beyond the range
  range.stepWidth = 0;                     // a device that reports no step
  EXPECT_TRUE(range.Offers(161, 120));
}

// A failed Open leaves the device closed but usable: later calls must fail by their return values,
// and the same object is opened again after Close.
TEST(PlatformV4L2, KernelDeviceReportsTheFailedCall) {
  std::unique_ptr<vucPlatformV4L2Device> device = PlatformV4L2().CreateDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->Open("/dev/no-such-video-node"));
  EXPECT_EQ(device->GetFailedCall(), "open");
  EXPECT_EQ(device->GetErrorNumber(), ENOENT);
  EXPECT_FALSE(device->GetErrorText().empty());
  vusV4L2Format format;
  EXPECT_FALSE(device->SetFormat(&format));  // not open
  EXPECT_FALSE(device->StartStreaming(4));
  vusV4L2Buffer buffer;
  EXPECT_EQ(device->WaitBuffer(10, &buffer), -1);
  EXPECT_TRUE(device->ListFrameSizes().empty());
  device->Close();

  // A node that is no video device.
  EXPECT_FALSE(device->Open("/dev/null"));
  EXPECT_EQ(device->GetFailedCall(), "VIDIOC_QUERYCAP");
}

// The machine's cameras, when it has any.
TEST(PlatformV4L2, KernelListsCaptureNodesInOrder) {
  const std::vector<vusV4L2DeviceInfo> devices = PlatformV4L2().ListDevices();
  if (devices.empty()) GTEST_SKIP() << "no /dev/video* capture device";
  for (const vusV4L2DeviceInfo& d : devices) {
    EXPECT_EQ(d.path.rfind("/dev/video", 0), 0u);
    EXPECT_FALSE(d.card.empty());
    std::unique_ptr<vucPlatformV4L2Device> device = PlatformV4L2().CreateDevice();
    // A listed node may still refuse to open, so its sizes are checked only on success.
    if (device->Open(d.path)) {
      EXPECT_FALSE(device->ListFrameSizes().empty()) << d.path;
    }
  }
}

}  // namespace
